// Start-up of the application against the smallest Qt Widgets program,
// started the same way in the same run: each is spawned in turn (same
// environment, same display) until its main window has been painted for the
// first time, when it reports its resident memory and ends. The time is
// taken here, from the spawn to that report.
//
// Usage: startup_bench [RUNS]   (default 10 runs of each; the medians are reported)
// Run it where the application will run (a desktop, or xvfb-run); with
// QT_QPA_PLATFORM=offscreen it measures without a window system.
// Goal: the application takes at most 1.5 times the reference's time and
// less than 80 MB of resident memory.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double ms = 0;
    long rss_kib = 0;
    bool ok = false;
};

// Spawns `argv`, reads its report line, reaps it.
Sample RunOnce(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    std::string line;
    Sample sample;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
        if (line.find('\n') != std::string::npos) {
            sample.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            double reported = 0;
            // A report without a resident size is no measurement.
            sample.ok =
                std::sscanf(line.c_str(), "shown %lf rss %ld", &reported, &sample.rss_kib) == 2 && sample.rss_kib > 0;
            break;
        }
    }
    close(out[0]);
    if (!sample.ok) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return sample;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // A profile and user folder of its own, so the user's settings are not touched.
    char home[] = "/tmp/kb70-startup-bench-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    if (chdir(home) != 0) {  // the application's user folder starts as its working folder
        std::perror("chdir");
        return 1;
    }

    const std::vector<std::string> app = {KB70_APP_PATH, "--startup-probe"};
    const std::vector<std::string> reference = {KB70_MINIMAL_PATH};
    std::vector<double> appMs, refMs, appRss, refRss;
    RunOnce(app);  // warm the file cache for both
    RunOnce(reference);
    for (int i = 0; i < runs; ++i) {
        const Sample a = RunOnce(app);
        const Sample r = RunOnce(reference);
        if (!a.ok || !r.ok) {
            std::fprintf(stderr, "run %d failed (application %s, reference %s)\n", i, a.ok ? "ok" : "no report",
                         r.ok ? "ok" : "no report");
            continue;
        }
        appMs.push_back(a.ms);
        refMs.push_back(r.ms);
        appRss.push_back(static_cast<double>(a.rss_kib));
        refRss.push_back(static_cast<double>(r.rss_kib));
    }
    std::filesystem::remove_all(home);
    if (appMs.empty()) {
        std::fprintf(stderr, "no run completed\n");
        return 1;
    }
    const double app_ms = Median(appMs);
    const double ref_ms = Median(refMs);
    const double app_mb = Median(appRss) / 1024.0;
    const double ref_mb = Median(refRss) / 1024.0;
    std::printf("runs: %zu of each (medians)\n", appMs.size());
    std::printf("zo_zivareriz   window shown after %7.1f ms, resident %6.1f MB\n", app_ms, app_mb);
    std::printf("one QMainWindow window shown after %7.1f ms, resident %6.1f MB\n", ref_ms, ref_mb);
    std::printf("time ratio %.2f (goal <= 1.50), memory %.1f MB (goal < 80 MB)\n", app_ms / ref_ms, app_mb);
    return 0;
}
