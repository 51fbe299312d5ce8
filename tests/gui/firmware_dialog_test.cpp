// The "Download firmware" dialog against the simulated board's bootloader,
// offscreen, with the procedure on a board thread of its own as in the
// program: start-up finds the board and asks for the file, Download writes
// the file with the bar moving and Stop in place of Cancel, Cancel and the
// service buttons, stopping and closing while it writes, and the message
// boxes.

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/hex_lines.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/gui_test_support.h"
#include "gui/shell/firmware_runner.h"
#include "link/serial.h"
#include "sim/simulator.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kb70::gui {
namespace {

namespace hex = kb70::test;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr int kBaud = 115200;
constexpr std::chrono::milliseconds kSimTimeout = 3000ms;
constexpr int64_t kStart = 0x300;

// The procedure's side as the program runs it: a thread of its own with the
// client and the runner on it. The client is opened before the thread starts
// and closed after it has ended.
class BoardThread {
public:
    BoardThread(TSerial& serial, bool service, const QString& folder)
        : runner_(std::make_unique<FirmwareRunner>(serial, service, folder)) {
        runner_->moveToThread(&thread_);
        thread_.start();
    }
    ~BoardThread() {
        thread_.quit();
        thread_.wait();
    }
    FirmwareRunner& Runner() { return *runner_; }

private:
    QThread thread_;
    std::unique_ptr<FirmwareRunner> runner_;  // destroyed after the thread has ended
};

class FirmwareDialogTest : public ::testing::Test {
protected:
    virtual sim::SimOptions Options() const {
        sim::SimOptions options;
        options.bootloader.enabled = true;
        options.plant.startup_delay_s = 0;
        // Paced as a real line: a download outlasts the window's answer to a
        // click on Stop by far (about 10 ms a record).
        options.baud = kBaud;
        return options;
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        sim_.emplace(Options());
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        ASSERT_EQ(serial_.Open(sim_->DevicePath(), kBaud), TSerial::kOk);
    }

    // A file of `records` data records of 16 pattern bytes from 0x300.
    QString WriteFirmware(int records) {
        std::vector<std::string> lines;
        for (int i = 0; i < records; ++i) {
            lines.push_back(hex::PatternData(kStart + 16 * i, 16));
        }
        lines.push_back(hex::kEndRecord);
        const QString path = dir_.filePath("fw.hex");
        EXPECT_TRUE(hex::WriteLines(path, lines));
        return path;
    }

    CFirmwareDownload::Prompts Prompts() {
        CFirmwareDownload::Prompts prompts;
        prompts.error = [this](QWidget*, const QString& text) { errors_.push_back(text); };
        prompts.warning = [this](QWidget*, const QString& text) { warnings_.push_back(text); };
        prompts.question = [this](QWidget*, const QString& text, const QString&, const QString&) {
            questions_.push_back(text);
            if (while_asking_) {
                while_asking_();
            }
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected question: " << text.toStdString();
                return false;
            }
            const bool answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        prompts.chooseHexFile = [this](QWidget*, const QString& folder) {
            folders_.push_back(folder);
            return choice_;
        };
        return prompts;
    }

    // Shows the dialog and waits until its start-up has asked for the file
    // and the file's summary is in.
    CFirmwareDownload& Show(bool service = false) {
        dialog_.reset();
        board_.reset();
        board_ = std::make_unique<BoardThread>(serial_, service, dir_.path());
        dialog_ = std::make_unique<CFirmwareDownload>(board_->Runner(), service, dir_.path(), nullptr, Prompts());
        dialog_->show();
        // A board that does not answer takes two exchange time-outs.
        EXPECT_TRUE(test::WaitFor([this] { return !folders_.empty(); }, 15000)) << "start-up asked for no file";
        EXPECT_TRUE(Settled());
        return *dialog_;
    }

    // The operation the dialog has posted has ended.
    bool Settled() {
        return test::WaitFor([this] { return !dialog_->Running(); }, 15000);
    }

    void TearDown() override {
        dialog_.reset();
        board_.reset();
    }

    template <class T>
    T* Child(const char* name) {
        T* child = dialog_->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Text(const char* label) { return Child<QLabel>(label)->text(); }

    // The flash from 0x300 holds the file's bytes.
    void ExpectFlashHolds(int records) {
        const std::vector<uint8_t> flash = sim_->FlashImage();
        ASSERT_EQ(static_cast<int64_t>(flash.size()), kStart + 16 * records);
        for (int64_t a = kStart; a < kStart + 16 * records; ++a) {
            ASSERT_EQ(flash[static_cast<size_t>(a)], hex::PatternByte(a)) << std::hex << a;
        }
    }

    QTemporaryDir dir_;
    std::optional<sim::Simulator> sim_;
    TSerial serial_;
    std::unique_ptr<BoardThread> board_;
    std::unique_ptr<CFirmwareDownload> dialog_;

    std::optional<QString> choice_;
    std::vector<QString> folders_;
    std::vector<QString> errors_;
    std::vector<QString> warnings_;
    std::vector<QString> questions_;
    std::deque<bool> answers_;
    std::function<void()> while_asking_;  // the user reads the question meanwhile
};

TEST_F(FirmwareDialogTest, Download_WritesTheFileWithTheBarMovingAndStopInPlaceOfCancel) {
    constexpr int kRecords = 40;
    choice_ = WriteFirmware(kRecords);
    CFirmwareDownload& dialog = Show();
    EXPECT_EQ(Text("boardText"), "BL-- with id 1A5 is Unlocked");
    EXPECT_EQ(Child<QLabel>("filePath")->toolTip(), *choice_);
    EXPECT_EQ(Text("fileInfo"), "Program Data 0x0300 - 0x0580,  no config data");
    EXPECT_FALSE(Child<QWidget>("selectFile")->isVisibleTo(&dialog)) << "service buttons hidden";

    auto* bar = Child<QProgressBar>("progress");
    std::vector<int> positions;
    int stopShown = 0;
    int othersEnabled = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        positions.push_back(value);
        stopShown += Child<QPushButton>("stop")->isVisible() && !Child<QPushButton>("cancel")->isVisible() ? 1 : 0;
        othersEnabled += Child<QPushButton>("download")->isEnabled() ? 1 : 0;
        if (value == kRecords / 2) {
            test::SaveScreenshot(dialog, "firmware-download");
        }
    });
    sim_->ClearCommands();
    Child<QPushButton>("download")->click();
    ASSERT_TRUE(Settled());

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    ExpectFlashHolds(kRecords);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(bar->maximum(), kRecords + 1);
    EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), kRecords + 1) << "the bar reaches the end";
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1)) << "and moves forward";
    EXPECT_EQ(stopShown, static_cast<int>(positions.size())) << "Stop in Cancel's place while it writes";
    EXPECT_EQ(othersEnabled, 0) << "Download disabled meanwhile";
    ASSERT_TRUE(sim_->WaitForCommands(2 * kRecords + 1, kSimTimeout));
    EXPECT_EQ(sim_->Commands().back(), "g");
    EXPECT_TRUE(errors_.empty() && warnings_.empty() && questions_.empty());
}

// Stop ends the download between records: the board keeps what was written
// and stays in firmware mode; the dialog says so once, and Cancel asks before
// it starts the incomplete program ("Stay" keeps the board in firmware mode).
TEST_F(FirmwareDialogTest, Stop_EndsTheDownloadBetweenRecordsAndSaysWhatTheBoardHolds) {
    constexpr int kRecords = 120;
    choice_ = WriteFirmware(kRecords);
    CFirmwareDownload& dialog = Show();
    QObject::connect(Child<QProgressBar>("progress"), &QProgressBar::valueChanged, [this](int value) {
        if (value == 5) {
            Child<QPushButton>("stop")->click();
        }
    });
    sim_->ClearCommands();
    Child<QPushButton>("download")->click();
    ASSERT_TRUE(Settled());

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ProgramIncomplete());
    EXPECT_TRUE(Text("progressText").startsWith("Download stopped at 000")) << Text("progressText").toStdString();
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_TRUE(warnings_[0].contains("incomplete program") && warnings_[0].contains("stays in firmware mode"));
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(Child<QPushButton>("cancel")->isVisible() && Child<QPushButton>("cancel")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("stop")->isVisible());
    const Lines written = sim_->Commands();
    EXPECT_LT(written.size(), 2u * kRecords);
    EXPECT_EQ(std::count(written.begin(), written.end(), "g"), 0);
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Bootloader);

    answers_ = {false, true};
    Child<QPushButton>("cancel")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(sim_->Commands().size(), written.size());
    Child<QPushButton>("cancel")->click();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_TRUE(questions_[0].contains("Cancel starts this incomplete program"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_TRUE(sim_->WaitForCommands(written.size() + 1, kSimTimeout));
    EXPECT_EQ(sim_->Commands().back(), "g");
}

TEST_F(FirmwareDialogTest, Cancel_StartsTheBoardsProgramAndCloses) {
    choice_.reset();  // the operator cancels the file dialog too
    CFirmwareDownload& dialog = Show();
    EXPECT_EQ(Text("filePath"), "<not selected>");
    sim_->ClearCommands();
    Child<QPushButton>("cancel")->click();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(sim_->WaitForCommands(1, kSimTimeout));
    EXPECT_EQ(sim_->Commands(), Lines{"g"});
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);
    EXPECT_TRUE(questions_.empty()) << "nothing was written: no question";
}

TEST_F(FirmwareDialogTest, ServiceButtons_ShownWithTheirTipsAndEachDoesItsJob) {
    choice_ = WriteFirmware(2);
    CFirmwareDownload& dialog = Show(true);
    const struct {
        const char* name;
        const char* text;
        const char* tip;
    } buttons[] = {
        {"selectFile", "Select File", FirmwareDownload::kSelectTip},
        {"go", "Go", FirmwareDownload::kGoTip},
        {"boardId", "Board id", FirmwareDownload::kBoardIdTip},
        {"searchBoard", "Search board", FirmwareDownload::kSearchTip},
    };
    for (const auto& b : buttons) {
        auto* button = Child<QPushButton>(b.name);
        EXPECT_TRUE(button->isVisible()) << b.name;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->toolTip(), b.tip);
    }

    sim_->ClearCommands();
    Child<QPushButton>("go")->click();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Text("boardText"), "Run user program, in regulator.....");
    ASSERT_TRUE(sim_->WaitForCommands(1, kSimTimeout));
    EXPECT_EQ(sim_->Commands(), Lines{"g"});
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);
    EXPECT_TRUE(dialog.isVisible()) << "Go keeps the dialog open";

    Child<QPushButton>("searchBoard")->click();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Text("boardText"), "BL-- with id 1A5 is Unlocked");
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Bootloader);

    Child<QPushButton>("boardId")->click();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Text("boardText"), "BL-- with id 1A5 is Unlocked");

    const QString second = dir_.filePath("second");  // ".hex" is added
    ASSERT_TRUE(hex::WriteLines(second + ".hex", {hex::PatternData(0x400, 4), hex::kEndRecord}));
    choice_ = second;
    Child<QPushButton>("selectFile")->click();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(folders_.back(), dir_.path());
    EXPECT_EQ(Child<QLabel>("filePath")->toolTip(), second + ".hex");
    EXPECT_EQ(Text("fileInfo"), "Program Data 0x0400 - 0x0404,  no config data");
    test::SaveScreenshot(dialog, "firmware-service");
}

// The window's close button while it writes asks first: "Continue" lets the
// download finish, "Stop download" stops it as Stop does.
TEST_F(FirmwareDialogTest, ClosingWhileWriting_AsksWhetherToStop) {
    constexpr int kRecords = 120;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "continue");
        questions_.clear();
        warnings_.clear();
        folders_.clear();
        choice_ = WriteFirmware(kRecords);
        CFirmwareDownload& dialog = Show();
        QObject::connect(Child<QProgressBar>("progress"), &QProgressBar::valueChanged, [&dialog](int value) {
            if (value == 5) {
                dialog.close();  // the window's close button
            }
        });
        answers_ = {stop};
        sim_->ClearCommands();
        Child<QPushButton>("download")->click();
        ASSERT_TRUE(Settled());
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_TRUE(questions_[0].contains("Stop the download?"));
        if (!stop) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            ExpectFlashHolds(kRecords);
            EXPECT_TRUE(warnings_.empty());
            continue;
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(Text("progressText").startsWith("Download stopped at 000")) << Text("progressText").toStdString();
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_TRUE(warnings_[0].contains("incomplete program"));
        const Lines written = sim_->Commands();
        EXPECT_LT(written.size(), 2u * kRecords);
        EXPECT_EQ(std::count(written.begin(), written.end(), "g"), 0);
    }
}

// The download ends while "Stop the download?" is still open (the answer
// comes too late): the dialog closes once the question is answered, as the
// program's dialog does, deleting itself, and nothing is stopped.
TEST_F(FirmwareDialogTest, DownloadEndsWhileTheStopQuestionIsOpen_ClosesAfterTheAnswer) {
    constexpr int kRecords = 40;
    choice_ = WriteFirmware(kRecords);
    Show();
    auto* bar = Child<QProgressBar>("progress");
    auto* download = Child<QPushButton>("download");
    QPointer<CFirmwareDownload> dialog = dialog_.release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    bool finished = false;  // the runner's result is on its way to the dialog
    QObject receiver;
    QObject::connect(&board_->Runner(), &FirmwareRunner::OperationFinished, &receiver, [&] { finished = true; });
    QObject::connect(bar, &QProgressBar::valueChanged, [&dialog](int value) {
        if (value == 5) {
            dialog->close();
        }
    });
    while_asking_ = [&] { EXPECT_TRUE(test::WaitFor([&] { return finished; }, 15000)); };
    answers_ = {true};
    sim_->ClearCommands();
    download->click();

    ASSERT_TRUE(test::WaitFor([&] { return dialog.isNull(); }, 15000)) << "the dialog closes after the answer";
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_TRUE(warnings_.empty()) << "nothing was stopped";
    ExpectFlashHolds(kRecords);
    ASSERT_TRUE(sim_->WaitForCommands(2 * kRecords + 1, kSimTimeout));
    EXPECT_EQ(sim_->Commands().back(), "g");
}

TEST_F(FirmwareDialogTest, NotAHexFile_ShowsItsMessageAndDownloadRefuses) {
    const QString path = dir_.filePath("notes.hex");
    ASSERT_TRUE(hex::WriteLines(path, {"these are not records"}));
    choice_ = path;
    Show();
    ASSERT_TRUE(test::WaitFor([this] { return !errors_.empty(); }));
    EXPECT_EQ(Text("fileInfo"), "<not a valid intelhex file>");
    EXPECT_EQ(errors_, std::vector<QString>{"File error - The file is not a Intelhex file we support\n"
                                            "Line 1: syntax error (the line does not start with ':')"});
    sim_->ClearCommands();
    Child<QPushButton>("download")->click();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(test::WaitFor([this] { return errors_.size() == 2; }));
    EXPECT_EQ(errors_.back(), "Error - File not valid");
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(sim_->Commands().empty());
}

TEST_F(FirmwareDialogTest, NoBoard_SaysSoAndDownloadRefuses) {
    sim_->SetBootloaderSilent(true);
    sim_->SetSilent(true);
    serial_.SetReplyTimeout(200ms);  // nothing answers: no need to wait 2 to 3 s
    choice_ = WriteFirmware(1);
    Show();
    EXPECT_EQ(Text("boardText"), "<no board detected>");
    Child<QPushButton>("download")->click();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(test::WaitFor([this] { return !errors_.empty(); }));
    EXPECT_EQ(errors_, std::vector<QString>{"Error - Board ID not valid"});
    EXPECT_TRUE(dialog_->isVisible());
}

}  // namespace
}  // namespace kb70::gui
