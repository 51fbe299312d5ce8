#pragma once
// The board's error word as text, with the latch of error bits seen since the
// last clear.
//
// ErrorLatch is the one pair of latches of the process; RuntimeMonitor owns it
// and calls it under its lock (reader thread at each readout refresh,
// the connection's thread for "status clear"). On its own it is a plain value
// with no locking. Handing the latched bits to the alarm page once per tick
// is done by RuntimeMonitor.

#include <cstdint>
#include <string>
#include <string_view>

namespace kb70 {

// Number of rows of the priority table, "[ok]" included.
inline constexpr int kErrorWordTextCount = 31;

// Bit 0 of the error word is the startup delay, a state; the alarms are the
// bits from 1 on.
inline constexpr int kFirstAlarmBit = 1;

// The text of the table row of error-word bit `bit` ("Uin to high" for bit
// 4); empty for a bit the table has no row for or outside 0-31.
std::string_view ErrorBitText(int bit);

// The text for the first row of the priority table whose bit is set in the
// latches (bits 0-15 in `latch_low`, bits 16-31 in `latch_high`), formatted
// with `word`: "%08X [Regulator overload]" ... "%08X [ok]".
std::string FormatErrorWord(uint32_t word, uint16_t latch_low, uint16_t latch_high);

class ErrorLatch {
public:
    // Latches the bits of `word` (a word of 0 clears both halves instead) and
    // returns the text of the most important latched condition.
    std::string ErrorWordText(uint32_t word);

    uint16_t error_latch_low() const { return error_latch_low_; }
    uint16_t error_latch_high() const { return error_latch_high_; }

private:
    uint16_t error_latch_low_ = 0;   // bits 0-15 of every word since the last clear
    uint16_t error_latch_high_ = 0;  // bits 16-31 of every word since the last clear
};

}  // namespace kb70
