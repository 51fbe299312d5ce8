/*
 * Builds the Fan tab as two group boxes, one per fan, and maps each fan's mode and input selectors
 * onto the bits of its mode register. Each fan's six numeric fields are placed on consecutive
 * registers, starting at that fan's set point register. LoadFromRecord decodes the mode word into
 * the selectors, and ApplyRules then enables the fields that the fan's mode uses. Both selector
 * handlers call WriteFields(nullptr) before changing a mode word, and they call ApplyRules and
 * MarkModified afterwards.
 */
#include "gui/pages/fan_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>

#include "params/document.h"
#include "params/registers.h"
#include "params/regulator_fields.h"

namespace kb70::gui {

CFanViewDlg::CFanViewDlg(QWidget* parent) : CRegisterPage(parent) {
    auto* columns = new QHBoxLayout(this);
    // The six fields in register order: row r of this table lands on first_register + r.
    const struct {
        const char* label;
        const char* unit;  // nullptr: a temperature
        FieldKind kind;
    } rows[] = {
        {"Set Point", nullptr, FieldKind::Temperature},
        {"Dead-band", nullptr, FieldKind::Temperature},
        {"Low Speed Hysteresis", nullptr, FieldKind::Temperature},
        {"High Speed Hysteresis", nullptr, FieldKind::Temperature},
        {"Low Speed Voltage", "V", FieldKind::AsStored},
        {"High Speed Voltage", "V", FieldKind::AsStored},
    };
    for (int fan = 1; fan <= 2; ++fan) {
        FanControls& controls = fans_[Index(fan)];
        controls.mode_register = fan == 1 ? reg::Fan1Mode : reg::Fan2Mode;
        controls.first_register = fan == 1 ? reg::Fan1SetPoint : reg::Fan2SetPoint;
        const QString title = QStringLiteral("FAN %1").arg(fan);
        auto* group = new QGroupBox(title, this);
        auto* grid = new QGridLayout(group);

        controls.mode = new QComboBox(group);
        controls.mode->setObjectName(title + QStringLiteral(" Mode"));
        // The item index is the mode value stored in the register, so the order of these items
        // must not change. Fan 2's extra "Algo heat" takes index 6.
        for (const char* item : {"Off", "Always on", "Cool", "Heat", "Cool and heat", "Algo"}) {
            controls.mode->addItem(QLatin1String(item));
        }
        if (fan == 2) {
            controls.mode->addItem(QStringLiteral("Algo heat"));
        }
        controls.input = new QComboBox(group);
        controls.input->setObjectName(title + QStringLiteral(" Select temp input"));
        for (const char* item : {"T1", "T2", "T3", "T4"}) {
            controls.input->addItem(QLatin1String(item));
        }
        grid->addWidget(new QLabel(QStringLiteral("Mode"), group), 0, 0);
        grid->addWidget(controls.mode, 0, 1, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("Select temp input"), group), 1, 0);
        grid->addWidget(controls.input, 1, 1, 1, 2);

        int row = 2;
        for (const auto& r : rows) {
            const QByteArray name = (title + QLatin1Char(' ') + QLatin1String(r.label)).toLatin1();
            grid->addWidget(new QLabel(QLatin1String(r.label), group), row, 0);
            // Grid row 2 onward maps to first_register + 0 through + 5.
            grid->addWidget(AddField(name.constData(), controls.first_register + row - 2, r.kind, group), row, 1);
            auto* unit = new QLabel(r.unit != nullptr ? QLatin1String(r.unit) : TemperatureUnitText(true), group);
            unit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("°F")) + 2);
            // Only temperature rows are collected, so that LoadFromRecord can relabel them when
            // the unit changes.
            if (r.unit == nullptr) {
                unit_labels_.push_back(unit);
            }
            grid->addWidget(unit, row, 2);
            ++row;
        }
        // The stretch below the last field keeps the fields at the top of the box.
        grid->setRowStretch(row, 1);
        columns->addWidget(group, 1);

        // No fan is passed: OnModeChosen rewrites both fans' mode bits from both selectors.
        connect(controls.mode, &QComboBox::activated, this, [this] { OnModeChosen(); });
        connect(controls.input, &QComboBox::activated, this, [this, fan](int index) { OnInputChosen(fan, index); });
    }
}

void CFanViewDlg::LoadFromRecord() {
    const VHFile1& record = Record();
    for (const FanControls& controls : fans_) {
        const uint32_t word = GetRegisterUnsigned(record, controls.mode_register);
        const int mode = static_cast<int>(word & kFanModeMask);
        const int input = static_cast<int>((word & kFanInputMask) >> kFanInputShift);
        // A stored value with no matching item shows an empty selector. Example: mode 6 on fan 1,
        // which offers 6 items, gives index -1.
        controls.mode->setCurrentIndex(mode < controls.mode->count() ? mode : -1);
        controls.input->setCurrentIndex(input < controls.input->count() ? input : -1);
    }
    ShowFields();
    for (QLabel* unit : unit_labels_) {
        unit->setText(UnitText());
    }
    ApplyRules();
}

void CFanViewDlg::OnPageShown() {
    fans_[0].mode->setFocus(Qt::OtherFocusReason);
    Load();
}

void CFanViewDlg::ApplyRules() {
    const VHFile1& record = Record();
    for (const FanControls& controls : fans_) {
        // FanFields decides from the whole mode word which fields apply: control enables the input
        // and the first five fields, and high_speed enables the sixth.
        const FanFieldStates s = FanFields(GetRegisterUnsigned(record, controls.mode_register));
        controls.input->setEnabled(s.control);
        for (int number = controls.first_register; number < controls.first_register + 5; ++number) {
            Field(number)->setEnabled(s.control);  // set point to low speed voltage
        }
        Field(controls.first_register + 5)->setEnabled(s.high_speed);
    }
}

void CFanViewDlg::OnModeChosen() {
    if (Loading()) {
        return;
    }
    WriteFields(nullptr);
    VHFile1& record = Record();
    for (const FanControls& controls : fans_) {
        const int index = controls.mode->currentIndex();
        if (index < 0) {
            continue;  // a mode the selector does not offer stays as it is
        }
        const uint32_t word = GetRegisterUnsigned(record, controls.mode_register);
        // Only the mode bits are replaced, and the input bits stay. Example: word 0x23 with "Cool
        // and heat" (4) chosen becomes 0x24.
        SetRegisterUnsigned(record, controls.mode_register, (word & ~kFanModeMask) | static_cast<uint32_t>(index));
    }
    ApplyRules();
    MarkModified();
}

// Unlike a mode change, this touches only the chosen fan's word. Example: choosing T3 (index 2) on
// word 0x03 gives 0x23.
void CFanViewDlg::OnInputChosen(int fan, int index) {
    if (Loading() || index < 0) {
        return;
    }
    WriteFields(nullptr);
    const FanControls& controls = fans_[Index(fan)];
    VHFile1& record = Record();
    const uint32_t word = GetRegisterUnsigned(record, controls.mode_register);
    SetRegisterUnsigned(record, controls.mode_register,
                        (word & ~kFanInputMask) | (static_cast<uint32_t>(index) << kFanInputShift));
    ApplyRules();
    MarkModified();
}

}  // namespace kb70::gui
