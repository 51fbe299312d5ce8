// The floating RuntimeData window, the "Set new value" dialog and the
// "Global Setup" dialog: what they show, what OK takes and what Cancel or a
// refused entry leaves. Modal pieces (colour picker, message box) are
// answered by injected functions or by a timer.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "gui/dialogs/global_setup.h"
#include "gui/dialogs/runtime_view.h"
#include "gui/dialogs/set_new_value.h"
#include "gui/widgets/colour_ref.h"
#include "gui/widgets/scope_ctrl.h"
#include "gui_test_support.h"

namespace kb70::gui {
namespace {

// --- RuntimeData ------------------------------------------------------------------

TEST(RuntimeView, ResizesDownTo300By250WithTheListKeepingItsWidth) {
    // A view made without an owner is its own top-level window, and it stays hidden until show is
    // called.
    CRuntimeView view;
    EXPECT_EQ(view.windowTitle(), "RuntimeData");
    EXPECT_TRUE(view.isWindow());
    EXPECT_FALSE(view.isVisible()) << "hidden at start";
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Resize large first to record the list width and chart size, then ask for 100 by 100, below
    // the minimum; the window stops at 300 by 250 and only the chart gives up space while the list
    // keeps its width.
    view.resize(800, 500);
    QCoreApplication::processEvents();
    test::SaveScreenshot(view, "runtime_view_800x500");
    const int list_width = view.List().width();
    const QSize big_chart = view.Chart().size();
    view.resize(100, 100);
    QCoreApplication::processEvents();
    test::SaveScreenshot(view, "runtime_view_smallest");
    EXPECT_EQ(view.size(), QSize(300, 250));
    EXPECT_EQ(view.List().width(), list_width);
    EXPECT_LT(view.Chart().width(), big_chart.width());
    EXPECT_LT(view.Chart().height(), big_chart.height());
    EXPECT_EQ(view.List().count(), kChannelCount);
    // Item 4 reads "T4", so a list index matches the channel number used in the names.
    EXPECT_EQ(view.List().item(4)->text(), "T4");
    // At the smallest size the names that do not fit are reached by scrolling.
    EXPECT_TRUE(view.List().verticalScrollBar()->isVisible());
    EXPECT_GT(view.List().verticalScrollBar()->maximum(), 0);
}

TEST(RuntimeView, NamesInChannelColoursDimmedWhenNotDrawn) {
    CRuntimeView view;
    std::array<uint32_t, kChartColourCount> colours = kDefaultChartColours;
    // Channel colours sit after kChartColourFirstChannel in the colour array; 0x0000FF is a stored
    // colour reference read with red in the low byte, so channel 2 comes out as QColor(255, 0, 0).
    colours[kChartColourFirstChannel + 2] = 0x0000FF;  // T2 red
    view.SetColours(colours);
    // Only channel 2 is enabled, so channel 3 is drawn with a translucent foreground, alpha below
    // 255.
    std::array<bool, kChannelCount> enabled{};
    enabled[2] = true;
    view.SetChannelsEnabled(enabled);
    EXPECT_EQ(view.List().item(2)->foreground().color(), QColor(255, 0, 0));
    EXPECT_LT(view.List().item(3)->foreground().color().alpha(), 255);
    // The list's base takes entry 0 of the colour array, the same entry the setup dialog's first
    // row, "--Background--", edits.
    EXPECT_EQ(view.List().palette().color(QPalette::Base), ColourFromRef(kDefaultChartColours[0]));
}

TEST(RuntimeView, FitInside_MovesAndIfNeedBeShrinksIntoTheAvailableArea) {
    // The available area runs from y 30 down to 30 + 994 = 1024; a frame is moved before it is
    // shrunk.
    const QRect available(0, 30, 1280, 994);  // a panel at the top
    const QSize minimum(308, 282);
    const struct {
        QRect frame;
        QRect placed;
    } cases[] = {
        {{100, 100, 640, 400}, {100, 100, 640, 400}},   // inside: unchanged
        {{100, 800, 640, 400}, {100, 624, 640, 400}},   // bottom off the screen
        {{1000, 100, 640, 400}, {640, 100, 640, 400}},  // right edge off
        {{-50, 0, 640, 400}, {0, 30, 640, 400}},        // top left corner off
        {{100, 100, 2000, 1500}, {0, 30, 1280, 994}},   // larger than the screen
        {{100, 100, 640, 400}, {100, 100, 640, 400}},   // repeat: stable
        {{0, 30, 100, 100}, {0, 30, 308, 282}},         // never below the minimum
    };
    // Worked case: a 400-high frame at y 800 ends at 1200, past 1024, so it moves up to 1024 - 400
    // = 624; at x 1000 its right edge 1640 passes 1280, so x becomes 1280 - 640 = 640. A frame
    // larger than the area is cut to the area.
    for (const auto& c : cases) {
        EXPECT_EQ(FitInside(c.frame, available, minimum), c.placed) << c.frame.x() << "," << c.frame.y();
    }
    // The minimum wins over the area: on a 200 by 200 screen the result is still 308 by 282,
    // placed at the area's corner.
    EXPECT_EQ(FitInside({0, 0, 640, 400}, {0, 0, 200, 200}, minimum), QRect(0, 0, 308, 282));  // a tiny screen
}

TEST(RuntimeView, OpensInsideTheScreenOverItsOwner) {
    QWidget owner;
    const QRect available = owner.screen()->availableGeometry();
    // The owner hangs off the bottom right corner, so a view placed straight over it would be
    // partly outside.
    owner.setGeometry(available.right() - 300, available.bottom() - 200, 400, 300);  // partly off, bottom right
    auto* view = new CRuntimeView(&owner);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_TRUE(available.contains(view->frameGeometry())) << "placed inside the available area";
    EXPECT_GE(view->height(), CRuntimeView::kMinHeight);

    // Moved off the screen and shown again: back inside.
    view->hide();
    // Moving it off while hidden checks that every show, not only the first, fits the window back
    // in.
    view->move(available.right() - 50, available.bottom() - 50);
    view->show();
    EXPECT_TRUE(available.contains(view->frameGeometry()));
}

// --- Set new value ------------------------------------------------------------------

TEST(SetNewValue, NumbersAreReadUpToTheFirstCharacterThatEndsThem) {
    const std::pair<const char*, double> cases[] = {
        {"25", 25}, {" -2.5", -2.5}, {"1e-3", 0.001}, {"7.5x", 7.5}, {"+4", 4},
        {"abc", 0}, {"", 0},         {"-", 0},        {".5", 0.5},   {"1e", 1},
    };
    // ParseDouble reads the longest leading number and ignores the rest: "7.5x" gives 7.5, "1e"
    // gives 1 since the exponent has no digits, and text with no leading number, empty included,
    // gives 0.
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(ParseDouble(QString::fromLatin1(text)), value) << text;
    }
    // DoubleText writes no trailing zeros, so 100 gives "100", yet keeps all the digits of a
    // double's value; ChannelLimitText writes a float in short form that parses back to the same
    // float.
    EXPECT_EQ(DoubleText(-99.9000015258789), "-99.9000015258789");
    EXPECT_EQ(DoubleText(100), "100");
    EXPECT_EQ(ChannelLimitText(25.3f), "25.3");
    EXPECT_EQ(static_cast<float>(ParseDouble(ChannelLimitText(-99.9f))), -99.9f);
}

TEST(SetNewValue, OkTakesBothFieldsAndCancelNothing) {
    {
        CSetNewValue dialog(100, -100);
        EXPECT_EQ(dialog.windowTitle(), "Set new value");
        EXPECT_EQ(dialog.MaxEdit().text(), "100");
        EXPECT_EQ(dialog.MinEdit().text(), "-100");
        dialog.MaxEdit().setText("30");
        dialog.MinEdit().clear();
        // Letters other than e are dropped as they are typed, leaving "2e0".
        QTest::keyClicks(&dialog.MinEdit(), "tw2e0nty");  // the filter lets no letters in but the exponent
        EXPECT_EQ(dialog.MinEdit().text(), "2e0");
        dialog.MinEdit().setText("20");
        // Max and Min are taken from the two fields only on accept.
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Max(), 30);
        EXPECT_EQ(dialog.Min(), 20);
    }
    {
        CSetNewValue dialog(100, -100);
        dialog.MaxEdit().setText("5");
        // After reject the constructor's values remain, although the max field was edited.
        dialog.reject();
        EXPECT_EQ(dialog.Max(), 100);
        EXPECT_EQ(dialog.Min(), -100);
    }
}

// --- Global Setup ------------------------------------------------------------------

const std::vector<SerialPortInfo> kPorts = {
    {"/dev/ttyS0", ""},
    {"/dev/ttyUSB0", "FTDI FT232R USB UART (A50285BI)"},
    {"/dev/ttyUSB1", "FTDI FT232R USB UART (A9XK31QM)"},
};

class GlobalSetupTest : public ::testing::Test {
protected:
    // Each dialog gets the fixed kPorts list, a picker that records the colour it was opened with
    // and returns pick_, and a message function that records its text instead of showing a box.
    std::unique_ptr<CGlobalSetup> Open() {
        return std::make_unique<CGlobalSetup>(
            settings_, [] { return kPorts; },
            [this](const QColor& initial, QWidget*) {
                picked_from_.push_back(initial);
                return pick_;
            },
            [this](QWidget*, const QString& text) { messages_.push_back(text); });
    }

    GlobalSettings settings_;
    // Empty means the picker was cancelled.
    std::optional<QColor> pick_;
    std::vector<QColor> picked_from_;
    std::vector<QString> messages_;
};

TEST_F(GlobalSetupTest, StoredPortIsSelectedWhateverItsFormAndKeptAsWritten) {
    const struct {
        const char* stored;
        int selected;  // -1: shown as typed text
    } cases[] = {{"COM1", 0}, {"/dev/ttyUSB1", 2}, {"ttyUSB0", 1}, {"/tmp/kb70", -1}, {"COM7", -1}};
    // A stored name is matched to an offered port in several forms: "COM1" selects /dev/ttyS0 at
    // index 0 and the bare "ttyUSB0" selects /dev/ttyUSB0; a name with no match stays as edit text
    // with no selection.
    for (const auto& c : cases) {
        settings_.port = c.stored;
        auto dialog = Open();
        EXPECT_EQ(dialog->PortSelector().currentIndex(), c.selected) << c.stored;
        if (c.selected < 0) {
            EXPECT_EQ(dialog->PortSelector().currentText(), c.stored);
        }
        // Accepting without a change returns the stored text, not the matched device path.
        dialog->accept();
        EXPECT_EQ(dialog->Chosen().port, c.stored) << "unchanged choice keeps the name as written";
    }
}

TEST_F(GlobalSetupTest, PortChoicesOffersDescriptionsAndStripsMarkers) {
    settings_.port = "COM1";
    auto dialog = Open();
    ASSERT_EQ(dialog->PortSelector().count(), 3);
    // Ports with a description are offered as "path - description"; choosing one stores the path
    // alone.
    EXPECT_EQ(dialog->PortSelector().itemText(1), "/dev/ttyUSB0 - FTDI FT232R USB UART (A50285BI)");
    dialog->PortSelector().setCurrentIndex(2);
    dialog->accept();
    EXPECT_EQ(dialog->Chosen().port, "/dev/ttyUSB1");

    // Typed text loses a trailing " *" marker, other paths pass as typed, and blank text gives
    // "COM1".
    const std::pair<const char*, const char*> typed[] = {
        {"COM3 *", "COM3"}, {"/dev/serial/by-id/usb-X-if00", "/dev/serial/by-id/usb-X-if00"}, {"   ", "COM1"}};
    for (const auto& [text, stored] : typed) {
        auto again = Open();
        again->PortSelector().setEditText(text);
        again->accept();
        EXPECT_EQ(again->Chosen().port, stored) << text;
    }
}

TEST_F(GlobalSetupTest, NumberSelectorsWithoutSelectionKeepTheOldValue) {
    settings_.speed = 115200;
    settings_.boot_speed = 12345;  // not offered
    settings_.sample_rate = 7;     // not offered
    auto dialog = Open();
    // 15 baud rates are offered; a stored value that is not among them leaves the selector at
    // index -1 rather than picking a near one.
    ASSERT_EQ(dialog->BaudSelector().count(), 15);
    EXPECT_EQ(dialog->BaudSelector().currentText(), "115200");
    EXPECT_EQ(dialog->BootBaudSelector().currentIndex(), -1);
    EXPECT_EQ(dialog->SampleRateSelector().currentIndex(), -1);
    EXPECT_EQ(dialog->SampleRateSelector().itemText(2), "1 sampe/sec");
    // With no selection the old values come back unchanged.
    dialog->accept();
    EXPECT_EQ(dialog->Chosen().speed, 115200);
    EXPECT_EQ(dialog->Chosen().boot_speed, 12345);
    EXPECT_EQ(dialog->Chosen().sample_rate, 7);

    auto chosen = Open();
    // Picked entries are read back as numbers: baud index 6 is 9600, boot baud index 11 is 57600,
    // and sample rate index 3 stores 3.
    chosen->BaudSelector().setCurrentIndex(6);
    chosen->BootBaudSelector().setCurrentIndex(11);
    chosen->SampleRateSelector().setCurrentIndex(3);
    chosen->accept();
    EXPECT_EQ(chosen->Chosen().speed, 9600);
    EXPECT_EQ(chosen->Chosen().boot_speed, 57600);
    EXPECT_EQ(chosen->Chosen().sample_rate, 3);
}

TEST_F(GlobalSetupTest, BootBaudrateOnlyInServiceMode) {
    settings_.supermode = false;
    auto normal = Open();
    // Boot baud and its label are hidden unless supermode is set.
    EXPECT_TRUE(normal->BootBaudSelector().isHidden());
    EXPECT_TRUE(normal->BootBaudLabel().isHidden());
    normal->show();
    test::SaveScreenshot(*normal, "global_setup");
    settings_.supermode = true;
    auto service = Open();
    EXPECT_FALSE(service->BootBaudSelector().isHidden());
    service->show();
    test::SaveScreenshot(*service, "global_setup_service_mode");
}

TEST_F(GlobalSetupTest, CheckBoxesGoBothWays) {
    settings_.celsius = true;
    settings_.ieee = false;
    settings_.logfile_limit_size = true;
    settings_.reconnect = true;
    auto dialog = Open();
    // The Fahrenheit box is the inverse of celsius, so celsius true shows it unchecked.
    EXPECT_FALSE(dialog->Fahrenheit().isChecked());
    EXPECT_FALSE(dialog->Ieee().isChecked());
    EXPECT_TRUE(dialog->StopAt65000().isChecked());
    EXPECT_TRUE(dialog->Reconnect().isChecked());
    dialog->Fahrenheit().setChecked(true);
    dialog->Ieee().setChecked(true);
    dialog->StopAt65000().setChecked(false);
    dialog->Reconnect().setChecked(false);
    dialog->accept();
    EXPECT_FALSE(dialog->Chosen().celsius);
    EXPECT_TRUE(dialog->Chosen().ieee);
    EXPECT_FALSE(dialog->Chosen().logfile_limit_size);
    EXPECT_FALSE(dialog->Chosen().reconnect);
}

TEST_F(GlobalSetupTest, PenWidthMustBeAnIntegerFromZeroToSix) {
    const struct {
        const char* text;
        const char* message;  // nullptr: accepted
        int width;
    } cases[] = {
        {"0", nullptr, 0},
        {" 6 ", nullptr, 6},
        {"7", "Enter an integer between 0 and 6.", 0},
        {"-1", "Enter an integer between 0 and 6.", 0},
        {"2.5", "Enter an integer.", 0},
        {"", "Enter an integer.", 0},
        {"abc", "Enter an integer.", 0},
    };
    // Each case opens a fresh dialog with messages cleared, so exactly one message is counted per
    // refused entry.
    for (const auto& c : cases) {
        messages_.clear();
        auto dialog = Open();
        // Surrounding spaces are trimmed; a non-integer gives one message, an integer outside 0 to
        // 6 another, and a refused entry leaves the dialog unaccepted with pen_size at its stored
        // value.
        dialog->PenWidth().setText(c.text);
        dialog->accept();
        if (c.message == nullptr) {
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.text;
            EXPECT_TRUE(messages_.empty()) << c.text;
            EXPECT_EQ(dialog->Chosen().pen_size, c.width);
        } else {
            EXPECT_NE(dialog->result(), QDialog::Accepted) << c.text;
            ASSERT_EQ(messages_.size(), 1u) << c.text;
            EXPECT_EQ(messages_[0], c.message);
            EXPECT_EQ(dialog->Chosen().pen_size, settings_.pen_size);
        }
    }
}

TEST_F(GlobalSetupTest, ColourRowsPickerAndDefaults) {
    settings_.colours[kChartColourBackground] = 0x000000;
    settings_.colours[kChartColourFirstChannel] = 0x00FF00;
    auto dialog = Open();
    QTableWidget& list = dialog->ColourList();
    // One row per chart colour, 21 in all; column 0 names it and column 1 shows a sample in the
    // row's colour on the background colour.
    ASSERT_EQ(list.rowCount(), 21);
    EXPECT_EQ(list.item(0, 0)->text(), "--Background--");
    EXPECT_EQ(list.item(1, 0)->text(), "--grid--");
    EXPECT_EQ(list.item(2, 0)->text(), "  Main ");
    EXPECT_EQ(list.item(20, 0)->text(), "  F2_curr ");
    EXPECT_EQ(list.item(5, 1)->text(), "COLOR TEST");
    // The background row's sample uses white text rather than its own black.
    EXPECT_EQ(list.item(0, 1)->foreground().color(), QColor(255, 255, 255)) << "the background row writes white";
    EXPECT_EQ(list.item(2, 1)->foreground().color(), QColor(0, 255, 0));
    EXPECT_EQ(list.item(7, 1)->background().color(), QColor(0, 0, 0));

    // A cancelled picker changes nothing; a chosen background repaints every cell.
    dialog->PickColour(0);
    // pick_ was empty, so the picker counted as cancelled and row 0 still holds 0x000000.
    EXPECT_EQ(dialog->RowColour(0), 0x000000u);
    pick_ = QColor(10, 20, 30);
    dialog->PickColour(0);
    ASSERT_EQ(picked_from_.size(), 2u);
    EXPECT_EQ(picked_from_[0], QColor(0, 0, 0));
    // QColor(10, 20, 30) is stored with red in the low byte: 30 is 0x1E, 20 is 0x14, 10 is 0x0A,
    // giving 0x1E140A.
    EXPECT_EQ(dialog->RowColour(0), 0x1E140Au);
    // The background row feeds every sample cell, so changing it repaints all 21.
    for (int row = 0; row < 21; ++row) {
        EXPECT_EQ(list.item(row, 1)->background().color(), QColor(10, 20, 30)) << row;
    }
    pick_ = QColor(1, 2, 3);
    // Column 0 of row 20 is double-clicked, not the sample cell, and the pick still lands in row
    // 20.
    emit list.cellDoubleClicked(20, 0);  // a double-click anywhere in the row
    EXPECT_EQ(dialog->RowColour(20), 0x030201u);

    // Defaults stay in the dialog until accept takes them into Chosen.
    dialog->SetDefaultColours();
    for (int row = 0; row < 21; ++row) {
        EXPECT_EQ(dialog->RowColour(row), kDefaultChartColours[static_cast<std::size_t>(row)]) << row;
    }
    dialog->accept();
    EXPECT_EQ(dialog->Chosen().colours, kDefaultChartColours);
}

TEST_F(GlobalSetupTest, CancelTakesNothing) {
    settings_.colours[3] = 0x123456;
    auto dialog = Open();
    // Edits made before reject, defaults and pen width alike, are not carried into Chosen.
    dialog->SetDefaultColours();
    dialog->PenWidth().setText("5");
    dialog->reject();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(dialog->Chosen(), settings_);
}

TEST_F(GlobalSetupTest, DefaultPickerIsTheColourDialog) {
    settings_.colours[kChartColourGrid] = 0x0000FF;
    // With no picker or message function given, picking opens a modal QColorDialog; the
    // ModalAnswer callback answers it once it appears.
    CGlobalSetup dialog(settings_, [] { return kPorts; });
    QColor offered;
    const test::ModalAnswer<QColorDialog> answer([&](QColorDialog& picker) {
        offered = picker.currentColor();
        test::SaveScreenshot(picker, "colour_picker");
        EXPECT_EQ(picker.windowTitle(), "Color Picker");
        picker.setCurrentColor(QColor(0, 128, 0));
        picker.accept();
    });
    dialog.PickColour(kChartColourGrid);
    ASSERT_TRUE(answer.Answered());
    // Stored 0x0000FF is offered as red, and the chosen QColor(0, 128, 0) is stored as 0x008000.
    EXPECT_EQ(offered, QColor(255, 0, 0));
    EXPECT_EQ(dialog.RowColour(kChartColourGrid), 0x008000u);
}

}  // namespace
}  // namespace kb70::gui
