/*
 * Simulates the bootloader's line commands on the board's BootloaderState. HandleLine picks a
 * command by its text or first letter. One shared address pointer is set by "a" and advanced by
 * the reads of "d" and the writes of "p". Address and write commands echo an address that, after a
 * configured number of commands, is shifted by kWrongAddressOffset to inject faults. "g" reboots
 * the board into regulator mode.
 */
#include "sim/bootloader.h"

#include "sim/hex_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace kb70::sim {

namespace {

// Added to an echoed address once a fault option has tripped.
constexpr uint32_t kWrongAddressOffset = 0x10;
constexpr uint32_t kAddressMask = 0xFFFFFF;  // the address command carries 24 bits
constexpr std::size_t kReadWords = 8;        // words a read line carries
constexpr uint32_t kMaxReadLines = 0x10;     // lines one read command may ask for

// Only the low 24 bits are printed, e.g. 0x1234567 gives "234567".
std::string Hex6(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(value & kAddressMask));
    return buf;
}

// Pairs of hexadecimal digits, in text order.
std::optional<std::vector<uint8_t>> ParseBytes(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (ec != std::errc() || end != text.data() + i + 2) {
            return std::nullopt;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// Callers pass the count before this command, so with after = 2 the first two commands echo
// correctly and the third and later ones echo the shifted address.
bool Faulty(const std::optional<int>& after, int handled_before) { return after && handled_before >= *after; }

std::vector<std::string> Error() { return {"ERR"}; }

}  // namespace

std::vector<std::string> BootloaderCommands::Banner(const BootloaderState& state) {
    return {"KB70 bootloader", "ready", "BL" + state.version, "OK"};
}

std::vector<std::string> BootloaderCommands::Handle(std::string_view command, Board& board) {
    // LfCr line ends mean a "$B" arriving through Handle gets no banner.
    return HandleLine(command, LineEnd::LfCr, board);
}

std::vector<std::string> BootloaderCommands::HandleLine(std::string_view command, LineEnd end, Board& board) {
    BootloaderState& boot = board.bootloader;

    if (command == "$B") {
        return end == LineEnd::Cr ? Banner(boot) : std::vector<std::string>{};
    }
    // An empty command also matches here (npos on an empty view) and gets no reply.
    if (command.find_first_not_of('B') == std::string_view::npos) {
        return {};  // "BBBB": wake-up padding
    }

    if (command == "i") {
        char id[16];
        std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(boot.id));
        return {id, boot.locked ? "L" : "U"};
    }

    if (command == "g") {
        board.Reboot();  // the user program starts from power-on, in regulator mode
        return {};
    }

    if (command.starts_with('a')) {
        const auto address = ParseHex32(command.substr(1));
        if (!address) {
            return Error();
        }
        // The stored address is already masked, so the echo and later reads use the 24-bit value.
        boot.address = *address & kAddressMask;
        const bool wrong = Faulty(boot.wrong_address_after, boot.address_commands++);
        return {Hex6(wrong ? boot.address + kWrongAddressOffset : boot.address)};
    }

    if (command.starts_with('d')) {
        const auto count = ParseHex32(command.substr(1));
        // The count is hexadecimal, 1 to 0x10, so "d10" asks for 16 lines and "d11" is an error.
        if (!count || *count == 0 || *count > kMaxReadLines) {
            return Error();
        }
        std::vector<std::string> lines;
        for (uint32_t line = 0; line < *count; ++line) {
            const uint32_t at = boot.address;
            std::string text = Hex6(at) + ":";
            for (std::size_t word = 0; word < kReadWords; ++word) {
                auto byte = [&](std::size_t i) -> unsigned {
                    // Bytes past the flash image read as 0xFF. Each word prints its two bytes in
                    // address order, and a line covers 16 bytes. Example: address 0x000100 with
                    // "d2" prints lines at 000100 and 000110 and leaves the address at 0x000120.
                    const std::size_t target = (at + 2 * word + i) & kAddressMask;
                    return target < boot.flash.size() ? boot.flash[target] : 0xFFu;
                };
                char digits[8];
                std::snprintf(digits, sizeof digits, "%s%02X%02X", word == 0 ? "" : " ", byte(0), byte(1));
                text += digits;
            }
            lines.push_back(std::move(text));
            boot.address = static_cast<uint32_t>((at + 2 * kReadWords) & kAddressMask);
        }
        return lines;
    }

    if (command.starts_with('p')) {
        const auto bytes = ParseBytes(command.substr(1));
        if (!bytes || bytes->empty() || bytes->size() > kMaxDataBytes) {
            return Error();
        }
        const uint32_t at = boot.address;
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            const std::size_t target = at + i;
            if (target < boot.flash.size()) {
                // The bad cell keeps its old byte, yet written_end still counts it as written.
                // Bytes past the flash image are counted in dropped_bytes instead.
                if (boot.bad_cell != target) {
                    boot.flash[target] = (*bytes)[i];
                }
                boot.written_end = std::max(boot.written_end, target + 1);
            } else {
                ++boot.dropped_bytes;
            }
        }
        boot.address = static_cast<uint32_t>((at + bytes->size()) & kAddressMask);
        const bool wrong = Faulty(boot.wrong_data_address_after, boot.data_commands++);
        // The echo is the write's start address, not the advanced pointer.
        return {Hex6(wrong ? at + kWrongAddressOffset : at)};
    }

    // Any other command, including unknown letters, answers "ERR".
    return Error();
}

}  // namespace kb70::sim
