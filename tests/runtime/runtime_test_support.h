#pragma once
// Helpers shared by the runtime suites: building stream lines from a record,
// a sink that records what it is asked, a scripted file chooser, a manual
// clock and a temporary folder.

#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/logg_file.h"
#include "runtime/runtime_monitor.h"
#include "runtime/runtime_record.h"
#include "runtime/runtime_sink.h"

namespace kb70::test {

inline std::string HexWord(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", value);
    return buffer;
}

inline std::string ShortestReal(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// "[6 ...]" with the 4 integers and 18 reals (the 18th is F1_curr).
inline std::string Form6Line(const RuntimeRecord& r) {
    std::string line =
        "[6 " + HexWord(r.gTsCnt) + " " + HexWord(r.g_error) + " " + HexWord(r.g_pwm_mode) + " " + HexWord(r.fgtFLAG);
    for (float v : {r.fgTc, r.fgF1Tc, r.fgF2Tc, r.fgTa1, r.fgTa2, r.fgTa3, r.fgTa4, r.fgTrExt, r.fgTr, r.frTa, r.frTe,
                    r.frTp, r.frTi, r.frTd, r.frTLPr, r.g_vin, r.g_curr, r.F1_curr}) {
        line += " " + ShortestReal(v);
    }
    return line + "]";
}

// "[7 ...]" with 25 values, plus the two effects (extras 2) and the combo
// byte (extras 3).
inline std::string Form7Line(const RuntimeRecord& r, int extras = 3) {
    std::string line =
        "[7 " + HexWord(r.gTsCnt) + " " + HexWord(r.g_error) + " " + HexWord(r.g_pwm_mode) + " " + HexWord(r.fgtFLAG);
    for (float v : {r.fgTc, r.fgF1Tc, r.fgF2Tc, r.fgTa1, r.fgTa2, r.fgTa3, r.fgTa4, r.fgTrExt, r.fgTr, r.frTa, r.frTe,
                    r.frTp, r.frTi, r.frTd, r.frTLPr, r.g_vin, r.g_curr, r.F1_curr, r.F2_curr}) {
        line += " " + HexWord(std::bit_cast<uint32_t>(v));
    }
    line += " " + HexWord(r.g_aux1) + " " + HexWord(r.g_aux2);
    if (extras >= 2) {
        line += " " + HexWord(std::bit_cast<uint32_t>(r.g_effect_w)) + " " +
                HexWord(std::bit_cast<uint32_t>(r.g_effect_pct));
    }
    if (extras >= 3) {
        line += " " + HexWord(r.g_combo);
    }
    return line + "]";
}

// Every call the monitor makes on its sink, in order; callable from any thread.
class RecordingSink : public RuntimeSink {
public:
    struct Event {
        enum Kind { Led, Alarms, Chart, Status } kind;
        Lamp lamp = Lamp::Green;
        int milliseconds = 0;
        uint16_t low = 0;
        uint16_t high = 0;
        RuntimeRecord record;
        std::string text;
    };

    void FlashLed(Lamp lamp, int milliseconds) override { Add({Event::Led, lamp, milliseconds, 0, 0, {}, {}}); }
    void FlashAlarms(uint16_t low, uint16_t high) override { Add({Event::Alarms, Lamp::Green, 0, low, high, {}, {}}); }
    void AddChartSample(RuntimeRecord record) override { Add({Event::Chart, Lamp::Green, 0, 0, 0, record, {}}); }
    void ShowStatus(std::string_view text) override {
        Add({Event::Status, Lamp::Green, 0, 0, 0, {}, std::string(text)});
    }

    std::vector<Event> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    std::vector<Event> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int Count(Event::Kind kind) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const Event& e : events_) {
            n += e.kind == kind ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const Event& e : events_) {
            if (e.kind == Event::Status) {
                texts.push_back(e.text);
            }
        }
        return texts;
    }

private:
    void Add(Event event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;  // guards events_
    std::vector<Event> events_;
};

// Answers with the queued paths (nullopt: cancelled) and remembers the proposals.
class ScriptedChooser : public LogFileChooser {
public:
    std::optional<std::filesystem::path> ChooseLogFile(const std::string& proposed_name) override {
        proposals.push_back(proposed_name);
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<std::string> proposals;
};

// 10/30/12 14:05:09 local time and a steady clock moved by hand.
struct ManualClock {
    std::tm local = [] {
        std::tm t{};
        t.tm_year = 112;
        t.tm_mon = 9;
        t.tm_mday = 30;
        t.tm_hour = 14;
        t.tm_min = 5;
        t.tm_sec = 9;
        return t;
    }();
    std::chrono::steady_clock::time_point steady{};

    void Advance(std::chrono::milliseconds ms) { steady += ms; }
    void Install(RuntimeMonitorOptions& options) {
        options.local_time = [this] { return local; };
        options.steady_time = [this] { return steady; };
    }
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kb70_runtime_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file split at CR LF; a lone LF or CR stays inside its line, so a wrong
// line end shows as a mismatch. A last piece without CR LF is kept as is.
inline std::vector<std::string> ReadCrLfLines(const std::filesystem::path& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

}  // namespace kb70::test
