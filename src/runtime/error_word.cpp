/*
 * Turns the board's error word into text through a priority table: the latched bits choose the
 * first matching row, and the current word is printed in hex beside its text. ErrorLatch ORs each
 * word into its two halves until a zero word clears them, so a condition stays named after it has
 * passed.
 */
#include "runtime/error_word.h"

#include <array>
#include <cstdio>

namespace kb70 {
namespace {

// The row with bit -1 matches unconditionally, so it must stay last as the fallback.
struct ErrorRow {
    int bit;  // bit of the error word; -1 for the row that always matches
    const char* text;
};

// Most important first.
constexpr std::array<ErrorRow, kErrorWordTextCount> kErrorRows = {{
    {3, "Regulator overload"},
    {2, "Critical error"},
    {1, "Download error"},
    {7, "internal 12V to low"},
    {6, "internal 12V to high"},
    {4, "Uin to high"},
    {5, "Uin to low"},
    {8, "Main current overload"},
    {9, "Main current under limit"},
    {19, "Temp1 missing"},
    {18, "Temp1 Shortcut"},
    {16, "Temp1 High"},
    {17, "Temp1 Low"},
    {10, "FAN1 OverCurr"},
    {11, "FAN1 UnderCurr"},
    {12, "FAN2 OverCurr"},
    {13, "FAN2 UnderCurr"},
    {23, "Temp2 missing"},
    {27, "Temp3 missing"},
    {31, "Temp4 missing"},
    {22, "Temp2 Shortcut"},
    {26, "Temp3 Shortcut"},
    {30, "Temp4 Shortcut"},
    {20, "Temp2 High"},
    {24, "Temp3 High"},
    {28, "Temp4 High"},
    {21, "Temp2 Low"},
    {25, "Temp3 Low"},
    {29, "Temp4 Low"},
    {0, "Startup delay"},
    {-1, "ok"},
}};

}  // namespace

std::string FormatErrorWord(uint32_t word, uint16_t latch_low, uint16_t latch_high) {
    const uint32_t latched = (static_cast<uint32_t>(latch_high) << 16) | latch_low;
    const char* text = "ok";
    for (const ErrorRow& row : kErrorRows) {
        // The text is chosen from the latched bits, not from `word`. With bit 3 latched earlier
        // and word 0x10 now, latched is 0x18, and the result is "00000010 [Regulator overload]".
        if (row.bit < 0 || (latched >> row.bit) & 1u) {
            text = row.text;
            break;
        }
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%08X [%s]", word, text);
    return buffer;
}

std::string_view ErrorBitText(int bit) {
    for (const ErrorRow& row : kErrorRows) {
        // The bit >= 0 test keeps -1 from finding the "ok" row. Bits 14 and 15 have no row, so
        // they also give an empty view.
        if (row.bit >= 0 && row.bit == bit) {
            return row.text;
        }
    }
    return {};
}

std::string ErrorLatch::ErrorWordText(uint32_t word) {
    // A zero word clears both latches, so the text becomes "00000000 [ok]".
    if (word == 0) {
        error_latch_low_ = 0;
        error_latch_high_ = 0;
    } else {
        error_latch_low_ |= static_cast<uint16_t>(word & 0xFFFFu);
        error_latch_high_ |= static_cast<uint16_t>(word >> 16);
    }
    return FormatErrorWord(word, error_latch_low_, error_latch_high_);
}

}  // namespace kb70
