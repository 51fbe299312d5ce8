/*
 * RecordRate admits a record only once its spacing has passed since the last admitted one;
 * AlarmEdges XORs each error word with the previous one to list the alarm bits that changed.
 */
#include "bridge/record_filters.h"

#include "runtime/error_word.h"

namespace kb70::bridge {

RecordRate::RecordRate(std::optional<double> per_second) {
    if (per_second && *per_second > 0) {
        // A rate of 4 gives 0.25 s; a zero or negative rate leaves spacing_ empty, and Admit then
        // passes every record.
        spacing_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / *per_second));
    }
}

bool RecordRate::Admit(Clock::time_point now) {
    if (!spacing_) {
        return true;
    }
    if (last_ && now - *last_ < *spacing_) {
        return false;
    }
    last_ = now;
    return true;
}

std::vector<AlarmEdges::Edge> AlarmEdges::Update(uint32_t word) {
    std::vector<Edge> edges;
    const uint32_t changed = word ^ previous_;
    previous_ = word;
    for (int bit = kFirstAlarmBit; bit < 32; ++bit) {
        if (((changed >> bit) & 1u) != 0 && !ErrorBitText(bit).empty()) {
            edges.push_back({bit, ((word >> bit) & 1u) != 0});
        }
    }
    return edges;
}

}  // namespace kb70::bridge
