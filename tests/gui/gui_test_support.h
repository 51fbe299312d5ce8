#pragma once
// Helpers for the widget tests: a bounded wait for a condition that lets the
// event loop run, the answer to a modal dialog, and screenshots for people to
// look at (saved only when KB70_SCREENSHOT_DIR names a folder). Test thread only.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace kb70::gui::test {

// Runs the event loop until condition() holds or timeoutMs pass; the result
// of the last check.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers the next modal dialog of type Dialog: `answer` runs as soon as such a
// dialog is the active modal widget (checked every few milliseconds, also
// inside the dialog's own event loop). Checking ends with the first answer or
// when this object goes.
template <class Dialog>
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(Dialog&)> answer) : answer_(std::move(answer)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                poll_.stop();
                answered_ = true;
                answer_(*dialog);
            }
        });
        poll_.start(5);
    }
    bool Answered() const { return answered_; }

private:
    std::function<void(Dialog&)> answer_;
    QTimer poll_;
    bool answered_ = false;
};

// The folder for screenshots, or empty when none is asked for.
inline QString ScreenshotFolder() {
    const QString folder = qEnvironmentVariable("KB70_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
    }
    return folder;
}

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    if (const QString folder = ScreenshotFolder(); !folder.isEmpty()) {
        widget.grab().save(folder + "/" + name + ".png");
    }
}

}  // namespace kb70::gui::test
