/*
 * Checks a kb70ctl command's argument list against an ArgSpec and sorts each word into a flag, an
 * option value or a positional argument. The constructor does all the parsing in one pass and
 * records usage errors in failed_; the accessors only read what it stored. Number is the one
 * accessor that can still fail later: it parses an option's value with ParseNumber and sets
 * failed_ when the value is bad. Callers check ShouldStop and EarlyExit after building the object
 * and after any Number calls.
 */
#include "args.h"

#include <algorithm>
#include <charconv>

namespace kb70::ctl {

// from_chars reads decimal digits with an optional leading '-'. The whole text must be consumed,
// so "12x" fails, and an empty text fails. A value too large for int64 fails with an error code,
// and anything outside [low, high] fails as well. For example, ParseNumber("7", 1, 5) gives
// nullopt.
std::optional<int64_t> ParseNumber(std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

CommandArgs::CommandArgs(const Command& command, const std::vector<std::string>& args, const ArgSpec& spec)
    : command_(command) {
    auto listed = [](const std::vector<std::string_view>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word that does not start with '-', a lone "-", and every word after "--" are
        // positional.
        if (options_ended || arg.size() < 2 || !arg.starts_with("-") || arg == "-") {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help_ = true;
            continue;
        }
        // The name is the text before '=', so "--count=3" matches the option "--count". A flag
        // written with '=' falls through to "unknown option".
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (listed(spec.options, name)) {
            if (eq != std::string::npos) {
                values_[name] = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken as the value even when it starts with '-'.
                values_[name] = args[++i];
            } else {
                UsageError(name + " needs a value", &command_);
                failed_ = true;
                return;
            }
        } else if (eq == std::string::npos && listed(spec.flags, name)) {
            flags_.insert(name);
        } else {
            UsageError("unknown option " + arg + " for " + std::string(command_.name), &command_);
            failed_ = true;
            return;
        }
    }
    // With --help the command's help is printed, and the positional counts are not checked.
    if (help_) {
        PrintCommandHelp(command_);
        return;
    }
    if (positional_.size() < spec.min_positional) {
        UsageError(std::string(command_.name) + ": missing argument", &command_);
        failed_ = true;
    } else if (positional_.size() > spec.max_positional) {
        // The error names the first surplus argument, the one at index max_positional.
        UsageError(std::string(command_.name) + ": unexpected argument '" + positional_[spec.max_positional] + "'",
                   &command_);
        failed_ = true;
    }
}

std::optional<std::string> CommandArgs::Value(std::string_view option) const {
    const auto it = values_.find(std::string(option));
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// This method is not const because a bad value sets failed_. An absent option is not an error.
std::optional<int64_t> CommandArgs::Number(std::string_view option, int64_t low, int64_t high) {
    const auto text = Value(option);
    if (!text) {
        return std::nullopt;
    }
    const auto value = ParseNumber(*text, low, high);
    if (!value) {
        UsageError(std::string(option) + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + *text + "'",
                   &command_);
        failed_ = true;
    }
    return value;
}

}  // namespace kb70::ctl
