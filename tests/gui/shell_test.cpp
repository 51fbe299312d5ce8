// The main window without a board: commands and their texts, the title, the
// document commands with their questions, the About box's service mode, the
// log file commands and their save dialog, the command line, the recent
// files, the hand-over to a running instance, the splash window and the
// lock key panes.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <map>
#include <thread>

#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/print/report_printer.h"
#include "gui/resources/artwork.h"
#include "gui/shell/about_dialog.h"
#include "gui/shell/command_line.h"
#include "gui/shell/lock_keys.h"
#include "gui/shell/recent_files.h"
#include "gui/shell/single_instance.h"
#include "gui/shell/splash_screen.h"
#include "gui/widgets/colour_tabs.h"
#include "params/registers.h"
#include "shell_fixture.h"

namespace kb70::gui {
namespace {

using test::FrameFixture;

// Collects the texts of a menu's actions, skipping separators. A submenu entry such as "Recent
// File" appears under its own text.
QStringList MenuItemTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    return texts;
}

// --- commands -----------------------------------------------------------------

TEST_F(FrameFixture, MenusToolbarAndAccelerators_AsTheTablesGiveThem) {
    // The menu bar's actions are in display order. menus[i]->menu() below relies on that order.
    const QList<QAction*> menus = Frame().menuBar()->actions();
    QStringList titles;
    for (QAction* menu : menus) {
        titles << menu->text();
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Regulator", "&Setup", "&Logfile", "&Help"}));
    EXPECT_EQ(MenuItemTexts(menus[0]->menu()),
              (QStringList{"&New", "&Open...", "&Save", "Save &As...", "Revert to default", "&Print...",
                           "Print Pre&view", "P&rint Setup...", "&Export as PDF...", "Recent File", "E&xit"}));
    EXPECT_EQ(MenuItemTexts(menus[1]->menu()), (QStringList{"&Undo", "Cu&t", "&Copy", "&Paste"}));
    EXPECT_EQ(MenuItemTexts(menus[2]->menu()), (QStringList{"&Toolbar", "&Status Bar", "Runtimeview"}));
    EXPECT_EQ(MenuItemTexts(menus[3]->menu()),
              (QStringList{"&Connect", "&Disconnect", "Sto&p", "Download &parameters", "&Get parameters",
                           "&Save to FLASH", "&Read from FLASH", "Set &FLASH to default", "Re&boot regulator",
                           "&New firmware...", "&Autotune..."}));
    EXPECT_EQ(MenuItemTexts(menus[4]->menu()), (QStringList{"&Global setup"}));
    EXPECT_EQ(MenuItemTexts(menus[5]->menu()), (QStringList{"&Start", "Sto&p"}));
    EXPECT_EQ(MenuItemTexts(menus[6]->menu()), (QStringList{"&About VA_Zodararer..."}));

    // Within a menu (and along the menu bar) every mnemonic letter is one entry's, so
    // Alt and the letter choose it at once. The one exception is the pair of the board
    // commands "Sto&p" and "Download &parameters", whose texts are the program's own.
    QList<QMenu*> levels = {nullptr};
    // A null level stands for the menu bar itself, whose entries are the top-level menu actions.
    for (QAction* menu : menus) {
        levels << menu->menu();
    }
    for (QMenu* level : levels) {
        const QList<QAction*> entries = level == nullptr ? menus : level->actions();
        std::map<QChar, QStringList> owners;
        for (QAction* entry : entries) {
            const QString text = entry->text();
            // Finds each text's first real mnemonic. "&&" is an escaped ampersand, so the search
            // skips two characters past it. The letter is upper-cased so that "&p" and "&P" clash.
            // For example, "Save &As..." gives 'A'.
            for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'&', i + 2)) {
                if (text.at(i + 1) != u'&') {
                    owners[text.at(i + 1).toUpper()] << text;
                    break;
                }
            }
        }
        // Each letter may have one owner. The exception is skipped only when exactly those two
        // texts, in that order, share a letter.
        for (const auto& [letter, texts] : owners) {
            if (texts == QStringList{"Sto&p", "Download &parameters"}) {
                continue;
            }
            EXPECT_EQ(texts.size(), 1) << (level == nullptr ? "menu bar" : level->title().toStdString()) << ": "
                                       << texts.join(", ").toStdString();
        }
    }

    QList<int> buttons;
    for (QAction* action : Frame().ToolBar().actions()) {
        // A tool button is identified by its object name after the first seven characters, read as
        // a number. Separators count as 0, and so would a name whose rest is not a number, since
        // toInt returns 0 then.
        buttons << (action->isSeparator() ? 0 : action->objectName().mid(7).toInt());
    }
    EXPECT_EQ(buttons, (QList<int>{57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 57607, 0, 32771, 32783, 0, 32784,
                                   32785, 0, 32786, 32787, 32788}));
    EXPECT_EQ(Frame().ToolBar().iconSize(), QSize(16, 15));

    const struct {
        Command command;
        QList<QKeySequence> keys;
    } accelerators[] = {
        {Command::EditCopy, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
        {Command::EditCut, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}},
        {Command::EditPaste, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
        {Command::EditUndo, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
        {Command::FileNew, {QKeySequence("Ctrl+N")}},
        {Command::FileOpen, {QKeySequence("Ctrl+O")}},
        {Command::FilePrint, {QKeySequence("Ctrl+P")}},
        {Command::FileSave, {QKeySequence("Ctrl+S")}},
        {Command::NextPane, {QKeySequence("F6")}},
        {Command::PreviousPane, {QKeySequence("Shift+F6")}},
        {Command::SendButton, {QKeySequence("Ctrl+Return"), QKeySequence("Ctrl+Enter")}},
    };
    // The whole shortcut list is compared in order, so the first key of each pair must be the
    // primary one.
    for (const auto& accelerator : accelerators) {
        EXPECT_EQ(Frame().Action(accelerator.command)->shortcuts(), accelerator.keys)
            << static_cast<int>(accelerator.command);
    }

    const struct {
        Command command;
        const char* prompt;
        const char* tooltip;
    } texts[] = {
        {Command::RevertToDefault, "Revert all data to default", "Revert all data to default"},
        {Command::ConnectTool, "Connect to the regulator", "Connect RS232"},
        {Command::GetVersion, "Get version", "Get version"},
        {Command::LogToggle, "Start or stop logg file", "Start or stop logg file"},
        {Command::NewFirmware, "Download new Firmware to regualtor", "New Firmware"},
    };
    // Status tip and tooltip are checked separately, since they can differ, as for ConnectTool.
    for (const auto& text : texts) {
        EXPECT_EQ(Frame().Action(text.command)->statusTip(), QString::fromLatin1(text.prompt));
        EXPECT_EQ(Frame().Action(text.command)->toolTip(), QString::fromLatin1(text.tooltip));
    }
    EXPECT_EQ(Frame().IdlePane().text(), QStringLiteral("Idle, waiting for user. For Help, press F1"));
    EXPECT_EQ(Frame().ConnectionPane().text(), QStringLiteral("CONN: Offline"));
}

TEST_F(FrameFixture, CommandStates_WithoutPortOnlyConnectAndTheBoardlessCommands) {
    // States are recomputed first so that they reflect a frame with no port open.
    Frame().UpdateCommandStates();
    for (Command command :
         {Command::Connect, Command::ConnectTool, Command::GlobalSetup, Command::NewFirmware, Command::FilePrint,
          Command::FilePrintPreview, Command::EditUndo, Command::EditCut, Command::LogStart, Command::LogToggle}) {
        EXPECT_TRUE(Frame().Action(command)->isEnabled()) << static_cast<int>(command);
    }
    for (Command command :
         {Command::Disconnect, Command::DisconnectTool, Command::GetVersion, Command::Stop, Command::DownloadParameters,
          Command::GetParameters, Command::SaveToFlash, Command::ReadFromFlash, Command::FlashToDefault,
          Command::Reboot, Command::SendButton, Command::LogStop}) {
        EXPECT_FALSE(Frame().Action(command)->isEnabled()) << static_cast<int>(command);
    }
    // The view's four board buttons are disabled too while no board is connected.
    for (QPushButton* button : {static_cast<QPushButton*>(&View().StopButton()), &View().StartButton(),
                                &View().SendButton(), &View().RetrieveButton()}) {
        EXPECT_FALSE(button->isEnabled());
    }
    // Undo and Cut are enabled and change nothing.
    Trigger(Command::EditUndo);
    // Undo and Cut are triggered only to show that they leave the document unmodified.
    Trigger(Command::EditCut);
    EXPECT_FALSE(document_.IsModified());
}

// --- title, pages, service mode ------------------------------------------------------

TEST_F(FrameFixture, Title_DocumentVersionServiceModeAndModifiedMark) {
    // The title is the document title, then the program name and version, with " *" appended once
    // modified.
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - VA_Zodararer 1.0.1"));
    auto* base = qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base));
    ASSERT_NE(base, nullptr);
    // RegFlags is set and the view refreshed, so the pages show it before the set point is typed.
    document_.RegFlags = 1;
    View().RefreshView();
    base->SetPointEdit().selectAll();  // a value in range: stored, so the document is modified
    QTest::keyClicks(&base->SetPointEdit(), QStringLiteral("5"));
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - VA_Zodararer 1.0.1 *"));

    // The About box was opened with service mode off, and its true answer switches service mode
    // on. " SERVICE MODE" then goes before the modified mark, and the alarm page follows the view.
    dialogs_.about_result = true;
    Trigger(Command::About);
    EXPECT_EQ(dialogs_.about_opened_with, false);
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - VA_Zodararer 1.0.1 SERVICE MODE *"));
    EXPECT_TRUE(View().ServiceMode());
    auto* alarm = qobject_cast<CAlarmViewDlg*>(View().Page(PageIndex::Alarm));
    ASSERT_NE(alarm, nullptr);
    EXPECT_TRUE(alarm->ServiceMode());

    // The second About is opened with service mode on, and its false answer turns service mode off
    // everywhere again.
    dialogs_.about_result = false;
    Trigger(Command::About);
    EXPECT_EQ(dialogs_.about_opened_with, true);
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - VA_Zodararer 1.0.1 *"));
    EXPECT_FALSE(alarm->ServiceMode());
}

TEST_F(FrameFixture, Fahrenheit_UnitLabelsOfReadoutsAndPages) {
    // Fahrenheit changes every readout unit label and the base page's label. Index 5 below expects
    // at least six readout labels.
    View().SetCelsius(false);
    for (QLabel* label : View().TemperatureUnitLabels()) {
        EXPECT_EQ(label->text(), QStringLiteral("°F"));
    }
    auto* base = qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base));
    EXPECT_EQ(base->UnitLabel().text(), QStringLiteral("°F"));
    View().SetCelsius(true);
    EXPECT_EQ(View().TemperatureUnitLabels()[5]->text(), QStringLiteral("°C"));
}

// --- documents -------------------------------------------------------------------------

class DocumentTest : public FrameFixture {
protected:
    // Writes a .vh file into the temporary directory with the given set point and VinOver,
    // RegFlags 3 and an empty channel table. It uses EXPECT rather than ASSERT, so the path is
    // returned even if saving failed.
    QString Write(const char* name, float set_point, float vin_over) {
        VHFile1 record;
        record.SetPoint = set_point;
        record.VinOver = vin_over;
        record.RegFlags = 3;
        ChannelTable channels;
        const QString path = dir_.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(SaveVhFile(path, record, channels).Ok);
        return path;
    }
    QTemporaryDir dir_;
};

// On a modified document New first asks to save. Cancel keeps the values and the modified flag,
// while No resets to defaults and clears the flag.
TEST_F(DocumentTest, NewOnAModifiedDocument_AsksAndCancelKeepsEverything) {
    document_.SetPoint = 33.0f;
    document_.MarkModified();
    dialogs_.save_answers = {SaveAnswer::Cancel};
    Trigger(Command::FileNew);
    EXPECT_EQ(dialogs_.questions, (std::vector<QString>{QStringLiteral("Save changes to Untitled?")}));
    EXPECT_EQ(document_.SetPoint, 33.0f);
    EXPECT_TRUE(document_.IsModified());

    dialogs_.save_answers = {SaveAnswer::No};
    Trigger(Command::FileNew);
    EXPECT_NE(document_.SetPoint, 33.0f);
    EXPECT_FALSE(document_.IsModified());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - VA_Zodararer 1.0.1"));

    // Yes on an untitled document asks for a name, and cancelling that keeps the document.
    document_.SetPoint = 44.0f;
    document_.MarkModified();
    dialogs_.save_answers = {SaveAnswer::Yes};
    // With no save path, the save dialog counts as cancelled, so New is abandoned and 44 stays.
    // The proposed name is the title with .vh added.
    dialogs_.save_path.reset();
    Trigger(Command::FileNew);
    EXPECT_EQ(document_.SetPoint, 44.0f);
    EXPECT_TRUE(dialogs_.proposed_save.endsWith(QStringLiteral("Untitled.vh")));

    dialogs_.save_answers = {SaveAnswer::Yes};
    dialogs_.save_path = dir_.filePath(QStringLiteral("kept"));
    Trigger(Command::FileNew);
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("kept.vh"))));  // ".vh" added to a bare name
    // Once saved, New goes ahead and resets the set point.
    EXPECT_NE(document_.SetPoint, 44.0f);
}

// The alarm page is shown first to prove that opening a document switches back to the Base page.
TEST_F(DocumentTest, OpenWhileAlarmShown_SelectsBaseAndShowsTheNewValues) {
    const QString path = Write("bench.vh", 55.5f, 48.0f);
    View().Tabs().setCurrentIndex(static_cast<int>(PageIndex::Alarm));
    dialogs_.open_path = path;
    Trigger(Command::FileOpen);

    EXPECT_EQ(View().Tabs().currentIndex(), static_cast<int>(PageIndex::Base));
    auto* base = qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base));
    // The opened values reach both pages: 55.5 on Base, and VinOver 48 as "48" without decimals.
    // The title becomes the file name, and the recent list gets the absolute path.
    EXPECT_EQ(base->SetPointEdit().text(), QStringLiteral("55.5"));
    auto* alarm = qobject_cast<CAlarmViewDlg*>(View().Page(PageIndex::Alarm));
    EXPECT_EQ(alarm->Edit(0).text(), QStringLiteral("48"));
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("bench.vh - VA_Zodararer 1.0.1"));
    EXPECT_EQ(Frame().RecentFiles().Files(), QStringList{QFileInfo(path).absoluteFilePath()});
}

TEST_F(DocumentTest, DamagedFileAtStart_GivesTheMessageAndAnEmptyDocument) {
    const QString path = dir_.filePath(QStringLiteral("damaged.vh"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("VH\x22\x11garbage");
    file.close();
    document_.SetPoint = 12.0f;

    Frame().Documents().OpenAtStart(path);

    // One error message is shown, starting "Error". The set point changed before the open is gone:
    // the document is an untitled default record and unmodified.
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].first, MessageSeverity::Error);
    EXPECT_TRUE(dialogs_.messages[0].second.startsWith(QStringLiteral("Error")));
    EXPECT_EQ(document_.Title(), QStringLiteral("Untitled"));
    EXPECT_EQ(document_.Record(), VHFile1());
    EXPECT_FALSE(document_.IsModified());

    // A missing file from the recent list: its message, and the entry is dropped.
    Frame().RecentFiles().Add(dir_.filePath(QStringLiteral("gone.vh")));
    // Opening a missing file fails with a second message and drops that path from the recent list,
    // leaving it empty.
    EXPECT_FALSE(Frame().Documents().OpenPath(dir_.filePath(QStringLiteral("gone.vh"))));
    EXPECT_TRUE(Frame().RecentFiles().Files().isEmpty());
    EXPECT_EQ(dialogs_.messages.size(), 2u);
}

// The file URL makes the drag-enter accepted, and the drop opens the file as the document.
TEST_F(DocumentTest, DroppedFileIsOpenedAndClosingAsksAboutAModifiedDocument) {
    const QString path = Write("dropped.vh", 21.5f, 30.0f);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Frame(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Frame(), &drop);
    EXPECT_EQ(document_.SetPoint, 21.5f);
    EXPECT_EQ(document_.Title(), QStringLiteral("dropped.vh"));

    // The frame is shown so that isVisible tells whether close really went through. Cancel refuses
    // the close, and No lets it happen without saving.
    Frame().show();
    document_.MarkModified();
    dialogs_.save_answers = {SaveAnswer::Cancel};
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(dialogs_.questions.back(), QStringLiteral("Save changes to dropped.vh?"));
    dialogs_.save_answers = {SaveAnswer::No};
    EXPECT_TRUE(Frame().close());
    EXPECT_FALSE(Frame().isVisible());
}

// Drags onto a control of the window, as the window system delivers them.
bool DropOn(QWidget& target, const QMimeData& data) {
    // Returns false as soon as the drag-enter is refused, as the window system would deliver
    // nothing more. Otherwise the result is whether the drop itself was accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// A file dropped on a control opens as a document, as on the rest of the
// window (the Notes box and a number field would take its "file:///..." text);
// plain text dropped on the Notes box stays text.
TEST_F(DocumentTest, FileDroppedOnAControlOpensAndTextDroppedOnNotesStays) {
    // The Notes box is dropped on through its viewport, where a text edit receives drops. Each
    // file gets its own set point (22.5, then 23.5), so the checks prove that each drop opened its
    // own file. The notes text must equal the file's comment, with no URL text inserted.
    auto* base = qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base));
    const struct {
        const char* file;
        QWidget* target;
    } drops[] = {{"on-notes.vh", base->CommentEdit().viewport()}, {"on-st1.vh", &base->SetPointEdit()}};
    float set_point = 22.5f;
    for (const auto& d : drops) {
        const QString path = Write(d.file, set_point, 30.0f);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        data.setText(QUrl::fromLocalFile(path).toString());  // as file managers offer it
        EXPECT_TRUE(DropOn(*d.target, data)) << d.file;
        EXPECT_EQ(document_.Title().toStdString(), d.file);
        EXPECT_EQ(document_.SetPoint, set_point);
        EXPECT_FALSE(document_.IsModified()) << d.file;
        EXPECT_EQ(base->CommentEdit().toPlainText().toStdString(), document_.Comment);  // no "file:///..." in it
        set_point += 1.0f;
    }

    // A plain-text drop goes into the notes and modifies the document. The title stays on-st1.vh
    // because nothing was opened.
    const std::string before = document_.Comment;
    QMimeData text;
    text.setText(QStringLiteral("dropped words"));
    EXPECT_TRUE(DropOn(*base->CommentEdit().viewport(), text));
    EXPECT_EQ(document_.Comment, "dropped words" + before);  // at the start, where it was dropped
    EXPECT_TRUE(document_.IsModified());
    EXPECT_EQ(document_.Title(), QStringLiteral("on-st1.vh"));
}

// An empty clipboard, or one whose data has no format, pastes nothing into
// the Notes box by any way there is to paste (Qt's own paste crashed on it).
TEST_F(DocumentTest, NotesBox_PastesNothingFromAnEmptyClipboardWhicheverWay) {
    auto* base = qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base));
    CPlainTextEdit& notes = base->CommentEdit();
    const QString before = notes.toPlainText();
    Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    notes.setFocus();
    // Two passes: first a cleared clipboard, then one holding a QMimeData with no formats, which
    // the clipboard takes ownership of. Each pass tries every way to paste and then a drop with no
    // data.
    for (const bool formatless : {false, true}) {
        if (formatless) {
            QApplication::clipboard()->setMimeData(new QMimeData);
        } else {
            QApplication::clipboard()->clear();
        }
        QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(&notes, Qt::Key_Insert, Qt::ShiftModifier);
        notes.paste();                                                            // the context menu's Paste
        QTest::mouseClick(notes.viewport(), Qt::MiddleButton, {}, QPoint(5, 5));  // the X11 selection's paste
        const std::unique_ptr<QMenu> menu(notes.createStandardContextMenu());
        for (QAction* action : menu->actions()) {
            // The standard context menu's paste entry, found by its object name, must not be
            // enabled.
            EXPECT_FALSE(action->objectName() == QStringLiteral("edit-paste") && action->isEnabled());
        }
        QMimeData nothing;
        EXPECT_FALSE(DropOn(*notes.viewport(), nothing));
        EXPECT_EQ(notes.toPlainText(), before) << formatless;
        EXPECT_FALSE(document_.IsModified()) << formatless;
    }
    // Something to paste still pastes.
    QApplication::clipboard()->setText(QStringLiteral("bench 3"));
    notes.selectAll();
    QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(document_.Comment, "bench 3");
}

// The last ViewServices argument is a port for this run only. The view uses it, but closing writes
// the profile's original port back, with Celsius saved as 0.
TEST(PortForThisRun, IsUsedButNotWrittenBack) {
    test::GuiApplication();
    QTemporaryDir dir;
    QSettings profile(dir.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
    CZO_ZivarerizDoc document;
    test::ScriptedDialogs dialogs;
    LogFileDialog chooser([](const QString&, const QString&) { return std::nullopt; },
                          [](const QString&) { return true; });
    ViewSettings settings;
    settings.settings.port = QStringLiteral("/dev/ttyS3");
    settings.settings.celsius = false;
    {
        // The frame lives in its own scope so that it is closed and destroyed before the profile
        // is read.
        CMainFrame frame(document, settings,
                         ViewServices{dialogs, chooser, &profile, QStringLiteral("/tmp/kb70-this-run")});
        EXPECT_EQ(frame.View().Settings().port, QStringLiteral("/tmp/kb70-this-run"));
        frame.show();
        EXPECT_TRUE(frame.close());
    }
    profile.sync();
    EXPECT_EQ(profile.value(QStringLiteral("Global/PORT")).toString(), QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(profile.value(QStringLiteral("Global/CELSIUS")).toInt(), 0);
}

// --- the About box ----------------------------------------------------------------------

TEST(AboutBox, ServiceCombinationOnTheSmallLogoOnly) {
    test::GuiApplication();
    // The box is built with service mode off, and the service label stays hidden.
    CAboutDlg about(false);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_FALSE(about.ServiceLabel().isVisible());
    const QPoint onLogo = about.SmallLogo().rect().center();
    const Qt::KeyboardModifiers combination = Qt::ControlModifier | Qt::ShiftModifier;

    // A Ctrl+Shift double-click on the small logo switches service mode on and shows the label.
    QTest::mouseDClick(&about.SmallLogo(), Qt::LeftButton, combination, onLogo);
    EXPECT_TRUE(about.ServiceMode());
    EXPECT_TRUE(about.ServiceLabel().isVisible());

    // In this sequence each double-click sets service mode to whether it matched. Ctrl alone, or a
    // double-click off the logo, turns it off again.
    QTest::mouseDClick(&about.SmallLogo(), Qt::LeftButton, Qt::ControlModifier, onLogo);  // one key short
    EXPECT_FALSE(about.ServiceMode());
    QTest::mouseDClick(&about.SmallLogo(), Qt::LeftButton, combination, onLogo);
    QTest::mouseDClick(&about, Qt::LeftButton, combination, QPoint(5, 5));  // off the logo
    EXPECT_FALSE(about.ServiceMode());
    EXPECT_FALSE(about.ServiceLabel().isVisible());

    const QPoint logoInBox = about.SmallLogo().mapTo(&about, onLogo);
    // Extra modifiers such as Alt still count as long as Ctrl and Shift are both held, but two
    // buttons at once do not.
    EXPECT_TRUE(about.IsServiceDoubleClick(logoInBox, Qt::LeftButton, combination | Qt::AltModifier));
    EXPECT_FALSE(about.IsServiceDoubleClick(logoInBox, Qt::LeftButton | Qt::RightButton, combination));
    // Built with true, the box starts in service mode.
    CAboutDlg on(true);
    EXPECT_TRUE(on.ServiceMode());
}

// --- printing -----------------------------------------------------------------------------

TEST_F(FrameFixture, ExportAsPdf_WritesTheDocumentsReportWhereTheOperatorChose) {
    // The chooser answers a bare name, so the export adds .pdf. The file must begin with the PDF
    // header, and exporting leaves the document unmodified.
    QTemporaryDir dir;
    QString proposed;
    View().ReportPrinter().SetSaveFileChooser([&](QWidget*, const QString& proposal) {
        proposed = proposal;
        return dir.filePath(QStringLiteral("report"));
    });
    Trigger(Command::FileExportPdf);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".pdf"))) << proposed.toStdString();
    QFile pdf(dir.filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_FALSE(document_.IsModified());
}

// --- log file commands ---------------------------------------------------------------------

TEST_F(FrameFixture, LogFileCommands_ProposeNamesAndFollowTheRecording) {
    QTemporaryDir dir;
    // A reset choice makes the log chooser cancel. The status line is reported through queued
    // signals, so the test waits for it, and logging stays off.
    log_choice_.reset();
    Trigger(Command::LogStart);
    EXPECT_EQ(log_proposals_, (std::vector<std::string>{"LoggFile001"}));
    EXPECT_TRUE(WaitFor([&] { return View().StatusLineLabel().text() == QStringLiteral(" Open logg file..."); }));
    EXPECT_FALSE(View().Logging());

    // The cancel did not use up a number, so LoggFile001 is proposed again. "run" becomes run.txt
    // once recording starts.
    log_choice_ = dir.filePath(QStringLiteral("run"));
    Trigger(Command::LogToggle);
    EXPECT_EQ(log_proposals_.back(), "LoggFile001");  // a cancel does not use up a number
    EXPECT_TRUE(WaitFor([&] { return View().Logging(); }));
    // While recording, Start is disabled and Stop enabled.
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(Command::LogStart)->isEnabled());
    EXPECT_TRUE(Frame().Action(Command::LogStop)->isEnabled());

    // Stopping closes the file with the CRLF version line and a stop marker in it.
    Trigger(Command::LogStop);
    EXPECT_TRUE(WaitFor([&] { return !View().Logging(); }));
    EXPECT_TRUE(WaitFor([&] { return View().StatusLineLabel().text() == QStringLiteral(" Stop log file"); }));
    QFile log(dir.filePath(QStringLiteral("run.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Software version = [VA_Zodararer 1.0.1]\r\n"));
    EXPECT_TRUE(text.contains("STOP LOGG - "));

    // The next start proposes LoggFile002, because one number was used.
    Trigger(Command::LogToggle);
    EXPECT_EQ(log_proposals_.back(), "LoggFile002");
}

TEST(LogFileDialogRules, ExtensionRuleAndReplaceQuestion) {
    test::GuiApplication();
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("old.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    std::deque<QString> answers;
    std::vector<QString> asked;
    bool replace = false;
    LogFileDialog dialog(
        [&](const QString&, const QString&) -> std::optional<QString> {
            if (answers.empty()) {
                return std::nullopt;
            }
            QString next = answers.front();
            answers.pop_front();
            return next;
        },
        [&](const QString& path) {
            // Plays the replace question: it records each path asked about and answers with the
            // current value of replace.
            asked.push_back(path);
            return replace;
        });

    // A bare name gets .txt added, while a name with another extension, a.log, is kept as typed.
    answers = {dir.filePath(QStringLiteral("new"))};
    EXPECT_EQ(dialog.ChooseLogFile("LoggFile001"), std::filesystem::path(dir.filePath("new.txt").toStdString()));
    answers = {dir.filePath(QStringLiteral("a.log"))};
    EXPECT_EQ(dialog.ChooseLogFile("LoggFile001"), std::filesystem::path(dir.filePath("a.log").toStdString()));
    // "old" becomes old.txt, which exists: No goes back to the dialog, which is then cancelled.
    answers = {dir.filePath(QStringLiteral("old"))};
    EXPECT_EQ(dialog.ChooseLogFile("LoggFile001"), std::nullopt);
    EXPECT_EQ(asked, std::vector<QString>{dir.filePath(QStringLiteral("old.txt"))});
    // With Yes to the replace question, the existing old.txt is returned.
    replace = true;
    answers = {dir.filePath(QStringLiteral("old"))};
    EXPECT_EQ(dialog.ChooseLogFile("LoggFile001"), std::filesystem::path(dir.filePath("old.txt").toStdString()));
    EXPECT_EQ(ReplaceQuestion(dir.filePath(QStringLiteral("old.txt"))),
              QStringLiteral("old.txt already exists.\nDo you want to replace it?"));

    // The real dialog gets the log filters, save mode and start directory. Its own overwrite
    // confirmation is off, since LogFileDialog asks its replace question itself.
    QFileDialog real;
    ConfigureLogFileDialog(real, dir.path(), QStringLiteral("LoggFile003"));
    EXPECT_EQ(real.nameFilters(), (QStringList{"Logg File (*.txt)", "All Files (*)"}));
    EXPECT_EQ(real.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(real.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(QDir(real.directory()).absolutePath(), QDir(dir.path()).absolutePath());
}

// --- command line, recent files, second start, lock keys ---------------------------------------

TEST(CommandLineParse, DocumentPortConnectAndMistakes) {
    // The first argument is the program name. --port takes its value as the next argument or after
    // '='. A missing value, an unknown option or a second document is an error. "--" ends the
    // options, so "-odd.vh" is a document.
    const struct {
        QStringList arguments;
        QString document;
        std::optional<QString> port;
        bool connect;
        bool error;
    } cases[] = {
        {{"zo"}, "", std::nullopt, false, false},
        {{"zo", "bench.vh"}, "bench.vh", std::nullopt, false, false},
        {{"zo", "--port", "/dev/ttyUSB0", "--connect", "a.vh"}, "a.vh", "/dev/ttyUSB0", true, false},
        {{"zo", "--port=/tmp/x"}, "", "/tmp/x", false, false},
        {{"zo", "--port"}, "", std::nullopt, false, true},
        {{"zo", "--colour"}, "", std::nullopt, false, true},
        {{"zo", "a.vh", "b.vh"}, "a.vh", std::nullopt, false, true},
        {{"zo", "--", "-odd.vh"}, "-odd.vh", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        // The parsed fields are compared only for lines without an error.
        EXPECT_EQ(!line.error.isEmpty(), c.error) << c.arguments.join(' ').toStdString();
        if (!c.error) {
            EXPECT_EQ(line.document, c.document);
            EXPECT_EQ(line.port, c.port);
            EXPECT_EQ(line.connect, c.connect);
        }
    }
}

// Eight documents are added but only the six newest are kept: doc8 to doc3. Re-adding doc5 moves
// it to the front without a duplicate, and removing doc7 leaves doc5, doc8, doc6, doc4 and doc3.
TEST(RecentFiles, SixNewestFirstKeptInTheProfile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("profile.ini"));
    {
        QSettings profile(ini, QSettings::IniFormat);
        RecentFileList recent(&profile);
        for (int i = 1; i <= 8; ++i) {
            recent.Add(dir.filePath(QStringLiteral("doc%1.vh").arg(i)));
        }
        recent.Add(dir.filePath(QStringLiteral("doc5.vh")));
        recent.Remove(dir.filePath(QStringLiteral("doc7.vh")));
    }
    // A fresh QSettings on the same file shows that the list was written to the profile as File1
    // to File5.
    QSettings profile(ini, QSettings::IniFormat);
    EXPECT_EQ(profile.value(QStringLiteral("Recent File List/File1")).toString(), dir.filePath("doc5.vh"));
    EXPECT_EQ(profile.value(QStringLiteral("Recent File List/File2")).toString(), dir.filePath("doc8.vh"));
    EXPECT_FALSE(profile.contains(QStringLiteral("Recent File List/File6")));
    RecentFileList again(&profile);
    EXPECT_EQ(again.Files().size(), 5);
    // Menu texts are numbered from 1 with a mnemonic, and an ampersand in the path is doubled.
    EXPECT_EQ(RecentFileList::MenuText(0, QStringLiteral("/a/b&c.vh")), QStringLiteral("&1 /a/b&&c.vh"));
    // A 100-character path is cut to the limit of 20, plus the three characters of "&2 ", giving
    // 23.
    EXPECT_EQ(RecentFileList::MenuText(1, QString(100, u'x'), 20).size(), 23);
}

TEST(SecondStart, HandsTheDocumentToTheRunningInstance) {
    test::GuiApplication();
    // The name includes the process id, so test runs in parallel do not collide.
    const QString name = QStringLiteral("kb70-gui-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance running(name);
    ASSERT_TRUE(running.Listen());
    QSignalSpy requests(&running, &SingleInstance::OpenRequested);

    bool delivered = false;
    // The sender blocks, so it runs on another thread while requests.wait runs the event loop the
    // listener needs. The join comes only after the signal arrived.
    std::thread second([&] { delivered = SingleInstance::SendToRunning(name, QStringLiteral("/tmp/some doc.vh")); });
    EXPECT_TRUE(requests.wait(5000));
    second.join();
    EXPECT_TRUE(delivered);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0][0].toString(), QStringLiteral("/tmp/some doc.vh"));

    // Sending to a name nobody listens on fails.
    EXPECT_FALSE(SingleInstance::SendToRunning(name + QStringLiteral("-none"), QStringLiteral("/tmp/x.vh")));
}

// A second start hands its file over only within the same user, display and
// session: each of them is part of the instance's name.
TEST(SecondStart, InstanceNamePerUserDisplayAndSession) {
    // Builds an environment holding only the given variables and returns the instance name for
    // that user id.
    auto name = [](uid_t uid, std::initializer_list<std::pair<const char*, const char*>> variables) {
        QProcessEnvironment environment;
        for (const auto& [key, value] : variables) {
            environment.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        return SingleInstance::NameFor(uid, environment).toStdString();
    };
    const struct {
        std::string got;
        std::string expected;
    } cases[] = {
        {name(1000, {}), "ZO_Zivareriz-1000"},
        {name(1000, {{"DISPLAY", ":61"}}), "ZO_Zivareriz-1000-d::61"},
        {name(1000, {{"DISPLAY", ":62"}}), "ZO_Zivareriz-1000-d::62"},
        {name(1001, {{"DISPLAY", ":61"}}), "ZO_Zivareriz-1001-d::61"},
        {name(1000, {{"DISPLAY", ":61.1"}}), "ZO_Zivareriz-1000-d::61"},  // another screen, the same display
        {name(1000, {{"DISPLAY", "localhost:10.0"}}), "ZO_Zivareriz-1000-d:localhost:10"},
        {name(1000, {{"WAYLAND_DISPLAY", "/run/user/1000/wayland-0"}, {"XDG_SESSION_ID", "3"}}),
         "ZO_Zivareriz-1000-w:_run_user_1000_wayland-0-s:3"},
        {name(1000, {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_ID", "c2"}}),
         "ZO_Zivareriz-1000-d::0-w:wayland-0-s:c2"},
        {name(1000, {{"DISPLAY", ""}}), "ZO_Zivareriz-1000"},
    };
    // The display is added after "d:" with its screen number dropped. The Wayland display is added
    // after "w:" with '/' replaced by '_', and the session after "s:". An empty DISPLAY counts as
    // absent.
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
    // A display name too long for a socket path: a fixed-length hash, still per display.
    const std::string longA =
        name(1000, {{"DISPLAY", "a-very-long-host-name.in.some.remote.network.of.the.example.organisation:10"}});
    const std::string longB =
        name(1000, {{"DISPLAY", "a-very-long-host-name.in.some.remote.network.of.the.example.organisation:11"}});
    // Two long display names that differ only in their display number still give different names.
    // Each is a fixed 40 characters after the user part.
    EXPECT_NE(longA, longB);
    EXPECT_EQ(longA.size(), std::string("ZO_Zivareriz-1000-").size() + 40);
}

// The start-up window: borderless, on top, no task bar entry, the picture's
// size; a click leaves it, its timer closes and deletes it.
TEST(Splash, ClosesItselfAfterItsTimeButNotOnAClick) {
    test::GuiApplication();
    // The QPointer turns null once the splash screen deletes itself. The 300 is its lifetime in
    // milliseconds, and its size is that of the picture.
    QPointer<CSplashScreenEx> splash = new CSplashScreenEx(SplashPicture(), 300);
    EXPECT_EQ(splash->size(), QSize(270, 287));
    EXPECT_EQ(splash->windowType(), Qt::SplashScreen);
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    splash->ShowSplash();
    splash->SetText(QStringLiteral("Startup...\nLoad settings"));
    QTest::mouseClick(splash, Qt::LeftButton);
    // Pending events are processed so that a close caused by the click would already have happened
    // before the check.
    QCoreApplication::processEvents();
    ASSERT_FALSE(splash.isNull());
    EXPECT_TRUE(splash->isVisible());
    // The timer must close and delete the window within five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 5000)) << "closed and deleted by its timer";
}

TEST(LockKeys, ReadsTheKeyboardLamps) {
    QTemporaryDir dir;
    // Creates one lamp directory holding a brightness file with the given contents.
    const auto lamp = [&](const char* name, const char* brightness) {
        QDir(dir.path()).mkpath(QString::fromLatin1(name));
        QFile file(dir.filePath(QString::fromLatin1(name) + QStringLiteral("/brightness")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(brightness);
    };
    lamp("input3::capslock", "1\n");
    lamp("input3::numlock", "0\n");
    lamp("input7::numlock", "1\n");
    lamp("input3::scrolllock", "0\n");
    lamp("phy0-led", "1\n");
    // Num lock counts as on because one of its two lamps is lit. The unrelated phy0-led lamp is
    // ignored, and a missing directory gives all lamps off.
    EXPECT_EQ(ReadLockKeys(dir.path()), (LockKeyStates{true, true, false}));
    EXPECT_EQ(ReadLockKeys(dir.filePath(QStringLiteral("missing"))), LockKeyStates{});
}

}  // namespace
}  // namespace kb70::gui
