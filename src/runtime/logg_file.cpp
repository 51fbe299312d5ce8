/*
 * Builds the tab-separated CRLF log text and manages the file it is written to. CLoggFile wraps a
 * stdio file and turns the first failed write or flush into a failure it keeps reporting until
 * Close. LogRecorder owns the open file, keeps one record in every divisor, stops at the sample
 * limit when one is set, and flushes at most once per kLogFlushInterval. Calls run Begin, then
 * WriteLogLine and FlushIfDue repeatedly, then End, which hands the file back to the caller.
 */
#include "runtime/logg_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <QLoggingCategory>

#include "runtime/fixed_text.h"

namespace kb70 {
namespace {

Q_LOGGING_CATEGORY(lcLogFile, "kb70.runtime.logfile", QtWarningMsg)

constexpr std::string_view kHyphenLine = "--------------------------------------------------\r\n";

// These are 21 column names, which must match the field order of LogSampleLine: four header
// fields, three at one decimal, six at three, six at four, then g_vin and g_curr.
constexpr std::string_view kColumnNames =
    "gTsCnt\tg_error\tg_pwm_mode\tfgtFLAG\t"
    "fgTc\tfgF1Tc\tfgF2Tc\tfgTa1\tfgTa2\tfgTa3\tfgTa4\tfgTrExt\tfgTr\t"
    "frTa\tfrTe\tfrTp\tfrTi\tfrTd\tfrTLPr\t"
    "g_vin\tg_curr\r\n";

void AppendFixedTab(std::string& out, float value, int precision) {
    AppendFixed(out, value, precision);
    out += '\t';
}

}  // namespace

// The divisor is how many records arrive per logged line. Rate 1 keeps every second record, rate 2
// every 20th, rate 3 every 200th, and any other value keeps every record. The header texts match
// an input of 20 records a second.
LogRate LogRateFor(int sample_rate) {
    switch (sample_rate) {
    case 1:
        return {2, "Sample rate:  10 samples / sec\r\n"};
    case 2:
        return {20, "Sample rate:  1 samples / sec\r\n"};
    case 3:
        return {200, "Sample rate:  1 samples / 10 sec\r\n"};
    default:
        return {1, "Sample rate:  20 samples / sec\r\n"};
    }
}

std::string ProposedLogName(int number) {
    char buffer[32];
    // The number is zero-padded to three digits: 1 gives "LoggFile001", and 1000 gives
    // "LoggFile1000".
    std::snprintf(buffer, sizeof buffer, "LoggFile%03d", number);
    return buffer;
}

std::filesystem::path WithLogExtension(const std::filesystem::path& chosen) {
    // Any dot in the file name counts as an extension, so "run.1" is kept as it is and "run"
    // becomes "run.txt".
    if (chosen.filename().string().find('.') != std::string::npos) {
        return chosen;
    }
    std::filesystem::path with_extension = chosen;
    with_extension += ".txt";
    return with_extension;
}

std::string LogDateText(const std::tm& time) {
    char buffer[48];
    // tm_mon counts from 0, and tm_year counts from 1900, so a tm_year of 124 prints as "24". The
    // order is month/day/year.
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", time.tm_mon + 1, time.tm_mday, time.tm_year % 100);
    return buffer;
}

std::string LogTimeText(const std::tm& time) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
    return buffer;
}

std::string LogHeaderText(const std::tm& start, std::string_view target_version, const LogRate& rate) {
    std::string text;
    text += kHyphenLine;
    text += "START LOGG - " + LogDateText(start) + " : " + LogTimeText(start) + "\r\n";
    text += "Software version = [";
    text += kVersionText;
    text += "]\r\n";
    text += "Target version = [";
    text += target_version;
    text += "]\r\n";
    text += rate.header_line;
    text += kHyphenLine;
    text += kColumnNames;
    return text;
}

std::string LogSampleLine(const RuntimeRecord& r) {
    std::string line;
    line.reserve(200);
    char head[64];
    std::snprintf(head, sizeof head, "%08d\t%04X\t%02X\t%02X\t", static_cast<int32_t>(r.gTsCnt), r.g_error,
                  static_cast<unsigned>(r.g_pwm_mode), static_cast<unsigned>(r.fgtFLAG));
    line += head;
    for (float value : {r.fgTc, r.fgF1Tc, r.fgF2Tc}) {
        AppendFixedTab(line, value, 1);
    }
    for (float value : {r.fgTa1, r.fgTa2, r.fgTa3, r.fgTa4, r.fgTrExt, r.fgTr}) {
        AppendFixedTab(line, value, 3);
    }
    for (float value : {r.frTa, r.frTe, r.frTp, r.frTi, r.frTd, r.frTLPr}) {
        AppendFixedTab(line, value, 4);
    }
    AppendFixedTab(line, r.g_vin, 3);
    AppendFixed(line, r.g_curr, 3);
    line += "\r\n";
    return line;
}

std::string LogStopText(const std::tm& stop) {
    std::string text;
    text += kHyphenLine;
    text += "STOP LOGG - " + LogDateText(stop) + " : " + LogTimeText(stop) + "\r\n";
    text += kHyphenLine;
    text += "\r\n";
    return text;
}

bool CLoggFile::Open(const std::filesystem::path& path) {
    // The previous file is closed first, and its result is dropped. failed_ is then reset, so a
    // new file never inherits an earlier failure.
    Close();
    path_ = path;
    open_error_.clear();
    file_.reset(std::fopen(path.c_str(), "wb"));
    failed_ = false;
    if (!file_) {
        open_error_ = std::strerror(errno);
        qCInfo(lcLogFile, "cannot create %s: %s", path.c_str(), open_error_.c_str());
    }
    return IsOpen();
}

bool CLoggFile::Write(std::string_view text) {
    // Once a write or flush has failed, every later Write and Flush returns false without touching
    // the file until Close.
    if (!file_ || failed_) {
        return false;
    }
    if (text.empty()) {
        return true;
    }
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size() || std::ferror(file_.get())) {
        qCInfo(lcLogFile, "write failed: %s", std::strerror(errno));
        failed_ = true;
    }
    return !failed_;
}

bool CLoggFile::Flush() {
    if (!file_ || failed_) {
        return false;
    }
    if (std::fflush(file_.get()) != 0) {
        qCInfo(lcLogFile, "flush failed: %s", std::strerror(errno));
        failed_ = true;
    }
    return !failed_;
}

// Close returns false if fclose fails or if any earlier write or flush failed. With no file open
// it returns !failed_, which is true after an earlier Close. failed_ is reset so that a reused
// object starts clean.
bool CLoggFile::Close() {
    if (!file_) {
        return !failed_;
    }
    const bool closed = std::fclose(file_.release()) == 0;
    if (!closed) {
        qCInfo(lcLogFile, "close failed: %s", std::strerror(errno));
    }
    const bool ok = closed && !failed_;
    failed_ = false;
    return ok;
}

CLoggFile CLoggFile::OpenWithDialog(LogFileChooser& chooser, int& file_number) {
    CLoggFile file;
    const auto chosen = chooser.ChooseLogFile(ProposedLogName(file_number + 1));
    // The number advances only when a name was chosen and the file opened, so a cancelled or
    // failed dialog proposes the same number again. In those cases the returned file is not open.
    if (chosen && file.Open(WithLogExtension(*chosen))) {
        ++file_number;
    }
    return file;
}

void LogRecorder::Begin(CLoggFile file, const LogSettings& settings, Clock::time_point now) {
    file_ = std::move(file);
    samples_written_ = 0;
    // A limit of 0 means unlimited, because the check in WriteLogLine requires a limit of at least
    // 1.
    sample_limit_ = settings.limit_size ? kLogSampleLimit : 0;
    decimation_counter_ = 0;
    divisor_ = LogRateFor(settings.sample_rate).divisor;
    unflushed_ = true;  // the header
    last_flush_ = now;
}

LogRecorder::WriteResult LogRecorder::WriteLogLine(const RuntimeRecord& record, Clock::time_point now) {
    if (!file_.IsOpen()) {
        return WriteResult::Skipped;
    }
    // The limit is checked before the counter, so records past the limit do not advance the
    // decimation.
    if (sample_limit_ >= 1 && samples_written_ >= sample_limit_) {
        return WriteResult::Skipped;
    }
    // The counter is incremented before the test. With divisor 2 the first record is skipped and
    // the second written; with divisor 1 every record is written.
    if (++decimation_counter_ < divisor_) {
        return WriteResult::Skipped;
    }
    decimation_counter_ = 0;
    // The line is counted even if its write then fails.
    ++samples_written_;
    if (!file_.Write(LogSampleLine(record))) {
        return WriteResult::Failed;
    }
    unflushed_ = true;
    if (!FlushIfDue(now)) {
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

bool LogRecorder::FlushIfDue(Clock::time_point now) {
    if (!file_.IsOpen()) {
        return true;
    }
    // Until the interval has passed, FlushIfDue only reports whether an earlier write or flush has
    // failed.
    if (!unflushed_ || now - last_flush_ < kLogFlushInterval) {
        return !file_.Failed();
    }
    unflushed_ = false;
    last_flush_ = now;
    return file_.Flush();
}

CLoggFile LogRecorder::End() {
    unflushed_ = false;
    // The moved-from member is reset to an empty file, so later WriteLogLine calls return Skipped.
    // Closing the returned file is left to the caller.
    CLoggFile file = std::move(file_);
    file_ = CLoggFile();
    return file;
}

}  // namespace kb70
