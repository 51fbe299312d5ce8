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

namespace kb70::ctl {

class Terminal;
class InterruptWatcher;

enum ExitCode : int {
    kExitOk = 0,
    kExitBoard = 1,   // the board or the protocol failed
    kExitDiffer = 1,  // "diff": the documents differ
    kExitUsage = 2,   // wrong usage
    kExitFile = 3,    // a file that cannot be read or written
};

// Options that override the profile's settings; unset ones leave them.
struct SettingOverrides {
    std::optional<QString> port;
    std::optional<int32_t> speed;
    std::optional<int32_t> boot_speed;
    std::optional<bool> ieee;
    std::optional<bool> celsius;
    bool service = false;

    void ApplyTo(GlobalSettings& settings) const;
};

struct Invocation {
    SettingOverrides overrides;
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
};

struct Command {
    std::string_view name;
    std::string_view synopsis;  // "download FILE.vh"
    std::string_view summary;   // one line for the overview
    std::string_view details;   // the command's own --help text after the usage line
    int (*run)(Context&);
};

const std::vector<Command>& Commands();
const Command* FindCommand(std::string_view name);

void PrintToolHelp();
void PrintCommandHelp(const Command& command);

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

}  // namespace kb70::ctl
