#pragma once
// Output of kb70ctl: result lines on stdout, messages on stderr, and the
// terminal-only extras: a progress line on stderr (redrawn in place with a
// carriage return) and the live block of "monitor" on stdout (redrawn in
// place with ANSI cursor movement). When a stream is not a terminal the
// progress line is not written at all and the live block prints one line per
// refresh, so scripts and log files get plain text.
// Main thread only; every write is flushed at once.

#include <string>
#include <string_view>
#include <vector>

namespace kb70::ctl {

class Terminal {
public:
    Terminal();   // looks at stdout and stderr once
    ~Terminal();  // ends a progress line that is still showing
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool StdoutIsTerminal() const { return stdout_tty_; }
    bool StderrIsTerminal() const { return stderr_tty_; }

    // One line (a line end is added) on stdout or stderr.
    void Out(std::string_view line);
    void Err(std::string_view line);

    // Replaces the progress line (stderr terminal only).
    void Progress(std::string_view text);
    // Ends the progress line, keeping it on screen.
    void EndProgress();
    // Removes the progress line from the screen.
    void ClearProgress();

    // Shows `lines` as the live block: on a terminal the previous block is
    // overwritten; otherwise the lines are joined with " | " into one line.
    void ShowBlock(const std::vector<std::string>& lines);

    // stdout is a pipe whose reader has gone ("kb70ctl monitor | head"):
    // long commands stop as after Ctrl+C.
    bool OutputClosed() const { return output_closed_; }
    // The errno of the first write to stdout that failed (EPIPE, ENOSPC, ...);
    // 0 when every write went through.
    int OutputError() const { return output_error_; }

    // "[#######.............]  35%" for done of total.
    static std::string ProgressBar(long done, long total, int width = 30);

private:
    void Write(int fd, std::string_view text);

    bool stdout_tty_ = false;
    bool stderr_tty_ = false;
    bool progress_showing_ = false;
    int block_lines_ = 0;  // lines of the live block on screen
    bool output_closed_ = false;
    int output_error_ = 0;
};

}  // namespace kb70::ctl
