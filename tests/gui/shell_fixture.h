#pragma once
// Test helpers for the main window: scripted answers for its dialogs and a
// fixture that builds the document and the main window as start-up does
// (without the user's profile: settings in memory, nothing written back).
// Header-only; test thread only.

#include <gtest/gtest.h>

#include <QTest>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_startup.h"
#include "gui/dialogs/log_file_dialog.h"
#include "gui/shell/document_commands.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/shell_dialogs.h"
#include "gui_test_app.h"
#include "params/document.h"

namespace kb70::gui::test {

class ScriptedDialogs final : public ShellDialogs {
public:
    SaveAnswer AskSaveChanges(QWidget*, const QString& title) override {
        questions.push_back(SaveChangesQuestion(title));
        if (save_answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << SaveChangesQuestion(title).toStdString();
            return SaveAnswer::Cancel;
        }
        const SaveAnswer answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    }
    std::optional<QString> ChooseDocumentToOpen(QWidget*, const QString&) override { return open_path; }
    std::optional<QString> ChooseDocumentToSave(QWidget*, const QString& proposed) override {
        proposed_save = proposed;
        return save_path;
    }
    void ShowMessage(QWidget*, MessageSeverity severity, const QString& text) override {
        messages.emplace_back(severity, text);
    }
    bool Confirm(QWidget*, const QString& text, const QString&, const QString&) override {
        confirmations.push_back(text);
        if (confirm_answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool answer = confirm_answers.front();
        confirm_answers.pop_front();
        return answer;
    }
    bool RunAbout(QWidget*, bool service_mode) override {
        about_opened_with = service_mode;
        return about_result;
    }

    std::deque<SaveAnswer> save_answers;
    std::vector<QString> questions;
    std::optional<QString> open_path;
    std::optional<QString> save_path;
    QString proposed_save;
    std::vector<std::pair<MessageSeverity, QString>> messages;
    std::vector<QString> confirmations;
    std::deque<bool> confirm_answers;
    std::optional<bool> about_opened_with;
    bool about_result = false;
};

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApplication();
        frame_ = MakeFrame(Settings());
    }
    void TearDown() override { frame_.reset(); }

    virtual GlobalSettings Settings() const { return {}; }

    std::unique_ptr<CMainFrame> MakeFrame(const GlobalSettings& settings) {
        ViewSettings view;
        view.settings = settings;
        return std::make_unique<CMainFrame>(document_, view,
                                            ViewServices{dialogs_, log_chooser_, nullptr, std::nullopt});
    }

    CMainFrame& Frame() { return *frame_; }
    ZOV_AvadezudiVido& View() { return frame_->View(); }

    // Runs a command as its menu item or toolbar button does.
    void Trigger(Command command) {
        QAction* action = frame_->Action(command);
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    // The board's side reports back through queued signals: these wait for
    // what it has reported (the event loop runs meanwhile).
    static constexpr int kBoardWaitMs = 8000;
    bool WaitFor(const std::function<bool()>& condition, int milliseconds = kBoardWaitMs) {
        return QTest::qWaitFor(condition, milliseconds);
    }
    // Every board command posted so far has ended.
    bool BoardIdle() {
        return WaitFor([this] { return !View().Board().Busy(); });
    }
    const BoardState& Board() { return View().Board().State(); }

    bool application_ = (GuiApplication(), true);  // before any member that needs it
    CZO_ZivarerizDoc document_;
    ScriptedDialogs dialogs_;
    std::vector<std::string> log_proposals_;
    std::optional<QString> log_choice_;
    LogFileDialog log_chooser_{[this](const QString&, const QString& proposed) -> std::optional<QString> {
                                   log_proposals_.push_back(proposed.toStdString());
                                   return log_choice_;
                               },
                               [](const QString&) { return true; }};
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace kb70::gui::test
