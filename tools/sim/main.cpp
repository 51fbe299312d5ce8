// kb70sim: runs the board simulator in the foreground until SIGINT or SIGTERM.
// Prints the slave device path on stdout (one line) so scripts can read it.
// SIGUSR1 pulls the cable of the simulated USB adapter, the next one plugs it
// in again (a new device path, printed; a --link follows it).
// The options are the simulator library's (sim/sim_args.h), shared with
// "kb70ctl sim".

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim_args.h"
#include "sim/simulator.h"

namespace {

void PrintHelp() {
    std::string text =
        "Usage: kb70sim [options]\n"
        "Simulates a KB70 regulator board on a pseudo-terminal and prints its device path.\n"
        "\n";
    text += kb70::sim::SimOptionsHelp();
    text += "  --help                show this text\n";
    text += "Signal SIGUSR1 unplugs the simulated adapter; the next SIGUSR1 plugs it in again.\n";
    std::fputs(text.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto args = kb70::sim::ParseSimArgs(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!args) {
        std::fprintf(stderr, "kb70sim: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (args->help) {
        PrintHelp();
        return 0;
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kb70::sim::Simulator simulator(args->options);
    kb70::sim::ApplySimArgs(*args, simulator);
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "kb70sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", simulator.DevicePath().c_str());
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&signals, &received) == 0 && received == SIGUSR1) {
        if (!simulator.Unplugged()) {
            std::fprintf(stderr, "kb70sim: unplugged\n");
            simulator.Unplug();
        } else if (simulator.Plug(&error)) {
            std::printf("%s\n", simulator.DevicePath().c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "kb70sim: %s\n", error.c_str());
        }
    }
    simulator.Stop();
    if (!kb70::sim::WriteFlashDump(*args, simulator, &error)) {
        std::fprintf(stderr, "kb70sim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
