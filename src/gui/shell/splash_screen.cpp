/*
 * Shows a start-up picture with a status text over it, fades it in and closes it after a timeout.
 * The constructor prepares the close timer and the opacity animation, and ShowSplash positions and
 * shows the window, then starts both. SetText and paintEvent draw the current text into the text
 * area.
 */
#include "gui/shell/splash_screen.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "gui/resources/artwork.h"

namespace kb70::gui {

CSplashScreenEx::CSplashScreenEx(const QPixmap& picture, int timeout_ms)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      picture_(picture),
      text_area_(DefaultTextArea()),
      fade_(this, "windowOpacity") {
    // With this attribute, the timer's close() also deletes the widget, so the window must not be
    // used after the timeout.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Splash"));
    // Without a picture the window takes kSplashSize and paints the palette's window colour.
    setFixedSize(picture_.isNull() ? kSplashSize : picture_.size());
    close_timer_.setSingleShot(true);
    close_timer_.setInterval(timeout_ms);
    connect(&close_timer_, &QTimer::timeout, this, &QWidget::close);
    fade_.setDuration(kFadeInMs);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
}

// 14 pixels in from each side of kSplashSize, 54 pixels tall, starting 210 pixels down.
QRect CSplashScreenEx::DefaultTextArea() { return {14, 210, kSplashSize.width() - 28, 54}; }

void CSplashScreenEx::SetText(const QString& text) {
    text_ = text;
    if (isVisible()) {
        repaint();
    }
}

void CSplashScreenEx::ShowSplash() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    // The offscreen platform counts as having no translucency, so the opacity stays at its default
    // there and no fade runs.
    const bool translucent = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (translucent) {
        setWindowOpacity(0.0);
    }
    show();
    if (translucent) {
        fade_.start();
    }
    // Paints at once so the picture and text appear before the event loop runs.
    repaint();
    close_timer_.start();
}

void CSplashScreenEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_.isNull()) {
        painter.drawPixmap(0, 0, picture_);
    } else {
        painter.fillRect(rect(), palette().window());
    }
    if (!text_.isEmpty()) {
        // A light band behind the text keeps black text readable on the picture.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 225));
        // The band reaches 4 pixels past the text area at the sides and 3 above and below.
        painter.drawRoundedRect(QRectF(text_area_).adjusted(-4, -3, 4, 3), 6, 6);
    }
    painter.setFont(QGuiApplication::font());
    painter.setPen(Qt::black);
    painter.drawText(text_area_, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

// Accepting the press keeps it from reaching any other widget.
void CSplashScreenEx::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace kb70::gui
