/*
 * Cuts the lamp picture from a shared sheet whose magenta pixels are made transparent once, on
 * first use. SetLed normalises the three state numbers and repaints only when one changes;
 * paintEvent picks the cell from them, and a single-shot timer darkens a flashed lamp.
 */
#include "gui/widgets/led.h"

#include <QPainter>

#include <algorithm>

#include "gui/resources/artwork.h"

namespace kb70::gui {

namespace {

// The sheet with magenta made clear, once.
const QImage& ClearSheet() {
    static const QImage sheet = [] {
        QImage image = LampSheet().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Alpha is ignored in the test; a match becomes 0, fully transparent.
                if ((line[x] & 0x00FFFFFFu) == 0x00FF00FFu) {
                    line[x] = 0;
                }
            }
        }
        return image;
    }();
    return sheet;
}

}  // namespace

CLed::CLed(QWidget* parent) : QWidget(parent) {
    flash_timer_.setSingleShot(true);
    // The timer only darkens the lamp; its colour and shape stay.
    connect(&flash_timer_, &QTimer::timeout, this, [this] { SetLitState(kDark); });
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CLed::SetLed(int colour, int lit_state, int shape) {
    // Values are clamped, and the colour is rounded down to a row start: with 16-pixel cells, 40
    // becomes 32 and 70 becomes 48.
    const int new_colour = std::clamp(colour, 0, 48) / kLampCell * kLampCell;
    const int new_shape = shape == kSquare ? kSquare : kRound;
    const int new_lit_state = std::clamp(lit_state, 0, 2);
    // A flash while the lamp is lit changes nothing on the screen.
    if (new_colour == colour_ && new_shape == shape_ && new_lit_state == lit_state_) {
        return;
    }
    colour_ = new_colour;
    shape_ = new_shape;
    lit_state_ = new_lit_state;
    update();
}

void CLed::FlashLed(int milliseconds) {
    SetLitState(kLit);
    // start() restarts a running timer; a negative time becomes 0.
    flash_timer_.start(std::max(0, milliseconds));
}

QSize CLed::sizeHint() const { return {kLampCell + 2, kLampCell + 2}; }

QSize CLed::minimumSizeHint() const { return {kLampCell, kLampCell}; }

void CLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The column comes from the lit state and the row from colour plus shape, so a square lamp
    // lies 64 pixel rows below its round one.
    const QRect cell(lit_state_ * kLampCell, colour_ + shape_, kLampCell, kLampCell);
    // Centred in a control larger than 15 by 15 pixels, at its corner otherwise.
    QPoint at(0, 0);
    if (width() > 15 && height() > 15) {
        at = QPoint((width() - kLampCell) / 2, (height() - kLampCell) / 2);
    }
    painter.drawImage(at, ClearSheet(), cell);
}

}  // namespace kb70::gui
