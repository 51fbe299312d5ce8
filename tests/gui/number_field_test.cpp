// The one rule of the number fields on every page kind (Base, Alarm,
// Regulator, Fan): each keystroke stores the typed number clamped into the
// field's range (a text that is no number stores 0, clamped), the field is
// marked while its text is outside the range or no number, and leaving it
// shows the stored value. A typed or pasted decimal comma is a point.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QStatusTipEvent>
#include <QTest>

#include <functional>

#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/fan_page.h"
#include "gui/pages/regulator_page.h"
#include "page_fixture.h"
#include "params/registers.h"

namespace kb70::gui {
namespace {

enum class Kind { Base, Alarm, Regulator, Fan };

struct FieldCase {
    const char* name;   // the case, for the test's name
    Kind kind;          // the page
    const char* field;  // the field's object name
    int reg;            // the register it edits
    bool celsius;
    const char* keys;  // typed into the emptied field key by key; '\r' leaves it (Enter)
    const char* shown;
    bool marked;
    float stored;  // the register afterwards, deg C for temperatures
};
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// The four pages on one document, every field enabled.
class PagesOnOneDocument : public ::testing::Test {
protected:
    void SetUp() override {
        host_.document.RegFlags = 6;  // PID: every regulator field, St1 on the Base page
        host_.document.AlarmMask1 = 0x3FF;
        host_.document.AlarmMask2 = 0xFF;
        host_.document.Fan1Mode = kFanAlgo;
        host_.document.SetPoint = 20.0f;
    }

    CPage& Show(Kind kind) {
        CPage* pages[] = {&base_, &alarm_, &regulator_, &fan_};
        CPage& page = *pages[static_cast<int>(kind)];
        page.SetView(&host_);
        page.show();  // becoming visible loads it
        return page;
    }

    bool application_ = (test::GuiApplication(), true);
    test::FakeHost host_;
    CBaseViewDlg base_;
    CAlarmViewDlg alarm_;
    CRegViewDlg regulator_;
    CFanViewDlg fan_;
};

class NumberFieldRule : public PagesOnOneDocument, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(NumberFieldRule, EachKeystrokeStoresTheClampedNumberAndLeavingShowsIt) {
    const FieldCase& c = GetParam();
    host_.settings.celsius = c.celsius;
    CPage& page = Show(c.kind);
    auto* edit = page.findChild<CFloatEdit*>(QLatin1String(c.field));
    ASSERT_NE(edit, nullptr) << c.field;
    ASSERT_TRUE(edit->isEnabled()) << c.field;

    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const char* key = c.keys; *key != '\0'; ++key) {
        if (*key == '\r') {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            QTest::keyClicks(edit, QString(QLatin1Char(*key)));
        }
    }
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    EXPECT_EQ(edit->Marked(), c.marked);
    EXPECT_EQ(edit->toolTip().isEmpty(), !c.marked);
    EXPECT_FLOAT_EQ(GetRegisterFloat(host_.document, c.reg), c.stored);
    EXPECT_TRUE(host_.document.IsModified());
}

constexpr float F(float fahrenheit) { return (fahrenheit - 32.0f) / 1.8f; }

INSTANTIATE_TEST_SUITE_P(
    Pages, NumberFieldRule,
    ::testing::Values(
        FieldCase{"BaseAboveRangeStoresTheTop", Kind::Base, "St1", reg::SetPoint, true, "250", "250", true, 200.0f},
        FieldCase{"BaseLeavingShowsTheStoredValue", Kind::Base, "St1", reg::SetPoint, true, "250\r", "200", false,
                  200.0f},
        FieldCase{"BaseBelowRange", Kind::Base, "St1", reg::SetPoint, true, "-150", "-150", true, -100.0f},
        FieldCase{"BaseEmptiedStoresZero", Kind::Base, "St1", reg::SetPoint, true, "", "", true, 0.0f},
        FieldCase{"BaseLoneMinusStoresZero", Kind::Base, "St1", reg::SetPoint, true, "-", "-", true, 0.0f},
        FieldCase{"BaseDecimalComma", Kind::Base, "St1", reg::SetPoint, true, "25,5", "25.5", false, 25.5f},
        FieldCase{"BaseFahrenheitClampedInTheUnitShown", Kind::Base, "St1", reg::SetPoint, false, "393\r", "200", false,
                  F(200.0f)},
        FieldCase{"AlarmAboveRange", Kind::Alarm, "FAN 1 Current Over", reg::Fan1CurrentOver, true, "45", "45", true,
                  2.0f},
        FieldCase{"AlarmDecimalComma", Kind::Alarm, "FAN 1 Current Over", reg::Fan1CurrentOver, true, "1,5", "1.5",
                  false, 1.5f},
        FieldCase{"AlarmFahrenheitBelowRange", Kind::Alarm, "T1 High", reg::T1High, false, "-148", "-148", true,
                  F(-100.0f)},
        FieldCase{"RegulatorAboveRange", Kind::Regulator, "St1", reg::SetPoint, true, "250", "250", true, 200.0f},
        FieldCase{"RegulatorLeavingShowsTheStoredValue", Kind::Regulator, "St1", reg::SetPoint, true, "250\r", "200",
                  false, 200.0f},
        FieldCase{"RegulatorFahrenheit", Kind::Regulator, "St1", reg::SetPoint, false, "393", "393", true, F(200.0f)},
        FieldCase{"RegulatorDecimalComma", Kind::Regulator, "Propotional (kP)", reg::Kp, true, "2,5", "2.5", false,
                  2.5f},
        FieldCase{"RegulatorEmptiedStoresTheBottomAboveZero", Kind::Regulator, "Lowpass Tr (kTr)", reg::KTr, true, "",
                  "", true, 0.05f},
        FieldCase{"RegulatorCutExponentStoresItsNumber", Kind::Regulator, "Propotional (kP)", reg::Kp, true, "3e", "3e",
                  true, 3.0f},
        FieldCase{"FanAboveRange", Kind::Fan, "FAN 1 Low Speed Voltage", reg::Fan1LowSpeed, true, "75", "75", true,
                  60.0f},
        FieldCase{"FanLeavingShowsTheStoredValue", Kind::Fan, "FAN 1 Low Speed Voltage", reg::Fan1LowSpeed, true,
                  "75\r", "60", false, 60.0f},
        FieldCase{"FanFahrenheitSetPoint", Kind::Fan, "FAN 1 Set Point", reg::Fan1SetPoint, false, "50", "50", false,
                  F(50.0f)}),
    [](const ::testing::TestParamInfo<FieldCase>& field) { return std::string(field.param.name); });

// The hint names the field's own bounds, in the status bar too, and goes
// away with the mark.
TEST_F(PagesOnOneDocument, MarkAnnouncesTheFieldsBoundsAndClearsWithAGoodValue) {
    CPage& page = Show(Kind::Fan);
    auto* edit = page.findChild<CFloatEdit*>(QStringLiteral("FAN 1 Low Speed Voltage"));
    ASSERT_NE(edit, nullptr);
    std::vector<QString> tips;
    struct TipFilter : QObject {
        std::function<void(const QString&)> seen;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::StatusTip) {
                seen(static_cast<QStatusTipEvent*>(event)->tip());
            }
            return false;
        }
    } filter;
    filter.seen = [&](const QString& tip) { tips.push_back(tip); };
    page.installEventFilter(&filter);

    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("61"));  // "6" is good, "61" is outside 0 to 60
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Enter a number between 0 and 60."));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(tips, (std::vector<QString>{QStringLiteral("Enter a number between 0 and 60."), QString()}));
    EXPECT_FALSE(edit->Marked());
    EXPECT_EQ(host_.document.Fan1LowSpeed, 6.0f);
}

// A pasted number with a decimal comma reads as with a point.
TEST_F(PagesOnOneDocument, PastedDecimalCommaIsAPoint) {
    CPage& page = Show(Kind::Regulator);
    auto* edit = page.findChild<CFloatEdit*>(QStringLiteral("Propotional (kP)"));
    ASSERT_NE(edit, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("-12,75"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("-12.75"));
    EXPECT_EQ(host_.document.Kp, -12.75f);
    EXPECT_FALSE(edit->Marked());
}

}  // namespace
}  // namespace kb70::gui
