#pragma once
// CAlarmViewDlg, the "Alarm" tab: the board's eighteen alarm limits in nine
// groups, each row with its enable box (a bit of AlarmMask1 or AlarmMask2),
// a red lamp that flashes when the board reports that alarm, the limit's edit
// (a value outside its range is stored clamped and marked) and its unit. The
// "Voltage Internal" group is shown and editable only in service mode.
// Voltage and current limits are stored as they are; temperature limits are
// stored in deg C and shown in the display unit. User-interface thread.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <array>
#include <cstdint>

#include "gui/pages/page.h"
#include "gui/widgets/float_edit.h"
#include "gui/widgets/led.h"

namespace kb70::gui {

// One row of the page.
struct AlarmRow {
    const char* group;  // group box title
    const char* box;    // enable box text
    int mask_register;  // 91 AlarmMask1 or 92 AlarmMask2
    int mask_bit;
    int lamp_id;  // control numbers, kept for reference
    int edit_id;
    int limit_register;
    float min;  // the edit's range, in the unit shown
    float max;
    enum class Unit { Volt, Ampere, Temperature } unit;
    bool service;  // shown only in service mode ("Voltage Internal")
};

inline constexpr int kAlarmRowCount = 18;

// The rows in the page's order: voltage in, current out, voltage internal,
// fan 1 and fan 2 current, T1 to T4 (each group "Over"/"High" first).
const std::array<AlarmRow, kAlarmRowCount>& AlarmRows();

// The rows whose lamps a latched error word flashes (bits 0-15 in `low`,
// 16-31 in `high`); a short-circuited or missing sensor flashes both of its
// lamps. Bit n of the result is row n.
uint32_t AlarmRowsToFlash(uint16_t low, uint16_t high);

class CAlarmViewDlg : public CPage {
    Q_OBJECT

public:
    static constexpr int kFlashMs = 250;

    explicit CAlarmViewDlg(QWidget* parent = nullptr);

    // Lamps, boxes and edit enables from the two mask registers; the service
    // controls shown or hidden with the service-mode flag.
    void ApplyAlarmMasks();
    // Flashes the lamps of the alarms latched in the board's error word.
    void FlashAlarms(uint16_t low, uint16_t high);

    CFloatEdit& Edit(int row) { return *rows_[static_cast<size_t>(row)].edit; }
    QCheckBox& Box(int row) { return *rows_[static_cast<size_t>(row)].box; }
    CLed& Lamp(int row) { return *rows_[static_cast<size_t>(row)].lamp; }
    QLabel& Unit(int row) { return *rows_[static_cast<size_t>(row)].unit; }
    QGroupBox& ServiceGroup() { return *service_group_; }

protected:
    void LoadFromRecord() override;

private:
    struct RowControls {
        QCheckBox* box = nullptr;
        CLed* lamp = nullptr;
        CFloatEdit* edit = nullptr;
        QLabel* unit = nullptr;
    };

    void OnEditChanged(int row);
    void OnBoxClicked();
    float ToShown(int row, float stored) const;
    float ToStored(int row, float shown) const;

    std::array<RowControls, kAlarmRowCount> rows_;
    QGroupBox* service_group_ = nullptr;
};

}  // namespace kb70::gui
