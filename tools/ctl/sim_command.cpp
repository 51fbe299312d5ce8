// "sim": the board simulator in the foreground, the same simulator library
// and the same options (sim/sim_args.h) as the kb70sim program.

#include <poll.h>

#include <cerrno>

#include "cli.h"
#include "interrupt.h"
#include "sim/sim_args.h"
#include "sim/simulator.h"
#include "terminal.h"

namespace kb70::ctl {

int RunSim(Context& context) {
    const Command& command = *FindCommand(context.command);
    std::string error;
    const auto args = sim::ParseSimArgs(context.args, &error);
    if (!args) {
        return UsageError(error, &command);
    }
    if (args->help) {
        PrintCommandHelp(command);
        return kExitOk;
    }

    sim::Simulator simulator(args->options);
    sim::ApplySimArgs(*args, simulator);
    if (!simulator.Start(&error)) {
        context.terminal.Err("kb70ctl sim: " + error);
        return kExitFile;
    }
    context.terminal.Out(simulator.DevicePath());

    // Until Ctrl+C or SIGTERM: the watcher's pipe becomes readable.
    pollfd fd{context.interrupt.Fd(), POLLIN, 0};
    while (!context.interrupt.Requested()) {
        if (::poll(&fd, 1, fd.fd >= 0 ? -1 : 200) < 0 && errno != EINTR) {
            break;
        }
    }
    simulator.Stop();
    if (!sim::WriteFlashDump(*args, simulator, &error)) {
        context.terminal.Err("kb70ctl sim: " + error);
        return kExitFile;
    }
    return kExitOk;
}

}  // namespace kb70::ctl
