/*
 * Static tables the window builds its actions, menus and toolbar from. Each CommandInfo row gives
 * a command its menu text, a prompt (status-bar text and tooltip, separated by a newline), its
 * shortcuts, an optional toolbar picture and, only in the three show/hide rows, a sixth value set
 * to true. The menus and the toolbar name commands by integer id, mixed with the kSeparator and
 * kRecentFiles markers. The lookups only read the tables, which are built once and never changed.
 */
#include "gui/shell/commands.h"

#include <array>
#include <vector>

namespace kb70::gui {

namespace {

using P = ToolbarPicture;
using K = QKeySequence;

// Turns a brace list of key sequences into the QList a row stores, so a row can carry several
// shortcuts; a row's {} means none.
QList<QKeySequence> Keys(std::initializer_list<QKeySequence> keys) { return QList<QKeySequence>(keys); }

// Built on first use as a function-local static; the row order is the order CommandTable hands
// out. Separate rows such as Connect and ConnectTool, or GlobalSetup and GlobalSetupTool, share a
// prompt. The Tool rows carry the toolbar picture and no shortcut.
const std::vector<CommandInfo>& Table() {
    static const std::vector<CommandInfo> table = {
        {Command::FileNew, "&New", "Create a new document\nNew", Keys({K(Qt::CTRL | Qt::Key_N)}), P::New},
        {Command::FileOpen, "&Open...", "Open an existing document\nOpen", Keys({K(Qt::CTRL | Qt::Key_O)}), P::Open},
        {Command::FileSave, "&Save", "Save the active document\nSave", Keys({K(Qt::CTRL | Qt::Key_S)}), P::Save},
        {Command::FileSaveAs, "Save &As...", "Save the active document with a new name\nSave As", {}, {}},
        {Command::RevertToDefault,
         "Revert to default",
         "Revert all data to default\nRevert all data to default",
         {},
         {}},
        {Command::FilePrint, "&Print...", "Print the active document\nPrint", Keys({K(Qt::CTRL | Qt::Key_P)}),
         P::Print},
        {Command::FilePrintPreview, "Print Pre&view", "Display full pages\nPrint Preview", {}, {}},
        {Command::FilePrintSetup, "P&rint Setup...", "Change the printer and printing options\nPrint Setup", {}, {}},
        {Command::FileExportPdf,
         "&Export as PDF...",
         "Write the parameter report to a PDF file\nExport as PDF",
         {},
         {}},
        {Command::AppExit, "E&xit", "Quit the application; prompts to save documents\nExit", {}, {}},
        {Command::EditUndo,
         "&Undo",
         "Undo the last action\nUndo",
         Keys({K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)}),
         {}},
        {Command::EditCut, "Cu&t", "Cut the selection and put it on the Clipboard\nCut",
         Keys({K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)}), P::Cut},
        {Command::EditCopy, "&Copy", "Copy the selection and put it on the Clipboard\nCopy",
         Keys({K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)}), P::Copy},
        {Command::EditPaste, "&Paste", "Insert Clipboard contents\nPaste",
         Keys({K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)}), P::Paste},
        {Command::ViewToolbar, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar", {}, {}, true},
        {Command::ViewStatusBar, "&Status Bar", "Show or hide the status bar\nToggle StatusBar", {}, {}, true},
        {Command::RuntimeView,
         "Runtimeview",
         "Show or hide the floating runtime data window\nRuntimeview",
         {},
         {},
         true},
        {Command::Connect, "&Connect", "Connect to the regulator\nConnect", {}, {}},
        {Command::Disconnect, "&Disconnect", "Disconnect from the regulator\nDisconnect", {}, {}},
        {Command::Stop, "Sto&p", "Stop the regulator\nStop", {}, {}},
        {Command::DownloadParameters,
         "Download &parameters",
         "Download parameters to regulator\nSend parameters",
         {},
         {}},
        {Command::GetParameters, "&Get parameters", "Get parameters from regulator\nGet parameters", {}, {}},
        {Command::SaveToFlash, "&Save to FLASH", "Save regulator parameters to FLASH\nSave to FLASH", {}, {}},
        {Command::ReadFromFlash, "&Read from FLASH", "Load regulator parameters from FLASH\nRead from FLASH", {}, {}},
        {Command::FlashToDefault,
         "Set &FLASH to default",
         "Set regulator FLASH to default\nSet FLASH to default",
         {},
         {}},
        {Command::Reboot, "Re&boot regulator", "Reboot regulator\nReboot regulator", {}, {}},
        {Command::GlobalSetup, "&Global setup", "Open the global setup\nGlobal setup", {}, {}},
        {Command::LogStart, "&Start", "Start logg file\nStart logg file", {}, {}},
        {Command::LogStop, "Sto&p", "Stop logg file\nStop logg file", {}, {}},
        {Command::About,
         "&About VA_Zodararer...",
         "Display program information, version number and copyright\nAbout",
         {},
         {}},
        {Command::GlobalSetupTool, "Global setup", "Open the global setup\nGlobal setup", {}, P::GlobalSetup},
        {Command::LogToggle,
         "Start or stop logg file",
         "Start or stop logg file\nStart or stop logg file",
         {},
         P::LogFile},
        {Command::ConnectTool, "Connect RS232", "Connect to the regulator\nConnect RS232", {}, P::Connect},
        {Command::DisconnectTool,
         "Disconnect RS232",
         "Disconnect from the regulator\nDisconnect RS232",
         {},
         P::Disconnect},
        {Command::GetVersion, "Get version", "Get version\nGet version", {}, P::GetVersion},
        {Command::SendParametersTool, "Send parameters", "Send parameters\nSend parameters", {}, P::SendParameters},
        {Command::GetParametersTool, "Get parameters", "Get parameters\nGet parameters", {}, P::GetParameters},
        {Command::SendButton,
         "SEND",
         "Download parameters to regulator\nSend parameters",
         Keys({K(Qt::CTRL | Qt::Key_Return), K(Qt::CTRL | Qt::Key_Enter)}),
         {}},
        {Command::NextPane, "Next Pane", "Switch to the next window pane\nNext Pane", Keys({K(Qt::Key_F6)}), {}},
        {Command::PreviousPane,
         "Previous Pane",
         "Switch back to the previous window pane\nPrevious Pane",
         Keys({K(Qt::SHIFT | Qt::Key_F6)}),
         {}},
        {Command::NewFirmware, "&New firmware...", "Download new Firmware to regualtor\nNew Firmware", {}, {}},
        {Command::Autotune, "&Autotune...", "Find kP, kI and kD from the regulator's own response\nAutotune", {}, {}},
    };
    return table;
}

// Menus and toolbar store commands as ints so the same arrays can also hold the kSeparator and
// kRecentFiles markers.
int Id(Command command) { return static_cast<int>(command); }

}  // namespace

// A view over the static vector; it stays valid for the rest of the program.
std::span<const CommandInfo> CommandTable() { return Table(); }

// Linear search over the rows; a command without a row gets the first row, FileNew, rather than an
// error.
const CommandInfo& InfoOf(Command command) {
    for (const CommandInfo& info : Table()) {
        if (info.command == command) {
            return info;
        }
    }
    return Table().front();
}

// "Open an existing document\nOpen" gives "Open an existing document"; a prompt with no newline is
// returned whole.
QString PromptOf(const CommandInfo& info) {
    const QString text = QString::fromLatin1(info.prompt);
    return text.section(u'\n', 0, 0);
}

// Everything after the first newline, "Open" in the example above; a prompt with no newline gives
// an empty tooltip.
QString TooltipOf(const CommandInfo& info) {
    const QString text = QString::fromLatin1(info.prompt);
    return text.contains(u'\n') ? text.section(u'\n', 1) : QString();
}

// Seven menus in bar order; in the File menu the kRecentFiles marker sits just before Exit, after
// a separator.
std::span<const MenuInfo> MenuTable() {
    static const std::array<MenuInfo, 7> menus = {{
        {"&File",
         {Id(Command::FileNew), Id(Command::FileOpen), Id(Command::FileSave), Id(Command::FileSaveAs), kSeparator,
          Id(Command::RevertToDefault), kSeparator, Id(Command::FilePrint), Id(Command::FilePrintPreview),
          Id(Command::FilePrintSetup), Id(Command::FileExportPdf), kSeparator, kRecentFiles, Id(Command::AppExit)}},
        {"&Edit",
         {Id(Command::EditUndo), kSeparator, Id(Command::EditCut), Id(Command::EditCopy), Id(Command::EditPaste)}},
        {"&View", {Id(Command::ViewToolbar), Id(Command::ViewStatusBar), kSeparator, Id(Command::RuntimeView)}},
        {"&Regulator",
         {Id(Command::Connect), Id(Command::Disconnect), kSeparator, Id(Command::Stop), kSeparator,
          Id(Command::DownloadParameters), Id(Command::GetParameters), kSeparator, Id(Command::SaveToFlash),
          Id(Command::ReadFromFlash), Id(Command::FlashToDefault), kSeparator, Id(Command::Reboot), kSeparator,
          Id(Command::NewFirmware), Id(Command::Autotune)}},
        {"&Setup", {Id(Command::GlobalSetup)}},
        {"&Logfile", {Id(Command::LogStart), Id(Command::LogStop)}},
        {"&Help", {Id(Command::About)}},
    }};
    return menus;
}

// The 19 entries are 14 command ids and 5 separators. Setup, logging, connect and the parameter
// transfers use their Tool rows, which carry the pictures.
std::span<const int> ToolbarTable() {
    static const std::array<int, 19> buttons = {Id(Command::FileNew),
                                                Id(Command::FileOpen),
                                                Id(Command::FileSave),
                                                kSeparator,
                                                Id(Command::EditCut),
                                                Id(Command::EditCopy),
                                                Id(Command::EditPaste),
                                                kSeparator,
                                                Id(Command::FilePrint),
                                                kSeparator,
                                                Id(Command::GlobalSetupTool),
                                                Id(Command::LogToggle),
                                                kSeparator,
                                                Id(Command::ConnectTool),
                                                Id(Command::DisconnectTool),
                                                kSeparator,
                                                Id(Command::GetVersion),
                                                Id(Command::SendParametersTool),
                                                Id(Command::GetParametersTool)};
    return buttons;
}

}  // namespace kb70::gui
