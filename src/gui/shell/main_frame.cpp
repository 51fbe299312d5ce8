/*
 * Builds the main window around the view: one QAction per command-table row, then menus, toolbar
 * and status bar from the other tables. Command actions, recent-file entries, open requests and
 * drops all run their work through the view's RunCommand. A 200 ms timer, menu openings and
 * finished commands call UpdateCommandStates, which syncs enabled and checked states, the view's
 * buttons and the status panes, and rereads the lock lamps only after a key event or an activation
 * change. Closing first asks SaveModified and then shuts the view down.
 */
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include "gui/shell/document_commands.h"
#include "gui/shell/file_drops.h"
#include "gui/shell/lock_keys.h"
#include "gui/shell/recent_files.h"
#include "gui/shell/shell_dialogs.h"
#include "params/document.h"

namespace kb70::gui {

namespace {

// Period of the timer that refreshes action states, the view's buttons and the status panes.
constexpr int kUpdateIntervalMs = 200;

// A window title shown as it is: Qt reads "[*]" as the modified marker.
QString LiteralTitle(QString title) { return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")); }

// The minimum width is measured from the sizing text plus 8 pixels, so CAP, NUM and SCRL, all
// sized by "SCRL", come out equally wide and do not jump when their text changes.
QLabel* Pane(QWidget* parent, const QString& text, const QString& sizing) {
    auto* pane = new QLabel(text, parent);
    pane->setAlignment(Qt::AlignCenter);
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(sizing) + 8);
    return pane;
}

}  // namespace

// documents_ is built from *view_ and *recent_, so both must already exist when it is made.
CMainFrame::CMainFrame(CZO_ZivarerizDoc& document, ViewSettings settings, ViewServices services, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(services.dialogs),
      document_(document),
      recent_(std::make_unique<RecentFileList>(services.profile)),
      view_(new ZOV_AvadezudiVido(document, std::move(settings), std::move(services), this)),
      documents_(new DocumentCommands(document, *view_, dialogs_, *recent_, this)) {
    setObjectName(QStringLiteral("MainFrame"));
    // No maximize button, matching the fixed size set below.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setCentralWidget(view_);
    connect(view_, &ZOV_AvadezudiVido::TitleChanged, this,
            [this](const QString& title) { setWindowTitle(LiteralTitle(title)); });
    // Each finished command refreshes the states at once instead of waiting for the next timer
    // tick.
    connect(view_, &ZOV_AvadezudiVido::CommandFinished, this, &CMainFrame::UpdateCommandStates);
    connect(&view_->Board(), &BoardClient::Redrawn, this, &CMainFrame::UpdateBoardPanes);
    connect(documents_, &DocumentCommands::RecentFilesChanged, this, &CMainFrame::RebuildRecentFiles);

    // CreateMenus and CreateToolBar look actions up through Action, so CreateActions has to run
    // before them.
    CreateActions();
    WireCommands();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    // The window fits the form and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);
    // The filter is a child of this window and is freed with it.
    new LocalFileDrops(*this, [this](QDropEvent* event) { dropEvent(event); });  // on any control too

    // Key events of every window of the program (dialogs included) mark the lock lamps for reading.
    qApp->installEventFilter(this);
    update_timer_.setInterval(kUpdateIntervalMs);
    connect(&update_timer_, &QTimer::timeout, this, &CMainFrame::UpdateCommandStates);
    update_timer_.start();

    // The view gets its first update before the first state pass.
    view_->OnInitialUpdate();
    UpdateCommandStates();
}

CMainFrame::~CMainFrame() = default;

// Gives nullptr for a command without a row in the table.
QAction* CMainFrame::Action(Command command) const {
    const auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::CreateActions() {
    for (const CommandInfo& info : CommandTable()) {
        auto* action = new QAction(QString::fromLatin1(info.text), this);
        // The object name comes from the command number: FileOpen gives "Command57601".
        action->setObjectName(QStringLiteral("Command%1").arg(static_cast<int>(info.command)));
        action->setStatusTip(PromptOf(info));
        const QString tooltip = TooltipOf(info);
        if (!tooltip.isEmpty()) {
            action->setToolTip(tooltip);
        }
        action->setShortcuts(info.shortcuts);
        // WindowShortcut makes the shortcut fire only while this window is active.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(info.checkable);
        if (info.picture) {
            action->setIcon(ToolbarIcon(*info.picture));
        }
        const Command command = info.command;
        connect(action, &QAction::triggered, this, [this, command] { Trigger(command); });
        // Accelerators work whether or not a menu or the toolbar holds the command.
        addAction(action);
        actions_[command] = action;
    }
}

void CMainFrame::CreateMenus() {
    for (const MenuInfo& info : MenuTable()) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(info.title));
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
        for (const int item : info.items) {
            // kSeparator is 0 and kRecentFiles is -1; the recent-files marker remembers the menu
            // and adds a separator that later serves as the insertion point.
            if (item == kSeparator) {
                menu->addSeparator();
            } else if (item == kRecentFiles) {
                file_menu_ = menu;
                recent_anchor_ = menu->addSeparator();
            } else {
                menu->addAction(Action(static_cast<Command>(item)));
            }
        }
    }
    RebuildRecentFiles();
}

// Old entries are freed with deleteLater, because this can run while one of them is still emitting
// triggered, such as a recent file that failed to open and was removed from the list.
void CMainFrame::RebuildRecentFiles() {
    if (file_menu_ == nullptr) {
        return;
    }
    for (QAction* action : recent_actions_) {
        file_menu_->removeAction(action);
        action->deleteLater();
    }
    recent_actions_.clear();
    const QStringList& files = recent_->Files();
    // An empty list shows a disabled "Recent File" entry; it is kept in recent_actions_ so the
    // next rebuild removes it.
    if (files.isEmpty()) {
        auto* placeholder = new QAction(QStringLiteral("Recent File"), this);
        placeholder->setEnabled(false);
        recent_actions_.append(placeholder);
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files.at(i);
        auto* action = new QAction(RecentFileList::MenuText(i, path), this);
        action->setStatusTip(QStringLiteral("Open this document"));
        connect(action, &QAction::triggered, this,
                [this, path] { view_->RunCommand([this, path] { documents_->OpenPath(path); }); });
        recent_actions_.append(action);
    }
    file_menu_->insertActions(recent_anchor_, recent_actions_);
}

void CMainFrame::CreateToolBar() {
    toolbar_ = new QToolBar(QStringLiteral("Standard"), this);
    toolbar_->setObjectName(QStringLiteral("ToolBar"));
    toolbar_->setIconSize(kToolbarIconSize);
    toolbar_->setMovable(true);
    toolbar_->setFloatable(true);
    toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
    for (const int item : ToolbarTable()) {
        if (item == kSeparator) {
            toolbar_->addSeparator();
        } else {
            toolbar_->addAction(Action(static_cast<Command>(item)));
        }
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    idle_pane_ = new QLabel(IdleText(), bar);
    idle_pane_->setObjectName(QStringLiteral("MessagePane"));
    bar->addWidget(idle_pane_, 1);
    activity_pane_ = new QLabel(bar);
    activity_pane_->setObjectName(QStringLiteral("ActivityPane"));
    activity_pane_->setToolTip(QStringLiteral("What the board is doing"));
    recording_pane_ = new QLabel(bar);
    recording_pane_->setObjectName(QStringLiteral("RecordingPane"));
    recording_pane_->setToolTip(QStringLiteral("The log file being recorded"));
    for (QLabel* pane : {activity_pane_, recording_pane_}) {
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // These two panes stay hidden until UpdateBoardPanes gives them text.
        pane->hide();  // shown while there is something to say
        bar->addPermanentWidget(pane);
    }
    connection_pane_ = Pane(bar, QStringLiteral("CONN: Offline"), QStringLiteral("Connection status here"));
    connection_pane_->setObjectName(QStringLiteral("ConnectionPane"));
    caps_pane_ = Pane(bar, QStringLiteral("CAP"), QStringLiteral("SCRL"));
    num_pane_ = Pane(bar, QStringLiteral("NUM"), QStringLiteral("SCRL"));
    scroll_pane_ = Pane(bar, QStringLiteral("SCRL"), QStringLiteral("SCRL"));
    for (QLabel* pane : {connection_pane_, caps_pane_, num_pane_, scroll_pane_}) {
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addPermanentWidget(pane);
    }
}

void CMainFrame::Wire(Command command, CommandWiring wiring) { wiring_[command] = std::move(wiring); }

// Commands with no wiring, or no run function, do nothing.
void CMainFrame::Trigger(Command command) {
    const auto it = wiring_.find(command);
    if (it == wiring_.end() || !it->second.run) {
        return;
    }
    if (it->second.enabled && !it->second.enabled()) {
        return;  // a shortcut that raced the state update
    }
    view_->RunCommand(it->second.run);
}

void CMainFrame::UpdateCommandStates() {
    for (const auto& [command, wiring] : wiring_) {
        QAction* action = Action(command);
        if (action == nullptr) {
            continue;
        }
        // A wiring with no enabled function counts as always enabled.
        const bool enabled = !wiring.enabled || wiring.enabled();
        // A value is set only when it differs, so the 200 ms pass does not touch unchanged
        // actions.
        if (action->isEnabled() != enabled) {
            action->setEnabled(enabled);
        }
        if (wiring.checked) {
            const bool checked = wiring.checked();
            if (action->isChecked() != checked) {
                action->setChecked(checked);
            }
        }
    }
    view_->UpdateButtons();
    UpdateBoardPanes();
    // A disabled lock pane is drawn greyed, which shows the lock as off.
    if (lock_keys_stale_) {
        lock_keys_stale_ = false;
        const LockKeyStates locks = ReadLockKeys();
        caps_pane_->setEnabled(locks.caps);
        num_pane_->setEnabled(locks.num);
        scroll_pane_->setEnabled(locks.scroll);
    }
}

void CMainFrame::UpdateBoardPanes() {
    const auto show = [](QLabel& pane, const QString& text) {
        if (pane.text() != text) {
            pane.setText(text);
        }
        // Empty text hides the pane, so an idle board or a log that is not running takes no room.
        pane.setVisible(!text.isEmpty());
    };
    show(*activity_pane_, view_->Board().Activity());
    show(*recording_pane_, view_->RecordingText());
    const QString pane = view_->PaneText();
    if (connection_pane_->text() != pane) {
        connection_pane_->setText(pane);
    }
}

// An activation change marks the locks stale, since they may have changed while another
// application had focus.
void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        lock_keys_stale_ = true;
    }
    QMainWindow::changeEvent(event);
}

// The event is only noted and never consumed, so key handling elsewhere is unchanged.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        lock_keys_stale_ = true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::OpenRequested(const QString& path) {
    // The window is restored and brought forward before the open, so any save question appears
    // over a visible window.
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    view_->RunCommand([this, path] { documents_->OpenPath(path); });
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // After one accepted close, later close requests are accepted without asking again or shutting
    // down a second time.
    if (closing_) {  // shut down already (a close asked for twice)
        event->accept();
        return;
    }
    bool close = false;
    // close stays false unless SaveModified returns true, so Cancel or a failed save keeps the
    // window open.
    view_->RunCommand([&] { close = documents_->SaveModified(); });
    if (!close) {
        event->ignore();
        return;
    }
    // The timer is stopped before Shutdown, so no update tick reaches the view afterwards.
    update_timer_.stop();
    view_->Shutdown();
    closing_ = true;
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (LocalFileDrops::CarriesLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    if (!LocalFileDrops::CarriesLocalFile(event->mimeData())) {
        return;
    }
    event->acceptProposedAction();
    // Only the first URL is opened, the same one CarriesLocalFile checked.
    const QString path = event->mimeData()->urls().constFirst().toLocalFile();
    // The window is activated because a drop can come from another application while this window
    // is in the background.
    activateWindow();
    view_->RunCommand([this, path] { documents_->OpenPath(path); });
}

}  // namespace kb70::gui
