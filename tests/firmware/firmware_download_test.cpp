// FirmwareDownload without a board: the progress scale for large files and
// the file choice with its summary.

#include "firmware/firmware_download.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

#include "firmware/hex_lines.h"
#include "firmware/recording_view.h"
#include "link/serial.h"

namespace kb70 {
namespace {

using test::RecordingFirmwareView;

// Each case builds a fresh scale from `total` and reads the position for `count`. A total of zero
// or below gives range 0 and position 0. Up to 65535 the range is the total and the position is
// the count. Above that the range stays 65535 and the position is count * 65535 / total,
// truncated. For example, 131070 records with 65535 read gives 32767.5, shown as 32767. 2000000000
// with one record short gives 65534. A count past the total is held at 65535.
TEST(ProgressScale, CountsAbove65535ShareThe16BitRangeProportionally) {
    const struct {
        int64_t total;
        int64_t count;
        int range;
        int position;
    } cases[] = {
        {0, 0, 0, 0},
        {-5, 3, 0, 0},
        {100, 50, 100, 50},
        {65535, 65535, 65535, 65535},
        {65536, 1, 65535, 0},
        {65536, 65536, 65535, 65535},
        {131070, 65535, 65535, 32767},
        {200000, 100000, 65535, 32767},
        {200000, 200000, 65535, 65535},
        {200000, 250000, 65535, 65535},  // never past the end
        {2000000000, 1999999999, 65535, 65534},
    };
    for (const auto& c : cases) {
        // The trace names the failing case, since all cases share one pair of expectations.
        SCOPED_TRACE(testing::Message() << c.total << " records, " << c.count << " read");
        const ProgressScale scale(c.total);
        EXPECT_EQ(scale.Range(), c.range);
        EXPECT_EQ(scale.Position(c.count), c.position);
    }
}

// The file dialog's answer and what the dialog makes of it. No exchange with
// the board happens here; the client is never opened.
class SelectFileTest : public ::testing::Test {
protected:
    // The folder name holds a dot so the ".hex" rule can be checked against a dot that sits only
    // in the directory part. The valid file is two 16-byte records at 0x300 and 0x310 plus the end
    // record, so its summary ends at 0x310 + 16 = 0x320.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath("fw.v2"));
        valid_ = {test::PatternData(0x300, 16), test::PatternData(0x310, 16), test::kEndRecord};
    }

    QString Path(const QString& relative) const { return dir_.filePath(relative); }

    // Each call destroys the previous dialog and builds a new one in `dialog_`. Every case
    // therefore starts from a dialog that was given `dir_` as its folder. The third argument is
    // the one the simulator tests pass as `service`.
    FirmwareDownload& Dialog() {
        dialog_.emplace(serial_, view_, false, dir_.path());
        return *dialog_;
    }

    // Members are destroyed in reverse order, so `dialog_` goes before the view and the serial
    // client it was built with.
    QTemporaryDir dir_;
    std::vector<std::string> valid_;
    TSerial serial_;
    RecordingFirmwareView view_;
    std::optional<FirmwareDownload> dialog_;
};

TEST_F(SelectFileTest, ChosenName_GetsHexAddedOnlyWithoutADotInTheName) {
    // Both files exist, so each case shows only which name was picked; the content is the same
    // valid image.
    ASSERT_TRUE(test::WriteLines(Path("fw.v2/image.hex"), valid_));
    ASSERT_TRUE(test::WriteLines(Path("fw.v2/image.bin"), valid_));
    const struct {
        const char* chosen;
        const char* selected;
    } cases[] = {
        {"fw.v2/image", "fw.v2/image.hex"},  // the dot in the folder does not count
        {"fw.v2/image.bin", "fw.v2/image.bin"},
        {"fw.v2/image.hex", "fw.v2/image.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        FirmwareDownload& dialog = Dialog();
        // The recording view answers the file dialog with `choice`. It must be set before
        // `SelectFile` asks.
        view_.choice = Path(c.chosen);
        dialog.SelectFile();
        EXPECT_EQ(dialog.SelectedPath(), Path(c.selected));
        EXPECT_EQ(view_.filePath, Path(c.selected));
        // The remembered folder is the chosen file's directory, here the one with the dot in its
        // name.
        EXPECT_EQ(dialog.FirmwareFolder(), Path("fw.v2"));
        EXPECT_TRUE(dialog.FileValid());
        // Two spaces follow each comma in the summary; the end address 0x0320 is one past the last
        // byte.
        EXPECT_EQ(view_.fileInfo, "Program Data 0x0300 - 0x0320,  no config data");
    }
    EXPECT_TRUE(view_.messages.empty());
    // Only the first opened file dialog is checked. Every dialog here was built with `dir_`.
    EXPECT_EQ(view_.dialogFolders.front(), dir_.path()) << "the dialog starts in the folder it was given";
}

TEST_F(SelectFileTest, UnreadableOrInvalidFile_ShowsNotValidAndTheMessage) {
    // The second line of "bad.hex" is cut off inside its record. "type6.hex" holds a record of a
    // type the reader rejects.
    ASSERT_TRUE(test::WriteLines(Path("bad.hex"), {test::PatternData(0x300, 16), ":10031000FF"}));
    ASSERT_TRUE(test::WriteLines(Path("type6.hex"), {test::HexRecordLine(6, 0, {0, 0, 1, 2}), test::kEndRecord}));
    // The message names the line and the reason on a second line.
    const std::pair<const char*, QString> cases[] = {
        {"bad.hex", "Line 2: syntax error (the line ends inside the record)"},
        {"type6.hex", "Line 1: unsupported record type 06"},
        {"missing.hex", "The file cannot be read"},
        {"missing", "The file cannot be read"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        // `view_` lives across the loop while the dialog is rebuilt, so old messages are cleared
        // to keep each case's list to its own message.
        view_.messages.clear();
        FirmwareDownload& dialog = Dialog();
        view_.choice = Path(name);
        dialog.SelectFile();
        EXPECT_FALSE(dialog.FileValid());
        EXPECT_EQ(view_.fileInfo, "<not a valid intelhex file>");
        // Exactly one message, with the flag set and the reason after a line break.
        EXPECT_EQ(view_.messages, (std::vector<RecordingFirmwareView::Message>{
                                      {true, "File error - The file is not a Intelhex file we support\n" + reason}}));
    }
}

TEST_F(SelectFileTest, StartAddressRecord_SummarySaysItIsIgnored) {
    // The file is rewritten for each record type. It is the valid image with a start address
    // record before the end record.
    for (const int type : {3, 5}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(test::WriteLines(
            Path("start.hex"), {valid_[0], valid_[1], test::HexRecordLine(type, 0, {0, 0, 3, 0}), test::kEndRecord}));
        FirmwareDownload& dialog = Dialog();
        view_.choice = Path("start.hex");
        dialog.SelectFile();
        EXPECT_TRUE(dialog.FileValid());
        // The start address record does not make the file invalid; it only adds a note to the
        // summary.
        EXPECT_EQ(view_.fileInfo, "Program Data 0x0300 - 0x0320,  no config data,  start address ignored");
    }
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(SelectFileTest, CancelledChoiceAfterAValidFile_LeavesNoFileToDownload) {
    ASSERT_TRUE(test::WriteLines(Path("fw.hex"), valid_));
    FirmwareDownload& dialog = Dialog();
    view_.choice = Path("fw.hex");
    dialog.SelectFile();
    ASSERT_TRUE(dialog.FileValid());

    // An empty choice stands for a cancelled file dialog.
    view_.choice.reset();
    dialog.SelectFile();
    EXPECT_EQ(view_.filePath, "<not selected>");
    EXPECT_FALSE(dialog.FileValid());
    EXPECT_EQ(view_.fileInfo, "");
    // "fw.hex" lies directly in `dir_`, so the folder stays `dir_` after the cancel.
    EXPECT_EQ(dialog.FirmwareFolder(), dir_.path()) << "the folder of the last chosen file stays";
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(SelectFileTest, DownloadWithoutBoard_RefusesBeforeTouchingButtons) {
    // `serial_` was never opened here, so no board id was read before the download.
    ASSERT_TRUE(test::WriteLines(Path("fw.hex"), valid_));
    FirmwareDownload& dialog = Dialog();
    view_.choice = Path("fw.hex");
    dialog.SelectFile();
    // `Download` stops at the board check. It returns before any button change is recorded, so
    // `buttons` stays empty.
    EXPECT_EQ(dialog.Download(), FirmwareDownload::Outcome::StaysOpen);
    EXPECT_EQ(view_.messages, (std::vector<RecordingFirmwareView::Message>{{true, "Error - Board ID not valid"}}));
    EXPECT_TRUE(view_.buttons.empty());
}

}  // namespace
}  // namespace kb70
