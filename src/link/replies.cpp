#include "link/replies.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kb70 {

namespace {

// Numbers on the wire always use the C locale ('.' as decimal point), whatever
// locale the application runs in.
locale_t CLocale() {
    static const locale_t locale = [] {
        const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c != static_cast<locale_t>(nullptr) ? c : duplocale(LC_GLOBAL_LOCALE);
    }();
    return locale;
}

// *end (if given) points behind the number, or at text when there was none.
int32_t ParseSigned(const char* text, const char** end = nullptr) {
    char* stop = nullptr;
    const long value = strtol_l(text, &stop, 10, CLocale());
    if (end != nullptr) {
        *end = stop;
    }
    return static_cast<int32_t>(
        std::clamp<long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Unsigned 32-bit reading as a 32-bit strtoul would give it: out of range
// saturates, a minus sign negates modulo 2^32.
uint32_t ParseUnsigned(const char* text, int base, const char** end = nullptr) {
    char* stop = nullptr;
    errno = 0;
    const unsigned long long value = strtoull_l(text, &stop, base, CLocale());
    const bool outOfRange = errno == ERANGE;
    if (end != nullptr) {
        *end = stop;
    }
    constexpr unsigned long long kMax = std::numeric_limits<uint32_t>::max();
    if (outOfRange) {
        return std::numeric_limits<uint32_t>::max();
    }
    if (value <= kMax) {
        return static_cast<uint32_t>(value);
    }
    // A negated magnitude that fits 32 bits wraps like the 32-bit reading.
    const bool negated = value > std::numeric_limits<unsigned long long>::max() - kMax;
    return negated ? static_cast<uint32_t>(value & kMax) : std::numeric_limits<uint32_t>::max();
}

// The C functions need a terminated text; the copy ends at the reply's end
// (and, as the text always did, reading stops at an embedded NUL).
std::string Terminated(std::string_view reply) { return std::string(reply); }

}  // namespace

StatusReply ParseStatusReply(std::string_view reply) {
    const std::string text = Terminated(reply);
    StatusReply status;
    const char* next = nullptr;
    status.a = ParseSigned(text.c_str(), &next);
    if (*next != '\0') {
        ++next;  // the separator; never past the end of a short reply
    }
    status.b = ParseSigned(next);
    return status;
}

float ParseRealReply(std::string_view reply) {
    const double value = strtod_l(Terminated(reply).c_str(), nullptr, CLocale());
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

float ParseIeeeReply(std::string_view reply) {
    return std::bit_cast<float>(ParseUnsigned(Terminated(reply).c_str(), 16));
}

uint32_t ParseUnsignedReply(std::string_view reply) { return ParseUnsigned(Terminated(reply).c_str(), 10); }

int32_t ParseSignedReply(std::string_view reply) { return ParseSigned(Terminated(reply).c_str()); }

BoardIdReply ParseBoardIdReply(std::string_view id_line, std::string_view lock_line, std::string_view loader_line) {
    BoardIdReply id;
    id.id = static_cast<int32_t>(ParseUnsigned(Terminated(id_line).c_str(), 16));
    id.locked = lock_line.empty() || lock_line.front() != 'U';
    const bool tagged = loader_line.starts_with("BL");
    id.version[0] = tagged && loader_line.size() > 2 ? loader_line[2] : '-';
    id.version[1] = tagged && loader_line.size() > 3 ? loader_line[3] : '-';
    return id;
}

uint32_t ParseAddressReply(std::string_view reply) { return ParseUnsigned(Terminated(reply).c_str(), 16); }

bool ParseReadDataReply(std::string_view reply, int32_t& address, std::array<int32_t, 8>& values) {
    const std::string text = Terminated(reply);
    const char* next = nullptr;
    address = static_cast<int32_t>(ParseUnsigned(text.c_str(), 16, &next));
    if (*next != ':') {
        return false;
    }
    ++next;
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int32_t>(ParseUnsigned(next, 16, &next));
        if (i + 1 < values.size()) {
            if (*next != ' ') {
                return false;
            }
            ++next;
        }
    }
    return true;
}

std::optional<std::string> FormatTagOf(std::string_view long_version) {
    const std::size_t start = long_version.find(kFormatTagWord);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = long_version.find(' ', start);
    return std::string(
        long_version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace kb70
