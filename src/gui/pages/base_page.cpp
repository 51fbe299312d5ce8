/*
 * Runs the Base tab: the set point edit, the selector of sensor 1's calibration entry and the
 * notes box, each writing into the record as soon as it changes. LoadFromRecord refills all three.
 * The two helper functions convert the comment's line breaks between the record's "\r\n" and the
 * editor's "\n".
 */
#include "gui/pages/base_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "gui/widgets/qt_text.h"
#include "params/document.h"
#include "params/registers.h"

namespace kb70::gui {

// "\r\n" is collapsed first so that existing pairs are not doubled. Example: "a\r\nb\nc" becomes
// "a\nb\nc" and then "a\r\nb\r\nc".
std::string CommentForRecord(const QString& shown) {
    QString text = shown;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return ToStdString(text);
}

// Only "\r\n" pairs become "\n"; a lone "\r" is kept as it is.
QString CommentForDisplay(const std::string& stored) {
    QString text = ToQString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

CBaseViewDlg::CBaseViewDlg(QWidget* parent)
    : CPage(parent),
      set_point_(new CFloatEdit(this)),
      unit_(new QLabel(TemperatureUnitText(true), this)),
      sensor_(new QComboBox(this)),
      comment_(new CPlainTextEdit(this)) {
    set_point_->setObjectName(QStringLiteral("St1"));
    set_point_->SetRange(kSetPointMin, kSetPointMax);
    set_point_->setAlignment(Qt::AlignCenter);
    set_point_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-000.000000")) + 16);
    unit_->setObjectName(QStringLiteral("St1Unit"));
    sensor_->setObjectName(QStringLiteral("TemperatureSensor"));
    // A placeholder item that the first load replaces.
    sensor_->addItem(QStringLiteral("no data"));
    sensor_->setMaxVisibleItems(16);
    comment_->setObjectName(QStringLiteral("Notes"));
    // Tab moves the focus out of the notes instead of inserting a tab character.
    comment_->setTabChangesFocus(true);

    auto* setPointLabel = new QLabel(QStringLiteral("St1"), this);
    setPointLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPointLabel->setBuddy(set_point_);
    auto* sensorLabel = new QLabel(QStringLiteral("Temperature sensor"), this);
    sensorLabel->setBuddy(sensor_);

    auto* top = new QGridLayout;
    top->addWidget(setPointLabel, 0, 0);
    top->addWidget(set_point_, 0, 1);
    top->addWidget(unit_, 0, 2);
    top->addWidget(sensorLabel, 0, 4);
    top->addWidget(sensor_, 0, 5);
    top->setColumnMinimumWidth(3, 24);
    top->setColumnStretch(5, 1);

    auto* notes = new QGroupBox(QStringLiteral("Notes:"), this);
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->addWidget(comment_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notes, 1);

    connect(set_point_, &QLineEdit::textEdited, this, [this] { OnSetPointEdited(); });
    LoadWhenLeft(*set_point_, false);
    connect(sensor_, &QComboBox::activated, this, [this](int index) { OnSensorChosen(index); });
    connect(comment_, &QPlainTextEdit::textChanged, this, [this] { OnCommentChanged(); });
}

void CBaseViewDlg::LoadFromRecord() {
    const VHFile1& record = Record();
    // The set point is editable only while some bit of kRegModeMask is set in RegFlags.
    set_point_->setEnabled((record.RegFlags & kRegModeMask) != 0);

    // The list is rebuilt on every load, so renamed or added entries appear.
    sensor_->clear();
    for (const SensorEntryLong& entry : record.Sensor1.Entries) {
        sensor_->addItem(ToQString(entry.Name.View()));
    }
    sensor_->setCurrentIndex(record.Sensor1.SelectedIndex());

    set_point_->ShowValue(ToDisplay(record.SetPoint));
    const QString comment = CommentForDisplay(record.Comment);
    // The text is replaced only when it differs, because setPlainText clears the undo history and
    // moves the cursor.
    if (comment_->toPlainText() != comment) {
        comment_->setPlainText(comment);
    }
    unit_->setText(UnitText());
}

void CBaseViewDlg::OnPageShown() {
    Load();
    // The focus is set after the load, so it lands on the refreshed set point.
    set_point_->setFocus(Qt::OtherFocusReason);
}

void CBaseViewDlg::OnSetPointEdited() {
    if (Loading()) {
        return;
    }
    Record().SetPoint = FromDisplay(set_point_->StoredValue());
    MarkModified();
}

void CBaseViewDlg::OnSensorChosen(int index) {
    // Index -1 means no selection and is not stored.
    if (Loading() || index < 0) {
        return;
    }
    Record().Sensor1.SelectedEntry = index;
    MarkModified();
}

void CBaseViewDlg::OnCommentChanged() {
    if (Loading()) {
        return;
    }
    const std::string comment = CommentForRecord(comment_->toPlainText());
    // textChanged also fires on setPlainText; this check keeps an unchanged comment from marking
    // the document modified.
    if (comment == Record().Comment) {
        return;
    }
    Record().Comment = comment;
    MarkModified();
}

}  // namespace kb70::gui
