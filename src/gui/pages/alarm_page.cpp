/*
 * Builds the Alarm tab from a fixed table of eighteen rows and keeps each row's enable box, lamp
 * and limit edit in step with the record. The constructor lays the rows out two per group box,
 * with three group boxes in each of three columns. LoadFromRecord fills the edits from each row's
 * limit register and then calls ApplyAlarmMasks, which sets the boxes, lamps and edit enables from
 * the two mask registers. Typing writes only that row's limit, while a box click rebuilds both
 * mask registers from every box. FlashAlarms turns the board's error word into a row bitmask with
 * AlarmRowsToFlash and flashes those lamps.
 */
#include "gui/pages/alarm_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "params/document.h"
#include "params/registers.h"

namespace kb70::gui {

namespace {

using Unit = AlarmRow::Unit;

// Range of the temperature rows' edits, applied to the number as shown, so it is the same numeric
// range in deg C and deg F.
constexpr float kTempMin = -100.0f;
constexpr float kTempMax = 200.0f;

// Group order top to bottom, left to right: three columns of three groups.
constexpr std::array<AlarmRow, kAlarmRowCount> kRows = {{
    {"Voltage In", "Over", 91, 0, 1183, 1016, 45, 0, 60, Unit::Volt, false},
    {"Voltage In", "Under", 91, 1, 1184, 1018, 46, 0, 60, Unit::Volt, false},
    {"Current Out", "Over", 91, 4, 1186, 1021, 47, 0, 30, Unit::Ampere, false},
    {"Current Out", "Under", 91, 5, 1188, 1054, 48, 0, 30, Unit::Ampere, false},
    {"Voltage Internal", "Over", 91, 2, 1190, 1056, 53, 0, 20, Unit::Volt, true},
    {"Voltage Internal", "Under", 91, 3, 1193, 1058, 54, 0, 12, Unit::Volt, true},
    {"FAN 1 Current", "Over", 91, 6, 1196, 1025, 49, 0, 2, Unit::Ampere, false},
    {"FAN 1 Current", "Under", 91, 7, 1198, 1031, 50, 0, 2, Unit::Ampere, false},
    {"FAN 2 Current", "Over", 91, 8, 1200, 1028, 51, 0, 2, Unit::Ampere, false},
    {"FAN 2 Current", "Under", 91, 9, 1202, 1052, 52, 0, 2, Unit::Ampere, false},
    {"T1", "High", 92, 0, 1204, 1033, 71, kTempMin, kTempMax, Unit::Temperature, false},
    {"T1", "Low", 92, 1, 1205, 1036, 72, kTempMin, kTempMax, Unit::Temperature, false},
    {"T2", "High", 92, 2, 1206, 1039, 73, kTempMin, kTempMax, Unit::Temperature, false},
    {"T2", "Low", 92, 3, 1207, 1041, 74, kTempMin, kTempMax, Unit::Temperature, false},
    {"T3", "High", 92, 4, 1208, 1043, 75, kTempMin, kTempMax, Unit::Temperature, false},
    {"T3", "Low", 92, 5, 1209, 1045, 76, kTempMin, kTempMax, Unit::Temperature, false},
    {"T4", "High", 92, 6, 1211, 1047, 77, kTempMin, kTempMax, Unit::Temperature, false},
    {"T4", "Low", 92, 7, 1213, 1049, 78, kTempMin, kTempMax, Unit::Temperature, false},
}};

// Rows of the lamps each error-word bit flashes: bits 4-13 of the low half
// name one lamp each; in the high half each sensor has four bits (high, low,
// short circuit, missing), and the last two flash both of its lamps.
constexpr int kRowVinOver = 0;
// Index of "T1 High" in kRows; each sensor then takes two rows, High then Low, so sensor s has
// rows 10 + 2s and 11 + 2s.
constexpr int kRowFirstTemperature = 10;
// Entry k is the row for low-half bit k + 4: for example bit 6 lights row 4 ("Voltage Internal
// Over"), and bit 8 lights row 2 ("Current Out Over").
constexpr std::array<int, 10> kLowBitRows = {kRowVinOver, 1, 4, 5, 2, 3, 6, 7, 8, 9};  // bits 4..13

bool IsTemperature(const AlarmRow& row) { return row.unit == Unit::Temperature; }

}  // namespace

const std::array<AlarmRow, kAlarmRowCount>& AlarmRows() { return kRows; }

// Bits 0-3, 14 and 15 of low are never looked at. Example: high = 0x0040 gives sensor 1 (T2) the
// nibble 0x4, a short circuit, so rows 12 and 13 are set and the result is 0x3000.
uint32_t AlarmRowsToFlash(uint16_t low, uint16_t high) {
    uint32_t rows = 0;
    for (int bit = 4; bit <= 13; ++bit) {
        if (low & (1u << bit)) {
            rows |= 1u << kLowBitRows[static_cast<size_t>(bit - 4)];
        }
    }
    for (int sensor = 0; sensor < 4; ++sensor) {
        // Nibble bits per sensor: 0x1 high, 0x2 low, 0x4 short circuit, 0x8 missing.
        const unsigned nibble = (high >> (4 * sensor)) & 0xFu;
        const int highRow = kRowFirstTemperature + 2 * sensor;
        // The High lamp flashes for a high alarm and also for a short-circuited or missing sensor.
        if (nibble & (0x1u | 0x4u | 0x8u)) {
            rows |= 1u << highRow;
        }
        // The Low lamp flashes for a low alarm and likewise for a short-circuited or missing
        // sensor.
        if (nibble & (0x2u | 0x4u | 0x8u)) {
            rows |= 1u << (highRow + 1);
        }
    }
    return rows;
}

// A new group box starts whenever a row's group title differs from the current box's title, so the
// rows of one group must be adjacent in kRows. The group counter then indexes kGroupColumn, which
// holds exactly nine entries.
CAlarmViewDlg::CAlarmViewDlg(QWidget* parent) : CPage(parent) {
    auto* columns = new QHBoxLayout(this);
    std::array<QVBoxLayout*, 3> column{};
    for (auto*& c : column) {
        c = new QVBoxLayout;
        columns->addLayout(c, 1);
    }
    // Column of each group, in the order the groups first appear in the rows.
    constexpr std::array<int, 9> kGroupColumn = {0, 0, 0, 1, 1, 1, 2, 2, 2};

    QGridLayout* grid = nullptr;
    QGroupBox* group = nullptr;
    int groupIndex = -1;
    for (int i = 0; i < kAlarmRowCount; ++i) {
        const AlarmRow& row = kRows[static_cast<size_t>(i)];
        if (group == nullptr || group->title() != QLatin1String(row.group)) {
            ++groupIndex;
            group = new QGroupBox(QLatin1String(row.group), this);
            grid = new QGridLayout(group);
            grid->setColumnStretch(2, 1);
            column[static_cast<size_t>(kGroupColumn[static_cast<size_t>(groupIndex)])]->addWidget(group);
            if (row.service) {
                // Set only when a group box is created, so this points at the box of the first
                // service row's group.
                service_group_ = group;
            }
        }
        RowControls& controls = rows_[static_cast<size_t>(i)];
        controls.box = new QCheckBox(QLatin1String(row.box), group);
        controls.lamp = new CLed(group);
        controls.edit = new CFloatEdit(group);
        controls.unit = new QLabel(row.unit == Unit::Volt     ? QStringLiteral("V")
                                   : row.unit == Unit::Ampere ? QStringLiteral("A")
                                                              : TemperatureUnitText(true),
                                   group);
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(row.group), QLatin1String(row.box));
        controls.box->setObjectName(name + QStringLiteral(" box"));
        controls.edit->setObjectName(name);
        controls.lamp->setObjectName(name + QStringLiteral(" lamp"));
        // The widths are fixed from sample texts ("-000.000" for the edit, "°F" for the unit), so
        // the layout does not shift when the values or the unit change.
        controls.edit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-000.000")) + 12);
        controls.unit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("°F")) + 2);
        // Every group has exactly two rows and starts at an even index, so an even row goes on the
        // first grid line and an odd row on the second.
        const int line = i % 2;
        grid->addWidget(controls.box, line, 0);
        grid->addWidget(controls.lamp, line, 1);
        grid->addWidget(controls.edit, line, 2);
        grid->addWidget(controls.unit, line, 3);

        // The range is applied to the shown value; a temperature is converted only when it is
        // stored (ToStored).
        controls.edit->SetRange(row.min, row.max);
        // textEdited is raised only by typing, not by ShowValue during a load. The row index is
        // captured so that one handler serves every edit.
        connect(controls.edit, &QLineEdit::textEdited, this, [this, i] { OnEditChanged(i); });
        // false: the edit is reloaded on leaving only while it is marked, which replaces an
        // out-of-range or non-numeric text with the stored, clamped value.
        LoadWhenLeft(*controls.edit, false);
        connect(controls.box, &QCheckBox::clicked, this, [this] { OnBoxClicked(); });
    }
    // The stretch keeps the group boxes at the top of each column.
    for (auto* c : column) {
        c->addStretch(1);
    }
}

// Only temperature rows are converted; voltage and current limits pass unchanged.
float CAlarmViewDlg::ToShown(int row, float stored) const {
    return IsTemperature(kRows[static_cast<size_t>(row)]) ? ToDisplay(stored) : stored;
}

float CAlarmViewDlg::ToStored(int row, float shown) const {
    return IsTemperature(kRows[static_cast<size_t>(row)]) ? FromDisplay(shown) : shown;
}

void CAlarmViewDlg::LoadFromRecord() {
    const VHFile1& record = Record();
    for (int i = 0; i < kAlarmRowCount; ++i) {
        const AlarmRow& row = kRows[static_cast<size_t>(i)];
        // Temperature rows also get their unit label refreshed, because the display unit may have
        // changed since the last load.
        rows_[static_cast<size_t>(i)].edit->ShowValue(ToShown(i, GetRegisterFloat(record, row.limit_register)));
        if (IsTemperature(row)) {
            rows_[static_cast<size_t>(i)].unit->setText(UnitText());
        }
    }
    ApplyAlarmMasks();
}

void CAlarmViewDlg::ApplyAlarmMasks() {
    const VHFile1& record = Record();
    for (int i = 0; i < kAlarmRowCount; ++i) {
        const AlarmRow& row = kRows[static_cast<size_t>(i)];
        const uint32_t mask = GetRegisterUnsigned(record, row.mask_register);
        // mask_bit selects this row's bit within its own mask register (AlarmMask1 or AlarmMask2).
        const bool enabled = (mask >> row.mask_bit) & 1u;
        RowControls& controls = rows_[static_cast<size_t>(i)];
        controls.lamp->SetLed(CLed::kRed, enabled ? CLed::kDark : CLed::kGrey, CLed::kRound);
        controls.box->setChecked(enabled);
        // A service row's edit stays disabled outside service mode even when its alarm is enabled.
        controls.edit->setEnabled(enabled && (!row.service || ServiceMode()));
    }
    service_group_->setVisible(ServiceMode());
}

void CAlarmViewDlg::FlashAlarms(uint16_t low, uint16_t high) {
    // Bit i of flash corresponds to row i, which kAlarmRowCount (18) keeps within the 32 bits.
    const uint32_t flash = AlarmRowsToFlash(low, high);
    for (int i = 0; i < kAlarmRowCount; ++i) {
        if (flash & (1u << i)) {
            rows_[static_cast<size_t>(i)].lamp->FlashLed(kFlashMs);
        }
    }
}

void CAlarmViewDlg::OnEditChanged(int row) {
    if (Loading()) {
        return;
    }
    // Only the edited limit is written: the others keep their exact stored
    // values rather than the 6-digit (and converted) texts the edits show.
    const AlarmRow& spec = kRows[static_cast<size_t>(row)];
    const float value = rows_[static_cast<size_t>(row)].edit->StoredValue();
    // Temperatures go back to deg C before they are stored.
    SetRegisterFloat(Record(), spec.limit_register, ToStored(row, value));
    MarkModified();
}

// Both masks are rebuilt from nothing, so any mask bit that no row owns (above bit 9 of AlarmMask1
// or bit 7 of AlarmMask2) is written as 0.
void CAlarmViewDlg::OnBoxClicked() {
    if (Loading()) {
        return;
    }
    // Every box counts, hidden ones too (they keep the state they were loaded with).
    uint32_t mask1 = 0;
    uint32_t mask2 = 0;
    for (int i = 0; i < kAlarmRowCount; ++i) {
        const AlarmRow& row = kRows[static_cast<size_t>(i)];
        if (rows_[static_cast<size_t>(i)].box->isChecked()) {
            (row.mask_register == reg::AlarmMask1 ? mask1 : mask2) |= 1u << row.mask_bit;
        }
    }
    SetRegisterUnsigned(Record(), reg::AlarmMask1, mask1);
    SetRegisterUnsigned(Record(), reg::AlarmMask2, mask2);
    // Reapplying updates the lamps and edit enables to match the boxes just written.
    ApplyAlarmMasks();
    MarkModified();
}

}  // namespace kb70::gui
