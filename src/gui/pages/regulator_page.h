#pragma once
// CRegViewDlg, the "Regulator" tab: the regulator mode (RegFlags bits 0-3),
// the set points, output limits and gains, the Algo and PID constants, the
// read-only sampling time ts, and in service mode the loop mode (bit 0x100)
// with its second set point and the two loop times in seconds. Each field
// enables only for the modes that use it (RegulatorFields). The Max effect,
// Combo and Main current gain fields exist but stay hidden and disabled;
// their registers pass through the write step. A ts outside its range marks
// only the ts field and leaves the loop times unconverted and disabled.
// User-interface thread.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <vector>

#include "gui/pages/register_page.h"

namespace kb70::gui {

class CRegViewDlg : public CRegisterPage {
    Q_OBJECT

public:
    explicit CRegViewDlg(QWidget* parent = nullptr);

    QComboBox& ModeSelector() { return *mode_; }     // 1067
    QCheckBox& LoopTimeBox() { return *loop_box_; }  // 1192
    CFloatEdit& SampleTimeField() { return *ts_; }   // 1069
    // The loop-mode controls and labels shown only in service mode.
    const std::vector<QWidget*>& ServiceWidgets() const { return service_widgets_; }
    // The fields that are never shown.
    const std::vector<QWidget*>& HiddenWidgets() const { return hidden_widgets_; }

protected:
    void LoadFromRecord() override;
    void OnPageShown() override;

private:
    void ApplyRules();
    void OnModeChosen(int index);
    void OnLoopTimeClicked(bool checked);

    QComboBox* mode_;
    QCheckBox* loop_box_;
    CFloatEdit* ts_;
    std::vector<QLabel*> unit_labels_;  // the temperature units
    std::vector<QWidget*> service_widgets_;
    std::vector<QWidget*> hidden_widgets_;
};

}  // namespace kb70::gui
