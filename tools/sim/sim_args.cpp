/*
 * Turns a simulator command line into a SimArgs, then carries its extra switches into a running
 * Simulator and saves the flash image afterwards. ParseSimArgs walks the arguments once, looks
 * each option up by its exact name in the kOptions table and calls the option's Apply function.
 * That function checks the value text and writes one SimArgs field, returning an error message or
 * an empty string. After the loop, switches that only a bootloader can honour are rejected if
 * --no-bootloader was given. ApplySimArgs is meant for before the run and WriteFlashDump for after
 * it.
 */
#include "sim/sim_args.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "sim/demo_board.h"
#include "sim/hex_text.h"
#include "sim/simulator.h"

namespace kb70::sim {

namespace {

// Returned unchanged by SimOptionsHelp, so each line here must match an entry in kOptions below by
// hand; the two tables are not checked against each other.
constexpr std::string_view kHelp =
    "  --demo                a board worth watching: PID regulator started in loop mode\n"
    "                        between two set points, fan 1 following T1\n"
    "  --link PATH           place a symbolic link PATH to the device (removed on exit)\n"
    "  --version TEXT        reply to $V (default \"KB70 Regulator v2.15\")\n"
    "  --tag TAG             parameter-format tag in the reply to $v (default PRMF_v1.7a)\n"
    "  --no-tag              reply to $v without a tag\n"
    "  --form7-values N      values in a form 7 line: 25, 27 or 28 (default 25)\n"
    "  --rate N              runtime lines a second (default 20)\n"
    "  --baud N              send no faster than N baud, 10 bits a byte (default: unpaced)\n"
    "  --ambient C           ambient temperature, degrees C (default 22)\n"
    "  --startup-delay S     seconds of board time with the startup-delay bit (default 2)\n"
    "  --plant-capacity J/K  heat capacity of the regulated plate (default 150; the plate\n"
    "                        loses 1.5 W/K to ambient, so 150 J/K is a 100 s stage)\n"
    "  --plant-lag S         dead time between the plate and sensor T1, seconds (default 0)\n"
    "  --plant-gain G        factor on the heat the module moves into the plate (default 1)\n"
    "  --silent              receive but never answer\n"
    "  --echo-only           echo commands but send no reply lines\n"
    "  --garble N            make every Nth runtime line invalid\n"
    "  --hang-up-after N     close the device after N commands\n"
    "  --no-bootloader       a board without bootloader: \"$B\" is an unknown command\n"
    "  --bootloader          a board with bootloader (the default; kept for scripts)\n"
    "  --board-id HEX        bootloader id (default 1A5)\n"
    "  --locked              the bootloader reports itself locked\n"
    "  --app-baud N          ignore commands to the regulator unless the PC set N baud\n"
    "  --boot-baud N         ignore commands to the bootloader unless the PC set N baud\n"
    "  --bootloader-silent   the bootloader never answers (no board)\n"
    "  --wrong-address-after N       answer address commands after the Nth with another address\n"
    "  --wrong-data-address-after N  answer data commands after the Nth with another address\n"
    "  --bad-flash-cell HEX  the flash byte at this address keeps its value when programmed\n"
    "  --flash-dump PATH     on exit write the flash image (address 0 up to the highest byte\n"
    "                        programmed, 0xFF where nothing was) to PATH\n"
    "Options take their value as the next argument or after '=' (--rate=200).\n";

// Upper bound for counts stored as int; 1000000000 fits a 32-bit int, so the cast in Count cannot
// overflow.
constexpr int64_t kMaxCount = 1000000000;
// Upper bound for every baud option, so the value also fits an int after the cast in Count.
constexpr int64_t kMaxBaud = 10000000;

// An empty text means the value was taken; otherwise it says what is wrong.
using Apply = std::string (*)(SimArgs& args, std::string_view name, const std::string& value);

// One row of the option table: takes_value decides whether ParseSimArgs demands a value (from "="
// or the next argument) or refuses one.
struct Option {
    std::string_view name;
    bool takes_value;
    Apply apply;
};

// Builds the common error text, for example "--rate takes a number from 0.1 to 10000, not 'x'".
std::string Takes(std::string_view name, std::string_view what, std::string_view text) {
    return std::string(name) + " takes " + std::string(what) + ", not '" + std::string(text) + "'";
}

// A whole decimal number in [low, high], the whole text.
std::optional<int64_t> Whole(std::string_view text, int64_t low, int64_t high) {
    // std::from_chars accepts no leading '+' or blanks and ignores the locale, so " 5" and "+5"
    // fail as whole numbers.
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr != end rejects trailing text such as "20x", and the empty check keeps "" from counting
    // as zero.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A real number in [low, high], the whole text, independent of the locale.
std::optional<double> Real(std::string_view text, double low, double high) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The negated range test also rejects "nan", which from_chars can parse but which compares
    // false with every bound; "inf" fails the range itself.
    if (text.empty() || ec != std::errc() || ptr != end || !(value >= low && value <= high)) {
        return std::nullopt;
    }
    return value;
}

// Shared by every count option: the value must be 0 to high, and store receives it as int, so an
// option is set only after the whole text has been checked.
std::string Count(std::string_view name, const std::string& text, int64_t high, auto store) {
    const auto v = Whole(text, 0, high);
    if (!v) {
        return Takes(name, "a whole number from 0 to " + std::to_string(high), text);
    }
    // The cast is exact because every caller passes a high of at most kMaxCount or kMaxBaud.
    store(static_cast<int>(*v));
    return {};
}

// range is passed as text beside the numeric bounds so the message can say "1 to 1000000" rather
// than printing 1e6.
std::string Decimal(std::string_view name, const std::string& text, double low, double high, std::string_view range,
                    double& field) {
    const auto v = Real(text, low, high);
    if (!v) {
        return Takes(name, "a number from " + std::string(range), text);
    }
    field = *v;
    return {};
}

// Only an empty path is refused; the path is not looked at until the link is placed or the dump is
// written.
std::string Path(std::string_view name, const std::string& text, std::string& field) {
    if (text.empty()) {
        return std::string(name) + " needs a path";
    }
    field = text;
    return {};
}

// 1-8 hexadecimal digits, "0x" allowed in front.
std::string BoardId(SimArgs& a, std::string_view name, const std::string& text) {
    // A "0x" or "0X" prefix is stripped first, so "0x1A5" and "1A5" give the same id.
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
    }
    const auto id = ParseHex32(digits);
    if (!id) {
        return Takes(name, "a hexadecimal id of 1 to 8 digits", text);
    }
    // The parsed 32-bit value is stored in an int32_t field; ids above 0x7FFFFFFF come out
    // negative.
    a.options.bootloader.id = static_cast<int32_t>(*id);
    return {};
}

const Option kOptions[] = {
    {"--demo", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         // Replaces the whole preset list rather than adding to it, so whichever --demo comes last
         // sets the registers.
         a.options.registers = DemoRegisters();
         return std::string();
     }},
    {"--link", true,
     [](SimArgs& a, std::string_view n, const std::string& v) { return Path(n, v, a.options.link_path); }},
    {"--version", true,
     [](SimArgs& a, std::string_view, const std::string& v) {
         a.options.identity.version = v;
         return std::string();
     }},
    {"--tag", true,
     [](SimArgs& a, std::string_view, const std::string& v) {
         a.options.identity.format_tag = v;
         return std::string();
     }},
    {"--no-tag", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         a.options.identity.format_tag.clear();
         return std::string();
     }},
    {"--form7-values", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // The range 25 to 28 is checked first, then 26 is refused on its own, so "26" gets the
         // same message as "24".
         const auto count = Whole(v, 25, 28);
         if (!count || *count == 26) {
             return Takes(n, "25, 27 or 28", v);
         }
         a.options.form7_values = static_cast<int>(*count);
         return std::string();
     }},
    {"--rate", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // The numeric range here matches the clamp in the simulator's ClampRate, so a value taken
         // here is never changed later.
         return Decimal(n, v, 0.1, 10000, "0.1 to 10000", a.options.lines_per_second);
     }},
    {"--baud", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // Zero is allowed and means unpaced, because the simulator paces only when baud > 0.
         return Count(n, v, kMaxBaud, [&a](int x) { a.options.baud = x; });
     }},
    {"--ambient", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // Values are taken from the next argument even when they start with '-', so "--ambient
         // -5" works as well as "--ambient=-5".
         return Decimal(n, v, -60, 100, "-60 to 100", a.options.plant.ambient_c);
     }},
    {"--startup-delay", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Decimal(n, v, 0, 3600, "0 to 3600", a.options.plant.startup_delay_s);
     }},
    {"--plant-capacity", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Decimal(n, v, 1, 1e6, "1 to 1000000", a.options.plant.capacity_j_per_k);
     }},
    {"--plant-lag", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Decimal(n, v, 0, 600, "0 to 600", a.options.plant.sensor_lag_s);
     }},
    {"--plant-gain", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Decimal(n, v, 0.01, 100, "0.01 to 100", a.options.plant.gain);
     }},
    {"--silent", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         a.options.faults.silent = true;
         return std::string();
     }},
    {"--echo-only", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         a.options.faults.echo_only = true;
         return std::string();
     }},
    {"--garble", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // A value of 0 switches garbling off, because the simulator garbles only when the count
         // is above zero.
         return Count(n, v, kMaxCount, [&a](int x) { a.options.faults.garble_every = x; });
     }},
    {"--hang-up-after", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // Zero is accepted; the simulator then hangs up on its next loop pass without waiting for
         // a command.
         return Count(n, v, kMaxCount, [&a](int x) { a.options.faults.hang_up_after = x; });
     }},
    {"--no-bootloader", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         a.options.bootloader.enabled = false;
         return std::string();
     }},
    // The default now; it does not undo --no-bootloader.
    {"--bootloader", false, [](SimArgs&, std::string_view, const std::string&) { return std::string(); }},
    {"--board-id", true, BoardId},
    {"--locked", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         a.options.bootloader.locked = true;
         return std::string();
     }},
    {"--app-baud", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Count(n, v, kMaxBaud, [&a](int x) { a.options.speeds.application = x; });
     }},
    {"--boot-baud", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Count(n, v, kMaxBaud, [&a](int x) { a.options.speeds.bootloader = x; });
     }},
    {"--bootloader-silent", false,
     [](SimArgs& a, std::string_view, const std::string&) {
         a.bootloader_silent = true;
         return std::string();
     }},
    {"--wrong-address-after", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Count(n, v, kMaxCount, [&a](int x) { a.wrong_address_after = x; });
     }},
    {"--wrong-data-address-after", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         return Count(n, v, kMaxCount, [&a](int x) { a.wrong_data_address_after = x; });
     }},
    {"--bad-flash-cell", true,
     [](SimArgs& a, std::string_view n, const std::string& v) {
         // Same prefix handling as BoardId, followed by a 24-bit limit: "0xFFFFFF" is accepted and
         // "0x1000000" is refused.
         std::string_view digits = v;
         if (digits.starts_with("0x") || digits.starts_with("0X")) {
             digits.remove_prefix(2);
         }
         const auto address = ParseHex32(digits);
         if (!address || *address > 0xFFFFFF) {
             return Takes(n, "a hexadecimal address below 0x1000000", v);
         }
         a.bad_flash_cell = *address;
         return std::string();
     }},
    {"--flash-dump", true,
     [](SimArgs& a, std::string_view n, const std::string& v) { return Path(n, v, a.flash_dump); }},
};

// A linear search by exact name, so abbreviations such as "--rat" are reported as unknown options.
const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The first option given that only a board with a bootloader can honour.
std::optional<std::string_view> NeedsBootloader(const SimArgs& a) {
    // The checks run in a fixed order, so only the first of several offending options is named in
    // the error.
    if (a.bootloader_silent) {
        return "--bootloader-silent";
    }
    // An engaged optional counts even when it holds 0, because the user asked for the switch.
    if (a.wrong_address_after) {
        return "--wrong-address-after";
    }
    if (a.wrong_data_address_after) {
        return "--wrong-data-address-after";
    }
    if (a.bad_flash_cell) {
        return "--bad-flash-cell";
    }
    if (!a.flash_dump.empty()) {
        return "--flash-dump";
    }
    return std::nullopt;
}

}  // namespace

std::optional<SimArgs> ParseSimArgs(const std::vector<std::string>& args, std::string* error) {
    // Every failure goes through here; *error is written only when the caller passed a pointer.
    auto fail = [error](std::string text) -> std::optional<SimArgs> {
        if (error) {
            *error = std::move(text);
        }
        return std::nullopt;
    };

    // Starts from the SimOptions defaults; each option then overwrites its own field, so a
    // repeated option keeps its last value.
    SimArgs result;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // No positional arguments exist, so a bare word, a lone "-" or anything after "--" ends
        // parsing with an error.
        if (options_ended || !arg.starts_with("-") || arg == "-") {
            return fail("unexpected argument '" + arg + "'");
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Returns at once, so arguments after --help are not checked at all, even invalid ones.
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            return result;
        }
        // Only long options are split at '=': "--rate=200" gives the name "--rate" and the value
        // "200", while "-h=1" is looked up whole and is reported as unknown.
        const auto eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        const Option* option = FindOption(name);
        if (option == nullptr) {
            return fail("unknown option " + name);
        }

        std::string value;
        if (option->takes_value) {
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is consumed as the value whatever it looks like, so "--version
                // --silent" sets the version text to "--silent".
                value = args[++i];
            } else {
                return fail(name + " needs a value");
            }
        } else if (eq != std::string::npos) {
            return fail(name + " takes no value");
        }
        // Apply writes straight into result, so on failure the partly filled result is thrown away
        // with the error.
        if (std::string problem = option->apply(result, name, value); !problem.empty()) {
            return fail(std::move(problem));
        }
    }

    // This check runs after the loop, so --no-bootloader is caught whether it comes before or
    // after the switches that conflict with it.
    if (!result.options.bootloader.enabled) {
        if (const auto name = NeedsBootloader(result)) {
            return fail(std::string(*name) + " needs the bootloader, which --no-bootloader switches off");
        }
    }
    return result;
}

std::string_view SimOptionsHelp() { return kHelp; }

// Each of these setters takes its own lock on the simulator's state; the wrong-address setters
// also reset their counters, so counting starts from this call.
void ApplySimArgs(const SimArgs& args, Simulator& simulator) {
    simulator.SetBootloaderSilent(args.bootloader_silent);
    simulator.AnswerWrongAddressAfter(args.wrong_address_after);
    simulator.AnswerWrongDataAddressAfter(args.wrong_data_address_after);
    simulator.SetBadFlashCell(args.bad_flash_cell);
}

// Having no dump path is success, so callers can call this after every run.
bool WriteFlashDump(const SimArgs& args, const Simulator& simulator, std::string* error) {
    if (args.flash_dump.empty()) {
        return true;
    }
    // FlashImage copies the image under the simulator's state lock and returns it by value.
    const std::vector<uint8_t> image = simulator.FlashImage();
    // QFile::decodeName turns the 8-bit path back into a QString the way Qt encodes file names.
    QSaveFile file(QFile::decodeName(args.flash_dump.c_str()));
    // The && chain stops at the first failure: a short write counts as failure and skips commit,
    // and an uncommitted QSaveFile throws its temporary file away.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size())) ==
                             static_cast<qint64>(image.size()) &&
                         file.commit();
    if (!written && error) {
        *error = "cannot write the flash image to " + args.flash_dump + ": " + file.errorString().toStdString();
    }
    return written;
}

}  // namespace kb70::sim
