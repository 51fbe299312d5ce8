// The "Download firmware" dialog against the simulated board's bootloader,
// offscreen: start-up finds the board and asks for the file, Download writes
// the file with the bar moving and the window painting, Cancel and the
// service buttons, closing while it writes, and the message boxes.

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/hex_lines.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/gui_test_support.h"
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

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

class FirmwareDialogTest : public ::testing::Test {
protected:
    virtual sim::SimOptions Options() const {
        sim::SimOptions options;
        options.bootloader.enabled = true;
        options.plant.startup_delay_s = 0;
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

    // Shows the dialog and waits until its start-up has asked for the file.
    CFirmwareDownload& Show(bool service = false) {
        dialog_ = std::make_unique<CFirmwareDownload>(serial_, service, dir_.path(), nullptr, Prompts());
        dialog_->show();
        EXPECT_TRUE(test::WaitFor([this] { return !folders_.empty(); })) << "start-up asked for no file";
        return *dialog_;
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
    std::unique_ptr<CFirmwareDownload> dialog_;

    std::optional<QString> choice_;
    std::vector<QString> folders_;
    std::vector<QString> errors_;
    std::vector<QString> warnings_;
    std::vector<QString> questions_;
    std::deque<bool> answers_;
};

TEST_F(FirmwareDialogTest, Download_WritesTheFileWithTheBarMovingAndTheWindowPainting) {
    constexpr int kRecords = 40;
    choice_ = WriteFirmware(kRecords);
    CFirmwareDownload& dialog = Show();
    EXPECT_EQ(Text("boardText"), "BL-- with id 1A5 is Unlocked");
    EXPECT_EQ(Child<QLabel>("filePath")->toolTip(), *choice_);
    EXPECT_EQ(Text("fileInfo"), "Program Data 0x0300 - 0x0580,  no config data");
    EXPECT_FALSE(Child<QWidget>("selectFile")->isVisibleTo(&dialog)) << "service buttons hidden";

    auto* bar = Child<QProgressBar>("progress");
    std::vector<int> positions;
    std::vector<bool> buttonsEnabled;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        positions.push_back(value);
        buttonsEnabled.push_back(Child<QPushButton>("cancel")->isEnabled());
        if (value == kRecords / 2) {
            test::SaveScreenshot(dialog, "firmware-download");
        }
    });
    const PaintCounter paints(Child<QLabel>("progressText"));
    // A timer of the window: it ticks only when the event loop runs.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(0);
    sim_->ClearCommands();
    Child<QPushButton>("download")->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    ExpectFlashHolds(kRecords);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(bar->maximum(), kRecords + 1);
    EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), kRecords + 1) << "the bar reaches the end";
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1)) << "and moves forward";
    EXPECT_EQ(std::count(buttonsEnabled.begin(), buttonsEnabled.end(), true), 0) << "Cancel disabled meanwhile";
    EXPECT_GE(paints.count, kRecords / 4) << "the window repaints while the board is written";
    EXPECT_GE(ticks, kRecords / 4) << "events pass between the records";
    ASSERT_TRUE(sim_->WaitForCommands(2 * kRecords + 1, kSimTimeout));
    EXPECT_EQ(sim_->Commands().back(), "g");
    EXPECT_TRUE(errors_.empty() && warnings_.empty() && questions_.empty());
}

TEST_F(FirmwareDialogTest, Cancel_StartsTheBoardsProgramAndCloses) {
    choice_.reset();  // the operator cancels the file dialog too
    CFirmwareDownload& dialog = Show();
    EXPECT_EQ(Text("filePath"), "<not selected>");
    sim_->ClearCommands();
    Child<QPushButton>("cancel")->click();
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
    EXPECT_EQ(Text("boardText"), "Run user program, in regulator.....");
    ASSERT_TRUE(sim_->WaitForCommands(1, kSimTimeout));
    EXPECT_EQ(sim_->Commands(), Lines{"g"});
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);
    EXPECT_TRUE(dialog.isVisible()) << "Go keeps the dialog open";

    Child<QPushButton>("searchBoard")->click();
    EXPECT_EQ(Text("boardText"), "BL-- with id 1A5 is Unlocked");
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Bootloader);

    Child<QPushButton>("boardId")->click();
    EXPECT_EQ(Text("boardText"), "BL-- with id 1A5 is Unlocked");

    const QString second = dir_.filePath("second");  // ".hex" is added
    ASSERT_TRUE(hex::WriteLines(second + ".hex", {hex::PatternData(0x400, 4), hex::kEndRecord}));
    choice_ = second;
    Child<QPushButton>("selectFile")->click();
    EXPECT_EQ(folders_.back(), dir_.path());
    EXPECT_EQ(Child<QLabel>("filePath")->toolTip(), second + ".hex");
    EXPECT_EQ(Text("fileInfo"), "Program Data 0x0400 - 0x0404,  no config data");
    test::SaveScreenshot(dialog, "firmware-service");
}

// Closing the window while it writes: the question comes between records;
// "Continue" finishes the download, "Stop download" stops it, says so and
// asks again before a program known to be incomplete is started.
TEST_F(FirmwareDialogTest, ClosingWhileWriting_AsksAndNeverLeavesTheBoardHalfWrittenUnsaid) {
    constexpr int kRecords = 12;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "continue");
        questions_.clear();
        warnings_.clear();
        folders_.clear();
        choice_ = WriteFirmware(kRecords);
        CFirmwareDownload& dialog = Show();
        QObject::connect(Child<QProgressBar>("progress"), &QProgressBar::valueChanged, [&dialog](int value) {
            if (value == 5) {
                QCoreApplication::postEvent(&dialog, new QCloseEvent);  // the window's close button
            }
        });
        answers_ = {stop};
        sim_->ClearCommands();
        Child<QPushButton>("download")->click();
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
        EXPECT_TRUE(Child<QPushButton>("cancel")->isEnabled());
        const Lines written = sim_->Commands();
        EXPECT_LT(written.size(), 2u * kRecords);
        EXPECT_EQ(std::count(written.begin(), written.end(), "g"), 0);

        // Leaving now asks first; "Stay" keeps the board in firmware mode.
        answers_ = {false, true};
        Child<QPushButton>("cancel")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(sim_->Commands().size(), written.size());
        Child<QPushButton>("cancel")->click();
        EXPECT_EQ(questions_.size(), 3u);
        EXPECT_TRUE(questions_[1].contains("incomplete program"));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_TRUE(sim_->WaitForCommands(written.size() + 1, kSimTimeout));
        EXPECT_EQ(sim_->Commands().back(), "g");
    }
}

TEST_F(FirmwareDialogTest, NotAHexFile_ShowsItsMessageAndDownloadRefuses) {
    const QString path = dir_.filePath("notes.hex");
    ASSERT_TRUE(hex::WriteLines(path, {"these are not records"}));
    choice_ = path;
    Show();
    EXPECT_EQ(Text("fileInfo"), "<not a valid intelhex file>");
    EXPECT_EQ(errors_, std::vector<QString>{"File error - The file is not a Intelhex file we support\n"
                                            "Line 1: syntax error (the line does not start with ':')"});
    sim_->ClearCommands();
    Child<QPushButton>("download")->click();
    EXPECT_EQ(errors_.back(), "Error - File not valid");
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(sim_->Commands().empty());
}

TEST_F(FirmwareDialogTest, NoBoard_SaysSoAndDownloadRefuses) {
    sim_->SetBootloaderSilent(true);
    sim_->SetSilent(true);
    choice_ = WriteFirmware(1);
    Show();
    EXPECT_EQ(Text("boardText"), "<no board detected>");
    Child<QPushButton>("download")->click();
    EXPECT_EQ(errors_, std::vector<QString>{"Error - Board ID not valid"});
    EXPECT_TRUE(dialog_->isVisible());
}

}  // namespace
}  // namespace kb70::gui
