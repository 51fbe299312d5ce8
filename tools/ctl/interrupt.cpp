#include "interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>

namespace kb70::ctl {

namespace {

std::atomic<bool> g_requested{false};  // set by the handler, read by the main thread
std::atomic<int> g_write_fd{-1};       // the self-pipe's write end for the handler
struct sigaction g_old_int {};
struct sigaction g_old_term {};

void OnSignal(int) {
    const int saved = errno;
    g_requested.store(true);
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe already says enough
    }
    errno = saved;
}

}  // namespace

InterruptWatcher::InterruptWatcher() {
    g_requested.store(false);
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;  // the flag alone still works
    }
    g_write_fd.store(pipe_[1]);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_old_int);
    ::sigaction(SIGTERM, &action, &g_old_term);

    if (pipe_[0] >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &InterruptWatcher::OnReadable);
    }
}

InterruptWatcher::~InterruptWatcher() {
    ::sigaction(SIGINT, &g_old_int, nullptr);
    ::sigaction(SIGTERM, &g_old_term, nullptr);
    g_write_fd.store(-1);
    notifier_.reset();
    for (int& fd : pipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
}

bool InterruptWatcher::Requested() const { return g_requested.load(); }

int InterruptWatcher::Fd() const { return pipe_[0]; }

void InterruptWatcher::OnReadable() {
    // Leave the bytes in the pipe: Fd() stays readable for poll() users.
    notifier_->setEnabled(false);
    emit Interrupted();
}

}  // namespace kb70::ctl
