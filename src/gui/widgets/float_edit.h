#pragma once
// CFloatEdit, the numeric field of every page and dialog, and the exchange
// rules between such a field and a number member.
//
// CFloatEdit is a single-line edit whose typed characters are filtered so that
// only a real number can be typed: digits, one '-' at the start or right after
// the exponent mark, one '.' before the exponent, one 'e'/'E' after a digit.
// Editing keys (Backspace, Delete, arrows, Home/End) and the edit's shortcuts
// (copy, paste, undo, select all) are not characters and pass; pasted text is
// not filtered.
//
// ExchangeFloat/ExchangeDouble move a value between a field and a member
// ("%.*g" with 6 or 15 significant digits to the field; the leading decimal
// number of the text, or 0, from it); ClampFloat keeps a member in its range
// silently. Widgets of the user-interface thread; the text functions are pure.

#include <QLineEdit>
#include <QString>

namespace kb70::gui {

// The direction of an exchange: member to control, or control to member.
enum class Exchange { ToControl, FromControl };

class CFloatEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CFloatEdit(QWidget* parent = nullptr);

    // Whether typing `ch` with the caret at `caret` (the start of any
    // selection, which is not taken into account) into `text` is let through.
    static bool AcceptsCharacter(const QString& text, int caret, QChar ch);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The most characters of a field's text that are read as a number.
inline constexpr int kMaxNumberTextLength = 399;

// "%.*g" in the C locale with 6 (float) or 15 (double) significant digits.
QString FloatText(float value);
QString DoubleText(double value);

// The decimal real number at the start of `text` (leading blanks skipped, at
// most the first 399 characters read): [sign] digits [. digits] [e [sign]
// digits]. 0 when the text does not start with one.
double ParseDecimal(const QString& text);

// ToControl writes the member into the field; FromControl reads the field
// into the member, narrowed to single precision (a value beyond the float
// range becomes an infinity, which ClampFloat then brings into range).
void ExchangeFloat(Exchange direction, QLineEdit& control, float& member);
void ExchangeDouble(Exchange direction, QLineEdit& control, double& member);

// Below `min` becomes `min`, above `max` becomes `max`; no message.
void ClampFloat(float& member, float min, float max);

}  // namespace kb70::gui
