// The Runtime page on a document of its own: the channel list as it is set
// up, the check boxes and "Set new value" editing the document's channel
// table (and marking it), the table shown again from a reopened document,
// samples scaled by each channel's range into both charts, "Freeze", the
// period steps with their label and the chart period asked of the view, and the
// floating window that mirrors the chart.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings.h"
#include "gui/dialogs/runtime_view.h"
#include "gui/dialogs/set_new_value.h"
#include "gui/pages/runtime_page.h"
#include "gui/widgets/colour_ref.h"
#include "gui/widgets/scope_ctrl.h"
#include "gui_test_app.h"
#include "gui_test_support.h"
#include "link/serial.h"
#include "page_fixture.h"
#include "params/document.h"
#include "runtime/runtime_monitor.h"

namespace kb70::gui {
namespace {

using test::FakeHost;

// Each test builds a fresh page bound to a FakeHost. The tests read the page's edits from
// host_.document, count its marks in host_.marks, and read the chart periods it asks for from
// host_.chart_periods.
class RuntimePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is attached before show() because showing loads the page, so the first load
        // already sees the host's document and every test starts from the default channel table.
        page_.SetView(&host_);
        page_.resize(900, 520);
        page_.show();  // becoming visible loads the page
        // If the window never appears, the test stops here instead of checking a page that was
        // never loaded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_));
    }

    // The cell is dereferenced without a check, so callers must keep to rows 0 to kChannelCount-1
    // and the four columns.
    QTableWidgetItem& Cell(int row, int column) { return *page_.List().item(row, column); }
    // Only Qt::Checked counts as on; any other state reads as false.
    bool Checked(int row) { return Cell(row, CRuntimeViewDlg::kCheckColumn).checkState() == Qt::Checked; }
    // A click on a row's check box, where the operator clicks.
    void ClickCheck(int row) {
        QTableWidget& list = page_.List();
        // visualItemRect is in viewport coordinates, which is also where the click is sent.
        const QRect cell = list.visualItemRect(&Cell(row, CRuntimeViewDlg::kCheckColumn));
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = cell;
        // Without HasCheckIndicator, subElementRect has no indicator to place for this option.
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        // The active style places the indicator, so the click lands on the box rather than the
        // text, whichever style is running.
        const QRect box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
    }
    // A sample of a channel as both charts draw it (they must agree); -1: the newest.
    double Drawn(int channel, int back = 1) {
        // back counts from the end of the history: back 1 is index kChartSampleCount-1, the
        // newest, and back kChartSampleCount is index 0, the oldest.
        const double page = page_.Chart().ScaledAt(channel, kChartSampleCount - back);
        // Every read also checks that the floating window's mirror chart holds the same scaled
        // value.
        EXPECT_EQ(page, page_.FloatingWindow().Chart().ScaledAt(channel, kChartSampleCount - back));
        return page;
    }
    double Newest(int channel) { return Drawn(channel); }

    // Members are built in declaration order, so the comma expression runs GuiApplication() before
    // host_ and page_ are constructed.
    bool application_ = (test::GuiApplication(), true);  // before the page
    FakeHost host_;
    CRuntimeViewDlg page_;
};

TEST_F(RuntimePageTest, SetUp_ListCellsColoursTooltipsAndChartLabels) {
    QTableWidget& list = page_.List();
    ASSERT_EQ(list.rowCount(), kChannelCount);
    ASSERT_EQ(list.columnCount(), 4);
    EXPECT_TRUE(list.horizontalHeaderItem(0)->text().isEmpty());
    EXPECT_FALSE(list.horizontalHeaderItem(0)->icon().isNull()) << "the check column shows a check box picture";
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "Item");
    EXPECT_EQ(list.horizontalHeaderItem(2)->text(), "Max");
    EXPECT_EQ(list.horizontalHeaderItem(3)->text(), "Min");

    // Chart colours are kept as refs and converted with ColourFromRef before they are compared
    // with the QColor the widgets hold.
    const QColor background = ColourFromRef(kDefaultChartColours[kChartColourBackground]);
    const QColor grid = ColourFromRef(kDefaultChartColours[kChartColourGrid]);
    for (int row = 0; row < kChannelCount; ++row) {
        const ChannelInfo& info = kChannelInfo[static_cast<std::size_t>(row)];
        EXPECT_EQ(Checked(row), info.DefaultEnabled) << row;
        // The name is built from its data and size, so it needs no terminator.
        const QString name = QString::fromLatin1(info.Name.data(), static_cast<qsizetype>(info.Name.size()));
        // The Item cell pads the name with one space on each side.
        EXPECT_EQ(Cell(row, 1).text(), " " + name + " ") << row;
        EXPECT_EQ(Cell(row, 1).foreground().color(), ColourFromRef(info.DefaultColour)) << row;
        EXPECT_EQ(Cell(row, 1).background().color(), background) << row;
        EXPECT_EQ(Cell(row, 1).toolTip().toStdString(), info.Description) << row;
        // Every channel starts with the range -100 to 100, shown with one decimal.
        EXPECT_EQ(Cell(row, 2).text(), "100.0");
        EXPECT_EQ(Cell(row, 3).text(), "-100.0");
        EXPECT_EQ(Cell(row, 2).foreground().color(), grid);
    }
    EXPECT_EQ(Cell(0, 0).toolTip(), "Enable channel drawing");
    EXPECT_EQ(Cell(0, 2).toolTip(), "Max value (top of graph)");
    EXPECT_EQ(Cell(0, 3).toolTip(), "Min value (bottom of graph)");
    // Each column holds its widest text.
    for (int column = 1; column < 4; ++column) {
        EXPECT_GE(list.columnWidth(column), list.fontMetrics().horizontalAdvance(Cell(7, column).text())) << column;
    }

    for (CTScopeCtrl* chart : {&page_.Chart(), &page_.FloatingWindow().Chart()}) {
        // The default period is 125 ms, which the label shows as 0.125 s.
        EXPECT_EQ(chart->XLabel(), "0.125 sec/sample");
        EXPECT_EQ(chart->BackgroundColour(), background);
        EXPECT_EQ(chart->ChannelColour(4), ColourFromRef(kChannelInfo[4].DefaultColour));
        for (int channel = 0; channel < kChannelCount; ++channel) {
            EXPECT_EQ(chart->ChannelEnabled(channel), kChannelInfo[static_cast<std::size_t>(channel)].DefaultEnabled);
        }
    }
    EXPECT_EQ(page_.PeriodLabel().text(), "0.125 sec/sample");
    EXPECT_FALSE(page_.FloatingWindowShown());
    // Loading fills the cells and charts from the document without counting as an edit.
    EXPECT_EQ(host_.marks, 0) << "setting up changes nothing";
}

TEST_F(RuntimePageTest, CheckBoxes_EditTheTableAndTheChartsAndMarkTheDocument) {
    // Row 1 starts unchecked in the default table, so this click turns it on.
    ClickCheck(1);  // T1 on
    EXPECT_TRUE(host_.document.Channels()[1].Enabled);
    EXPECT_TRUE(page_.Chart().ChannelEnabled(1));
    EXPECT_TRUE(page_.FloatingWindow().Chart().ChannelEnabled(1));
    // Each box change is one mark on the host.
    EXPECT_EQ(host_.marks, 1);
    EXPECT_TRUE(host_.document.IsModified());

    // Space toggles the selected row's box, whichever cell of the row is current.
    page_.List().setCurrentCell(0, CRuntimeViewDlg::kMinColumn);
    // The current cell is in the Min column, which shows that Space toggles the row's box wherever
    // the cursor sits in that row.
    QTest::keyClick(&page_.List(), Qt::Key_Space);
    EXPECT_FALSE(Checked(0));
    EXPECT_FALSE(host_.document.Channels()[0].Enabled);
    EXPECT_FALSE(page_.Chart().ChannelEnabled(0));
    EXPECT_EQ(host_.marks, 2);

    // A header click re-reads the boxes without marking.
    emit page_.List().horizontalHeader()->sectionClicked(2);
    // The signal is emitted directly, with no mouse, and the count stays at the two edits made
    // above.
    EXPECT_EQ(host_.marks, 2);
}

TEST_F(RuntimePageTest, ChannelTable_SavedWithTheDocumentAndShownWhenReopened) {
    ClickCheck(1);
    // The range is written straight into the document, so it is saved without a mark and without
    // the page knowing.
    host_.document.Channels()[1].Max = 50.0f;
    QTemporaryDir folder;
    const QString path = folder.filePath("channels.vh");
    ASSERT_TRUE(host_.document.SaveDocument(path).Ok);

    host_.document.NewDocument();
    // The page does not follow the document by itself; each document change is followed by Load().
    page_.Load();
    EXPECT_FALSE(Checked(1)) << "a new document has the default table";
    EXPECT_EQ(Cell(1, 2).text(), "100.0");

    // The saved table comes back from the file, including the Max that was never shown on the
    // page.
    ASSERT_TRUE(host_.document.OpenDocument(path).Ok);
    page_.Load();
    EXPECT_TRUE(Checked(1));
    EXPECT_TRUE(page_.Chart().ChannelEnabled(1));
    EXPECT_EQ(Cell(1, 2).text(), "50.0");
    EXPECT_EQ(Cell(1, 3).text(), "-100.0");
}

TEST_F(RuntimePageTest, SetNewValue_OnADoubleClickedRowTakesBothLimitsOrNothing) {
    const struct {
        int column;
        bool ok;
        const char* max;
        const char* min;
        const char* max_cell;
        const char* min_cell;
    } cases[] = {
        {CRuntimeViewDlg::kItemColumn, true, "30", "20", "30.0", "20.0"},
        {CRuntimeViewDlg::kMinColumn, true, "1e3", "-0.25", "1000.0", "-0.2"},  // "%0.1f" of -0.25f
        {CRuntimeViewDlg::kMaxColumn, false, "7", "7", "1000.0", "-0.2"},
    };
    // Running total of the marks expected after each case; only accepted dialogs add one.
    int marks = 0;
    for (const auto& c : cases) {
        QString offered;
        // ModalAnswer acts on the dialog once it opens. It records the limits the dialog offers,
        // so an empty string would mean the fields were never filled from the row.
        const test::ModalAnswer<CSetNewValue> answer([&](CSetNewValue& dialog) {
            offered = dialog.MaxEdit().text() + " " + dialog.MinEdit().text();
            dialog.MaxEdit().setText(QString::fromLatin1(c.max));
            dialog.MinEdit().setText(QString::fromLatin1(c.min));
            c.ok ? dialog.accept() : dialog.reject();
        });
        // The double-click is emitted directly on row 8, with the column that each case names.
        emit page_.List().cellDoubleClicked(8, c.column);
        EXPECT_TRUE(answer.Answered()) << "the dialog opened";
        EXPECT_FALSE(offered.isEmpty());
        marks += c.ok ? 1 : 0;
        EXPECT_EQ(host_.marks, marks);
        // A rejected dialog leaves the cells as the previous case set them, 1000.0 and -0.2.
        EXPECT_EQ(Cell(8, 2).text(), c.max_cell);
        EXPECT_EQ(Cell(8, 3).text(), c.min_cell);
    }
    // The document holds the exact -0.25 while the cell rounds it to -0.2.
    EXPECT_EQ(host_.document.Channels()[8].Max, 1000.0f);
    EXPECT_EQ(host_.document.Channels()[8].Min, -0.25f);

    // The check column's double-click opens nothing.
    emit page_.List().cellDoubleClicked(8, CRuntimeViewDlg::kCheckColumn);
    // The count is unchanged, so nothing was edited.
    EXPECT_EQ(host_.marks, marks);
}

TEST_F(RuntimePageTest, Samples_ScaledByEachRangeIntoBothChartsUntilFrozen) {
    ChannelTable& table = host_.document.Channels();
    // The second value is the bottom of the range and the third the top, as the results below
    // show: 25 scales to 0, which is 200*(25-20)/(30-20)-100, 10 clamps to -100, and 30 gives 100.
    table[5] = {true, 20.0f, 30.0f};  // Tr1
    // With equal limits a value above 25 draws at 100, one below at -100, and 25 itself at 0.
    table[6] = {true, 25.0f, 25.0f};  // Sp1: Max = Min, a threshold
    page_.Load();
    RuntimeRecord record;
    const struct {
        float main;  // Min -100, Max 100
        float tr1;
        float sp1;
        double main_scaled, tr1_scaled, sp1_scaled;
    } cases[] = {
        {25, 25, 30, 25, 0, 100},
        {150, 10, 20, 100, -100, -100},
        {-100, 30, 25, -100, 100, 0},
    };
    // The record fields fgTc, frTa and fgTr feed channels 0, 5 and 6.
    for (const auto& c : cases) {
        record.fgTc = c.main;
        record.frTa = c.tr1;
        record.fgTr = c.sp1;
        page_.AddChartSample(record);
        // Channel 0 keeps the default -100 to 100, so 25 stays 25 and 150 clamps to 100.
        EXPECT_EQ(Newest(0), c.main_scaled) << c.main;
        EXPECT_EQ(Newest(5), c.tr1_scaled) << c.tr1;
        EXPECT_EQ(Newest(6), c.sp1_scaled) << c.sp1;
    }

    // Frozen: the charts keep their samples; unfrozen, the next one arrives.
    page_.FreezeBox().click();
    record.fgTc = 50;
    page_.AddChartSample(record);
    page_.AddChartSample(record);
    // While frozen, both new samples are dropped rather than queued; the last two drawn are still
    // -100 and 100.
    EXPECT_EQ(Newest(0), -100);
    EXPECT_EQ(Drawn(0, 2), 100);
    page_.FreezeBox().click();
    page_.AddChartSample(record);
    // After unfreezing, the next sample follows -100 directly, with nothing inserted between them.
    EXPECT_EQ(Newest(0), 50);
    EXPECT_EQ(Drawn(0, 2), -100) << "no gap marker";
}

// A new range redraws the whole trace in the new scale: no step between the
// samples before and after the change.
TEST_F(RuntimePageTest, RangeChange_RedrawsTheWholeTraceInTheNewScale) {
    RuntimeRecord record;
    // The loop fills the whole history: indices 0 to 49 hold 25 and the rest 27.5.
    for (int i = 0; i < kChartSampleCount; ++i) {
        record.frTa = i < 50 ? 25.0f : 27.5f;  // Tr1
        page_.AddChartSample(record);
    }
    // Under -100 to 100 the oldest 25 draws as 25.
    EXPECT_EQ(Drawn(5, kChartSampleCount), 25);  // the oldest, with Min -100 and Max 100
    EXPECT_FLOAT_EQ(static_cast<float>(Newest(5)), 27.5f);

    const test::ModalAnswer<CSetNewValue> answer([](CSetNewValue& dialog) {
        dialog.MaxEdit().setText(QStringLiteral("30"));
        dialog.MinEdit().setText(QStringLiteral("20"));
        dialog.accept();
    });
    page_.EditChannel(5);
    ASSERT_TRUE(answer.Answered());
    // With 20 to 30, the value 25 scales to 0 and 27.5 to 200*7.5/10-100, which is 50.
    EXPECT_EQ(Drawn(5, kChartSampleCount), 0);  // 25 is the middle of 20 ... 30
    // back 51 and back 50 fall on either side of the step at i = 50 only when kChartSampleCount is
    // 100.
    EXPECT_EQ(Drawn(5, 51), 0);
    EXPECT_EQ(Drawn(5, 50), 50);
    EXPECT_EQ(Newest(5), 50);
    // The history keeps raw values; only the drawing is rescaled.
    EXPECT_EQ(page_.Chart().History().At(5, 0), 25);  // the history keeps the values as sent

    // A document with other ranges (Open, Revert) redraws the same way.
    host_.document.Channels()[5] = {true, 25.0f, 30.0f};
    // With 25 to 30, the oldest 25 draws at -100 and 27.5 draws at 200*2.5/5-100, which is 0.
    page_.Load();
    EXPECT_EQ(Drawn(5, kChartSampleCount), -100);
    EXPECT_EQ(Newest(5), 0);
}

TEST_F(RuntimePageTest, PeriodButtons_StepWithinTheRangeAndSetTheChartTimer) {
    // Each step presses one button a number of times from where the previous step left off. The
    // period doubles or halves from 125 ms up to 64000 ms and stops at either end. Minus from 125
    // stays at 125, and five Plus presses from 16000 reach 64000 after two.
    const struct {
        QPushButton* button;
        int presses;
        int period;
        const char* label;
    } steps[] = {
        {&page_.MinusButton(), 1, 125, "0.125 sec/sample"}, {&page_.PlusButton(), 1, 250, "0.250 sec/sample"},
        {&page_.PlusButton(), 6, 16000, "16 sec/sample"},   {&page_.PlusButton(), 5, 64000, "64 sec/sample"},
        {&page_.MinusButton(), 6, 1000, "1 sec/sample"},    {&page_.MinusButton(), 1, 500, "0.500 sec/sample"},
    };
    for (const auto& s : steps) {
        for (int i = 0; i < s.presses; ++i) {
            s.button->click();
        }
        // Labels below one second show three decimals, while whole seconds show none, as in "16
        // sec/sample".
        EXPECT_EQ(page_.Period(), s.period) << s.label;
        // Every period change is asked of the host; the last request must match the current
        // period.
        ASSERT_FALSE(host_.chart_periods.empty());
        EXPECT_EQ(host_.chart_periods.back(), s.period) << s.label;
        EXPECT_EQ(page_.Chart().XLabel(), s.label);
        EXPECT_EQ(page_.FloatingWindow().Chart().XLabel(), s.label);
        EXPECT_EQ(page_.PeriodLabel().text(), s.label);
    }
    // Period changes never mark the document.
    EXPECT_EQ(host_.marks, 0) << "the period belongs to the view, not to the document";
}

TEST_F(RuntimePageTest, FloatingWindow_ShownByAChartDoubleClickAndToggled) {
    // The spy counts visibility changes: shown by the double-click, hidden, shown again, and
    // hidden by close, which makes four.
    QSignalSpy shown(&page_, &CRuntimeViewDlg::FloatingWindowVisibilityChanged);
    QTest::mouseDClick(&page_.Chart(), Qt::LeftButton);
    EXPECT_TRUE(page_.FloatingWindowShown());
    EXPECT_TRUE(page_.FloatingWindow().isWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_.FloatingWindow()));
    page_.ToggleFloatingWindow();
    EXPECT_FALSE(page_.FloatingWindowShown());
    page_.ToggleFloatingWindow();
    EXPECT_TRUE(page_.FloatingWindowShown());
    page_.FloatingWindow().close();  // the close box only hides it
    EXPECT_FALSE(page_.FloatingWindowShown());
    ASSERT_EQ(shown.size(), 4);
    // The fourth change is the close, so it carries false.
    EXPECT_EQ(shown[3][0].toBool(), false);

    // Pen width and colours reach both charts and both lists.
    for (const auto& [asked, used] : {std::pair{0, 1}, {4, 4}, {25, 10}}) {
        // Pen widths are clamped to 1 to 10 in both charts.
        page_.SetPenWidth(asked);
        EXPECT_EQ(page_.Chart().PenWidth(), used);
        EXPECT_EQ(page_.FloatingWindow().Chart().PenWidth(), used);
    }
    std::array<uint32_t, kChartColourCount> colours = kDefaultChartColours;
    // Refs keep red in the low byte, so 0x00FF00 is green and 0x0000FF below is red.
    colours[kChartColourBackground] = 0x000000;
    colours[kChartColourGrid] = 0x00FF00;
    // Channel colours follow the background and grid entries, starting at
    // kChartColourFirstChannel.
    colours[kChartColourFirstChannel + 3] = 0x0000FF;
    page_.SetColours(colours);
    for (CTScopeCtrl* chart : {&page_.Chart(), &page_.FloatingWindow().Chart()}) {
        EXPECT_EQ(chart->BackgroundColour(), QColor(0, 0, 0));
        EXPECT_EQ(chart->GridColour(), QColor(0, 255, 0));
        EXPECT_EQ(chart->ChannelColour(3), QColor(255, 0, 0));
    }
    EXPECT_EQ(Cell(3, 1).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(Cell(3, 2).foreground().color(), QColor(0, 255, 0));
    EXPECT_EQ(Cell(3, 2).background().color(), QColor(0, 0, 0));
    // rgb() compares only the colour value, not how each QColor stores it.
    EXPECT_EQ(page_.FloatingWindow().List().item(3)->foreground().color().rgb(), QColor(255, 0, 0).rgb());
}

}  // namespace
}  // namespace kb70::gui
