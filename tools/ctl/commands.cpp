// The command table, the help texts and the parsing of the options that
// override the profile.

#include <cctype>
#include <cstdio>
#include <string>

#include "args.h"
#include "base/identity.h"
#include "cli.h"
#include "sim/sim_args.h"

namespace kb70::ctl {

namespace {

// --reply-timeout: from a quick probe to a very slow link.
constexpr int64_t kMinReplyTimeoutMs = 10;
// ParseInvocation checks --reply-timeout against these bounds, and its error message quotes them,
// so the usage text "10-60000" must be changed along with them.
constexpr int64_t kMaxReplyTimeoutMs = 60000;

// PrintToolHelp starts with this line. PrintCommandHelp builds its own usage line from the
// command's synopsis instead.
constexpr std::string_view kToolUsage = "Usage: kb70ctl [options] COMMAND [arguments]";

// Shared by PrintToolHelp and PrintCommandHelp, so every help page lists the global options.
// ParseInvocation still recognises them after the command, which is why the text says they may
// follow it.
constexpr std::string_view kOptionsHelp =
    "Options (override the settings of the profile ~/.config/Varnholt/ZO_Zivareriz.conf,\n"
    "which the tool reads and never writes; they may also follow the command):\n"
    "  --port PATH          serial port of the board (PORT), e.g. /dev/ttyUSB0\n"
    "  --speed BAUD         baud rate for normal operation (SPEED)\n"
    "  --boot-speed BAUD    baud rate of the board's bootloader (BOOTSPEED)\n"
    "  --ieee, --no-ieee    runtime data and register values in IEEE754 hex or decimal form (IEEE)\n"
    "  --service            service mode (SUPERMODE): registers 53/54 and the loop-mode bit\n"
    "                       are downloaded, fan currents shown\n"
    "  --celsius, --fahrenheit\n"
    "                       display unit of the readouts (CELSIUS)\n"
    "  --reply-timeout MS   wait at most MS milliseconds (10-60000) for each answer of the\n"
    "                       board instead of the protocol's 2 to 3 seconds\n"
    "  --json               results as JSON on stdout (version, show, diff, get, config, autotune;\n"
    "                       monitor and log: one object a line); messages stay text on stderr\n"
    "  --help               this text; COMMAND --help describes one command\n"
    "  --version            the program's version\n";

// Appended last to both help pages. The numbers must agree with the kExit constants that the Run
// functions return, for example kExitDiffer for a diff that finds differences.
constexpr std::string_view kExitHelp =
    "Exit status: 0 success, 1 board or protocol error or output that cannot be written\n"
    "(diff: the documents differ), 2 wrong usage, 3 a file that cannot be read or written,\n"
    "130 Ctrl+C before monitor --count or log --samples was reached.\n";

// The simulator's options and their help are kb70sim's (sim/sim_args.h).
const std::string kSimDetails =
    "Runs a simulated KB70 board on a pseudo-terminal until Ctrl+C and prints its\n"
    "device path. Point another kb70ctl at it with --port; \"flash\" works on it too.\n" +
    std::string(sim::SimOptionsHelp());

// Each entry holds the name matched by FindCommand, the synopsis and summary shown in the command
// list, the details shown by COMMAND --help, and the function that runs the command. The trailing
// true appears on exactly the commands that the --json help names (version, show, diff, get,
// monitor, log, config, autotune). The seven control commands share RunControl, so that function
// must tell them apart by the command name. kSimDetails is defined earlier in this file, so it is
// built before this table is initialised.
const std::vector<Command> kCommands = {
    {"ports", "ports", "list the serial ports present, one a line",
     "Lists the serial devices of the system that have hardware behind them.\n", RunPorts},
    {"version", "version", "connect and print the board's version and parameter format",
     "Connects, prints the board's version reply, then its long version with the\n"
     "parameter-format tag and the level that tag stands for. A long version without\n"
     "a tag (a word starting with \"PRMF\", e.g. a board in its bootloader answering\n"
     "\"ERR\") is printed and gives exit status 1.\n",
     RunVersion, true},
    {"new", "new [--force] FILE.vh", "write a new default parameter document",
     "Writes a parameter document holding the defaults. An existing file is kept\n"
     "unless --force is given.\n",
     RunNew},
    {"download", "download FILE.vh", "download a parameter document to the board",
     "Loads the document and writes every register to the board in the fixed order,\n"
     "with the value form of --ieee/--no-ieee, the registers of the board's format\n"
     "level and the service-mode rules. The document file is not changed.\n",
     RunDownload},
    {"upload", "upload FILE.vh", "upload the board's parameters into a new document",
     "Reads every register from the board into a new default document (each sensor's\n"
     "entry 0 becomes \"New upload\" and is selected) and saves it as FILE.vh\n"
     "(version 9), replacing an existing file only when the upload succeeded.\n",
     RunUpload},
    {"show", "show FILE.vh | show --board", "print the parameter report of a document or the board",
     "Prints the sections of the printed parameter report as text. Values are shown\n"
     "as stored (temperatures in degrees C).\n"
     "  --board   the report of the parameters the board holds now (read as an upload\n"
     "            reads them; nothing is saved)\n",
     RunShow, true},
    {"diff", "diff A.vh B.vh | diff FILE.vh --board",
     "show the differences between two documents, or a document and the board",
     "Prints the registers (number, name, both values), sensor entries, comment and\n"
     "chart channels that differ. Exit status 0 when the documents are equal, 1 when\n"
     "they differ.\n"
     "  --board   compare what a download of FILE would write with what the board\n"
     "            holds, register by register (\"Register N Name: file -> board\"), in\n"
     "            the value form of --ieee/--no-ieee; exit status 0 when the board\n"
     "            holds the file\n",
     RunDiff, true},
    {"get", "get REG...", "read single registers from the board",
     "Reads each register (a number, or its name in any case: SetPoint, regflags)\n"
     "in its type and the value form of --ieee/--no-ieee and prints\n"
     "\"Register N Name: value\". Registers the board's parameter format lacks, and\n"
     "outside --service the service-mode registers (53, 54), are refused. A board\n"
     "that streams is stopped for the reads and streams again afterwards.\n",
     RunGet, true},
    {"set", "set REG=VALUE...", "write single registers to the board",
     "Writes each register (by number or name) in its type and value form. Every\n"
     "value is checked before anything is sent: a number (unsigned registers also\n"
     "0x... hexadecimal) inside the register's range (temperatures in degrees C).\n"
     "Register 9 (SampleTime) is read-only; the service-mode registers and the\n"
     "loop-mode bit of RegFlags need --service. A board that streams is stopped for\n"
     "the writes and streams again afterwards.\n",
     RunSet},
    {"monitor", "monitor [--count N] [--timeout S]", "show the board's live readouts",
     "Connects and streams the runtime records: temperatures, voltages, currents and\n"
     "outputs with their units, the status text and the latched alarms. On a terminal\n"
     "the block is redrawn in place; otherwise one line is printed per refresh.\n"
     "Stops at Ctrl+C (exit status 0), then switches the stream off.\n"
     "  --count N     print one readout for each of the next N runtime records, then\n"
     "                stop; Ctrl+C before that gives exit status 130\n"
     "  --timeout S   give up with exit status 1 after S seconds without a valid\n"
     "                runtime record (default 10 with --count, otherwise never)\n",
     RunMonitor, true},
    {"log", "log FILE [--samples N] [--rate 0-3] [--limit] [--timeout S] [--force]",
     "record the runtime stream into a log file",
     "Records the runtime stream into FILE (\".txt\" is added when the name has no '.')\n"
     "in the log file format of the GUI, until N sample lines are written or Ctrl+C,\n"
     "then writes the STOP block and says how many invalid runtime lines were dropped.\n"
     "  --samples N   stop after N sample lines (default: until Ctrl+C, exit status 0);\n"
     "                Ctrl+C before N gives exit status 130\n"
     "  --rate R      sample rate: 0 = 20/s, 1 = 10/s, 2 = 1/s, 3 = 1 per 10 s\n"
     "                (default: SAMPLERATE of the profile)\n"
     "  --limit       stop writing at 65000 samples (default: LOGGFILE_LIMIT_SIZE)\n"
     "  --timeout S   stop with exit status 1 after S seconds without a valid runtime\n"
     "                record (default 10 with --samples, otherwise never)\n"
     "  --force       replace an existing file (otherwise it is kept: exit status 3)\n"
     "With --json a progress object is printed each second and a summary at the end.\n",
     RunLog, true},
    {"flash", "flash [--verify] FILE.hex", "write new firmware into the board",
     "Writes an Intel HEX file into the board through its bootloader (at --boot-speed):\n"
     "file summary (with the bytes outside the writable window 0x300-0x1FFFFF that are\n"
     "not written), board id, one address and data command per record, then starts\n"
     "the new program.\n"
     "  --verify   read the program back through the bootloader and compare before\n"
     "             starting it; a difference gives exit status 1 and its address\n",
     RunFlash},
    {"stop", "stop", "stop the regulator ($Q)", "Sends \"$Q\" and prints \"Stop regulator\".\n", RunControl},
    {"start", "start", "start the regulator ($W)", "Sends \"$W\" and prints \"Start regulator\".\n", RunControl},
    {"save-flash", "save-flash", "store the board's parameters in its FLASH ($RW)",
     "Sends \"$RW\" and prints \"Save regulator parameters to FLASH\".\n", RunControl},
    {"load-flash", "load-flash", "reload the parameters from the board's FLASH ($BC)",
     "Sends \"$BC\" and prints \"Load regulator parameters from FLASH\".\n", RunControl},
    {"default-flash", "default-flash", "set the board's FLASH to the defaults ($RC)",
     "Sends \"$RC\" and prints \"Set regulator FLASH to default\".\n", RunControl},
    {"reboot", "reboot", "reboot the regulator ($BC)", "Sends \"$BC\" and prints \"Reboot regulator\".\n", RunControl},
    {"status-clear", "status-clear", "clear the board's latched status ($SC)",
     "Sends \"$SC\", which clears the board's latched error bits, and prints\n"
     "\"Clear regulator status\".\n",
     RunControl},
    {"config", "config", "print the effective settings",
     "Prints the settings the other commands use, after the options: port, speeds,\n"
     "number form, service mode, display unit, log sample rate and limit, and the\n"
     "path of the profile they were read from.\n",
     RunConfig, true},
    {"bridge", "bridge --broker mqtt://HOST[:PORT] [bridge options]",
     "publish the board's live data to an MQTT broker and take commands from it",
     "Runs until Ctrl+C or SIGTERM (exit status 0) as a foreground service and publishes,\n"
     "under PREFIX (default kb70/NAME, NAME the host name and the port's name):\n"
     "  PREFIX/status    (retained) connection, board version and format tag, error\n"
     "                   word and text, port, bridge version; {\"online\":false} when the\n"
     "                   bridge ends or, as the broker's last will, is cut off\n"
     "  PREFIX/runtime   each runtime record, the fields of monitor --json\n"
     "  PREFIX/alarm     each alarm bit that rises or falls\n"
     "  PREFIX/reply     the answer to each request, with the request's id\n"
     "and with --allow-commands takes requests on PREFIX/cmd/get ({\"id\":\"1\",\n"
     "\"registers\":[\"SetPoint\"]}), PREFIX/cmd/set ({\"id\":\"2\",\"set\":{\"SetPoint\":18.5}})\n"
     "and PREFIX/cmd/control ({\"id\":\"3\",\"command\":\"stop\"}), checked as get and set\n"
     "check (--service applies). An unplugged or silent board is waited for; while\n"
     "the broker is away up to --buffer messages are kept and sent in order (QoS 1)\n"
     "once it is back.\n"
     "  --broker URL         mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (TLS, 8883)\n"
     "  --topic PREFIX       topic prefix (no '#', '+', empty level or leading '$')\n"
     "  --name NAME          board name in the default prefix (one level)\n"
     "  --rate N             publish at most N records a second (the newest; the\n"
     "                       record's counter shows what was skipped)\n"
     "  --qos 0|1            QoS of the runtime messages (default 1)\n"
     "  --allow-commands     take requests (otherwise the request topics are not\n"
     "                       subscribed)\n"
     "  --username U         user name at the broker\n"
     "  --password-file F    the password: the first line of F (never on the command\n"
     "                       line; F must not be open to every user)\n"
     "  --tls-ca FILE        TLS, trusting the authorities in FILE (PEM); the broker's\n"
     "                       certificate and host name are checked (mqtts:// without\n"
     "                       it trusts the system's authorities)\n"
     "  --tls-cert FILE, --tls-key FILE\n"
     "                       the bridge's own certificate and key (PEM)\n"
     "  --buffer N           messages kept while the broker is away (default 10000;\n"
     "                       the oldest are dropped first and counted)\n",
     RunBridge},
    {"sim", "sim [--demo] [--link PATH] [simulator options]", "run the board simulator in the foreground", kSimDetails,
     RunSim},
    {"autotune", kAutotuneSynopsis, "find kP, kI and kD from the board's relay oscillation", kAutotuneDetails,
     RunAutotune, true},
};

}  // namespace

// The table is a namespace-scope constant, so the reference and the pointers taken from it stay
// valid for the whole program.
const std::vector<Command>& Commands() { return kCommands; }

// Linear search with an exact, case-sensitive comparison, so "Ports" is not found. If two entries
// shared a name, the first would win.
const Command* FindCommand(std::string_view name) {
    for (const Command& c : kCommands) {
        if (c.name == name) {
            return &c;
        }
    }
    // nullptr lets callers treat an unknown command name as a usage error. UsageError accepts
    // nullptr as "no command" and then points to the general help.
    return nullptr;
}

// Gives "kb70ctl (TITLE) VERSION", built from the application title and the version text.
std::string ToolVersionText() {
    return "kb70ctl (" + std::string(kApplicationTitle) + ") " + std::string(kVersionText);
}

// Assembles the whole page in one string and writes it to stdout with a single fputs.
void PrintToolHelp() {
    std::string text(kToolUsage);
    text += "\nConfigures and monitors a KB70 thermoelectric regulator board over its serial port.\n\n";
    text += kOptionsHelp;
    text += "\nCommands:\n";
    // Commands are listed in table order, so moving an entry in kCommands also moves it in the
    // help.
    for (const Command& c : kCommands) {
        // Summaries in one column; a synopsis that reaches it puts its
        // summary on the next line, so options and summary do not run together.
        constexpr std::size_t kColumn = 48;
        std::string line = "  " + std::string(c.synopsis);
        // The +2 keeps at least two spaces between synopsis and summary. A line of 46 characters
        // becomes 48 after padding, leaving a two-space gap. A line of 47 characters fails the
        // test, so its summary goes on the next line, indented 48 spaces.
        if (line.size() + 2 > kColumn) {
            line += "\n" + std::string(kColumn, ' ');
        } else {
            // Pads the shorter lines to the column. For example, "  ports" (7 characters) gets 41
            // spaces before its summary.
            line.resize(kColumn, ' ');
        }
        text += line + std::string(c.summary) + "\n";
    }
    text += "\n";
    text += kExitHelp;
    std::fputs(text.c_str(), stdout);
}

// The single-command page: its usage line, the summary as a sentence, its details, then the same
// global options and exit statuses as the general help.
void PrintCommandHelp(const Command& command) {
    std::string text = "Usage: kb70ctl [options] " + std::string(command.synopsis) + "\n";
    std::string summary(command.summary);
    // Summaries are written lower case and without a full stop for the command list. Here the
    // first letter is raised and a "." added, so "list the serial ports present, one a line"
    // becomes "List the serial ports present, one a line.". The unsigned char cast keeps toupper
    // defined for bytes above 127.
    if (!summary.empty()) {
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    }
    text += summary + ".\n\n" + std::string(command.details) + "\n";
    text += kOptionsHelp;
    text += "\n";
    text += kExitHelp;
    std::fputs(text.c_str(), stdout);
}

// Writes to stderr, not stdout, so usage errors never mix with a command's normal or JSON output.
// It returns kExitUsage (2) so a Run function can simply return its result.
int UsageError(const std::string& text, const Command* command) {
    // A known command points to its own help page, and nullptr points to the general one.
    // ParseInvocation passes only the text, so its errors always suggest "kb70ctl --help".
    std::string hint = command != nullptr ? "kb70ctl " + std::string(command->name) + " --help" : "kb70ctl --help";
    std::fprintf(stderr, "kb70ctl: %s (try %s)\n", text.c_str(), hint.c_str());
    return kExitUsage;
}

// Copies only the options that were actually given, leaving each other setting as the profile had
// it.
void SettingOverrides::ApplyTo(GlobalSettings& settings) const {
    if (port) {
        settings.port = *port;
    }
    if (speed) {
        settings.speed = *speed;
    }
    if (boot_speed) {
        settings.boot_speed = *boot_speed;
    }
    if (ieee) {
        settings.ieee = *ieee;
    }
    if (celsius) {
        settings.celsius = *celsius;
    }
    // Service mode can only be switched on here, never off. ParseInvocation only ever stores true
    // in this override, so a profile that already enables supermode keeps it.
    if (service) {
        settings.supermode = true;
    }
    if (reply_timeout_ms) {
        settings.reply_timeout_ms = *reply_timeout_ms;
    }
}

// Walks argv once. Global options are recognised anywhere, even after the command. The first bare
// word becomes the command, and every other argument after it goes to inv.args in order. On any
// error the message is printed here and nullopt is returned.
std::optional<Invocation> ParseInvocation(int argc, char** argv) {
    Invocation inv;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Set by a "--" that follows the command: every later argument reaches the command
        // verbatim, even one that looks like a global option.
        if (options_ended) {
            inv.args.push_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // Only long options may carry "=value". For "--speed=9600" the name is "--speed" and the
        // inline value is "9600". "-h" and plain words keep the whole argument as their name, even
        // if it contains '='.
        const std::string name = arg.starts_with("--") ? arg.substr(0, eq) : arg;
        const bool has_inline = arg.starts_with("--") && eq != std::string::npos;
        // Without an inline value, the next argument is consumed as the value whatever it looks
        // like. "--port --json" gives a port named "--json". The ++i advances the outer loop past
        // the consumed argument.
        auto value = [&]() -> std::optional<std::string> {
            if (has_inline) {
                return arg.substr(eq + 1);
            }
            if (i + 1 < argc) {
                return std::string(argv[++i]);
            }
            // UsageError's status is ignored here. The lambda signals failure with nullopt, and
            // the caller then returns nullopt.
            UsageError(name + " needs a value");
            return std::nullopt;
        };
        // A baud rate is a number that ParseNumber accepts within the bounds 50 and 4000000. A
        // missing value has already been reported by value(), so nothing more is printed for it.
        auto baud = [&]() -> std::optional<int32_t> {
            const auto text = value();
            if (!text) {
                return std::nullopt;
            }
            const auto v = ParseNumber(*text, 50, 4000000);
            if (!v) {
                UsageError(name + " takes a baud rate, not '" + *text + "'");
            }
            return v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt;
        };
        // Flags reject an inline value, so "--json=1" is a usage error, not a true. apply runs
        // only when the flag is accepted.
        auto flag = [&](auto apply) {
            if (has_inline) {
                UsageError(name + " takes no value");
                return false;
            }
            apply();
            return true;
        };

        if (name == "--port") {
            const auto v = value();
            if (!v) {
                return std::nullopt;
            }
            // Catches "--port=" and an empty following argument. An empty path would otherwise
            // replace the profile's port.
            if (v->empty()) {
                UsageError("--port needs a device path");
                return std::nullopt;
            }
            inv.overrides.port = QString::fromStdString(*v);
        } else if (name == "--speed") {
            // The result is stored and tested in one step. A bad rate leaves the override empty,
            // and parsing is abandoned.
            if (!(inv.overrides.speed = baud())) {
                return std::nullopt;
            }
        } else if (name == "--boot-speed") {
            if (!(inv.overrides.boot_speed = baud())) {
                return std::nullopt;
            }
        } else if (name == "--reply-timeout") {
            const auto text = value();
            if (!text) {
                return std::nullopt;
            }
            const auto ms = ParseNumber(*text, kMinReplyTimeoutMs, kMaxReplyTimeoutMs);
            if (!ms) {
                UsageError("--reply-timeout takes milliseconds from " + std::to_string(kMinReplyTimeoutMs) + " to " +
                           std::to_string(kMaxReplyTimeoutMs) + ", not '" + *text + "'");
                return std::nullopt;
            }
            // The cast cannot overflow, because ParseNumber has already kept the value between 10
            // and 60000.
            inv.overrides.reply_timeout_ms = static_cast<int32_t>(*ms);
        } else if (name == "--ieee" || name == "--no-ieee") {
            // A later --ieee or --no-ieee overrides an earlier one, so the last one given wins.
            // The celsius pair behaves the same.
            if (!flag([&] { inv.overrides.ieee = name == "--ieee"; })) {
                return std::nullopt;
            }
        } else if (name == "--celsius" || name == "--fahrenheit") {
            if (!flag([&] { inv.overrides.celsius = name == "--celsius"; })) {
                return std::nullopt;
            }
        } else if (name == "--service") {
            if (!flag([&] { inv.overrides.service = true; })) {
                return std::nullopt;
            }
        } else if (name == "--json") {
            if (!flag([&] { inv.json = true; })) {
                return std::nullopt;
            }
        } else if (arg == "--version" && inv.command.empty()) {
            inv.version = true;
        } else if (!inv.command.empty()) {
            if (arg == "--") {
                options_ended = true;
            }
            inv.args.push_back(arg);  // the command's own; "--" stays for it too
        } else if (arg == "--help" || arg == "-h") {
            inv.help = true;
        } else if (arg.starts_with("-")) {
            UsageError("unknown option " + arg);
            return std::nullopt;
        } else {
            // The first word that is not an option is the command. It is not looked up here, so an
            // unknown name still reaches the caller.
            inv.command = arg;
        }
    }
    return inv;
}

}  // namespace kb70::ctl
