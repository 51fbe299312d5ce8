#pragma once
// What the bridge makes of the stream of runtime records before publishing:
// RecordRate lets through at most N records a second (--rate), AlarmEdges
// turns the error words into the alarm bits that rose or fell. Plain values
// owned by the thread that sees the records (the serial reader thread).

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kb70::bridge {

class RecordRate {
public:
    using Clock = std::chrono::steady_clock;

    // nullopt: every record passes. Otherwise records per second, > 0.
    explicit RecordRate(std::optional<double> per_second);

    // Whether the record that arrived at `now` is published: the first one,
    // then each one that comes at least 1/N s after the last one let
    // through. So no second ever holds more than N, and the one published is
    // the newest at its time; the board's counter shows what was skipped.
    bool Admit(Clock::time_point now);

private:
    std::optional<Clock::duration> spacing_;
    std::optional<Clock::time_point> last_;
};

class AlarmEdges {
public:
    struct Edge {
        int bit = 0;
        bool active = false;  // rose; false: fell
        friend bool operator==(const Edge&, const Edge&) = default;
    };

    // The alarm bits (those with a text, from bit 1 on) of `word` that
    // differ from the previous word, in bit order. Before the first word
    // every bit counts as clear.
    std::vector<Edge> Update(uint32_t word);

private:
    uint32_t previous_ = 0;
};

}  // namespace kb70::bridge
