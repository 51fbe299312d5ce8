/*
 * Implements the Sensor page: four group boxes, each with a selector of calibration entries, an
 * "Edit" button and a summary label, all filled from the record by Refresh. Every change (a choice
 * in a selector, an edit accepted in the calibration dialog, a paste) is written into the record,
 * then MarkModified and Refresh follow. Copy and paste go through the page's buffer_ and act only
 * on the sensor whose selector has the focus, which FocusedSensor finds. The summary click, the
 * context menu and the Ctrl+C/V keys therefore move the focus to a selector first. Dialogs go
 * through the SensorPageDialogs interface and are made on first use unless SetDialogs supplied
 * them.
 */
#include "gui/pages/sensor_page.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>

#include "gui/dialogs/temp_setup.h"
#include "gui/widgets/qt_text.h"
#include "params/document.h"

namespace kb70::gui {

// Only the Yes button gives true; No or closing the box gives false.
bool QtSensorPageDialogs::AskYesNo(QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QApplication::applicationName(), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtSensorPageDialogs::EditCalibration(QWidget* parent, SensorEditFields& fields) {
    // The dialog works on its own copy; the caller's fields change only when it is accepted, so
    // Cancel leaves them as they were.
    CTempSetup dialog(fields, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    fields = dialog.Fields();
    return true;
}

// QMenu::exec blocks until the menu closes and gives nullptr when it is dismissed without a
// choice.
QAction* QtSensorPageDialogs::PopUp(QMenu& menu, const QPoint& global_pos) { return menu.exec(global_pos); }

QString ReplaceSensorDataQuestion(int entry) {
    return QStringLiteral("Would you like to replace sensor data %1 with new data?").arg(entry);
}

// Fields not set here keep their default-constructed values.
SensorEntryLong EmptyCopyBuffer() {
    SensorEntryLong e;
    e.Name.Set("Unkown");
    e.Mode = 0;
    e.Aux1 = 0;
    e.Aux2 = 0;
    e.Gain = 1;
    e.Offset = 0;
    return e;
}

CSensorViewDlg::CSensorViewDlg(QWidget* parent) : CPage(parent) {
    // Four equal-stretch columns, one group box per sensor; the lambdas below capture the 1-based
    // number n.
    auto* columns = new QHBoxLayout(this);
    for (int n = 1; n <= kSensorCount; ++n) {
        SensorControls& s = Group(n);
        s.group = new QGroupBox(QStringLiteral("Sensor %1").arg(n), this);
        s.selector = new QComboBox(s.group);
        s.selector->setObjectName(QStringLiteral("Sensor %1").arg(n));
        s.selector->setMaxVisibleItems(16);
        s.selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        s.selector->setMinimumContentsLength(8);
        s.edit = new QPushButton(QStringLiteral("Edit"), s.group);
        s.edit->setObjectName(QStringLiteral("Edit %1").arg(n));
        s.summary = new QLabel(s.group);
        s.summary->setObjectName(QStringLiteral("Summary %1").arg(n));
        s.summary->setTextFormat(Qt::PlainText);
        s.summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        s.summary->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // The Ignored horizontal policy keeps a long summary from widening its column.
        s.summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        // Both filters feed eventFilter: a press on the summary focuses this selector, and the
        // selector's Ctrl+C/V keys copy or paste.
        s.summary->installEventFilter(this);
        s.selector->installEventFilter(this);

        auto* top = new QHBoxLayout;
        top->addWidget(s.selector, 1);
        top->addWidget(s.edit);
        auto* layout = new QVBoxLayout(s.group);
        layout->addLayout(top);
        layout->addWidget(s.summary, 1);
        columns->addWidget(s.group, 1);

        // activated fires only on the operator's choice, not when Refresh refills the list, so
        // reloading never marks the document modified.
        connect(s.selector, &QComboBox::activated, this, [this, n](int index) { OnEntryChosen(n, index); });
        connect(s.edit, &QPushButton::clicked, this, [this, n] { EditSensor(n); });
    }
}

CSensorViewDlg::~CSensorViewDlg() = default;

SensorPageDialogs& CSensorViewDlg::Dialogs() {
    // Without SetDialogs the Qt dialogs are made on first use and kept for the page's lifetime.
    if (dialogs_ == nullptr) {
        own_dialogs_ = std::make_unique<QtSensorPageDialogs>();
        dialogs_ = own_dialogs_.get();
    }
    return *dialogs_;
}

void CSensorViewDlg::LoadFromRecord() {
    for (int n = 1; n <= kSensorCount; ++n) {
        Refresh(n);
    }
}

void CSensorViewDlg::OnPageShown() {
    // Selector 1 takes the focus so that Copy and Paste have a sensor to act on from the start.
    Selector(1).setFocus(Qt::OtherFocusReason);
    Load();
}

void CSensorViewDlg::Refresh(int sensor) {
    const VHFile1& record = Record();
    SensorControls& s = Group(sensor);
    // The list is rebuilt from the record each time, so a changed entry name shows at once;
    // clear() drops the current index, which is set again from the table.
    s.selector->clear();
    auto names = [&](const auto& table) {
        for (const auto& entry : table.Entries) {
            s.selector->addItem(ToQString(entry.Name.View()));
        }
        s.selector->setCurrentIndex(table.SelectedIndex());
    };
    switch (sensor) {
    case 1:
        names(record.Sensor1);
        break;
    case 2:
        names(record.Sensor2);
        break;
    case 3:
        names(record.Sensor3);
        break;
    default:
        names(record.Sensor4);
        break;
    }
    const int index = SelectedEntryOf(record, sensor);
    s.summary->setText(ToQString(EntrySummary(index, SelectedEntryLong(record, sensor))));
}

void CSensorViewDlg::OnEntryChosen(int sensor, int index) {
    // A negative index has no entry to select.
    if (Loading() || index < 0) {
        return;
    }
    // SelectedEntryOf gives a reference into the record, so this writes the new selection straight
    // into the document.
    SelectedEntryOf(Record(), sensor) = index;
    MarkModified();
    Refresh(sensor);
}

void CSensorViewDlg::EditSensor(int sensor) {
    // Without a view there is no record to edit.
    if (View() == nullptr) {
        return;
    }
    // The entry is edited as a copy and written back only after OK, so Cancel leaves the record
    // and the modified flag untouched.
    SensorEntryLong entry = SelectedEntryLong(Record(), sensor);
    SensorEditFields fields = EntryToEditFields(entry);
    if (!Dialogs().EditCalibration(this, fields)) {
        return;
    }
    EditFieldsToEntry(fields, entry);
    SetSelectedEntryLong(Record(), sensor, entry);
    MarkModified();
    Refresh(sensor);
}

int CSensorViewDlg::FocusedSensor() const {
    for (int n = 1; n <= kSensorCount; ++n) {
        // The first selector with the focus wins; at most one widget holds the focus.
        if (sensors_[static_cast<size_t>(n - 1)].selector->hasFocus()) {
            return n;
        }
    }
    return 0;
}

bool CSensorViewDlg::EditCopy() {
    const int sensor = FocusedSensor();
    if (sensor == 0 || View() == nullptr) {
        return false;
    }
    // The whole long entry is copied, not only its name; the record is unchanged, so nothing is
    // marked modified.
    buffer_ = SelectedEntryLong(Record(), sensor);
    return true;
}

bool CSensorViewDlg::EditPaste() {
    const int sensor = FocusedSensor();
    if (sensor == 0 || View() == nullptr) {
        return false;
    }
    const int entry = SelectedEntryOf(Record(), sensor);
    // The question names the selected entry index: for index 3 it reads "Would you like to replace
    // sensor data 3 with new data?".
    if (Dialogs().AskYesNo(this, ReplaceSensorDataQuestion(entry))) {
        SetSelectedEntryLong(Record(), sensor, buffer_);
        MarkModified();
    }
    // Refresh runs even after No; true reports that a sensor had the focus, not that its data was
    // replaced.
    Refresh(sensor);
    return true;
}

void CSensorViewDlg::contextMenuEvent(QContextMenuEvent* event) {
    int sensor = 0;
    // Counting down means that, should the point lie in several summaries, the lowest-numbered one
    // is kept.
    for (int n = kSensorCount; n >= 1; --n) {
        QLabel& summary = Summary(n);
        // mapFromGlobal turns the click's screen position into the label's coordinates for the hit
        // test.
        if (summary.isVisible() && summary.rect().contains(summary.mapFromGlobal(event->globalPos()))) {
            sensor = n;
        }
    }
    if (sensor == 0) {
        return;  // elsewhere on the page: nothing
    }
    // The focus moves before the menu, so EditCopy and EditPaste, which act through FocusedSensor,
    // pick this sensor.
    Selector(sensor).setFocus(Qt::PopupFocusReason);
    QMenu menu(QStringLiteral("Sensor"), this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    QAction* paste = menu.addAction(QStringLiteral("Paste"));
    QAction* chosen = Dialogs().PopUp(menu, event->globalPos());
    if (chosen == copy) {
        EditCopy();
    } else if (chosen == paste) {
        EditPaste();
    }
    event->accept();
}

bool CSensorViewDlg::eventFilter(QObject* watched, QEvent* event) {
    for (int n = 1; n <= kSensorCount; ++n) {
        SensorControls& s = Group(n);
        // The press is not consumed: it only moves the focus and then goes on to the label.
        if (watched == s.summary && event->type() == QEvent::MouseButtonPress) {
            s.selector->setFocus(Qt::MouseFocusReason);
        } else if (watched == s.selector && event->type() == QEvent::KeyPress) {
            // Ctrl+C and Ctrl+V, with or without Shift (the plain ones usually
            // reach the page first through the Edit menu's shortcuts).
            const auto* key = static_cast<QKeyEvent*>(event);
            // Dropping Shift lets Ctrl+Shift+C act like Ctrl+C; Alt or Meta held as well makes the
            // key no match.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::ShiftModifier;
            if (mods == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_V)) {
                if (key->key() == Qt::Key_C) {
                    EditCopy();
                } else {
                    EditPaste();
                }
                // Consumed, so the combo box does not handle the key too.
                return true;
            }
        }
    }
    return CPage::eventFilter(watched, event);
}

}  // namespace kb70::gui
