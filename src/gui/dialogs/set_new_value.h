#pragma once
// CSetNewValue: the "Set new value" dialog of a runtime graph channel, with
// its Max value (drawn at the top) and Min value (drawn at the bottom) as
// real numbers. The dialog does not require Max to exceed Min.
//
// The numeric exchange: a value is shown with up to 15 significant digits;
// text is read as a decimal real number up to the first character that
// cannot continue it, and text that is no number reads as 0.
//
// User-interface thread only; lives for one showing.

#include <QDialog>
#include <QString>

#include "gui/widgets/float_edit.h"

class QLineEdit;

namespace kb70::gui {

// DoubleText ("%.15g" of a value, in the C locale) comes with the numeric field.
// The number at the start of text (leading blanks skipped); 0 when there is none.
double ParseDouble(const QString& text);
// A channel limit kept in single precision, as the text that reads back to it
// ("25.3" rather than the binary neighbour 25.2999992370605).
QString ChannelLimitText(float value);

class CSetNewValue : public QDialog {
    Q_OBJECT

public:
    CSetNewValue(double max, double min, QWidget* parent = nullptr);

    // The values read from the fields when the dialog was accepted.
    double Max() const { return max_; }
    double Min() const { return min_; }

    QLineEdit& MaxEdit() { return *max_edit_; }
    QLineEdit& MinEdit() { return *min_edit_; }

    void accept() override;

private:
    QLineEdit* max_edit_;
    QLineEdit* min_edit_;
    double max_;
    double min_;
};

}  // namespace kb70::gui
