#pragma once
// The regulator firmware's command set: register reads and writes in decimal
// and IEEE form, version texts, runtime stream on/off, regulator stop/start,
// FLASH store/default/reload and the status word. Anything it does not know
// is answered with the line "ERR".

#include "sim/mode_handler.h"

namespace kb70::sim {

inline constexpr std::string_view kErrorReply = "ERR";
inline constexpr std::string_view kFlashDefaultReply = "FLASH set to default";
inline constexpr std::string_view kRebootReply = "Reboot";

class RegulatorCommands final : public ModeHandler {
public:
    std::vector<std::string> Handle(std::string_view command, Board& board) override;

private:
    static std::vector<std::string> Register(std::string_view rest, bool ieee, Board& board);
};

}  // namespace kb70::sim
