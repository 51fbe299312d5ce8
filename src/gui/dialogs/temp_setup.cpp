/*
 * Edits one sensor's calibration on a copy of its SensorEditFields: name, gain and offset, a mode,
 * and either three NTC points or the PT coefficients. Each number has a CFloatEdit and a label
 * indexed by the enum order that kLabels and the values array share; ShowMode shows the set that
 * belongs to the chosen mode. accept checks only the visible numbers and writes the copy only when
 * all of them read; the fields' status tips are caught in event and shown in the red hint line
 * under the grid.
 */
#include "gui/dialogs/temp_setup.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QStatusTipEvent>
#include <QVBoxLayout>

#include "gui/widgets/qt_text.h"

namespace kb70::gui {

namespace {

// The order follows the number enum, Gain to Ro, since one index picks the label, the edit and the
// value.
constexpr const char* kLabels[CTempSetup::kNumberCount] = {
    "Gain",         "Offset", "T low (kelvin)", "R low (ohm)", "T mid (kelvin)", "R mid (ohm)", "T high (kelvin)",
    "R high (ohm)", "coff A", "coff B",         "Ro",
};

bool IsPoint(int n) { return n >= CTempSetup::TLow && n <= CTempSetup::RHigh; }
bool IsCoefficient(int n) { return n >= CTempSetup::CoefA; }

}  // namespace

// Six significant digits: 0.00385 shows as "0.00385", 1234567 as "1.23457e+06".
QString CalibrationText(double value) { return QString::asprintf("%.*g", 6, value); }

CTempSetup::CTempSetup(const SensorEditFields& fields, QWidget* parent)
    : QDialog(parent),
      fields_(fields),
      name_(new QLineEdit(this)),
      mode_(new QComboBox(this)),
      hint_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Change Temperature Calibration Data"));
    name_->setObjectName(QStringLiteral("Name"));
    name_->setMaxLength(static_cast<int>(kSensorNameMaxChars));
    // A stored name longer than kSensorNameMaxChars is cut to that length.
    name_->setText(ToQString(fields.Name).left(static_cast<int>(kSensorNameMaxChars)));
    name_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 32);
    mode_->setObjectName(QStringLiteral("Mode"));
    mode_->addItem(QStringLiteral("NTC Stainhart mode"));
    mode_->addItem(QStringLiteral("PT mode"));

    const std::array<double, kNumberCount> values = {fields.Gain, fields.Offset, fields.TLow,  fields.RLow,
                                                     fields.TMid, fields.RMid,   fields.THigh, fields.RHigh,
                                                     fields.A,    fields.B,      fields.Ro};
    for (int n = 0; n < kNumberCount; ++n) {
        auto* edit = new CFloatEdit(this);
        edit->setObjectName(QLatin1String(kLabels[n]));
        edit->setText(CalibrationText(values[static_cast<size_t>(n)]));
        edit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-0.000000e-00")) + 12);
        auto* label = new QLabel(QLatin1String(kLabels[n]), this);
        label->setBuddy(edit);
        numbers_[static_cast<size_t>(n)] = edit;
        labels_[static_cast<size_t>(n)] = label;
        // Marked while it holds no number; OK refuses it.
        connect(edit, &QLineEdit::textEdited, edit, [edit] { (void)edit->CheckedValue(); });
    }

    auto* grid = new QGridLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Name"), this);
    nameLabel->setBuddy(name_);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name_, 0, 1, 1, 3);
    grid->addWidget(labels_[Gain], 1, 0);
    grid->addWidget(numbers_[Gain], 1, 1);
    grid->addWidget(labels_[Offset], 1, 2);
    grid->addWidget(numbers_[Offset], 1, 3);
    auto* modeLabel = new QLabel(QStringLiteral("Mode"), this);
    modeLabel->setBuddy(mode_);
    grid->addWidget(modeLabel, 2, 0);
    grid->addWidget(mode_, 2, 1, 1, 3);
    // The NTC points: temperature left, resistance right.
    for (int point = 0; point < 3; ++point) {
        const int t = TLow + 2 * point;
        grid->addWidget(labels_[static_cast<size_t>(t)], 3 + point, 0);
        grid->addWidget(numbers_[static_cast<size_t>(t)], 3 + point, 1);
        grid->addWidget(labels_[static_cast<size_t>(t + 1)], 3 + point, 2);
        grid->addWidget(numbers_[static_cast<size_t>(t + 1)], 3 + point, 3);
    }
    // The PT coefficients take the same rows.
    for (int c = CoefA; c <= Ro; ++c) {
        // CoefA, CoefB and Ro land on rows 3 to 5 in columns 0 and 1, the cells of the T points;
        // ShowMode hides one set, so the two never show together.
        grid->addWidget(labels_[static_cast<size_t>(c)], 3 + c - CoefA, 0);
        grid->addWidget(numbers_[static_cast<size_t>(c)], 3 + c - CoefA, 1);
    }
    // Keeps column 2 at the width of the longest R label, also in PT mode when those labels are
    // hidden.
    grid->setColumnMinimumWidth(2, fontMetrics().horizontalAdvance(QStringLiteral("R high (ohm)")) + 12);

    hint_->setObjectName(QStringLiteral("Hint"));
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    hint_->setPalette(hintPalette);
    hint_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTempSetup::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTempSetup::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hint_);
    layout->addWidget(buttons);

    // Any stored selection other than 1 opens in NTC mode. ShowMode is called directly because the
    // index is set before the signal is connected.
    const int selection = fields.ModeSelection == 1 ? 1 : 0;
    mode_->setCurrentIndex(selection);
    ShowMode(selection);
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) { ShowMode(index); });
}

void CTempSetup::ShowMode(int selection) {
    const bool pt = selection == 1;
    for (int n = 0; n < kNumberCount; ++n) {
        // The T/R points show only in NTC mode, the coefficients only in PT mode, Gain and Offset
        // in both.
        const bool shown = IsPoint(n) ? !pt : (IsCoefficient(n) ? pt : true);
        numbers_[static_cast<size_t>(n)]->setVisible(shown);
        labels_[static_cast<size_t>(n)]->setVisible(shown);
    }
}

void CTempSetup::accept() {
    const int selection = mode_->currentIndex();
    std::array<double, kNumberCount> values{};
    for (int n = 0; n < kNumberCount; ++n) {
        CFloatEdit& edit = *numbers_[static_cast<size_t>(n)];
        // Numbers of the other mode are read without the check, so stray text there never blocks
        // OK.
        if (edit.isHidden()) {
            values[static_cast<size_t>(n)] = ParseDecimal(edit.text());  // dropped by the mode anyway
            continue;
        }
        const std::optional<double> number = ParseNumber(edit.text());
        // The first visible field with no number is marked, focused and selected, and the dialog
        // stays open; fields_ is untouched because it is written only after the loop.
        if (!number) {
            edit.Mark(true);
            edit.setFocus(Qt::OtherFocusReason);
            edit.selectAll();
            return;
        }
        values[static_cast<size_t>(n)] = *number;
    }
    // Reached only when every visible field read as a number.
    fields_.Name = ToStdString(name_->text());
    fields_.ModeSelection = selection;
    fields_.Gain = values[Gain];
    fields_.Offset = values[Offset];
    fields_.TLow = values[TLow];
    fields_.RLow = values[RLow];
    fields_.TMid = values[TMid];
    fields_.RMid = values[RMid];
    fields_.THigh = values[THigh];
    fields_.RHigh = values[RHigh];
    fields_.A = values[CoefA];
    fields_.B = values[CoefB];
    fields_.Ro = values[Ro];
    QDialog::accept();
}

bool CTempSetup::event(QEvent* event) {
    // The fields' marks report here, as they do to a main window's status bar.
    if (event->type() == QEvent::StatusTip) {
        hint_->setText(static_cast<QStatusTipEvent*>(event)->tip());
        // An empty tip hides the line again; returning true keeps the tip from going on to the
        // parent window.
        hint_->setVisible(!hint_->text().isEmpty());
        return true;
    }
    return QDialog::event(event);
}

}  // namespace kb70::gui
