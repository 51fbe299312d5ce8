#pragma once
// CRuntimeViewDlg, the "Runtime" tab: the strip chart of the 19 runtime
// channels with, beside it, the channel list (check box, name in the channel
// colour, Max and Min of the range drawn from the top to the bottom), the
// "-" and "+" buttons that halve and double the chart period, and "Freeze".
// A double-click on a row's name or range opens "Set new value"; a
// double-click on the chart shows the floating "RuntimeData" window, which
// the page owns and feeds with the same samples.
//
// The channel table (enabled, Min, Max) is the document's: the page edits it
// in place and marks the document modified; Load() shows it again after
// New, Open or Revert. Pen width and colours come from the global settings
// through SetPenWidth and SetColours.
//
// User-interface thread only; samples arrive here already handed over from
// the serial reader thread (AddChartSample).

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <array>
#include <cstdint>

#include "gui/pages/page.h"
#include "params/channels.h"

namespace kb70::gui {

class CRuntimeView;
class CTScopeCtrl;

class CRuntimeViewDlg : public CPage {
    Q_OBJECT

public:
    // The list's columns.
    enum Column : int { kCheckColumn = 0, kItemColumn = 1, kMaxColumn = 2, kMinColumn = 3 };

    explicit CRuntimeViewDlg(QWidget* parent = nullptr);
    ~CRuntimeViewDlg() override;

    // One sample for both charts (the record's values; each chart scales a
    // channel with its range when it draws it); nothing while "Freeze" is
    // checked.
    void AddChartSample(const RuntimeRecord& record) override;
    // Both charts; clamped to 1 ... 10 pixels.
    void SetPenWidth(int width);
    // Background, grid (also the text) and the 19 channel colours, in the
    // settings block order; rows and charts repainted.
    void SetColours(const std::array<uint32_t, kChartColourCount>& colours);
    // The x-axis label of both charts for a chart period in milliseconds.
    void SetPeriodLabel(int milliseconds);
    int Period() const { return period_ms_; }

    // View "Runtimeview": shows the floating window if hidden, hides it if shown.
    void ToggleFloatingWindow();
    // Shows the floating window in its normal size with the focus.
    void ShowFloatingWindow();
    bool FloatingWindowShown() const;

    // "Set new value" for a channel's Max and Min (the double-click on a row).
    void EditChannel(int channel);

    // The controls, for the view's tests and screenshots.
    QTableWidget& List() { return *list_; }
    CTScopeCtrl& Chart() { return *chart_; }
    CRuntimeView& FloatingWindow() { return *floating_; }
    QPushButton& MinusButton() { return *minus_; }  // "-" (1074)
    QPushButton& PlusButton() { return *plus_; }    // "+" (1076)
    QLabel& PeriodLabel() { return *period_label_; }
    QCheckBox& FreezeBox() { return *freeze_; }  // 1078

signals:
    // The floating window was shown (true) or hidden (false).
    void FloatingWindowVisibilityChanged(bool visible);

protected:
    void LoadFromRecord() override;
    void OnPageShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildList();
    void PaintRows();
    void WriteRangeCells(int channel);
    // The channels' Min and Max into both charts, which redraw their traces.
    void ApplyRanges();
    // The check boxes into the channel table and both charts.
    void ReadCheckBoxes();
    void OnItemChanged(QTableWidgetItem* item);
    void ChangePeriod(int milliseconds);
    ChannelTable& Channels() const;

    CTScopeCtrl* chart_;
    QTableWidget* list_;
    QPushButton* minus_;
    QLabel* period_label_;
    QPushButton* plus_;
    QCheckBox* freeze_;
    CRuntimeView* floating_;

    std::array<uint32_t, kChartColourCount> colours_ = kDefaultChartColours;
    int period_ms_ = 250;  // the set-up labels 125, which must differ
    bool frozen_ = false;
    int filling_ = 0;  // the rows are being written: item changes are not the operator's
};

}  // namespace kb70::gui
