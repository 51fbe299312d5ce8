/*
 * Builds .vh parameter files for tests with RawOut, which appends little-endian bytes to a vector.
 * BuildVhFile writes 'V' 'H', the signature word 0x1122, the version and the comment. The record
 * fields follow in a fixed order, then the four sensor tables and the runtime channel block. The
 * fields added by versions 7, 8 and 9 come next, and any trailing bytes last. BuildOptions can
 * replace single pieces with raw bytes or other values, for damage cases. DistinctRecord and
 * DistinctChannels provide values in which a misplaced or skipped field shows up.
 */
#pragma once
// Builds parameter documents byte by byte from the file layout, independent
// of the production writer, so tests can make any version and damage.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "params/channels.h"
#include "params/record.h"

namespace kb70::test {

using Bytes = std::vector<uint8_t>;

struct RawOut {
    Bytes b;
    void u8(uint8_t v) { b.push_back(v); }
    // The comma operator runs the two calls left to right, so the low byte comes first; u32 builds
    // on this with the low word first.
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    // The float goes out as its raw IEEE bits through u32, so it is little-endian too.
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    // Single-byte text; only for texts below 255 bytes.
    void str(std::string_view s) {
        u8(uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    void raw(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
};

// The default Version 9 writes every versioned field. An unset optional uses the normal encoding
// taken from the record. Trailing is appended after everything else.
struct BuildOptions {
    uint16_t Version = 9;
    std::optional<Bytes> Comment;       // raw bytes of the comment string, prefix included
    std::optional<Bytes> Sensor2Name0;  // raw bytes of sensor 2 entry 0's name string
    // This replaces only the SelectedEntry written for sensor 4, so a test can store a selection
    // that lies out of range.
    std::optional<int32_t> Sensor4Selected;
    std::optional<Bytes> ChannelBlock;  // raw bytes of the whole runtime graph block
    Bytes Trailing;
};

// The count is written as given, and the records cycle through the table with i % kChannelCount.
// For example, a count of 20 writes channel 0 again as the twentieth record, and a negative count
// writes no records at all.
inline Bytes ChannelBlockBytes(const ChannelTable& ch, std::string_view tag = "RuntimeData_v1", int32_t count = 19) {
    RawOut o;
    o.str(tag);
    o.u32(uint32_t(count));
    for (int i = 0; i < count; ++i) {
        const ChannelSetting& c = ch[i % kChannelCount];
        o.f32(c.Min);
        o.f32(c.Max);
        o.u8(c.Enabled ? 1 : 0);
    }
    return o.b;
}

inline Bytes BuildVhFile(const VHFile1& r, const ChannelTable& ch, const BuildOptions& opt = {}) {
    RawOut o;
    o.u8('V');
    o.u8('H');
    // On disk this comes out as 22 11, which is why byte 3 of a file is the signature's high byte.
    o.u16(0x1122);
    o.u16(opt.Version);
    if (opt.Comment) {
        o.raw(*opt.Comment);
    } else {
        o.str(r.Comment);
    }
    for (float v : {r.SetPoint, r.Kp, r.Ki, r.Kd, r.KTr, r.KTe, r.MaxPower, r.OutDeadBand, r.IntegralLimit,
                    r.SampleTime, r.GainCool, r.GainHeat, r.Decay}) {
        o.f32(v);
    }
    o.u32(r.RegFlags);
    o.f32(r.AlgoDeadBand);
    o.f32(r.AlgoHysteresis);
    o.u32(r.Fan1Mode);
    for (float v : {r.Fan1SetPoint, r.Fan1DeadBand, r.Fan1LowHyst, r.Fan1HighHyst, r.Fan1LowSpeed, r.Fan1HighSpeed}) {
        o.f32(v);
    }
    o.u32(r.Fan2Mode);
    for (float v : {r.Fan2SetPoint, r.Fan2DeadBand, r.Fan2LowHyst, r.Fan2HighHyst, r.Fan2LowSpeed, r.Fan2HighSpeed,
                    r.Spare30, r.Spare31, r.Spare32, r.Spare33, r.Spare34}) {
        o.f32(v);
    }
    for (float v : {r.VintOver, r.VintUnder, r.VinOver, r.VinUnder, r.IoutOver, r.IoutUnder, r.Fan1CurrentOver,
                    r.Fan1CurrentUnder, r.Fan2CurrentOver, r.Fan2CurrentUnder}) {
        o.f32(v);
    }
    for (float v : {r.T1High, r.T1Low, r.T2High, r.T2Low, r.T3High, r.T3Low, r.T4High, r.T4Low}) {
        o.f32(v);
    }
    o.u32(r.AlarmMask1);
    o.u32(r.AlarmMask2);
    o.f32(r.SetPoint2);
    o.u32(r.LoopTimeHigh);
    o.u32(r.LoopTimeLow);

    // Sensor 1 uses long entries, which carry Aux1 and Aux2 between Mode and the calibration
    // floats; the three short tables do not have these.
    o.u32(uint32_t(r.Sensor1.SelectedEntry));
    for (const SensorEntryLong& e : r.Sensor1.Entries) {
        o.str(e.Name.View());
        o.u32(e.Mode);
        o.u32(uint32_t(e.Aux1));
        o.u32(uint32_t(e.Aux2));
        for (float v : {e.Gain, e.Offset, e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh}) {
            o.f32(v);
        }
    }
    // Index s runs 0 to 2 over sensors 2 to 4, so s == 2 is sensor 4, and s == 0 with i == 0 is
    // sensor 2's first entry.
    const SensorTableShort* shorts[] = {&r.Sensor2, &r.Sensor3, &r.Sensor4};
    for (int s = 0; s < 3; ++s) {
        const SensorTableShort& t = *shorts[s];
        o.u32(uint32_t(s == 2 && opt.Sensor4Selected ? *opt.Sensor4Selected : t.SelectedEntry));
        for (int i = 0; i < kSensorEntryCount; ++i) {
            const SensorEntryShort& e = t.Entries[std::size_t(i)];
            if (s == 0 && i == 0 && opt.Sensor2Name0) {
                o.raw(*opt.Sensor2Name0);
            } else {
                o.str(e.Name.View());
            }
            o.u32(e.Mode);
            for (float v : {e.Gain, e.Offset, e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh}) {
                o.f32(v);
            }
        }
    }
    // The channel block sits before the versioned fields, so files of every version carry it.
    o.raw(opt.ChannelBlock ? *opt.ChannelBlock : ChannelBlockBytes(ch));
    // Version 7 adds Spare96, version 8 MaxEffect, and version 9 MainCurrentGain and the seven
    // combo values; a lower version simply ends earlier.
    if (opt.Version >= 7) {
        o.u32(r.Spare96);
    }
    if (opt.Version >= 8) {
        o.f32(r.MaxEffect);
    }
    if (opt.Version >= 9) {
        o.f32(r.MainCurrentGain);
        for (float v : {r.ComboDeltaT, r.ComboA, r.ComboB, r.ComboC, r.ComboD, r.ComboE, r.ComboF}) {
            o.f32(v);
        }
    }
    o.raw(opt.Trailing);
    return o.b;
}

// A record in which every stored value differs from its default and from
// every other value, with ASCII texts.
inline VHFile1 DistinctRecord() {
    VHFile1 r;
    r.Comment = "Distinct comment";
    r.SetPoint = 21.25f, r.Kp = 19, r.Ki = 2.5f, r.Kd = 5.5f, r.KTr = 2.25f, r.KTe = 3.25f, r.MaxPower = 90;
    r.OutDeadBand = 2.5f, r.IntegralLimit = 80, r.SampleTime = 0.1f, r.GainCool = 1.5f, r.GainHeat = 1.75f;
    r.Decay = 0.2f, r.RegFlags = 0x1F86, r.AlgoDeadBand = 4.5f, r.AlgoHysteresis = 4.25f, r.Fan1Mode = 0x1234;
    r.Fan1SetPoint = 21, r.Fan1DeadBand = 9, r.Fan1LowHyst = 3, r.Fan1HighHyst = 1, r.Fan1LowSpeed = 11;
    r.Fan1HighSpeed = 47, r.Fan2Mode = 0x36, r.Fan2SetPoint = 22, r.Fan2DeadBand = 7, r.Fan2LowHyst = 5;
    r.Fan2HighHyst = 6, r.Fan2LowSpeed = 13, r.Fan2HighSpeed = 46, r.Spare30 = 30.5f, r.Spare31 = 31.5f;
    r.Spare32 = 32.5f, r.Spare33 = 33.5f, r.Spare34 = 34.5f, r.VinOver = 29, r.VinUnder = 11, r.IoutOver = 14;
    r.IoutUnder = 0.2f, r.Fan1CurrentOver = 2.5f, r.Fan1CurrentUnder = 0.3f, r.Fan2CurrentOver = 2.75f;
    r.Fan2CurrentUnder = 0.4f, r.VintOver = 12.5f, r.VintUnder = 7.5f, r.T1High = 81, r.T1Low = -41;
    r.T2High = 51, r.T2Low = -11, r.T3High = 52, r.T3Low = -12, r.T4High = 61, r.T4Low = -13;
    r.AlarmMask1 = 0x3FF, r.AlarmMask2 = 0xA5, r.SetPoint2 = 9.5f, r.LoopTimeHigh = 301, r.LoopTimeLow = 201;
    r.Spare96 = 0xABCD1234, r.MainCurrentGain = 0.04f, r.MaxEffect = 740, r.ComboDeltaT = 3.5f;
    r.ComboA = 0.15f, r.ComboB = 0.25f, r.ComboC = 0.35f, r.ComboD = 0.45f, r.ComboE = 0.55f, r.ComboF = 0.65f;

    // The lambda is generic, so the same code fills long and short tables. Values come from base =
    // sensor × 1000 + entry × 10, so sensor 2, entry 3 gets Gain 2031 up to RHigh 2038. Mode
    // cycles through 0x04, 0x10 and 0x0C with the index shifted into bits 8 and up, so entry 5
    // gets 0x50C.
    auto fill = [](auto& table, int sensor, int32_t selected) {
        table.SelectedEntry = selected;
        for (int i = 0; i < kSensorEntryCount; ++i) {
            auto& e = table.Entries[std::size_t(i)];
            const float base = float(sensor * 1000 + i * 10);
            std::string name = "S";  // appended piecewise: GCC 12 -O3 misreads "S" + std::string
            name += std::to_string(sensor);
            name += " entry ";
            name += std::to_string(i);
            e.Name.Set(name);
            e.Mode = uint32_t(i % 3 == 0 ? 0x04 : i % 3 == 1 ? 0x10 : 0x0C | (uint32_t(i) << 8));
            e.Gain = base + 1, e.Offset = base + 2, e.TLow = base + 3, e.RLow = base + 4, e.TMid = base + 5;
            e.RMid = base + 6, e.THigh = base + 7, e.RHigh = base + 8;
            // Only the long entry type has Aux1, so the requires check skips these fields for the
            // short tables.
            if constexpr (requires { e.Aux1; }) {
                e.Aux1 = -i;
                e.Aux2 = 1000 + i;
            }
        }
    };
    // The selections 3, 7, 0 and 31 all differ from the default selections of 1, 1, 1 and 4.
    fill(r.Sensor1, 1, 3);
    fill(r.Sensor2, 2, 7);
    fill(r.Sensor3, 3, 0);
    fill(r.Sensor4, 4, 31);
    return r;
}

inline ChannelTable DistinctChannels() {
    ChannelTable ch;
    for (int i = 0; i < kChannelCount; ++i) {
        // Odd channels are enabled, with Min -i-1 and Max 5i+7. Channel 2, for example, is
        // disabled with range -3 to 17, so every range differs from the default -100 to 100.
        ch[i] = {i % 2 == 1, float(-i - 1), float(i * 5 + 7)};
    }
    return ch;
}

}  // namespace kb70::test
