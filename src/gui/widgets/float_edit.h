#pragma once
// CFloatEdit, the numeric field of every page and dialog, and the exchange
// rules between such a field and a number member.
//
// CFloatEdit is a single-line edit whose typed characters are filtered so that
// only a real number can be typed: digits, one '-' at the start or right after
// the exponent mark, one '.' before the exponent, one 'e'/'E' after a digit.
// A decimal comma is a point, whatever the locale: a typed ',' follows the
// rule of '.' and goes in as '.', and a comma in pasted or dropped text
// becomes a point too. Editing keys (Backspace, Delete, arrows, Home/End) and
// the edit's shortcuts (copy, paste, undo, select all) are not characters and
// pass; pasted text is not filtered otherwise.
//
// A field may carry the range it accepts. A page's change handler reads it
// with StoredValue(): the number the text starts with (0 for a text that is
// no number), clamped into the range -- so the last keystroke decides what
// the record holds. While the text is not a whole number or lies outside the
// range the field is marked (a red background, the hint "Enter a number
// between -100 and 200." as its tooltip and, when announced, in the window's
// status bar through a status-tip event); a good value clears the mark.
// Nothing modal interrupts the typing. CheckedValue() marks the same way but
// gives no value for a marked text (for dialogs that refuse it on OK).
// ShowValue() writes a value into the field and marks it, unannounced, when
// the value is outside the range (a record loaded with an odd value).
// A read-only field is drawn on the window's colour, so it does not look
// editable; the mark's colour wins over it.
//
// ExchangeFloat/ExchangeDouble move a value between a field and a member
// ("%.*g" with 6 or 15 significant digits to the field; the leading decimal
// number of the text, or 0, from it); ClampFloat keeps a member in its range
// silently. Widgets of the user-interface thread; the text functions are pure.

#include <QLineEdit>
#include <QString>

#include <optional>

namespace kb70::gui {

// The direction of an exchange: member to control, or control to member.
enum class Exchange { ToControl, FromControl };

class CFloatEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CFloatEdit(QWidget* parent = nullptr);

    // Whether typing `ch` with the caret at `caret` (the start of any
    // selection, which is not taken into account) into `text` is let through
    // (',' as '.').
    static bool AcceptsCharacter(const QString& text, int caret, QChar ch);

    // The range the field accepts, both ends allowed, in the unit it shows.
    // Without one any number is accepted.
    void SetRange(float low, float high);
    // "Enter a number between <low> and <high>." ("Enter a number." without a range).
    QString Hint() const;

    // The text as a number within the range; nullopt (and the field marked)
    // for a text that is not a whole number or a number outside the range.
    // `announce`: a mark also shows the hint in the window's status bar.
    std::optional<float> CheckedValue(bool announce = true);
    // The value a page stores for the text: its leading number, or 0 when it
    // starts with none, clamped into the range (into the float range without
    // one). Marks or clears the field as CheckedValue() does.
    float StoredValue(bool announce = true);
    // Writes the value (6 significant digits); marks the field, without the
    // status bar, when the value as shown is outside the range, clears the
    // mark otherwise.
    void ShowValue(float value);

    bool Marked() const { return marked_; }
    void Mark(bool announce);
    void ClearMark();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowStatusTip(const QString& tip);
    // The background: the mark's colour, the window's for a read-only
    // field, else the inherited one.
    void ApplyLook();

    std::optional<std::pair<float, float>> range_;
    bool marked_ = false;
    bool announced_ = false;
};

// The colour of a marked field's background.
inline constexpr unsigned kMarkedFieldRgb = 0xFFC4C4;

// The number a whole field's text holds ([sign] digits [. digits] [e [sign]
// digits], blanks around allowed, at most 399 characters); nullopt for an
// empty text, a lone sign or point, a cut exponent ("1e") or anything after
// the number.
std::optional<double> ParseNumber(const QString& text);

// "Enter a number between -100 and 200." with the bounds as "%.7g".
QString RangeHint(float low, float high);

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
