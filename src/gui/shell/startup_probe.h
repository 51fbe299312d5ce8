#pragma once
// The start-up figures for the benchmark (bench/gui): once the main window
// has been painted for the first time, prints one line to stdout,
//   shown <milliseconds since the process started> rss <resident KiB>
// and ends the program. Only used with the hidden option --startup-probe.
// The process's main thread.

#include <QWidget>

#include <chrono>

namespace kb70::gui {

// The moment the process started, taken from the kernel's process start time
// (falls back to the moment of construction).
class StartupClock {
public:
    StartupClock();
    double MillisecondsSinceStart() const;

private:
    std::chrono::steady_clock::time_point constructed_;
    double offset_ms_ = 0;  // from the process start to the construction
};

// Resident memory of this process in KiB (VmRSS), 0 when unknown.
long ResidentKilobytes();

void ReportWhenShown(QWidget& window, const StartupClock& clock);

}  // namespace kb70::gui
