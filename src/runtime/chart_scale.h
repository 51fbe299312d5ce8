#pragma once
// The strip chart's arithmetic: the value of each of its 19 channels in a
// runtime record, the scaling of a value into the chart's -100 ... 100 band,
// the chart period steps with their axis label, the pen width rule, and the
// sample history one chart keeps (19 channels x 100 samples).
//
// The chart itself (its channel table, history and drawing) belongs to the
// user-interface thread; the record reaches it by value through
// RuntimeSink::AddChartSample. The functions are pure and safe from any
// thread; a ChartHistory is a plain value used by one thread.

#include <array>
#include <string>

#include "runtime/runtime_record.h"

namespace kb70 {

inline constexpr int kChartChannelCount = 19;
inline constexpr int kChartSampleCount = 100;

// The record value of chart channel `channel` in the chart's order: Main, T1,
// T2, T3, T4, Tr1, Sp1, Uext.ctrl, P, I, D, Sp1f, e, Fan1, Fan2, V+, Curr,
// F1_curr, F2_curr. Values as the board sends them (deg C). 0 for any other
// channel number.
float ChartChannelValue(const RuntimeRecord& record, int channel);

// ClampValue((v - min) / (max - min) * 200 - 100, 100, -100) in single
// precision. A channel whose Max equals its Min draws as a threshold: a value
// above it at the top (100), below it at the bottom (-100), equal to it on the
// middle line (0) -- the limit of the formula as the range closes, and what
// the IEEE division gives. A NaN value gives the middle line.
float ScaleChartValue(float value, float min, float max);

// One channel's range: the value drawn at the bottom and at the top.
struct ChartRange {
    float min = -100.0f;
    float max = 100.0f;
    friend bool operator==(const ChartRange&, const ChartRange&) = default;
};
using ChartSample = std::array<double, kChartChannelCount>;

// The 19 values of a record in chart order, as the board sends them.
ChartSample ChartRecordValues(const RuntimeRecord& record);

// The 19 scaled values of a record, each in single precision passed as double.
ChartSample ScaleChartRecord(const RuntimeRecord& record, const std::array<ChartRange, kChartChannelCount>& ranges);

// The chart period: 125 x 2^k ms, k = 0 ... 9. Halving and doubling stay
// within 125 ... 64000 ms (integer halving, as the "-" and "+" buttons do).
inline constexpr int kMinChartPeriodMs = 125;
inline constexpr int kMaxChartPeriodMs = 64000;
int ClampChartPeriod(int milliseconds);
int HalveChartPeriod(int milliseconds);
int DoubleChartPeriod(int milliseconds);
// The x-axis label of a period: "%0.3f sec/sample" below one second,
// "%0.0f sec/sample" from one second on.
std::string ChartPeriodLabel(int milliseconds);

// Pen width in pixels: 0 or less becomes 1, above 10 becomes 10.
inline constexpr int kMinChartPenWidth = 1;
inline constexpr int kMaxChartPenWidth = 10;
int ClampChartPenWidth(int width);

// The last 100 samples of the 19 channels, all 0 at start. Push shifts every
// channel one place towards the oldest end and puts the new values at the
// newest end (a ring buffer: no copying).
class ChartHistory {
public:
    void Push(const ChartSample& sample);
    // index 0 is the oldest sample, kChartSampleCount - 1 the newest.
    double At(int channel, int index) const {
        return samples_[static_cast<std::size_t>((head_ + index) % kChartSampleCount)]
                       [static_cast<std::size_t>(channel)];
    }

private:
    std::array<ChartSample, kChartSampleCount> samples_{};
    int head_ = 0;  // slot of the oldest sample
};

}  // namespace kb70
