/*
 * Writes kb70ctl's output: result lines to stdout, messages to stderr, and the terminal-only
 * progress line and live block. Every byte goes through Write, a direct write() loop with no
 * buffering, which records the first failed stdout write and whether it was EPIPE. Callers poll
 * OutputClosed to stop. The progress line lives only on a stderr terminal and is wiped before
 * other text would land on its screen line. ShowBlock remembers how many lines it left on screen
 * so the next call can move back over them.
 */
#include "terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace kb70::ctl {

// isatty is asked once here, so a stream redirected later is still treated as it was at
// construction.
Terminal::Terminal() : stdout_tty_(::isatty(STDOUT_FILENO) == 1), stderr_tty_(::isatty(STDERR_FILENO) == 1) {}

Terminal::~Terminal() { EndProgress(); }

void Terminal::Write(int fd, std::string_view text) {
    // Unbuffered on purpose: stdout and stderr interleave in the order written.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Only stdout failures are kept; a failed stderr write is dropped without a trace.
        if (n < 0 && fd == STDOUT_FILENO) {
            output_closed_ = output_closed_ || errno == EPIPE;
            if (output_error_ == 0) {
                output_error_ = errno;
            }
        }
        // A zero-byte write also ends the loop, so it cannot spin for ever.
        if (n <= 0) {
            return;  // a closed pipe or full disk: reported at the end of the run
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Terminal::Out(std::string_view line) {
    if (stdout_tty_) {
        // Err clears unconditionally because the progress line is always on stderr; Out only needs
        // to when stdout shares the same terminal.
        ClearProgress();  // same screen: the result replaces the progress line
    }
    std::string text(line);
    text += '\n';
    Write(STDOUT_FILENO, text);
}

void Terminal::Err(std::string_view line) {
    ClearProgress();
    std::string text(line);
    text += '\n';
    Write(STDERR_FILENO, text);
}

void Terminal::Progress(std::string_view text) {
    if (!stderr_tty_) {
        return;
    }
    std::string line = "\r";
    line += text;
    line += "\x1b[K";  // clear what a longer previous text left
    Write(STDERR_FILENO, line);
    progress_showing_ = true;
}

void Terminal::EndProgress() {
    if (!progress_showing_) {
        return;
    }
    progress_showing_ = false;
    Write(STDERR_FILENO, "\n");
}

void Terminal::ClearProgress() {
    if (!progress_showing_) {
        return;
    }
    progress_showing_ = false;
    Write(STDERR_FILENO, "\r\x1b[K");
}

void Terminal::ShowBlock(const std::vector<std::string>& lines) {
    std::string text;
    if (stdout_tty_) {
        if (block_lines_ > 0) {
            text += "\x1b[" + std::to_string(block_lines_) + "A";  // back to the block's first line
        }
        for (const std::string& line : lines) {
            text += "\r\x1b[2K";
            text += line;
            text += '\n';
        }
        // A shorter block than before: clear the rest.
        for (int i = static_cast<int>(lines.size()); i < block_lines_; ++i) {
            text += "\r\x1b[2K\n";
        }
        // The maximum is kept so trailing lines stay cleared. Example: a 5-line block, then 3
        // lines, moves up 5, writes 3 and blanks 2, leaving the cursor below all 5 again.
        block_lines_ = std::max(block_lines_, static_cast<int>(lines.size()));
    } else {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                text += " | ";
            }
            text += lines[i];
        }
        text += '\n';
    }
    Write(STDOUT_FILENO, text);
}

std::string Terminal::ProgressBar(long done, long total, int width) {
    if (total <= 0) {
        total = 1;
    }
    done = std::clamp(done, 0L, total);
    // Example with done 35, total 100, width 30: filled 1050/100 = 10 and percent 35, giving 10
    // '#', 20 '.', then "]  35%". total ≤ 0 counts as 1, and done is clamped to [0, total].
    const auto filled = static_cast<std::size_t>(done * width / total);
    const int percent = static_cast<int>(done * 100 / total);
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    std::string bar;
    bar.reserve(static_cast<std::size_t>(width) + sizeof tail + 1);
    bar.push_back('[');
    bar.append(filled, '#');
    bar.append(static_cast<std::size_t>(width) - filled, '.');
    bar.append(tail);
    return bar;
}

}  // namespace kb70::ctl
