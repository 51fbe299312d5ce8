/*
 * Reads and writes the two limits as text. ParseDouble turns field text into a double with
 * std::from_chars, which does not depend on the locale, and ChannelLimitText gives a float the
 * shortest text that reads back to it. CSetNewValue fills its fields with DoubleText and reads
 * them back only in accept.
 */
#include "gui/dialogs/set_new_value.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <charconv>
#include <string>

namespace kb70::gui {

double ParseDouble(const QString& text) {
    const std::string bytes = text.trimmed().toStdString();
    const char* first = bytes.data();
    const char* last = first + bytes.size();
    if (first != last && *first == '+') {
        ++first;  // from_chars takes no plus sign; the C library does
    }
    double value = 0.0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Text the validator lets through but that holds no number, such as "-" or ".", fails here and
    // reads as 0.
    return result.ec == std::errc() ? value : 0.0;
}

QString ChannelLimitText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars gives the shortest text that reads back to the same float, e.g. "25.3"; read as a
    // double and printed with 15 digits it stays "25.3".
    return DoubleText(ParseDouble(QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text))));
}

CSetNewValue::CSetNewValue(double max, double min, QWidget* parent)
    : QDialog(parent),
      max_edit_(new QLineEdit(this)),
      min_edit_(new QLineEdit(this)),
      max_(max),
      min_(min) {
    setWindowTitle(QStringLiteral("Set new value"));
    // Only what can make a real number can be typed.
    const QRegularExpression number(QStringLiteral("[-+]?[0-9]*\\.?[0-9]*([eE][-+]?[0-9]*)?"));
    for (QLineEdit* edit : {max_edit_, min_edit_}) {
        edit->setValidator(new QRegularExpressionValidator(number, edit));
        // Wide enough for a negative 16-digit value with a three-digit exponent.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-0.000000000000000e-000")));
    }
    max_edit_->setText(DoubleText(max));
    min_edit_->setText(DoubleText(min));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Max value"), max_edit_);
    form->addRow(QStringLiteral("Min value"), min_edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    max_edit_->selectAll();
    max_edit_->setFocus();
}

// Runs only on OK; after Cancel Max() and Min() still return the values given to the constructor.
void CSetNewValue::accept() {
    max_ = ParseDouble(max_edit_->text());
    min_ = ParseDouble(min_edit_->text());
    QDialog::accept();
}

}  // namespace kb70::gui
