// kb70ctl: the command-line face of the KB70 configuration tool. Parses the
// options, loads the per-user profile (read only), applies the overrides and
// runs one command on the main thread with a QCoreApplication for the
// connection's timers.

#include <clocale>
#include <csignal>
#include <cstdio>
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
    if (invocation->command.empty()) {
        if (invocation->help) {
            PrintToolHelp();
            return kExitOk;
        }
        return UsageError("no command given");
    }
    const Command* command = FindCommand(invocation->command);
    if (command == nullptr) {
        return UsageError("unknown command '" + invocation->command + "'");
    }
    if (invocation->help) {
        PrintCommandHelp(*command);
        return kExitOk;
    }

    // The profile the GUI uses, read only: the tool never writes it back.
    // The working folder stays where the user started the tool, so relative
    // file arguments mean what the shell means.
    const QString startFolder = kb70::CurrentWorkingFolder().value_or(QString());
    kb70::GlobalSettings settings = kb70::LoadSettings(*kb70::OpenUserProfile(), startFolder);
    invocation->overrides.ApplyTo(settings);

    Terminal terminal;
    InterruptWatcher interrupt;
    Context context{settings,         terminal,
                    interrupt,        invocation->command,
                    invocation->args, kb70::ProgramNameOf(QCoreApplication::applicationFilePath())};
    return command->run(context);
}
