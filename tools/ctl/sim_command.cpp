// "sim": the board simulator in the foreground, the same simulator library
// as the kb70sim program, with the same options.

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "args.h"
#include "cli.h"
#include "interrupt.h"
#include "sim/simulator.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

std::optional<double> ParseReal(const std::string& text, double low, double high)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(v >= low && v <= high))
        return std::nullopt;
    return v;
}

}  // namespace

int RunSim(Context& context)
{
    const Command& command = *FindCommand(context.command);
    CommandArgs args(command, context.args,
                     ArgSpec()
                         .Flags({"--no-tag", "--silent", "--echo-only", "--bootloader", "--locked"})
                         .Options({"--link", "--version", "--tag", "--form7-values", "--rate", "--baud", "--ambient",
                                   "--startup-delay", "--garble", "--hang-up-after", "--board-id",
                                   "--flash-dump"}));
    if (args.ShouldStop())
        return args.EarlyExit();

    sim::SimOptions options;
    bool bad = false;
    auto real = [&](std::string_view name, double low, double high) -> std::optional<double> {
        const auto text = args.Value(name);
        if (!text)
            return std::nullopt;
        const auto v = ParseReal(*text, low, high);
        if (!v) {
            UsageError(std::string(name) + ": bad value '" + *text + "'", &command);
            bad = true;
        }
        return v;
    };
    if (const auto v = args.Value("--link"))
        options.link_path = *v;
    if (const auto v = args.Value("--version"))
        options.identity.version = *v;
    if (const auto v = args.Value("--tag"))
        options.identity.format_tag = *v;
    if (args.Has("--no-tag"))
        options.identity.format_tag.clear();
    if (const auto v = args.Number("--form7-values", 25, 28)) {
        if (*v == 26) {
            UsageError("--form7-values takes 25, 27 or 28", &command);
            return kExitUsage;
        }
        options.form7_values = static_cast<int>(*v);
    }
    if (const auto v = real("--rate", 0.1, 10000))
        options.lines_per_second = *v;
    if (const auto v = args.Number("--baud", 0, 10000000))
        options.baud = static_cast<int>(*v);
    if (const auto v = real("--ambient", -60, 100))
        options.plant.ambient_c = *v;
    if (const auto v = real("--startup-delay", 0, 3600))
        options.plant.startup_delay_s = *v;
    options.faults.silent = args.Has("--silent");
    options.faults.echo_only = args.Has("--echo-only");
    if (const auto v = args.Number("--garble", 0, 1000000000))
        options.faults.garble_every = static_cast<int>(*v);
    if (const auto v = args.Number("--hang-up-after", 0, 1000000000))
        options.faults.hang_up_after = static_cast<int>(*v);
    options.bootloader.enabled = args.Has("--bootloader");
    options.bootloader.locked = args.Has("--locked");
    if (const auto v = args.Value("--board-id")) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(v->c_str(), &end, 16);
        if (v->empty() || *end != '\0' || id > 0xFFFFFFFFul) {
            UsageError("--board-id: bad value '" + *v + "'", &command);
            return kExitUsage;
        }
        options.bootloader.id = static_cast<int32_t>(id);
    }
    const std::string flash_dump = args.Value("--flash-dump").value_or(std::string());
    if (!flash_dump.empty() && !options.bootloader.enabled) {
        UsageError("--flash-dump needs --bootloader", &command);
        return kExitUsage;
    }
    if (bad || args.Failed())
        return kExitUsage;

    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(&error)) {
        context.terminal.Err("kb70ctl sim: " + error);
        return kExitFile;
    }
    context.terminal.Out(simulator.DevicePath());

    // Until Ctrl+C or SIGTERM: the watcher's pipe becomes readable.
    pollfd fd{context.interrupt.Fd(), POLLIN, 0};
    while (!context.interrupt.Requested()) {
        if (::poll(&fd, 1, fd.fd >= 0 ? -1 : 200) < 0 && errno != EINTR)
            break;
    }
    simulator.Stop();
    if (!flash_dump.empty()) {
        const std::vector<uint8_t> image = simulator.FlashImage();
        std::ofstream file(flash_dump, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        file.close();
        if (file.fail()) {
            context.terminal.Err("kb70ctl sim: cannot write the flash image to " + flash_dump);
            return kExitFile;
        }
    }
    return kExitOk;
}

}  // namespace kb70::ctl
