/*
 * Converts text between UTF-8 and Windows-1252 one code point at a time. Toward Windows-1252,
 * NextCodePoint decodes and validates each UTF-8 sequence and ToWindows1252 picks its byte; the
 * other way, FromWindows1252 maps each byte to a code point and AppendUtf8 encodes it. kHighTable
 * is the only mapping state and serves both directions, which keeps them inverse for every byte.
 * The length and prefix helpers find characters by skipping continuation bytes, without full
 * decoding.
 */
#include "params/text_encoding.h"

#include <array>
#include <cstdint>

namespace kb70 {
namespace {

// Code points of the Windows-1252 bytes 0x80-0x9F; undefined bytes keep their own number.
constexpr std::array<char32_t, 32> kHighTable{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Lies above 0x10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The Windows-1252 byte of a code point, or '?' when it has none.
char ToWindows1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    // Linear search over the 32 entries; entry i stands for byte 0x80 + i.
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

char32_t FromWindows1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHighTable[b - 0x80] : char32_t{b}; }

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at text[i], advancing i; kInvalid for a malformed sequence
// (i then moves past its first byte only).
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    // All continuation bytes must lie inside the text; a sequence cut off at the end is invalid.
    if (i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return kInvalid;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past 0x10FFFF and surrogates. C0 80 decodes to 0, below min
    // 0x80, so it fails; i moves one byte, and the lone 0x80 then fails as a lead byte, giving two
    // '?'.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        out += cp == kInvalid ? '?' : ToWindows1252(cp);
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char c : cp1252) {
        AppendUtf8(out, FromWindows1252(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Utf16ToUtf8ViaWindows1252(std::span<const char16_t> utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A pair (or a lone half) encodes nothing Windows-1252 has.
            if (u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                ++i;
            }
            out += '?';
            continue;
        }
        // A BMP character without a Windows-1252 byte becomes '?'; the rest decode back to
        // themselves, so U+20AC comes out as E2 82 AC.
        AppendUtf8(out, FromWindows1252(static_cast<unsigned char>(ToWindows1252(u))));
    }
    return out;
}

std::size_t Utf8Length(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) {
        // In malformed text every non-continuation byte counts as a character, the same rule
        // Utf8Prefix uses.
        if (!IsContinuation(c)) {
            ++n;
        }
    }
    return n;
}

std::string_view Utf8Prefix(std::string_view utf8, std::size_t max_chars, std::size_t max_bytes) {
    std::size_t chars = 0;
    std::size_t end = 0;  // end of the last whole character that fits
    for (std::size_t i = 0; i <= utf8.size(); ++i) {
        if (i == utf8.size() || !IsContinuation(utf8[i])) {
            // The first boundary past max_bytes stops the scan and keeps the previous one: "aéb"
            // (4 bytes) with max_chars 2 gives "aé", and with max_bytes 2 gives "a".
            if (i > max_bytes) {
                break;
            }
            end = i;
            // Boundary number max_chars closes the prefix, so max_chars 0 gives an empty result.
            if (i == utf8.size() || chars == max_chars) {
                break;
            }
            ++chars;
        }
    }
    return utf8.substr(0, end);
}

}  // namespace kb70
