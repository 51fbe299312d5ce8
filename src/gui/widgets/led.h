#pragma once
// CLed, the indicator lamp of the main form and the Alarm page: a 16-pixel
// picture cut from the lamp sheet (magenta clear), drawn centred in the
// control. Its state is three small numbers: colour (a row offset: 0 red,
// 16 green, 32 yellow, 48 blue), shape (0 round, 64 square) and lit state
// (the column: 0 lit, 1 dark, 2 grey). A new lamp is red, round and dark.
// FlashLed lights it and darkens it after a time; a flash while one runs
// restarts the time. A widget of the user-interface thread; owns its timer.

#include <QTimer>
#include <QWidget>

namespace kb70::gui {

class CLed : public QWidget {
    Q_OBJECT

public:
    enum Colour { kRed = 0, kGreen = 16, kYellow = 32, kBlue = 48 };
    enum Shape { kRound = 0, kSquare = 64 };
    enum LitState { kLit = 0, kDark = 1, kGrey = 2 };

    explicit CLed(QWidget* parent = nullptr);

    // Stores the state and draws the lamp.
    void SetLed(int colour, int lit_state, int shape);
    void SetLitState(int lit_state) { SetLed(colour_, lit_state, shape_); }
    // Lit now, dark (whatever it was before) after `milliseconds`.
    void FlashLed(int milliseconds);

    int Colour() const { return colour_; }
    int LitState() const { return lit_state_; }
    int Shape() const { return shape_; }
    bool Flashing() const { return flash_timer_.isActive(); }
    int FlashInterval() const { return flash_timer_.interval(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int colour_ = kRed;
    int shape_ = kRound;
    int lit_state_ = kDark;
    QTimer flash_timer_;
};

}  // namespace kb70::gui
