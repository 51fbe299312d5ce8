#pragma once
// Helpers for the widget tests: a bounded wait for a condition that lets the
// event loop run, and screenshots for people to look at (saved only when
// KB70_SCREENSHOT_DIR names a folder). Test thread only.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QWidget>

#include <functional>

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
