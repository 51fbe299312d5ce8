/*
 * Formats numbers through std::to_chars and snprintf and escapes user text for one-line output.
 * FormatFixed and FormatGeneral turn a to_chars failure into "?" rather than returning partial
 * text.
 */
#include "params/number_text.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace kb70 {

std::string FormatFixed(double value, int precision) {
    // Large enough for the longest fixed form of a double (309 digits + fraction).
    std::array<char, 400> buffer{};
    // std::to_chars ignores the locale, so the decimal point is always '.'.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        return "?";
    }
    return std::string(buffer.data(), result.ptr);
}

std::string FormatGeneral(double value) {
    std::array<char, 64> buffer{};
    // Precision 6 in general format matches the default of %g.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6);
    if (result.ec != std::errc()) {
        return "?";
    }
    return std::string(buffer.data(), result.ptr);
}

std::string FormatHex(uint32_t value, int digits, bool upper) {
    char buffer[24];
    // The '*' takes digits as the zero-filled minimum width: 0x1F with 8 digits and upper gives
    // "0x0000001F".
    std::snprintf(buffer, sizeof buffer, upper ? "0x%0*X" : "0x%0*x", digits, static_cast<unsigned>(value));
    return buffer;
}

std::string QuotedText(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // C1 controls (U+0080-U+009F, UTF-8 C2 80-C2 9F) can act as terminal escapes too.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
                out += escaped;
                ++i;
                continue;
            }
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Remaining C0 controls and DEL become two hex digits, e.g. ESC gives "\x1B"; all
            // other bytes from 0x80 up are copied, so multibyte UTF-8 passes through.
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace kb70
