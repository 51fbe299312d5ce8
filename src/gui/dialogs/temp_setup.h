#pragma once
// CTempSetup, "Change Temperature Calibration Data": the modal dialog that
// edits one sensor calibration entry as SensorEditFields (name, gain,
// offset, mode, the three NTC points or the PT coefficients A, B and Ro).
// Only the chosen mode's fields are shown. Numbers show 6 significant
// digits; a field that does not hold a number is marked as it is typed, and
// OK refuses it and puts the caret back into it. The name takes at most 255
// characters. User-interface thread; the dialog owns its fields.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <array>

#include "gui/widgets/float_edit.h"
#include "params/sensor_model.h"

namespace kb70::gui {

class CTempSetup : public QDialog {
    Q_OBJECT

public:
    enum Number { Gain, Offset, TLow, RLow, TMid, RMid, THigh, RHigh, CoefA, CoefB, Ro, kNumberCount };

    explicit CTempSetup(const SensorEditFields& fields, QWidget* parent = nullptr);

    // The fields as the dialog holds them (valid after OK).
    const SensorEditFields& Fields() const { return fields_; }

    QLineEdit& NameEdit() { return *name_; }
    QComboBox& ModeSelector() { return *mode_; }
    CFloatEdit& NumberEdit(Number n) { return *numbers_[static_cast<size_t>(n)]; }
    // The hint under the fields ("Enter a number." while a field is marked).
    QLabel& HintLabel() { return *hint_; }

    // Takes the fields; stays open on the first one of the chosen mode that
    // does not hold a number.
    void accept() override;

protected:
    bool event(QEvent* event) override;

private:
    void ShowMode(int selection);

    SensorEditFields fields_;
    QLineEdit* name_;
    QComboBox* mode_;
    std::array<CFloatEdit*, kNumberCount> numbers_{};
    std::array<QLabel*, kNumberCount> labels_{};
    QLabel* hint_;
};

// "%.6g": the dialog's number form.
QString CalibrationText(double value);

}  // namespace kb70::gui
