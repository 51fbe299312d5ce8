#pragma once
// BoardActivity keeps the window alive while the user-interface thread waits
// for the board, and keeps everything else out of the way meanwhile.
//
// Every exchange with the board blocks the user-interface thread for up to
// about three seconds, and the connection's waits for up to a second. While
// it waits, the client's idle hook (IdleHook(), about every 15 ms) and the
// connection's Sleeper (this object's Waits()) run the event loop, so the
// window repaints, the wait cursor shows and queued lamp flashes land. What
// must not happen meanwhile is kept out:
//  - user input to the application's windows is discarded while a wait
//    processes events (the window behaves as if disabled; nothing typed or
//    clicked is replayed afterwards). Input to a modal dialog that is open
//    on top passes: that dialog runs the board work and owns its buttons.
//    Mouse input to a widget named with AllowMouseDuringWaits passes too
//    (the STOP button, whose double-click ends while its first click's
//    command still waits); such a widget must not start board work while
//    Busy() but defer it;
//  - commands, the window's own timers, open requests from a second start
//    and the window's close check Busy() and do nothing (or, for a close
//    and an open request, come back later); the connection's own timers are
//    guarded by the connection itself (RegulatorConnection::Busy).
// Busy() is true inside a wait and inside a command's Operation scope.
//
// User-interface thread only. Owns the application-wide event filter that
// discards the input; one instance for the application.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

#include "link/connection.h"

namespace kb70::gui {

class BoardActivity : public QObject {
    Q_OBJECT

public:
    explicit BoardActivity(QObject* parent = nullptr);
    ~BoardActivity() override;

    bool Busy() const { return depth_ > 0; }
    // True while a wait processes events (input is being discarded).
    bool Pumping() const { return pumping_ > 0; }

    // Marks a command's board work for its lifetime.
    class Operation {
    public:
        explicit Operation(BoardActivity& activity) : activity_(activity) { ++activity_.depth_; }
        ~Operation() { --activity_.depth_; }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        BoardActivity& activity_;
    };

    // Processes the pending events once (the client's idle hook).
    void ProcessEvents();
    // Waits `duration` while processing events.
    void Wait(std::chrono::milliseconds duration);

    // The pieces the board session takes.
    std::function<void()> IdleHook();
    Sleeper& Waits() { return sleeper_; }

    // Events processed by waits since construction (tests).
    int Pumps() const { return pumps_; }

    // Lets mouse input reach `widget` (and its children) while a wait runs.
    void AllowMouseDuringWaits(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MouseAllowed(QObject* watched, QEvent* event) const;

    class EventSleeper final : public Sleeper {
    public:
        explicit EventSleeper(BoardActivity& activity) : activity_(activity) {}
        void Wait(std::chrono::milliseconds duration) override { activity_.Wait(duration); }

    private:
        BoardActivity& activity_;
    };

    // Busy and pumping for its lifetime.
    class PumpScope {
    public:
        explicit PumpScope(BoardActivity& activity) : activity_(activity) {
            ++activity_.depth_;
            ++activity_.pumping_;
        }
        ~PumpScope() {
            --activity_.pumping_;
            --activity_.depth_;
        }
        PumpScope(const PumpScope&) = delete;
        PumpScope& operator=(const PumpScope&) = delete;

    private:
        BoardActivity& activity_;
    };

    int depth_ = 0;
    int pumping_ = 0;
    int pumps_ = 0;
    QList<QPointer<QWidget>> mouse_allowed_;
    EventSleeper sleeper_{*this};
};

// Whether `type` is an event of the user's input devices (keys, mouse
// buttons and moves, wheel, touch, tablet, drag and drop, context menu).
bool IsUserInputEvent(int type);

}  // namespace kb70::gui
