#pragma once
// CSplashScreenEx, the start-up window: a borderless, always-on-top tool
// window (no task bar entry) showing the splash picture at its own size,
// centred on the screen, fading in over 300 ms where the window system can
// make windows translucent. The current start-up text is drawn in the
// default user-interface font, black, centred in the text area, one line per
// "\n"; setting a text repaints at once. The window closes and deletes itself
// a set time after it is shown, when the event loop runs that timer; a click
// does not close it. User-interface thread.

#include <QPixmap>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace kb70::gui {

class CSplashScreenEx : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeInMs = 300;
    static constexpr int kDefaultTimeoutMs = 1000;

    explicit CSplashScreenEx(const QPixmap& picture, int timeout_ms = kDefaultTimeoutMs);

    // The area the start-up texts are centred in, in window pixels.
    void SetTextArea(const QRect& area) { text_area_ = area; }
    QRect TextArea() const { return text_area_; }
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // Shows the window centred on the primary screen and starts the close timer.
    void ShowSplash();

    // Where the start-up texts go: the light band at the bottom of the picture.
    static QRect DefaultTextArea();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    QRect text_area_;
    QString text_;
    QTimer close_timer_;
    QPropertyAnimation fade_;
};

}  // namespace kb70::gui
