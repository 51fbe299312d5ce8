// The Sensor page and the calibration dialog: entry choice, Edit through the
// dialog with its mode switch, copy and paste between sensors with the
// question, the keys and the summary's context menu that act only on the
// focused selector, and the dialog's number and name rules.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>

#include <deque>
#include <functional>

#include "gui/dialogs/temp_setup.h"
#include "gui/pages/sensor_page.h"
#include "page_fixture.h"
#include "params/registers.h"
#include "params/sensor_model.h"

namespace kb70::gui {
namespace {

// Scripted answers; an unexpected question fails the test.
class ScriptedSensorDialogs final : public SensorPageDialogs {
public:
    // Each call records the question, then consumes the next scripted answer from the front. With
    // no answer left it reports a failure and answers false, so a test that forgets to script an
    // answer sees the page act as on No.
    bool AskYesNo(QWidget*, const QString& question) override {
        questions.push_back(question);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << question.toStdString();
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Every call is counted, accepted or not. A real CTempSetup is built from the page's fields
    // and driven by edit_dialog. The fields are copied back only when that returns true, so with
    // no edit_dialog set the edit behaves like a cancel.
    bool EditCalibration(QWidget*, SensorEditFields& fields) override {
        ++edits;
        CTempSetup dialog(fields);
        const bool ok = edit_dialog ? edit_dialog(dialog) : false;
        if (ok) {
            fields = dialog.Fields();
        }
        return ok;
    }
    // Stands in for showing the menu. It returns the first action whose text equals popup_choice
    // exactly, mnemonic ampersands included. It returns null, as if the menu were dismissed, when
    // nothing matches.
    QAction* PopUp(QMenu& menu, const QPoint&) override {
        for (QAction* action : menu.actions()) {
            if (action->text() == popup_choice) {
                return action;
            }
        }
        return nullptr;
    }

    std::deque<bool> answers;
    std::vector<QString> questions;
    // Counts EditCalibration calls, so a test can prove the dialog was never opened.
    int edits = 0;
    std::function<bool(CTempSetup&)> edit_dialog;  // works the dialog, true for OK
    QString popup_choice;
};

class SensorPageTest : public test::PageTest<CSensorViewDlg> {
protected:
    // The dialogs are installed before anything can ask a question. Activation is awaited so that
    // focus and key clicks reach the page's widgets. The modified flag is cleared so that any
    // later IsModified() being true comes from the test's own action.
    void SetUp() override {
        test::PageTest<CSensorViewDlg>::SetUp();
        page_.SetDialogs(&dialogs_);
        page_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page_));
        host_.document.SetModifiedFlag(false);
    }

    // Asserts that focus really landed, because the page's copy and paste act only on the focused
    // selector. A failed setFocus would otherwise make later expectations pass or fail for the
    // wrong reason.
    void Focus(QWidget& widget) {
        widget.setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(widget.hasFocus());
    }

    ScriptedSensorDialogs dialogs_;
};

TEST_F(SensorPageTest, ShowsEachSensorsEntriesSelectionAndSummaryAndAChoiceMarksTheDocument) {
    const VHFile1& record = host_.document.Record();
    for (int n = 1; n <= kSensorCount; ++n) {
        EXPECT_EQ(page_.Selector(n).count(), kSensorEntryCount);
        EXPECT_EQ(page_.Selector(n).currentIndex(), SelectedEntryOf(record, n));
        EXPECT_EQ(page_.Summary(n).text().toStdString(),
                  EntrySummary(SelectedEntryOf(record, n), SelectedEntryLong(record, n)));
    }
    EXPECT_TRUE(page_.Selector(1).hasFocus());  // showing the page

    // Changing the index from code does not emit activated in Qt, so the test emits it itself to
    // stand for the user's choice.
    page_.Selector(2).setCurrentIndex(5);
    emit page_.Selector(2).activated(5);
    EXPECT_EQ(host_.document.Sensor2.SelectedEntry, 5);
    EXPECT_EQ(page_.Summary(2).text().toStdString(), EntrySummary(5, host_.document.Sensor2.Entries[5]));
    EXPECT_TRUE(host_.document.IsModified());
}

TEST_F(SensorPageTest, CopySensor1Pt1000PasteIntoSensor3_PtEntryWithoutAuxWords) {
    host_.document.Sensor1.SelectedEntry = 5;  // "PT1000"
    host_.document.Sensor3.SelectedEntry = 2;
    // Load re-reads the document into the page after the test changed the selected entries
    // directly.
    page_.Load();
    ASSERT_EQ(host_.document.Sensor1.Entries[5].Name.Str(), "PT1000");

    Focus(page_.Selector(1));
    // Copying takes the selected entry of the focused selector into the page's buffer and leaves
    // the document unmodified.
    QTest::keyClick(&page_.Selector(1), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(page_.CopyBuffer(), host_.document.Sensor1.Entries[5]);
    EXPECT_FALSE(host_.document.IsModified());

    dialogs_.answers = {true};
    Focus(page_.Selector(3));
    // Ctrl+Shift+V also pastes. The question names the target's selected entry by its index, 2,
    // not by its name.
    QTest::keyClick(&page_.Selector(3), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(dialogs_.questions,
              std::vector<QString>{QStringLiteral("Would you like to replace sensor data 2 with new data?")});
    const SensorEntryShort& pasted = host_.document.Sensor3.Entries[2];
    // Sensor 1 holds the long layout and sensor 3 the short one, so the pasted entry equals the
    // short conversion. For a PT entry the coefficients sit in the TLow, RLow and TMid slots:
    // 0.003908, -5.775e-07 and 1000.
    EXPECT_EQ(pasted, ToShortEntry(host_.document.Sensor1.Entries[5]));
    EXPECT_EQ(pasted.Mode, kSensorModePt);
    EXPECT_FLOAT_EQ(pasted.TLow, 0.003908f);
    EXPECT_FLOAT_EQ(pasted.RLow, -5.775e-07f);
    EXPECT_FLOAT_EQ(pasted.TMid, 1000.0f);
    EXPECT_TRUE(host_.document.IsModified());
    EXPECT_EQ(page_.Summary(3).text().toStdString(), EntrySummary(2, pasted));

    // A copy from sensor 3 carries the long layout's aux words 10 and 128.
    QTest::keyClick(&page_.Selector(3), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(page_.CopyBuffer().Aux1, 10);
    EXPECT_EQ(page_.CopyBuffer().Aux2, 128);
}

// With nothing copied yet, the buffer still holds EmptyCopyBuffer's contents. EditPaste returns
// true even when No is answered, because a focused selector handled the command. No leaves the
// record untouched and marks nothing.
TEST_F(SensorPageTest, PasteBeforeAnyCopyAndNo_TheQuestionDecides) {
    const VHFile1 before = host_.document.Record();
    Focus(page_.Selector(4));
    dialogs_.answers = {false};
    EXPECT_TRUE(page_.EditPaste());
    EXPECT_EQ(host_.document.Record(), before);
    EXPECT_FALSE(host_.document.IsModified());
    EXPECT_EQ(host_.marks, 0);

    dialogs_.answers = {true};
    EXPECT_TRUE(page_.EditPaste());
    const SensorEntryShort& pasted = host_.document.Sensor4.Selected();
    // Pasting the untouched buffer gives mode 0, gain 1, offset 0 and zero coefficients. Mode 0
    // makes the summary end with its unknown-mode line.
    EXPECT_EQ(pasted.Name.Str(), "Unkown");
    EXPECT_EQ(pasted.Mode, 0u);
    EXPECT_EQ(pasted.Gain, 1.0f);
    EXPECT_EQ(pasted.Offset, 0.0f);
    EXPECT_EQ(pasted.RHigh, 0.0f);
    EXPECT_TRUE(page_.Summary(4).text().endsWith(QStringLiteral("\nUnknown mode")));
    EXPECT_TRUE(host_.document.IsModified());
}

// With focus on an Edit button, neither the keys nor the Edit menu's commands act. The false
// returns tell the caller that the page did not handle them.
TEST_F(SensorPageTest, KeysAndEditCommandsDoNothingWithoutAFocusedSelector) {
    const VHFile1 before = host_.document.Record();
    Focus(page_.EditButton(2));
    QTest::keyClick(&page_.EditButton(2), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&page_.EditButton(2), Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(page_.EditPaste());  // the Edit menu's Paste
    EXPECT_FALSE(page_.EditCopy());
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_EQ(page_.CopyBuffer(), EmptyCopyBuffer());
    EXPECT_EQ(host_.document.Record(), before);
    EXPECT_EQ(dialogs_.edits, 0);
}

// Focus starts on selector 1, so a paste that still reached sensor 1 would show up in the last
// expectation.
TEST_F(SensorPageTest, ContextMenuOnASummaryFocusesItsSelectorSoPasteReachesThatSensor) {
    host_.document.Sensor2.SelectedEntry = 3;
    page_.Load();
    Focus(page_.Selector(1));
    dialogs_.popup_choice = QStringLiteral("Paste");
    dialogs_.answers = {true};
    QLabel& summary = page_.Summary(2);
    const QPoint local = summary.rect().center();
    // The event goes to the page, not the label, so the point is mapped into page coordinates. The
    // page finds the summary under it and focuses that summary's selector before the menu's choice
    // runs.
    QContextMenuEvent onSummary(QContextMenuEvent::Mouse, summary.mapTo(&page_, local), summary.mapToGlobal(local));
    QApplication::sendEvent(&page_, &onSummary);
    EXPECT_TRUE(page_.Selector(2).hasFocus());
    // The question names entry 3, sensor 2's selected entry. Sensor 1 still equals a default
    // record, so the paste reached only sensor 2.
    EXPECT_EQ(dialogs_.questions, std::vector<QString>{ReplaceSensorDataQuestion(3)});
    EXPECT_EQ(host_.document.Sensor2.Entries[3].Name.Str(), "Unkown");
    EXPECT_EQ(host_.document.Sensor1, VHFile1().Sensor1);

    // Elsewhere on the page: no menu.
    dialogs_.popup_choice = QStringLiteral("Copy");
    // A right click on Edit button 4 opens no menu. So even with Copy scripted, the buffer stays
    // empty and focus stays on selector 2.
    const QPoint button = page_.EditButton(4).rect().center();
    QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, page_.EditButton(4).mapTo(&page_, button),
                                page_.EditButton(4).mapToGlobal(button));
    QApplication::sendEvent(&page_, &elsewhere);
    EXPECT_TRUE(page_.Selector(2).hasFocus());
    EXPECT_EQ(page_.CopyBuffer(), EmptyCopyBuffer());
}

TEST_F(SensorPageTest, EditingAnNtcEntryIntoPt_StoresMode0x10AndZerosAndCancelChangesNothing) {
    host_.document.Sensor2.SelectedEntry = 1;                         // "NTC type A"
    host_.document.Sensor2.Entries[1].Mode = kSensorModeNtc | 0x100;  // a bit the edit drops
    page_.Load();
    const VHFile1 before = host_.document.Record();

    // A cancelled edit leaves the record and the modified flag as they were.
    dialogs_.edit_dialog = [](CTempSetup&) { return false; };
    page_.EditButton(2).click();
    EXPECT_EQ(host_.document.Record(), before);
    EXPECT_FALSE(host_.document.IsModified());

    // The dialog opens in mode index 0, showing the T/R fields. Choosing index 1 hides TLow and
    // shows CoefA, CoefB and Ro with the defaults checked below. The dialog is accepted and its
    // result is returned as the OK answer.
    dialogs_.edit_dialog = [](CTempSetup& dialog) {
        EXPECT_EQ(dialog.ModeSelector().currentIndex(), 0);
        EXPECT_FALSE(dialog.NumberEdit(CTempSetup::CoefA).isVisibleTo(&dialog));
        dialog.ModeSelector().setCurrentIndex(1);
        EXPECT_TRUE(dialog.NumberEdit(CTempSetup::CoefA).isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.NumberEdit(CTempSetup::TLow).isVisibleTo(&dialog));
        EXPECT_EQ(dialog.NumberEdit(CTempSetup::CoefA).text(), QStringLiteral("0.003908"));
        EXPECT_EQ(dialog.NumberEdit(CTempSetup::CoefB).text(), QStringLiteral("-5.775e-07"));
        EXPECT_EQ(dialog.NumberEdit(CTempSetup::Ro).text(), QStringLiteral("100"));
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    page_.EditButton(2).click();
    const SensorEntryShort& edited = host_.document.Sensor2.Entries[1];
    // The PT values are stored as CoefA in TLow, CoefB in RLow and Ro in TMid, and the other three
    // slots are zeroed. The mode becomes kSensorModePt without the extra 0x100 bit, and the name
    // is kept.
    EXPECT_EQ(edited.Mode, kSensorModePt);
    EXPECT_FLOAT_EQ(edited.TLow, 0.003908f);
    EXPECT_FLOAT_EQ(edited.RLow, -5.775e-07f);
    EXPECT_FLOAT_EQ(edited.TMid, 100.0f);
    EXPECT_EQ(edited.RMid, 0.0f);
    EXPECT_EQ(edited.THigh, 0.0f);
    EXPECT_EQ(edited.RHigh, 0.0f);
    EXPECT_EQ(edited.Name, before.Sensor2.Entries[1].Name);
    EXPECT_TRUE(host_.document.IsModified());
    EXPECT_TRUE(page_.Summary(2).text().contains(QStringLiteral("\nPT mode\n")));
}

TEST(TempSetup, SixDigitsRefusesANonNumberOnOkAndLimitsTheName) {
    // A QApplication must exist before any widget is built.
    test::GuiApplication();
    SensorEditFields fields;
    fields.Name = "NTC type A";
    fields.Gain = 1.23456789;
    fields.TLow = 253.15;
    fields.RLow = 29875.8;
    CTempSetup dialog(fields);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Change Temperature Calibration Data"));
    // Values are shown with six significant digits: 1.23456789 becomes 1.23457, and 29875.8,
    // already six digits, is unchanged. ModeSelection defaults to 0, so TLow is shown and Ro
    // hidden.
    EXPECT_EQ(dialog.NumberEdit(CTempSetup::Gain).text(), QStringLiteral("1.23457"));
    EXPECT_EQ(dialog.NumberEdit(CTempSetup::RLow).text(), QStringLiteral("29875.8"));
    EXPECT_TRUE(dialog.NumberEdit(CTempSetup::TLow).isVisible());
    EXPECT_FALSE(dialog.NumberEdit(CTempSetup::Ro).isVisible());

    CFloatEdit& offset = dialog.NumberEdit(CTempSetup::Offset);
    offset.selectAll();
    QTest::keyClick(&offset, Qt::Key_Backspace);  // empty: not a number, marked at once
    EXPECT_TRUE(offset.Marked());
    EXPECT_EQ(dialog.HintLabel().text(), QStringLiteral("Enter a number."));
    dialog.NumberEdit(CTempSetup::Gain).setFocus();
    // With a marked field, accept keeps the dialog open and leaves the result Rejected. Focus
    // moves to the marked field even though it had been put on Gain.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(offset.hasFocus());

    // Typing a valid number into the emptied field clears both the mark and the hint at once.
    QTest::keyClicks(&offset, QStringLiteral("-0.5"));
    EXPECT_FALSE(offset.Marked());
    EXPECT_TRUE(dialog.HintLabel().text().isEmpty());
    QLineEdit& name = dialog.NameEdit();
    name.selectAll();
    // 300 characters are typed, but the name field stops at 255.
    QTest::keyClicks(&name, QString(300, u'n'));
    EXPECT_EQ(name.text().size(), 255);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dialog.Fields().Offset, -0.5);
    EXPECT_DOUBLE_EQ(dialog.Fields().Gain, 1.23457);  // a value passes rounded to 6 digits
    EXPECT_EQ(dialog.Fields().Name, std::string(255, 'n'));
    // The mode selection was never touched, so it comes back as 0.
    EXPECT_EQ(dialog.Fields().ModeSelection, 0);
}

}  // namespace
}  // namespace kb70::gui
