#pragma once
// The arguments of one kb70ctl command: flags (--limit), options with a value
// (--count N or --count=N), and positional arguments, checked against what
// the command accepts. "--help" is always accepted. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace kb70::ctl {

// What a command accepts: ArgSpec().Flags({"--limit"}).Options({"--count"}).Positional(1, 1).
struct ArgSpec {
    std::vector<std::string_view> flags;
    std::vector<std::string_view> options;  // take a value
    std::size_t min_positional = 0;
    std::size_t max_positional = 0;

    ArgSpec& Flags(std::vector<std::string_view> names) {
        flags = std::move(names);
        return *this;
    }
    ArgSpec& Options(std::vector<std::string_view> names) {
        options = std::move(names);
        return *this;
    }
    ArgSpec& Positional(std::size_t min, std::size_t max) {
        min_positional = min;
        max_positional = max;
        return *this;
    }
};

class CommandArgs {
public:
    // Parses context.args for command; on wrong usage prints the reason
    // (UsageError) and sets Failed().
    CommandArgs(const Command& command, const std::vector<std::string>& args, const ArgSpec& spec);

    bool Failed() const { return failed_; }
    bool HelpAsked() const { return help_; }
    bool Has(std::string_view flag) const { return flags_.count(std::string(flag)) != 0; }
    std::optional<std::string> Value(std::string_view option) const;
    const std::vector<std::string>& Positional() const { return positional_; }

    // The option as a whole number in [low, high]; nullopt when absent.
    // A value that is not such a number is wrong usage: Failed() becomes true.
    std::optional<int64_t> Number(std::string_view option, int64_t low, int64_t high);

    // Exit code for a command that stops here: 0 after --help, 2 after wrong usage.
    int EarlyExit() const { return failed_ ? kExitUsage : kExitOk; }
    bool ShouldStop() const { return failed_ || help_; }

private:
    const Command& command_;
    bool failed_ = false;
    bool help_ = false;
    std::set<std::string> flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

// A whole number in [low, high], the whole text (decimal).
std::optional<int64_t> ParseNumber(std::string_view text, int64_t low, int64_t high);

}  // namespace kb70::ctl
