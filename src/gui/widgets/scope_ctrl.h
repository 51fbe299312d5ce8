#pragma once
// CTScopeCtrl: the strip chart of the runtime graph -- 19 channels of the
// last 100 samples drawn as polylines over a framed plot with dotted quarter
// lines and axis labels, channel 18 first so that channel 0 lies on top.
//
// The history holds the values as the board sent them; each channel is
// scaled into the -100 ... 100 band with its own range (ScaleChartValue) when
// the traces are drawn, so a changed range redraws the whole trace in the new
// scale instead of starting a step at the newest sample.
//
// Drawing goes through two off-screen images: the background (fill, frame,
// grid, labels), rebuilt only when the size, a colour, a label or the range
// changes, and the frame (background plus traces), re-rendered only over the
// plot area and only when it is due -- after a sample, a channel switch or a
// pen change, and only if the widget is visible. Exposing the widget only
// copies from the frame. So a sample costs a copy of the plot area and 19
// polylines of 100 points, whatever the window size.
//
// User-interface thread only. Owns its sample history and images.

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "params/channels.h"
#include "runtime/chart_scale.h"

namespace kb70::gui {

class CTScopeCtrl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kChannels = kChartChannelCount;
    static constexpr int kSamples = kChartSampleCount;
    static constexpr int kFontPixels = 14;

    explicit CTScopeCtrl(QWidget* parent = nullptr);

    // Value range drawn from the bottom to the top, and the decimals of the
    // axis numbers shown in place of an empty top or bottom label.
    void SetRange(double lower, double upper, int decimals);
    // 1 ... 10 pixels (clamped).
    void SetPenWidth(int width);
    void SetBackgroundColour(const QColor& colour);
    void SetGridColour(const QColor& colour);
    void SetTextColour(const QColor& colour);
    void SetChannelColours(const std::array<QColor, kChannels>& colours);
    void SetChannelsEnabled(const std::array<bool, kChannels>& enabled);
    void SetXLabel(const QString& text);
    void SetMiddleLabel(const QString& text);
    void SetTopLabel(const QString& text);
    void SetBottomLabel(const QString& text);

    // The value of each channel drawn at the bottom and at the top of the
    // band (-100 and 100 by default); the traces are drawn again.
    void SetChannelRanges(const std::array<ChartRange, kChannels>& ranges);
    // Shifts every channel one place towards the oldest end, puts the values
    // (as the board sends them) at the newest end and repaints.
    void AddSample(const ChartSample& values);

    const ChartHistory& History() const { return history_; }
    // A history value scaled with its channel's range, as it is drawn.
    double ScaledAt(int channel, int index) const;
    int PenWidth() const { return pen_width_; }
    const QString& XLabel() const { return x_label_; }
    bool ChannelEnabled(int channel) const { return enabled_[static_cast<std::size_t>(channel)]; }
    const QColor& ChannelColour(int channel) const { return colours_[static_cast<std::size_t>(channel)]; }
    const QColor& BackgroundColour() const { return background_colour_; }
    const QColor& GridColour() const { return grid_colour_; }
    // The plot area within the widget (frame included).
    QRect PlotRect() const { return plot_; }
    // How often the traces were rendered, and how many samples were added; measures for tests.
    int RenderCount() const { return render_count_; }
    long SampleCount() const { return sample_count_; }

    QSize sizeHint() const override { return {400, 250}; }
    QSize minimumSizeHint() const override { return {120, 80}; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A change of what the background shows: everything is drawn again.
    void BackgroundChanged();
    // A change of the traces only: the plot area is drawn again.
    void TracesChanged();
    void LayOut();
    void RebuildBackground();
    void RenderTraces();
    double SampleY(double value) const;

    ChartHistory history_;
    std::array<bool, kChannels> enabled_{};
    std::array<QColor, kChannels> colours_{};
    std::array<ChartRange, kChannels> ranges_{};
    double lower_ = -100.0;
    double upper_ = 100.0;
    int decimals_ = 2;
    int pen_width_ = 2;
    QColor background_colour_;
    QColor grid_colour_;
    QColor text_colour_;
    QString x_label_ = QStringLiteral("Samples");
    QString middle_label_ = QStringLiteral("0");
    QString top_label_;
    QString bottom_label_;

    QRect plot_;  // frame rectangle; traces are drawn inside it
    QImage background_;
    QImage frame_;
    bool background_dirty_ = true;
    bool traces_dirty_ = true;
    int render_count_ = 0;
    long sample_count_ = 0;
};

// The settings' chart colours (background, grid and text, the 19 channels) on `chart`.
void ApplyChartColours(CTScopeCtrl& chart, const std::array<uint32_t, kChartColourCount>& colours);

}  // namespace kb70::gui
