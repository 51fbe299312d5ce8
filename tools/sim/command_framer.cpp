/*
 * Frames bytes into command lines: a CR ends a line, while an LF only sets a flag that the next
 * byte clears.
 */
#include "sim/command_framer.h"

namespace kb70::sim {

std::optional<FramedCommand> CommandFramer::Take(char c) {
    if (c == '\n') {
        lf_last_ = true;
        return std::nullopt;
    }
    std::optional<FramedCommand> command;
    if (c == '\r') {
        if (!line_.empty()) {
            command = FramedCommand{std::move(line_), lf_last_ ? LineEnd::LfCr : LineEnd::Cr};
        }
        // line_ may have been moved out just above, so clearing it puts it back into a known empty
        // state.
        line_.clear();
    } else if (line_.size() < kMaxCommandLength) {
        line_ += c;
    }
    lf_last_ = false;
    return command;
}

void CommandFramer::Reset() {
    line_.clear();
    lf_last_ = false;
}

}  // namespace kb70::sim
