#pragma once
// Number and text formatting shared by the report and the document diff:
// printf-style number texts that do not depend on the process locale (a Qt
// program runs under the user's LC_NUMERIC, which may use a decimal comma),
// and a quoted, escaped form of user text. Pure functions, any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace kb70 {

// printf "%0.<precision>f" in the C locale.
std::string FormatFixed(double value, int precision);
// printf "%g" in the C locale.
std::string FormatGeneral(double value);
// printf "0x%0<digits>x" / "0x%0<digits>X".
std::string FormatHex(uint32_t value, int digits, bool upper = false);

// The text in double quotes with '"', '\\' and control characters escaped
// ("\r", "\n", "\t", "\xNN", C1 controls "\u00NN"); other UTF-8 passes unchanged.
std::string QuotedText(std::string_view text);

}  // namespace kb70
