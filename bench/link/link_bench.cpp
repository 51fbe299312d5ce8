// Round trip of one register read over a pseudo-terminal: through TSerial
// (reader thread, line sorting, waiting exchange) against a bare write/read
// ping-pong with the same bytes, and the CPU an exchange burns while the board
// is slow to answer.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link/serial.h"
#include "support/pty_pair.h"

namespace {

using kb70::TSerial;
using kb70::test::PtyPair;

constexpr char kCommand[] = "$R5?\r";
constexpr char kAnswer[] = "$R5?\r\n1.5\r\n";  // echo and one reply line

// The board: answers every carriage-return-terminated command with kAnswer,
// optionally after a delay.
class Responder {
public:
    // thread_ is declared last, so it starts only after pty_, delay_ and stop_ hold their values;
    // moving the field would let Run read them uninitialised.
    Responder(PtyPair& pty, std::chrono::milliseconds delay)
        : pty_(pty),
          delay_(delay),
          stop_(eventfd(0, EFD_CLOEXEC)),
          thread_([this] { Run(); }) {}
    // Writing to the eventfd wakes the poll in Run, which then returns, so join cannot hang on an
    // idle pty; the descriptor is closed only after the join, so the thread never polls a closed
    // descriptor. If a delay is set, the join can also wait out a sleep already under way.
    ~Responder() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }

private:
    void Run() {
        for (;;) {
            pollfd fds[2] = {{stop_, POLLIN, 0}, {pty_.MasterFd(), POLLIN, 0}};
            // Blocks with no timeout until either a stop signal or command bytes arrive; a poll
            // error or any event on the eventfd ends the thread.
            if (poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
                return;
            }
            char buffer[256];
            // A single read may hold several commands, and each carriage return gets its own
            // answer; a read that returns zero or -1 leaves the loop with nothing to do.
            const ssize_t n = ::read(pty_.MasterFd(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\r') {
                    if (delay_.count() > 0) {
                        std::this_thread::sleep_for(delay_);
                    }
                    pty_.Write(kAnswer);
                }
            }
        }
    }

    PtyPair& pty_;
    std::chrono::milliseconds delay_;
    int stop_;
    std::thread thread_;
};

// Counts only the calling thread's CPU time, so the responder thread's work is left out of the
// figures that use it.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The bare client: writes the command and reads until both answer lines
// have ended.
class RawClient {
public:
    // Raw mode turns off echo and carriage-return translation on the pty, so RoundTrip can count
    // the '\r' bytes of kAnswer exactly as sent.
    explicit RawClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~RawClient() { ::close(fd_); }

    void RoundTrip() {
        [[maybe_unused]] const ssize_t w = ::write(fd_, kCommand, sizeof kCommand - 1);
        int lines = 0;
        // kAnswer holds two '\r', so the loop stops after both lines. poll waits at most 1 s; a
        // non-blocking read with nothing to give returns -1, and the loop simply polls again.
        while (lines < 2) {
            pollfd pfd{fd_, POLLIN, 0};
            poll(&pfd, 1, 1000);
            char buffer[64];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                lines += buffer[i] == '\r' ? 1 : 0;
            }
        }
    }

private:
    int fd_;
};

void BM_RawRoundTrip(benchmark::State& state) {
    PtyPair pty;
    RawClient client(pty.SlavePath());
    Responder responder(pty, std::chrono::milliseconds(0));
    // Each iteration is one whole round trip. Real time is used because most of it is spent
    // waiting off the CPU.
    for (auto _ : state) {
        client.RoundTrip();
    }
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

void BM_SerialExchange(benchmark::State& state) {
    PtyPair pty;
    Responder responder(pty, std::chrono::milliseconds(0));
    TSerial serial;
    if (serial.Open(pty.SlavePath(), 115200) != TSerial::kOk) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        float value = 0;
        // 1.5 is exactly representable as a float, so an exact comparison checks that the reply
        // was parsed correctly.
        if (serial.ReadRegisterReal(5, value) != TSerial::kOk || value != 1.5f) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    serial.Close();
}
BENCHMARK(BM_SerialExchange)->UseRealTime();

// Both round trips in turn, so that machine load hits them alike; the counter
// is the exchange's time over the bare round trip's.
void BM_ExchangeOverRawRatio(benchmark::State& state) {
    // Separate pty pairs and responders keep the bare traffic and the TSerial traffic from mixing
    // on one line.
    PtyPair rawPty;
    RawClient client(rawPty.SlavePath());
    Responder rawResponder(rawPty, std::chrono::milliseconds(0));
    PtyPair serialPty;
    Responder serialResponder(serialPty, std::chrono::milliseconds(0));
    TSerial serial;
    if (serial.Open(serialPty.SlavePath(), 115200) != TSerial::kOk) {
        state.SkipWithError("open failed");
        return;
    }
    double raw = 0;
    double exchange = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        client.RoundTrip();
        const auto t1 = std::chrono::steady_clock::now();
        float value = 0;
        if (serial.ReadRegisterReal(5, value) != TSerial::kOk) {
            state.SkipWithError("exchange failed");
            break;
        }
        const auto t2 = std::chrono::steady_clock::now();
        raw += std::chrono::duration<double>(t1 - t0).count();
        exchange += std::chrono::duration<double>(t2 - t1).count();
    }
    // kAvgIterations divides by the iteration count, giving microseconds per round trip. For
    // example, 40 µs raw and 120 µs exchange give an exchange_over_raw of 3.
    state.counters["raw_us"] = benchmark::Counter(raw * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["exchange_us"] = benchmark::Counter(exchange * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["exchange_over_raw"] = raw > 0 ? exchange / raw : 0;
    serial.Close();
}
BENCHMARK(BM_ExchangeOverRawRatio)->UseRealTime();

// CPU time of the waiting thread while the board takes 50 ms per answer.
void BM_SlowBoardExchangeCpu(benchmark::State& state) {
    PtyPair pty;
    // Each answer arrives at least 50 ms after its command, so a thread that waits without
    // spinning should show a cpu_share near zero: for example, 0.5 ms of CPU over 50 ms gives
    // 0.01.
    Responder responder(pty, std::chrono::milliseconds(50));
    TSerial serial;
    if (serial.Open(pty.SlavePath(), 115200) != TSerial::kOk) {
        state.SkipWithError("open failed");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        float value = 0;
        if (serial.ReadRegisterReal(5, value) != TSerial::kOk) {
            state.SkipWithError("exchange failed");
            break;
        }
        cpu += ThreadCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["cpu_us_per_exchange"] = benchmark::Counter(cpu * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
    serial.Close();
}
// A fixed 20 iterations keeps the run to about 1 s, since each iteration takes at least 50 ms.
BENCHMARK(BM_SlowBoardExchangeCpu)->UseRealTime()->Iterations(20);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
