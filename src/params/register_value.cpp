/*
 * Turns a register named from outside, by number or by name in any case, and a typed value into a
 * RegisterValue checked against the register's type and its RegisterEditRange, and decides when a
 * read, a write or a board's format level refuses it. WriteRefusal and RegisterJson dereference
 * the value's info, so they need a value built by ParseRegisterValue or one with info set. Values
 * are compared as they travel: by bits in IEEE form, and by their "%G" text in decimal form.
 */
#include "params/register_value.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QString>

#include "base/json_output.h"
#include "params/register_range.h"

namespace kb70 {

namespace {

// Strips only spaces and tabs, so a trailing carriage return or newline stays and makes
// ReplyIsValue's full-length parse fail.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The lengths must match first. The unsigned char cast keeps bytes above 0x7F from reaching
// tolower as negative values, which it does not accept.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// to_chars with no format gives the shortest text that reads back to the same float, e.g. "0.1"
// for 0.1f; "?" marks a conversion error.
std::string FloatText(float value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// printf "%G" in the C locale, as the decimal form sends a value.
std::string WireText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%G", static_cast<double>(value));
    return text;
}

}  // namespace

// Text that parses fully as an int is looked up only by number, so "43" gives nullptr without
// trying names. "+13", " 13" or "13x" do not parse fully, so they reach the name match, which
// finds nothing.
const RegisterInfo* LookupRegister(std::string_view text) {
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
        return FindRegister(number);
    }
    for (const RegisterInfo& info : RegisterTable()) {
        if (EqualNoCase(info.Name, text)) {
            return &info;
        }
    }
    return nullptr;
}

std::string RegisterLabel(const RegisterInfo& info) {
    return "Register " + std::to_string(info.Number) + " " + std::string(info.Name);
}

std::string UnknownRegisterText(std::string_view word) {
    std::string text = "no register '";
    text.append(word).append("' (a number 0-42, 45-105 or a register name)");
    return text;
}

std::optional<std::string> ReadRefusal(const RegisterInfo& info, bool service_mode) {
    if ((info.Number == reg::VintOver || info.Number == reg::VintUnder) && !service_mode) {
        return RegisterLabel(info) + " is a service-mode register (add --service)";
    }
    return std::nullopt;
}

std::optional<std::string> WriteRefusal(const RegisterValue& value, bool service_mode) {
    const RegisterInfo& info = *value.info;
    // SampleTime is tested first, so it is refused even in service mode. The loop-mode test looks
    // only at the new value, so RegFlags written with the bit clear passes outside service mode.
    if (info.Number == reg::SampleTime) {
        return RegisterLabel(info) + " is read from the board, never written";
    }
    if (auto refusal = ReadRefusal(info, service_mode)) {
        return refusal;
    }
    if (info.Number == reg::RegFlags && (value.bits & kRegLoopMode) != 0 && !service_mode) {
        return "the loop-mode bit 0x100 of " + RegisterLabel(info) + " is a service-mode setting (add --service)";
    }
    return std::nullopt;
}

std::optional<std::string> LevelRefusal(const RegisterInfo& info, int level) {
    // A MinLevel of 0 exists at every level; MaxEffect (level 5) is refused on a level 4 board.
    if (RegisterExistsAtLevel(info, level)) {
        return std::nullopt;
    }
    return "the board has no " + RegisterLabel(info) + " (its parameter format is level " + std::to_string(level) +
           "; the register needs level " + std::to_string(info.MinLevel) + ")";
}

float RegisterValue::Float() const { return std::bit_cast<float>(bits); }

std::string RegisterValue::Text() const {
    // Without info, or for an unsigned register, the word prints in decimal and as eight hex
    // digits.
    if (info != nullptr && info->IsFloat()) {
        return FloatText(Float());
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(bits));
    return std::to_string(bits) + " (" + hex + ")";
}

std::optional<RegisterValue> ParseRegisterValue(const RegisterInfo& info, std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<RegisterValue> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    const std::string label = RegisterLabel(info);
    // Built by appending: "literal" + std::string&& trips g++ 12's -Wrestrict at -O3.
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    // The range is applied in deg C with no display-unit conversion, only on the float path, and
    // to the value after rounding to float. For example, SetPoint "250" fails with the -100 to 200
    // °C message.
    const std::optional<RegisterRange> range = RegisterEditRange(info.Number);

    if (info.IsFloat()) {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars rejects a leading '+', blanks and "0x". Infinities, NaN and magnitudes above
        // the float maximum are refused so that the cast to float stays defined.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
            std::fabs(value) > std::numeric_limits<float>::max()) {
            return fail(label + " takes a number, not " + quoted);
        }
        const auto single = static_cast<float>(value);
        if (range && !range->Contains(single)) {
            std::string bounds = FloatText(range->low) + " to " + FloatText(range->high);
            if (!info.Unit.empty()) {
                bounds.append(" ").append(info.Unit);
            }
            return fail(label + " takes a value from " + bounds + ", not " + quoted);
        }
        return RegisterValue{&info, std::bit_cast<uint32_t>(single)};
    }

    std::string_view digits = text;
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    // Parsing into 64 bits lets "4294967296" reach the range message rather than the syntax one;
    // "-1" and a bare "0x" fail as syntax.
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return fail(label + " takes a whole number (decimal or 0x... hexadecimal), not " + quoted);
    }
    if (value > std::numeric_limits<uint32_t>::max()) {
        return fail(label + " takes a value from 0 to 4294967295, not " + quoted);
    }
    return RegisterValue{&info, static_cast<uint32_t>(value)};
}

bool ReplyIsValue(const RegisterInfo& info, std::string_view reply, bool ieee) {
    reply = Trimmed(reply);
    if (reply.empty()) {
        return false;
    }
    // IEEE replies are bare hex of at most eight digits, with no "0x". A bootloader's "ERR" fails
    // because from_chars reads the hex digit E and stops at R, short of the end.
    if (info.IsFloat() && ieee) {
        uint32_t bits = 0;
        const auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), bits, 16);
        return reply.size() <= 8 && ec == std::errc() && end == reply.data() + reply.size();
    }
    if (info.IsFloat()) {
        double value = 0;
        const auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
        return ec == std::errc() && end == reply.data() + reply.size();
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
    return ec == std::errc() && end == reply.data() + reply.size() && value <= std::numeric_limits<uint32_t>::max();
}

bool SameOnTheWire(const RegisterValue& a, const RegisterValue& b, bool ieee) {
    // Bits decide unless the register is a float sent in decimal. In that case 0.1f and a float a
    // few ulps away both travel as "0.1" and match, while 0.0f and -0.0f print "0" and "-0" and
    // differ; only a's info is consulted.
    if (a.info == nullptr || !a.info->IsFloat() || ieee) {
        return a.bits == b.bits;
    }
    return WireText(a.Float()) == WireText(b.Float());
}

bool SameCalibration(const std::array<float, 3>& a, const std::array<float, 3>& b,
                     const std::array<float, 3>& resistances) {
    // Computes 1 / (A + B ln R + C ln³R) in double for both sets at each resistance. A resistance
    // not above zero (NaN too, via !(r > 0)), a non-finite temperature or a gap above
    // kSameCalibrationK gives false, so even identical sets fail when a resistance is zero.
    auto kelvin = [](const std::array<float, 3>& c, float r) {
        const double l = std::log(static_cast<double>(r));
        return 1.0 /
               (static_cast<double>(c[0]) + static_cast<double>(c[1]) * l + static_cast<double>(c[2]) * l * l * l);
    };
    for (const float r : resistances) {
        const double ta = kelvin(a, r);
        const double tb = kelvin(b, r);
        if (!(r > 0) || !std::isfinite(ta) || !std::isfinite(tb) || std::fabs(ta - tb) > kSameCalibrationK) {
            return false;
        }
    }
    return true;
}

QJsonObject RegisterJson(const RegisterValue& value) {
    const RegisterInfo& info = *value.info;
    QJsonObject object;
    object.insert("register", info.Number);
    object.insert("name", QString::fromUtf8(info.Name.data(), static_cast<qsizetype>(info.Name.size())));
    switch (info.Type) {
    case RegisterType::Float:
        object.insert("type", "float");
        object.insert("value", JsonFloat(value.Float()));
        break;
    case RegisterType::Unsigned:
    case RegisterType::Bits:
        object.insert("type", info.Type == RegisterType::Bits ? "bits" : "unsigned");
        // qint64 keeps words above 2147483647 positive in the JSON.
        object.insert("value", static_cast<qint64>(value.bits));
        object.insert("hex", JsonHex(value.bits));
        break;
    }
    object.insert("unit", QString::fromUtf8(info.Unit.data(), static_cast<qsizetype>(info.Unit.size())));
    return object;
}

}  // namespace kb70
