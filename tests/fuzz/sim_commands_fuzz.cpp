// Fuzz target: the board simulator's command reader without its pty. The
// input is what the PC sends: the framer cuts it into command lines and the
// command set of the board's mode answers each (the regulator's, or the
// bootloader's after "$B"), as the simulator's thread does. While the board
// streams, every command is followed by one runtime line.
//
// Checks: a reply line holds no line end (it would split on the wire); every
// runtime line the simulator makes is one the program's decoder accepts and
// fits the serial engine's line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "runtime/runtime_record.h"
#include "sim/board.h"
#include "sim/bootloader.h"
#include "sim/command_framer.h"
#include "sim/regulator_commands.h"
#include "sim/runtime_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    using namespace kb70::sim;
    using fuzz::FuzzCheck;
    constexpr std::size_t kFlashSize = 0x10000;  // small: one board per input
    constexpr std::size_t kMaxRuntimeLine = 1023;

    Board board{PlantOptions{}};
    board.bootloader.flash.assign(kFlashSize, 0xFF);
    RegulatorCommands regulator;
    BootloaderCommands bootloader;
    CommandFramer framer;
    RuntimeRecord record;

    for (std::size_t i = 0; i < size; ++i) {
        const auto command = framer.Take(static_cast<char>(data[i]));
        if (!command) {
            continue;
        }
        if (command->text == "$B") {
            board.mode = BoardMode::Bootloader;
            board.stream_form = 0;
        }
        ModeHandler& handler = board.mode == BoardMode::Bootloader ? static_cast<ModeHandler&>(bootloader)
                                                                   : static_cast<ModeHandler&>(regulator);
        for (const std::string& line : handler.HandleLine(command->text, command->end, board)) {
            FuzzCheck(line.find_first_of("\r\n") == std::string::npos, "a reply line holds no line end");
        }
        if (board.stream_form != 0) {
            const RuntimeSample sample = board.model.Step(board.registers);
            const std::string line =
                board.stream_form == 6 ? FormatForm6(sample) : FormatForm7(sample, board.form7_values);
            FuzzCheck(line.size() <= kMaxRuntimeLine, "a runtime line fits the serial engine's line");
            FuzzCheck(DecodeRuntimeLine(line, record), "the program decodes every runtime line");
        }
    }
    return 0;
}
