/*
 * Answers the regulator firmware's command lines. Handle matches whole commands first and hands
 * any other "$R" text to Register, which splits it at the first '?' or '=' and reads or writes one
 * register. With "$RN", values travel as eight hex digits of the raw bits; otherwise float
 * registers use "%G" and the rest unsigned decimals. Every parse failure yields the single line
 * "ERR".
 */
#include "sim/regulator_commands.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <optional>

#include "params/registers.h"
#include "sim/hex_text.h"

namespace kb70::sim {

namespace {

// Decimal register number: 1-3 digits, nothing else.
std::optional<int> ParseRegisterNumber(std::string_view text) {
    // Three digits bound the text before from_chars, and Exists still rejects 106-999. A '-'
    // parses, so "-5" is caught by Exists; '+' and blanks fail here.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A real as "%G" writes it (also "INF", "NAN"); the whole text must be the number.
std::optional<float> ParseReal(std::string_view text) {
    double value = 0;
    // Text beyond the double range comes back as result_out_of_range and is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

// "%u", or "%d" of a negative number taken as its two's complement.
std::optional<uint32_t> ParseUnsigned(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // A negative magnitude may reach 2^31, so "-2147483648" stores 0x80000000 and "-2147483649"
    // fails. Below, negation modulo 2^32 turns "-1" into 0xFFFFFFFF.
    if (value > (negative ? 0x80000000ull : 0xFFFFFFFFull)) {
        return std::nullopt;
    }
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

std::string Printf(const char* format, auto... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

std::vector<std::string> Error() { return {std::string(kErrorReply)}; }

}  // namespace

std::vector<std::string> RegulatorCommands::Handle(std::string_view command, Board& board) {
    if (command == "$V") {
        return {board.identity.version};
    }
    if (command == "$v") {
        return {board.LongVersion()};
    }

    if (command == "$A") {
        board.stream_form = 0;
        return {};
    }
    if (command == "$A6" || command == "$A7") {
        // Here command[2] is '6' or '7', so stream_form becomes 6 or 7; "$A" alone sets 0.
        board.stream_form = command[2] - '0';
        return {};
    }

    if (command == "$Q") {
        // Only the autostart bit changes; the other RegFlags bits are written back as read.
        board.registers.SetBits(reg::RegFlags, board.registers.Bits(reg::RegFlags) & ~kRegAutostart);
        return {};
    }
    if (command == "$W") {
        board.registers.SetBits(reg::RegFlags, board.registers.Bits(reg::RegFlags) | kRegAutostart);
        return {};
    }

    if (command == "$RW") {
        board.registers.SaveToFlash();
        return {};
    }
    if (command == "$RC") {
        board.registers.ResetFlash();
        return {std::string(kFlashDefaultReply)};
    }
    if (command == "$BC") {
        board.Reboot();
        return {std::string(kRebootReply)};
    }

    if (command == "$S" || command == "$SC") {
        const uint32_t word = board.model.ErrorWord();
        // The word is split into two decimals, low half first, so 0x00030001 answers "1,3".
        std::string reply = Printf("%u,%u", static_cast<unsigned>(word & 0xFFFF), static_cast<unsigned>(word >> 16));
        if (command == "$SC") {
            // "$SC" answers with the word read before ClearLatch is called.
            board.model.ClearLatch();
        }
        return {reply};
    }

    // "$RN" is tested before "$R" because every "$RN" text also starts with "$R". In the other
    // order, "$RN5?" would reach Register as "N5?" and fail. "$RW" and "$RC" never get here, since
    // they were matched whole above.
    if (command.starts_with("$RN")) {
        return Register(command.substr(3), true, board);
    }
    if (command.starts_with("$R")) {
        return Register(command.substr(2), false, board);
    }

    return Error();
}

// rest: "<n>?" or "<n>=<value>" after "$R" / "$RN".
std::vector<std::string> RegulatorCommands::Register(std::string_view rest, bool ieee, Board& board) {
    // The first '?' or '=' separates the number from the operation, so "5=?" is a write of "?",
    // which every parser refuses.
    const auto op = rest.find_first_of("?=");
    if (op == std::string_view::npos) {
        return Error();
    }
    const auto number = ParseRegisterNumber(rest.substr(0, op));
    if (!number || !RegisterBank::Exists(*number)) {
        return Error();
    }
    RegisterBank& regs = board.registers;
    const bool is_float = RegisterBank::IsFloat(*number);

    if (rest[op] == '?') {
        if (op + 1 != rest.size()) {
            return Error();
        }
        // The N form ignores the register's type and shows the raw bits; 1.0f reads as 3F800000.
        if (ieee) {
            return {Printf("%08X", static_cast<unsigned>(regs.Bits(*number)))};
        }
        if (is_float) {
            // "%G" writes 0.5f as "0.5" and 1e7f as "1E+07".
            return {Printf("%G", static_cast<double>(regs.Float(*number)))};
        }
        return {Printf("%u", static_cast<unsigned>(regs.Bits(*number)))};
    }

    // An empty value, as in "5=", fails in every parser. A write that fails to parse leaves the
    // register unchanged.
    const std::string_view value = rest.substr(op + 1);
    if (ieee) {
        const auto bits = ParseHex32(value);
        if (!bits) {
            return Error();
        }
        regs.SetBits(*number, *bits);
    } else if (is_float) {
        const auto real = ParseReal(value);
        if (!real) {
            return Error();
        }
        regs.SetFloat(*number, *real);
    } else {
        const auto word = ParseUnsigned(value);
        if (!word) {
            return Error();
        }
        regs.SetBits(*number, *word);
    }
    return {};
}

}  // namespace kb70::sim
