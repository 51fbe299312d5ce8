// kb70_soak: hours of streaming through the real serial engine, to show that
// no runtime line is lost and the memory stays flat.
//
// The board simulator (in this process, on its pty) streams form 7 at a high
// rate to a BoardSession, the program's own composition of TSerial, the
// RuntimeMonitor and the RegulatorConnection with its timers, on a Qt event
// loop as in the GUI. A log file is recording throughout and is closed and a
// new one started every minute, the unit switches every minute, and every few
// minutes the connection is closed and opened again (Disconnect, Connect:
// stream off, port closed, port opened, stream on). At the end every log file
// is read back.
//
// The report: lines the simulator sent, valid records, per log file the lines
// and the first and last board counter (gaps, repeats), the lines that came
// while one file was closed and the next opened, and the resident memory at
// the start, after the first minute and at the end. Exit status 0 when every
// line is accounted for and the memory grew less than 1 MiB after the first
// minute.
//
// Not a test: run it by hand, e.g. `kb70_soak --minutes 60`.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include "app/settings.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "runtime/logg_file.h"
#include "runtime/runtime_monitor.h"
#include "sim/simulator.h"

namespace kb70 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    std::chrono::seconds duration = 10min;
    double rate = 1000;  // lines a second
    std::chrono::seconds log_period = 1min;
    std::chrono::seconds port_period = 3min;
    std::optional<fs::path> keep_logs;  // folder for the log files; default: a temporary one, removed
};

const char* kUsage =
    "usage: kb70_soak [--minutes N | --seconds N] [--rate LINES_PER_SECOND] [--log-every SECONDS]\n"
    "                 [--port-every SECONDS] [--keep-logs FOLDER]\n"
    "Streams form 7 from the simulator through the serial engine and the record path (default: 10 minutes\n"
    "at 1000 lines a second, a new log file every minute, the port closed and opened every 3 minutes)\n"
    "and reports whether every line was accounted for and the memory stayed flat.\n";

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        auto number = [&]() { return std::strtod(argv[++i], nullptr); };
        if (arg == "--minutes" && has_value) {
            o.duration = std::chrono::seconds(static_cast<int64_t>(number() * 60));
        } else if (arg == "--seconds" && has_value) {
            o.duration = std::chrono::seconds(static_cast<int64_t>(number()));
        } else if (arg == "--rate" && has_value) {
            o.rate = number();
        } else if (arg == "--log-every" && has_value) {
            o.log_period = std::chrono::seconds(static_cast<int64_t>(number()));
        } else if (arg == "--port-every" && has_value) {
            o.port_period = std::chrono::seconds(static_cast<int64_t>(number()));
        } else if (arg == "--keep-logs" && has_value) {
            o.keep_logs = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (o.duration <= 0s || o.rate <= 0 || o.log_period <= 0s || o.port_period <= 0s) {
        return std::nullopt;
    }
    return o;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Board counters in the order they came, checked for gaps and repeats.
struct CounterRun {
    uint64_t count = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint64_t gaps = 0;     // jumps forward by more than one
    uint64_t repeats = 0;  // a counter not above the one before

    void Add(uint32_t counter) {
        if (count == 0) {
            first = counter;
        } else if (counter > last + 1) {
            ++gaps;
        } else if (counter <= last) {
            ++repeats;
        }
        last = counter;
        ++count;
    }
    bool Clean() const { return gaps == 0 && repeats == 0; }
};

// The sample lines of one log file, by their board counter (first column).
CounterRun ReadLogFile(const fs::path& path, bool& stopped) {
    std::ifstream in(path, std::ios::binary);
    CounterRun run;
    std::string line;
    stopped = false;
    while (std::getline(in, line)) {
        if (line.starts_with("STOP LOGG")) {
            stopped = true;
        }
        if (line.size() < 9 || line[8] != '\t' || line.find_first_not_of("0123456789") != 8) {
            continue;  // header, hyphens, column names, closing block
        }
        run.Add(static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10)));
    }
    return run;
}

class FolderChooser final : public LogFileChooser {
public:
    explicit FolderChooser(fs::path folder) : folder_(std::move(folder)) {}
    std::optional<fs::path> ChooseLogFile(const std::string& proposed) override {
        files_.push_back(folder_ / (proposed + ".txt"));
        return files_.back();
    }
    const std::vector<fs::path>& Files() const { return files_; }

private:
    fs::path folder_;
    std::vector<fs::path> files_;
};

class QuietSink final : public RuntimeSink {
public:
    void FlashLed(Lamp, int) override {}
    void FlashAlarms(uint16_t, uint16_t) override {}
    void AddChartSample(RuntimeRecord) override {}
    void ShowStatus(std::string_view text) override {
        if (text == kLogWriteErrorStatus) {
            std::fprintf(stderr, "soak: %.*s\n", static_cast<int>(text.size()), text.data());
        }
    }
};

// Shows the status lines that mean trouble (the board silent, a command failing).
class StatusView final : public ConnectionView {
public:
    void ShowStatusLine(std::string_view line) override {
        if (line.find("error") != std::string_view::npos) {
            ++errors;
            std::fprintf(stderr, "soak: status \"%.*s\"\n", static_cast<int>(line.size()), line.data());
        }
    }
    void Redraw() override {}
    void ShowWarning(std::string_view text) override {
        ++errors;
        std::fprintf(stderr, "soak: warning \"%.*s\"\n", static_cast<int>(text.size()), text.data());
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void FlashLed(Lamp, int) override {}

    int errors = 0;
};

std::optional<fs::path> MakeFolder(const Options& options) {
    if (options.keep_logs) {
        fs::create_directories(*options.keep_logs);
        return *options.keep_logs;
    }
    std::string pattern = (fs::temp_directory_path() / "kb70-soak-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return fs::path(pattern);
}

int Run(const Options& options) {
    sim::SimOptions sim_options;
    sim_options.lines_per_second = options.rate;
    sim::Simulator simulator(sim_options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "soak: the simulator does not start: %s\n", error.c_str());
        return 2;
    }
    const auto folder = MakeFolder(options);
    if (!folder) {
        std::perror("soak: no folder for the log files");
        return 2;
    }

    GlobalSettings settings;
    settings.port = QString::fromStdString(simulator.DevicePath());
    settings.ieee = true;  // form 7
    StatusView view;
    QuietSink sink;
    BoardSession session(settings, view, sink);
    RuntimeMonitor& monitor = session.Monitor();
    RegulatorConnection& connection = session.Connection();

    // Recording starts before the stream, so every line lands in a file or
    // arrives while one file is closed and the next opened.
    FolderChooser chooser(*folder);
    LogSettings log_settings;  // every line, no size limit
    log_settings.sample_rate = 0;
    log_settings.limit_size = false;
    if (!monitor.StartLogging(log_settings, chooser) || !connection.Connect()) {
        std::fprintf(stderr, "soak: cannot start\n");
        return 2;
    }
    std::printf("soak: %lld s at %.0f lines/s through %s, logs in %s\n",
                static_cast<long long>(options.duration.count()), options.rate, simulator.DevicePath().c_str(),
                folder->c_str());
    std::fflush(stdout);

    const long rss_start = ResidentKiB();
    long rss_minute = -1;
    long rss_max = rss_start;
    int port_cycles = 0;
    bool failed = false;
    const auto start = Clock::now();

    QTimer log_timer;
    QObject::connect(&log_timer, &QTimer::timeout, [&] {
        monitor.StopLogging();
        settings.celsius = !settings.celsius;
        monitor.SetCelsius(settings.celsius);
        if (!monitor.StartLogging(log_settings, chooser)) {
            std::fprintf(stderr, "soak: a new log file does not open\n");
            failed = true;
            QCoreApplication::exit(2);
        }
    });
    QTimer port_timer;
    QObject::connect(&port_timer, &QTimer::timeout, [&] {
        connection.Disconnect();
        if (!connection.Connect()) {
            failed = true;
            QCoreApplication::exit(2);
        }
        ++port_cycles;
    });
    QTimer memory_timer;
    QObject::connect(&memory_timer, &QTimer::timeout, [&] {
        rss_max = std::max(rss_max, ResidentKiB());
        const auto elapsed = Clock::now() - start;
        if (rss_minute < 0 && elapsed >= 1min) {
            rss_minute = ResidentKiB();
        }
    });
    QTimer progress_timer;
    QObject::connect(&progress_timer, &QTimer::timeout, [&] {
        std::printf(
            "  %3lld min: %llu lines, resident %ld KiB\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - start + 1s).count()),
            static_cast<unsigned long long>(monitor.ValidRecordCount()), ResidentKiB());
        std::fflush(stdout);
    });
    log_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(options.log_period));
    port_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(options.port_period));
    memory_timer.start(1s);
    progress_timer.start(1min);
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(options.duration),
                       [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    if (failed) {
        return 2;
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    connection.Disconnect();
    monitor.StopLogging();
    const long rss_end = ResidentKiB();
    const uint64_t sent = simulator.StreamedLines();
    const uint64_t valid = monitor.ValidRecordCount();

    std::printf("\nran %.0f s, %d port close/open cycles\n", seconds, port_cycles);
    std::printf("lines the simulator sent:   %llu (%.0f a second)\n", static_cast<unsigned long long>(sent),
                static_cast<double>(sent) / seconds);
    std::printf("valid records:              %llu\n", static_cast<unsigned long long>(valid));

    bool logs_ok = !chooser.Files().empty();
    uint64_t logged = 0;
    uint64_t between = 0;  // lines that came while one file was closed and the next opened
    std::optional<CounterRun> previous;
    uint32_t first_counter = 0;
    std::printf("log files:\n");
    for (const fs::path& file : chooser.Files()) {
        bool stopped = false;
        const CounterRun run = ReadLogFile(file, stopped);
        logged += run.count;
        if (run.count > 0) {  // the last file may have opened just as the run ended
            if (!previous) {
                first_counter = run.first;
            } else if (run.first > previous->last) {
                between += run.first - previous->last - 1;
            } else {
                logs_ok = false;  // overlapping files
            }
            previous = run;
        }
        logs_ok = logs_ok && run.Clean() && stopped;
        std::printf("  %s: %llu lines, counter %u .. %u, %llu gaps, %llu repeats%s\n", file.filename().c_str(),
                    static_cast<unsigned long long>(run.count), run.first, run.last,
                    static_cast<unsigned long long>(run.gaps), static_cast<unsigned long long>(run.repeats),
                    stopped ? "" : ", no STOP block");
    }
    const uint32_t last_counter = previous ? previous->last : 0;
    std::printf("logged lines:               %llu, %llu more came while switching files\n",
                static_cast<unsigned long long>(logged), static_cast<unsigned long long>(between));
    std::printf("board counter:              %u .. %u\n", first_counter, last_counter);
    std::printf("resident memory:            start %ld KiB, after 1 min %ld KiB, end %ld KiB, peak %ld KiB\n",
                rss_start, rss_minute, rss_end, rss_max);

    // The simulator counts from 1 and every line it made carries the next number.
    const bool accounted = view.errors == 0 && logs_ok && sent == valid && logged + between == valid &&
                           first_counter == 1 && last_counter == sent;
    const long growth = rss_minute < 0 ? 0 : rss_end - rss_minute;
    const bool flat = growth < 1024;
    std::printf("every line accounted for:   %s\n", accounted ? "yes" : "NO");
    std::printf("memory after the first min: %+ld KiB (%s)\n", growth, flat ? "flat" : "GROWING");
    if (!options.keep_logs) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }
    return accounted && flat ? 0 : 1;
}

}  // namespace
}  // namespace kb70

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto options = kb70::ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kb70::kUsage, stderr);
        return 2;
    }
    return kb70::Run(*options);
}
