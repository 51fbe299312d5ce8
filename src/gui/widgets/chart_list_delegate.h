#pragma once
// The item delegate of the strip chart's channel lists: cells written in the
// channel colours on the chart's background colour. A selected row keeps
// its cells' own text colours (the selection shows as a lighter band behind
// them), and a text whose colour stands out too little from its background
// (several default channel colours are dark on the dark default background)
// is drawn with a light outline, so the name stays readable in the colour
// the chart draws the channel with.

#include <QColor>
#include <QStyledItemDelegate>

namespace kb70::gui {

// The contrast ratio of two colours by their relative luminance (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// True when a text in `text` on `background` needs the outline to be read.
bool NeedsOutline(const QColor& text, const QColor& background);

class ChartListDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace kb70::gui
