// The Runtime page, the floating RuntimeData window and the Global Setup
// dialog in the main window without a board: the View menu's check item,
// page edits in the title and the document, and what OK and Cancel of the
// setup dialog change (answered by a timer, as the operator would).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "gui/dialogs/global_setup.h"
#include "gui/dialogs/runtime_view.h"
#include "gui/pages/base_page.h"
#include "gui/pages/runtime_page.h"
#include "gui/widgets/colour_ref.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/scope_ctrl.h"
#include "gui_test_support.h"
#include "shell_fixture.h"

namespace kb70::gui {
namespace {

using test::FrameFixture;

class RuntimeShellTest : public FrameFixture {
protected:
    CRuntimeViewDlg& Runtime() {
        CRuntimeViewDlg* page = View().RuntimePage();
        EXPECT_NE(page, nullptr);
        return *page;
    }

    // Runs "Global setup" with `answer` acting on the open dialog; returns the
    // status line shown while the dialog was open.
    QString RunSetup(const std::function<void(CGlobalSetup&)>& answer) {
        QString line_while_open;
        const test::ModalAnswer<CGlobalSetup> answered([&](CGlobalSetup& dialog) {
            line_while_open = View().StatusLineLabel().text();
            answer(dialog);
        });
        EXPECT_TRUE(BoardIdle());
        Trigger(Command::GlobalSetup);
        EXPECT_TRUE(answered.Answered()) << "no Global Setup dialog";
        EXPECT_TRUE(BoardIdle());
        return line_while_open;
    }
};

TEST_F(RuntimeShellTest, RuntimeviewMenuItem_CheckedWhileTheFloatingWindowIsShown) {
    Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    QAction* item = Frame().Action(Command::RuntimeView);
    ASSERT_NE(item, nullptr);
    Frame().UpdateCommandStates();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());

    Trigger(Command::RuntimeView);
    EXPECT_TRUE(Runtime().FloatingWindowShown());
    EXPECT_TRUE(item->isChecked());
    // Closing the window with its close box clears the check at once.
    Runtime().FloatingWindow().close();
    EXPECT_FALSE(item->isChecked());
    // A double-click on the page's chart shows it too.
    View().Tabs().setCurrentIndex(static_cast<int>(PageIndex::Runtime));
    QTest::mouseDClick(&Runtime().Chart(), Qt::LeftButton);
    EXPECT_TRUE(item->isChecked());
    Trigger(Command::RuntimeView);
    EXPECT_FALSE(Runtime().FloatingWindowShown());
    EXPECT_FALSE(item->isChecked());
}

TEST_F(RuntimeShellTest, PageEdits_MarkTheTitleAndANewDocumentResetsTheTable) {
    View().Tabs().setCurrentIndex(static_cast<int>(PageIndex::Runtime));
    Runtime().List().item(2, CRuntimeViewDlg::kCheckColumn)->setCheckState(Qt::Checked);
    EXPECT_TRUE(document_.Channels()[2].Enabled);
    EXPECT_TRUE(Frame().windowTitle().endsWith(" *"));

    dialogs_.save_answers.push_back(SaveAnswer::No);
    Trigger(Command::FileNew);
    EXPECT_FALSE(document_.Channels()[2].Enabled);
    EXPECT_EQ(Runtime().List().item(2, CRuntimeViewDlg::kCheckColumn)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(Runtime().Chart().ChannelEnabled(2));
}

TEST_F(RuntimeShellTest, GlobalSetupCancel_ChangesNothingAndNamesThePort) {
    const GlobalSettings before = View().Settings();
    const QString line = RunSetup([](CGlobalSetup& dialog) {
        dialog.SetDefaultColours();
        dialog.PenWidth().setText("5");
        dialog.reject();
    });
    EXPECT_EQ(line, " Open global setup view, and search for serial ports...");
    EXPECT_EQ(View().Settings(), before);
    EXPECT_TRUE(WaitFor([&] { return View().StatusLineLabel().text() == " Port COM1 at 115200, status = closed"; }))
        << View().StatusLineLabel().text().toStdString();
}

TEST_F(RuntimeShellTest, GlobalSetupOk_UnitPenColoursAndSettingsTakeEffectAtOnce) {
    RunSetup([](CGlobalSetup& dialog) {
        dialog.Fahrenheit().setChecked(true);
        dialog.Ieee().setChecked(true);
        dialog.PenWidth().setText("5");
        dialog.BaudSelector().setCurrentIndex(dialog.BaudSelector().findText("9600"));
        dialog.PortSelector().setEditText("/dev/ttyUSB7");
        dialog.SetDefaultColours();
        dialog.accept();
    });
    const GlobalSettings& settings = View().Settings();
    EXPECT_FALSE(settings.celsius);
    EXPECT_TRUE(settings.ieee);
    EXPECT_EQ(settings.pen_size, 5);
    EXPECT_EQ(settings.speed, 9600);
    EXPECT_EQ(settings.port, "/dev/ttyUSB7");
    EXPECT_TRUE(WaitFor([&] {
        return View().StatusLineLabel().text() == " Port /dev/ttyUSB7 at 9600, status = closed";
    })) << View().StatusLineLabel().text().toStdString();
    for (QLabel* label : View().TemperatureUnitLabels()) {
        EXPECT_EQ(label->text(), QStringLiteral("°F"));
    }
    EXPECT_EQ(qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base))->UnitLabel().text(), QStringLiteral("°F"));
    EXPECT_EQ(Runtime().Chart().PenWidth(), 5);
    EXPECT_EQ(Runtime().FloatingWindow().Chart().PenWidth(), 5);

    // A colour chosen in the dialog reaches the charts and the list.
    RunSetup([](CGlobalSetup& dialog) {
        dialog.ColourList().setCurrentCell(kChartColourFirstChannel + 1, 0);
        // The picker is the colour dialog.
        const test::ModalAnswer<QColorDialog> picked([](QColorDialog& picker) {
            picker.setCurrentColor(QColor(0, 0, 255));
            picker.accept();
        });
        dialog.PickColour(kChartColourFirstChannel + 1);
        EXPECT_TRUE(picked.Answered());
        dialog.accept();
    });
    EXPECT_EQ(View().Settings().colours[kChartColourFirstChannel + 1], 0xFF0000u);
    EXPECT_EQ(Runtime().Chart().ChannelColour(1), QColor(0, 0, 255));
    EXPECT_EQ(Runtime().FloatingWindow().Chart().ChannelColour(1), QColor(0, 0, 255));
    EXPECT_EQ(Runtime().List().item(1, CRuntimeViewDlg::kItemColumn)->foreground().color(), QColor(0, 0, 255));
}

}  // namespace
}  // namespace kb70::gui
