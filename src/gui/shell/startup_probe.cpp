/*
 * Measures how long the process took to paint its window and how much memory it holds.
 * StartupClock reads the process start time from /proc and the boot clock once, at construction.
 * Later readings add the steady-clock time since construction to that offset. ReportWhenShown
 * attaches a filter to the window; after the first paint it prints the time and ResidentKilobytes
 * and ends the process at once.
 */
#include "gui/shell/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace kb70::gui {

namespace {

// Seconds since boot at which this process started (/proc/self/stat field 22).
double ProcessStartSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself contain spaces or ')', so fields are counted from
    // the last ')'. mid(close + 2) skips ") ".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) {
        return -1;
    }
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 3 (state) is fields[0]; field 22 (starttime) is fields[19].
    if (fields.size() < 20) {
        return -1;
    }
    // starttime is in clock ticks since boot; dividing by _SC_CLK_TCK gives seconds.
    return fields.at(19).toDouble() / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CLOCK_BOOTTIME counts from boot like starttime, so the two can be subtracted.
double SecondsSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Reports at the first paint of the window.
class PaintWatcher : public QObject {
public:
    // Parented to the window, so it is deleted with it.
    PaintWatcher(QWidget& window, const StartupClock& clock) : QObject(&window), clock_(clock) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            // Deferring with a zero timer lets the paint finish before the report.
            QTimer::singleShot(0, [this] {
                std::printf("shown %.1f rss %ld\n", clock_.MillisecondsSinceStart(), ResidentKilobytes());
                std::fflush(stdout);
                // _Exit ends the process without running destructors or atexit handlers.
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    const StartupClock& clock_;
    bool reported_ = false;
};

}  // namespace

StartupClock::StartupClock() : constructed_(std::chrono::steady_clock::now()) {
    const double start = ProcessStartSeconds();
    if (start >= 0) {
        // Example: a process started 100.00 s after boot and constructed at 100.25 s gets an
        // offset of 250 ms. A negative difference becomes 0, and when /proc cannot be read the
        // offset stays 0.
        offset_ms_ = std::max(0.0, (SecondsSinceBoot() - start) * 1000.0);
    }
}

double StartupClock::MillisecondsSinceStart() const {
    const auto since = std::chrono::steady_clock::now() - constructed_;
    return offset_ms_ + std::chrono::duration<double, std::milli>(since).count();
}

long ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // Read as a whole: a /proc file reports size 0, so QFile::atEnd() is true
    // before the first line.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:")) {
            // "VmRSS:     12345 kB" gives 12345. Without such a line the result is 0.
            return line.mid(6).trimmed().split(' ').constFirst().toLong();
        }
    }
    return 0;
}

void ReportWhenShown(QWidget& window, const StartupClock& clock) {
    window.installEventFilter(new PaintWatcher(window, clock));
}

}  // namespace kb70::gui
