/*
 * Exercises CZO_ZivarerizDoc through new, open, save and revert, and through its change signals.
 * All of it runs on files in a temporary folder, built with test::BuildVhFile. The fixture counts
 * RefreshAllViews emissions. MakeEditedDocument opens a file and edits it, then records its
 * content, path and refresh count. ExpectUnchanged then checks that a failed operation touched
 * none of these: not the content, path, title, modified flag or refresh count. Successful
 * operations are expected to refresh the views exactly once.
 */
#include "params/document.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "params/legacy_file.h"
#include "params/registers.h"

namespace kb70 {
namespace {

using test::Bytes;

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is connected before any test step runs, so every refresh the document emits
        // is seen.
        QObject::connect(&doc_, &CZO_ZivarerizDoc::RefreshAllViews, [this] { ++refreshes_; });
        ASSERT_TRUE(dir_.isValid());
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    static void WriteFile(const QString& path, const Bytes& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }

    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads back as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Opens a file with distinct content and then edits it, so the document
    // has a name, content and a modified flag that a failure must not touch.
    void MakeEditedDocument() {
        const QString path = Path("edited.vh");
        WriteFile(path, test::BuildVhFile(test::DistinctRecord(), test::DistinctChannels()));
        ASSERT_TRUE(doc_.OpenDocument(path).Ok);
        // The record and a channel are both edited, so a failure that restores either one from the
        // file would show up.
        doc_.SetPoint = 33;
        doc_.Channels()[2].Max = 3;
        doc_.MarkModified();
        snapshot_ = doc_.Record();
        snapshot_channels_ = doc_.Channels();
        snapshot_path_ = doc_.FilePath();
        // The refresh from the open above is not counted, so ExpectUnchanged can demand zero
        // refreshes from the failing operation alone.
        refreshes_ = 0;
    }

    void ExpectUnchanged() {
        EXPECT_EQ(doc_.Record(), snapshot_);
        EXPECT_EQ(doc_.Channels(), snapshot_channels_);
        EXPECT_EQ(doc_.FilePath(), snapshot_path_);
        EXPECT_EQ(doc_.Title(), QStringLiteral("edited.vh"));
        EXPECT_TRUE(doc_.IsModified());
        EXPECT_EQ(refreshes_, 0);
    }

    QTemporaryDir dir_;
    CZO_ZivarerizDoc doc_;
    int refreshes_ = 0;
    VHFile1 snapshot_;
    ChannelTable snapshot_channels_;
    QString snapshot_path_;
};

TEST_F(DocumentTest, StartsAndRenewsAsAnUntitledDefaultDocument) {
    EXPECT_EQ(doc_.Record(), VHFile1());
    EXPECT_EQ(doc_.Title(), QStringLiteral("Untitled"));
    EXPECT_TRUE(doc_.FilePath().isEmpty());
    EXPECT_FALSE(doc_.IsModified());

    MakeEditedDocument();
    // Renewing an edited, titled document has to drop its content, name, path and modified flag,
    // and must refresh once.
    EXPECT_TRUE(doc_.NewDocument());
    EXPECT_EQ(doc_.Record(), VHFile1());
    EXPECT_EQ(doc_.Channels(), ChannelTable());
    EXPECT_EQ(doc_.Title(), QStringLiteral("Untitled"));
    EXPECT_TRUE(doc_.FilePath().isEmpty());
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(refreshes_, 1);
}

TEST_F(DocumentTest, OpenTakesContentNameAndClearsModified) {
    // The document is marked first, so the test proves that a successful open clears the flag.
    doc_.MarkModified();
    const QString path = Path("board.vh");
    WriteFile(path, test::BuildVhFile(test::DistinctRecord(), test::DistinctChannels()));
    const DocumentStatus status = doc_.OpenDocument(path);
    ASSERT_TRUE(status.Ok) << status.Text.toStdString();
    EXPECT_EQ(doc_.Record(), test::DistinctRecord());
    EXPECT_EQ(doc_.Channels(), test::DistinctChannels());
    EXPECT_EQ(doc_.FilePath(), path);
    EXPECT_EQ(doc_.Title(), QStringLiteral("board.vh"));
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(refreshes_, 1);
}

TEST_F(DocumentTest, FailedOpenLeavesTheDocumentAsItWas) {
    MakeEditedDocument();
    Bytes good = test::BuildVhFile(test::DistinctRecord(), test::DistinctChannels());
    Bytes foreign = good;
    // Byte 1 is the 'H' of the header, and byte 3 is the high byte of the signature word 22 11.
    // Byte 4 is the low byte of the version, so setting it to 3 makes the file version 3.
    foreign[1] = 'X';
    Bytes badSignature = good;
    badSignature[3] = 0x12;
    Bytes old = good;
    old[4] = 3;
    struct Case {
        const char* Name;
        std::optional<Bytes> Content;
        QString Text;  // exact, or empty for "mentions the file"
    };
    // Truncated files, an empty file and a missing file have no fixed message; their message only
    // has to name the file.
    const Case cases[] = {
        {"foreign.vh", foreign, "Error - Unkown file format."},
        {"signature.vh", badSignature, "Error - Unkown file format."},
        {"old.vh", old, "Error - Unkown or old file version number"},
        {"half.vh", Bytes(good.begin(), good.begin() + long(good.size() / 2)), {}},
        {"tail.vh", Bytes(good.begin(), good.end() - 1), {}},
        {"header.vh", Bytes(good.begin(), good.begin() + 5), {}},
        {"empty.vh", Bytes{}, {}},
        {"missing.vh", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Content) {
            WriteFile(Path(c.Name), *c.Content);
        }
        const DocumentStatus status = doc_.OpenDocument(Path(c.Name));
        EXPECT_FALSE(status.Ok);
        if (!c.Text.isEmpty()) {
            EXPECT_EQ(status.Text, c.Text);
        } else {
            EXPECT_TRUE(status.Text.contains(c.Name)) << status.Text.toStdString();
        }
        ExpectUnchanged();
    }
}

TEST_F(DocumentTest, SaveClearsModifiedAndTakesTheName) {
    doc_.Comment = "saved";
    doc_.MarkModified();
    const QString path = Path("saved.vh");
    // A save must adopt the new name as the title, clear the flag and refresh once. Opening the
    // file in a second document proves that the record went to disk.
    ASSERT_TRUE(doc_.SaveDocument(path).Ok);
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(doc_.Title(), QStringLiteral("saved.vh"));
    EXPECT_EQ(refreshes_, 1);

    CZO_ZivarerizDoc other;
    ASSERT_TRUE(other.OpenDocument(path).Ok);
    EXPECT_EQ(other.Record(), doc_.Record());
}

TEST_F(DocumentTest, SaveIntoAMissingFolderFailsAndStaysModified) {
    MakeEditedDocument();
    // The folder does not exist, so the file cannot be created. The message must name the file,
    // and the document must keep its name, content and modified flag.
    const DocumentStatus status = doc_.SaveDocument(Path("no-such-folder/x.vh"));
    EXPECT_FALSE(status.Ok);
    EXPECT_TRUE(status.Text.contains(QStringLiteral("x.vh"))) << status.Text.toStdString();
    ExpectUnchanged();
}

TEST_F(DocumentTest, SaveThatFailsHalfWayKeepsTheOldFileIntact) {
    MakeEditedDocument();
    const QString path = snapshot_path_;
    const QByteArray before = ReadFile(path);
    // The existing file has to be over 4 KiB, so the same content cannot be written under the
    // limit set below.
    ASSERT_GT(before.size(), 4096);

    // Let no file grow beyond 4 KiB: the new document cannot be written completely.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going over the file-size limit makes the write fail instead of
    // ending the test process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const DocumentStatus status = doc_.SaveDocument(path);
    // The limit and the signal handler are restored right after the save, before any expectation
    // can fail.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(status.Ok);
    // The old file must keep its exact bytes, and it must be the only file left in the folder.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1) << "no temporary file left behind";
    ExpectUnchanged();
}

// Reverting an untitled document gives the defaults, but it counts as a change: the flag is set
// and the views refresh once.
TEST_F(DocumentTest, RevertUntitledGivesDefaultsAndMarksModified) {
    doc_.SetPoint = 5;
    doc_.Channels()[0].Enabled = false;
    const DocumentStatus status = doc_.RevertToDefault();
    EXPECT_TRUE(status.Ok);
    EXPECT_EQ(doc_.Record(), VHFile1());
    EXPECT_EQ(doc_.Channels(), ChannelTable());
    EXPECT_TRUE(doc_.IsModified());
    EXPECT_EQ(refreshes_, 1);
}

// A version 6 file stops after the channel block, so it lacks the fields that later versions
// append. Here registers 96 to 105 stand for those fields.
TEST_F(DocumentTest, RevertToVersion6FileGivesDefaultsForWhatItLacks) {
    const VHFile1 distinct = test::DistinctRecord();
    test::BuildOptions opt;
    opt.Version = 6;
    const QString path = Path("v6.vh");
    WriteFile(path, test::BuildVhFile(distinct, test::DistinctChannels(), opt));
    ASSERT_TRUE(doc_.OpenDocument(path).Ok);
    // An upload, say, put other values into the registers the file lacks.
    for (int n = 96; n <= 105; ++n) {
        // Each register gets the bits 0x40000000 plus its number, e.g. register 96 gets
        // 0x40000060, so the test can see whether the value survives.
        SetRegisterBits(doc_, n, 0x40000000u + uint32_t(n));
    }
    doc_.MarkModified();

    // Opening the same file keeps them ...
    ASSERT_TRUE(doc_.OpenDocument(path).Ok);
    EXPECT_EQ(doc_.Spare96, 0x40000060u);
    // ... reverting gives them their defaults.
    ASSERT_TRUE(doc_.RevertToDefault().Ok);
    const VHFile1 defaults;
    VHFile1 expected = distinct;
    // The expected record is the distinct record with registers 96 to 105 copied from a default
    // record as raw bits.
    for (int n = 96; n <= 105; ++n) {
        SetRegisterBits(expected, n, *GetRegisterBits(defaults, n));
    }
    EXPECT_EQ(doc_.Record(), expected);
    EXPECT_EQ(doc_.Channels(), test::DistinctChannels());
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(doc_.FilePath(), path);
}

TEST_F(DocumentTest, RevertWhoseFileIsDamagedLeavesDefaultsNotModified) {
    MakeEditedDocument();
    const Bytes good = test::BuildVhFile(test::DistinctRecord(), test::DistinctChannels());
    // The file is cut to 3000 bytes.
    WriteFile(snapshot_path_, Bytes(good.begin(), good.begin() + 3000));
    // Unlike a failed open, a failed revert does not restore the edits. The document is left at
    // its defaults, unmodified, with its path kept and one refresh.
    const DocumentStatus status = doc_.RevertToDefault();
    EXPECT_FALSE(status.Ok);
    EXPECT_TRUE(status.Text.contains(QStringLiteral("is damaged or truncated"))) << status.Text.toStdString();
    EXPECT_EQ(doc_.Record(), VHFile1());
    EXPECT_EQ(doc_.Channels(), ChannelTable());
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(doc_.FilePath(), snapshot_path_);
    EXPECT_EQ(refreshes_, 1);
}

TEST_F(DocumentTest, ModifiedAndTitleChangesAreAnnounced) {
    std::vector<bool> modified;
    QStringList titles;
    QObject::connect(&doc_, &CZO_ZivarerizDoc::ModifiedChanged, [&](bool m) { modified.push_back(m); });
    QObject::connect(&doc_, &CZO_ZivarerizDoc::TitleChanged, [&](const QString& t) { titles << t; });
    doc_.MarkModified();
    // The second call finds the flag already set. The save then clears it, and NewDocument finds
    // it already clear, so only two modified signals come.
    doc_.MarkModified();  // no change, no second signal
    ASSERT_TRUE(doc_.SaveDocument(Path("t.vh")).Ok);
    doc_.NewDocument();
    EXPECT_EQ(modified, (std::vector<bool>{true, false}));
    EXPECT_EQ(titles, (QStringList{"t.vh", "Untitled"}));
}

}  // namespace
}  // namespace kb70
