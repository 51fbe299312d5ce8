// The Regulator and Fan pages on a document of their own: the fields each
// mode enables and service mode shows, temperatures in Fahrenheit, loop times
// in seconds, the write step with its clamping and range marks, and the
// selectors' bits.

#include <gtest/gtest.h>

#include <QStatusTipEvent>
#include <QTest>

#include <set>
#include <vector>

#include "gui/pages/fan_page.h"
#include "gui/pages/regulator_page.h"
#include "page_fixture.h"
#include "params/registers.h"

namespace kb70::gui {
namespace {

using RegulatorPageTest = test::PageTest<CRegViewDlg>;
using FanPageTest = test::PageTest<CFanViewDlg>;

// The registers of the fields the Regulator page shows.
constexpr int kShownFields[] = {reg::SetPoint, reg::LoopTimeHigh, reg::SetPoint2,      reg::LoopTimeLow,
                                reg::MaxPower, reg::OutDeadBand,  reg::GainHeat,       reg::GainCool,
                                reg::Decay,    reg::AlgoDeadBand, reg::AlgoHysteresis, reg::Kp,
                                reg::Ki,       reg::Kd,           reg::IntegralLimit,  reg::KTr,
                                reg::KTe};

// Records the status tips the fields send to their window.
class TipCatcher : public QObject {
public:
    // Every status tip in arrival order, including the empty tip sent when a hint clears.
    std::vector<QString> tips;

protected:
    // Returning false lets the event go on to the page and the status bar; the filter only
    // watches.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StatusTip) {
            tips.push_back(static_cast<QStatusTipEvent*>(event)->tip());
        }
        return false;
    }
};

TEST_F(RegulatorPageTest, EnabledFieldsPerModeAndLoopControlsOnlyInServiceMode) {
    // A usable ts, so the loop-time fields depend only on the mode and the loop bit.
    host_.document.SampleTime = 0.05f;
    // The mode is in the low bits: 1 enables the base fields, 2 adds the Algo dead band and
    // hysteresis, 4 adds Decay, Kp, Ki and their limits, 5 swaps Ki for Kd, and 6 has both. The
    // loop-time fields need mode 6 with the loop bit and service mode.
    const struct {
        uint32_t flags;
        bool service;
        std::set<int> enabled;
    } cases[] = {
        {0 | kRegLoopMode, true, {}},  // Off: only the selector and ts
        {1, false, {reg::SetPoint, reg::MaxPower, reg::OutDeadBand, reg::GainHeat, reg::GainCool}},
        {2,
         false,
         {reg::SetPoint, reg::MaxPower, reg::OutDeadBand, reg::GainHeat, reg::GainCool, reg::AlgoDeadBand,
          reg::AlgoHysteresis}},
        {4,
         false,
         {reg::SetPoint, reg::MaxPower, reg::OutDeadBand, reg::GainHeat, reg::GainCool, reg::Decay, reg::Kp, reg::Ki,
          reg::IntegralLimit, reg::KTr, reg::KTe}},
        {5,
         false,
         {reg::SetPoint, reg::MaxPower, reg::OutDeadBand, reg::GainHeat, reg::GainCool, reg::Decay, reg::Kp, reg::Kd,
          reg::IntegralLimit, reg::KTr, reg::KTe}},
        {6 | kRegLoopMode,
         true,
         {reg::SetPoint, reg::MaxPower, reg::OutDeadBand, reg::GainHeat, reg::GainCool, reg::Decay, reg::Kp, reg::Ki,
          reg::Kd, reg::IntegralLimit, reg::KTr, reg::KTe, reg::SetPoint2, reg::LoopTimeHigh, reg::LoopTimeLow}},
    };
    for (const auto& c : cases) {
        host_.document.RegFlags = c.flags;
        page_.SetServiceMode(c.service);
        page_.Load();
        EXPECT_EQ(page_.ModeSelector().currentIndex(), static_cast<int>(c.flags & kRegModeMask));
        for (int number : kShownFields) {
            EXPECT_EQ(page_.Field(number)->isEnabled(), c.enabled.count(number) == 1)
                << "flags " << c.flags << " register " << number;
        }
        // In mode 0 the loop-time box is disabled yet still shows the loop bit as checked, as the
        // first case proves.
        EXPECT_EQ(page_.LoopTimeBox().isEnabled(), (c.flags & kRegModeMask) != 0);
        EXPECT_EQ(page_.LoopTimeBox().isChecked(), (c.flags & kRegLoopMode) != 0);
        for (QWidget* w : page_.ServiceWidgets()) {
            EXPECT_EQ(w->isVisible(), c.service) << w->objectName().toStdString();
        }
        EXPECT_TRUE(page_.ModeSelector().isEnabled());
        EXPECT_TRUE(page_.SampleTimeField().isEnabled());
        EXPECT_TRUE(page_.SampleTimeField().isReadOnly());
        // These widgets stay neither visible nor enabled in any mode.
        for (QWidget* w : page_.HiddenWidgets()) {
            EXPECT_FALSE(w->isVisible() || w->isEnabled()) << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(host_.marks, 0);  // loading changes nothing
}

TEST_F(RegulatorPageTest, Fahrenheit_SetPointDeadBandAndHysteresisConvertedZeroUnchanged) {
    host_.settings.celsius = false;
    host_.document.RegFlags = 2;
    host_.document.SetPoint = 20.0f;
    host_.document.AlgoDeadBand = 5.0f;
    host_.document.AlgoHysteresis = 0.0f;
    host_.document.OutDeadBand = 5.0f;  // a percentage: as stored
    page_.Load();
    // 20 deg C is 68 deg F. The dead band 5 shows as 41, converted like a temperature. Hysteresis
    // 0 stays "0".
    EXPECT_EQ(page_.Field(reg::SetPoint)->text(), QStringLiteral("68"));
    EXPECT_EQ(page_.Field(reg::AlgoDeadBand)->text(), QStringLiteral("41"));
    EXPECT_EQ(page_.Field(reg::AlgoHysteresis)->text(), QStringLiteral("0"));
    EXPECT_EQ(page_.Field(reg::OutDeadBand)->text(), QStringLiteral("5"));
    int fahrenheitLabels = 0;
    for (const QLabel* label : page_.findChildren<QLabel*>()) {
        fahrenheitLabels += label->text() == QStringLiteral("°F") ? 1 : 0;
    }
    EXPECT_EQ(fahrenheitLabels, 4);  // St1, St2, the Algo dead-band and hysteresis

    Replace(*page_.Field(reg::SetPoint), QStringLiteral("176"));
    // (176 - 32) / 1.8 = 80 deg C.
    EXPECT_FLOAT_EQ(host_.document.SetPoint, 80.0f);
    // Clamped in the unit shown: 300 deg F stores 200 deg F, as 200 deg F does.
    Replace(*page_.Field(reg::SetPoint), QStringLiteral("300"));
    EXPECT_FLOAT_EQ(host_.document.SetPoint, (200.0f - 32.0f) / 1.8f);
    EXPECT_TRUE(page_.Field(reg::SetPoint)->Marked());
    // 200 deg F is on the bound: same record as the clamped 300, but unmarked.
    Replace(*page_.Field(reg::SetPoint), QStringLiteral("200"));
    EXPECT_FLOAT_EQ(host_.document.SetPoint, (200.0f - 32.0f) / 1.8f);
    EXPECT_FALSE(page_.Field(reg::SetPoint)->Marked());
}

TEST_F(RegulatorPageTest, LoopTimes_ShownAsCountTimesTsStoredTruncatedAndLeftAloneWithoutAUsableTs) {
    host_.document.RegFlags = 6 | kRegLoopMode;
    host_.document.SampleTime = 0.05f;
    host_.document.LoopTimeHigh = 300;
    host_.document.LoopTimeLow = 40;
    page_.SetServiceMode(true);
    page_.Load();
    CFloatEdit& high = *page_.Field(reg::LoopTimeHigh);
    // Loop times are counts of ts: 300 * 0.05 = 15 s and 40 * 0.05 = 2 s.
    EXPECT_EQ(high.text(), QStringLiteral("15"));
    EXPECT_EQ(page_.Field(reg::LoopTimeLow)->text(), QStringLiteral("2"));

    const struct {
        const char* typed;
        uint32_t stored;
    } cases[] = {{"15.2", 304}, {"0.0049", 0}, {"1310700", 26214000}, {"1310701", 26214000}, {"-1", 0}};
    for (const auto& c : cases) {
        Replace(high, QString::fromLatin1(c.typed));
        EXPECT_EQ(host_.document.LoopTimeHigh, c.stored) << c.typed;
    }
    EXPECT_EQ(high.Hint(), QStringLiteral("Enter a number between 0 and 1310700."));
    // Only the edited loop time is written; the low one keeps its count.
    EXPECT_EQ(host_.document.LoopTimeLow, 40u);

    // ts = 0 from a board: only the ts field is marked; loop times are neither
    // converted nor written, and other edits go through without complaint.
    for (float ts : {0.0f, 150.0f}) {
        host_.document.SampleTime = ts;
        host_.document.LoopTimeHigh = 300;
        page_.Load();
        EXPECT_TRUE(page_.SampleTimeField().Marked()) << ts;
        EXPECT_EQ(page_.SampleTimeField().toolTip(), QStringLiteral("Enter a number between 0.05 and 100."));
        EXPECT_FALSE(high.isEnabled());
        // Kp is edited to show that ordinary fields still store while ts is unusable.
        Replace(*page_.Field(reg::Kp), QStringLiteral("12"));
        EXPECT_EQ(host_.document.Kp, 12.0f);
        EXPECT_EQ(host_.document.LoopTimeHigh, 300u);
        EXPECT_EQ(host_.document.SampleTime, ts);  // never written back
        for (int number : kShownFields) {
            EXPECT_FALSE(page_.Field(number)->Marked()) << number;
        }
    }

    // A usable ts: the read-only field is drawn on the page's colour, not as an edit.
    host_.document.SampleTime = 0.05f;
    page_.Load();
    EXPECT_TRUE(page_.SampleTimeField().isReadOnly());
    EXPECT_FALSE(page_.SampleTimeField().Marked());
    // The read-only ts field takes the page's window colour, while an editable field keeps a
    // different base.
    EXPECT_EQ(page_.SampleTimeField().palette().color(QPalette::Base), page_.palette().color(QPalette::Window));
    EXPECT_NE(page_.Field(reg::Kp)->palette().color(QPalette::Base), page_.palette().color(QPalette::Window));
}

TEST_F(RegulatorPageTest, OutOfRange_MarksTheFieldAtOnceStoresItClampedAndLeavingShowsIt) {
    TipCatcher catcher;
    page_.installEventFilter(&catcher);
    host_.document.RegFlags = 6;
    host_.document.SetPoint = 20.0f;
    // Its hidden field is marked on load, but the register is left as it is until that field
    // itself is edited.
    host_.document.MaxEffect = 5000.0f;  // out of its range, hidden: passes through
    host_.document.ComboA = 1.25f;
    page_.Load();
    ASSERT_TRUE(page_.Field(reg::MaxEffect)->Marked());
    // Cleared after loading, so the modified check below proves the St1 edit.
    host_.document.SetModifiedFlag(false);

    CFloatEdit& st1 = *page_.Field(reg::SetPoint);
    Replace(st1, QStringLiteral("250"));
    EXPECT_EQ(host_.document.SetPoint, 200.0f);
    EXPECT_TRUE(st1.Marked());
    EXPECT_EQ(st1.toolTip(), QStringLiteral("Enter a number between -100 and 200."));
    EXPECT_EQ(catcher.tips, std::vector<QString>{QStringLiteral("Enter a number between -100 and 200.")});
    EXPECT_TRUE(host_.document.IsModified());
    EXPECT_EQ(host_.document.MaxEffect, 5000.0f);  // a marked field that was not edited keeps its register
    EXPECT_EQ(host_.document.ComboA, 1.25f);

    // Another field's edit does not announce St1 again, nor store its text a second time.
    host_.document.SetPoint = 21.0f;
    Replace(*page_.Field(reg::Kp), QStringLiteral("3"));
    EXPECT_EQ(host_.document.Kp, 3.0f);
    EXPECT_EQ(host_.document.SetPoint, 21.0f);
    EXPECT_EQ(catcher.tips.size(), 1u);

    // Leaving shows the record's 21, not the typed 250, and sends an empty tip that clears the
    // status bar.
    Leave(st1);
    EXPECT_EQ(st1.text(), QStringLiteral("21"));
    EXPECT_FALSE(st1.Marked());
    EXPECT_TRUE(st1.toolTip().isEmpty());
    ASSERT_EQ(catcher.tips.size(), 2u);
    EXPECT_TRUE(catcher.tips.back().isEmpty());  // the status bar's hint cleared with the mark

    // A text that is no number stores 0; 0 is inside -100 to 200, yet the field is marked.
    Replace(st1, QStringLiteral("abc"));  // a paste that is no number: 0
    EXPECT_TRUE(st1.Marked());
    EXPECT_EQ(host_.document.SetPoint, 0.0f);
}

TEST_F(RegulatorPageTest, ModeSelectorAndLoopTimeBox_WriteOnlyTheirBits) {
    // 0x80 and 0x200 are neither mode nor loop bits; each change below must keep them.
    host_.document.RegFlags = 0x80 | 0x200 | 3;
    page_.SetServiceMode(true);
    page_.Load();
    page_.ModeSelector().setCurrentIndex(5);
    emit page_.ModeSelector().activated(5);
    EXPECT_EQ(host_.document.RegFlags, 0x80u | 0x200u | 5u);
    EXPECT_TRUE(page_.Field(reg::Kd)->isEnabled());
    EXPECT_FALSE(page_.Field(reg::Ki)->isEnabled());
    // One mark per user action: the mode change here, then two clicks on the box for 3 in all.
    EXPECT_EQ(host_.marks, 1);

    page_.LoopTimeBox().click();
    // The click adds 0x100 and enables St2 in mode 5 with service mode.
    EXPECT_EQ(host_.document.RegFlags, 0x80u | 0x200u | 0x100u | 5u);
    EXPECT_TRUE(page_.Field(reg::SetPoint2)->isEnabled());
    page_.LoopTimeBox().click();
    EXPECT_EQ(host_.document.RegFlags, 0x80u | 0x200u | 5u);
    EXPECT_EQ(host_.marks, 3);
}

TEST_F(FanPageTest, ModesEnableTheirFieldsAndFan2AlgoHeatEnablesAll) {
    // The input is in bits 4 to 7: 0x20 is input 2, the third item of the selector.
    host_.document.Fan1Mode = 0x20 | kFanAlgo;  // T3
    host_.document.Fan2Mode = 0x80 | kFanCool;  // bit 7 outside the inputs offered
    page_.Load();
    EXPECT_EQ(page_.ModeSelector(1).count(), 6);
    EXPECT_EQ(page_.ModeSelector(2).count(), 7);
    EXPECT_EQ(page_.ModeSelector(2).itemText(6), QStringLiteral("Algo heat"));
    EXPECT_EQ(page_.InputSelector(1).currentIndex(), 2);
    // 0x80 is input 8, past the offered items, so the selector shows no choice.
    EXPECT_EQ(page_.InputSelector(2).currentIndex(), -1);  // input 8: no item
    for (int number = reg::Fan1SetPoint; number <= reg::Fan1HighSpeed; ++number) {
        EXPECT_TRUE(page_.Field(number)->isEnabled()) << number;
    }
    for (int number = reg::Fan2SetPoint; number <= reg::Fan2LowSpeed; ++number) {
        EXPECT_FALSE(page_.Field(number)->isEnabled()) << number;
    }
    // In the cool mode only the high speed of fan 2 is enabled, and its input selector is off.
    EXPECT_TRUE(page_.Field(reg::Fan2HighSpeed)->isEnabled());
    EXPECT_FALSE(page_.InputSelector(2).isEnabled());

    // Fan 2 to "Algo heat": every one of its fields; fan 1 keeps its bits.
    page_.ModeSelector(2).setCurrentIndex(kFanAlgoHeat);
    emit page_.ModeSelector(2).activated(kFanAlgoHeat);
    EXPECT_EQ(host_.document.Fan2Mode, 0x80u | kFanAlgoHeat);
    EXPECT_EQ(host_.document.Fan1Mode, 0x20u | kFanAlgo);
    for (int number = reg::Fan2SetPoint; number <= reg::Fan2HighSpeed; ++number) {
        EXPECT_TRUE(page_.Field(number)->isEnabled()) << number;
    }
    EXPECT_TRUE(page_.InputSelector(2).isEnabled());

    page_.InputSelector(2).setCurrentIndex(3);
    emit page_.InputSelector(2).activated(3);
    // Choosing input 3 replaces 0x80 with 0x30, so the whole input nibble is rewritten and the
    // mode bits stay.
    EXPECT_EQ(host_.document.Fan2Mode, 0x30u | kFanAlgoHeat);

    page_.ModeSelector(1).setCurrentIndex(kFanOff);
    emit page_.ModeSelector(1).activated(kFanOff);
    // Off clears the mode bits but keeps fan 1's input 0x20.
    EXPECT_EQ(host_.document.Fan1Mode, 0x20u);
    EXPECT_FALSE(page_.Field(reg::Fan1HighSpeed)->isEnabled());
    EXPECT_EQ(host_.marks, 3);
}

TEST_F(FanPageTest, FieldsConvertTemperaturesAndStoreClampedWhileMarked) {
    host_.settings.celsius = false;
    host_.document.Fan2Mode = kFanAlgoHeat;
    host_.document.Fan2SetPoint = 25.0f;
    host_.document.Fan2DeadBand = 5.0f;
    host_.document.Fan2LowSpeed = 6.0f;
    page_.Load();
    // 25 deg C is 77 deg F, and the dead band 5 shows as 41. Low speed is in volts and is shown as
    // stored.
    EXPECT_EQ(page_.Field(reg::Fan2SetPoint)->text(), QStringLiteral("77"));
    EXPECT_EQ(page_.Field(reg::Fan2DeadBand)->text(), QStringLiteral("41"));
    EXPECT_EQ(page_.Field(reg::Fan2LowSpeed)->text(), QStringLiteral("6"));

    Replace(*page_.Field(reg::Fan2LowSpeed), QStringLiteral("61"));  // 0 to 60 V
    EXPECT_EQ(host_.document.Fan2LowSpeed, 60.0f);
    EXPECT_TRUE(page_.Field(reg::Fan2LowSpeed)->Marked());
    Replace(*page_.Field(reg::Fan2SetPoint), QStringLiteral("50"));
    EXPECT_FLOAT_EQ(host_.document.Fan2SetPoint, 10.0f);
    // Editing the set point does not store the marked low-speed text again; it stays at the
    // clamped 60.
    EXPECT_EQ(host_.document.Fan2LowSpeed, 60.0f);
    Leave(*page_.Field(reg::Fan2SetPoint));  // leaving any field loads the page
    // The load that leaving triggers reformats every field, so the marked low speed now shows its
    // stored 60 and loses its mark.
    EXPECT_EQ(page_.Field(reg::Fan2LowSpeed)->text(), QStringLiteral("60"));
    EXPECT_FALSE(page_.Field(reg::Fan2LowSpeed)->Marked());
}

}  // namespace
}  // namespace kb70::gui
