// kb70ctl: the command-line face of the KB70 configuration tool. Parses the
// options, loads the per-user profile (read only), applies the overrides and
// runs one command on the main thread with a QCoreApplication for the
// connection's timers. Output that could not be written makes the run fail.

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QSettings>

#include "app/settings.h"
#include "app/settings_startup.h"
#include "cli.h"
#include "interrupt.h"
#include "terminal.h"

int main(int argc, char** argv) {
    using namespace kb70::ctl;

    QCoreApplication app(argc, argv);
    // QCoreApplication took the user's locale; numbers on the wire, in files
    // and on the terminal use the C forms.
    std::setlocale(LC_NUMERIC, "C");
    // A closed output pipe is an error from write(), not a silent death
    // that would leave the board streaming.
    std::signal(SIGPIPE, SIG_IGN);

    const std::optional<Invocation> invocation = ParseInvocation(argc, argv);
    if (!invocation) {
        return kExitUsage;
    }
    // Help and version texts go through stdio; a failed write of them is an error too.
    auto stdioResult = [](int code) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            std::fprintf(stderr, "kb70ctl: cannot write the output: %s\n", std::strerror(errno));
            return code == kExitOk ? static_cast<int>(kExitBoard) : code;
        }
        return code;
    };
    if (invocation->command.empty()) {
        if (invocation->help) {
            PrintToolHelp();
            return stdioResult(kExitOk);
        }
        if (invocation->version) {
            std::printf("%s\n", ToolVersionText().c_str());
            return stdioResult(kExitOk);
        }
        return UsageError("no command given");
    }
    if (invocation->version) {
        return UsageError("--version comes alone, without a command");
    }
    const Command* command = FindCommand(invocation->command);
    if (command == nullptr) {
        return UsageError("unknown command '" + invocation->command + "'");
    }
    if (invocation->help) {
        PrintCommandHelp(*command);
        return stdioResult(kExitOk);
    }
    if (invocation->json && !command->json) {
        return UsageError("--json is not available for " + invocation->command, command);
    }

    // The profile the GUI uses, read only: the tool never writes it back.
    // The working folder stays where the user started the tool, so relative
    // file arguments mean what the shell means.
    const QString startFolder = kb70::CurrentWorkingFolder().value_or(QString());
    const std::unique_ptr<QSettings> profile = kb70::OpenUserProfile();
    kb70::GlobalSettings settings = kb70::LoadSettings(*profile, startFolder);
    invocation->overrides.ApplyTo(settings);

    Terminal terminal;
    InterruptWatcher interrupt;
    Context context{settings,         terminal,
                    interrupt,        invocation->command,
                    invocation->args, kb70::ProgramNameOf(QCoreApplication::applicationFilePath()),
                    invocation->json, profile->fileName().toStdString()};
    const int code = command->run(context);

    // Results that did not reach stdout must not pass for success. A reader
    // that went away during "monitor" is its normal end (as "| head" does).
    const int error = terminal.OutputError();
    if (error != 0 && !(command->name == "monitor" && error == EPIPE)) {
        terminal.Err(std::string("kb70ctl: cannot write the output: ") + std::strerror(error));
        return code == kExitOk ? static_cast<int>(kExitBoard) : code;
    }
    return stdioResult(code);
}
