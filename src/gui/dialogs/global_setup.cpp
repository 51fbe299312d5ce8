/*
 * Edits a copy of GlobalSettings (chosen_): serial port and speeds, reconnect, log sample rate and
 * size limit, temperature unit, IEEE data type, pen width and the chart colours. The constructor
 * builds the controls and fills them from the settings; colour edits go to row_colours_ and are
 * repainted at once, while every other control is read only in accept. accept checks the pen width
 * first and only then copies all controls into chosen_, so Cancel or a failed check leaves chosen_
 * as it was given. The port lister, colour picker and message box can be passed in; empty ones
 * fall back to the system port list, QColorDialog and QMessageBox.
 */
#include "gui/dialogs/global_setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>

#include "gui/widgets/colour_ref.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

namespace {

// A row's position in this list is the value stored as sample_rate; accept writes back the current
// index.
constexpr const char* kSampleRates[] = {"20 samples/sec", "10 samples/sec", "1 sampe/sec", "1 sample/10 sec"};
constexpr uint32_t kWhite = 0xFFFFFF;

// Wait cursor while the dialog fills its lists.
class WaitCursorGuard {
public:
    // The override cursor is restored in the destructor, so it also comes back if the fill code
    // throws.
    WaitCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorGuard() { QApplication::restoreOverrideCursor(); }
    WaitCursorGuard(const WaitCursorGuard&) = delete;
    WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;
};

// FillNumberSelector: each value as its decimal text, the current one selected.
void FillNumberSelector(QComboBox& selector, int32_t current) {
    // Every selector gets the same kBaudRates list, with each rate also kept as the item's data.
    selector.clear();
    for (const int32_t value : kBaudRates) {
        selector.addItem(QString::number(value), value);
    }
    // A current value not in the list gives index -1 (nothing selected); SelectedValue then
    // returns its fallback, so the stored speed is kept.
    selector.setCurrentIndex(selector.findData(current));
}

std::optional<QColor> PickWithColorDialog(const QColor& initial, QWidget* parent) {
    const QColor colour =
        QColorDialog::getColor(initial, parent, QStringLiteral("Color Picker"), QColorDialog::DontUseNativeDialog);
    // QColorDialog returns an invalid colour when it is cancelled; that becomes nullopt, so
    // PickColour leaves the row unchanged.
    if (!colour.isValid()) {
        return std::nullopt;
    }
    return colour;
}

void WarningBox(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QApplication::applicationName(), text);
}

}  // namespace

CGlobalSetup::CGlobalSetup(const GlobalSettings& settings, PortLister ports, ColourPicker picker, MessageBox message,
                           QWidget* parent)
    : QDialog(parent),
      chosen_(settings),
      picker_(picker ? std::move(picker) : ColourPicker(PickWithColorDialog)),
      message_(message ? std::move(message) : MessageBox(WarningBox)),
      row_colours_(settings.colours),
      port_(new QComboBox(this)),
      baud_(new QComboBox(this)),
      boot_baud_label_(new QLabel(QStringLiteral("Boot Baudrate"), this)),
      boot_baud_(new QComboBox(this)),
      reconnect_(new QCheckBox(QStringLiteral("Reopen an unplugged USB adapter when it returns"), this)),
      sample_rate_(new QComboBox(this)),
      stop_at_65000_(new QCheckBox(QStringLiteral("Stop at 65000 samples"), this)),
      fahrenheit_(new QCheckBox(QStringLiteral("Fahrenheit (otherwise Celsius)"), this)),
      ieee_(new QCheckBox(QStringLiteral("Runtimedata IEEE754 type (high resolution)"), this)),
      default_colours_(new QPushButton(QStringLiteral("Set Default Color"), this)),
      pen_width_(new QLineEdit(this)),
      colour_list_(new QTableWidget(kColourRows, 2, this)) {
    setWindowTitle(QStringLiteral("Global Setup"));

    // Serial port.
    auto* serial = new QGroupBox(QStringLiteral("Serial port"), this);
    auto* serial_grid = new QGridLayout(serial);
    port_->setEditable(true);
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    port_->setMinimumContentsLength(24);
    port_->setToolTip(QStringLiteral("The serial ports of this computer; a device path can also be typed"));
    serial_grid->addWidget(new QLabel(QStringLiteral("Port"), serial), 0, 0);
    serial_grid->addWidget(port_, 0, 1);
    serial_grid->addWidget(new QLabel(QStringLiteral("Baudrate"), serial), 1, 0);
    serial_grid->addWidget(baud_, 1, 1, Qt::AlignLeft);
    serial_grid->addWidget(boot_baud_label_, 2, 0);
    serial_grid->addWidget(boot_baud_, 2, 1, Qt::AlignLeft);
    auto* speeds_note =
        new QLabel(QStringLiteral("All speeds may not be avalible on your computer. Select and try."), serial);
    speeds_note->setWordWrap(true);
    serial_grid->addWidget(speeds_note, 3, 0, 1, 2);
    serial_grid->addWidget(reconnect_, 4, 0, 1, 2);
    serial_grid->setColumnStretch(1, 1);

    // Log file.
    auto* log = new QGroupBox(QStringLiteral("Logg file"), this);
    auto* log_grid = new QGridLayout(log);
    log_grid->addWidget(new QLabel(QStringLiteral("Sample rate"), log), 0, 0);
    log_grid->addWidget(sample_rate_, 0, 1, Qt::AlignLeft);
    log_grid->addWidget(stop_at_65000_, 1, 0, 1, 2);
    log_grid->setColumnStretch(1, 1);

    // Runtime graph.
    auto* graph = new QGroupBox(QStringLiteral("Runtime graph"), this);
    auto* graph_layout = new QVBoxLayout(graph);
    auto* pen_row = new QHBoxLayout;
    pen_row->addWidget(new QLabel(QStringLiteral("Pen width (points)"), graph));
    pen_width_->setMaximumWidth(pen_width_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    pen_row->addWidget(pen_width_);
    pen_row->addStretch(1);
    pen_row->addWidget(default_colours_);
    graph_layout->addLayout(pen_row);
    colour_list_->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Color")});
    colour_list_->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    colour_list_->verticalHeader()->hide();
    colour_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    colour_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    colour_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    colour_list_->setShowGrid(false);
    colour_list_->setWordWrap(false);
    colour_list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    colour_list_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    colour_list_->setToolTip(QStringLiteral("Double-click a row to choose its colour"));
    graph_layout->addWidget(colour_list_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(serial);
    layout->addWidget(log);
    layout->addWidget(fahrenheit_);
    layout->addWidget(ieee_);
    layout->addWidget(graph, 1);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CGlobalSetup::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(default_colours_, &QPushButton::clicked, this, &CGlobalSetup::SetDefaultColours);
    connect(colour_list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { PickColour(row); });

    // The members to the controls.
    fahrenheit_->setChecked(!settings.celsius);
    ieee_->setChecked(settings.ieee);
    stop_at_65000_->setChecked(settings.logfile_limit_size);
    reconnect_->setChecked(settings.reconnect);
    pen_width_->setText(QString::number(settings.pen_size));
    // The boot speed row is shown only in supermode, but its value is still read back in accept.
    boot_baud_label_->setVisible(settings.supermode);
    boot_baud_->setVisible(settings.supermode);
    {
        WaitCursorGuard wait;
        // The port list is filled before the stored port is matched against it in FillPorts.
        FillPorts(ports ? ports() : ListSerialPortInfos());
        FillNumberSelector(*baud_, settings.speed);
        FillNumberSelector(*boot_baud_, settings.boot_speed);
        for (const char* rate : kSampleRates) {
            sample_rate_->addItem(QString::fromLatin1(rate));
        }
        // An out-of-range stored rate gives index -1, and accept then keeps the stored value.
        sample_rate_->setCurrentIndex(
            settings.sample_rate >= 0 && settings.sample_rate < sample_rate_->count() ? settings.sample_rate : -1);
        FillColourRows();
    }
    // Tall enough for the header and eight rows at the default row height.
    colour_list_->setMinimumHeight(colour_list_->horizontalHeader()->height() +
                                   8 * colour_list_->verticalHeader()->defaultSectionSize());
}

void CGlobalSetup::FillPorts(const std::vector<SerialPortInfo>& ports) {
    port_->clear();
    for (const SerialPortInfo& port : ports) {
        port_->addItem(ToQString(PortSelectorText(port)), ToQString(port.path));
    }
    // matched_port_ remembers which list entry the stored name matched, so ChosenPort can give
    // back the name exactly as stored.
    matched_port_ = FindPort(ports, ToStdString(chosen_.port));
    if (matched_port_ >= 0) {
        port_->setCurrentIndex(matched_port_);
    } else {
        // Not among the ports the system lists: shown as it is stored.
        port_->setCurrentIndex(-1);
        // The edit text shows the stored name while no entry is selected, so accepting without a
        // change keeps it.
        port_->setEditText(chosen_.port);
    }
}

void CGlobalSetup::FillColourRows() {
    // Updates are off during the fill so the table is drawn once, after all rows and colours are
    // in place.
    colour_list_->setUpdatesEnabled(false);
    for (int row = 0; row < kColourRows; ++row) {
        QString name;
        if (row == kChartColourBackground) {
            name = QStringLiteral("--Background--");
        } else if (row == kChartColourGrid) {
            name = QStringLiteral("--grid--");
        } else {
            // Channel rows start at kChartColourFirstChannel; that row shows kChannelInfo[0], the
            // next row [1], and so on.
            name = QStringLiteral("  %1 ").arg(
                ToQString(kChannelInfo[static_cast<std::size_t>(row - kChartColourFirstChannel)].Name));
        }
        auto* item = new QTableWidgetItem(name);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        colour_list_->setItem(row, 0, item);
        auto* test = new QTableWidgetItem(QStringLiteral("COLOR TEST"));
        test->setTextAlignment(Qt::AlignCenter);
        colour_list_->setItem(row, 1, test);
    }
    PaintColourCells();
    colour_list_->setUpdatesEnabled(true);
}

void CGlobalSetup::PaintColourCells() {
    // Every sample cell uses the background colour behind it, so each row previews its colour as
    // it will look on the chart.
    const QColor background = ColourFromRef(row_colours_[kChartColourBackground]);
    for (int row = 0; row < kColourRows; ++row) {
        QTableWidgetItem* test = colour_list_->item(row, 1);
        test->setBackground(background);
        // The background row's own colour is already the cell's background, so its text is drawn
        // in kWhite to stay readable.
        test->setForeground(
            ColourFromRef(row == kChartColourBackground ? kWhite : row_colours_[static_cast<std::size_t>(row)]));
    }
}

void CGlobalSetup::PickColour(int row) {
    // The table's double-click signal can report row -1, which this guard drops.
    if (row < 0 || row >= kColourRows) {
        return;
    }
    const auto n = static_cast<std::size_t>(row);
    const std::optional<QColor> colour = picker_(ColourFromRef(row_colours_[n]), this);
    if (!colour) {
        return;
    }
    // Only row_colours_ changes here; chosen_ takes it in accept, so Cancel discards picked
    // colours.
    row_colours_[n] = ColourToRef(*colour);
    PaintColourCells();
}

void CGlobalSetup::SetDefaultColours() {
    // Replaces all rows at once, and like a pick it reaches chosen_ only in accept.
    row_colours_ = kDefaultChartColours;
    PaintColourCells();
}

int32_t CGlobalSetup::SelectedValue(const QComboBox& selector, int32_t fallback) {
    // With nothing selected (-1) the item data is not read and the caller's fallback is returned.
    return selector.currentIndex() >= 0 ? selector.currentData().toInt() : fallback;
}

QString CGlobalSetup::ChosenPort() const {
    const QString text = port_->currentText();
    const int index = port_->currentIndex();
    // The current text matches the selected entry only when a list item was picked and not typed
    // over; typing clears that match.
    if (index >= 0 && text == port_->itemText(index)) {
        // The entry the stored name stands for keeps the name as it was written ("COM1", a by-id path).
        return index == matched_port_ ? chosen_.port : port_->itemData(index).toString();
    }
    std::string typed = ToStdString(text.trimmed());
    StripPortMarker(typed);
    // Typed text that ends up empty after trimming and StripPortMarker keeps the stored port.
    return typed.empty() ? chosen_.port : ToQString(typed);
}

bool CGlobalSetup::TakePenWidth(int32_t& width) {
    // The pattern lets only an optional sign and digits through, but toInt can still fail on
    // overflow: "99999999999" matches and gives ok false, so it is reported as "Enter an integer."
    static const QRegularExpression integer(QStringLiteral("^\\s*[-+]?\\d+\\s*$"));
    const QString text = pen_width_->text();
    bool ok = integer.match(text).hasMatch();
    const int value = ok ? text.trimmed().toInt(&ok) : 0;
    QString problem;
    if (!ok) {
        problem = QStringLiteral("Enter an integer.");
    } else if (value < kMinPenWidth || value > kMaxPenWidth) {
        problem = QStringLiteral("Enter an integer between %1 and %2.").arg(kMinPenWidth).arg(kMaxPenWidth);
    }
    // On failure the field is focused and selected for correction, and false keeps accept from
    // closing.
    if (!problem.isEmpty()) {
        message_(this, problem);
        pen_width_->setFocus();
        pen_width_->selectAll();
        return false;
    }
    width = value;
    return true;
}

void CGlobalSetup::accept() {
    int32_t pen_width = 0;
    // The pen width is checked before any field is written, so a rejected value leaves chosen_
    // untouched.
    if (!TakePenWidth(pen_width)) {
        return;
    }
    chosen_.port = ChosenPort();
    // A speed with no selection keeps the one already stored.
    chosen_.speed = SelectedValue(*baud_, chosen_.speed);
    chosen_.boot_speed = SelectedValue(*boot_baud_, chosen_.boot_speed);
    chosen_.sample_rate = sample_rate_->currentIndex() >= 0 ? sample_rate_->currentIndex() : chosen_.sample_rate;
    chosen_.colours = row_colours_;
    // The checkbox asks for Fahrenheit, so its state is inverted into celsius.
    chosen_.celsius = !fahrenheit_->isChecked();
    chosen_.ieee = ieee_->isChecked();
    chosen_.logfile_limit_size = stop_at_65000_->isChecked();
    chosen_.reconnect = reconnect_->isChecked();
    chosen_.pen_size = pen_width;
    QDialog::accept();
}

}  // namespace kb70::gui
