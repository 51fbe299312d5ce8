/*
 * Draws an autotune run's samples on a strip chart whose vertical span and time step adapt as the
 * run goes on. AddSample keeps a history deque, widens the span through Cover, learns the relay
 * period through FollowPeriod and recomputes the step through FitStep. When span or step changes,
 * Redraw rebuilds the whole chart from the history; otherwise at most one point is appended once
 * board time reaches next_point_. Point scales Tr1 and Sp1 to percent of the span around the first
 * sample's Sp1, so one fixed ±kRangeEdge scope range serves every span.
 */
#include "gui/dialogs/autotune_chart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "gui/widgets/colour_ref.h"
#include "gui/widgets/scope_ctrl.h"

namespace kb70::gui {

namespace {

// Both lists are in ascending order, which AtLeast relies on to pick the smallest entry that is
// large enough.
constexpr std::array<double, 17> kSpans = {0.2, 0.3, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10, 15, 20, 30, 50};
constexpr std::array<double, 8> kSteps = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};
// The step until the relay's period is known.
constexpr double kFirstTarget = 0.5;
// The span Clear starts from, before any deviation has widened it.
constexpr double kFirstSpan = 0.5;
// Relay periods the chart holds once the period is known.
constexpr double kPeriodsShown = 6.0;
// Room over the largest deviation before the scale widens.
constexpr double kHeadroom = 1.1;
// The value range: the +-100 lines lie just inside the frame.
constexpr double kRangeEdge = 101.0;

// The first of `steps` that is at least `value`, else the last.
template <std::size_t N>
double AtLeast(const std::array<double, N>& steps, double value) {
    // Example: AtLeast(kSpans, 0.6) returns 0.75, and any value above 50 returns 50, the widest
    // span.
    for (const double step : steps) {
        if (step >= value) {
            return step;
        }
    }
    return steps.back();
}

// Four significant digits keep the labels short: 123.456 shows as 123.5 and 0.75 as 0.75.
QString Figure(double value) { return QString::number(value, 'g', 4); }

}  // namespace

CAutotuneChart::CAutotuneChart(QWidget* parent) : QWidget(parent) {
    scope_ = new CTScopeCtrl(this);
    scope_->setObjectName(QStringLiteral("autotuneScope"));
    scope_->SetRange(-kRangeEdge, kRangeEdge, 0);
    // Only Main, Tr1 and Sp1 are drawn; every other channel slot stays disabled.
    std::array<bool, kChannelCount> enabled{};
    for (const int channel : {kMainChannel, kTr1Channel, kSp1Channel}) {
        enabled[static_cast<std::size_t>(channel)] = true;
    }
    scope_->SetChannelsEnabled(enabled);
    scope_->setMinimumSize(360, 180);
    scope_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* legend = new QHBoxLayout;
    legend->setContentsMargins(0, 0, 0, 0);
    for (QLabel*& label : legend_) {
        label = new QLabel(this);
        label->setTextFormat(Qt::RichText);
        legend->addWidget(label);
    }
    scale_ = new QLabel(this);
    scale_->setObjectName(QStringLiteral("chartScale"));
    legend->addStretch();
    legend->addWidget(scale_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope_, 1);
    layout->addLayout(legend);
    // SetColours writes the legend texts, so it must run after the labels exist. Clear then resets
    // the run state and draws the empty chart.
    SetColours(kDefaultChartColours, 2);
    Clear();
}

void CAutotuneChart::SetColours(const std::array<uint32_t, kChartColourCount>& colours, int pen_width) {
    ApplyChartColours(*scope_, colours);
    scope_->SetPenWidth(pen_width);
    // The order here matches legend_'s three labels from left to right. Each colour index is
    // kChartColourFirstChannel plus the channel number, so the legend agrees with the drawn pens.
    const std::array<std::pair<int, const char*>, 3> channels = {
        {{kTr1Channel, "Tr1"}, {kSp1Channel, "Sp1"}, {kMainChannel, "Main (±100 %)"}}};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const QColor colour =
            ColourFromRef(colours[static_cast<std::size_t>(kChartColourFirstChannel + channels[i].first)]);
        legend_[i]->setText(QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                                .arg(colour.name(), QString::fromUtf8(channels[i].second).toHtmlEscaped()));
    }
}

void CAutotuneChart::Clear() {
    samples_.clear();
    have_centre_ = false;
    relaying_ = false;
    span_ = kFirstSpan;
    step_ = kSteps.front();
    target_step_ = kFirstTarget;
    period_known_ = false;
    relay_ = tuning::RelayTracker();
    Redraw();
}

void CAutotuneChart::SetRelay(bool relaying) {
    // A fresh tracker is made only on entry into the relay phase, so cycles from an earlier relay
    // phase are not counted.
    if (relaying && !relaying_) {
        relay_ = tuning::RelayTracker();
    }
    relaying_ = relaying;
}

void CAutotuneChart::AddSample(const tuning::TuneSample& sample) {
    // The first sample fixes the centre and the time origin until Clear, so the chart never
    // re-centres during a run.
    if (!have_centre_) {
        have_centre_ = true;
        centre_ = sample.sp1;
        first_t_ = sample.t;
        next_point_ = sample.t;
    }
    samples_.push_back(sample);
    // Drops samples more than kHistorySeconds older than the newest. The newest sample itself
    // always stays, so the deque never empties here.
    while (samples_.front().t < sample.t - kHistorySeconds) {
        samples_.pop_front();
    }
    // The deviation is the larger of Tr1's and Sp1's distance from the centre. Both Cover and
    // FitStep are evaluated, and a change from either leads to a single full Redraw.
    const bool wider = Cover(std::max(std::abs(sample.tr1 - centre_), std::abs(sample.sp1 - centre_)));
    FollowPeriod(sample);
    if (FitStep(sample.t) || wider) {
        Redraw();
        return;
    }
    // Samples faster than the step are skipped. Example: with step 0.05 and next_point_ 10.0, a
    // sample at 10.02 is drawn and the next point falls at max(10.05, 10.045) = 10.05.
    if (sample.t >= next_point_) {
        scope_->AddSample(Point(sample));
        // After a pause of the stream (a register write) the chart goes on from here.
        next_point_ = std::max(next_point_ + step_, sample.t + step_ / 2);
    }
}

ChartSample CAutotuneChart::Point(const tuning::TuneSample& sample) const {
    ChartSample point{};
    // Main is already in percent and is only clipped. Tr1 and Sp1 become percent of the span: with
    // centre 50, span 2 and Tr1 51.5, the point is 75.
    point[kMainChannel] = std::clamp(sample.main, -100.0, 100.0);
    point[kTr1Channel] = (sample.tr1 - centre_) / span_ * 100.0;
    point[kSp1Channel] = (sample.sp1 - centre_) / span_ * 100.0;
    return point;
}

void CAutotuneChart::Redraw() {
    // Exactly this many points are pushed, oldest time first, so the pushed points fill the whole
    // chart at the current step and span.
    const int points = kChartSampleCount;
    if (samples_.empty()) {
        for (int k = 0; k < points; ++k) {
            scope_->AddSample(ChartSample{});
        }
    } else {
        // Point k shows the latest sample at or before its time; points
        // before the first sample hold its values.
        const double last = samples_.back().t;
        std::size_t i = 0;
        for (int k = 0; k < points; ++k) {
            // Point k's time counts back from the newest sample: with step 0.5 and 100 points,
            // point 0 lies 49.5 s before it.
            const double at = last - (points - 1 - k) * step_;
            // The times rise with k, so i only moves forward and the walk over the deque is a
            // single pass.
            while (i + 1 < samples_.size() && samples_[i + 1].t <= at) {
                ++i;
            }
            scope_->AddSample(Point(samples_[i]));
        }
        // The next appended point falls one step after the newest sample.
        next_point_ = last + step_;
    }
    UpdateLabels();
}

void CAutotuneChart::UpdateLabels() {
    const QString span = Figure(span_);
    // Before the first sample the labels are relative to Sp1; afterwards they are absolute, e.g.
    // centre 50 and span 2 give 52, 50 and 48 °C.
    if (have_centre_) {
        scope_->SetTopLabel(QStringLiteral("%1 °C").arg(Figure(centre_ + span_)));
        scope_->SetMiddleLabel(QStringLiteral("%1 °C").arg(Figure(centre_)));
        scope_->SetBottomLabel(QStringLiteral("%1 °C").arg(Figure(centre_ - span_)));
    } else {
        scope_->SetTopLabel(QStringLiteral("+%1 °C").arg(span));
        scope_->SetMiddleLabel(QStringLiteral("Sp1"));
        scope_->SetBottomLabel(QStringLiteral("-%1 °C").arg(span));
    }
    scope_->SetXLabel(QStringLiteral("%1 sec/point").arg(Figure(step_)));
    scale_->setText(QStringLiteral("Tr1, Sp1: ±%1 °C · %2 s shown").arg(span, Figure(step_ * kChartSampleCount)));
}

void CAutotuneChart::FollowPeriod(const tuning::TuneSample& sample) {
    if (!relaying_ || period_known_) {
        return;
    }
    // The run's own cycle finder: its first cycle after the skipped approach.
    relay_.Add(sample);
    if (!relay_.CycleList().empty()) {
        period_known_ = true;
        // Example: a first period of 40 s gives 6 × 40 / 100 = 2.4 s, which rounds up to the step
        // 5.
        target_step_ = AtLeast(kSteps, kPeriodsShown * relay_.CycleList().front().period / kChartSampleCount);
    }
}

bool CAutotuneChart::FitStep(double t) {
    // The widest step whose 100 points the samples so far cover, up to the target.
    double step = kSteps.front();
    for (const double candidate : kSteps) {
        // Only steps whose points cover no more board time than has passed qualify. Example: 30 s
        // into the run, 0.2 is the widest (20 s), because 0.5 would need 50 s.
        if (candidate * kChartSampleCount <= t - first_t_) {
            step = candidate;
        }
    }
    // Until the period is known the target is 0.5 s, so the step stops there however long the run
    // lasts.
    step = std::min(step, target_step_);
    if (step == step_) {
        return false;
    }
    step_ = step;
    return true;
}

bool CAutotuneChart::Cover(double deviation) {
    // The span only grows. Example: with span 2, a deviation of 1.9 (1.9 × 1.1 = 2.09) widens it
    // to 2.5.
    if (deviation * kHeadroom <= span_) {
        return false;
    }
    const double span = AtLeast(kSpans, deviation * kHeadroom);
    // Past 50 °C, AtLeast keeps returning 50, which equals the span, so nothing is redrawn.
    if (span == span_) {
        return false;
    }
    span_ = span;
    return true;
}

}  // namespace kb70::gui
