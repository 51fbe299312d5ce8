#pragma once
// CBaseViewDlg, the "Base" tab: the set point St1 (register 0 SetPoint, in
// the display unit, -100..200 in that unit, enabled only while a regulator
// mode is chosen; a value outside is stored clamped and marked), the choice of
// sensor 1's calibration entry and the free-text comment. Every change goes
// straight into the record. User-interface thread.

#include <QComboBox>
#include <QLabel>
#include "gui/pages/page.h"
#include "gui/widgets/float_edit.h"
#include "gui/widgets/plain_text_edit.h"

namespace kb70::gui {

class CBaseViewDlg : public CPage {
    Q_OBJECT

public:
    static constexpr float kSetPointMin = -100.0f;
    static constexpr float kSetPointMax = 200.0f;

    explicit CBaseViewDlg(QWidget* parent = nullptr);

    CFloatEdit& SetPointEdit() { return *set_point_; }   // 1022
    QComboBox& SensorSelector() { return *sensor_; }     // 1024
    CPlainTextEdit& CommentEdit() { return *comment_; }  // 1027
    QLabel& UnitLabel() { return *unit_; }               // 1019

protected:
    void LoadFromRecord() override;
    void OnPageShown() override;

private:
    void OnSetPointEdited();
    void OnSensorChosen(int index);
    void OnCommentChanged();

    CFloatEdit* set_point_;
    QLabel* unit_;
    QComboBox* sensor_;
    CPlainTextEdit* comment_;
};

// The comment as the record keeps it (line breaks "\r\n", as files written by
// the board's Windows tools hold them) and as the edit shows it ("\n").
std::string CommentForRecord(const QString& shown);
QString CommentForDisplay(const std::string& stored);

}  // namespace kb70::gui
