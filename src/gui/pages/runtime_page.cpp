/*
 * Builds the Runtime tab: a scrolling chart beside a four-column channel list (enable check, name,
 * max, min), a period stepper and a Freeze box. A floating window carries a second chart that is
 * kept in step with the first. Channel enable flags and ranges live in the document's channel
 * table. LoadFromRecord copies them into the list and both charts, while check-box changes and the
 * range dialog write them back and mark the document modified. A filling_ counter makes the
 * item-changed handler skip changes the code makes itself, and samples, pen width, colours and
 * period from outside are applied to both charts.
 */
#include "gui/pages/runtime_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "gui/dialogs/runtime_view.h"
#include "gui/dialogs/set_new_value.h"
#include "gui/widgets/chart_list_delegate.h"
#include "gui/widgets/colour_ref.h"
#include "gui/widgets/qt_text.h"
#include "gui/widgets/scope_ctrl.h"
#include "link/connection.h"
#include "params/document.h"
#include "runtime/chart_scale.h"

namespace kb70::gui {

namespace {

// The check, name, max and min columns, in that order.
constexpr int kColumnCount = 4;
// The list's columns take these 64ths of its inner width (the last one
// stretches over what is left).
constexpr std::array<int, kColumnCount> kColumnSixtyFourths = {10, 18, 14, 14};
// Added to every measured text or indicator width, so cells, stepper buttons and list columns keep
// a margin.
constexpr int kCellPadding = 12;

// The chart's range: a hair beyond -100 ... 100, so that the clamped band
// edges stay inside the frame.
constexpr float kChartLower = -99.9f;
constexpr float kChartUpper = 100.1f;
// The chart's scale shows two decimal places.
constexpr int kChartDecimals = 2;

// "%0.1f", rounded as the C library rounds.
QString RangeText(float value) {
    char text[64];
    // 64 bytes hold even the largest float printed with one decimal, which needs about 41
    // characters.
    std::snprintf(text, sizeof text, "%0.1f", static_cast<double>(value));
    return QString::fromLatin1(text);
}

// The check column's header picture: a ticked check box.
QIcon CheckHeaderIcon(const QWidget& widget) {
    QStyleOptionButton option;
    // Sized from the style's check-box indicator, so the header picture matches the check boxes in
    // the cells.
    const int size = widget.style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &widget);
    QPixmap pixmap(size, size);
    // A transparent fill leaves only the drawn box visible on the header.
    pixmap.fill(Qt::transparent);
    option.rect = QRect(0, 0, size, size);
    option.state = QStyle::State_Enabled | QStyle::State_On;
    option.palette = widget.palette();
    QPainter painter(&pixmap);
    widget.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &widget);
    return QIcon(pixmap);
}

void SetUpChart(CTScopeCtrl& chart) {
    chart.SetRange(static_cast<double>(kChartLower), static_cast<double>(kChartUpper), kChartDecimals);
    chart.SetMiddleLabel(QStringLiteral("0"));
    chart.SetTopLabel(QStringLiteral("Max"));
    chart.SetBottomLabel(QStringLiteral("Min"));
}

}  // namespace

CRuntimeViewDlg::CRuntimeViewDlg(QWidget* parent)
    : CPage(parent),
      chart_(new CTScopeCtrl(this)),
      list_(new QTableWidget(kChannelCount, kColumnCount, this)),
      minus_(new QPushButton(QStringLiteral("-"), this)),
      period_label_(new QLabel(this)),
      plus_(new QPushButton(QStringLiteral("+"), this)),
      freeze_(new QCheckBox(QStringLiteral("Freeze"), this)),
      floating_(new CRuntimeView(this)) {
    // Must come first: SetColours (through PaintRows) and ReadCheckBoxes below dereference every
    // list item, and these exist only after BuildList.
    BuildList();

    chart_->setToolTip(QStringLiteral("Double-click to open the chart in a window of its own"));
    minus_->setToolTip(QStringLiteral("Halve the time between samples"));
    plus_->setToolTip(QStringLiteral("Double the time between samples"));
    freeze_->setToolTip(QStringLiteral("Stop the charts; the readouts go on"));
    // Both stepper buttons are wide enough for "MM" plus padding, so "-" and "+" get buttons of
    // equal width.
    const int button_width = minus_->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + kCellPadding;
    minus_->setFixedWidth(button_width);
    plus_->setFixedWidth(button_width);
    period_label_->setAlignment(Qt::AlignCenter);
    // Fits the longest expected period text, so the stepper buttons do not move when the label
    // changes.
    period_label_->setMinimumWidth(period_label_->fontMetrics().horizontalAdvance(QStringLiteral("0.000 sec/sample")));

    auto* steps = new QHBoxLayout;
    steps->addWidget(minus_);
    steps->addWidget(period_label_, 1);
    steps->addWidget(plus_);
    auto* side = new QVBoxLayout;
    side->addWidget(list_, 1);
    side->addLayout(steps);
    side->addWidget(freeze_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(chart_, 1);
    layout->addLayout(side);

    // The docked and floating charts get the same range and axis labels.
    for (CTScopeCtrl* chart : {chart_, &floating_->Chart()}) {
        SetUpChart(*chart);
    }
    SetColours(colours_);
    // SetPeriodLabel returns early when the value equals period_ms_, so the labels are set here
    // only if period_ms_ starts at another value.
    SetPeriodLabel(kMinChartPeriodMs);
    // Pushes the default check states from kChannelInfo into both charts. The channel table is
    // written only once a view exists.
    ReadCheckBoxes();

    connect(list_, &QTableWidget::itemChanged, this, &CRuntimeViewDlg::OnItemChanged);
    connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // Double-clicking the check column is left out, so toggling a box never opens the range
        // dialog.
        if (column != kCheckColumn) {
            EditChannel(row);
        }
    });
    // A click on any header re-reads the check boxes into the table and charts; it changes no
    // check state itself.
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { ReadCheckBoxes(); });
    // The stepped value is clamped in ChangePeriod, so repeated clicks stop at the allowed limits.
    connect(minus_, &QPushButton::clicked, this, [this] { ChangePeriod(HalveChartPeriod(period_ms_)); });
    connect(plus_, &QPushButton::clicked, this, [this] { ChangePeriod(DoubleChartPeriod(period_ms_)); });
    // Freeze only makes AddChartSample drop samples; the flag is set again from the box each time
    // the page is shown.
    connect(freeze_, &QCheckBox::clicked, this, [this] { frozen_ = freeze_->isChecked(); });
    connect(chart_, &CTScopeCtrl::doubleClicked, this, &CRuntimeViewDlg::ShowFloatingWindow);
    connect(floating_, &CRuntimeView::visibilityChanged, this, &CRuntimeViewDlg::FloatingWindowVisibilityChanged);
}

CRuntimeViewDlg::~CRuntimeViewDlg() = default;

void CRuntimeViewDlg::BuildList() {
    list_->setItemDelegate(new ChartListDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place: check boxes change by clicking or Space, and ranges only
    // through the dialog opened by a double-click.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows one font height plus 4 px tall.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setStretchLastSection(true);

    auto* check_header = new QTableWidgetItem;
    check_header->setIcon(CheckHeaderIcon(*list_));
    check_header->setToolTip(QStringLiteral("Enable channel drawing"));
    list_->setHorizontalHeaderItem(kCheckColumn, check_header);
    const std::array<const char*, 3> titles = {"Item", "Max", "Min"};
    for (int column = kItemColumn; column < kColumnCount; ++column) {
        // Indexing titles by column - 1 relies on the check column being 0 and the name, max and
        // min columns following as 1 to 3.
        auto* header = new QTableWidgetItem(QString::fromLatin1(titles[static_cast<std::size_t>(column - 1)]));
        header->setTextAlignment(column == kItemColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        list_->setHorizontalHeaderItem(column, header);
    }

    // Raised while the cells are filled, so OnItemChanged ignores any item changes this causes.
    ++filling_;
    const Qt::ItemFlags cell = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    int widest_name = 0;
    for (int row = 0; row < kChannelCount; ++row) {
        const ChannelInfo& info = kChannelInfo[static_cast<std::size_t>(row)];
        auto* check = new QTableWidgetItem;
        check->setFlags(cell | Qt::ItemIsUserCheckable);
        check->setCheckState(info.DefaultEnabled ? Qt::Checked : Qt::Unchecked);
        check->setToolTip(QStringLiteral("Enable channel drawing"));
        list_->setItem(row, kCheckColumn, check);

        // The name is padded with a space on each side, and its width is measured with that
        // padding to size the list.
        auto* name = new QTableWidgetItem(QStringLiteral(" %1 ").arg(ToQString(info.Name)));
        name->setFlags(cell);
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setToolTip(ToQString(info.Description));
        list_->setItem(row, kItemColumn, name);
        widest_name = std::max(widest_name, list_->fontMetrics().horizontalAdvance(name->text()));

        for (const int column : {kMaxColumn, kMinColumn}) {
            // Every row starts with the default max and min; LoadFromRecord later replaces them
            // with the table's values.
            auto* range =
                new QTableWidgetItem(RangeText(column == kMaxColumn ? kChannelDefaultMax : kChannelDefaultMin));
            range->setFlags(cell);
            range->setTextAlignment(Qt::AlignCenter);
            range->setToolTip(column == kMaxColumn ? QStringLiteral("Max value (top of graph)")
                                                   : QStringLiteral("Min value (bottom of graph)"));
            list_->setItem(row, column, range);
        }
    }
    --filling_;

    // The list is just wide enough that every column holds its widest text at
    // its share of the inner width (the room beside the scroll bar).
    const QFontMetrics metrics = list_->fontMetrics();
    // Each column's need is scaled up by 64 over its share, and the largest result is the inner
    // width. Example: a 102 px name needs 102*64/18 = 362, a 25 px check needs 160 and a 72 px
    // number needs 329, so the inner width is 362.
    const int check = list_->style()->pixelMetric(QStyle::PM_IndicatorWidth) + kCellPadding;
    const int name = widest_name + kCellPadding;
    const int number = metrics.horizontalAdvance(QStringLiteral("-1000.0")) + kCellPadding;
    const int inner = std::max({check * 64 / kColumnSixtyFourths[0], name * 64 / kColumnSixtyFourths[1],
                                number * 64 / kColumnSixtyFourths[2]});
    // The total width adds both frame edges and the scroll bar's width to the inner width, and it
    // stays fixed while the height follows the page.
    list_->setFixedWidth(inner + 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    for (int column = 0; column + 1 < kColumnCount; ++column) {
        // Only the first three columns are set, each to its share with integer division; with an
        // inner width of 362 that gives 56, 101 and 79 px. The min column stretches over the rest.
        list_->setColumnWidth(column, inner * kColumnSixtyFourths[static_cast<std::size_t>(column)] / 64);
    }
    list_->installEventFilter(this);
}

bool CRuntimeViewDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Space toggles the selected row's check box, wherever the row's current cell is.
        if (QTableWidgetItem* check = list_->item(list_->currentRow(), kCheckColumn)) {
            check->setCheckState(check->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        // Space is consumed even when no row is current, so the table's own key handling never
        // gets it.
        return true;
    }
    return CPage::eventFilter(watched, event);
}

// The channel settings are read from the document on every call, so nothing is cached on the page.
ChannelTable& CRuntimeViewDlg::Channels() const { return Document().Channels(); }

void CRuntimeViewDlg::PaintRows() {
    const QColor background = ColourFromRef(colours_[kChartColourBackground]);
    const QColor grid = ColourFromRef(colours_[kChartColourGrid]);
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, background);
    // Selected rows get a lighter shade of the chart background, so the coloured text stays
    // readable.
    palette.setColor(QPalette::Highlight, background.lighter(160));
    list_->setPalette(palette);

    ++filling_;
    // Repaints are paused while every cell is recoloured, so the list redraws once at the end.
    list_->setUpdatesEnabled(false);
    for (int row = 0; row < kChannelCount; ++row) {
        const QColor channel = ColourFromRef(colours_[static_cast<std::size_t>(kChartColourFirstChannel + row)]);
        for (int column = 0; column < kColumnCount; ++column) {
            QTableWidgetItem* item = list_->item(row, column);
            item->setBackground(background);
            // Row n's name takes channel colour kChartColourFirstChannel + n; the check and range
            // cells use the grid colour.
            item->setForeground(column == kItemColumn ? channel : grid);
        }
    }
    list_->setUpdatesEnabled(true);
    --filling_;
}

void CRuntimeViewDlg::WriteRangeCells(int channel) {
    const ChannelSetting& setting = Channels()[channel];
    // The counter is raised around the text changes, so OnItemChanged ignores them.
    ++filling_;
    list_->item(channel, kMaxColumn)->setText(RangeText(setting.Max));
    list_->item(channel, kMinColumn)->setText(RangeText(setting.Min));
    --filling_;
}

void CRuntimeViewDlg::ApplyRanges() {
    std::array<ChartRange, kChartChannelCount> ranges;
    for (int i = 0; i < kChannelCount; ++i) {
        // Each channel's min and max from the table go to both charts in one call.
        ranges[static_cast<std::size_t>(i)] = {Channels()[i].Min, Channels()[i].Max};
    }
    chart_->SetChannelRanges(ranges);
    floating_->Chart().SetChannelRanges(ranges);
}

void CRuntimeViewDlg::LoadFromRecord() {
    ++filling_;
    for (int row = 0; row < kChannelCount; ++row) {
        // The counter is still raised here, so the check-state changes do not mark the document
        // modified. ReadCheckBoxes below then writes the same flags back and updates the charts.
        list_->item(row, kCheckColumn)->setCheckState(Channels()[row].Enabled ? Qt::Checked : Qt::Unchecked);
        WriteRangeCells(row);
    }
    --filling_;
    ReadCheckBoxes();
    ApplyRanges();
}

void CRuntimeViewDlg::OnPageShown() {
    Load();
    // frozen_ is set again from the box, so the Freeze state is as the box shows whenever the page
    // appears.
    frozen_ = freeze_->isChecked();
    list_->setFocus();
}

void CRuntimeViewDlg::ReadCheckBoxes() {
    std::array<bool, kChannelCount> enabled{};
    for (int row = 0; row < kChannelCount; ++row) {
        enabled[static_cast<std::size_t>(row)] = list_->item(row, kCheckColumn)->checkState() == Qt::Checked;
    }
    // Without a view there is no document to write to; the charts and floating window still get
    // the states.
    if (View() != nullptr) {
        for (int row = 0; row < kChannelCount; ++row) {
            Channels()[row].Enabled = enabled[static_cast<std::size_t>(row)];
        }
    }
    chart_->SetChannelsEnabled(enabled);
    floating_->Chart().SetChannelsEnabled(enabled);
    floating_->SetChannelsEnabled(enabled);
}

void CRuntimeViewDlg::OnItemChanged(QTableWidgetItem* item) {
    // Only user changes to a check column, made while a view exists, count. Changes to colours and
    // cell texts also emit itemChanged and are dropped here.
    if (filling_ > 0 || item->column() != kCheckColumn || View() == nullptr) {
        return;
    }
    ReadCheckBoxes();
    MarkModified();
}

void CRuntimeViewDlg::EditChannel(int channel) {
    if (channel < 0 || channel >= kChannelCount || View() == nullptr) {
        return;
    }
    ChannelSetting& setting = Channels()[channel];
    // The dialog opens with the current max and min, and nothing changes unless it is accepted.
    CSetNewValue dialog(static_cast<double>(setting.Max), static_cast<double>(setting.Min), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    setting.Max = static_cast<float>(dialog.Max());
    setting.Min = static_cast<float>(dialog.Min());
    // The cells, both charts and the modified flag are updated together, so the list and charts
    // show the new range at once.
    WriteRangeCells(channel);
    ApplyRanges();
    MarkModified();
}

void CRuntimeViewDlg::AddChartSample(const RuntimeRecord& record) {
    // While frozen or without a view, incoming samples are dropped rather than held, so the charts
    // continue from the next sample after unfreezing.
    if (frozen_ || View() == nullptr) {
        return;
    }
    const ChartSample sample = ChartRecordValues(record);
    chart_->AddSample(sample);
    floating_->Chart().AddSample(sample);
}

void CRuntimeViewDlg::SetPenWidth(int width) {
    // The clamped width goes to both charts, so they always draw with the same pen.
    const int pixels = ClampChartPenWidth(width);
    chart_->SetPenWidth(pixels);
    floating_->Chart().SetPenWidth(pixels);
}

void CRuntimeViewDlg::SetColours(const std::array<uint32_t, kChartColourCount>& colours) {
    // The colours are stored before painting, because PaintRows reads colours_.
    colours_ = colours;
    PaintRows();
    ApplyChartColours(*chart_, colours_);
    ApplyChartColours(floating_->Chart(), colours_);
    floating_->SetColours(colours_);
}

void CRuntimeViewDlg::SetPeriodLabel(int milliseconds) {
    // An unchanged period leaves the labels alone.
    if (milliseconds == period_ms_) {
        return;
    }
    period_ms_ = milliseconds;
    const QString label = ToQString(ChartPeriodLabel(milliseconds));
    chart_->SetXLabel(label);
    floating_->Chart().SetXLabel(label);
    period_label_->setText(label);
}

void CRuntimeViewDlg::ChangePeriod(int milliseconds) {
    const int period = ClampChartPeriod(milliseconds);
    // The view is told the new period only when one exists; the labels follow the clamped value in
    // either case.
    if (View() != nullptr) {
        View()->SetChartPeriod(period);
    }
    SetPeriodLabel(period);
}

void CRuntimeViewDlg::ToggleFloatingWindow() {
    if (FloatingWindowShown()) {
        floating_->hide();
    } else {
        ShowFloatingWindow();
    }
}

void CRuntimeViewDlg::ShowFloatingWindow() {
    // showNormal also restores a minimized window; raise and activateWindow bring it to the front
    // with focus.
    floating_->showNormal();
    floating_->raise();
    floating_->activateWindow();
}

bool CRuntimeViewDlg::FloatingWindowShown() const { return floating_->isVisible(); }

}  // namespace kb70::gui
