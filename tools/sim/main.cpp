// kb70sim: runs the board simulator in the foreground until SIGINT or SIGTERM.
// Prints the slave device path on stdout (one line) so scripts can read it.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace {

void PrintHelp()
{
    std::puts(
        "Usage: kb70sim [options]\n"
        "Simulates a KB70 regulator board on a pseudo-terminal and prints its device path.\n"
        "\n"
        "  --link PATH           place a symbolic link PATH to the device (removed on exit)\n"
        "  --version TEXT        reply to $V (default \"KB70 Regulator v2.15\")\n"
        "  --tag TAG             parameter-format tag in the reply to $v (default PRMF_v1.7a)\n"
        "  --no-tag              reply to $v without a tag\n"
        "  --form7-values N      values in a form 7 line: 25, 27 or 28 (default 25)\n"
        "  --rate N              runtime lines a second (default 20)\n"
        "  --baud N              send no faster than N baud, 10 bits a byte (default: unpaced)\n"
        "  --ambient C           ambient temperature, degrees C (default 22)\n"
        "  --startup-delay S     seconds of board time with the startup-delay bit (default 2)\n"
        "  --silent              receive but never answer\n"
        "  --echo-only           echo commands but send no reply lines\n"
        "  --garble N            make every Nth runtime line invalid\n"
        "  --hang-up-after N     close the device after N commands\n"
        "  --no-bootloader       a board without bootloader: \"$B\" is an unknown command\n"
        "  --board-id HEX        bootloader id (default 1A5)\n"
        "  --locked              the bootloader reports itself locked\n"
        "  --app-baud N          ignore commands to the regulator unless the PC set N baud\n"
        "  --boot-baud N         ignore commands to the bootloader unless the PC set N baud\n"
        "  --bootloader-silent   the bootloader never answers (no board)\n"
        "  --wrong-address-after N       answer address commands after the Nth with another address\n"
        "  --wrong-data-address-after N  answer data commands after the Nth with another address\n"
        "  --flash-dump PATH     on exit write the flash image (address 0 up to the highest byte\n"
        "                        programmed, 0xFF where nothing was) to PATH\n"
        "  --help                show this text");
}

std::optional<double> ToNumber(const char* text)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0')
        return std::nullopt;
    return v;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

}  // namespace

int main(int argc, char** argv)
{
    kb70::sim::SimOptions options;
    std::string flash_dump;
    bool silent_bootloader = false;
    std::optional<int> wrong_address_after;
    std::optional<int> wrong_data_address_after;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kb70sim: %s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&](double low, double high) {
            const char* text = value();
            const auto v = ToNumber(text);
            if (!v || *v < low || *v > high) {
                std::fprintf(stderr, "kb70sim: bad value '%s' for %s\n", text, argv[i - 1]);
                std::exit(2);
            }
            return *v;
        };

        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--link") {
            options.link_path = value();
        } else if (arg == "--version") {
            options.identity.version = value();
        } else if (arg == "--tag") {
            options.identity.format_tag = value();
        } else if (arg == "--no-tag") {
            options.identity.format_tag.clear();
        } else if (arg == "--form7-values") {
            const int n = static_cast<int>(number(25, 28));
            if (n != 25 && n != 27 && n != 28) {
                std::fprintf(stderr, "kb70sim: --form7-values takes 25, 27 or 28\n");
                return 2;
            }
            options.form7_values = n;
        } else if (arg == "--rate") {
            options.lines_per_second = number(0.1, 10000);
        } else if (arg == "--baud") {
            options.baud = static_cast<int>(number(0, 10000000));
        } else if (arg == "--ambient") {
            options.plant.ambient_c = number(-60, 100);
        } else if (arg == "--startup-delay") {
            options.plant.startup_delay_s = number(0, 3600);
        } else if (arg == "--silent") {
            options.faults.silent = true;
        } else if (arg == "--echo-only") {
            options.faults.echo_only = true;
        } else if (arg == "--garble") {
            options.faults.garble_every = static_cast<int>(number(0, 1e9));
        } else if (arg == "--hang-up-after") {
            options.faults.hang_up_after = static_cast<int>(number(0, 1e9));
        } else if (arg == "--bootloader") {
            options.bootloader.enabled = true;  // the default; kept for scripts that ask for it
        } else if (arg == "--no-bootloader") {
            options.bootloader.enabled = false;
        } else if (arg == "--board-id") {
            const char* text = value();
            char* end = nullptr;
            const unsigned long id = std::strtoul(text, &end, 16);
            if (end == text || *end != '\0' || id > 0xFFFFFFFFul) {
                std::fprintf(stderr, "kb70sim: bad value '%s' for --board-id\n", text);
                return 2;
            }
            options.bootloader.id = static_cast<int32_t>(id);
        } else if (arg == "--locked") {
            options.bootloader.locked = true;
        } else if (arg == "--app-baud") {
            options.speeds.application = static_cast<int>(number(0, 10000000));
        } else if (arg == "--boot-baud") {
            options.speeds.bootloader = static_cast<int>(number(0, 10000000));
        } else if (arg == "--bootloader-silent") {
            options.bootloader.enabled = true;
            silent_bootloader = true;
        } else if (arg == "--wrong-address-after") {
            wrong_address_after = static_cast<int>(number(0, 1e9));
        } else if (arg == "--wrong-data-address-after") {
            wrong_data_address_after = static_cast<int>(number(0, 1e9));
        } else if (arg == "--flash-dump") {
            flash_dump = value();
        } else {
            std::fprintf(stderr, "kb70sim: unknown option %s (try --help)\n", argv[i]);
            return 2;
        }
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if ((!flash_dump.empty() || wrong_address_after || wrong_data_address_after) && !options.bootloader.enabled) {
        std::fprintf(stderr, "kb70sim: --flash-dump and --wrong-*-after need the bootloader (drop --no-bootloader)\n");
        return 2;
    }

    kb70::sim::Simulator simulator(options);
    simulator.SetBootloaderSilent(silent_bootloader);
    simulator.AnswerWrongAddressAfter(wrong_address_after);
    simulator.AnswerWrongDataAddressAfter(wrong_data_address_after);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "kb70sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", simulator.DevicePath().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    simulator.Stop();
    if (!flash_dump.empty() && !WriteFile(flash_dump, simulator.FlashImage())) {
        std::fprintf(stderr, "kb70sim: cannot write the flash image to %s\n", flash_dump.c_str());
        return 1;
    }
    return 0;
}
