/*
 * Builds the JSON object for one runtime record and the list of latched alarm names that goes into
 * it. ReadoutJson does not compute the alarms or the status itself: the caller passes in the names
 * from LatchedAlarmNames and a status text.
 */
#include "runtime/readout_json.h"

#include <QJsonArray>

#include "base/json_output.h"
#include "runtime/error_word.h"
#include "runtime/readouts.h"

namespace kb70 {

std::vector<std::string> LatchedAlarmNames(uint16_t latch_low, uint16_t latch_high) {
    std::vector<std::string> names;
    // latch_high fills bits 16-31 and latch_low bits 0-15. For example, latch_high 0x0001 and
    // latch_low 0x0004 give 0x00010004, so bits 2 and 16 are the set ones from kFirstAlarmBit
    // upward.
    const uint32_t latched = (static_cast<uint32_t>(latch_high) << 16) | latch_low;
    for (int bit = kFirstAlarmBit; bit < 32; ++bit) {
        const std::string_view name = ErrorBitText(bit);
        if (((latched >> bit) & 1u) != 0 && !name.empty()) {
            names.emplace_back(name);
        }
    }
    return names;
}

QJsonObject ReadoutJson(const RuntimeRecord& r, const std::string& status, const std::vector<std::string>& alarms,
                        bool celsius, bool service_mode, uint64_t number) {
    // Only the temperature fields go through the unit conversion; voltages, the main current and
    // the Main and fan values are written as stored.
    auto temperature = [celsius](float value) { return JsonFloat(ToDisplayTemperature(value, celsius)); };
    QJsonArray alarm_list;
    for (const std::string& alarm : alarms) {
        alarm_list.append(QString::fromStdString(alarm));
    }
    QJsonObject object{
        {"time", JsonTimestamp()},
        {"readout", static_cast<qint64>(number)},
        {"counter", static_cast<qint64>(r.gTsCnt)},
        {"unit", celsius ? "°C" : "°F"},
        {"T1", temperature(r.fgTa1)},
        {"T2", temperature(r.fgTa2)},
        {"T3", temperature(r.fgTa3)},
        {"T4", temperature(r.fgTa4)},
        {"Uin", JsonFloat(r.g_vin)},
        {"Uext.ctrl", JsonFloat(r.fgTrExt)},
        {"I(main)", JsonFloat(r.g_curr)},
        {"Sp1", temperature(r.fgTr)},
        {"Tr1", temperature(r.frTa)},
        {"Main", JsonFloat(r.fgTc)},
        {"Fan1", JsonFloat(r.fgF1Tc)},
        {"Fan2", JsonFloat(r.fgF2Tc)},
        {"error", JsonHex(r.g_error)},
        {"status", QString::fromStdString(status)},
        {"alarms", alarm_list},
    };
    // Outside service mode the fan-current keys are absent, not null.
    if (service_mode) {
        object.insert("F1_curr", JsonFloat(r.F1_curr));
        object.insert("F2_curr", JsonFloat(r.F2_curr));
    }
    return object;
}

}  // namespace kb70
