#include "sim/runtime_lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kb70::sim {

namespace {

void AppendHex(std::string& out, uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %X", static_cast<unsigned>(v));
    out += buf;
}

void AppendIeee(std::string& out, float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %08X", static_cast<unsigned>(std::bit_cast<uint32_t>(v)));
    out += buf;
}

// A value beyond the float range (the model's float narrowing of an absurd
// register setting) is written as the largest float of its sign, and NaN as 0:
// the PC reads only digits in this form, and "inf" would cost the whole line.
void AppendDecimal(std::string& out, float v) {
    if (std::isnan(v)) {
        v = 0.0f;
    }
    v = std::clamp(v, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    char buf[64];
    std::snprintf(buf, sizeof buf, " %.3f", static_cast<double>(v));
    out += buf;
}

std::string Head(char form, const RuntimeSample& s) {
    std::string out = "[";
    out += form;
    AppendHex(out, s.gTsCnt);
    AppendHex(out, s.g_error);
    AppendHex(out, s.g_pwm_mode);
    AppendHex(out, s.fgtFLAG);
    return out;
}

}  // namespace

std::string FormatForm6(const RuntimeSample& s) {
    std::string out = Head('6', s);
    for (float v : {s.fgTc, s.fgF1Tc, s.fgF2Tc, s.fgTa1, s.fgTa2, s.fgTa3, s.fgTa4, s.fgTrExt, s.fgTr, s.frTa, s.frTe,
                    s.frTp, s.frTi, s.frTd, s.frTLPr, s.g_vin, s.g_curr, s.F1_curr}) {
        AppendDecimal(out, v);
    }
    out += ']';
    return out;
}

std::string FormatForm7(const RuntimeSample& s, int values) {
    std::string out = Head('7', s);
    for (float v : {s.fgTc, s.fgF1Tc, s.fgF2Tc, s.fgTa1, s.fgTa2, s.fgTa3, s.fgTa4, s.fgTrExt, s.fgTr, s.frTa, s.frTe,
                    s.frTp, s.frTi, s.frTd, s.frTLPr, s.g_vin, s.g_curr, s.F1_curr, s.F2_curr}) {
        AppendIeee(out, v);
    }
    AppendHex(out, s.g_aux1);
    AppendHex(out, s.g_aux2);
    if (values == 27 || values == 28) {
        AppendIeee(out, s.g_effect_w);
        AppendIeee(out, s.g_effect_pct);
    }
    if (values == 28) {
        AppendHex(out, s.g_combo);
    }
    out += ']';
    return out;
}

std::string GarbleRuntimeLine(const std::string& line, unsigned kind) {
    std::string out = line;
    if (out.size() < 4) {
        return "[";
    }
    switch (kind % 4) {
    case 0: {  // a comma where a blank separates the first two values
        const auto pos = out.find(' ', 3);
        if (pos != std::string::npos) {
            out[pos] = ',';
        }
        break;
    }
    case 1:  // unknown form digit
        out[1] = '5';
        break;
    case 2:  // cut short, as after a lost byte run
        out.resize(out.size() / 2);
        break;
    default:  // no closing bracket
        out.pop_back();
        break;
    }
    return out;
}

}  // namespace kb70::sim
