/*
 * Builds the Regulator tab. A left grid holds the mode, loop-mode controls, set points, loop
 * times, output limits, gains and the read-only ts; a right column holds the Algo and PID groups.
 * Every numeric field goes through AddField, so showing and writing values come from the base
 * page. LoadFromRecord sets the mode combo and loop box from RegFlags, shows the fields, ts and
 * unit labels, then runs ApplyRules to enable fields by mode and show the loop controls only when
 * allowed. The mode and loop handlers first write every field back, then change RegFlags and mark
 * the document modified.
 */
#include "gui/pages/regulator_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "params/document.h"
#include "params/register_range.h"
#include "params/registers.h"
#include "params/regulator_fields.h"

namespace kb70::gui {

namespace {

// The label is parented to the given widget, so the widget owns it and the layout only places it.
QLabel* Label(const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); }

}  // namespace

CRegViewDlg::CRegViewDlg(QWidget* parent)
    : CRegisterPage(parent),
      mode_(new QComboBox(this)),
      loop_box_(new QCheckBox(QStringLiteral("Loop time"), this)),
      ts_(new CFloatEdit(this)) {
    mode_->setObjectName(QStringLiteral("Mode"));
    // Item order is the stored value: the combo index is the mode written to the low RegFlags
    // bits, so "Off" is 0 and "PID" is 6.
    for (const char* item : {"Off", "Power", "Algo", "P", "PI", "PD", "PID"}) {
        mode_->addItem(QLatin1String(item));
    }
    loop_box_->setObjectName(QStringLiteral("Loop time"));
    ts_->setObjectName(QStringLiteral("Sampling speed (ts)"));
    // ts is not made with AddField, so it is only shown and never written back. Its range is set
    // only so that an out-of-range stored value is marked.
    ts_->setReadOnly(true);
    if (const std::optional<RegisterRange> range = RegisterEditRange(reg::SampleTime)) {
        ts_->SetRange(range->low, range->high);
    }

    // Each temperature unit label is kept in unit_labels_ so LoadFromRecord can relabel all of
    // them. Its minimum width fits "°F", so changing the unit does not shift the grid.
    auto temperatureUnit = [this](QWidget* owner) {
        auto* unit = new QLabel(TemperatureUnitText(true), owner);
        unit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("°F")) + 2);
        unit_labels_.push_back(unit);
        return unit;
    };

    // Left: mode, set points and loop times, output and gains, ts.
    auto* left = new QGridLayout;
    left->addWidget(Label("Mode", this), 0, 0);
    left->addWidget(mode_, 0, 1, 1, 2);
    left->addWidget(loop_box_, 0, 3, 1, 3);

    auto* st1 = AddField("St1", reg::SetPoint, FieldKind::Temperature, this);
    left->addWidget(Label("St1", this), 1, 0);
    left->addWidget(st1, 1, 1);
    left->addWidget(temperatureUnit(this), 1, 2);
    auto* highLabel = Label("High (s)", this);
    auto* high = AddField("High (s)", reg::LoopTimeHigh, FieldKind::LoopTime, this);
    left->addWidget(highLabel, 1, 3);
    left->addWidget(high, 1, 4);

    auto* st2Label = Label("St2", this);
    auto* st2 = AddField("St2", reg::SetPoint2, FieldKind::Temperature, this);
    auto* st2Unit = temperatureUnit(this);
    left->addWidget(st2Label, 2, 0);
    left->addWidget(st2, 2, 1);
    left->addWidget(st2Unit, 2, 2);
    auto* lowLabel = Label("Low (s)", this);
    auto* low = AddField("Low (s)", reg::LoopTimeLow, FieldKind::LoopTime, this);
    left->addWidget(lowLabel, 2, 3);
    left->addWidget(low, 2, 4);
    // ApplyRules shows or hides this whole group at once from s.loop_shown.
    service_widgets_ = {loop_box_, highLabel, high, st2Label, st2, st2Unit, lowLabel, low};

    const struct {
        const char* label;
        int number;
        const char* unit;
    } plain[] = {
        {"Max power out", reg::MaxPower, "%"},      {"Dead-band", reg::OutDeadBand, "%"},
        {"Heating Gain", reg::GainHeat, nullptr},   {"Cooling Gain", reg::GainCool, nullptr},
        {"Decay when stoped", reg::Decay, nullptr},
    };
    // Rows 0 to 2 hold the mode, St1/High and St2/Low rows, so the plain fields start at row 3 and
    // ts goes on the row after the last of them.
    int row = 3;
    for (const auto& p : plain) {
        left->addWidget(Label(p.label, this), row, 0);
        // The row label also becomes the field's object name and accessible name.
        left->addWidget(AddField(p.label, p.number, FieldKind::AsStored, this), row, 1);
        if (p.unit != nullptr) {
            left->addWidget(Label(p.unit, this), row, 2);
        }
        ++row;
    }
    left->addWidget(Label("Sampling speed (ts)", this), row, 0);
    left->addWidget(ts_, row, 1);
    left->addWidget(Label("s", this), row, 2);
    // The unit column keeps a gap before "High (s)" and "Low (s)".
    left->setColumnMinimumWidth(2, fontMetrics().horizontalAdvance(QStringLiteral("°F")) + 14);
    left->setColumnMinimumWidth(3, fontMetrics().horizontalAdvance(QStringLiteral("High (s)")) + 12);
    // The empty stretch row below ts keeps the grid packed against the top.
    left->setRowStretch(row + 1, 1);

    // Right: the Algo group, then the PID group with its formulas.
    auto* algo = new QGroupBox(QStringLiteral("Algo"), this);
    auto* algoGrid = new QGridLayout(algo);
    algoGrid->addWidget(Label("Dead-band", algo), 0, 0);
    // The Algo dead-band and hysteresis are temperatures, so they are shown in the display unit
    // with their own unit labels.
    algoGrid->addWidget(AddField("Algo Dead-band", reg::AlgoDeadBand, FieldKind::Temperature, algo), 0, 1);
    algoGrid->addWidget(temperatureUnit(algo), 0, 2);
    algoGrid->addWidget(Label("Hysteresis", algo), 1, 0);
    algoGrid->addWidget(AddField("Hysteresis", reg::AlgoHysteresis, FieldKind::Temperature, algo), 1, 1);
    algoGrid->addWidget(temperatureUnit(algo), 1, 2);
    algoGrid->setColumnStretch(3, 1);

    auto* pid = new QGroupBox(QStringLiteral("PID"), this);
    auto* pidGrid = new QGridLayout(pid);
    const struct {
        const char* label;
        int number;
        const char* note;  // formula or unit
    } constants[] = {
        {"Propotional (kP)", reg::Kp, "P = (kP * Te)"},
        {"Integral (kI)", reg::Ki, "I = (kI*ts*Te) + I[-1]"},
        {"Derivative (kD)", reg::Kd, "D = kD/ ts * ( Te-Te[-1])"},
        {"Integral value limit", reg::IntegralLimit, "%"},
        {"Lowpass Tr (kTr)", reg::KTr, "(ts/kTr)"},
        {"Lowpass Te (kTe)", reg::KTe, "(ts/kTe)"},
    };
    int pidRow = 0;
    for (const auto& c : constants) {
        pidGrid->addWidget(Label(c.label, pid), pidRow, 0);
        // PID constants are shown as stored; the third column only shows the formula or unit text.
        pidGrid->addWidget(AddField(c.label, c.number, FieldKind::AsStored, pid), pidRow, 1);
        pidGrid->addWidget(Label(c.note, pid), pidRow, 2);
        ++pidRow;
    }
    pidGrid->setColumnStretch(2, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(algo);
    right->addWidget(pid);
    right->addStretch(1);

    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left);
    columns->addSpacing(12);
    // Only the right column takes extra width; the left grid keeps its natural size.
    columns->addLayout(right, 1);

    // Present but never shown: their registers pass through the write step.
    auto* maxEffectBox = new QCheckBox(QStringLiteral("Max effect out"), this);
    auto* comboBox = new QCheckBox(QStringLiteral("On"), this);
    // Because these fields come from AddField they sit in fields_. ShowFields therefore loads
    // them, and WriteFields writes their valid values back, even though the user cannot see or
    // edit them.
    hidden_widgets_ = {maxEffectBox, comboBox, AddField("Max effect out", reg::MaxEffect, FieldKind::AsStored, this),
                       AddField("deltaT", reg::ComboDeltaT, FieldKind::AsStored, this),
                       AddField("Main current gain", reg::MainCurrentGain, FieldKind::AsStored, this)};
    const char* comboNames[] = {"A", "B", "C", "D", "E", "F"};
    for (int i = 0; i < 6; ++i) {
        // The six Combo registers are taken as consecutive numbers from reg::ComboA, named A to F
        // in that order.
        hidden_widgets_.push_back(AddField(comboNames[i], reg::ComboA + i, FieldKind::AsStored, this));
    }
    for (QWidget* w : hidden_widgets_) {
        w->setEnabled(false);
        w->hide();
    }

    // activated and clicked are emitted only on user action, so the setCurrentIndex and setChecked
    // calls in LoadFromRecord do not reach these handlers.
    connect(mode_, &QComboBox::activated, this, [this](int index) { OnModeChosen(index); });
    connect(loop_box_, &QCheckBox::clicked, this, [this](bool checked) { OnLoopTimeClicked(checked); });
}

void CRegViewDlg::LoadFromRecord() {
    const VHFile1& record = Record();
    const int mode = static_cast<int>(record.RegFlags & kRegModeMask);
    // A stored mode of 7 or more has no item, so the selection is cleared (index -1) rather than
    // showing another mode.
    mode_->setCurrentIndex(mode < mode_->count() ? mode : -1);
    loop_box_->setChecked((record.RegFlags & kRegLoopMode) != 0);
    ShowFields();
    ts_->ShowValue(record.SampleTime);
    for (QLabel* unit : unit_labels_) {
        // Every unit label is refreshed on each load, so a change of display unit shows after the
        // next load.
        unit->setText(UnitText());
    }
    // Runs last, after the record has been shown, because it enables fields from the current
    // RegFlags and SampleTime.
    ApplyRules();
}

void CRegViewDlg::OnPageShown() {
    mode_->setFocus(Qt::OtherFocusReason);
    Load();
}

void CRegViewDlg::ApplyRules() {
    const VHFile1& record = Record();
    // RegulatorFields turns the flags and service mode into the groups that apply: general, algo,
    // pid, integral, derivative, loop and loop_shown.
    const RegulatorFieldStates s = RegulatorFields(record.RegFlags, ServiceMode());
    auto enable = [this](int number, bool on) {
        if (CFloatEdit* field = Field(number)) {
            field->setEnabled(on);
        }
    };
    // The general group and the loop box follow s.general; Decay follows the PID group instead.
    for (int number : {reg::SetPoint, reg::MaxPower, reg::OutDeadBand, reg::GainHeat, reg::GainCool}) {
        enable(number, s.general);
    }
    loop_box_->setEnabled(s.general);
    enable(reg::AlgoDeadBand, s.algo);
    enable(reg::AlgoHysteresis, s.algo);
    for (int number : {reg::Kp, reg::IntegralLimit, reg::KTr, reg::KTe, reg::Decay}) {
        enable(number, s.pid);
    }
    enable(reg::Ki, s.integral);
    enable(reg::Kd, s.derivative);
    enable(reg::SetPoint2, s.loop);
    // Loop times need a usable ts to be converted.
    const bool loopTimes = s.loop && SampleTimeUsable(record.SampleTime);
    enable(reg::LoopTimeHigh, loopTimes);
    enable(reg::LoopTimeLow, loopTimes);
    // Visibility follows s.loop_shown, separately from enabling, so outside service mode the loop
    // controls are not shown at all.
    for (QWidget* w : service_widgets_) {
        w->setVisible(s.loop_shown);
    }
}

void CRegViewDlg::OnModeChosen(int index) {
    // Index -1 comes from a cleared selection and carries no mode, so it is ignored.
    if (Loading() || index < 0) {
        return;
    }
    // Any typed values reach the record before the flags change. Passing nullptr treats no field
    // as the edited one, so marked fields keep their registers.
    WriteFields(nullptr);
    VHFile1& record = Record();
    // Only the mode bits are replaced. For example, choosing "PI" (index 4) sets the mode bits to
    // 4 and keeps the loop bit and every other bit of RegFlags.
    record.RegFlags = (record.RegFlags & ~kRegModeMask) | (static_cast<uint32_t>(index) & kRegModeMask);
    MarkModified();
    // Only the rules are reapplied, so the field texts stay as they are.
    ApplyRules();
}

void CRegViewDlg::OnLoopTimeClicked(bool checked) {
    if (Loading()) {
        return;
    }
    WriteFields(nullptr);
    VHFile1& record = Record();
    // Only the loop bit is set or cleared; the mode bits are kept.
    record.RegFlags = checked ? (record.RegFlags | kRegLoopMode) : (record.RegFlags & ~kRegLoopMode);
    MarkModified();
    // A full Load shows every field from the record again as well as reapplying the rules.
    Load();
}

}  // namespace kb70::gui
