/*
 * Shows one right-aligned line in a sunken, self-filled panel whose size comes only from the font
 * and widest_. setText repaints just the contents and keeps the accessible name in step with the
 * text.
 */
#include "gui/widgets/readout_field.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kb70::gui {

ReadoutField::ReadoutField(const QString& text, const QString& widest, QWidget* parent)
    : QFrame(parent),
      text_(text),
      widest_(widest) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

void ReadoutField::setText(const QString& text) {
    // An unchanged text costs no repaint.
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text_);
    // Only the area inside the frame is repainted, and no updateGeometry is called, so the layout
    // is left alone.
    update(contentsRect());
}

// Half the width of an 'x' on each side when framed, none without a frame.
int ReadoutField::Indent() const { return frameWidth() > 0 ? fontMetrics().horizontalAdvance(u'x') / 2 : 0; }

QSize ReadoutField::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(widest_) + 2 * Indent() + 2 * frameWidth(), metrics.height() + 2 * frameWidth()};
}

QSize ReadoutField::sizeHint() const { return minimumSizeHint(); }

void ReadoutField::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const int indent = Indent();
    const QRect area = contentsRect().adjusted(indent, 0, -indent, 0);
    style()->drawItemText(&painter, area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), text_, foregroundRole());
}

void ReadoutField::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font or style changes the size hint, so the layout is told.
        updateGeometry();
    }
}

}  // namespace kb70::gui
