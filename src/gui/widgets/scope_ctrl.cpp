/*
 * Draws the strip chart in two layers. RebuildBackground paints fill, frame, quarter lines and
 * labels into background_ after LayOut has fixed the plot rectangle. RenderTraces copies the plot
 * interior of that image into frame_ and writes each enabled channel's polyline straight into its
 * pixels through PixelCanvas. Setters mark either both layers dirty (BackgroundChanged) or only
 * the traces (TracesChanged) and ask for a repaint; paintEvent does the due work lazily,
 * background before traces, then copies the exposed area from frame_. Both images are in device
 * pixels, so logical coordinates are multiplied by the device pixel ratio before they reach the
 * canvas.
 */
#include "gui/widgets/scope_ctrl.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "gui/widgets/colour_ref.h"
#include "params/channels.h"

namespace kb70::gui {

namespace {

constexpr int kLabelGap = 6;   // between a label and the frame
constexpr int kOuterGap = 4;   // between the labels and the widget's edge
constexpr int kRightGap = 10;  // right of the frame

// Arial, or another sans-serif face where it is missing, sized in pixels rather than points.
QFont ChartFont() {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(CTScopeCtrl::kFontPixels);
    return font;
}

// Decimals outside 0 ... 12 are clamped, so SetRange(-1, 1, 20) shows "1.000000000000" at the top.
QString BoundText(double value, int decimals) { return QString::number(value, 'f', std::clamp(decimals, 0, 12)); }

// Writes straight into the pixels of an RGB32 image within a clip rectangle.
// The traces are drawn here rather than with QPainter's wide pens, whose
// stroking costs several milliseconds for 19 x 99 segments: a line of width w
// is a run of w pixels across the line at each step of its longer axis, with
// a w x w square on every joint.
class PixelCanvas {
public:
    // Holds the image's raw pixel pointer: the image must outlive the canvas and must not be
    // reallocated while it draws, and the clip must lie inside the image, as no other bound is
    // checked.
    PixelCanvas(QImage& image, const QRect& clip) : bits_(image.bits()), stride_(image.bytesPerLine()), clip_(clip) {}

    // The clip area taken over from `source` (same size and format).
    void CopyFrom(const QImage& source) {
        // One row of the clip in bytes; rows are copied one by one because each is reached through
        // the stride.
        const auto bytes = static_cast<std::size_t>(clip_.width()) * sizeof(QRgb);
        for (int y = clip_.top(); y <= clip_.bottom(); ++y) {
            std::memcpy(Row(y) + clip_.left(), reinterpret_cast<const QRgb*>(source.constScanLine(y)) + clip_.left(),
                        bytes);
        }
    }

    void Polyline(const QPoint* points, int count, int width, QRgb colour) {
        colour_ = colour;
        // For width 3 the run covers the centre pixel and one on each side (before = 1); for an
        // even width such as 2 the extra pixel falls on the far side (before = 0).
        const int before = (width - 1) / 2;  // pixels on the near side of the centre line
        for (int i = 1; i < count; ++i) {
            Segment(points[i - 1], points[i], before, width);
        }
        // Only interior points get a width-by-width square, so thick segments meeting at an angle
        // leave no notch; the two ends stay as their segments leave them.
        for (int i = 1; i + 1 < count; ++i) {
            for (int row = 0; row < width; ++row) {
                Run(points[i].x() - before, points[i].y() - before + row, width);
            }
        }
    }

private:
    // y is widened before it is multiplied by the stride.
    QRgb* Row(int y) { return reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(y) * stride_); }

    // A horizontal run of `length` pixels from (x, y).
    void Run(int x, int y, int length) {
        // Rows outside the clip are dropped whole; the run is then cut to the clip's columns, and
        // a run wholly beside the clip draws nothing because from exceeds to.
        if (y < clip_.top() || y > clip_.bottom()) {
            return;
        }
        const int from = std::max(x, clip_.left());
        const int to = std::min(x + length - 1, clip_.right());
        QRgb* row = Row(y);
        for (int i = from; i <= to; ++i) {
            row[i] = colour_;
        }
    }

    // A vertical run of `length` pixels from (x, y).
    void Column(int x, int y, int length) {
        // The same clipping as Run, with rows and columns swapped.
        if (x < clip_.left() || x > clip_.right()) {
            return;
        }
        const int from = std::max(y, clip_.top());
        const int to = std::min(y + length - 1, clip_.bottom());
        for (int i = from; i <= to; ++i) {
            Row(i)[x] = colour_;
        }
    }

    // Walks the longer axis, drawing a cross run of `width` pixels at each step, while the error
    // term decides when the shorter axis advances. For a = (0, 0) and b = (4, 2): dx 4, dy 2,
    // error starts at 2, and the centre pixels come out at y 0, 0, 1, 1, 2 for x 0 ... 4. Both
    // ends are drawn; a zero-length segment draws a single run.
    void Segment(QPoint a, QPoint b, int before, int width) {
        const int dx = std::abs(b.x() - a.x());
        const int dy = std::abs(b.y() - a.y());
        const int sx = a.x() < b.x() ? 1 : -1;
        const int sy = a.y() < b.y() ? 1 : -1;
        // A mostly horizontal segment gets vertical runs and a mostly vertical one horizontal
        // runs, so the stroke is `width` pixels thick across its direction.
        if (dx >= dy) {
            int error = dx / 2;
            for (int x = a.x(), y = a.y();; x += sx) {
                Column(x, y - before, width);
                if (x == b.x()) {
                    break;
                }
                error -= dy;
                if (error < 0) {
                    y += sy;
                    error += dx;
                }
            }
        } else {
            int error = dy / 2;
            for (int y = a.y(), x = a.x();; y += sy) {
                Run(x - before, y, width);
                if (y == b.y()) {
                    break;
                }
                error -= dx;
                if (error < 0) {
                    x += sx;
                    error += dy;
                }
            }
        }
    }

    uchar* bits_;
    qsizetype stride_;
    QRect clip_;
    QRgb colour_ = 0;
};

}  // namespace

// Starts with the default chart colours, every channel enabled and white text; the minimum size is
// set from minimumSizeHint (120 by 80), so a layout cannot squeeze the widget below that.
CTScopeCtrl::CTScopeCtrl(QWidget* parent) : QWidget(parent) {
    background_colour_ = ColourFromRef(kDefaultChartColours[kChartColourBackground]);
    grid_colour_ = ColourFromRef(kDefaultChartColours[kChartColourGrid]);
    text_colour_ = QColor(255, 255, 255);
    for (int i = 0; i < kChannels; ++i) {
        const auto n = static_cast<std::size_t>(i);
        colours_[n] = ColourFromRef(kChannelInfo[n].DefaultColour);
        enabled_[n] = true;
    }
    setFont(ChartFont());
    setCursor(Qt::CrossCursor);
    // Every pixel is painted from the frame image: no background fill by Qt.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(minimumSizeHint());
}

void CTScopeCtrl::SetRange(double lower, double upper, int decimals) {
    lower_ = lower;
    upper_ = upper;
    decimals_ = decimals;
    // Always a full redraw: the bounds move the traces and may stand as the top and bottom labels,
    // whose width sets the plot's left edge.
    BackgroundChanged();
}

void CTScopeCtrl::SetPenWidth(int width) {
    // An unchanged width after clamping causes no render.
    const int clamped = ClampChartPenWidth(width);
    if (clamped != pen_width_) {
        pen_width_ = clamped;
        TracesChanged();
    }
}

void CTScopeCtrl::SetBackgroundColour(const QColor& colour) {
    background_colour_ = colour;
    BackgroundChanged();
}

void CTScopeCtrl::SetGridColour(const QColor& colour) {
    grid_colour_ = colour;
    BackgroundChanged();
}

void CTScopeCtrl::SetTextColour(const QColor& colour) {
    text_colour_ = colour;
    BackgroundChanged();
}

void CTScopeCtrl::SetChannelColours(const std::array<QColor, kChannels>& colours) {
    // Equal arrays cause no redraw, here and for the enabled flags and ranges, so settings applied
    // again with the same values cost nothing.
    if (colours != colours_) {
        colours_ = colours;
        TracesChanged();
    }
}

void CTScopeCtrl::SetChannelsEnabled(const std::array<bool, kChannels>& enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        TracesChanged();
    }
}

void CTScopeCtrl::SetXLabel(const QString& text) {
    x_label_ = text;
    BackgroundChanged();
}

void CTScopeCtrl::SetMiddleLabel(const QString& text) {
    middle_label_ = text;
    BackgroundChanged();
}

void CTScopeCtrl::SetTopLabel(const QString& text) {
    top_label_ = text;
    BackgroundChanged();
}

void CTScopeCtrl::SetBottomLabel(const QString& text) {
    bottom_label_ = text;
    BackgroundChanged();
}

void CTScopeCtrl::SetChannelRanges(const std::array<ChartRange, kChannels>& ranges) {
    if (ranges != ranges_) {
        ranges_ = ranges;
        TracesChanged();
    }
}

double CTScopeCtrl::ScaledAt(int channel, int index) const {
    const ChartRange& range = ranges_[static_cast<std::size_t>(channel)];
    // The stored value is narrowed to float before ScaleChartValue maps it with this channel's min
    // and max.
    return ScaleChartValue(static_cast<float>(history_.At(channel, index)), range.min, range.max);
}

void CTScopeCtrl::AddSample(const ChartSample& values) {
    history_.Push(values);
    ++sample_count_;
    TracesChanged();
}

void CTScopeCtrl::BackgroundChanged() {
    // The frame is built from the background, so a new background always makes the traces due too;
    // the whole widget is repainted because the labels lie outside the plot.
    background_dirty_ = true;
    traces_dirty_ = true;
    update();
}

void CTScopeCtrl::TracesChanged() {
    traces_dirty_ = true;
    // Only the plot rectangle is invalidated; the labels around it are copied from frame_
    // unchanged.
    update(plot_);
}

void CTScopeCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No update() here: Qt repaints a resized widget itself, and that paint finds both layers
    // dirty.
    background_dirty_ = true;
    traces_dirty_ = true;
}

void CTScopeCtrl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Label widths and line height depend on the font, so the layout and both layers are redone on
    // the next paint.
    if (event->type() == QEvent::FontChange) {
        background_dirty_ = true;
        traces_dirty_ = true;
    }
}

void CTScopeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CTScopeCtrl::LayOut() {
    const QFontMetrics metrics(font());
    // The same labels RebuildBackground draws; the widest sets the space left of the plot, so
    // labels 40 pixels wide put the plot's left edge at 4 + 40 + 6 = 50.
    const QString top = top_label_.isEmpty() ? BoundText(upper_, decimals_) : top_label_;
    const QString bottom = bottom_label_.isEmpty() ? BoundText(lower_, decimals_) : bottom_label_;
    const int label_width = std::max(
        {metrics.horizontalAdvance(top), metrics.horizontalAdvance(middle_label_), metrics.horizontalAdvance(bottom)});
    const int half_line = metrics.height() / 2;
    const int left = kOuterGap + label_width + kLabelGap;
    // Half a text line down, so a top label centred on the edge is not cut; the bottom edge leaves
    // room for the line of x-axis labels.
    const int top_edge = kOuterGap + half_line;
    const int bottom_edge = height() - (kOuterGap + metrics.height() + kLabelGap / 2);
    const int right_edge = width() - kRightGap;
    // The max calls keep the corners from crossing in a widget too small for its labels, which
    // leaves a plot at least one pixel in each direction.
    plot_ = QRect(QPoint(left, top_edge), QPoint(std::max(left, right_edge), std::max(top_edge, bottom_edge)));
}

void CTScopeCtrl::RebuildBackground() {
    LayOut();
    const qreal ratio = devicePixelRatioF();
    // Images are sized in device pixels and carry the ratio, so the painter below still works in
    // widget coordinates.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Reallocated only when the pixel size changes; otherwise the old images are refilled.
    if (background_.size() != pixels) {
        background_ = QImage(pixels, QImage::Format_RGB32);
        frame_ = QImage(pixels, QImage::Format_RGB32);
    }
    background_.setDevicePixelRatio(ratio);
    frame_.setDevicePixelRatio(ratio);
    background_.fill(background_colour_);

    QPainter p(&background_);
    p.setFont(font());
    const QFontMetrics metrics(font());
    const QRect plot = plot_;

    // Frame, then the dotted lines at a quarter, a half and three quarters.
    p.setPen(QPen(grid_colour_, 1));
    // A 1-pixel pen draws a QRect one pixel beyond its right and bottom, so the rectangle is
    // shrunk by one to keep the frame line on plot_'s own edge pixels.
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    p.setPen(QPen(grid_colour_, 1, Qt::DotLine));
    for (int quarter = 1; quarter <= 3; ++quarter) {
        // For a plot at top 10 and 200 high the dotted lines fall at y 60, 110 and 160; they stop
        // one pixel short of both side lines.
        const int y = plot.top() + plot.height() * quarter / 4;
        p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
    }

    // Axis texts: right-aligned left of the plot, and below it.
    p.setPen(text_colour_);
    const int text_right = plot.left() - kLabelGap;
    const int line = metrics.height();
    auto yLabel = [&](const QString& text, int y) {
        // Each y label is a one-line box centred on its y and right-aligned, so it ends kLabelGap
        // left of the frame.
        p.drawText(QRect(0, y - line / 2, text_right, line), Qt::AlignRight | Qt::AlignVCenter, text);
    };
    yLabel(top_label_.isEmpty() ? BoundText(upper_, decimals_) : top_label_, plot.top());
    yLabel(middle_label_, plot.top() + plot.height() / 2);
    yLabel(bottom_label_.isEmpty() ? BoundText(lower_, decimals_) : bottom_label_, plot.bottom());
    const QRect below(plot.left(), plot.bottom() + kLabelGap / 2, plot.width(), line);
    p.drawText(below, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("0"));
    // The middle label gives way to "0" and "100" in a narrow chart.
    const int ends = metrics.horizontalAdvance(QStringLiteral("100")) + kLabelGap;
    p.drawText(below, Qt::AlignHCenter | Qt::AlignTop,
               metrics.elidedText(x_label_, Qt::ElideRight, std::max(0, plot.width() - 2 * ends)));
    p.drawText(below, Qt::AlignRight | Qt::AlignTop, QStringLiteral("100"));
    p.end();

    // traces_dirty_ stays set, so paintEvent renders the traces on this fresh copy next.
    frame_ = background_.copy();
    frame_.setDevicePixelRatio(ratio);
    background_dirty_ = false;
}

double CTScopeCtrl::SampleY(double value) const {
    const double span = upper_ - lower_;
    // Values outside the range are held at the nearer bound, whichever of lower_ and upper_ is the
    // larger; a zero span puts every value at mid-height.
    const double clamped = std::clamp(value, std::min(lower_, upper_), std::max(lower_, upper_));
    // With lower -100, upper 100 and a plot at top 10 and 203 high, 100 maps to 11, 0 to 111 and
    // -100 to 211, one pixel above the bottom frame line at 212.
    const double fraction = span != 0.0 ? (upper_ - clamped) / span : 0.5;
    // The drawing area lies inside the frame line.
    return plot_.top() + 1 + fraction * (plot_.height() - 3);
}

void CTScopeCtrl::RenderTraces() {
    // Counted before any early return, so a render of a plot with no interior counts too.
    ++render_count_;
    traces_dirty_ = false;
    const qreal ratio = frame_.devicePixelRatio();
    // The interior of the frame, so traces never overwrite the frame line; below it is mapped to
    // device pixels, rounded outward and cut to the image.
    const QRect inside = plot_.adjusted(1, 1, -1, -1);
    // The same area in device pixels.
    const QRect device = QRectF(QPointF(inside.topLeft()) * ratio, QSizeF(inside.size()) * ratio).toAlignedRect() &
                         QRect(QPoint(0, 0), frame_.size());
    if (device.isEmpty()) {
        return;
    }
    PixelCanvas canvas(frame_, device);
    // Restoring the interior from the background wipes the previous traces; below two pixels in
    // either direction nothing more is drawn.
    canvas.CopyFrom(background_);
    if (device.width() < 2 || device.height() < 2) {
        return;
    }

    std::array<QPoint, kSamples> points;
    // Spreads the samples over the interior's full width: with 100 samples and an interior 199
    // pixels wide the step is 2, so sample 0 lies on the left edge and sample 99 on the right
    // edge.
    const double step = static_cast<double>(inside.width() - 1) / (kSamples - 1);
    // Pen width in device pixels, rounded and at least 1: width 2 at ratio 1.5 gives 3.
    const int width = std::max(1, static_cast<int>(pen_width_ * ratio + 0.5));
    for (int channel = kChannels - 1; channel >= 0; --channel) {
        const auto n = static_cast<std::size_t>(channel);
        if (!enabled_[n]) {
            continue;
        }
        for (int i = 0; i < kSamples; ++i) {
            const QPointF at(inside.left() + i * step, SampleY(ScaledAt(channel, i)));
            // Points are computed in widget coordinates and rounded to device pixels only here.
            points[static_cast<std::size_t>(i)] = (at * ratio).toPoint();
        }
        canvas.Polyline(points.data(), kSamples, width, colours_[n].rgb());
    }
}

void CTScopeCtrl::paintEvent(QPaintEvent* event) {
    // A null background means no paint has happened yet; the background comes first because
    // RenderTraces copies from it and reads the plot_ that LayOut sets.
    if (background_dirty_ || background_.isNull()) {
        RebuildBackground();
    }
    if (traces_dirty_) {
        RenderTraces();
    }
    QPainter p(this);
    const QRect area = event->rect();
    const qreal ratio = frame_.devicePixelRatio();
    // Only the exposed rectangle is copied, its source scaled into device pixels, so every pixel
    // of it comes from frame_.
    p.drawImage(area, frame_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void ApplyChartColours(CTScopeCtrl& chart, const std::array<uint32_t, kChartColourCount>& colours) {
    // Each setter asks for its own repaint, and Qt merges them into one paint; the text is drawn
    // in the grid colour entry.
    chart.SetBackgroundColour(ColourFromRef(colours[kChartColourBackground]));
    chart.SetGridColour(ColourFromRef(colours[kChartColourGrid]));
    chart.SetTextColour(ColourFromRef(colours[kChartColourGrid]));
    std::array<QColor, kChannelCount> channels;
    for (int i = 0; i < kChannelCount; ++i) {
        channels[static_cast<std::size_t>(i)] =
            ColourFromRef(colours[static_cast<std::size_t>(kChartColourFirstChannel + i)]);
    }
    chart.SetChannelColours(channels);
}

}  // namespace kb70::gui
