#pragma once
// The state of the board's bootloader: its identity, a flash image that "p"
// commands program, the address pointer that "a" commands set, and its fault
// switches. Plain data inside Board, touched under the simulator's state
// mutex like the rest of the board.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kb70::sim {

inline constexpr std::size_t kDefaultFlashSize = 0x400000;  // covers configuration data at 0x300000
inline constexpr std::size_t kMaxDataBytes = 16;            // per "p" command

struct BootloaderState {
    int32_t id = 0x1A5;
    bool locked = false;
    std::string version = "12";  // two characters after "BL"

    // Erased flash reads 0xFF. Programming overwrites; writes past the end
    // are dropped (counted in dropped_bytes).
    std::vector<uint8_t> flash;
    std::size_t written_end = 0;  // one past the highest byte programmed
    std::size_t dropped_bytes = 0;
    uint32_t address = 0;

    // Fault switches. wrong_*_after: that many commands of the kind are
    // answered correctly, every later one with another address (the right one
    // plus 0x10); the command itself still acts.
    bool silent = false;  // the bootloader hears nothing and answers nothing
    std::optional<int> wrong_address_after;
    std::optional<int> wrong_data_address_after;
    std::optional<uint32_t> bad_cell;  // a flash byte that keeps its value when programmed
    int address_commands = 0;          // "a" commands handled since the switches were set
    int data_commands = 0;             // "p" commands handled since the switches were set

    // Flash from 0 to written_end; empty when nothing was programmed.
    std::vector<uint8_t> Dump() const {
        return {flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(written_end)};
    }
};

}  // namespace kb70::sim
