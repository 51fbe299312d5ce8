#pragma once
// CAutotuneChart: the live chart of an autotune run, on the strip chart
// control, with a legend below it. Tr1 and Sp1 are drawn around the set point
// the run started at, on a scale that grows with the largest deviation seen
// (0.2 to 50 deg C from the middle to the edge); Main on its own +-100 %.
// Before its first sample the chart holds that sample's values.
// The chart holds 100 points, one every `Step()` seconds of board time. The
// step grows with the run, so that the points always show measured samples,
// up to half a second until the relay's period can be seen in Main's
// switching during the relay phase (SetRelay), then up to what puts about six
// periods on the chart. The samples of the last
// kHistorySeconds are kept so that a change of scale or step redraws the
// whole chart.
//
// User-interface thread only. Owns its samples and child widgets.

#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>

#include "params/channels.h"
#include "runtime/chart_scale.h"
#include "tuning/relay_analysis.h"

class QLabel;

namespace kb70::gui {

class CTScopeCtrl;

class CAutotuneChart : public QWidget {
    Q_OBJECT

public:
    // The chart's channels: the Runtime page's, so that colours agree.
    static constexpr int kMainChannel = 0;
    static constexpr int kTr1Channel = 5;
    static constexpr int kSp1Channel = 6;
    static constexpr double kHistorySeconds = 1000.0;

    explicit CAutotuneChart(QWidget* parent = nullptr);

    void SetColours(const std::array<uint32_t, kChartColourCount>& colours, int pen_width);
    // Forgets every sample (a new run).
    void Clear();
    // The run is in its relay phase: Main's switches give the period.
    void SetRelay(bool relaying);
    void AddSample(const tuning::TuneSample& sample);

    // deg C from the middle line to the top and bottom edge.
    double Span() const { return span_; }
    // Board seconds between two points.
    double Step() const { return step_; }
    CTScopeCtrl& Scope() { return *scope_; }

private:
    // The point drawn for `sample`.
    ChartSample Point(const tuning::TuneSample& sample) const;
    // Draws the whole chart again from the kept samples.
    void Redraw();
    void UpdateLabels();
    // Learns the relay period from the relay phase's first whole cycle.
    void FollowPeriod(const tuning::TuneSample& sample);
    // The step for the samples up to board time `t`; true when it changed.
    bool FitStep(double t);
    // Widens the scale to `deviation`; true when it changed.
    bool Cover(double deviation);

    CTScopeCtrl* scope_ = nullptr;
    QLabel* scale_ = nullptr;
    std::array<QLabel*, 3> legend_{};

    std::deque<tuning::TuneSample> samples_;
    bool have_centre_ = false;
    bool relaying_ = false;
    double centre_ = 0;   // Sp1 at the first sample
    double span_ = 0;     // Clear() sets the first span and step
    double first_t_ = 0;  // board time of the first sample
    double step_ = 0;
    double target_step_ = 0;  // the step the chart grows to
    bool period_known_ = false;
    double next_point_ = 0;       // board time of the next point
    tuning::RelayTracker relay_;  // the relay phase's cycles, until the period is known
};

}  // namespace kb70::gui
