#include "runtime/fixed_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kb70 {

void AppendFixed(std::string& out, double value, int precision) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    // Large enough for the widest double (309 integer digits) with the
    // precisions used here.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec == std::errc()) {
        out.append(buffer, result.ptr);
    }
}

}  // namespace kb70
