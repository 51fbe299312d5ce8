#pragma once
// The commands of the main window as data: one row per command with its
// number, menu text (with mnemonic), shortcuts, status-bar prompt, tooltip
// and toolbar picture. The frame makes one QAction per row; menus, toolbar
// and accelerators refer to the rows by command. Pure data, any thread.

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>
#include <span>

#include "gui/resources/artwork.h"

namespace kb70::gui {

enum class Command : int {
    // File
    FileNew = 57600,
    FileOpen = 57601,
    FileSave = 57603,
    FileSaveAs = 57604,
    RevertToDefault = 32791,
    FilePrint = 57607,
    FilePrintPreview = 57609,
    FilePrintSetup = 57606,
    FileExportPdf = 32793,
    AppExit = 57665,
    // Edit
    EditUndo = 57643,
    EditCut = 57635,
    EditCopy = 57634,
    EditPaste = 57637,
    // View
    ViewToolbar = 59392,
    ViewStatusBar = 59393,
    RuntimeView = 32792,
    // Regulator
    Connect = 32772,
    Disconnect = 32773,
    Stop = 32774,
    DownloadParameters = 32775,
    GetParameters = 32776,
    SaveToFlash = 32777,
    ReadFromFlash = 32778,
    FlashToDefault = 32779,
    Reboot = 32780,
    NewFirmware = 32782,  // the firmware download dialog
    Autotune = 32794,     // the autotune dialog
    // Setup, Logfile, Help
    GlobalSetup = 32781,
    LogStart = 32789,
    LogStop = 32790,
    About = 57664,
    // Toolbar and accelerators only
    GlobalSetupTool = 32771,
    LogToggle = 32783,
    ConnectTool = 32784,
    DisconnectTool = 32785,
    GetVersion = 32786,
    SendParametersTool = 32787,
    GetParametersTool = 32788,
    SendButton = 1125,  // Ctrl+Enter: the SEND button
    NextPane = 57680,
    PreviousPane = 57681,
};

struct CommandInfo {
    Command command;
    const char* text;    // menu text with its mnemonic ("&New"); the tooltip where no menu holds it
    const char* prompt;  // the status-bar prompt and, after "\n", the tooltip
    QList<QKeySequence> shortcuts;
    std::optional<ToolbarPicture> picture;
    bool checkable = false;
};

// Every command, in no particular order.
std::span<const CommandInfo> CommandTable();
const CommandInfo& InfoOf(Command command);

// The two halves of a prompt string.
QString PromptOf(const CommandInfo& info);
QString TooltipOf(const CommandInfo& info);

// The menus: titles with their commands; Command{0} marks a separator and
// Command{-1} the place of the recent-file list.
struct MenuInfo {
    const char* title;
    QList<int> items;
};
inline constexpr int kSeparator = 0;
inline constexpr int kRecentFiles = -1;
std::span<const MenuInfo> MenuTable();

// The toolbar buttons in order; kSeparator marks a separator.
std::span<const int> ToolbarTable();

}  // namespace kb70::gui
