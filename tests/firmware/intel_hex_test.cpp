/*
 * Tests the Intel HEX readers: CIntexFile reads a file on disk and HexText reads the same text
 * from memory, and both are also driven through HexReader. The single-record tests write one line
 * into a temporary file, then check field parsing, checksums, malformed lines and line ends. The
 * middle groups check RecordCount, reopening, rewinding and the GetProgramRange summary with its
 * refusal messages and start-address flag. The last group builds a binary image and, when the
 * tools are installed, converts it with srec_cat and objcopy. It then checks that placing each
 * data record by its extension base rebuilds that image. Each test gets a fresh fixture, so its
 * temporary folder and reader start empty.
 */
#include "firmware/intel_hex.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kb70 {
namespace {

// A record of 16 bytes, 0x00 to 0x0F, at 0x0300. Its checksum is worked out as 0x10 + 0x03 + 0x00
// + 0x00 + 0x78 (the sum of 0..15) = 0x8B, and 0x100 - 0x8B = 0x75. It is the same line that
// Data(0x300, 16) builds.
constexpr char kDataAt0300[] = ":10030000000102030405060708090A0B0C0D0E0F75";

// Builds a record line with a correct checksum.
std::string Record(int type, int address, const std::vector<int>& bytes) {
    char buf[32];
    std::string line = ":";
    // The checksum covers the count, both address bytes and the type. The address goes into the
    // sum unmasked, and every call shown passes an address of at most 0xFFFF, which matches the
    // four printed digits.
    int sum = static_cast<int>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", static_cast<int>(bytes.size()), address, type);
    line += buf;
    for (int b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // Two's complement of the sum's low byte, so all bytes of the record add up to 0 mod 256. For
    // the end record the sum is 1 and the checksum is 0xFF.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf;
}

// Each data byte is the low byte of its own address, so a byte read back shows where it was
// placed. Data(0x300, 16) holds 0x00..0x0F.
std::string Data(int address, int count) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back((address + i) & 0xFF);
    }
    return Record(CIntexFile::kData, address, bytes);
}

// The address field is 0 and the 16-bit value goes in as two big-endian data bytes. The type is 04
// by default or 02 for a segment base; Upper(0x0030) gives :020000040030CA, whose checksum is
// 0x100 - (2 + 4 + 0x30).
std::string Upper(int upper, int type = CIntexFile::kLinearAddress) {
    return Record(type, 0, {upper >> 8, upper & 0xFF});
}

const std::string kEnd = ":00000001FF";

class HexFileTest : public ::testing::Test {
protected:
    // Writes content under name in the temporary folder, replacing any earlier file of that name,
    // and returns the path. It uses EXPECT rather than ASSERT because the helper returns a value.
    QString Write(const QByteArray& content, const QString& name = "f.hex") {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Every line, the last one included, is followed by eol, and the whole content goes into the
    // single file f.hex.
    QString WriteLines(const std::vector<std::string>& lines, const char* eol = "\n") {
        QByteArray content;
        for (const auto& line : lines) {
            content += QByteArray::fromStdString(line) + eol;
        }
        return Write(content);
    }

    // Opens a file holding one line and reads it.
    bool ReadOne(const QByteArray& line, HexRecord& record) {
        // Each call overwrites f.hex and reopens it, so the reader starts again at the first line,
        // and only that line's record is read.
        hex_.Open(Write(line + "\n"));
        return hex_.ReadRecord(record);
    }

    // Removed together with the fixture, so no file carries over from one test to the next.
    QTemporaryDir dir_;
    CIntexFile hex_;
};

// --- single records ---------------------------------------------------------

TEST_F(HexFileTest, EndRecord_IsValidWithLengthAddressZeroAndType1) {
    HexRecord r;
    ASSERT_TRUE(ReadOne(":00000001FF", r));
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.address, 0);
    EXPECT_EQ(r.type, 1);
    // The end record's checksum field holds 0xFF, as the sum of its other bytes is 1.
    EXPECT_EQ(r.checksum, 0xFF);
}

TEST_F(HexFileTest, DataRecordInUpperOrLowerCase_ReadsAllFields) {
    // The lower-case copy checks that the digits a-f read the same as A-F.
    for (QByteArray line : {QByteArray(kDataAt0300), QByteArray(kDataAt0300).toLower()}) {
        SCOPED_TRACE(line.toStdString());
        HexRecord r;
        ASSERT_TRUE(ReadOne(line, r));
        EXPECT_EQ(r.length, 16);
        EXPECT_EQ(r.address, 0x0300);
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.checksum, 0x75);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(r.data[static_cast<size_t>(i)], i);
        }
    }
}

TEST_F(HexFileTest, AnyChangedDigitWithoutNewChecksum_IsInvalid) {
    const QByteArray good(kDataAt0300);
    // Starting at position 1 keeps the colon. Changing one hex digit shifts one byte by 1..15 or
    // by a multiple of 16 up to 240, never by a multiple of 256, so the stored checksum can no
    // longer fit. In the length digits, the change also makes the line the wrong size.
    for (int pos = 1; pos < good.size(); ++pos) {
        QByteArray bad = good;
        // Both '7' and '8' are hex digits; choosing '8' when the digit already is '7' makes sure
        // every position really changes.
        bad[pos] = good[pos] == '7' ? '8' : '7';
        SCOPED_TRACE(bad.toStdString());
        HexRecord r;
        EXPECT_FALSE(ReadOne(bad, r));
        EXPECT_FALSE(r.valid);
    }
}

TEST_F(HexFileTest, MalformedLines_GiveFalseWithoutReadingPastTheLine) {
    const std::string good = kDataAt0300;
    // The FF length claims 255 data bytes, 510 digits, on a line that holds only 16 bytes. The nul
    // case keeps the line length but puts four nul bytes where the digits of the first two data
    // bytes stood.
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"no colon", good.substr(1)},
        {"blank line", ""},
        {"colon only", ":"},
        {"cut in the header", ":1003"},
        {"cut in the data", good.substr(0, 20)},
        {"cut in the checksum", good.substr(0, good.size() - 1)},
        {"length larger than the line", ":FF030000" + good.substr(9)},
        {"type field is not hexadecimal", ":000000ZZ01"},
        {"nul bytes in the data", std::string(":10030000\0\0\0\0", 13) + good.substr(13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HexRecord r;
        EXPECT_FALSE(ReadOne(QByteArray::fromStdString(c.line), r));
        // A failed read must not leave the record marked valid.
        EXPECT_FALSE(r.valid);
    }
}

TEST_F(HexFileTest, NonHexCharacterEndsItsField_ChecksumDecides) {
    // "0Z" reads as 0, the same value as "00": the record stays valid.
    HexRecord r;
    // One byte 0 at 0x0300; the checksum is 0x100 - (1 + 3) = 0xFC.
    EXPECT_TRUE(ReadOne(":0103000000FC", r));
    EXPECT_TRUE(ReadOne(":010300000ZFC", r));
    EXPECT_EQ(r.data[0], 0);
    // "Z5" reads as 0 where the checksum was made for 5.
    EXPECT_TRUE(ReadOne(":0103000005F7", r));
    EXPECT_FALSE(ReadOne(":01030000Z5F7", r));
    // A sign or a blank is no part of a number either.
    EXPECT_FALSE(ReadOne(":01030000-1FD", r));
    EXPECT_FALSE(ReadOne(":01030000 1FB", r));
}

TEST_F(HexFileTest, CrLfAndBlanksAfterTheChecksum_AreLineEnds) {
    // 100000 blanks and a tab after the checksum reach far beyond the longest possible record, yet
    // they still count as a line end.
    const std::string over_long = std::string(kDataAt0300) + std::string(100000, ' ') + "\t";
    const QString path = Write(QByteArray(kDataAt0300) + "\r\n" + QByteArray(kDataAt0300) + " \t \r\n" +
                               QByteArray::fromStdString(over_long) + "\r\n" + QByteArray::fromStdString(kEnd));
    hex_.Open(path);
    // Four record lines; the end record counts although the file stops without a line break.
    EXPECT_EQ(hex_.RecordCount(), 4);
    HexRecord r;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(hex_.ReadRecord(r)) << "line " << i;
        EXPECT_EQ(r.address, 0x0300);
        EXPECT_EQ(hex_.LastFault(), HexLineFault::None);
    }
    ASSERT_TRUE(hex_.ReadRecord(r));
    EXPECT_EQ(r.type, 1);
    // A read after the end record fails with EndOfFile rather than with a syntax fault.
    EXPECT_FALSE(hex_.ReadRecord(r));
    EXPECT_EQ(hex_.LastFault(), HexLineFault::EndOfFile);
}

TEST_F(HexFileTest, AnythingButBlanksAfterTheChecksum_MakesTheRecordInvalid) {
    const std::string good = kDataAt0300;
    // The 600 blanks put the x past 521 characters, the size of a 255-byte record line, so the
    // check for trailing characters goes on beyond the longest record.
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"two records joined after a lost line break", good + kEnd},
        {"a comment", good + " ; note"},
        {"one stray digit", good + "0"},
        {"junk beyond the longest record", good + std::string(600, ' ') + "x"},
        {"a nul byte", good + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HexRecord r;
        EXPECT_FALSE(ReadOne(QByteArray::fromStdString(c.line), r));
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(hex_.LastFault(), HexLineFault::TrailingChars);
        EXPECT_EQ(hex_.LineNumber(), 1);
    }
}

// --- record count and file handling ----------------------------------------

TEST_F(HexFileTest, RecordCount_CoversTheLeadingRunOfRecordLines) {
    // The count stops at the first line that is not a record line: a blank line, a comment or
    // binary bytes end the run, while a missing final line end does not.
    const std::string d = Data(0x300, 16);
    const struct {
        const char* what;
        QByteArray content;
        int32_t count;
    } cases[] = {
        {"blank line after the third record",
         QByteArray::fromStdString(d + "\n" + d + "\n" + d + "\n\n" + d + "\n" + kEnd + "\n"), 3},
        {"blank CR LF line after the second", QByteArray::fromStdString(d + "\r\n" + d + "\r\n\r\n" + kEnd + "\r\n"),
         2},
        {"last line without line end", QByteArray::fromStdString(d + "\n" + kEnd), 2},
        {"comment line first", QByteArray::fromStdString("; made by hand\n" + d + "\n" + kEnd), 0},
        {"empty file", QByteArray(), 0},
        {"binary bytes and nuls",
         QByteArray("\x7f"
                    "ELF\0\0\n:\0\xff\n\n",
                    12),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Open succeeds for any readable file, even one that holds no record at all.
        EXPECT_TRUE(hex_.Open(Write(c.content)));
        EXPECT_EQ(hex_.RecordCount(), c.count);
    }
}

TEST_F(HexFileTest, OpenMissingFile_CountsZeroAndReadsNothing) {
    // A good file is opened first, so the failed Open below must clear the count and position it
    // left.
    hex_.Open(Write(QByteArray::fromStdString(kEnd)));
    ASSERT_EQ(hex_.RecordCount(), 1);
    EXPECT_FALSE(hex_.Open(dir_.filePath("missing.hex")));
    EXPECT_EQ(hex_.RecordCount(), 0);
    HexRecord r;
    EXPECT_FALSE(hex_.ReadRecord(r));
    // The outputs start as 1, 1 and true, so the test sees GetProgramRange write 0, 0 and false on
    // failure.
    int32_t first = 1, end = 1;
    bool config = true;
    EXPECT_FALSE(hex_.GetProgramRange(first, end, config));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(config);
}

TEST_F(HexFileTest, BinaryFile_IsNoRecordAndNoValidSummary) {
    QByteArray junk;
    // Since 131 is odd, (i * 131) & 0xFF runs through all 256 byte values, line breaks, nuls and
    // colons among them, and 70000 bytes go past 64 KiB.
    for (int i = 0; i < 70000; ++i) {
        junk += static_cast<char>((i * 131) & 0xFF);
    }
    junk[0] = ':';  // starts like a record
    hex_.Open(Write(junk));
    HexRecord r;
    // The loop ends only when ReadRecord returns false, so the reader has to give up on this input
    // rather than run on.
    while (hex_.ReadRecord(r)) {
    }
    int32_t first = 0, end = 0;
    bool config = false;
    EXPECT_FALSE(hex_.GetProgramRange(first, end, config));
}

TEST_F(HexFileTest, TextInMemory_ReadsLikeTheFile) {
    const std::string d = Data(0x300, 16);
    // 255 data bytes, the most that a two-digit length field can declare.
    const std::string longest = Record(CIntexFile::kData, 0x1000, std::vector<int>(255, 0xA5));
    // Each content mixes line ends, trailing text, cut lines and junk, so that the faults and line
    // numbers are compared as well as the records. The third has a lone CR before CR LF, a
    // trailing X and a record cut at 300 characters.
    const std::vector<std::string> contents = {
        d + "\r\n" + d + " ; note\r\n" + d + std::string(100000, 'A') + "\r\n" + kEnd,
        d + "\n" + d + "\n\n" + kEnd + "\n",
        longest + "\r\n" + longest + "\r" + "\r\n" + longest + "X\r\n" + longest.substr(0, 300) + "\n" + kEnd,
        d + " \t\r\n" + d + std::string(1000, ' ') + "\t\r\n" + d + std::string(1000, ' ') + "x\n" + kEnd,
        "; comment\n" + d + "\n" + kEnd,
        std::string("\x7f"
                    "ELF\0\0\n:\0\xff\n\n",
                    12),
        "",
        "\n",
        ":",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(testing::PrintToString(content.substr(0, 60)));
        hex_.Open(Write(QByteArray::fromStdString(content)));
        HexText memory(content);
        EXPECT_EQ(memory.RecordCount(), hex_.RecordCount());
        // Eight reads go past the last line of every content, so the results after the end are
        // compared too.
        for (int line = 0; line < 8; ++line) {
            HexRecord fromFile;
            HexRecord fromText;
            EXPECT_EQ(memory.ReadRecord(fromText), hex_.ReadRecord(fromFile)) << "line " << line;
            EXPECT_EQ(fromText.length, fromFile.length);
            EXPECT_EQ(fromText.address, fromFile.address);
            EXPECT_EQ(fromText.type, fromFile.type);
            EXPECT_EQ(fromText.checksum, fromFile.checksum);
            EXPECT_EQ(fromText.data, fromFile.data);
            EXPECT_EQ(memory.LastFault(), hex_.LastFault());
            EXPECT_EQ(memory.LineNumber(), hex_.LineNumber());
        }
        int32_t first[2] = {}, end[2] = {};
        bool config[2] = {};
        EXPECT_EQ(memory.GetProgramRange(first[0], end[0], config[0]),
                  hex_.GetProgramRange(first[1], end[1], config[1]));
        EXPECT_EQ(first[0], first[1]);
        EXPECT_EQ(end[0], end[1]);
        EXPECT_EQ(config[0], config[1]);
        // The refusal messages must match word for word.
        EXPECT_EQ(memory.Refusal().Text(), hex_.Refusal().Text());
    }
}

// --- program range ----------------------------------------------------------

struct RangeCase {
    const char* what;
    std::vector<std::string> lines;
    // What GetProgramRange returns. When it is false, first, end and config are expected to be 0,
    // 0 and false in every case below.
    bool ok;
    int32_t first;
    int32_t end;
    bool config;
    std::string refusal = {};  // the refused file's message line
    bool start = false;        // a start address record was there
};

// Lets gtest print a case by its description in failure messages.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

// Parameterised fixture that keeps hex_ and the file helpers of HexFileTest.
class ProgramRangeTest : public HexFileTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ProgramRangeTest, SummaryMatches) {
    const RangeCase& c = GetParam();
    // The same lines go to a file and, joined with "\n", to HexText, and both readers must give
    // the same summary.
    hex_.Open(WriteLines(c.lines));
    std::string text;
    for (const auto& line : c.lines) {
        text += line + "\n";
    }
    HexText memory(text);
    for (HexReader* reader : {static_cast<HexReader*>(&hex_), static_cast<HexReader*>(&memory)}) {
        SCOPED_TRACE(reader == &hex_ ? "file" : "memory");
        // The start values differ from every expected value (-1, and the inverse of config), so an
        // output that is never written fails the check.
        int32_t first = -1, end = -1;
        bool config = !c.config;
        EXPECT_EQ(reader->GetProgramRange(first, end, config), c.ok);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(config, c.config);
        EXPECT_EQ(reader->Refusal().Text(), c.refusal);
        // Refused() is true exactly when the summary failed.
        EXPECT_EQ(reader->Refusal().Refused(), !c.ok);
        EXPECT_EQ(reader->HasStartAddress(), c.start);
    }
}

std::vector<std::string> ProgramWithConfig() {
    std::vector<std::string> lines;
    // Records of 16 bytes from 0x300 up to 0x122F.
    for (int a = 0x300; a < 0x1230; a += 0x10) {
        lines.push_back(Data(a, 16));
    }
    lines.push_back(Data(0x1230, 4));  // ends at 0x1234
    // Linear base 0x0030 << 16 = 0x300000, where the cases below show configuration starting.
    lines.push_back(Upper(0x0030));
    // These 14 bytes lie in configuration, so they set config but leave end at 0x1234.
    lines.push_back(Data(0x0000, 14));
    lines.push_back(kEnd);
    return lines;
}

// first is the address of the first data record and end is the address after the latest program
// record; 0x800 and then 0x300 + 8 give 0x800 and 0x308. A type 02 value times 16, or a type 04
// value times 65536, gives the base. Base 0x2F0000 + 0xFFF0 + 16 = 0x300000 is still program,
// while a linear base of 0x300000 or more switches to configuration, after which data and
// extensions are ignored. Any fault is refused with a line number counted from 1.
INSTANTIATE_TEST_SUITE_P(
    HexFile, ProgramRangeTest,
    ::testing::Values(RangeCase{"program then configuration", ProgramWithConfig(), true, 0x300, 0x1234, true},
                      RangeCase{
                          "no end record", {Data(0x300, 16), Data(0x310, 16)}, false, 0, 0, false, "No end record"},
                      // objcopy writes a type 03 (CS:IP), srec_cat a type 05 before the end record.
                      RangeCase{"start segment address type 03 is noted and skipped",
                                {Data(0x300, 16), Record(3, 0, {0x10, 0, 0x23, 0x45}), kEnd},
                                true,
                                0x300,
                                0x310,
                                false,
                                "",
                                true},
                      RangeCase{"start linear address type 05 between data records",
                                {Data(0x300, 16), Record(5, 0, {0, 0, 0x12, 0x34}), Data(0x310, 16), kEnd},
                                true,
                                0x300,
                                0x320,
                                false,
                                "",
                                true},
                      RangeCase{"start address in the configuration part",
                                {Data(0x300, 16), Upper(0x0030), Data(0x0, 4), Record(5, 0, {0, 0, 3, 0}), kEnd},
                                true,
                                0x300,
                                0x310,
                                true,
                                "",
                                true},
                      RangeCase{"start address record without its four bytes",
                                {Data(0x300, 16), Record(5, 0, {0x12, 0x34}), kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 2: syntax error (a start address record carries four data bytes)"},
                      RangeCase{"type 06",
                                {Data(0x300, 16), Data(0x310, 16), Record(6, 0, {0, 0, 0x12, 0x34}), kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 3: unsupported record type 06"},
                      RangeCase{"bad checksum on the way",
                                {Data(0x300, 16), ":10031000000102030405060708090A0B0C0D0E0F00", kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 2: checksum error"},
                      RangeCase{"two records on one line",
                                {Data(0x300, 16), Data(0x310, 16) + Data(0x320, 16), kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 2: syntax error (characters after the checksum)"},
                      RangeCase{"line cut short",
                                {Data(0x300, 16), Data(0x310, 16).substr(0, 20), kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 2: syntax error (the line ends inside the record)"},
                      RangeCase{"blank line before the end record",
                                {Data(0x300, 16), "", kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 2: syntax error (the line does not start with ':')"},
                      RangeCase{"end is the latest data record, not the highest",
                                {Data(0x800, 16), Data(0x300, 8), kEnd},
                                true,
                                0x800,
                                0x308,
                                false},
                      RangeCase{"extension before the first data sets the start",
                                {Upper(1), Data(0x0000, 16), Upper(2), Data(0x0100, 2), kEnd},
                                true,
                                0x10000,
                                0x20102,
                                false},
                      RangeCase{"type 02 is a segment base of value times 16",
                                {Upper(0x1000, CIntexFile::kSegmentAddress), Data(0x0010, 16),
                                 Upper(0x1234, CIntexFile::kSegmentAddress), Data(0x0004, 4), kEnd},
                                true,
                                0x10010,
                                0x12348,
                                false},
                      RangeCase{"extension after the last data does not move the end",
                                {Upper(0x1000, CIntexFile::kSegmentAddress), Data(0x0000, 16),
                                 Upper(0, CIntexFile::kSegmentAddress), Upper(0x0030), Data(0x0, 16), kEnd},
                                true,
                                0x10000,
                                0x10010,
                                true},
                      RangeCase{"type 04 with a high d0 byte is configuration",
                                {Data(0x300, 16), Upper(0x0100), Data(0x0, 16), kEnd},
                                true,
                                0x300,
                                0x310,
                                true},
                      RangeCase{"type 04 just below the configuration start is program",
                                {Data(0x300, 16), Upper(0x002F), Data(0xFFF0, 16), kEnd},
                                true,
                                0x300,
                                0x300000,
                                false},
                      RangeCase{"data and extensions after configuration are ignored",
                                {Data(0x300, 16), Upper(0x31), Data(0x0, 16), Upper(0x0005), Data(0x900, 16), kEnd},
                                true,
                                0x300,
                                0x310,
                                true},
                      RangeCase{"extension record without its two bytes",
                                {Data(0x300, 16), Record(CIntexFile::kLinearAddress, 0, {1}), Data(0x0, 16), kEnd},
                                false,
                                0,
                                0,
                                false,
                                "Line 2: syntax error (an address extension record carries two data bytes)"},
                      RangeCase{"no data at all", {kEnd}, true, 0, 0, false},
                      RangeCase{"records after the end record are not read",
                                {Data(0x300, 16), kEnd, "garbage"},
                                true,
                                0x300,
                                0x310,
                                false}),
    [](const ::testing::TestParamInfo<RangeCase>& param_info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character of the description becomes '_'.
        std::string name;
        for (const char* p = param_info.param.what; *p; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST_F(HexFileTest, GetProgramRange_StartsAtTheTopAndRewindsAfterwards) {
    hex_.Open(WriteLines({Data(0x300, 16), Data(0x310, 16), kEnd}));
    HexRecord r;
    // Two records are read first, to move the position away from the top.
    ASSERT_TRUE(hex_.ReadRecord(r));
    ASSERT_TRUE(hex_.ReadRecord(r));
    int32_t first = 0, end = 0;
    bool config = false;
    // The summary still covers the whole file, 0x300 to 0x320, so GetProgramRange reads from the
    // first line whatever the position.
    ASSERT_TRUE(hex_.GetProgramRange(first, end, config));
    EXPECT_EQ(first, 0x300);
    EXPECT_EQ(end, 0x320);
    // After the summary, reading starts again at the first record.
    ASSERT_TRUE(hex_.ReadRecord(r));
    EXPECT_EQ(r.address, 0x300);
    // Rewind also returns to the first record.
    hex_.Rewind();
    ASSERT_TRUE(hex_.ReadRecord(r));
    EXPECT_EQ(r.address, 0x300);
}

// --- files made by real tools ----------------------------------------------
//
// A flat image with data below 0x300, a gap, a block at 0x400 and data above
// 0x10000 is turned into Intel HEX by binutils' objcopy (16-byte records,
// type 02 segment records above 64 KiB) and by srecord's srec_cat (16- and
// 32-byte records, type 04 records, the gaps left out).

constexpr int kImageSize = 0x10123;

// True for 0..0x1FF, for 0x400..0x4FF and from 0x10000 up. These are the ranges SrecCat keeps; all
// other bytes stay zero in the image.
bool InImage(int address) { return address < 0x200 || (address >= 0x400 && address < 0x500) || address >= 0x10000; }

class ToolMadeHexTest : public HexFileTest {
protected:
    void SetUp() override {
        // Zero-filled first, so the gaps hold 0 in the flat file that objcopy converts whole.
        image_.fill('\0', kImageSize);
        for (int a = 0; a < kImageSize; ++a) {
            if (InImage(a)) {
                image_[a] = static_cast<char>((a * 7 + (a >> 8)) & 0xFF);
            }
        }
        // Written as image.bin in the temporary folder, the name the converters' arguments use,
        // since they run in that folder.
        image_path_ = Write(image_, "image.bin");
    }

    // Runs a converter; skips the test when the tool is not installed.
    QString Convert(const QString& tool, const QStringList& args, const QString& out) {
        // A missing tool gives an empty path, and each caller checks for it and skips the test.
        const QString exe = QStandardPaths::findExecutable(tool);
        if (exe.isEmpty()) {
            return {};
        }
        QProcess process;
        // With the temporary folder as working directory, the relative names in args and out refer
        // to files there.
        process.setWorkingDirectory(dir_.path());
        process.start(exe, args);
        EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The path is returned even when the tool failed; the EXPECTs above have already recorded
        // the failure.
        return dir_.filePath(out);
    }

    QString SrecCat(int blockSize, const QStringList& extra = {}) {
        // The two -exclude ranges, [0x200, 0x400) and [0x500, 0x10000), are the gaps of InImage,
        // and -Output_Block_Size sets the number of bytes per data record.
        const QString out = QString("srec%1.hex").arg(blockSize);
        return Convert(
            "srec_cat",
            QStringList{"image.bin", "-binary", "-exclude", "0x200", "0x400", "-exclude", "0x500", "0x10000"} + extra +
                QStringList{"-o", out, "-intel", "-Output_Block_Size", QString::number(blockSize)},
            out);
    }

    static int LineCount(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        // Counts '\n' bytes, or gives -1 when the file can't be read. It equals the record count
        // only if every line, the end record included, is a record ending with a line break.
        return static_cast<int>(file.readAll().count('\n'));
    }

    // Reads every record, places the data by the extension records (base
    // from ExtensionBase) and returns the bytes by full address.
    std::map<int, uint8_t> Place(const QString& path, int& records) {
        std::map<int, uint8_t> placed;
        hex_.Open(path);
        records = 0;
        HexRecord r;
        // The base stays 0 until the first extension record.
        int base = 0;
        while (hex_.ReadRecord(r)) {
            ++records;
            if (r.type == CIntexFile::kData) {
                for (int i = 0; i < r.length; ++i) {
                    // The full address is the base plus the 16-bit record address. A later record
                    // with the same full address overwrites the earlier byte.
                    placed[base + r.address + i] = r.data[static_cast<size_t>(i)];
                }
            }
            if (r.type == CIntexFile::kSegmentAddress || r.type == CIntexFile::kLinearAddress) {
                // An extension changes the base only for the data records that follow it.
                base = static_cast<int>(CIntexFile::ExtensionBase(r));
            }
        }
        return placed;
    }

    QByteArray image_;
    QString image_path_;
};

TEST_F(ToolMadeHexTest, SrecCatFiles_ReadBackTheImageAndSummarise) {
    for (int block : {16, 32}) {
        SCOPED_TRACE(block);
        const QString path = SrecCat(block);
        if (path.isEmpty()) {
            GTEST_SKIP() << "srec_cat not installed";
        }
        int records = 0;
        const auto placed = Place(path, records);
        // Every line is a record, and RecordCount agrees with the number of records read.
        EXPECT_EQ(records, LineCount(path));
        EXPECT_EQ(hex_.RecordCount(), records);
        int expected = 0;
        for (int a = 0; a < kImageSize; ++a) {
            if (!InImage(a)) {
                continue;
            }
            ++expected;
            auto it = placed.find(a);
            ASSERT_NE(it, placed.end()) << std::hex << a;
            ASSERT_EQ(it->second, static_cast<uint8_t>(image_[a])) << std::hex << a;
        }
        // Every image byte was found above, so an equal size shows that no byte was placed outside
        // the image.
        EXPECT_EQ(static_cast<int>(placed.size()), expected);

        int32_t first = 0, end = 0;
        bool config = true;
        ASSERT_TRUE(hex_.GetProgramRange(first, end, config));
        EXPECT_EQ(first, 0);
        // The last image byte sits at 0x10122, so end equals kImageSize.
        EXPECT_EQ(end, kImageSize);
        EXPECT_FALSE(config);
    }
}

// srec_cat writes the start address as type 05, objcopy as type 03: the
// summary is the same as without it, and notes the record.
TEST_F(ToolMadeHexTest, StartAddressRecordOfEitherTool_IsAcceptedAndNoted) {
    // srec_cat here runs without exclusions, so it converts the whole image. objcopy's CS:IP of
    // 0x1000:0x2345 gives 0x1000 * 16 + 0x2345 = 0x12345, the same start as srec_cat's linear
    // 0x00012345. The record strings leave out the checksum and are matched as substrings.
    const struct {
        const char* tool;
        QStringList args;
        const char* out;
        const char* record;  // the start address record the tool writes
    } cases[] = {
        {"srec_cat",
         {"image.bin", "-binary", "-o", "srec.hex", "-intel", "-execution-start-address", "0x12345"},
         "srec.hex",
         ":0400000500012345"},
        {"objcopy",
         {"-I", "binary", "-O", "ihex", "--set-start", "0x12345", "image.bin", "obj.hex"},
         "obj.hex",
         ":0400000310002345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const QString path = Convert(c.tool, c.args, c.out);
        if (path.isEmpty()) {
            GTEST_SKIP() << c.tool << " not installed";
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Makes sure the record under test really is in the file before the summary is checked.
        ASSERT_TRUE(file.readAll().contains(c.record)) << "the tool wrote no start address record";

        hex_.Open(path);
        int32_t first = -1, end = -1;
        bool config = true;
        // When the summary fails, the refusal text is shown with the failure.
        ASSERT_TRUE(hex_.GetProgramRange(first, end, config)) << hex_.Refusal().Text();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(end, kImageSize);
        EXPECT_FALSE(config);
        EXPECT_TRUE(hex_.HasStartAddress());
    }
}

TEST_F(ToolMadeHexTest, ObjcopyFile_SegmentRecordPlacesDataAbove64K) {
    const QString path = Convert("objcopy", {"-I", "binary", "-O", "ihex", "image.bin", "objcopy.hex"}, "objcopy.hex");
    if (path.isEmpty()) {
        GTEST_SKIP() << "objcopy not installed";
    }
    int records = 0;
    const auto placed = Place(path, records);
    EXPECT_EQ(records, LineCount(path));
    // objcopy writes the whole flat image, above 64 KiB after a type 02
    // record with 0x1000 (segment base 0x10000): every byte lands where it
    // belongs.
    ASSERT_EQ(static_cast<int>(placed.size()), kImageSize);
    for (int a = 0; a < kImageSize; ++a) {
        // Every address below kImageSize, gaps included, must hold the image byte; the gaps hold
        // zeros.
        ASSERT_EQ(placed.at(a), static_cast<uint8_t>(image_[a])) << std::hex << a;
    }

    int32_t first = 0, end = 0;
    bool config = true;
    ASSERT_TRUE(hex_.GetProgramRange(first, end, config));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, kImageSize);
    EXPECT_FALSE(config);
}

TEST_F(ToolMadeHexTest, ChecksumErrorInjectedIntoToolFile_StopsAtThatLine) {
    const QString path = SrecCat(32);
    if (path.isEmpty()) {
        GTEST_SKIP() << "srec_cat not installed";
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting on '\n' drops the line breaks, and join('\n') below puts them back.
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // Index 5 is the sixth line of the file.
    constexpr int kBadLine = 5;
    QByteArray& line = lines[kBadLine];
    // ":20" marks a 32-byte data record. Its data digits start at index 9, so index 12 is the low
    // digit of the second data byte.
    ASSERT_TRUE(line.startsWith(":20"));
    // F and E differ by 1, so the record's checksum no longer fits.
    line[12] = line[12] == 'F' ? 'E' : 'F';  // a data digit
    // Rewritten under the same name, so path now refers to the broken file.
    Write(lines.join('\n'), QFileInfo(path).fileName());

    hex_.Open(path);
    HexRecord r;
    for (int i = 0; i < kBadLine; ++i) {
        ASSERT_TRUE(hex_.ReadRecord(r)) << i;
    }
    EXPECT_FALSE(hex_.ReadRecord(r));
    // The bad line fails, but the next read succeeds, so ReadRecord moves on past a faulty line.
    EXPECT_TRUE(hex_.ReadRecord(r));
    int32_t first = 0, end = 0;
    bool config = false;
    // The one bad line makes GetProgramRange refuse the whole file.
    EXPECT_FALSE(hex_.GetProgramRange(first, end, config));
}

}  // namespace
}  // namespace kb70
