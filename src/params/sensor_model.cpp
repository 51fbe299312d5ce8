/*
 * Converts sensor calibration data between its stored, displayed and sent forms.
 * SteinhartCoefficients turns an NTC entry's three (kelvin, ohm) points into A, B, C, and
 * SteinhartTemperatures turns A, B, C and resistances back into temperatures, so BlockOf and
 * ApplyBlock form a send/receive pair over the same six-value block. The templates serve both
 * entry layouts: sensor 1's table holds long entries and sensors 2-4 hold short ones. The
 * SelectedEntry helpers pick the table by sensor number and convert, so callers only handle the
 * long layout. Text goes through Format, which pins the C locale so numbers use a dot.
 */
#include "params/sensor_model.h"

#include <locale.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "params/archive.h"
#include "params/registers.h"
#include "params/text_encoding.h"

namespace kb70 {
namespace {

// Maps inf and NaN to 0, which is what a zero or repeated resistance or a zero temperature
// produces below.
float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Puts this thread in the C locale while it lives: the GUI runs under the
// user's LC_NUMERIC, whose decimal separator may be a comma.
class CLocaleScope {
public:
    CLocaleScope() {
        // Created once per process and kept for its lifetime; if newlocale fails, the scope
        // changes nothing and the destructor sees a null previous_.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c != static_cast<locale_t>(nullptr)) {
            // uselocale affects only the calling thread and returns the locale that was in force,
            // which the destructor puts back.
            previous_ = uselocale(c);
        }
    }
    ~CLocaleScope() {
        if (previous_ != static_cast<locale_t>(nullptr)) {
            uselocale(previous_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// printf into a string, in the C locale whatever the process locale is.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // Held across both vsnprintf calls so the measured length and the written text use the same
    // decimal point.
    const CLocaleScope cLocale;
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring call consumes its va_list, so it gets a copy and the writing call keeps the
    // original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    // n is 0 for empty output and negative on a formatting error; both return an empty string.
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

template <class Entry>
SteinhartAbc CoefficientsOf(const Entry& e) {
    return SteinhartCoefficients(e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh);
}

template <class Entry>
std::string SummaryOf(int index, const Entry& e) {
    std::string_view name = e.Name.View();
    std::string shown(name);
    // Names over 14 characters are cut to 14 whole UTF-8 characters plus "..", so a 20-character
    // name shows as 16; the byte limit is the name's own size, so only the character count
    // applies.
    if (Utf8Length(name) > 14) {
        shown = std::string(Utf8Prefix(name, 14, name.size())) + "..";
    }

    std::string mode;
    // Mode is tested bit by bit, NTC first, so an entry with both bits counts as NTC here and in
    // BlockOf, ApplyBlock and EntryToEditFields.
    if (e.Mode & kSensorModeNtc) {
        const SteinhartAbc c = CoefficientsOf(e);
        mode = Format("\nNTC steinhart mode\nCoff:\nA %0.8e\nB %0.8e\nC %0.8e", double(c.A), double(c.B), double(c.C));
    } else if (e.Mode & kSensorModePt) {
        // PT entries keep A, B and Ro in TLow, RLow and TMid, so these print without any solving.
        mode = Format("\nPT mode\nCoff:\nA  %0.8e\nB  %0.8e\nRo %0.8e", double(e.TLow), double(e.RLow), double(e.TMid));
    } else {
        mode = "\nUnknown mode";
    }
    return Format("[%d] %s\n\nGain\t%g\nOffset\t%g\n%s", index, shown.c_str(), double(e.Gain), double(e.Offset),
                  mode.c_str());
}

template <class Entry>
CoefficientBlock BlockOf(const Entry& e) {
    if (e.Mode & kSensorModeNtc) {
        const SteinhartAbc c = CoefficientsOf(e);
        // After A, B, C the resistances come in high, mid, low order; ApplyBlock reads them back
        // from the same positions.
        return {c.A, c.B, c.C, e.RHigh, e.RMid, e.RLow};
    }
    if (e.Mode & kSensorModePt) {
        return {e.TLow, e.RLow, 0.0f, e.TMid, 0.0f, 0.0f};
    }
    return {};
}

template <class Entry>
void ApplyBlock(Entry& e, const CoefficientBlock& b) {
    if (e.Mode & kSensorModeNtc) {
        // Resistances are stored first because the temperatures are then computed from them under
        // the block's A, B, C. A round trip through BlockOf and this gives back the original
        // points only up to float rounding.
        e.RHigh = b[3];
        e.RMid = b[4];
        e.RLow = b[5];
        const auto t = SteinhartTemperatures(b[0], b[1], b[2], e.RLow, e.RMid, e.RHigh);
        e.TLow = t[0];
        e.TMid = t[1];
        e.THigh = t[2];
    } else if (e.Mode & kSensorModePt) {
        e.TLow = b[0];
        e.RLow = b[1];
        e.TMid = b[3];
        e.RMid = e.THigh = e.RHigh = 0.0f;
    } else {
        e.TLow = e.RLow = e.TMid = e.RMid = e.THigh = e.RHigh = 0.0f;
    }
}

// 0 becomes 1 and any number above kSensorCount becomes kSensorCount.
int ClampSensor(int sensor) { return std::clamp(sensor, 1, kSensorCount); }

}  // namespace

// Solves 1/T = A + B ln R + C (ln R)^3 through the three points by elimination: C from the
// differences against points 2 and 3, then B from point 2, then A from point 1. Equal resistances
// at points 1 and 2 or 1 and 3 make a divisor zero.
SteinhartAbc SteinhartCoefficients(float t1, float r1, float t2, float r2, float t3, float r3) {
    // Logarithms and their cubes in single precision, everything after them in double.
    const float l1f = std::log(r1);
    const float l2f = std::log(r2);
    const float l3f = std::log(r3);
    const float c1f = l1f * l1f * l1f;
    const float c2f = l2f * l2f * l2f;
    const float c3f = l3f * l3f * l3f;
    const double l1 = l1f, l2 = l2f, l3 = l3f;
    const double k1 = c1f, k2 = c2f, k3 = c3f;
    const double inv1 = 1.0 / double(t1), inv2 = 1.0 / double(t2), inv3 = 1.0 / double(t3);

    SteinhartAbc out;
    out.C = static_cast<float>(((inv1 - inv2) - (l1 - l2) * (inv1 - inv3) / (l1 - l3)) /
                               ((k1 - k2) - (k1 - k3) * (l1 - l2) / (l1 - l3)));
    out.B = static_cast<float>(((inv1 - inv2) - (k1 - k2) * double(out.C)) / (l1 - l2));
    out.A = static_cast<float>(inv1 - k1 * double(out.C) - l1 * double(out.B));
    // Zeroing comes after all three are computed, so a non-finite C still flows into B and A
    // before each is checked.
    out.A = FiniteOrZero(out.A);
    out.B = FiniteOrZero(out.B);
    out.C = FiniteOrZero(out.C);
    return out;
}

std::array<float, 3> SteinhartTemperatures(float a, float b, float c, float r1, float r2, float r3) {
    auto one = [&](float r) {
        const double l = std::log(r);  // single-precision logarithm, widened
        // The sum is grouped as (B l + A) + C l^3. A resistance of 0 or below gives l = -inf or
        // NaN, and the result ends up 0.
        const double t = 1.0 / ((double(b) * l + double(a)) + double(c) * l * l * l);
        return FiniteOrZero(static_cast<float>(t));
    };
    return {one(r1), one(r2), one(r3)};
}

SteinhartAbc EntryCoefficients(const SensorEntryLong& e) { return CoefficientsOf(e); }
SteinhartAbc EntryCoefficients(const SensorEntryShort& e) { return CoefficientsOf(e); }

std::string EntrySummary(int index, const SensorEntryLong& e) { return SummaryOf(index, e); }
std::string EntrySummary(int index, const SensorEntryShort& e) { return SummaryOf(index, e); }

SensorEntryLong ToLongEntry(const SensorEntryShort& e) {
    SensorEntryLong l;
    l.Name = e.Name;
    l.Mode = e.Mode;
    // These fields have no short-layout counterpart, so every widened entry gets these fixed
    // values.
    l.Aux1 = 10;
    l.Aux2 = 128;
    l.Gain = e.Gain;
    l.Offset = e.Offset;
    l.TLow = e.TLow;
    l.RLow = e.RLow;
    l.TMid = e.TMid;
    l.RMid = e.RMid;
    l.THigh = e.THigh;
    l.RHigh = e.RHigh;
    return l;
}

SensorEntryShort ToShortEntry(const SensorEntryLong& e) {
    SensorEntryShort s;
    // Aux1 and Aux2 are dropped, so a long-short-long round trip replaces them with ToLongEntry's
    // values.
    s.Name = e.Name;
    s.Mode = e.Mode;
    s.Gain = e.Gain;
    s.Offset = e.Offset;
    s.TLow = e.TLow;
    s.RLow = e.RLow;
    s.TMid = e.TMid;
    s.RMid = e.RMid;
    s.THigh = e.THigh;
    s.RHigh = e.RHigh;
    return s;
}

SensorEditFields EntryToEditFields(const SensorEntryLong& e) {
    SensorEditFields f;
    f.Name = e.Name.Str();
    f.Gain = e.Gain;
    f.Offset = e.Offset;
    if (e.Mode & kSensorModeNtc) {
        f.ModeSelection = 0;
        f.TLow = e.TLow;
        f.RLow = e.RLow;
        f.TMid = e.TMid;
        f.RMid = e.RMid;
        f.THigh = e.THigh;
        f.RHigh = e.RHigh;
        // Starting values in case the user switches to PT mode.
        f.A = 0.003908;
        f.B = -5.775e-07;
        f.Ro = 100;
    } else if (e.Mode & kSensorModePt) {
        f.ModeSelection = 1;
        f.A = e.TLow;
        f.B = e.RLow;
        f.Ro = e.TMid;
    } else {
        // An entry with neither mode bit opens as NTC with all points, A, B and Ro left at 0.
        f.ModeSelection = 0;
    }
    return f;
}

void EditFieldsToEntry(const SensorEditFields& f, SensorEntryLong& e) {
    e.Name.Set(f.Name);
    e.Gain = static_cast<float>(f.Gain);
    e.Offset = static_cast<float>(f.Offset);
    // Any selection other than 0 or 1 stores mode 0 and zero points, which BlockOf then sends as
    // six zeros.
    switch (f.ModeSelection) {
    case 0:
        e.Mode = kSensorModeNtc;
        e.TLow = static_cast<float>(f.TLow);
        e.RLow = static_cast<float>(f.RLow);
        e.TMid = static_cast<float>(f.TMid);
        e.RMid = static_cast<float>(f.RMid);
        e.THigh = static_cast<float>(f.THigh);
        e.RHigh = static_cast<float>(f.RHigh);
        break;
    case 1:
        e.Mode = kSensorModePt;
        e.TLow = static_cast<float>(f.A);
        e.RLow = static_cast<float>(f.B);
        e.TMid = static_cast<float>(f.Ro);
        e.RMid = e.THigh = e.RHigh = 0.0f;
        break;
    default:
        e.Mode = 0;
        e.TLow = e.RLow = e.TMid = e.RMid = e.THigh = e.RHigh = 0.0f;
        break;
    }
}

CoefficientBlock SensorCoefficientBlock(const SensorEntryLong& e) { return BlockOf(e); }
CoefficientBlock SensorCoefficientBlock(const SensorEntryShort& e) { return BlockOf(e); }

void ApplyCoefficientBlock(SensorEntryLong& e, const CoefficientBlock& block) { ApplyBlock(e, block); }
void ApplyCoefficientBlock(SensorEntryShort& e, const CoefficientBlock& block) { ApplyBlock(e, block); }

SensorRegisterSet SensorRegisters(int sensor) {
    const int i = ClampSensor(sensor) - 1;
    // Gain and offset registers interleave (stride 2), mode registers are consecutive and
    // coefficient bases are three apart: sensor 3 (i = 2) gets Sensor1Gain + 4, Sensor1Offset + 4,
    // Sensor1Mode + 2 and Sensor1CoefA + 6.
    return {reg::Sensor1Gain + 2 * i, reg::Sensor1Offset + 2 * i, reg::Sensor1Mode + i, reg::Sensor1CoefA + 3 * i};
}

SensorEntryLong SelectedEntryLong(const VHFile1& record, int sensor) {
    // Sensors 2-4 are widened here, so their Aux1/Aux2 always read as ToLongEntry's values.
    switch (ClampSensor(sensor)) {
    case 1:
        return record.Sensor1.Selected();
    case 2:
        return ToLongEntry(record.Sensor2.Selected());
    case 3:
        return ToLongEntry(record.Sensor3.Selected());
    default:
        return ToLongEntry(record.Sensor4.Selected());
    }
}

void SetSelectedEntryLong(VHFile1& record, int sensor, const SensorEntryLong& e) {
    switch (ClampSensor(sensor)) {
    case 1:
        record.Sensor1.Selected() = e;
        break;
    case 2:
        record.Sensor2.Selected() = ToShortEntry(e);
        break;
    case 3:
        record.Sensor3.Selected() = ToShortEntry(e);
        break;
    default:
        record.Sensor4.Selected() = ToShortEntry(e);
        break;
    }
}

int32_t& SelectedEntryOf(VHFile1& record, int sensor) {
    switch (ClampSensor(sensor)) {
    case 1:
        return record.Sensor1.SelectedEntry;
    case 2:
        return record.Sensor2.SelectedEntry;
    case 3:
        return record.Sensor3.SelectedEntry;
    default:
        return record.Sensor4.SelectedEntry;
    }
}

int32_t SelectedEntryOf(const VHFile1& record, int sensor) {
    switch (ClampSensor(sensor)) {
    case 1:
        return record.Sensor1.SelectedEntry;
    case 2:
        return record.Sensor2.SelectedEntry;
    case 3:
        return record.Sensor3.SelectedEntry;
    default:
        return record.Sensor4.SelectedEntry;
    }
}

void CSensorClass::WriteArchive(ArchiveWriter& out) const {
    // Data is written in full with kDataCount as the count that ReadArchive checks against the
    // stream.
    out.I32(kSignature);
    out.String(Name);
    out.I32(SensorMode);
    out.I32(PotGain);
    out.I32(PotOffset);
    out.I32(kDataCount);
    for (float v : Data) {
        out.Float(v);
    }
}

// Fields go into a local copy that is assigned only at the end, so any failure midway leaves *this
// at the defaults. A differing signature is treated as no record: only the signature is consumed.
bool CSensorClass::ReadArchive(ArchiveReader& in) {
    *this = CSensorClass{};
    const int32_t signature = in.I32();
    if (in.Failed()) {
        return false;
    }
    if (signature != kSignature) {
        return true;
    }

    CSensorClass read;
    read.Name = in.String();
    read.SensorMode = in.I32();
    read.PotGain = in.I32();
    read.PotOffset = in.I32();
    const int32_t count = in.I32();
    if (in.Failed()) {
        return false;
    }
    // A count of 0 or below reads nothing and leaves Data all zeros.
    if (count > 0) {
        const auto n = static_cast<std::size_t>(count);
        // Rejects a corrupt count before looping: with 10 bytes left, a count of 3 fails because 3
        // > 10 / 4 = 2.
        if (n > in.Remaining() / 4) {
            in.Fail();  // more values announced than the stream holds
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float v = in.Float();
            // Values beyond kDataCount are still read so the stream stays in position, then
            // dropped; a shorter count leaves the rest at 0.
            if (i < read.Data.size()) {
                read.Data[i] = v;
            }
        }
    }
    if (in.Failed()) {
        return false;
    }
    *this = std::move(read);
    return true;
}

}  // namespace kb70
