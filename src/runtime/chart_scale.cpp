/*
 * Maps a runtime record onto the strip chart's 19 channels and scales values into the -100 to 100
 * band. It also steps the chart period, clamps the pen width and keeps the sample ring.
 * ChartChannelValue is the only channel-order mapping; both ChartRecordValues and ScaleChartRecord
 * go through it, so reordering its cases reorders every chart.
 */
#include "runtime/chart_scale.h"

#include <algorithm>
#include <cmath>

#include "runtime/fixed_text.h"
#include "runtime/readouts.h"

namespace kb70 {

float ChartChannelValue(const RuntimeRecord& r, int channel) {
    switch (channel) {
    case 0:
        return r.fgTc;
    case 1:
        return r.fgTa1;
    case 2:
        return r.fgTa2;
    case 3:
        return r.fgTa3;
    case 4:
        return r.fgTa4;
    case 5:
        return r.frTa;
    case 6:
        return r.fgTr;
    case 7:
        return r.fgTrExt;
    case 8:
        return r.frTp;
    case 9:
        return r.frTi;
    case 10:
        return r.frTd;
    case 11:
        return r.frTLPr;
    case 12:
        return r.frTe;
    case 13:
        return r.fgF1Tc;
    case 14:
        return r.fgF2Tc;
    case 15:
        return r.g_vin;
    case 16:
        return r.g_curr;
    case 17:
        return r.F1_curr;
    case 18:
        return r.F2_curr;
    default:
        return 0.0f;
    }
}

// With min = max = 50, a value of 60 gives 100, 40 gives -100 and 50 gives 0; a NaN value fails
// both comparisons and gives 0. With the default range of -100 to 100, a value of 50 gives 150 /
// 200 * 200 - 100 = 50, and a value of 300 is clamped to 100. Any NaN left after the division and
// the clamp becomes the middle line.
float ScaleChartValue(float value, float min, float max) {
    if (max == min) {
        if (value > max) {
            return 100.0f;
        }
        return value < max ? -100.0f : 0.0f;
    }
    const float scaled = ClampValue((value - min) / (max - min) * 200.0f - 100.0f, 100.0f, -100.0f);
    return std::isnan(scaled) ? 0.0f : scaled;
}

ChartSample ChartRecordValues(const RuntimeRecord& record) {
    ChartSample values{};
    for (int i = 0; i < kChartChannelCount; ++i) {
        values[static_cast<std::size_t>(i)] = ChartChannelValue(record, i);
    }
    return values;
}

ChartSample ScaleChartRecord(const RuntimeRecord& record, const std::array<ChartRange, kChartChannelCount>& ranges) {
    ChartSample sample{};
    for (int i = 0; i < kChartChannelCount; ++i) {
        const ChartRange& range = ranges[static_cast<std::size_t>(i)];
        sample[static_cast<std::size_t>(i)] = ScaleChartValue(ChartChannelValue(record, i), range.min, range.max);
    }
    return sample;
}

int ClampChartPeriod(int milliseconds) { return std::clamp(milliseconds, kMinChartPeriodMs, kMaxChartPeriodMs); }

// Halving is integer division: 250 becomes 125, and 125 becomes 62, which is clamped back to 125.
int HalveChartPeriod(int milliseconds) { return ClampChartPeriod(milliseconds / 2); }

int DoubleChartPeriod(int milliseconds) {
    // Comparing against half the maximum before multiplying keeps the product from overflowing.
    // For example, 40000 goes straight to 64000, while 125 becomes 250.
    return ClampChartPeriod(milliseconds > kMaxChartPeriodMs / 2 ? kMaxChartPeriodMs : milliseconds * 2);
}

std::string ChartPeriodLabel(int milliseconds) {
    const double seconds = milliseconds / 1000.0;
    // For example, 125 ms gives "0.125 sec/sample" and 2000 ms gives "2 sec/sample".
    std::string text = FixedText(seconds, seconds < 1.0 ? 3 : 0);
    text += " sec/sample";
    return text;
}

int ClampChartPenWidth(int width) { return std::clamp(width, kMinChartPenWidth, kMaxChartPenWidth); }

void ChartHistory::Push(const ChartSample& sample) {
    // head_ points at the oldest slot. After the write it advances, so the slot just filled
    // becomes index kChartSampleCount - 1 in At. After the first push into an empty history, head_
    // is 1 and At(c, 99) reads slot 0.
    samples_[static_cast<std::size_t>(head_)] = sample;  // the oldest slot becomes the newest
    head_ = (head_ + 1) % kChartSampleCount;
}

}  // namespace kb70
