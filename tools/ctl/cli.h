#pragma once
// Shared pieces of the kb70ctl command-line tool: exit codes, the parsed
// invocation, the context every command runs with, and the command table.
// Everything here runs on the main thread (the tool's user-interface thread).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/settings.h"

namespace kb70 {
struct ParameterReport;
}

namespace kb70::ctl {

class Terminal;
class InterruptWatcher;

enum ExitCode : int {
    kExitOk = 0,
    kExitBoard = 1,          // the board or the protocol failed; output that cannot be written
    kExitDiffer = 1,         // "diff": the documents (or the document and the board) differ
    kExitUsage = 2,          // wrong usage
    kExitFile = 3,           // a file that cannot be read or written
    kExitInterrupted = 130,  // Ctrl+C before a command with a count reached it
};

// Options that override the profile's settings; unset ones leave them.
struct SettingOverrides {
    std::optional<QString> port;
    std::optional<int32_t> speed;
    std::optional<int32_t> boot_speed;
    std::optional<bool> ieee;
    std::optional<bool> celsius;
    bool service = false;
    std::optional<int32_t> reply_timeout_ms;  // --reply-timeout

    void ApplyTo(GlobalSettings& settings) const;
};

struct Invocation {
    SettingOverrides overrides;
    bool json = false;              // --json: results as JSON on stdout
    bool version = false;           // --version before the command
    bool help = false;              // --help before the command
    std::string command;            // empty: none given
    std::vector<std::string> args;  // everything after the command
};

// Parses the options before the command. Returns nullopt and prints the
// reason on stderr for wrong usage.
std::optional<Invocation> ParseInvocation(int argc, char** argv);

struct Context {
    GlobalSettings& settings;  // profile + overrides; never written back
    Terminal& terminal;
    InterruptWatcher& interrupt;
    std::string command;            // the command's name
    std::vector<std::string> args;  // its arguments
    std::string program_name;       // "kb70ctl"
    bool json = false;              // --json
    std::string profile_path;       // the per-user profile the settings came from
};

struct Command {
    std::string_view name;
    std::string_view synopsis;  // "download FILE.vh"
    std::string_view summary;   // one line for the overview
    std::string_view details;   // the command's own --help text after the usage line
    int (*run)(Context&);
    bool json = false;  // takes --json
};

const std::vector<Command>& Commands();
const Command* FindCommand(std::string_view name);

void PrintToolHelp();
void PrintCommandHelp(const Command& command);
// "kb70ctl (ZO_Zivareriz) VA_Zodararer 1.0.1"
std::string ToolVersionText();

// "kb70ctl: <text>" and a hint on stderr; returns kExitUsage.
int UsageError(const std::string& text, const Command* command = nullptr);

// The commands, each in its own file.
int RunPorts(Context& context);
int RunNew(Context& context);
int RunShow(Context& context);
int RunDiff(Context& context);
int RunVersion(Context& context);
int RunDownload(Context& context);
int RunUpload(Context& context);
int RunMonitor(Context& context);
int RunLog(Context& context);
int RunFlash(Context& context);
int RunControl(Context& context);  // stop, start, save-flash, ... by context.command
int RunSim(Context& context);
int RunAutotune(Context& context);
extern const std::string_view kAutotuneSynopsis;
extern const std::string_view kAutotuneDetails;
int RunGet(Context& context);
int RunSet(Context& context);
int RunConfig(Context& context);
int RunBridge(Context& context);
// The --board forms of show and diff.
int RunShowBoard(Context& context);
int RunDiffBoard(Context& context, const std::string& path);
// The report as text, or with --json as one object.
void PrintReport(Context& context, const ParameterReport& report);

}  // namespace kb70::ctl
