#pragma once
// The simulated board's whole register image as a value, to prove what a
// procedure left on the board (a snapshot before, a comparison after), and
// how often the board carried out a command. Header-only; test thread (the
// simulator guards its own state).

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace kb70::test {

using RegisterImage = std::array<uint32_t, 106>;

inline RegisterImage RegisterSnapshot(const sim::Simulator& sim) {
    RegisterImage image{};
    for (std::size_t n = 0; n < image.size(); ++n) {
        image[n] = sim.RegisterBits(static_cast<int>(n)).value_or(0);
    }
    return image;
}

// The numbers of the registers that differ between the two images.
inline std::vector<int> ChangedRegisters(const RegisterImage& before, const RegisterImage& after) {
    std::vector<int> changed;
    for (std::size_t n = 0; n < before.size(); ++n) {
        if (before[n] != after[n]) {
            changed.push_back(static_cast<int>(n));
        }
    }
    return changed;
}

// How often the board carried out `command` ("$RW": a FLASH store) since its command log was cleared.
inline int CommandCount(const sim::Simulator& sim, std::string_view command) {
    const std::vector<std::string> commands = sim.Commands();
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

}  // namespace kb70::test
