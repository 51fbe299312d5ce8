#pragma once
// The strip chart's view of a runtime record: the value of each of its 19
// channels and the scaling of a value into the chart's -100 ... 100 band.
//
// The chart itself (its channel table, buffers and drawing) belongs to the
// user-interface thread; the record reaches it by value through
// RuntimeSink::AddChartSample. Pure functions, safe from any thread.

#include "runtime/runtime_record.h"

namespace kb70 {

inline constexpr int kChartChannelCount = 19;

// The record value of chart channel `channel` in the chart's order: Main, T1,
// T2, T3, T4, Tr1, Sp1, Uext.ctrl, P, I, D, Sp1f, e, Fan1, Fan2, V+, Curr,
// F1_curr, F2_curr. Values as the board sends them (deg C). 0 for any other
// channel number.
float ChartChannelValue(const RuntimeRecord& record, int channel);

// ClampValue((v - min) / (max - min) * 200 - 100, 100, -100) in single
// precision. A channel without a usable scale (max == min) and a NaN value
// give 0, the middle line.
float ScaleChartValue(float value, float min, float max);

}  // namespace kb70
