/*
 * Paints list cells so that a channel's name stays legible in its own colour on the chart
 * background. Luminance and ContrastRatio measure two colours by relative luminance, and
 * NeedsOutline compares their ratio with kReadableContrast. initStyleOption keeps the item's text
 * colour on selected rows. paint either leaves the cell to QStyledItemDelegate or draws it without
 * text, then strokes and fills the text as a path.
 */
#include "gui/widgets/chart_list_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kb70::gui {

namespace {

// Below this ratio a name on the chart background is hard to read.
constexpr double kReadableContrast = 3.0;

// Converts an 8-bit sRGB channel to linear light, 0 to 1.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    // Weighted sum of the linear channels: white gives 1, black 0.
    return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The order of the arguments does not matter. White on black gives (1 + 0.05) / (0 + 0.05) =
    // 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool NeedsOutline(const QColor& text, const QColor& background) {
    return ContrastRatio(text, background) < kReadableContrast;
}

void ChartListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>()) {
        // Without this the style would draw selected text in the palette's highlighted-text
        // colour.
        option->palette.setBrush(QPalette::HighlightedText, foreground.value<QBrush>());
    }
}

void ChartListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QVariant background_data = index.data(Qt::BackgroundRole);
    // A cell without a background colour of its own is judged against the view's Base colour.
    const QColor background = background_data.canConvert<QBrush>() ? background_data.value<QBrush>().color()
                                                                   : opt.palette.color(QPalette::Base);
    const QColor text_colour = opt.palette.color(QPalette::Text);
    // Empty text or enough contrast leaves all painting to the base class.
    if (opt.text.isEmpty() || !NeedsOutline(text_colour, background)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // The cell without its text, then the text in its own colour over an
    // outline that stands out from the background.
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QString text = opt.text;
    // Drawing the item with its text cleared paints background, selection, focus and icon but no
    // name. The text is put back for the area calculation below.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    opt.text = text;

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The style's text rectangle, narrowed at each side by the focus-frame margin plus one pixel.
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(opt.font);
    const QString shown = metrics.elidedText(text, opt.textElideMode, area.width());
    // Places a box the size of the elided text in the area, by the cell's alignment and layout
    // direction.
    const QRect box = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                          QSize(metrics.horizontalAdvance(shown), metrics.height()), area);
    QPainterPath path;
    // The path's origin is the baseline, one ascent below the box top.
    path.addText(QPointF(box.left(), box.top() + metrics.ascent()), opt.font, shown);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Light around the text on a dark background, dark on a light one.
    QColor halo = Luminance(background) < 0.18 ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // Example: a text alpha of 128 gives a halo alpha of 170 * 128 / 255 = 85.
    halo.setAlpha(170 * text_colour.alpha() / 255);  // a dimmed (disabled) name keeps a dimmed outline
    // Stroking first and filling after leaves only the outer part of the 2.5-pixel pen visible
    // around the glyphs.
    painter->strokePath(path, QPen(halo, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->fillPath(path, text_colour);
    painter->restore();
}

}  // namespace kb70::gui
