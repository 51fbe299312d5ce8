#pragma once
// RuntimeSink receives what the runtime record path asks of the windows:
// lamp flashes, the alarm page's flash, chart samples and status-line texts.
//
// RuntimeMonitor calls it on the serial reader thread for runtime lines and on
// its owner's thread for the operations called there, never while holding its
// lock; an implementation may therefore call back into the monitor. The GUI
// implements it with queued signals so the work is done on the window's
// thread; the command-line tool prints. Implementations must be callable from
// both threads.

#include <cstdint>
#include <string_view>

#include "runtime/runtime_record.h"

namespace kb70 {

// The indicator lamps of the main form, by control number.
enum class Lamp : int {
    Green = 1127,   // heartbeat
    Yellow = 1128,  // runtime stream seen
    Red = 1129,     // the board reports an error
};

class RuntimeSink {
public:
    virtual ~RuntimeSink() = default;
    // Light `lamp` now and darken it after `milliseconds`; a new flash while
    // one runs restarts the time.
    virtual void FlashLed(Lamp lamp, int milliseconds) = 0;
    // The alarm page flashes the lamps of the latched error bits (bits 0-15
    // and 16-31 of the error word); at most once per 500 ms tick.
    virtual void FlashAlarms(uint16_t latch_low, uint16_t latch_high) = 0;
    // One strip chart sample, at most once per chart tick.
    virtual void AddChartSample(RuntimeRecord record) = 0;
    // The status line of the main form (control 1132).
    virtual void ShowStatus(std::string_view text) = 0;
};

// Drops everything; for tools that only want the texts and the log.
class NullRuntimeSink final : public RuntimeSink {
public:
    void FlashLed(Lamp, int) override {}
    void FlashAlarms(uint16_t, uint16_t) override {}
    void AddChartSample(RuntimeRecord) override {}
    void ShowStatus(std::string_view) override {}
};

}  // namespace kb70
