/*
 * Builds the parameter report from a record. One function per section turns register values into
 * text lines, and BuildParameterReport gathers them into the nine sections in page order, giving
 * each section its column and the sections it starts below. Alarm lines come from a fixed table in
 * print order, filtered by the two alarm masks, while the fan, sensor and regulator lines vary
 * with the record's mode bits. The footer joins a version text with the print time. ReportText
 * renders the finished report for a terminal, passing every string through a filter that indents
 * line breaks and replaces control characters with '?'.
 */
#include "params/report.h"

#include <array>
#include <cstdio>

#include "base/identity.h"
#include "params/number_text.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/sensor_model.h"

namespace kb70 {

namespace {

// One alarm line: its label (value and unit follow), register, mask and bit.
struct AlarmLine {
    std::string_view Label;
    int Register;
    int Mask;  // 1: AlarmMask1, 2: AlarmMask2
    uint32_t Bit;
    // Starts with a blank, so Concat can append it straight after the value.
    std::string_view Unit;
};

// In print order, which is not the bit order.
constexpr std::array<AlarmLine, 18> kAlarmLines{{
    {"Voltage In - over .........  : ", reg::VinOver, 1, kAlarmVinOver, " V"},
    {"Voltage In - under ........  : ", reg::VinUnder, 1, kAlarmVinUnder, " V"},
    {"Current Out - over ........  : ", reg::IoutOver, 1, kAlarmIoutOver, " A"},
    {"Current Out - under .......  : ", reg::IoutUnder, 1, kAlarmIoutUnder, " A"},
    {"Internal - over ...........  : ", reg::VintOver, 1, kAlarmVintOver, " V"},
    {"Internal - under ..........  : ", reg::VintUnder, 1, kAlarmVintUnder, " V"},
    {"FAN 1 current limit - over   : ", reg::Fan1CurrentOver, 1, kAlarmFan1CurrentOver, " A"},
    {"FAN 1 current limit - under  : ", reg::Fan1CurrentUnder, 1, kAlarmFan1CurrentUnder, " A"},
    {"FAN 2 current limit - over   : ", reg::Fan2CurrentOver, 1, kAlarmFan2CurrentOver, " A"},
    {"FAN 2 current limit - under  : ", reg::Fan2CurrentUnder, 1, kAlarmFan2CurrentUnder, " A"},
    {"Temperature sensor T1 - high : ", reg::T1High, 2, kAlarmT1High, " °C"},
    {"Temperature sensor T1 - low  : ", reg::T1Low, 2, kAlarmT1Low, " °C"},
    {"Temperature sensor T2 - high : ", reg::T2High, 2, kAlarmT2High, " °C"},
    {"Temperature sensor T2 - low  : ", reg::T2Low, 2, kAlarmT2Low, " °C"},
    {"Temperature sensor T3 - high : ", reg::T3High, 2, kAlarmT3High, " °C"},
    {"Temperature sensor T3 - low  : ", reg::T3Low, 2, kAlarmT3Low, " °C"},
    {"Temperature sensor T4 - high : ", reg::T4High, 2, kAlarmT4High, " °C"},
    {"Temperature sensor T4 - low  : ", reg::T4Low, 2, kAlarmT4Low, " °C"},
}};

// The same unit text the temperature alarm lines use; here it serves the fan's Algo lines.
constexpr std::string_view kDegC = " °C";

// Returns 0 for a register that is not a float field, so such a register prints as 0.0.
float F(const VHFile1& record, int number) { return GetRegisterFloat(record, number); }

std::string Fixed1(float value) { return FormatFixed(value, 1); }
std::string Fixed2(float value) { return FormatFixed(value, 2); }

// "12.0 V": the register's value with one decimal, a blank and its unit.
std::string Fixed1WithUnit(const VHFile1& record, int number) {
    // The number must be one FindRegister knows, because its row is dereferenced here to read the
    // unit.
    return Fixed1(F(record, number)) + " " + std::string(FindRegister(number)->Unit);
}

// Joins the parts in order with nothing between them; an empty list gives an empty string.
std::string Concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view p : parts) {
        out += p;
    }
    return out;
}

// The fields of a sensor's selected entry that the report shows.
struct EntryView {
    // One plain type for the fields the report prints, whichever sensor table the entry came from.
    std::string Name;
    uint32_t Mode;
    float Gain, Offset, TLow, RLow, TMid, RMid, THigh, RHigh;
};

// A template, so one function reads the selected entry of each of the four sensor tables through
// the same member names.
template <class Entry>
EntryView ViewOf(const Entry& e) {
    return {e.Name.Str(), e.Mode, e.Gain, e.Offset, e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh};
}

// Sensor n's table as (SelectedEntry, selected entry). An out-of-range
// SelectedEntry shows entry 0, the entry the rest of the program uses then.
std::pair<int32_t, EntryView> SelectedOf(const VHFile1& record, int sensor) {
    // Any sensor number other than 1, 2 or 3 reads sensor 4.
    switch (sensor) {
    case 1:
        return {record.Sensor1.SelectedEntry, ViewOf(record.Sensor1.Selected())};
    case 2:
        return {record.Sensor2.SelectedEntry, ViewOf(record.Sensor2.Selected())};
    case 3:
        return {record.Sensor3.SelectedEntry, ViewOf(record.Sensor3.Selected())};
    default:
        return {record.Sensor4.SelectedEntry, ViewOf(record.Sensor4.Selected())};
    }
}

}  // namespace

// The sensor type shown is sensor 1's selected entry name; a comment containing line breaks is
// kept as it is here and indented later by ReportText.
std::vector<std::string> BaseReportLines(const VHFile1& record) {
    return {
        "User text.. : " + record.Comment,
        "Setpoint... : " + Fixed2(record.SetPoint),
        "Sensor type : " + record.Sensor1.Selected().Name.Str(),
    };
}

// A line appears only for a set enable bit, so with both masks 0 the section has no lines.
// Example: AlarmMask1 0x5 sets bits 0 and 2 and gives the "Voltage In - over" and "Internal -
// over" lines, in table order.
std::vector<std::string> AlarmReportLines(const VHFile1& record) {
    std::vector<std::string> lines;
    for (const AlarmLine& a : kAlarmLines) {
        // Any Mask value other than 1 reads AlarmMask2.
        const uint32_t mask = a.Mask == 1 ? record.AlarmMask1 : record.AlarmMask2;
        if (mask & a.Bit) {
            lines.push_back(Concat({a.Label, Fixed1(F(record, a.Register)), a.Unit}));
        }
    }
    return lines;
}

std::vector<std::string> FanReportLines(const VHFile1& record, int fan) {
    // Any fan number other than 2 reads fan 1's registers.
    const bool second = fan == 2;
    const uint32_t mode = (second ? record.Fan2Mode : record.Fan1Mode) & kFanModeMask;
    const float setPoint = second ? record.Fan2SetPoint : record.Fan1SetPoint;
    const float deadBand = second ? record.Fan2DeadBand : record.Fan1DeadBand;
    const float lowHyst = second ? record.Fan2LowHyst : record.Fan1LowHyst;
    const float highHyst = second ? record.Fan2HighHyst : record.Fan1HighHyst;
    // The speeds are voltages: value and unit as the register table has them.
    const std::string lowSpeed = Fixed1WithUnit(record, second ? reg::Fan2LowSpeed : reg::Fan1LowSpeed);
    // Built once and shared by modes 1 to 5, which all end with the high speed line.
    const std::string highSpeedLine =
        "High speed ... : " + Fixed1WithUnit(record, second ? reg::Fan2HighSpeed : reg::Fan1HighSpeed);
    switch (mode) {
    case kFanOff:
        return {"Mode ......... : Off"};
    case kFanAlwaysOn:
        return {"Mode ......... : Always on", highSpeedLine};
    case kFanCool:
        return {"Mode ......... : Cool", highSpeedLine};
    case kFanHeat:
        return {"Mode ......... : Heat", highSpeedLine};
    case kFanCoolAndHeat:
        return {"Mode ......... : Cool and heat", highSpeedLine};
    case kFanAlgo:
        return {
            "Mode ......... : Algo",
            Concat({"Setpoint ..... : ", Fixed1(setPoint), kDegC}),
            Concat({"Deadband ..... : ", Fixed1(deadBand), kDegC}),
            Concat({"Low Speed Hyst : ", Fixed1(lowHyst), kDegC}),
            Concat({"High Speed Hyst: ", Fixed1(highHyst), kDegC}),
            "Low speed .... : " + lowSpeed,
            highSpeedLine,
        };
    // Any other mode value after masking, 6 to 15, prints this single line.
    default:
        return {"Mode ......... : Unkown"};
    }
}

std::vector<std::string> SensorReportLines(const VHFile1& record, int sensor) {
    const auto [selected, e] = SelectedOf(record, sensor);
    char mode[32];
    // At least two hex digits: mode 0x04 prints as "0x04" and 0x14 as "0x14". The 32-byte buffer
    // fits the prefix plus the eight digits of any 32-bit value.
    std::snprintf(mode, sizeof mode, "Mode : 0x%02x", static_cast<unsigned>(e.Mode));
    return {
        "Select : " + std::to_string(selected),
        "Type : " + e.Name,
        mode,
        "Gain : " + Fixed2(e.Gain),
        "Offset : " + Fixed2(e.Offset),
        "low T : " + Fixed2(e.TLow),
        "low R : " + Fixed2(e.RLow),
        "mid T : " + Fixed2(e.TMid),
        "mid R : " + Fixed2(e.RMid),
        "high T : " + Fixed2(e.THigh),
        "high R : " + Fixed2(e.RHigh),
    };
}

std::vector<std::string> RegulatorReportLines(const VHFile1& r) {
    std::vector<std::string> lines;
    // With the digits it needs, as the Regulator page shows it (0.05, not 0.1).
    lines.push_back("Sample rate (ts) : " + FormatGeneral(r.SampleTime));

    // Printed in this order, not in bit order, with one line for each bit that is set.
    static constexpr std::pair<uint32_t, std::string_view> kFlagLines[] = {
        {kRegAutostart, "Autostart selected"},
        {kRegTrExternal, "Tr external selected"},
        {kRegTcPowerInternal, "Tc power internal mode"},
        {kRegInvertOutput, "Invert output"},
        {kRegEffectLimit, "Tc effect limit"},
        {kRegLoopMode, "Loop mode selected...."},
    };
    for (const auto& [bit, text] : kFlagLines) {
        if (r.RegFlags & bit) {
            lines.emplace_back(text);
        }
    }

    // The COMBO block depends only on its flag, not on the mode, and comes before the mode lines.
    if (r.RegFlags & kRegCombo) {
        lines.emplace_back("Extra regulator mode   : COMBO");
        lines.push_back(" delta T ............. : " + Fixed1(r.ComboDeltaT));
        lines.push_back(
            Concat({" cool part A/B/C ..... : ", Fixed2(r.ComboA), " / ", Fixed2(r.ComboB), " / ", Fixed2(r.ComboC)}));
        lines.push_back(
            Concat({" heat part D/E/F ..... : ", Fixed2(r.ComboD), " / ", Fixed2(r.ComboE), " / ", Fixed2(r.ComboF)}));
    }

    // Built once and reused by several modes below; each mode adds only the ones it prints.
    const std::string output =
        Concat({"Output - Max power / deadband : ", Fixed1(r.MaxPower), " / ", Fixed1(r.OutDeadBand)});
    const std::string gain =
        Concat({"Gain - Cool / Heat .......... : ", Fixed1(r.GainCool), " / ", Fixed1(r.GainHeat)});
    const std::string decay = "Decay ....................... : " + Fixed1(r.Decay);
    const std::string iMax = "I max ....................... : " + Fixed2(r.IntegralLimit);
    const std::string filter = Concat({"Filter - Tr / Te ............ : ", Fixed2(r.KTr), " / ", Fixed2(r.KTe)});

    // Appends in list order, keeping the print order of each case.
    auto add = [&lines](std::initializer_list<std::string> more) { lines.insert(lines.end(), more); };
    // Modes 7 to 15 in the low four bits fall to the default line.
    switch (r.RegFlags & kRegModeMask) {
    case kRegulatorOff:
        add({"Mode : off"});
        break;
    case kRegulatorPower:
        add({"Mode ........................ : Power", output, gain});
        break;
    case kRegulatorAlgo:
        add({"Mode ........................ : Algo", output, gain,
             Concat({"Algo - deadband / hysteresis  : ", Fixed1(r.AlgoDeadBand), " / ", Fixed1(r.AlgoHysteresis)})});
        break;
    case kRegulatorP:
        add({"Mode ........................ : P", output, gain, decay,
             "const - P ................... : " + Fixed2(r.Kp), iMax, filter});
        break;
    case kRegulatorPI:
        add({"Mode ........................ : PI", output, gain, decay,
             Concat({"const - P / I ............... : ", Fixed2(r.Kp), " / ", Fixed2(r.Ki)}), iMax, filter});
        break;
    case kRegulatorPD:
        add({"Mode ........................ : PD", output, gain, decay,
             Concat({"const - P / D ............... : ", Fixed2(r.Kp), " / ", Fixed2(r.Kd)}), iMax, filter});
        break;
    case kRegulatorPID:
        add({"Mode ........................ : PID", output, gain, decay,
             Concat({"const - P / I / D ........... : ", Fixed2(r.Kp), " / ", Fixed2(r.Ki), " / ", Fixed2(r.Kd)}), iMax,
             filter});
        break;
    default:
        add({"Mode : Unkown"});
        break;
    }
    return lines;
}

std::string ReportFooter(std::string_view versionText, const std::tm& printedAt) {
    char when[64] = {};
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified; clearing the first byte makes the footer end at "printed ".
    if (std::strftime(when, sizeof when, kReportTimeFormat, &printedAt) == 0) {
        when[0] = '\0';
    }
    return Concat({"Generated from [", versionText, "] and printed ", when});
}

std::tm ReportLocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills this local struct instead of a shared static one, so concurrent callers do
    // not overwrite each other's result.
    localtime_r(&now, &local);
    return local;
}

ParameterReport BuildParameterReport(const VHFile1& record, std::string_view documentTitle,
                                     std::string_view programName, const std::tm& printedAt) {
    ParameterReport report;
    report.Title = Concat({documentTitle, " - ", programName});
    // Sized first so that set can assign each section by index, in any order.
    report.Sections.resize(kReportSectionCount);

    auto set = [&report](int index, std::string heading, std::vector<std::string> lines, double column,
                         std::vector<int> below) {
        // Index is a ReportSectionIndex below kReportSectionCount, so the cast and the lookup stay
        // inside the vector.
        ReportSection& s = report.Sections[static_cast<std::size_t>(index)];
        s.Heading = std::move(heading);
        s.Lines = std::move(lines);
        s.ColumnMm = column;
        s.StartsBelow = std::move(below);
    };
    set(kReportBase, "Base", BaseReportLines(record), 0, {});
    set(kReportAlarm, "Alarm", AlarmReportLines(record), 0, {kReportBase});
    // Fan 1 starts below Base, level with Alarm, in the right-hand column.
    set(kReportFan1, "Fan 1", FanReportLines(record, 1), 100, {kReportBase});
    set(kReportFan2, "Fan 2", FanReportLines(record, 2), 100, {kReportFan1});
    // The four sensors share one band below the lower of the two columns.
    for (int k = 0; k < kSensorCount; ++k) {
        set(kReportSensor1 + k, "Sensor " + std::to_string(k + 1), SensorReportLines(record, k + 1), 42.0 * k,
            {kReportAlarm, kReportFan2});
    }
    set(kReportRegulator, "Regulator", RegulatorReportLines(record), 0,
        {kReportSensor1, kReportSensor2, kReportSensor3, kReportSensor4});
    // The footer uses the program's own version text, not an argument.
    report.Footer = ReportFooter(kVersionText, printedAt);
    return report;
}

namespace {

// Appends text with line breaks continued on an indented line and every other
// control character but the tab (C0, DEL, C1) replaced by '?'.
void AppendTerminalSafe(std::string& out, std::string_view text, std::string_view indent) {
    // A lone CR, a lone LF and a CRLF pair each make one break. Example: "a\r\nb" with indent "  "
    // becomes "a\n  b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (text[i] == '\r' || text[i] == '\n') {
            // Skips the LF of a CRLF pair so that it gives one break, not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += '\n';
            out += indent;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control is encoded in UTF-8 as 0xC2 followed by 0x80 to 0x9F; both bytes become
            // one '?'. Other bytes of 0x80 and above are copied unchanged, so "°C" survives.
            out += '?';
            ++i;
        } else if ((byte < 0x20 && text[i] != '\t') || byte == 0x7F) {
            out += '?';
        } else {
            out += text[i];
        }
    }
}

}  // namespace

// Title and footer get no indent; each section is preceded by a blank line, and the lines of a
// section, together with their continuation lines, are indented by two blanks.
std::string ReportText(const ParameterReport& report) {
    constexpr std::string_view kIndent = "  ";
    std::string out;
    AppendTerminalSafe(out, report.Title, "");
    out += '\n';
    for (const ReportSection& s : report.Sections) {
        out += '\n';
        AppendTerminalSafe(out, s.Heading, "");
        out += '\n';
        for (const std::string& line : s.Lines) {
            out += kIndent;
            AppendTerminalSafe(out, line, kIndent);
            out += '\n';
        }
    }
    // A blank line separates the last section from the footer; with no sections it follows the
    // title directly.
    out += '\n';
    AppendTerminalSafe(out, report.Footer, "");
    out += '\n';
    return out;
}

}  // namespace kb70
