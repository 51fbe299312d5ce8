/*
 * Drives the application's GUI with seeded random input for a set time or number of steps, and
 * logs every action with its step number and the seconds elapsed. A timer posts one queued Step at
 * a time. Each Step finds the popup or modal dialog on top, answers file and print dialogs, and
 * escapes dialogs that stay too long. It sometimes toggles the simulated board adapter by signal;
 * otherwise it picks a window and performs one random action on it. A closed main window is
 * deleted and rebuilt through the window factory. At the end Finish closes popups, dialogs and the
 * window one per step, then exits the event loop.
 */
#include "monkey_driver.h"

#include <QAbstractButton>
#include <QAbstractPrintDialog>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrinter>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <signal.h>

#include <algorithm>

namespace kb70::gui::test {

namespace {

using Clock = std::chrono::steady_clock;

// A modal dialog or popup on top this many steps gets Escape, then a click on
// one of its buttons, then is closed outright.
constexpr long kEscapeAfterSteps = 60;
// Ages count from top_since_, the step at which the current top widget was first seen. With these
// values Escape is pressed at ages 61 to 80, a button is clicked at 81 to 100, and the widget is
// closed after that.
constexpr long kButtonAfterSteps = 80;
constexpr long kCloseAfterSteps = 100;
// How deep steps may run inside the event loops of earlier steps' input.
constexpr int kMaxDepth = 6;
// How often the log notes the window's title and status panes.
constexpr long kStateEverySteps = 100;

// The characters typed (ASCII only: QTest types them as keys with their text).
constexpr char kTyped[] = "0123456789012345.,-eE+ aZq/";

// A key with its modifiers, as handed to Press and shown in the log through KeyText.
struct KeyChord {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// Editing and moving keys.
const KeyChord kEditingKeys[] = {
    {Qt::Key_Tab, Qt::NoModifier},       {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Return, Qt::NoModifier},
    {Qt::Key_Escape, Qt::NoModifier},    {Qt::Key_Space, Qt::NoModifier},      {Qt::Key_Backspace, Qt::NoModifier},
    {Qt::Key_Delete, Qt::NoModifier},    {Qt::Key_Left, Qt::NoModifier},       {Qt::Key_Right, Qt::NoModifier},
    {Qt::Key_Up, Qt::NoModifier},        {Qt::Key_Down, Qt::NoModifier},       {Qt::Key_Home, Qt::NoModifier},
    {Qt::Key_End, Qt::NoModifier},       {Qt::Key_PageUp, Qt::NoModifier},     {Qt::Key_PageDown, Qt::NoModifier},
    {Qt::Key_Menu, Qt::NoModifier},      {Qt::Key_F1, Qt::NoModifier},         {Qt::Key_F2, Qt::NoModifier},
    {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Home, Qt::ShiftModifier},    {Qt::Key_End, Qt::ShiftModifier},
};

// The program's accelerators, the edits' own shortcuts and the menu mnemonics.
const KeyChord kAccelerators[] = {
    {Qt::Key_A, Qt::ControlModifier},      {Qt::Key_C, Qt::ControlModifier},
    {Qt::Key_V, Qt::ControlModifier},      {Qt::Key_X, Qt::ControlModifier},
    {Qt::Key_Z, Qt::ControlModifier},      {Qt::Key_N, Qt::ControlModifier},
    {Qt::Key_O, Qt::ControlModifier},      {Qt::Key_S, Qt::ControlModifier},
    {Qt::Key_P, Qt::ControlModifier},      {Qt::Key_Return, Qt::ControlModifier},
    {Qt::Key_Insert, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
    {Qt::Key_Delete, Qt::ShiftModifier},   {Qt::Key_Backspace, Qt::AltModifier},
    {Qt::Key_F6, Qt::NoModifier},          {Qt::Key_F6, Qt::ShiftModifier},
    {Qt::Key_F1, Qt::ShiftModifier},       {Qt::Key_F, Qt::AltModifier},
    {Qt::Key_E, Qt::AltModifier},          {Qt::Key_V, Qt::AltModifier},
    {Qt::Key_R, Qt::AltModifier},          {Qt::Key_S, Qt::AltModifier},
    {Qt::Key_L, Qt::AltModifier},          {Qt::Key_H, Qt::AltModifier},
    {Qt::Key_Tab, Qt::ControlModifier},    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
};

// Texts put on the clipboard.
const char* const kClipboardTexts[] = {"12,5", "-1e-3", "250", "hello\nworld", "3.14159", " 7 ", "-", "1,000.5"};

// Builds a log label from the class name, then the object name. If there is no object name it uses
// a button's text, a label's text cut to 24 characters, or a window's title. For a widget inside a
// window it appends " in " and the window's own description; the recursion ends there, because a
// window gets no suffix.
QString Describe(const QWidget* widget) {
    if (widget == nullptr) {
        return QStringLiteral("(nothing)");
    }
    QString name = widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button != nullptr && name.isEmpty()) {
        name = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && name.isEmpty()) {
        name = label->text().left(24);
    }
    if (name.isEmpty() && widget->isWindow()) {
        name = widget->windowTitle();
    }
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!name.isEmpty()) {
        text += QStringLiteral(" '%1'").arg(name.simplified());
    }
    if (!widget->isWindow() && widget->window() != nullptr) {
        text += QStringLiteral(" in %1").arg(Describe(widget->window()));
    }
    return text;
}

// Formats the chord as a key sequence string, for example Ctrl+Shift+Z for the last accelerator.
QString KeyText(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return QKeySequence(QKeyCombination(modifiers, key)).toString();
}

// Keeps only visible windows that have a native QWindow, since Click, Press and Hover deliver
// input through that handle. Other window types, such as tool windows, are never driven.
bool IsDriveable(const QWidget* window) {
    if (window == nullptr || !window->isVisible() || window->windowHandle() == nullptr) {
        return false;
    }
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Popup;
}

}  // namespace

// The generator is seeded from options_.seed, so every random choice follows from the seed. The
// timer is only wired here; nothing runs until Start.
MonkeyDriver::MonkeyDriver(MonkeyOptions options, WindowFactory make_window, QStringList files, std::FILE* log)
    : options_(std::move(options)),
      make_window_(std::move(make_window)),
      files_(std::move(files)),
      log_(log),
      random_(options_.seed) {
    pace_.setInterval(options_.step_ms);
    connect(&pace_, &QTimer::timeout, this, &MonkeyDriver::Post);
}

MonkeyDriver::~MonkeyDriver() = default;

// Must be called once after construction. The run's clock starts after the window is built, so
// building it does not use up the duration.
void MonkeyDriver::Start() {
    window_ = make_window_();
    started_ = Clock::now();
    Log(QStringLiteral("start: seed %1, %2 s").arg(options_.seed).arg(options_.duration.count() / 1000.0));
    pace_.start();
}

// Returns a value in [0, n). An n of 0 or 1 gives 0 without drawing from the generator, so callers
// must check for empty lists themselves before indexing.
int MonkeyDriver::Below(int n) { return n <= 1 ? 0 : static_cast<int>(random_() % static_cast<uint64_t>(n)); }

// Each line holds the step count (width 7), the seconds since Start with milliseconds, and the
// text in the local 8-bit encoding. Flushing after every line keeps the log complete up to the
// last action if the process is killed.
void MonkeyDriver::Log(const QString& what) {
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    std::fprintf(log_, "%7ld %9.3f %s\n", steps_.load(), seconds, what.toLocal8Bit().constData());
    std::fflush(log_);
}

// The timer only posts the step: a step that opens a modal dialog does not
// return until it closes, and the timer does not fire again while its own
// slot runs -- a posted step runs in the dialog's event loop instead.
void MonkeyDriver::Post() {
    // At most one Step is queued at a time. The timer keeps firing inside nested event loops, and
    // without this guard the steps would pile up there.
    if (posted_) {
        return;
    }
    posted_ = true;
    QMetaObject::invokeMethod(this, &MonkeyDriver::Step, Qt::QueuedConnection);
}

void MonkeyDriver::Step() {
    // Cleared first, so that the next Step can be queued and run while this one's input blocks in
    // a dialog's loop.
    posted_ = false;
    // While the old window waits for deletion nothing is driven; the destroyed handler in
    // RestartWindow clears the flag.
    if (restarting_) {
        return;
    }
    // Steps run inside the event loops that earlier steps' input started
    // (dialogs, waits for the board); beyond a few levels they only close
    // what is on top, or wait.
    ++depth_;
    // Decrements depth_ on every return path of this Step, including returns taken after nested
    // steps have run.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    // A popup, such as a menu or a combo box list opened from a dialog, lies above the modal
    // dialog and takes its input first, so it counts as the top.
    QWidget* top = QApplication::activePopupWidget();
    if (top == nullptr) {
        top = QApplication::activeModalWidget();
    }
    ++steps_;
    const auto now = Clock::now();
    // A max_steps of 0 or less disables the step limit. With max_steps 5000, for example, step
    // 5000 starts the finish, and every later step goes straight to Finish.
    if (!finishing_ &&
        (now - started_ >= options_.duration || (options_.max_steps > 0 && steps_ >= options_.max_steps))) {
        finishing_ = true;
        finish_started_ = now;
        Log(QStringLiteral("time is up: closing the dialogs and the window"));
    }
    if (finishing_) {
        Finish();
        return;
    }
    // Only a main window that has disappeared with nothing on top counts as closed. While a dialog
    // is still open, steps keep going to that dialog.
    if (window_ != nullptr && !window_->isVisible() && top == nullptr) {
        RestartWindow();
        return;
    }
    // A change of top widget restarts the age used by EscapeLongLived. A message box's text is
    // logged once, when it first appears.
    if (top != top_) {
        top_ = top;
        top_since_ = steps_;
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            Log(QStringLiteral("message: %1").arg(box->text().simplified()));
        }
    }
    if (steps_ % kStateEverySteps == 0) {
        LogState();
    }
    // Past the depth limit no new input is sent, because it could open yet another nested loop.
    // Closing the top widget lets the loops unwind.
    if (depth_ > kMaxDepth) {
        if (top != nullptr) {
            Log(QStringLiteral("%1 opened %2 levels deep: closed").arg(Describe(top)).arg(depth_));
            CloseTop(top);
        }
        return;
    }
    if (top != nullptr) {
        // Dialogs are answered only when no popup covers them. A false result, for example for the
        // setup dialog after its port is locked, falls through to aging and random input.
        if (QApplication::activePopupWidget() == nullptr && AnswerModal(top)) {
            return;
        }
        if (steps_ - top_since_ > kEscapeAfterSteps) {
            EscapeLongLived(top, QApplication::activePopupWidget() != nullptr);
            return;
        }
    }
    // Unplugged now and then (every few hundred steps), plugged in again soon.
    if (options_.simulator != 0 && (unplugged_ ? Chance(3) : Below(1000) < 3)) {
        ToggleAdapter();
        return;
    }
    QWidget* window = ChooseWindow();
    if (window != nullptr) {
        RandomInput(window);
    }
}

// A popup comes first, then a modal widget, since either one blocks input elsewhere. Otherwise the
// main window is preferred over other visible top-level windows. The result is nullptr when
// nothing can be driven.
QWidget* MonkeyDriver::ChooseWindow() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    std::vector<QWidget*> others;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != window_.get() && IsDriveable(window) && window->windowType() != Qt::Popup) {
            others.push_back(window);
        }
    }
    if (window_ != nullptr && window_->isVisible() && (others.empty() || Chance(85))) {
        return window_.get();
    }
    return others.empty() ? nullptr : others[static_cast<std::size_t>(Below(static_cast<int>(others.size())))];
}

// Collects every visible, enabled descendant that has a size, including containers and frames,
// whose centre lies inside the window's rectangle. Points inside such a control then mostly fall
// on the window. With no such child, the window itself is used.
QWidget* MonkeyDriver::ChooseControl(QWidget* window) {
    std::vector<QWidget*> controls;
    const QRect inside = window->rect();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->isVisible() && child->isEnabled() && !child->isWindow() && child->width() > 0 &&
            child->height() > 0 && inside.contains(QRect(child->mapTo(window, QPoint(0, 0)), child->size()).center())) {
            controls.push_back(child);
        }
    }
    if (controls.empty()) {
        return window;
    }
    return controls[static_cast<std::size_t>(Below(static_cast<int>(controls.size())))];
}

void MonkeyDriver::RandomInput(QWidget* window) {
    if (auto* menu = qobject_cast<QMenu*>(window); menu != nullptr && Chance(70)) {
        ChooseMenuItem(menu);
        return;
    }
    // The roll splits into these ranges: 30 control click, 7 window click, 5 double-click, 4 right
    // click, 1 Ctrl+Shift double-click, 21 typed character, 11 editing key, 8 accelerator, 4 menu,
    // 3 hover, 2 wheel, 2 drop and 2 clipboard.
    const int roll = Below(100);
    if (roll < 30) {  // a click on a control, somewhere inside it
        QWidget* control = ChooseControl(window);
        // ChooseControl guarantees a width and height of at least 1, so Below returns a point
        // inside the control.
        const QPoint at(Below(control->width()), Below(control->height()));
        Log(QStringLiteral("click at %1,%2 on %3").arg(at.x()).arg(at.y()).arg(Describe(control)));
        // Click takes window coordinates, so the point local to the control is mapped into the
        // window.
        Click(window, control->mapTo(window, at), Qt::LeftButton, Qt::NoModifier, false);
    } else if (roll < 37) {  // anywhere in the window
        const QPoint at(Below(window->width()), Below(window->height()));
        Log(QStringLiteral("click at %1,%2 in %3").arg(at.x()).arg(at.y()).arg(Describe(window)));
        Click(window, at, Qt::LeftButton, Qt::NoModifier, false);
    } else if (roll < 42) {
        QWidget* control = ChooseControl(window);
        const QPoint at(control->width() / 2, control->height() / 2);
        Log(QStringLiteral("double-click on %1").arg(Describe(control)));
        Click(window, control->mapTo(window, at), Qt::LeftButton, Qt::NoModifier, true);
    } else if (roll < 46) {
        QWidget* control = ChooseControl(window);
        const QPoint at(Below(control->width()), Below(control->height()));
        Log(QStringLiteral("right click on %1").arg(Describe(control)));
        Click(window, control->mapTo(window, at), Qt::RightButton, Qt::NoModifier, false);
    } else if (roll < 47) {  // the About box's service combination, and other modifiers
        QWidget* control = ChooseControl(window);
        const QPoint at(control->width() / 2, control->height() / 2);
        Log(QStringLiteral("Ctrl+Shift double-click on %1").arg(Describe(control)));
        Click(window, control->mapTo(window, at), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, true);
    } else if (roll < 68) {
        // Subtracting 1 leaves out the terminating NUL, so one of 27 characters is picked. The
        // digits 0 to 5 appear twice and come up twice as often.
        const char c = kTyped[Below(static_cast<int>(sizeof kTyped) - 1)];
        Log(QStringLiteral("type '%1' into %2").arg(QLatin1Char(c)).arg(Describe(QApplication::focusWidget())));
        // A nonzero character makes Press use the character overload; Key_unknown is then ignored.
        Press(Qt::Key_unknown, Qt::NoModifier, c);
    } else if (roll < 79) {
        const KeyChord& k = kEditingKeys[Below(static_cast<int>(std::size(kEditingKeys)))];
        Log(QStringLiteral("key %1 into %2").arg(KeyText(k.key, k.modifiers), Describe(QApplication::focusWidget())));
        Press(k.key, k.modifiers);
    } else if (roll < 87) {
        const KeyChord& k = kAccelerators[Below(static_cast<int>(std::size(kAccelerators)))];
        Log(QStringLiteral("key %1 into %2").arg(KeyText(k.key, k.modifiers), Describe(QApplication::focusWidget())));
        Press(k.key, k.modifiers);
    } else if (roll < 91) {
        OpenMenu();
    } else if (roll < 94) {
        Hover(window);
    } else if (roll < 96) {
        Wheel(window);
    } else if (roll < 98) {
        DropOn(window);
    } else {
        SetClipboard();
    }
}

// A missing native handle means nothing is sent. Activation is requested for windows other than
// popups, but the click does not wait for it to happen.
void MonkeyDriver::Click(QWidget* window, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                         bool twice) {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) {
        return;
    }
    if (window->windowType() != Qt::Popup && QGuiApplication::focusWindow() != handle) {
        handle->requestActivate();  // the window system activates a window on a click
    }
    if (twice) {
        QTest::mouseDClick(handle, button, modifiers, at);
    } else {
        QTest::mouseClick(handle, button, modifiers, at);
    }
}

// If no window can be found at all, including the main window, the key is dropped.
void MonkeyDriver::Press(Qt::Key key, Qt::KeyboardModifiers modifiers, char text) {
    // Keys go where the window system sends them: the popup, else the focus window.
    QWindow* handle = nullptr;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        handle = popup->windowHandle();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
        handle = modal->windowHandle();
    } else {
        handle = QGuiApplication::focusWindow();
    }
    if (handle == nullptr && window_ != nullptr) {
        handle = window_->windowHandle();
    }
    if (handle == nullptr) {
        return;
    }
    if (text != 0) {
        QTest::keyClick(handle, text, modifiers);
    } else {
        QTest::keyClick(handle, key, modifiers);
    }
}

// Only moves the pointer, with no button pressed, to a random point of a chosen control, given in
// window coordinates.
void MonkeyDriver::Hover(QWidget* window) {
    QWidget* control = ChooseControl(window);
    const QPoint at = control->mapTo(window, QPoint(Below(control->width()), Below(control->height())));
    Log(QStringLiteral("mouse over %1").arg(Describe(control)));
    if (QWindow* handle = window->windowHandle()) {
        QTest::mouseMove(handle, at);
    }
}

// An angle delta of 120 is one wheel notch, and positive is "up". The event goes straight to the
// control with its centre as the local position, not through the window system to whatever lies
// under the pointer.
void MonkeyDriver::Wheel(QWidget* window) {
    QWidget* control = ChooseControl(window);
    const QPoint at(control->width() / 2, control->height() / 2);
    const int steps = Chance(50) ? 120 : -120;
    Log(QStringLiteral("wheel %1 over %2").arg(steps > 0 ? "up" : "down", Describe(control)));
    QWheelEvent wheel(QPointF(at), QPointF(control->mapToGlobal(at)), QPoint(), QPoint(0, steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &wheel);
}

// Only the main window's menu bar is used, and only while no modal dialog blocks it. Clicking a
// top-level entry opens its popup, which later steps then drive through ChooseWindow and
// ChooseMenuItem.
void MonkeyDriver::OpenMenu() {
    if (window_ == nullptr || !window_->isVisible() || QApplication::activeModalWidget() != nullptr) {
        return;
    }
    QMenuBar* bar = window_->menuBar();
    const QList<QAction*> menus = bar->actions();
    if (menus.isEmpty()) {
        return;
    }
    QAction* menu = menus[Below(static_cast<int>(menus.size()))];
    Log(QStringLiteral("open the menu %1").arg(menu->text()));
    Click(window_.get(), bar->mapTo(window_.get(), bar->actionGeometry(menu).center()), Qt::LeftButton, Qt::NoModifier,
          false);
}

// The static_cast is sound because RandomInput checked the type with qobject_cast. Disabled items
// stay in the list, so clicks on them are exercised too. A menu with no visible item is closed
// with Escape.
void MonkeyDriver::ChooseMenuItem(QWidget* popup) {
    auto* menu = static_cast<QMenu*>(popup);
    std::vector<QAction*> items;
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator()) {
            items.push_back(action);
        }
    }
    if (items.empty()) {
        Press(Qt::Key_Escape, Qt::NoModifier);
        return;
    }
    QAction* item = items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
    Log(QStringLiteral("menu item %1%2")
            .arg(item->text(), item->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    Click(menu, menu->actionGeometry(item).center(), Qt::LeftButton, Qt::NoModifier, false);
}

void MonkeyDriver::DropOn(QWidget* window) {
    QWidget* control = ChooseControl(window);
    QWidget* target = control;
    // Walks up from the chosen control to the nearest widget that accepts drops, stopping at the
    // window. If none accepts drops, nothing is dropped.
    while (target != nullptr && !target->acceptDrops() && !target->isWindow()) {
        target = target->parentWidget();
    }
    if (target == nullptr || !target->acceptDrops()) {
        return;
    }
    // The events only borrow the data; it is freed when DropOn returns.
    auto data = std::make_unique<QMimeData>();
    QString what;
    const int kind = Below(5);
    // With an empty file list, kind 0 falls through the chain to the last branch, so the data has
    // no format.
    if (kind == 0 && !files_.isEmpty()) {
        const QString file = files_[Below(static_cast<int>(files_.size()))];
        data->setUrls({QUrl::fromLocalFile(file)});
        data->setText(QUrl::fromLocalFile(file).toString());
        what = QStringLiteral("the file %1").arg(QFileInfo(file).fileName());
    } else if (kind == 1) {
        data->setText(QString::fromLatin1(kClipboardTexts[Below(static_cast<int>(std::size(kClipboardTexts)))]));
        what = QStringLiteral("the text \"%1\"").arg(data->text());
    } else if (kind == 2) {
        data->setUrls({QUrl(QStringLiteral("https://example.org/board.vh"))});
        what = QStringLiteral("a web address");
    } else if (kind == 3) {
        data->setUrls({QUrl::fromLocalFile(QDir(options_.work_folder).filePath(QStringLiteral("missing.vh")))});
        what = QStringLiteral("a file that does not exist");
    } else {
        what = QStringLiteral("data without a format");
    }
    Log(QStringLiteral("drop %1 on %2").arg(what, Describe(target)));
    const QPoint at(target->width() / 2, target->height() / 2);
    // The QPointer becomes null if a handler deletes the target. Each later event is sent only if
    // the target is still alive, and move and drop only after the enter event was accepted.
    QPointer<QWidget> alive(target);  // before the first event, which may delete it
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (enter.isAccepted() && alive != nullptr) {
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (alive != nullptr) {
            QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        }
    }
}

void MonkeyDriver::SetClipboard() {
    QClipboard* clipboard = QApplication::clipboard();
    // Four outcomes: 0 clears the clipboard, 1 sets empty data, and 2 or 3 set one of the sample
    // texts, so text comes up half the time. The clipboard takes ownership of the new QMimeData.
    switch (Below(4)) {
    case 0:
        Log(QStringLiteral("clipboard emptied"));
        clipboard->clear();
        break;
    case 1:
        Log(QStringLiteral("clipboard holds data without a format"));
        clipboard->setMimeData(new QMimeData);
        break;
    default: {
        const QString text = QString::fromLatin1(kClipboardTexts[Below(static_cast<int>(std::size(kClipboardTexts)))]);
        Log(QStringLiteral("clipboard holds \"%1\"").arg(text));
        clipboard->setText(text);
        break;
    }
    }
}

// The same signal is sent both ways, so the simulator must toggle on each one; unplugged_ records
// which state the driver expects.
void MonkeyDriver::ToggleAdapter() {
    unplugged_ = !unplugged_;
    Log(unplugged_ ? QStringLiteral("the board's USB adapter unplugged")
                   : QStringLiteral("the board's USB adapter plugged in again"));
    ::kill(options_.simulator, SIGUSR1);
}

// Returns true only when the dialog was answered and the step is used up. The setup dialog is only
// adjusted, then left to random input.
bool MonkeyDriver::AnswerModal(QWidget* modal) {
    if (qobject_cast<QFileDialog*>(modal) != nullptr) {
        AnswerFileDialog(modal);
        return true;
    }
    if (qobject_cast<QAbstractPrintDialog*>(modal) != nullptr) {
        AnswerPrintDialog(modal);
        return true;
    }
    // The class is matched by meta-object name. locked_setup_ keeps the lock from being redone on
    // every step while the same dialog is on top.
    if (modal->inherits("kb70::gui::CGlobalSetup") && locked_setup_ != modal) {
        LockPortSelector(modal);
    }
    return false;
}

// Some dialogs are cancelled. A save gets one of saved-0 to saved-3 with one of five suffixes, so
// at most 20 names appear in the work folder; the fifth save reuses saved-0. An open gets a listed
// file, or a name that is not there.
void MonkeyDriver::AnswerFileDialog(QWidget* widget) {
    auto* dialog = static_cast<QFileDialog*>(widget);
    if (Chance(35)) {
        Log(QStringLiteral("file dialog '%1' cancelled").arg(dialog->windowTitle()));
        dialog->reject();
        return;
    }
    const QDir folder(options_.work_folder);
    QString path;
    if (dialog->acceptMode() == QFileDialog::AcceptSave) {
        const char* const suffixes[] = {"", ".vh", ".txt", ".pdf", ".hex"};
        path = folder.filePath(QStringLiteral("saved-%1%2")
                                   .arg(saved_files_++ % 4)
                                   .arg(QLatin1String(suffixes[Below(static_cast<int>(std::size(suffixes)))])));
    } else if (!files_.isEmpty() && Chance(90)) {
        path = files_[Below(static_cast<int>(files_.size()))];
    } else {
        path = folder.filePath(QStringLiteral("missing.vh"));
    }
    Log(QStringLiteral("file dialog '%1' given %2").arg(dialog->windowTitle(), QFileInfo(path).fileName()));
    // Points the dialog at the work folder before selecting the full path.
    dialog->setDirectory(folder);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept: it checks the name as for a click
}

// The dialog is cancelled when there is no printer. Otherwise printing is redirected to
// printed.pdf in the work folder, which each print overwrites.
void MonkeyDriver::AnswerPrintDialog(QWidget* widget) {
    auto* dialog = static_cast<QAbstractPrintDialog*>(widget);
    if (Chance(50) || dialog->printer() == nullptr) {
        Log(QStringLiteral("print dialog cancelled"));
        dialog->reject();
        return;
    }
    const QString path = QDir(options_.work_folder).filePath(QStringLiteral("printed.pdf"));
    Log(QStringLiteral("print dialog: printed into %1").arg(QFileInfo(path).fileName()));
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(path);
    dialog->done(QDialog::Accepted);  // not accept(): that would take the dialog's own printer choice
}

// The editable combo box is replaced by the single port from the options and disabled. The first
// non-editable one offering 115200 is disabled with its current value. Random input then cannot
// move the program away from the simulator.
void MonkeyDriver::LockPortSelector(QWidget* setup) {
    locked_setup_ = setup;
    bool speed_locked = false;
    for (QComboBox* selector : setup->findChildren<QComboBox*>()) {
        if (selector->isEditable()) {  // the port: the only selector one can type into
            selector->clear();
            selector->addItem(options_.board_port, options_.board_port);
            selector->setCurrentIndex(0);
            selector->setEnabled(false);
        } else if (!speed_locked && selector->findText(QStringLiteral("115200")) >= 0) {
            // The first list of baud rates is the board's speed (the second the
            // bootloader's): kept, so that the board stays reachable.
            selector->setEnabled(false);
            speed_locked = true;
        }
    }
    Log(QStringLiteral("Global setup: port and speed held on the simulator"));
}

void MonkeyDriver::EscapeLongLived(QWidget* top, bool popup) {
    const long age = steps_ - top_since_;
    if (age <= kButtonAfterSteps) {
        Log(QStringLiteral("%1 open for %2 steps: Escape").arg(Describe(top)).arg(age));
        Press(Qt::Key_Escape, Qt::NoModifier);
        return;
    }
    if (age <= kCloseAfterSteps && !popup) {
        // Any visible, enabled button qualifies, check boxes and radio buttons included, so the
        // click may leave the widget open; the forced close follows once the age passes the close
        // limit.
        const QList<QAbstractButton*> buttons = top->findChildren<QAbstractButton*>();
        std::vector<QAbstractButton*> usable;
        for (QAbstractButton* button : buttons) {
            if (button->isVisible() && button->isEnabled()) {
                usable.push_back(button);
            }
        }
        if (!usable.empty()) {
            QAbstractButton* button = usable[static_cast<std::size_t>(Below(static_cast<int>(usable.size())))];
            Log(QStringLiteral("%1 open for %2 steps: its button %3").arg(Describe(top)).arg(age).arg(button->text()));
            Click(top, button->mapTo(top, button->rect().center()), Qt::LeftButton, Qt::NoModifier, false);
            return;
        }
    }
    Log(QStringLiteral("%1 open for %2 steps: closed").arg(Describe(top)).arg(age));
    CloseTop(top);
}

// Rejecting a dialog ends its modal loop with Rejected; any other widget gets a plain close.
void MonkeyDriver::CloseTop(QWidget* top) {
    if (auto* dialog = qobject_cast<QDialog*>(top)) {
        dialog->reject();
    } else {
        top->close();
    }
}

// The three labels are looked up by object name in the main window; any that is not found is left
// out of the line.
void MonkeyDriver::LogState() {
    if (window_ == nullptr) {
        return;
    }
    QStringList panes;
    for (const char* name : {"StatusLine", "ConnectionPane", "MessagePane"}) {
        if (auto* pane = window_->findChild<QLabel*>(QLatin1String(name))) {
            panes << QStringLiteral("%1 \"%2\"").arg(QLatin1String(name), pane->text().simplified());
        }
    }
    Log(QStringLiteral("state: \"%1\", %2").arg(window_->windowTitle(), panes.join(QStringLiteral(", "))));
}

// Steps can run nested inside the window's own event handling, so the window is deleted from the
// event loop rather than inside this step. Releasing ownership keeps the unique pointer from
// deleting it at once. The replacement is built only after destruction, and restarting_ holds off
// steps until then.
void MonkeyDriver::RestartWindow() {
    Log(QStringLiteral("the window was closed: a new start"));
    restarting_ = true;
    QMainWindow* old = window_.release();
    connect(old, &QObject::destroyed, this, [this] {
        window_ = make_window_();
        restarting_ = false;
    });
    old->deleteLater();
}

// Takes one action per step in a fixed order: close a popup, answer or close a modal, plug the
// adapter back in, close the window, then exit with 0. If the finish lasts longer than
// finish_seconds, it records failure_ and exits with 4.
void MonkeyDriver::Finish() {
    if (Clock::now() - finish_started_ > std::chrono::seconds(options_.finish_seconds)) {
        failure_ = QStringLiteral("the dialogs and the window did not close within %1 s").arg(options_.finish_seconds);
        Log(failure_);
        pace_.stop();
        QCoreApplication::exit(4);
        return;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        Log(QStringLiteral("closing %1").arg(Describe(popup)));
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QAbstractButton* no = box->button(QMessageBox::No);
            // The box's No button is tried first, then its escape button, then its first button. A
            // box with no buttons at all is closed like any other dialog.
            QAbstractButton* answer = no != nullptr ? no : box->escapeButton();
            if (answer == nullptr && !box->buttons().isEmpty()) {
                answer = box->buttons().constFirst();
            }
            if (answer != nullptr) {
                Log(QStringLiteral("answering %1 with %2").arg(Describe(box), answer->text()));
                answer->click();
                return;
            }
        }
        Log(QStringLiteral("closing %1").arg(Describe(modal)));
        CloseTop(modal);
        return;
    }
    if (unplugged_ && options_.simulator != 0) {
        ToggleAdapter();  // the simulator ends plugged in
        return;
    }
    // If the window refuses the close it stays visible, and the close is repeated on each step
    // until the finish times out.
    if (window_ != nullptr && window_->isVisible()) {
        Log(QStringLiteral("closing the window"));
        window_->close();
        return;
    }
    if (restarting_) {
        return;
    }
    Log(QStringLiteral("done: %1 steps").arg(steps_.load()));
    pace_.stop();
    QCoreApplication::exit(0);
}

}  // namespace kb70::gui::test
