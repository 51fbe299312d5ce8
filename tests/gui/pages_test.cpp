// The Base and Alarm pages on a document of their own: every edit reaches the
// record at once, clamped into its field's range, and marks the document; a
// value out of range or not a number is marked meanwhile; temperatures
// convert, masks follow the boxes, the alarm lamps flash by the error word.

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/page_set.h"
#include "page_fixture.h"
#include "params/document.h"
#include "params/registers.h"

namespace kb70::gui {
namespace {

using BasePageTest = test::PageTest<CBaseViewDlg>;
using AlarmPageTest = test::PageTest<CAlarmViewDlg>;

// --- Base ---------------------------------------------------------------------------

TEST_F(BasePageTest, SetPointEdits_StoreClampedValuesAtOnceAndMarkTheRestInTheDisplayUnit) {
    host_.document.RegFlags = 3;  // a regulator mode: St1 editable
    host_.document.SetPoint = 10.0f;
    // SetUp loaded the page from the default document, so loading again picks up the regulator
    // mode and set point written above; otherwise St1 could still be disabled.
    page_.Load();
    ASSERT_TRUE(page_.SetPointEdit().isEnabled());

    // The cases run in turn on the same field. In Fahrenheit the text is clamped first and
    // converted after: "300" becomes 200 deg F and stores (200 - 32) / 1.8, about 93.3 deg C,
    // while "176" is in range and stores exactly 80. "-100" sits on the bound and stays unmarked,
    // so the range includes its ends.
    const struct {
        bool celsius;
        const char* text;
        float stored;  // the record afterwards: the value clamped into -100 to 200 in the unit shown
        bool marked;
    } cases[] = {
        {true, "42.5", 42.5f, false},
        {true, "250", 200.0f, true},
        {true, "-150", -100.0f, true},
        {false, "176", 80.0f, false},
        {false, "300", (200.0f - 32.0f) / 1.8f, true},
        {false, "0", 0.0f, false},
        {true, "", 0.0f, true},
        {true, "-100", -100.0f, false},
        {true, "-", 0.0f, true},
    };
    for (const auto& c : cases) {
        host_.settings.celsius = c.celsius;
        // Clearing the flag and counting marks per case proves that each edit marks the document
        // itself, not an earlier one.
        host_.document.SetModifiedFlag(false);
        const int marks = host_.marks;
        // Replace puts in the whole text at once, so only its final value matters; no prefixes are
        // stored.
        Replace(page_.SetPointEdit(), QString::fromLatin1(c.text));
        EXPECT_FLOAT_EQ(host_.document.SetPoint, c.stored) << c.text;
        EXPECT_EQ(page_.SetPointEdit().Marked(), c.marked) << c.text;
        // Even a marked text stays as typed; the field is reformatted only when it is left.
        EXPECT_EQ(page_.SetPointEdit().text().toStdString(), c.text);  // the field keeps what was typed
        EXPECT_TRUE(host_.document.IsModified()) << c.text;
        EXPECT_GT(host_.marks, marks) << c.text;
        EXPECT_EQ(page_.SetPointEdit().toolTip().toStdString(), c.marked ? "Enter a number between -100 and 200." : "")
            << c.text;
    }

    // Leaving the marked field shows the record's value.
    Leave(page_.SetPointEdit());
    // The last case was "-", which stored 0 in Celsius, so leaving shows that record value.
    EXPECT_EQ(page_.SetPointEdit().text(), QStringLiteral("0"));
    EXPECT_FALSE(page_.SetPointEdit().Marked());

    // Typed key by key, the last keystroke decides: "250" stores 200, not the prefix 25.
    Type(page_.SetPointEdit(), QStringLiteral("250"));
    // Type empties the field and sends "2", "5", "0" one by one: "25" is stored on the way, then
    // "250" clamps to 200 and marks. The unit is still Celsius from the last case.
    EXPECT_FLOAT_EQ(host_.document.SetPoint, 200.0f);
    EXPECT_TRUE(page_.SetPointEdit().Marked());

    // Loading shows the stored value in the unit: 80 deg C is 176 deg F.
    host_.document.SetPoint = 80.0f;
    host_.settings.celsius = false;
    page_.Load();
    // (80 * 1.8) + 32 = 176, shown without decimals.
    EXPECT_EQ(page_.SetPointEdit().text(), QStringLiteral("176"));
    EXPECT_FALSE(page_.SetPointEdit().Marked());
    EXPECT_EQ(page_.UnitLabel().text(), QStringLiteral("°F"));
}

TEST_F(BasePageTest, LoadingChangesNothingAndRegulatorOffDisablesSetPoint) {
    host_.document.RegFlags = 0;
    // The record holds CR LF line ends; the editor shows them as plain newlines.
    host_.document.Comment = "line one\r\nline two";
    page_.Load();
    EXPECT_FALSE(page_.SetPointEdit().isEnabled());
    EXPECT_EQ(page_.CommentEdit().toPlainText(), QStringLiteral("line one\nline two"));
    // Loading fills the fields without calling MarkModified, so neither the counter nor the
    // document flag moves.
    EXPECT_EQ(host_.marks, 0);
    EXPECT_FALSE(host_.document.IsModified());

    // Mode 5 enables St1 again, as mode 3 did above; only mode 0 disabled it here.
    host_.document.RegFlags = 5;
    page_.Load();
    EXPECT_TRUE(page_.SetPointEdit().isEnabled());
}

TEST_F(BasePageTest, SensorChoiceAndComment_ChangeOnlyTheirFields) {
    // A full copy of the record, so every untouched field can be compared after the edits.
    const VHFile1 before = host_.document.Record();
    ASSERT_EQ(page_.SensorSelector().count(), kSensorEntryCount);
    EXPECT_EQ(page_.SensorSelector().itemText(1).toStdString(), before.Sensor1.Entries[1].Name.Str());

    page_.SensorSelector().setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // test emits it as a user's choice would.
    emit page_.SensorSelector().activated(3);
    EXPECT_EQ(host_.document.Sensor1.SelectedEntry, 3);
    EXPECT_EQ(host_.document.Sensor1.Entries, before.Sensor1.Entries);
    EXPECT_EQ(host_.document.Sensor2, before.Sensor2);
    EXPECT_EQ(host_.marks, 1);

    page_.CommentEdit().setFocus();
    page_.CommentEdit().selectAll();
    QTest::keyClicks(&page_.CommentEdit(), QStringLiteral("a"));
    // Enter goes into the text as a line break and is stored as CR LF, unlike the number fields
    // where Return leaves the field.
    QTest::keyClick(&page_.CommentEdit(), Qt::Key_Return);  // Enter makes a new line
    QTest::keyClicks(&page_.CommentEdit(), QStringLiteral("b"));
    EXPECT_EQ(host_.document.Comment, "a\r\nb");
    // Each keystroke (a, Enter, b) marks the document at least once; the exact count is not
    // pinned.
    EXPECT_GE(host_.marks, 3);
    EXPECT_EQ(host_.document.SetPoint, before.SetPoint);
}

// --- Alarm -----------------------------------------------------------------------------

int RowOf(const char* group, const char* box) {
    // Linear search over the alarm table by group and box label. It gives -1 when none matches;
    // the limits test asserts on that before using the row.
    for (int i = 0; i < kAlarmRowCount; ++i) {
        if (std::string_view(AlarmRows()[static_cast<size_t>(i)].group) == group &&
            std::string_view(AlarmRows()[static_cast<size_t>(i)].box) == box) {
            return i;
        }
    }
    return -1;
}

TEST_F(AlarmPageTest, LimitEdits_StoreClampedMarkOutOfRangeAndWriteOnlyTheEditedLimit) {
    host_.document.AlarmMask1 = 0x3FF;
    host_.document.AlarmMask2 = 0xFF;
    // Checked unchanged at the end: editing other limits must not write back a rounded display
    // value.
    host_.document.VinUnder = 24.1234567f;  // more digits than the edit shows
    host_.document.T2Low = 37.0f;
    host_.settings.celsius = false;
    // Service mode enables the Voltage Internal rows, which the cases edit.
    page_.SetServiceMode(true);
    page_.Load();

    // In Fahrenheit, T1 High "194" stores (194 - 32) / 1.8 = 90 deg C. "45" above the current
    // limit clamps to 2, and "2" on the bound is unmarked.
    const struct {
        const char* group;
        const char* box;
        const char* typed;
        int reg;
        float stored;
        bool marked;
    } cases[] = {
        {"FAN 1 Current", "Over", "45", reg::Fan1CurrentOver, 2.0f, true},
        {"FAN 1 Current", "Over", "2", reg::Fan1CurrentOver, 2.0f, false},
        {"Voltage In", "Over", "75", reg::VinOver, 60.0f, true},
        {"Current Out", "Under", "-4", reg::IoutUnder, 0.0f, true},
        {"Voltage Internal", "Over", "20", reg::VintOver, 20.0f, false},
        {"Voltage Internal", "Under", "13", reg::VintUnder, 12.0f, true},
        {"T1", "High", "194", reg::T1High, 90.0f, false},  // deg F
        {"T3", "Low", "-40", reg::T3Low, -40.0f, false},
        // -100 deg C, but the range holds in deg F: -100 deg F
        {"T3", "Low", "-148", reg::T3Low, (-100.0f - 32.0f) / 1.8f, true},
    };
    for (const auto& c : cases) {
        const int row = RowOf(c.group, c.box);
        ASSERT_GE(row, 0) << c.group;
        const int marks = host_.marks;
        Replace(page_.Edit(row), QString::fromLatin1(c.typed));
        EXPECT_FLOAT_EQ(GetRegisterFloat(host_.document, c.reg), c.stored) << c.group << " " << c.box;
        EXPECT_EQ(page_.Edit(row).Marked(), c.marked) << c.group << " " << c.box;
        EXPECT_EQ(page_.Edit(row).text(), QString::fromLatin1(c.typed));
        EXPECT_GT(host_.marks, marks);
    }
    // The last FAN 1 Current Over edit was "2", in range, so its hint is gone; T3 Low kept "-148"
    // and stays marked.
    EXPECT_EQ(page_.Edit(RowOf("FAN 1 Current", "Over")).toolTip(), QString());
    EXPECT_EQ(page_.Edit(RowOf("T3", "Low")).toolTip(), QStringLiteral("Enter a number between -100 and 200."));
    EXPECT_EQ(host_.document.VinUnder, 24.1234567f);
    EXPECT_EQ(host_.document.T2Low, 37.0f);
    EXPECT_EQ(page_.Unit(RowOf("T2", "Low")).text(), QStringLiteral("°F"));
    EXPECT_EQ(page_.Unit(RowOf("Voltage In", "Over")).text(), QStringLiteral("V"));

    // Loading shows the record's values and clears the marks.
    page_.Load();
    // The stored -73.3 deg C converts back to -100 deg F; the unit is still Fahrenheit.
    EXPECT_EQ(page_.Edit(RowOf("T3", "Low")).text(), QStringLiteral("-100"));
    EXPECT_FALSE(page_.Edit(RowOf("T3", "Low")).Marked());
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

    // 0x3FF with bit 1 cleared is 0x3FD; the second mask is untouched.
    EXPECT_EQ(host_.document.AlarmMask1, 0x3FDu);
    EXPECT_EQ(host_.document.AlarmMask2, 0xFFu);
    // The disabled lamp turns grey but keeps its red colour for when it is enabled again.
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

    // T4 Low starts unchecked because the low byte of the second mask is 0. Checking it rebuilds
    // that mask from the boxes, so the high bits of no box are lost while the hidden internal bits
    // 0x0C of the first mask survive.
    page_.Box(RowOf("T4", "Low")).click();
    EXPECT_EQ(host_.document.AlarmMask1, 0x0Du);
    EXPECT_EQ(host_.document.AlarmMask2, 0x80u);
    page_.Box(RowOf("Voltage In", "Over")).click();
    // Unchecking Voltage In Over clears bit 0: 0x0D becomes 0x0C.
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
        // With both masks 0, loading greys every lamp, so each case counts only the lamps it lit
        // itself.
        page_.Load();  // all lamps grey again
        // High bit 0x0008 lights both T1 lamps while 0x0001 lights only T1 High; low bits 0 to 3
        // light nothing.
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
    // After the flash the lamp goes dark rather than back to grey; the wait allows up to 2 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page_.Lamp(row).LitState() == CLed::kDark; }, 2000));
}

TEST(PageTable, SixTabsInOrder) {
    // No fixture here, so the application object is made before the table is read.
    test::GuiApplication();
    const char* labels[] = {"Base", "Runtime", "Alarm", "Fan", "Sensor", "Regulator"};
    // Each entry's label and index must match its position.
    for (int i = 0; i < kPageCount; ++i) {
        EXPECT_STREQ(PageTable()[static_cast<size_t>(i)].label, labels[i]);
        EXPECT_EQ(static_cast<int>(PageTable()[static_cast<size_t>(i)].index), i);
    }
}

}  // namespace
}  // namespace kb70::gui
