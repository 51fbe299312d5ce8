/*
 * A line edit for floating-point numbers that filters typed characters, reads numbers in the C
 * locale and marks text it cannot take. keyPressEvent asks AcceptsCharacter about each printable
 * key and turns a comma into a point; the validator does the same for pasted text. CheckedValue
 * and StoredValue read the text through ParseNumber and ParseDecimal, then Mark or ClearMark set
 * the field colour, tooltip and status tip. ShowValue writes a value and judges it the same way.
 * ExchangeFloat and ExchangeDouble move values between any line edit and a member.
 */
#include "gui/widgets/float_edit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QStatusTipEvent>
#include <QValidator>

#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kb70::gui {

namespace {

bool IsExponentMark(QChar c) { return c == u'e' || c == u'E'; }

bool HasExponent(const QString& text) { return text.contains(u'e') || text.contains(u'E'); }

// strtod in the C locale, whatever LC_NUMERIC the application runs under.
double CStringToDouble(const QByteArray& digits) {
    // Created once and kept for the life of the process; strtod_l with it reads '.' as the decimal
    // point.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(digits.constData(), nullptr, c);
}

// Turns every decimal comma of an edit's new text into a point: pasted and
// dropped text arrive here as well as typed characters. Refuses nothing.
class DecimalPointValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input.replace(u',', u'.');
        // Never refuses, so only keyPressEvent limits what can be typed.
        return Acceptable;
    }
};

}  // namespace

// The validator is parented to the edit, which owns it.
CFloatEdit::CFloatEdit(QWidget* parent) : QLineEdit(parent) { setValidator(new DecimalPointValidator(this)); }

bool CFloatEdit::AcceptsCharacter(const QString& text, int caret, QChar ch) {
    if (ch == u',') {
        ch = u'.';
    }
    if (ch.isDigit() && ch.unicode() < 0x80) {
        return true;
    }
    if (ch == u'-') {
        if (caret > 0) {
            // Inside the text a minus is allowed only right after an exponent mark: "1e" with the
            // caret at 2 can become "1e-".
            return caret <= text.size() && IsExponentMark(text.at(caret - 1));
        }
        // At the front a minus is allowed unless the text already starts with one.
        return text.isEmpty() || text.at(0) != u'-';
    }
    if (ch == u'.') {
        if (text.contains(u'.')) {
            return false;
        }
        // A point is also refused when an exponent mark lies before the caret, as after "1e".
        for (int i = 0; i < caret && i < text.size(); ++i) {
            if (IsExponentMark(text.at(i))) {
                return false;
            }
        }
        return true;
    }
    if (IsExponentMark(ch)) {
        // An exponent mark needs something before it other than a lone leading minus, and the text
        // may hold only one.
        if (caret == 0 || (caret == 1 && text.startsWith(u'-'))) {
            return false;
        }
        return !HasExponent(text);
    }
    return false;
}

void CFloatEdit::keyPressEvent(QKeyEvent* event) {
    // Only typed characters are filtered: keys with Ctrl or Meta are the
    // edit's shortcuts, and keys without text (or with a control character
    // such as Backspace, Enter and Tab) edit or move.
    const QString typed = event->text();
    const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    if (!shortcut && typed.size() == 1 && typed.at(0).isPrint()) {
        // With a selection the character replaces it, so the check uses the selection start.
        const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
        if (!AcceptsCharacter(text(), caret, typed.at(0))) {
            // Accepting the refused key keeps it from reaching the parent widget.
            event->accept();
            return;
        }
        if (typed.at(0) == u',') {
            // A point key event built from the comma lets QLineEdit insert '.' as if it had been
            // typed.
            QKeyEvent point(event->type(), Qt::Key_Period, event->modifiers(), QStringLiteral("."),
                            event->isAutoRepeat(), event->count());
            QLineEdit::keyPressEvent(&point);
            event->setAccepted(point.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CFloatEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Read-only changes the field colour, so the look is worked out again.
    if (event->type() == QEvent::ReadOnlyChange) {
        ApplyLook();
    }
}

// Six significant digits: 0.1f shows as "0.1" and 1234567 as "1.23457e+06".
QString FloatText(float value) { return QString::asprintf("%.*g", 6, static_cast<double>(value)); }

QString DoubleText(double value) { return QString::asprintf("%.*g", 15, value); }

namespace {

// Scans the decimal number at the start of `head` after blanks. Returns the
// index one past its last character, or -1 when no number starts there.
int ScanDecimal(const QString& head, int* start_out) {
    int i = 0;
    const int n = static_cast<int>(head.size());
    // These six blanks are the ones isspace matches in the C locale.
    while (i < n && (head.at(i) == u' ' || head.at(i) == u'\t' || head.at(i) == u'\n' || head.at(i) == u'\r' ||
                     head.at(i) == u'\v' || head.at(i) == u'\f')) {
        ++i;
    }
    *start_out = i;
    auto digits = [&](int from) {
        int j = from;
        while (j < n && head.at(j) >= u'0' && head.at(j) <= u'9') {
            ++j;
        }
        return j;
    };
    if (i < n && (head.at(i) == u'+' || head.at(i) == u'-')) {
        ++i;
    }
    const int intEnd = digits(i);
    int end = intEnd;
    // A sign alone or a lone point is no number.
    bool anyDigit = intEnd > i;
    if (end < n && head.at(end) == u'.') {
        const int fracEnd = digits(end + 1);
        anyDigit = anyDigit || fracEnd > end + 1;
        end = fracEnd;
    }
    if (!anyDigit) {
        return -1;
    }
    if (end < n && IsExponentMark(head.at(end))) {
        int e = end + 1;
        if (e < n && (head.at(e) == u'+' || head.at(e) == u'-')) {
            ++e;
        }
        const int expEnd = digits(e);
        // An exponent mark without digits after it is not part of the number: "1e" ends at 1, and
        // "  -.5e3x" starts at 2 and ends at 7.
        if (expEnd > e) {
            end = expEnd;
        }
    }
    return end;
}

}  // namespace

double ParseDecimal(const QString& text) {
    // Like strtod, reads only the number at the start and ignores the rest, and looks at no more
    // than kMaxNumberTextLength characters. Text without a number gives 0.
    const QString head = text.left(kMaxNumberTextLength);
    int start = 0;
    const int end = ScanDecimal(head, &start);
    if (end < 0) {
        return 0.0;
    }
    // The scanned characters are all ASCII, so Latin-1 keeps them unchanged.
    return CStringToDouble(head.mid(start, end - start).toLatin1());
}

std::optional<double> ParseNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.size() > kMaxNumberTextLength) {
        return std::nullopt;
    }
    int start = 0;
    const int end = ScanDecimal(trimmed, &start);
    // The whole trimmed text must be one number: "1e", "12a" and "inf" give no value.
    if (end < 0 || end != trimmed.size()) {
        return std::nullopt;
    }
    return CStringToDouble(trimmed.toLatin1());
}

QString RangeHint(float low, float high) {
    return QString::asprintf("Enter a number between %.7g and %.7g.", static_cast<double>(low),
                             static_cast<double>(high));
}

void CFloatEdit::SetRange(float low, float high) { range_ = std::make_pair(low, high); }

QString CFloatEdit::Hint() const {
    return range_ ? RangeHint(range_->first, range_->second) : QStringLiteral("Enter a number.");
}

std::optional<float> CFloatEdit::CheckedValue(bool announce) {
    const std::optional<double> number = ParseNumber(text());
    std::optional<float> value;
    if (number) {
        constexpr double kMax = std::numeric_limits<float>::max();
        // A number beyond float's range is refused rather than turned into infinity.
        if (*number >= -kMax && *number <= kMax) {
            value = static_cast<float>(*number);
        }
    }
    // The negated range test refuses anything not inside the range.
    if (value && range_ && !(*value >= range_->first && *value <= range_->second)) {
        value.reset();
    }
    if (value) {
        ClearMark();
    } else {
        Mark(announce);
    }
    return value;
}

float CFloatEdit::StoredValue(bool announce) {
    float value = 0.0f;
    // Unlike CheckedValue, this always yields a number. Trailing junk is dropped, no number gives
    // 0 and overflow gives ±infinity, which the clamping below brings into the range or to
    // ±FLT_MAX.
    ExchangeFloat(Exchange::FromControl, *this, value);
    if (range_) {
        ClampFloat(value, range_->first, range_->second);
    } else {
        ClampFloat(value, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    }
    (void)CheckedValue(announce);
    return value;
}

void CFloatEdit::ShowValue(float value) {
    const QString shown_text = FloatText(value);
    setText(shown_text);
    // Judged by the digits shown: a value converted back from the other unit
    // (-100 deg F stored as -73.33 deg C) can come back a hair outside.
    const float shown = std::isfinite(value) ? static_cast<float>(ParseDecimal(shown_text)) : value;
    if (range_ && !(shown >= range_->first && shown <= range_->second)) {
        Mark(false);
    } else {
        ClearMark();
    }
}

void CFloatEdit::Mark(bool announce) {
    // The look and tooltip change only on the first call.
    if (!marked_) {
        marked_ = true;
        ApplyLook();
        setToolTip(Hint());
    }
    if (announce) {
        ShowStatusTip(Hint());
        // Remembered so that ClearMark erases only a status tip this edit put up.
        announced_ = true;
    }
}

void CFloatEdit::ClearMark() {
    if (marked_) {
        marked_ = false;
        ApplyLook();
        setToolTip(QString());
    }
    if (announced_) {
        announced_ = false;
        ShowStatusTip(QString());
    }
}

void CFloatEdit::ApplyLook() {
    // Resetting first lets a cleared mark or a writable edit return to the inherited colours.
    setPalette(QPalette());  // back to the inherited colours
    if (!marked_ && !isReadOnly()) {
        return;
    }
    QPalette look = palette();
    // A mark wins over read-only; an unmarked read-only edit only takes the window colour as its
    // base.
    look.setColor(QPalette::Base, marked_ ? QColor::fromRgb(kMarkedFieldRgb) : look.color(QPalette::Window));
    setPalette(look);
}

void CFloatEdit::ShowStatusTip(const QString& tip) {
    QStatusTipEvent event(tip);
    // Sent to the top-level window, where a QMainWindow shows it in its status bar. An empty tip
    // clears it.
    QCoreApplication::sendEvent(window(), &event);
}

void ExchangeFloat(Exchange direction, QLineEdit& control, float& member) {
    if (direction == Exchange::ToControl) {
        control.setText(FloatText(member));
        return;
    }
    const double value = ParseDecimal(control.text());
    constexpr double kMax = std::numeric_limits<float>::max();
    // Values beyond float's range become infinities instead of going through an out-of-range
    // conversion.
    if (value > kMax) {
        member = std::numeric_limits<float>::infinity();
    } else if (value < -kMax) {
        member = -std::numeric_limits<float>::infinity();
    } else {
        member = static_cast<float>(value);
    }
}

void ExchangeDouble(Exchange direction, QLineEdit& control, double& member) {
    if (direction == Exchange::ToControl) {
        control.setText(DoubleText(member));
        return;
    }
    // No range handling here: the parsed prefix, or 0, is stored as it is.
    member = ParseDecimal(control.text());
}

void ClampFloat(float& member, float min, float max) {
    if (member < min) {
        member = min;
    } else if (member > max) {
        member = max;
    }
}

}  // namespace kb70::gui
