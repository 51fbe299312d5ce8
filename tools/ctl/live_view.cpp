/*
 * Turns one snapshot of readout texts into the labelled lines that "monitor" prints for a refresh.
 * Each value gets its unit unless it is the no-value text, the status text loses its trailing line
 * ends, and the alarm names are joined into one line.
 */
#include "live_view.h"

#include "runtime/error_word.h"

namespace kb70::ctl {

std::vector<std::string> LiveBlockLines(const Readouts& r, bool celsius, bool service_mode,
                                        const std::vector<std::string>& alarms) {
    const std::string deg = celsius ? " °C" : " °F";
    auto value = [&r](Readout readout, const std::string& unit) {
        const std::string& text = r[readout];
        // The no-value text comes back bare, so a missing reading shows without a unit after it.
        return text == kNoValueText ? text : text + unit;
    };
    std::vector<std::string> lines;
    lines.push_back("T1 " + value(Readout::T1, deg) + "   T2 " + value(Readout::T2, deg) + "   T3 " +
                    value(Readout::T3, deg) + "   T4 " + value(Readout::T4, deg));
    lines.push_back("Uin " + value(Readout::Uin, " V") + "   Uext.ctrl " + value(Readout::UextCtrl, " V") +
                    "   I(main) " + value(Readout::IMain, " A"));
    lines.push_back("Sp1 " + value(Readout::Sp1, deg) + "   Tr1 " + value(Readout::Tr1, deg));
    std::string outputs = "Main " + value(Readout::Main, " %") + "   Fan1 " + value(Readout::Fan1, " V") + "   Fan2 " +
                          value(Readout::Fan2, " V");
    // Service mode lengthens the outputs line with the two fan currents; it adds no line of its
    // own.
    if (service_mode) {
        outputs += "   F1_curr " + value(Readout::Fan1Curr, " A") + "   F2_curr " + value(Readout::Fan2Curr, " A");
    }
    lines.push_back(outputs);

    std::string status = r[Readout::Status];
    // Trailing CR and LF come off so that a status text taken from a board line does not break the
    // block.
    while (!status.empty() && (status.back() == '\n' || status.back() == '\r')) {
        status.pop_back();
    }
    lines.push_back("Status " + status);

    std::string alarm_line = "Alarms";
    if (alarms.empty()) {
        alarm_line += " none";
    } else {
        // Example: alarms {"A", "B"} give "Alarms A, B", and an empty list gives "Alarms none".
        for (std::size_t i = 0; i < alarms.size(); ++i) {
            alarm_line += (i == 0 ? " " : ", ") + alarms[i];
        }
    }
    lines.push_back(alarm_line);
    return lines;
}

}  // namespace kb70::ctl
