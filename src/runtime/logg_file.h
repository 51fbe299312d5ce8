#pragma once
// The runtime log file: a tab-separated text file with a header block, one
// line per (decimated) runtime sample and a closing block.
//
// CLoggFile is one open file; LogRecorder is the recording state around it
// (decimation, sample limit, flushing); the Log*Text functions build every
// line. None of these lock: RuntimeMonitor owns the one LogRecorder and calls
// it under its lock, from the serial reader thread (sample lines) and the
// connection's thread (start, stop, the 500 ms tick). The file name is
// chosen through LogFileChooser, which the GUI implements with its save
// dialog and the command-line tool with a given path.
//
// Lines end in CR LF, written explicitly. Write errors are detected: a failed
// write or flush makes the file "failed", and the caller stops the recording.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/identity.h"
#include "runtime/runtime_record.h"

namespace kb70 {

// Sample lines of one file when LOGGFILE_LIMIT_SIZE is on.
inline constexpr int kLogSampleLimit = 65000;
// A written sample line reaches the disk at the latest after this long.
inline constexpr std::chrono::seconds kLogFlushInterval{1};

inline constexpr std::string_view kOpenLogStatus = "Open logg file...";
inline constexpr std::string_view kStopLogStatus = "Stop log file";
inline constexpr std::string_view kLogWriteErrorStatus = "Log file write error - logging stopped";

// The settings a recording starts with (SAMPLERATE, LOGGFILE_LIMIT_SIZE).
struct LogSettings {
    int sample_rate = 0;      // 0-3; any other value counts as 0
    bool limit_size = false;  // stop writing after kLogSampleLimit sample lines
};

// Decimation of the board's 20 lines a second and its header line.
struct LogRate {
    int divisor;
    std::string_view header_line;  // "Sample rate:  ..." with its CR LF
};
LogRate LogRateFor(int sample_rate);

// Chooses the file of a new recording. The GUI shows its save dialog with the
// proposal, the filter "Logg File (*.txt)|*.txt|All Files (*.*)|*.*||" and the
// overwrite question; nullopt when the operator cancels.
class LogFileChooser {
public:
    virtual ~LogFileChooser() = default;
    virtual std::optional<std::filesystem::path> ChooseLogFile(const std::string& proposed_name) = 0;
};

// "LoggFile%03d" with `number`.
std::string ProposedLogName(int number);
// The chosen path, with ".txt" appended when its file name holds no ".".
std::filesystem::path WithLogExtension(const std::filesystem::path& chosen);

// "mm/dd/yy" and "HH:MM:SS" of a local time.
std::string LogDateText(const std::tm& time);
std::string LogTimeText(const std::tm& time);

// Lines 1-7 of a file: hyphens, "START LOGG - date : time", software and
// target versions, sample rate, hyphens, the column names.
std::string LogHeaderText(const std::tm& start, std::string_view target_version, const LogRate& rate);
// The 21 first record fields, tab-separated, with CR LF.
std::string LogSampleLine(const RuntimeRecord& record);
// Hyphens, "STOP LOGG - date : time", hyphens, an empty line.
std::string LogStopText(const std::tm& stop);

class CLoggFile {
public:
    CLoggFile() = default;
    CLoggFile(CLoggFile&&) noexcept = default;
    CLoggFile& operator=(CLoggFile&&) noexcept = default;
    ~CLoggFile() = default;  // closes without a closing block

    // Closes any open file, then creates `path` or empties an existing file.
    bool Open(const std::filesystem::path& path);
    // Appends the text unchanged. False when no file is open or a write has
    // failed (now or before); an empty text writes nothing.
    bool Write(std::string_view text);
    bool Flush();
    // False when a file was open and not everything written reached it.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    bool Failed() const { return failed_; }
    // The path of the latest Open, and the system's reason when it failed
    // (empty after one that succeeded).
    const std::filesystem::path& Path() const { return path_; }
    const std::string& OpenError() const { return open_error_; }

    // Asks `chooser` for a file with the proposal "LoggFile%03d" of
    // `file_number` + 1, applies the ".txt" rule and opens it. The number
    // grows by one only when a file was opened.
    static CLoggFile OpenWithDialog(LogFileChooser& chooser, int& file_number);

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::filesystem::path path_;
    std::string open_error_;
    bool failed_ = false;
};

// The recording state of the one log file: decimation, sample limit, count and
// flush time. Not thread-safe; see the top of this file.
class LogRecorder {
public:
    using Clock = std::chrono::steady_clock;
    enum class WriteResult { Skipped, Written, Failed };

    // Starts recording into `file`, whose header is already written.
    void Begin(CLoggFile file, const LogSettings& settings, Clock::time_point now);
    // The decimation and limit rules, then the sample line; flushes when
    // kLogFlushInterval has passed since the last flush.
    WriteResult WriteLogLine(const RuntimeRecord& record, Clock::time_point now);
    // Flushes written data that is older than kLogFlushInterval; false on a
    // write error.
    bool FlushIfDue(Clock::time_point now);
    // Ends the recording and hands the file back (still open, not flushed).
    CLoggFile End();

    bool IsOpen() const { return file_.IsOpen(); }
    int samples_written() const { return samples_written_; }
    const std::filesystem::path& path() const { return file_.Path(); }

private:
    CLoggFile file_;
    int sample_limit_ = 0;  // 0: no limit
    int samples_written_ = 0;
    int divisor_ = 1;
    int decimation_counter_ = 0;  // valid records since the last written line
    bool unflushed_ = false;      // data written since the last flush
    Clock::time_point last_flush_{};
};

}  // namespace kb70
