/*
 * Tests the .vh archive format: reading bytes into a record and channel table, writing them back,
 * and saving and loading through files. Before each read the fixture fills the record and channels
 * with non-default values, so a refused or damaged file can be shown to leave both untouched.
 * Reference bytes come from BuildVhFile, whose options change the version, the trailing bytes, the
 * channel block, the comment, one entry name or a selected-entry index. Each reference is read
 * back against distinct_, a record in which every stored value differs from the defaults.
 */
#include "params/vh_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "params/legacy_file.h"
#include "params/registers.h"

namespace kb70 {
namespace {

using test::BuildOptions;
using test::BuildVhFile;
using test::Bytes;

class VhFileTest : public ::testing::Test {
protected:
    // What the caller holds before a read: non-default everywhere the file could write.
    void SetUp() override {
        // These fields are the ones older versions lack, so the version test can tell "kept" from
        // "read".
        held_.Comment = "held";
        held_.Spare96 = 1, held_.MaxEffect = 2, held_.MainCurrentGain = 3, held_.ComboDeltaT = 4;
        held_.ComboA = 5, held_.ComboB = 6, held_.ComboC = 7, held_.ComboD = 8, held_.ComboE = 9, held_.ComboF = 10;
        held_.Sensor2.Entries[4].Name.Set("held entry");
        held_channels_[4] = {true, -1, 1};
    }

    // Each call starts from the held state, so cases in one test don't see each other's results.
    ReadOutcome Read(const Bytes& bytes) {
        record_ = held_;
        channels_ = held_channels_;
        ArchiveReader in(bytes);
        return ReadArchive(in, record_, channels_);
    }

    void ExpectUntouched() {
        EXPECT_EQ(record_, held_);
        EXPECT_EQ(channels_, held_channels_);
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // The ASSERT returns only from this helper on failure; the calling test goes on.
    static void WriteFile(const QString& path, const Bytes& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }

    // An empty result means the file could not be opened.
    static Bytes ReadFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray a = f.readAll();
        return Bytes(a.begin(), a.end());
    }

    const VHFile1 distinct_ = test::DistinctRecord();
    const ChannelTable distinct_channels_ = test::DistinctChannels();
    VHFile1 held_;
    ChannelTable held_channels_;
    VHFile1 record_;
    ChannelTable channels_;
    QTemporaryDir dir_;
};

TEST_F(VhFileTest, DistinctFixtureChangesEveryStoredValue) {
    const VHFile1 defaults;
    for (int n : RecordFieldOrder()) {
        // A round trip of distinct_ can only prove every field is stored if no field equals its
        // default.
        EXPECT_NE(GetRegisterBits(distinct_, n), GetRegisterBits(defaults, n)) << n;
    }
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_NE(distinct_channels_[i], ChannelTable()[i]) << i;
    }
}

TEST_F(VhFileTest, WriterProducesTheVersion9LayoutByteForByte) {
    ArchiveWriter out;
    WriteArchive(out, distinct_, distinct_channels_);
    // With default options BuildVhFile gives the version 9 layout, which the writer must match
    // exactly.
    EXPECT_EQ(out.Bytes(), BuildVhFile(distinct_, distinct_channels_));
}

TEST_F(VhFileTest, SaveAndOpenReproduceEveryField) {
    struct Case {
        const char* What;
        VHFile1 Record;
        ChannelTable Channels;
    };
    const Case cases[] = {
        {"new document", VHFile1(), ChannelTable()},
        {"every value changed", distinct_, distinct_channels_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = Path("round.vh");
        ASSERT_TRUE(SaveVhFile(path, c.Record, c.Channels).Ok);
        // Loading over held values shows that every field, defaults included, comes from the file.
        record_ = held_;
        channels_ = held_channels_;
        const DocumentStatus status = LoadVhFile(path, record_, channels_);
        EXPECT_TRUE(status.Ok) << status.Text.toStdString();
        EXPECT_EQ(record_, c.Record);
        EXPECT_EQ(channels_, c.Channels);
    }
    // Default MainCurrentGain, so a default record differs from held_ there too.
    EXPECT_EQ(VHFile1().MainCurrentGain, 0.03571f);
}

TEST_F(VhFileTest, OlderVersionsKeepTheRegistersTheyLack) {
    for (uint16_t version : {6, 7, 8, 9}) {
        SCOPED_TRACE(version);
        BuildOptions opt;
        opt.Version = version;
        ASSERT_EQ(Read(BuildVhFile(distinct_, distinct_channels_, opt)), ReadOutcome::Ok);
        VHFile1 expected = distinct_;
        // Below version 7 Spare96 is missing, below 8 MaxEffect, and below 9 MainCurrentGain plus
        // ComboDeltaT..ComboF. Missing fields keep the caller's values, and channels are read in
        // every version.
        if (version < 7) {
            expected.Spare96 = held_.Spare96;
        }
        if (version < 8) {
            expected.MaxEffect = held_.MaxEffect;
        }
        if (version < 9) {
            expected.MainCurrentGain = held_.MainCurrentGain;
            for (int n = reg::ComboDeltaT; n <= reg::ComboF; ++n) {
                SetRegisterFloat(expected, n, GetRegisterFloat(held_, n));
            }
        }
        EXPECT_EQ(record_, expected);
        EXPECT_EQ(channels_, distinct_channels_);
    }
}

// A version above 9 is read with the version 9 layout, and its seven extra bytes at the end are
// ignored.
TEST_F(VhFileTest, NewerVersionWithTrailingBytesReadsLikeVersion9) {
    BuildOptions opt;
    opt.Version = 10;
    opt.Trailing = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(Read(BuildVhFile(distinct_, distinct_channels_, opt)), ReadOutcome::Ok);
    EXPECT_EQ(record_, distinct_);
    EXPECT_EQ(channels_, distinct_channels_);
}

TEST_F(VhFileTest, ChannelBlockThatIsDroppedOrUnknownStillReadsTheRegistersAfterIt) {
    struct Case {
        const char* What;
        Bytes Block;
    };
    // Blocks with counts 25 or 20, another 14-character tag, or an empty tag all leave the
    // channels as held. Registers 96–105 after the block must still be read from their places.
    const Case cases[] = {
        {"count 25", test::ChannelBlockBytes(distinct_channels_, "RuntimeData_v1", 25)},
        {"count 20", test::ChannelBlockBytes(distinct_channels_, "RuntimeData_v1", 20)},
        {"other tag, nothing after it", {0x0E, 'R', 'u', 'n', 't', 'i', 'm', 'e', 'D', 'a', 't', 'a', '_', 'v', '2'}},
        {"empty tag", {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        BuildOptions opt;
        opt.ChannelBlock = c.Block;
        ASSERT_EQ(Read(BuildVhFile(distinct_, distinct_channels_, opt)), ReadOutcome::Ok);
        EXPECT_EQ(record_, distinct_);  // 96-105 came from the right place
        EXPECT_EQ(channels_, held_channels_);
    }
}

TEST_F(VhFileTest, ForeignOrOldFilesAreRefusedWithoutTouchingTheRecord) {
    const Bytes good = BuildVhFile(distinct_, distinct_channels_);
    struct Case {
        const char* What;
        std::size_t Offset;
        Bytes Replace;
        ReadOutcome Outcome;
    };
    // Bytes 0–1 are the two format characters, 2–3 the signature and 4–5 the little-endian
    // version. Versions below 6 are refused as old, and so are 0x8000 and 0xFFFF, unlike version
    // 10.
    const Case cases[] = {
        {"first character", 0, {'X'}, ReadOutcome::UnknownFormat},
        {"second character", 1, {'h'}, ReadOutcome::UnknownFormat},
        {"signature", 2, {0x22, 0x12}, ReadOutcome::UnknownFormat},
        {"signature swapped", 2, {0x11, 0x22}, ReadOutcome::UnknownFormat},
        {"version 5", 4, {5, 0}, ReadOutcome::OldVersion},
        {"version 0", 4, {0, 0}, ReadOutcome::OldVersion},
        {"version 0x8000", 4, {0x00, 0x80}, ReadOutcome::OldVersion},
        {"version 0xFFFF", 4, {0xFF, 0xFF}, ReadOutcome::OldVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes bytes = good;
        std::copy(c.Replace.begin(), c.Replace.end(), bytes.begin() + long(c.Offset));
        EXPECT_EQ(Read(bytes), c.Outcome);
        ExpectUntouched();
    }
}

TEST_F(VhFileTest, TruncatedFileChangesNothingAtAnyCutPoint) {
    const Bytes good = BuildVhFile(distinct_, distinct_channels_);
    std::vector<std::size_t> cuts;
    // Every cut in the first 24 and the last 64 bytes is tried, and every 97th in between. Any cut
    // must report Damaged with nothing written.
    for (std::size_t n = 0; n < 24; ++n) {
        cuts.push_back(n);  // header, comment, registers
    }
    for (std::size_t n = 24; n < good.size() - 64; n += 97) {
        cuts.push_back(n);  // tables and entries
    }
    for (std::size_t n = good.size() - 64; n < good.size(); ++n) {
        cuts.push_back(n);  // channel block and tail
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const Bytes bytes(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(Read(bytes), ReadOutcome::Damaged);
        ExpectUntouched();
    }
}

TEST_F(VhFileTest, ImpossibleLengthPrefixesAreDamageNotAllocations) {
    const Bytes prefixes[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},        // comment of 2 GiB
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // 16-bit comment of 2^31 characters
        {0xC8},                                            // 200 bytes in a shorter file
    };
    const Bytes good = BuildVhFile(distinct_, distinct_channels_);
    for (const Bytes& p : prefixes) {
        // The prefix goes where the comment's length starts, right after the 6-byte header. Only
        // 100 zero bytes follow, far fewer than any declared length.
        Bytes bytes(good.begin(), good.begin() + 6);
        bytes.insert(bytes.end(), p.begin(), p.end());
        bytes.resize(bytes.size() + 100, 0);
        EXPECT_EQ(Read(bytes), ReadOutcome::Damaged);
        ExpectUntouched();
    }
}

TEST_F(VhFileTest, EntryNamesUpTo255CharactersSurviveAndLongerAreCut) {
    VHFile1 r = distinct_;
    // A 255-character name must survive the writer and reader unchanged.
    r.Sensor1.Entries[9].Name.Set(std::string(255, 'L'));
    ArchiveWriter out;
    WriteArchive(out, r, distinct_channels_);
    ASSERT_EQ(Read(out.Bytes()), ReadOutcome::Ok);
    EXPECT_EQ(record_.Sensor1.Entries[9].Name.View(), std::string(255, 'L'));

    BuildOptions opt;
    test::RawOut name;
    // A name in the longer length form declaring 300 characters. The reader keeps 255 but must
    // consume all 300, or the following entries and ComboF would be misread.
    name.u8(0xFF);
    name.u16(300);
    name.b.insert(name.b.end(), 300, 'M');
    opt.Sensor2Name0 = name.b;
    ASSERT_EQ(Read(BuildVhFile(distinct_, distinct_channels_, opt)), ReadOutcome::Ok);
    EXPECT_EQ(record_.Sensor2.Entries[0].Name.View(), std::string(255, 'M'));
    EXPECT_EQ(record_.Sensor2.Entries[1], distinct_.Sensor2.Entries[1]);  // the rest read from the right place
    EXPECT_EQ(record_.ComboF, distinct_.ComboF);
}

TEST_F(VhFileTest, SixteenBitCommentIsRead) {
    BuildOptions opt;
    opt.Comment = Bytes{0xFF, 0xFE, 0xFF, 0x03, 'O', 0x00, 0xE9, 0x00, 0xAC, 0x20};  // "Oé€"
    ASSERT_EQ(Read(BuildVhFile(distinct_, distinct_channels_, opt)), ReadOutcome::Ok);
    // The 16-bit comment is stored in the record as UTF-8.
    EXPECT_EQ(record_.Comment, "O\xC3\xA9\xE2\x82\xAC");
    // Sensor4 comes after the comment, so it shows the reader stayed aligned.
    EXPECT_EQ(record_.Sensor4, distinct_.Sensor4);
}

TEST_F(VhFileTest, Windows1252TextsRoundTripAndAreStoredOneBytePerCharacter) {
    VHFile1 r = distinct_;
    r.Comment = "caf\xC3\xA9 \xE2\x82\xAC";                 // "café €"
    r.Sensor3.Entries[2].Name.Set("\xC3\xA9\xE2\x82\xAC");  // "é€"
    const QString path = Path("text.vh");
    ASSERT_TRUE(SaveVhFile(path, r, distinct_channels_).Ok);
    const Bytes disk = ReadFile(path);
    ASSERT_GT(disk.size(), 14u);
    // "café €" is six characters and nine UTF-8 bytes in memory. On disk it is a length byte 6
    // plus six Windows-1252 bytes, 0xE9 for é and 0x80 for €.
    EXPECT_EQ(Bytes(disk.begin() + 6, disk.begin() + 13), (Bytes{6, 'c', 'a', 'f', 0xE9, ' ', 0x80}));
    ASSERT_TRUE(LoadVhFile(path, record_, channels_).Ok);
    EXPECT_EQ(record_, r);
}

TEST_F(VhFileTest, SelectedEntryOutsideTheTableReadsAsEntryZero) {
    // Indices past the table, negative ones and the largest int32 all fall back to entry 0.
    for (int32_t selected : {32, -1, 0x7FFFFFFF}) {
        BuildOptions opt;
        opt.Sensor4Selected = selected;
        ASSERT_EQ(Read(BuildVhFile(distinct_, distinct_channels_, opt)), ReadOutcome::Ok);
        EXPECT_EQ(record_.Sensor4.SelectedEntry, 0) << selected;
    }
}

TEST_F(VhFileTest, FileLevelMessages) {
    const Bytes good = BuildVhFile(distinct_, distinct_channels_);
    Bytes foreign = good;
    foreign[0] = 'Z';
    Bytes old = good;
    old[4] = 5;
    // Cut at 500 bytes, well inside the file.
    const Bytes truncated(good.begin(), good.begin() + 500);

    struct Case {
        const char* Name;
        std::optional<Bytes> Content;  // nullopt: no file
        MessageSeverity Severity;
        // The old-version case is a warning while all others are errors. Exact texts are compared
        // character for character, so they must not be reworded.
        QString Text;  // exact, or empty when checked by parts
        QString Contains;
    };
    const Case cases[] = {
        {"foreign.vh", foreign, MessageSeverity::Error, "Error - Unkown file format.", {}},
        {"old.vh", old, MessageSeverity::Warning, "Error - Unkown or old file version number", {}},
        {"cut.vh", truncated, MessageSeverity::Error, {}, "is damaged or truncated"},
        {"empty.vh", Bytes{}, MessageSeverity::Error, {}, "is empty"},
        {"missing.vh", std::nullopt, MessageSeverity::Error, {}, "Cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path(c.Name);
        // Without content no file is written, which gives the missing-file case.
        if (c.Content) {
            WriteFile(path, *c.Content);
        }
        record_ = held_;
        channels_ = held_channels_;
        const DocumentStatus status = LoadVhFile(path, record_, channels_);
        EXPECT_FALSE(status.Ok);
        EXPECT_EQ(status.Severity, c.Severity);
        if (!c.Text.isEmpty()) {
            EXPECT_EQ(status.Text, c.Text);
        } else {
            EXPECT_TRUE(status.Text.contains(c.Contains)) << status.Text.toStdString();
            // Messages checked by parts must also name the file.
            EXPECT_TRUE(status.Text.contains(c.Name)) << status.Text.toStdString();
        }
        ExpectUntouched();
    }
}

TEST_F(VhFileTest, EndlessOrFolderPathsAreRefusedWithAMessage) {
    struct Case {
        QString Path;
        QString Contains;
    };
    const Case cases[] = {
        {QStringLiteral("/dev/zero"), QStringLiteral("is too large")},  // never ends: read is bounded
        {dir_.path(), dir_.path()},                                     // a folder
    };
    for (const Case& c : cases) {
        if (!QFile::exists(c.Path)) {
            continue;
        }
        record_ = held_;
        channels_ = held_channels_;
        const DocumentStatus status = LoadVhFile(c.Path, record_, channels_);
        EXPECT_FALSE(status.Ok);
        EXPECT_TRUE(status.Text.contains(c.Contains)) << status.Text.toStdString();
        ExpectUntouched();
    }
}

}  // namespace
}  // namespace kb70
