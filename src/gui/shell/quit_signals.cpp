/*
 * Turns SIGINT and SIGTERM into a close of the given window. The handler only writes one byte into
 * a non-blocking pipe. A read notifier on the user-interface thread then drains the pipe and calls
 * close() on the window. The destructor puts back the default handlers before closing the pipe.
 */
#include "gui/shell/quit_signals.h"

#include <QWidget>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace kb70::gui {

namespace {

int g_pipe[2] = {-1, -1};  // written by the handler, read on the user-interface thread

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

QuitSignals::QuitSignals(QWidget& window) : window_(window) {
    // A second instance, or a failed pipe2, installs nothing and leaves notifier_ empty, which the
    // destructor checks.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // O_NONBLOCK ends this loop once the pipe is empty, so signals that arrived together give
        // a single close.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        window_.close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted, rather than failing them.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (!notifier_) {
        return;
    }
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace kb70::gui
