/*
 * Implements the input blocking of BoardActivity. The constructor installs an application-wide
 * event filter. ProcessEvents and Wait each run the event loop inside a PumpScope, so Busy and
 * Pumping hold for exactly that time. While pumping, eventFilter discards user input unless it is
 * a mouse event for a widget registered with AllowMouseDuringWaits, or it belongs to the active
 * modal dialog. IdleHook and the EventSleeper route the board session's waits into these two
 * methods.
 */
#include "gui/shell/board_activity.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kb70::gui {

// Any event type not listed, such as hover, focus or paint, gives false, so the filter never
// blocks it.
bool IsUserInputEvent(int type) {
    switch (static_cast<QEvent::Type>(type)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

BoardActivity::BoardActivity(QObject* parent) : QObject(parent) {
    // Without an application object no filter is installed and no input is ever discarded; the
    // destructor checks the same way.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

BoardActivity::~BoardActivity() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void BoardActivity::ProcessEvents() {
    const PumpScope scope(*this);
    // Counts calls, not events: each ProcessEvents or Wait adds one.
    ++pumps_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BoardActivity::Wait(std::chrono::milliseconds duration) {
    const PumpScope scope(*this);
    ++pumps_;
    QEventLoop loop;
    // A negative duration is clamped to zero, so the timer fires on the loop's first pass. The
    // timer is tied to `loop` and goes away with it.
    QTimer::singleShot(std::max<std::chrono::milliseconds>(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    // The nested loop may run code that waits again; the PumpScope counters simply nest, and input
    // stays blocked until the outermost scope ends.
    loop.exec(QEventLoop::AllEvents);
}

std::function<void()> BoardActivity::IdleHook() {
    return [this] { ProcessEvents(); };
}

void BoardActivity::AllowMouseDuringWaits(QWidget* widget) { mouse_allowed_.append(QPointer<QWidget>(widget)); }

bool BoardActivity::MouseAllowed(QObject* watched, QEvent* event) const {
    // Only mouse events can be let through here; keys, touch and the other input types are never
    // exempted by this path.
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (mouse == nullptr) {
        return false;
    }
    // The event reaches the window first, then the widget under the pointer.
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (auto* window = qobject_cast<QWindow*>(watched)) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == window) {
                // The point is in the window's coordinates. If no child lies under it, target
                // becomes null and the event is not allowed, even if the top-level widget itself
                // was registered.
                target = top->childAt(mouse->position().toPoint());
                break;
            }
        }
    }
    // Walking up the parents lets children of a registered widget pass, e.g. a label inside the
    // STOP button.
    for (QWidget* widget = target; widget != nullptr; widget = widget->parentWidget()) {
        if (mouse_allowed_.contains(QPointer<QWidget>(widget))) {
            return true;
        }
    }
    return false;
}

bool BoardActivity::eventFilter(QObject* watched, QEvent* event) {
    // Outside a pump every event passes; an Operation scope alone makes Busy true but blocks no
    // input.
    if (pumping_ == 0 || !IsUserInputEvent(event->type())) {
        return false;
    }
    if (MouseAllowed(watched, event)) {
        return false;
    }
    // A modal dialog on top runs its own board work and owns its input.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->window() == modal) {
            return false;
        }
        // The modal dialog's input may arrive addressed to its native window rather than a widget,
        // so both forms are checked.
        if (auto* window = qobject_cast<QWindow*>(watched);
            window != nullptr && modal->windowHandle() != nullptr && window == modal->windowHandle()) {
            return false;
        }
    }
    // Returning true consumes the event; it is dropped, not queued for later.
    return true;
}

}  // namespace kb70::gui
