#pragma once
// The parameter report: the content of the one-page printed report of a
// parameter document (title, the nine sections with their lines, footer) as
// plain data, with the placement the printed page needs, and a plain-text
// rendering for the terminal. The GUI's print page lays out the same
// sections; the command-line tool prints ReportText().
// Values are printed as stored (temperatures in deg C, no unit conversion).
// Texts are UTF-8 ("°C"). Numbers are formatted without regard to the
// process locale. Pure functions over a record the caller owns; callable from
// any thread that may read that record.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kb70 {

class VHFile1;

inline constexpr std::string_view kReportBoxTitle = "File Information";
inline constexpr std::string_view kReportFooterFormat = "Generated from [%s] and printed %s";
inline constexpr const char* kReportTimeFormat = "%Y-%m-%d at %H:%M";

// Page geometry in millimetres (the printed page converts to its own units).
inline constexpr double kReportMarginMm = 15.0;        // on every side
inline constexpr double kReportBoxBottomGapMm = 10.0;  // box bottom = page bottom margin - this
inline constexpr double kReportFooterAboveMm = 8.0;    // footer row = page bottom margin - this + 0.1 in
inline constexpr double kReportFirstRowMm = 2.0;       // first row inside the box
inline constexpr double kReportSectionGapMm = 2.0;     // between a block's end and the next heading
inline constexpr double kReportHeadingXMm = 3.0;       // + column offset
inline constexpr double kReportLineXMm = 6.0;          // + column offset

// Fonts: title 18 pt bold, headings 12 pt bold (standard font), lines
// Courier New 9 pt, footer 8 pt, box title 8 pt bold.
inline constexpr std::string_view kReportStandardFont = "Times New Roman";
inline constexpr std::string_view kReportLineFont = "Courier New";

struct ReportSection {
    std::string Heading;             // "Base", "Alarm", "Fan 1", ...
    std::vector<std::string> Lines;  // in print order
    double ColumnMm = 0;             // column offset inside the box
    // The heading sits kReportSectionGapMm below the lowest end of these
    // sections (indices into ParameterReport::Sections, all earlier ones);
    // empty: at kReportFirstRowMm. Sections with the same list start level.
    std::vector<int> StartsBelow;
};

struct ParameterReport {
    std::string Title;                    // document title + " - " + program name
    std::vector<ReportSection> Sections;  // page order: Base, Alarm, Fan 1, Fan 2, Sensor 1-4, Regulator
    std::string Footer;
};

// Section indices in ParameterReport::Sections.
enum ReportSectionIndex : int {
    kReportBase = 0,
    kReportAlarm,
    kReportFan1,
    kReportFan2,
    kReportSensor1,
    kReportSensor2,
    kReportSensor3,
    kReportSensor4,
    kReportRegulator,
    kReportSectionCount,
};

// The lines of each section, from the record.
std::vector<std::string> BaseReportLines(const VHFile1& record);
std::vector<std::string> AlarmReportLines(const VHFile1& record);
std::vector<std::string> FanReportLines(const VHFile1& record, int fan);        // fan 1 or 2
std::vector<std::string> SensorReportLines(const VHFile1& record, int sensor);  // sensor 1-4
std::vector<std::string> RegulatorReportLines(const VHFile1& record);

// "Generated from [<version>] and printed <yyyy-mm-dd at HH:MM>".
std::string ReportFooter(std::string_view versionText, const std::tm& printedAt);

// The whole report. `printedAt` is the local time of printing (callers pass
// the current time; tests a fixed one).
ParameterReport BuildParameterReport(const VHFile1& record, std::string_view documentTitle,
                                     std::string_view programName, const std::tm& printedAt);

// The current local time, for `printedAt`.
std::tm ReportLocalTimeNow();

// The report as terminal text: title, each heading with its lines indented by
// two blanks, a blank line between blocks, then the footer; every line ends
// in "\n". Line breaks inside a value (a multi-line comment) continue on an
// indented line; other control characters are shown as '?' so a document
// cannot send escape sequences to the terminal.
std::string ReportText(const ParameterReport& report);

}  // namespace kb70
