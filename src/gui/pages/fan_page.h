#pragma once
// CFanViewDlg, the "Fan" tab: for each of the two fans its mode (bits 0-3 of
// Fan1Mode / Fan2Mode; fan 2 has the extra mode "Algo heat"), the temperature
// input it follows (bits 4-7), its set point, dead-band and hysteresis (in
// the display unit) and its two speed voltages. A fan's fields enable for
// the modes that use them (FanFields). User-interface thread.

#include <QComboBox>
#include <QLabel>

#include <array>
#include <vector>

#include "gui/pages/register_page.h"

namespace kb70::gui {

class CFanViewDlg : public CRegisterPage {
    Q_OBJECT

public:
    explicit CFanViewDlg(QWidget* parent = nullptr);

    // Fan 1 or 2.
    QComboBox& ModeSelector(int fan) { return *fans_[Index(fan)].mode; }    // 1046, 1059
    QComboBox& InputSelector(int fan) { return *fans_[Index(fan)].input; }  // 1239, 1238

protected:
    void LoadFromRecord() override;
    void OnPageShown() override;

private:
    struct FanControls {
        int mode_register = 0;
        int first_register = 0;  // set point; the five after it follow in order
        QComboBox* mode = nullptr;
        QComboBox* input = nullptr;
    };
    static size_t Index(int fan) { return fan == 2 ? 1 : 0; }

    void ApplyRules();
    void OnModeChosen();
    void OnInputChosen(int fan, int index);

    std::array<FanControls, 2> fans_;
    std::vector<QLabel*> unit_labels_;
};

}  // namespace kb70::gui
