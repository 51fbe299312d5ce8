#pragma once
// Locale-independent "%0.Nf" formatting for the readouts and the log file.
//
// printf-style formatting follows the process locale's decimal point, which a
// Qt application takes from the environment; the board's values are always
// shown and logged with ".". Pure functions, safe from any thread.

#include <string>

namespace kb70 {

// Appends `value` as printf("%0.<precision>f") would in the C locale
// ("nan", "-nan", "inf" and "-inf" included).
void AppendFixed(std::string& out, double value, int precision);

inline std::string FixedText(double value, int precision) {
    std::string text;
    AppendFixed(text, value, precision);
    return text;
}

}  // namespace kb70
