#pragma once
// Strict hexadecimal words as the simulated board reads them from the wire
// and its options: 1 to 8 digits of either case and nothing else.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kb70::sim {

inline std::optional<uint32_t> ParseHex32(std::string_view text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace kb70::sim
