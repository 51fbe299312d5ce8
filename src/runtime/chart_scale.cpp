#include "runtime/chart_scale.h"

#include <cmath>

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

float ScaleChartValue(float value, float min, float max) {
    if (max == min) {
        return 0.0f;
    }
    const float scaled = ClampValue((value - min) / (max - min) * 200.0f - 100.0f, 100.0f, -100.0f);
    return std::isnan(scaled) ? 0.0f : scaled;
}

}  // namespace kb70
