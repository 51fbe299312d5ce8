#pragma once
// The simulated board as the command handlers see it: its mode, register
// file with FLASH copy, thermal model, identity texts and stream settings.
// Plain data: the simulator owns one Board and touches it only under its
// state mutex, from its own thread or from the test/owner thread.

#include <string>

#include "sim/bootloader_state.h"
#include "sim/register_bank.h"
#include "sim/thermal_model.h"

namespace kb70::sim {

// Which command set the board answers. Each mode has one ModeHandler.
enum class BoardMode {
    Regulator,
    Bootloader,  // entered by "$B" when the simulator has a bootloader; "g" leaves it
};

struct BoardIdentity {
    std::string version = "KB70 Regulator v2.15";  // "$V"
    std::string long_version_head = "KB70 v2.15";  // "$v": head, tag, blank, tail
    std::string long_version_tail = "build 2026";
    std::string format_tag = "PRMF_v1.7a";  // empty: no tag in the long version
};

struct Board {
    explicit Board(const PlantOptions& plant) : model(plant) {}

    // "$v" reply: "<head> <tag> <tail>", or "<head> <tail>" without a tag.
    std::string LongVersion() const {
        std::string text = identity.long_version_head;
        if (!identity.format_tag.empty()) {
            text += " " + identity.format_tag;
        }
        text += " " + identity.long_version_tail;
        return text;
    }

    // Restart: registers from FLASH, model at power-on, stream off.
    void Reboot() {
        registers.LoadFromFlash();
        model.Reset();
        stream_form = 0;
        mode = BoardMode::Regulator;
    }

    BoardMode mode = BoardMode::Regulator;
    RegisterBank registers;
    ThermalModel model;
    BoardIdentity identity;
    int stream_form = 0;    // 0 off, 6 or 7
    int form7_values = 25;  // 25, 27 or 28
    BootloaderState bootloader;
};

}  // namespace kb70::sim
