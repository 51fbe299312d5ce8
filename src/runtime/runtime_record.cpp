/*
 * Decodes one streamed runtime line into a RuntimeRecord. DecodeRuntimeLine checks the "[6" or
 * "[7" header, then reads the fields in the board's order, each followed by exactly one blank. It
 * uses three number readers that share one cursor, pos, which they advance only past what they
 * actually read. Decimal reals are parsed with std::from_chars, which does not depend on the
 * locale.
 */
#include "runtime/runtime_record.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kb70 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::size_t SkipBlanks(std::string_view text, std::size_t p) {
    while (p < text.size() && IsBlank(text[p])) {
        ++p;
    }
    return p;
}

// Decides between overflow and underflow for a decimal number that does not
// fit a double either: the decimal exponent of its first significant digit.
bool DecimalMagnitudeIsLarge(std::string_view number) {
    long long leading = 0;  // digits before the point, after leading zeros
    long long zeros = 0;    // zeros after the point before the first significant digit
    bool significant = false;
    std::size_t p = 0;
    for (; p < number.size() && IsDigit(number[p]); ++p) {
        if (number[p] != '0') {
            significant = true;
        }
        if (significant) {
            ++leading;
        }
    }
    if (p < number.size() && number[p] == '.') {
        for (++p; p < number.size() && IsDigit(number[p]); ++p) {
            if (significant) {
                continue;
            }
            if (number[p] != '0') {
                significant = true;
            } else {
                ++zeros;
            }
        }
    }
    long long exponent = 0;
    if (p < number.size() && (number[p] == 'e' || number[p] == 'E')) {
        ++p;
        bool negative = false;
        if (p < number.size() && (number[p] == '+' || number[p] == '-')) {
            negative = number[p++] == '-';
        }
        for (; p < number.size() && IsDigit(number[p]); ++p) {
            // Exponent digits past about 1e9 are still consumed but no longer added, so the long
            // long cannot overflow; a value that far out is already decided.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (number[p] - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Positive means the number is at least 1. Examples: "1e400" gives leading 1 and exponent 400,
    // so 401, which counts as large. "0.00012e-400" gives zeros 3 and exponent -400, so -403,
    // which counts as small.
    const long long magnitude = leading > 0 ? exponent + leading : exponent - zeros;
    return magnitude > 0;
}

// Expects the unsigned text cut out by ReadDecimalReal. When the float parse is out of range, a
// double parse decides whether the value is above FLT_MAX: "1e39" gives infinity and "1e-50" gives
// 0. Only when the double parse also fails does the digit count decide.
float ConvertToFloat(std::string_view number) {
    const char* first = number.data();
    const char* last = first + number.size();
    float value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc()) {
        return value;
    }
    double wide = 0;
    result = std::from_chars(first, last, wide);
    bool large = false;
    if (result.ec == std::errc()) {
        large = std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max());
    } else {
        large = DecimalMagnitudeIsLarge(number);
    }
    return large ? std::numeric_limits<float>::infinity() : 0.0f;
}

}  // namespace

uint32_t ReadHexInteger(std::string_view text, std::size_t& pos) {
    std::size_t p = SkipBlanks(text, pos);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p++] == '-';
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the 0
    // is the number.
    if (p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        HexValue(text[p + 2]) >= 0) {
        p += 2;
    }
    const std::size_t digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; p < text.size() && (d = HexValue(text[p])) >= 0; ++p) {
        value = value * 16 + static_cast<uint64_t>(d);
        // Saturating keeps the 64-bit accumulator from overflowing on long digit runs, while the
        // remaining digits are still consumed.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    // With no digits, pos stays untouched, so a sign or blanks already passed over count as
    // unread.
    if (p == digits) {
        return 0;
    }
    pos = p;
    if (overflow) {
        return 0xFFFFFFFFu;
    }
    const auto magnitude = static_cast<uint32_t>(value);
    // Negation is modulo 2^32: "-1" gives 0xFFFFFFFF and "-0x10" gives 0xFFFFFFF0. An overflowed
    // value stays 0xFFFFFFFF whatever its sign.
    return negative ? 0u - magnitude : magnitude;
}

float ReadDecimalReal(std::string_view text, std::size_t& pos) {
    std::size_t p = SkipBlanks(text, pos);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p++] == '-';
    }
    const std::size_t number = p;
    std::size_t mantissa_digits = 0;
    for (; p < text.size() && IsDigit(text[p]); ++p) {
        ++mantissa_digits;
    }
    // The point is consumed only when there is a digit on at least one side of it: "5." reads 5
    // and takes the point, while a lone "." reads nothing.
    if (p < text.size() && text[p] == '.') {
        std::size_t q = p + 1;
        for (; q < text.size() && IsDigit(text[q]); ++q) {
            ++mantissa_digits;
        }
        if (mantissa_digits > 0) {
            p = q;
        }
    }
    if (mantissa_digits == 0) {
        return 0;
    }
    // The exponent is consumed only when a digit follows the 'e' and its optional sign, so "2e"
    // and "2e+" read 2 and leave pos on the 'e'.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) {
            ++q;
        }
        if (q < text.size() && IsDigit(text[q])) {
            while (q < text.size() && IsDigit(text[q])) {
                ++q;
            }
            p = q;
        }
    }
    pos = p;
    // The sign is kept out of the converted text and applied afterwards, so "-0" gives negative
    // zero.
    const float value = ConvertToFloat(text.substr(number, p - number));
    return negative ? -value : value;
}

// The bits are reinterpreted unchanged, so "3F800000" gives 1.0f; a missing number gives the bits
// 0.
float ReadIeeeWord(std::string_view text, std::size_t& pos) { return std::bit_cast<float>(ReadHexInteger(text, pos)); }

bool DecodeRuntimeLine(std::string_view text, RuntimeRecord& r) {
    if (text.size() < 2 || text[0] != '[' || (text[1] != '6' && text[1] != '7')) {
        return false;
    }
    const bool decimal_form = text[1] == '6';
    std::size_t pos = 2;
    // A separator is exactly one blank at the current position; the readers
    // skip any further blanks themselves.
    auto separator = [&] { return pos < text.size() && text[pos++] == ' '; };
    auto at_close = [&] { return pos < text.size() && text[pos] == ']'; };

    if (!separator()) {
        return false;
    }
    r.gTsCnt = ReadHexInteger(text, pos);
    if (!separator()) {
        return false;
    }
    r.g_error = ReadHexInteger(text, pos);
    if (!separator()) {
        return false;
    }
    r.g_pwm_mode = static_cast<uint8_t>(ReadHexInteger(text, pos));
    if (!separator()) {
        return false;
    }
    r.fgtFLAG = static_cast<uint8_t>(ReadHexInteger(text, pos));
    if (!separator()) {
        return false;
    }

    // Form 6 has 17 reals, each followed by one blank, then an 18th real that is read and dropped,
    // then "]". F1_curr, F2_curr, the effect pair and g_combo keep their earlier values; only the
    // two aux words are zeroed.
    if (decimal_form) {
        const std::array<float*, 17> reals = {&r.fgTc,  &r.fgF1Tc,  &r.fgF2Tc, &r.fgTa1, &r.fgTa2, &r.fgTa3,
                                              &r.fgTa4, &r.fgTrExt, &r.fgTr,   &r.frTa,  &r.frTe,  &r.frTp,
                                              &r.frTi,  &r.frTd,    &r.frTLPr, &r.g_vin, &r.g_curr};
        for (float* field : reals) {
            *field = ReadDecimalReal(text, pos);
            if (!separator()) {
                return false;
            }
        }
        (void)ReadDecimalReal(text, pos);  // the fan 1 current of this form is not kept
        if (!at_close()) {
            return false;
        }
        r.g_aux1 = 0;
        r.g_aux2 = 0;
        return true;
    }

    const std::array<float*, 19> words = {&r.fgTc,    &r.fgF1Tc, &r.fgF2Tc, &r.fgTa1,   &r.fgTa2,  &r.fgTa3, &r.fgTa4,
                                          &r.fgTrExt, &r.fgTr,   &r.frTa,   &r.frTe,    &r.frTp,   &r.frTi,  &r.frTd,
                                          &r.frTLPr,  &r.g_vin,  &r.g_curr, &r.F1_curr, &r.F2_curr};
    for (float* field : words) {
        *field = ReadIeeeWord(text, pos);
        if (!separator()) {
            return false;
        }
    }
    r.g_aux1 = ReadHexInteger(text, pos);
    if (!separator()) {
        return false;
    }
    r.g_aux2 = ReadHexInteger(text, pos);
    // The optional tail is reset to its absent values first, so a shorter line does not keep the
    // values of an earlier one. The combo byte is read without a separator check, because the
    // reader skips its leading blank itself.
    r.g_effect_w = -1;
    r.g_effect_pct = -1;
    r.g_combo = 0;
    if (!at_close()) {
        r.g_effect_w = ReadIeeeWord(text, pos);
        if (!separator()) {
            return false;
        }
        r.g_effect_pct = ReadIeeeWord(text, pos);
        if (!at_close()) {
            r.g_combo = static_cast<uint8_t>(ReadHexInteger(text, pos));
        }
    }
    return at_close();
}

}  // namespace kb70
