// The Base and Alarm pages on a document of their own: every edit reaches the
// record at once and marks the document, ranges clamp silently, temperatures
// convert, masks follow the boxes, the alarm lamps flash by the error word.

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "app/settings.h"
#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/page_set.h"
#include "gui_test_app.h"
#include "link/connection.h"
#include "link/serial.h"
#include "params/document.h"
#include "params/registers.h"
#include "runtime/runtime_monitor.h"

namespace kb70::gui {
namespace {

// The view as far as the pages see it.
class FakeHost final : public PageHost {
public:
    CZO_ZivarerizDoc& Document() override { return document; }
    void MarkModified() override {
        ++marks;
        document.MarkModified();
    }
    bool Celsius() const override { return settings.celsius; }
    const GlobalSettings& Settings() const override { return settings; }
    RegulatorConnection& Connection() override { return connection; }

    CZO_ZivarerizDoc document;
    GlobalSettings settings;
    int marks = 0;
    NullRuntimeSink sink;
    TSerial serial;
    RuntimeMonitor monitor{sink};
    NullConnectionView view;
    RegulatorConnection connection{serial, monitor, settings, view};
};

template <class Page>
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::GuiApplication();
        page_.SetView(&host_);
        page_.show();  // becoming visible loads the page
    }

    // Types into a numeric field as the operator does (the whole text replaced).
    void Type(QLineEdit& edit, const QString& text) {
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, text);
    }

    bool application_ = (test::GuiApplication(), true);  // before the page
    FakeHost host_;
    Page page_;
};

using BasePageTest = PageTest<CBaseViewDlg>;
using AlarmPageTest = PageTest<CAlarmViewDlg>;

// --- Base ---------------------------------------------------------------------------

TEST_F(BasePageTest, SetPointEdits_ReachTheRecordAtOnceAndClampInTheDisplayUnit) {
    host_.document.RegFlags = 3;  // a regulator mode: St1 editable
    page_.Load();
    ASSERT_TRUE(page_.SetPointEdit().isEnabled());

    const struct {
        bool celsius;
        const char* typed;
        float stored;
        const char* shown_after;  // the edit keeps what was typed
    } cases[] = {
        {true, "42.5", 42.5f, "42.5"}, {true, "250", 200.0f, "250"},      {true, "-150", -100.0f, "-150"},
        {false, "176", 80.0f, "176"},  {false, "300", 93.333336f, "300"}, {false, "0", 0.0f, "0"},
        {true, "", 0.0f, ""},
    };
    for (const auto& c : cases) {
        host_.settings.celsius = c.celsius;
        host_.document.SetModifiedFlag(false);
        const int marks = host_.marks;
        Type(page_.SetPointEdit(), QString::fromLatin1(c.typed));
        EXPECT_FLOAT_EQ(host_.document.SetPoint, c.stored) << c.typed;
        EXPECT_EQ(page_.SetPointEdit().text().toStdString(), c.shown_after);
        EXPECT_TRUE(host_.document.IsModified());
        EXPECT_GT(host_.marks, marks);
    }

    // Loading shows the stored value in the unit: 80 deg C is 176 deg F.
    host_.document.SetPoint = 80.0f;
    host_.settings.celsius = false;
    page_.Load();
    EXPECT_EQ(page_.SetPointEdit().text(), QStringLiteral("176"));
    EXPECT_EQ(page_.UnitLabel().text(), QStringLiteral("°F"));
}

TEST_F(BasePageTest, LoadingChangesNothingAndRegulatorOffDisablesSetPoint) {
    host_.document.RegFlags = 0;
    host_.document.Comment = "line one\r\nline two";
    page_.Load();
    EXPECT_FALSE(page_.SetPointEdit().isEnabled());
    EXPECT_EQ(page_.CommentEdit().toPlainText(), QStringLiteral("line one\nline two"));
    EXPECT_EQ(host_.marks, 0);
    EXPECT_FALSE(host_.document.IsModified());

    host_.document.RegFlags = 5;
    page_.Load();
    EXPECT_TRUE(page_.SetPointEdit().isEnabled());
}

TEST_F(BasePageTest, SensorChoiceAndComment_ChangeOnlyTheirFields) {
    const VHFile1 before = host_.document.Record();
    ASSERT_EQ(page_.SensorSelector().count(), kSensorEntryCount);
    EXPECT_EQ(page_.SensorSelector().itemText(1).toStdString(), before.Sensor1.Entries[1].Name.Str());

    page_.SensorSelector().setCurrentIndex(3);
    emit page_.SensorSelector().activated(3);
    EXPECT_EQ(host_.document.Sensor1.SelectedEntry, 3);
    EXPECT_EQ(host_.document.Sensor1.Entries, before.Sensor1.Entries);
    EXPECT_EQ(host_.document.Sensor2, before.Sensor2);
    EXPECT_EQ(host_.marks, 1);

    page_.CommentEdit().setFocus();
    page_.CommentEdit().selectAll();
    QTest::keyClicks(&page_.CommentEdit(), QStringLiteral("a"));
    QTest::keyClick(&page_.CommentEdit(), Qt::Key_Return);  // Enter makes a new line
    QTest::keyClicks(&page_.CommentEdit(), QStringLiteral("b"));
    EXPECT_EQ(host_.document.Comment, "a\r\nb");
    EXPECT_GE(host_.marks, 3);
    EXPECT_EQ(host_.document.SetPoint, before.SetPoint);
}

// --- Alarm -----------------------------------------------------------------------------

int RowOf(const char* group, const char* box) {
    for (int i = 0; i < kAlarmRowCount; ++i) {
        if (std::string_view(AlarmRows()[static_cast<size_t>(i)].group) == group &&
            std::string_view(AlarmRows()[static_cast<size_t>(i)].box) == box) {
            return i;
        }
    }
    return -1;
}

TEST_F(AlarmPageTest, LimitEdits_ClampToTheirRangesAndWriteOnlyTheEditedLimit) {
    host_.document.AlarmMask1 = 0x3FF;
    host_.document.AlarmMask2 = 0xFF;
    host_.document.VinUnder = 24.1234567f;  // more digits than the edit shows
    host_.document.T2Low = 37.0f;
    host_.settings.celsius = false;
    page_.SetServiceMode(true);
    page_.Load();

    const struct {
        const char* group;
        const char* box;
        const char* typed;
        int reg;
        float stored;
    } cases[] = {
        {"FAN 1 Current", "Over", "45", reg::Fan1CurrentOver, 2.0f},
        {"Voltage In", "Over", "75", reg::VinOver, 60.0f},
        {"Current Out", "Under", "-4", reg::IoutUnder, 0.0f},
        {"Voltage Internal", "Over", "21", reg::VintOver, 20.0f},
        {"Voltage Internal", "Under", "13", reg::VintUnder, 12.0f},
        {"T1", "High", "194", reg::T1High, 90.0f},  // deg F
        {"T3", "Low", "-300", reg::T3Low, (-100.0f - 32.0f) / 1.8f},
    };
    for (const auto& c : cases) {
        const int row = RowOf(c.group, c.box);
        ASSERT_GE(row, 0) << c.group;
        const int marks = host_.marks;
        Type(page_.Edit(row), QString::fromLatin1(c.typed));
        EXPECT_FLOAT_EQ(GetRegisterFloat(host_.document, c.reg), c.stored) << c.group << " " << c.box;
        EXPECT_EQ(page_.Edit(row).text(), QString::fromLatin1(c.typed));
        EXPECT_GT(host_.marks, marks);
    }
    EXPECT_EQ(host_.document.VinUnder, 24.1234567f);
    EXPECT_EQ(host_.document.T2Low, 37.0f);
    EXPECT_EQ(page_.Unit(RowOf("T2", "Low")).text(), QStringLiteral("°F"));
    EXPECT_EQ(page_.Unit(RowOf("Voltage In", "Over")).text(), QStringLiteral("V"));
}

TEST_F(AlarmPageTest, UncheckingVoltageInUnder_ClearsBit1GreysLampDisablesEdit) {
    host_.document.AlarmMask1 = 0x3FF;
    host_.document.AlarmMask2 = 0xFF;
    page_.Load();
    const int row = RowOf("Voltage In", "Under");
    ASSERT_TRUE(page_.Box(row).isChecked());
    EXPECT_EQ(page_.Lamp(row).LitState(), CLed::kDark);
    EXPECT_TRUE(page_.Edit(row).isEnabled());

    page_.Box(row).click();

    EXPECT_EQ(host_.document.AlarmMask1, 0x3FDu);
    EXPECT_EQ(host_.document.AlarmMask2, 0xFFu);
    EXPECT_EQ(page_.Lamp(row).LitState(), CLed::kGrey);
    EXPECT_EQ(page_.Lamp(row).Colour(), CLed::kRed);
    EXPECT_FALSE(page_.Edit(row).isEnabled());
    EXPECT_TRUE(host_.document.IsModified());
}

TEST_F(AlarmPageTest, OutsideServiceMode_VoltageInternalHiddenAndItsBitsKept) {
    host_.document.AlarmMask1 = 0x0C | 0x01;  // both internal limits and "Over" on
    host_.document.AlarmMask2 = 0xFFFF0000u;  // bits of no box: dropped by a box change
    page_.SetServiceMode(false);
    page_.Load();
    EXPECT_FALSE(page_.ServiceGroup().isVisible());
    const int over = RowOf("Voltage Internal", "Over");
    EXPECT_FALSE(page_.Edit(over).isEnabled());

    page_.Box(RowOf("T4", "Low")).click();
    EXPECT_EQ(host_.document.AlarmMask1, 0x0Du);
    EXPECT_EQ(host_.document.AlarmMask2, 0x80u);
    page_.Box(RowOf("Voltage In", "Over")).click();
    EXPECT_EQ(host_.document.AlarmMask1, 0x0Cu);

    page_.SetServiceMode(true);
    page_.Load();
    EXPECT_TRUE(page_.ServiceGroup().isVisible());
    EXPECT_TRUE(page_.Edit(over).isEnabled());
}

TEST_F(AlarmPageTest, FlashAlarms_LightsTheLampsOfTheLatchedBitsForAQuarterSecond) {
    host_.document.AlarmMask1 = 0;
    host_.document.AlarmMask2 = 0;
    page_.Load();
    const struct {
        uint16_t low;
        uint16_t high;
        std::vector<std::pair<const char*, const char*>> lit;
    } cases[] = {
        {0, 0x0008, {{"T1", "High"}, {"T1", "Low"}}},
        {0, 0x0001, {{"T1", "High"}}},
        {0, 0x0040, {{"T2", "High"}, {"T2", "Low"}}},
        {0, 0x2000, {{"T4", "Low"}}},
        {0x0010 | 0x0080, 0, {{"Voltage In", "Over"}, {"Voltage Internal", "Under"}}},
        {0x0100 | 0x2000, 0, {{"Current Out", "Over"}, {"FAN 2 Current", "Under"}}},
        {0x000F, 0, {}},  // bits 0-3 name no lamp
    };
    for (const auto& c : cases) {
        page_.Load();  // all lamps grey again
        page_.FlashAlarms(c.low, c.high);
        int lit = 0;
        for (int row = 0; row < kAlarmRowCount; ++row) {
            if (page_.Lamp(row).LitState() == CLed::kLit) {
                ++lit;
                EXPECT_EQ(page_.Lamp(row).FlashInterval(), CAlarmViewDlg::kFlashMs);
            }
        }
        EXPECT_EQ(lit, static_cast<int>(c.lit.size())) << c.low << " " << c.high;
        for (const auto& [group, box] : c.lit) {
            EXPECT_EQ(page_.Lamp(RowOf(group, box)).LitState(), CLed::kLit) << group << " " << box;
        }
    }
    // A flashed lamp is dark afterwards, even though its alarm is not enabled.
    const int row = RowOf("T4", "Low");
    EXPECT_TRUE(QTest::qWaitFor([&] { return page_.Lamp(row).LitState() == CLed::kDark; }, 2000));
}

TEST(PageTable, SixTabsInOrder) {
    test::GuiApplication();
    const char* labels[] = {"Base", "Runtime", "Alarm", "Fan", "Sensor", "Regulator"};
    for (int i = 0; i < kPageCount; ++i) {
        EXPECT_STREQ(PageTable()[static_cast<size_t>(i)].label, labels[i]);
        EXPECT_EQ(static_cast<int>(PageTable()[static_cast<size_t>(i)].index), i);
    }
}

}  // namespace
}  // namespace kb70::gui
