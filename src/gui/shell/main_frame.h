#pragma once
// CMainFrame, the main window: menus, the dockable toolbar, the status bar
// (message pane with prompts and the idle text, the "CONN:" pane, the Caps,
// Num and Scroll Lock indicators) around the main view, whose form fixes the
// window's size. One QAction per command, made in one place from the command
// table (commands.h); the handler and the enable rule of every command are
// wired in main_frame_commands.cpp. A 200 ms timer and every change of the
// board's state update the command states and the panes (what the board is
// doing, the recording, the connection); the lock key lamps are read again
// only after a key or an activation change, since only these can change them
// for this window. Closing the window asks about a modified document, then
// ends the board's work (any wait ends at once) and writes the settings back.
// Files dropped on the window, or on any of its controls (LocalFileDrops),
// are opened. User-interface thread.

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>

#include "app/settings_startup.h"
#include "gui/shell/commands.h"
#include "gui/shell/main_view.h"

namespace kb70 {
class CZO_ZivarerizDoc;
}

namespace kb70::gui {

class DocumentCommands;
class RecentFileList;
class ShellDialogs;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame(CZO_ZivarerizDoc& document, ViewSettings settings, ViewServices services, QWidget* parent = nullptr);
    ~CMainFrame() override;

    ZOV_AvadezudiVido& View() { return *view_; }
    DocumentCommands& Documents() { return *documents_; }
    RecentFileList& RecentFiles() { return *recent_; }

    QAction* Action(Command command) const;
    QToolBar& ToolBar() { return *toolbar_; }
    QLabel& ConnectionPane() { return *connection_pane_; }
    // What the board is doing, and the running recording.
    QLabel& ActivityPane() { return *activity_pane_; }
    QLabel& RecordingPane() { return *recording_pane_; }
    QLabel& IdlePane() { return *idle_pane_; }
    QMenu* RecentFileMenuAnchor() const { return file_menu_; }

    // Sets the enable and check states of every command and the panes.
    void UpdateCommandStates();

    // Opens a file handed over by a second start, with the window raised.
    void OpenRequested(const QString& path);

    // The idle text of the message pane.
    static QString IdleText() { return QStringLiteral("Idle, waiting for user. For Help, press F1"); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Every command runs through the view's RunCommand.
    struct CommandWiring {
        std::function<void()> run;
        std::function<bool()> enabled;  // empty: always enabled
        std::function<bool()> checked;  // checkable commands only
    };

    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void WireCommands();
    void Wire(Command command, CommandWiring wiring);
    void RebuildRecentFiles();
    void Trigger(Command command);
    void UpdateBoardPanes();

    ShellDialogs& dialogs_;
    CZO_ZivarerizDoc& document_;
    std::unique_ptr<RecentFileList> recent_;
    ZOV_AvadezudiVido* view_;
    DocumentCommands* documents_;
    std::map<Command, QAction*> actions_;
    std::map<Command, CommandWiring> wiring_;
    QToolBar* toolbar_ = nullptr;
    QMenu* file_menu_ = nullptr;
    QAction* recent_anchor_ = nullptr;  // the separator after the recent files
    QList<QAction*> recent_actions_;
    QLabel* idle_pane_ = nullptr;
    QLabel* activity_pane_ = nullptr;
    QLabel* recording_pane_ = nullptr;
    QLabel* connection_pane_ = nullptr;
    QLabel* caps_pane_ = nullptr;
    QLabel* num_pane_ = nullptr;
    QLabel* scroll_pane_ = nullptr;
    QTimer update_timer_;
    bool lock_keys_stale_ = true;
    bool closing_ = false;
};

}  // namespace kb70::gui
