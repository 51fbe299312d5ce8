/*
 * Checks CIniFile against files in a temporary folder: how lines parse into sections and entries,
 * which errors LastError reports, how numbers read and write, and how Save, Load, SaveText and
 * LoadText round-trip. It also checks that WriteText refuses content a file could not give back,
 * and that a failed Save leaves the old file. Most cases load through the fixture's Load, which
 * starts from an empty CIniFile each time, because Load adds to what is already held.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <string>

namespace kb70 {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    // A failed open is only a non-fatal expectation; the path is returned anyway, so the later
    // Load fails visibly.
    QString Write(const QByteArray& content, const QString& name = "test.ini") {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // The "<missing>" text makes any byte comparison fail when the file cannot be opened.
    QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Loads `content` into a fresh ini_.
    void Load(const QByteArray& content) {
        // The reset is needed because Load merges into held content, so entries from a previous
        // case would otherwise still be found.
        ini_ = CIniFile{};
        ini_.SetFileName(Write(content));
        // An ASSERT here leaves only this helper; the calling test goes on running.
        ASSERT_TRUE(ini_.Load());
    }

    QTemporaryDir dir_;
    CIniFile ini_;
};

TEST_F(IniFileTest, LoadQuirks_SectionsAndEntriesAsWritten) {
    const struct {
        const char* what;
        QByteArray content;
        const char* section;
        const char* entry;
        const char* value;  // nullptr: not found
    } cases[] = {
        {"doubled brackets name the section", "[[Sensor0]]\nName=x\n", "Sensor0", "Name", "x"},
        {"header starting with a blank is no header", " [Sensor0]\nName=x\n", "", "Name", "x"},
        {"... and names no section", " [Sensor0]\nName=x\n", "Sensor0", "Name", nullptr},
        {"blanks around '=' stay in name and value", "[S]\nSensorMode = 3\n", "S", "SensorMode ", " 3"},
        {"... so the bare name is not found", "[S]\nSensorMode = 3\n", "S", "SensorMode", nullptr},
        {"value keeps later '='", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty name", "[S]\n=v\n", "S", "", "v"},
        {"empty value", "[S]\nName=\n", "S", "Name", ""},
        {"entries before any header", "k=1\n[S]\n", "", "k", "1"},
        {"names are case-sensitive", "[S]\nname=1\n", "S", "Name", nullptr},
        {"CR LF line ends", "[S]\r\nk=v\r\n\r\n", "S", "k", "v"},
        {"last line without line end", "[S]\nk=v", "S", "k", "v"},
        {"bracket line that does not end in ']' is an entry", "[x=1\n", "", "[x", "1"},
        {"bracket line that ends in ']' is a header", "[x=1]\nk=v\n", "x=1", "k", "v"},
        {"'[]' names the empty section", "[S]\n[]\nk=v\n", "", "k", "v"},
    };
    // Each case loads its own content into a fresh object, so cases cannot see each other's
    // entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.content);
        const std::string value = ini_.ReadText(c.section, c.entry);
        if (c.value) {
            EXPECT_EQ(value, c.value);
        } else {
            // A missing name must give an empty text and set some error, which tells it apart from
            // an empty value.
            EXPECT_TRUE(value.empty());
            EXPECT_FALSE(ini_.LastError().empty());
        }
    }
    // The explicit length of 10 keeps the embedded NUL, and the value comes back as three bytes
    // with the NUL inside it.
    Load(QByteArray("[S]\nk=a\0b\n", 10));
    EXPECT_EQ(ini_.ReadText("S", "k"), std::string("a\0b", 3));
}

// The second [S] continues the first section. a=4 replaces a in place at index 0, and d is
// appended after b, giving S three entries and two sections in all.
TEST_F(IniFileTest, RepeatedEntriesAndHeaders_ReplaceInPlaceAndContinueTheSection) {
    Load("[S]\na=1\nb=2\n[T]\nc=3\n[S]\na=4\nd=5\n");
    EXPECT_EQ(ini_.SectionCount(), 2);
    EXPECT_EQ(ini_.SectionIndex("S"), 0);
    EXPECT_EQ(ini_.SectionIndex("T"), 1);
    EXPECT_EQ(ini_.EntryCount("S"), 3);
    EXPECT_EQ(ini_.EntryIndex(0, "a"), 0);
    EXPECT_EQ(ini_.EntryIndex(0, "d"), 2);
    EXPECT_EQ(ini_.ReadText("S", "a"), "4");
}

TEST_F(IniFileTest, LinesWithoutEqualsSign_AreSkipped) {
    // The line without '=', the empty line and the blank-only line are all dropped, leaving one
    // entry.
    Load("[S]\njunk line\nk=v\n\n  \n");
    EXPECT_EQ(ini_.SectionCount(), 1);
    EXPECT_EQ(ini_.EntryCount("S"), 1);
}

// The limit counts the line without its end: exactly kMaxLineLength is read with LF or CR LF. One
// byte more stops reading at that line, so both it and "after" are missing while "before" stays.
TEST_F(IniFileTest, LongLine_EndsReadingAndKeepsWhatCameBefore) {
    const struct {
        int length;
        const char* eol;
        bool read;
    } cases[] = {
        {CIniFile::kMaxLineLength, "\n", true},      {CIniFile::kMaxLineLength, "\r\n", true},
        {CIniFile::kMaxLineLength + 1, "\n", false}, {CIniFile::kMaxLineLength + 1, "\r\n", false},
        {CIniFile::kMaxLineLength + 2, "\n", false}, {100000, "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.eol[0] == '\r' ? " CR LF" : " LF"));
        // "k=" plus c.length − 2 x's makes the line exactly c.length bytes long.
        const QByteArray longLine = "k=" + QByteArray(c.length - 2, 'x');
        Load("[S]\nbefore=1\n" + longLine + c.eol + "after=2\n");
        EXPECT_EQ(ini_.ReadText("S", "before"), "1");
        EXPECT_EQ(ini_.ReadText("S", "k").size(), c.read ? static_cast<size_t>(c.length - 2) : 0u);
        EXPECT_EQ(ini_.ReadText("S", "after"), c.read ? "2" : "");
    }
}

TEST_F(IniFileTest, LoadFailures_MissingFileKeepsLastErrorUnreadableSetsIt) {
    // This read sets LastError to kErrorNoSection, so the next check can show that a missing file
    // leaves it alone.
    ini_.ReadText("nowhere", "x");
    ASSERT_EQ(ini_.LastError(), CIniFile::kErrorNoSection);

    ini_.SetFileName(dir_.filePath("missing.ini"));
    EXPECT_FALSE(ini_.Load());
    EXPECT_EQ(ini_.LastError(), CIniFile::kErrorNoSection);

    // A folder named like the file exists but cannot be read as one, which gives kErrorOpen.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
    ini_.SetFileName(dir_.filePath("folder.ini"));
    EXPECT_FALSE(ini_.Load());
    EXPECT_EQ(ini_.LastError(), CIniFile::kErrorOpen);
}

// Load merges: the held "mine" stays, k takes the file's value but keeps index 1, and T is added
// as a second section.
TEST_F(IniFileTest, Load_AddsToWhatIsHeld) {
    ini_.WriteText("S", "mine", "1", true);
    ini_.WriteText("S", "k", "old", true);
    ini_.SetFileName(Write("[S]\nk=new\n[T]\nx=1\n"));
    ASSERT_TRUE(ini_.Load());
    EXPECT_EQ(ini_.ReadText("S", "mine"), "1");
    EXPECT_EQ(ini_.ReadText("S", "k"), "new");
    EXPECT_EQ(ini_.EntryIndex(0, "k"), 1);
    EXPECT_EQ(ini_.SectionCount(), 2);
}

TEST_F(IniFileTest, ReadErrors_SetKeyOrValueText) {
    Load("[S]\nk=v\n");
    EXPECT_EQ(ini_.ReadText("T", "k"), "");
    EXPECT_EQ(ini_.LastError(), CIniFile::kErrorNoSection);
    // A missing entry reads as 0 and sets kErrorNoEntry, so a zero value can only be told apart
    // through LastError.
    EXPECT_EQ(ini_.ReadInt("S", "x"), 0);
    EXPECT_EQ(ini_.LastError(), CIniFile::kErrorNoEntry);
}

// The reading runs from the start after leading blanks and an optional sign. The integer stops at
// '.' or 'e' and saturates at the int32 bounds. Hex, "nan" and "inf" read as 0, and "1e999" gives
// 1 as an integer but 0 as a real.
TEST_F(IniFileTest, ReadIntAndReadReal_ParseFromTheStartOfTheValue) {
    const struct {
        const char* text;
        int32_t integer;
        double real;
    } cases[] = {
        {"12abc", 12, 12.0},
        {"  -7", -7, -7.0},
        {"+5", 5, 5.0},
        {"\t42 ", 42, 42.0},
        {"", 0, 0.0},
        {"abc", 0, 0.0},
        {"- 5", 0, 0.0},
        {"+-5", 0, 0.0},
        {"0x10", 0, 0.0},
        {"3,5", 3, 3.0},
        {"1.5e3x", 1, 1500.0},
        {" -.25", 0, -0.25},
        {"2e", 2, 2.0},
        {"9999999999", INT32_MAX, 9999999999.0},
        {"-9999999999", INT32_MIN, -9999999999.0},
        {"-2147483648", INT32_MIN, -2147483648.0},
        {"nan", 0, 0.0},
        {"inf", 0, 0.0},
        {"1e999", 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Writing with create over the same entry replaces the previous case's value.
        ini_.WriteText("S", "k", c.text, true);
        EXPECT_EQ(ini_.ReadInt("S", "k"), c.integer);
        EXPECT_DOUBLE_EQ(ini_.ReadReal("S", "k"), c.real);
    }
}

TEST_F(IniFileTest, WriteIntAndWriteReal_UsePrintfForms) {
    const struct {
        double value;
        const char* text;
    } reals[] = {
        {0.0, "0.000000e+00"},       {1234.5, "1.234500e+03"},    {-1e-7, "-1.000000e-07"},
        {1.0 / 3.0, "3.333333e-01"}, {6.02e123, "6.020000e+123"},
    };
    // WriteReal writes the %e form with six decimals, including a three-digit exponent.
    for (const auto& r : reals) {
        ini_.WriteReal("S", "r", r.value, true);
        EXPECT_EQ(ini_.ReadText("S", "r"), r.text);
    }
    // The int32 extremes must round-trip as decimal text and read back exactly.
    for (int32_t v : {0, -17, INT32_MIN, INT32_MAX}) {
        ini_.WriteInt("S", "i", v, true);
        EXPECT_EQ(ini_.ReadText("S", "i"), std::to_string(v));
        EXPECT_EQ(ini_.ReadInt("S", "i"), v);
    }
}

TEST_F(IniFileTest, WriteWithoutCreate_ChangesOnlyExistingEntries) {
    // Without create, a missing section is not made as a side effect.
    EXPECT_FALSE(ini_.WriteText("S", "k", "v", false));
    EXPECT_EQ(ini_.SectionCount(), 0);
    ASSERT_TRUE(ini_.WriteText("S", "k", "v", true));
    EXPECT_FALSE(ini_.WriteInt("S", "other", 1, false));
    EXPECT_EQ(ini_.EntryCount("S"), 1);
    // Without create, WriteReal still replaces an entry that exists.
    EXPECT_TRUE(ini_.WriteReal("S", "k", 2.0, false));
    EXPECT_EQ(ini_.ReadText("S", "k"), "2.000000e+00");
    ASSERT_TRUE(ini_.WriteText("T", "b", "1", true));
    ASSERT_TRUE(ini_.WriteText("S", "a", "1", true));
    // New sections and entries go to the end: T becomes index 1, and a lands after k.
    EXPECT_EQ(ini_.SectionIndex("T"), 1);
    EXPECT_EQ(ini_.EntryIndex(0, "a"), 1);
}

TEST_F(IniFileTest, RemoveAndIndexQueries_ReportMissingNames) {
    ini_.WriteText("S", "a", "1", true);
    ini_.WriteText("S", "b", "2", true);
    ini_.WriteText("T", "c", "3", true);
    EXPECT_FALSE(ini_.RemoveEntry("S", "x"));
    EXPECT_FALSE(ini_.RemoveEntry("X", "a"));
    EXPECT_TRUE(ini_.RemoveEntry("S", "a"));
    // Removing a shifts b down to index 0; sections shift the same way when S is removed.
    EXPECT_EQ(ini_.EntryIndex(0, "b"), 0);
    EXPECT_FALSE(ini_.RemoveSection("X"));
    EXPECT_TRUE(ini_.RemoveSection("S"));
    EXPECT_EQ(ini_.SectionIndex("T"), 0);
    EXPECT_EQ(ini_.SectionIndex("S"), -1);
    // Out-of-range section indexes and missing sections give −1, not 0.
    EXPECT_EQ(ini_.EntryIndex(-1, "c"), -1);
    EXPECT_EQ(ini_.EntryIndex(5, "c"), -1);
    EXPECT_EQ(ini_.EntryCount("S"), -1);
    ini_.Clear();
    EXPECT_EQ(ini_.SectionCount(), 0);
}

// The Empty section loses its only entry and is not saved. Each section ends with an empty line,
// and names and values keep their blanks and '=' just as given. Loading the file back finds "x y "
// with the same value.
TEST_F(IniFileTest, Save_DropsEmptySectionsAndEndsEachSectionWithEmptyLine) {
    ini_.WriteText("A", "k", "v", true);
    ini_.WriteText("Empty", "gone", "x", true);
    ini_.RemoveEntry("Empty", "gone");
    ini_.WriteText("C", "x y ", " 1=2", true);
    ini_.SetFileName(dir_.filePath("out.ini"));
    ASSERT_TRUE(ini_.Save());
    EXPECT_EQ(Read(dir_.filePath("out.ini")), "[A]\nk=v\n\n[C]\nx y = 1=2\n\n");

    CIniFile back;
    back.SetFileName(dir_.filePath("out.ini"));
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.SectionCount(), 2);
    EXPECT_EQ(back.ReadText("C", "x y "), " 1=2");
}

TEST_F(IniFileTest, LoadTextAndSaveText_AreTheFileBytesInMemory) {
    // One text covers several quirks: an entry before any header, a doubled-bracket header merging
    // with a later [S], a skipped " junk" line, a lone CR inside a value, and an over-long line
    // that ends reading before "after".
    const QByteArray content = "k=0\r\n[[S]]\nSensorMode = 3\n junk\n[T]\nv=a\rb\nk=1\n[S]\nk=2\n" +
                               QByteArray(CIniFile::kMaxLineLength + 1, 'x') + "\nafter=1\n";
    Load(content);
    CIniFile memory;
    memory.LoadText(content.toStdString());
    EXPECT_EQ(memory.SaveText(), ini_.SaveText());
    // Entries before any header are saved under "[]", first, and sections appear in the order they
    // were first seen.
    EXPECT_EQ(memory.SaveText(), "[]\nk=0\n\n[S]\nSensorMode = 3\nk=2\n\n[T]\nv=a\rb\nk=1\n\n");

    ini_.SetFileName(dir_.filePath("out.ini"));
    ASSERT_TRUE(ini_.Save());
    EXPECT_EQ(Read(dir_.filePath("out.ini")).toStdString(), ini_.SaveText());
}

// Each case is written by one object, saved, and loaded into ini_. The value and the whole
// SaveText must come back unchanged.
TEST_F(IniFileTest, ValuesEndingInCarriageReturn_SurviveSaveAndLoad) {
    // "Name=\r\r": one CR is the line end, the other belongs to the value.
    Load("Name=\r\r");
    ASSERT_EQ(ini_.ReadText("", "Name"), "\r");
    const struct {
        const char* what;
        std::string section;
        std::string entry;
        std::string value;
    } cases[] = {
        {"value of one CR", "S", "Name", "\r"},
        {"value of two CRs", "S", "Name", "\r\r"},
        {"CR inside the value", "S", "Name", "a\rb"},
        {"CR at the end of the names", "S\r", "Name\r", "v"},
        {"bracket name with a plain value", "S", "[x", "y"},
        {"bracket value with a plain name", "S", "x", "[y]"},
        {"empty section, name and value", "", "", ""},
        {"NUL bytes", std::string("S\0", 2), std::string("N\0", 2), std::string("\0v", 2)},
        {"longest line, ending in CR", "S", "k", std::string(CIniFile::kMaxLineLength - 3, 'x') + "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CIniFile out;
        ASSERT_TRUE(out.WriteText(c.section, c.entry, c.value, true));
        out.SetFileName(dir_.filePath("round.ini"));
        ASSERT_TRUE(out.Save());
        Load(Read(dir_.filePath("round.ini")));
        EXPECT_EQ(ini_.SectionCount(), 1);
        EXPECT_EQ(ini_.ReadText(c.section, c.entry), c.value);
        EXPECT_EQ(ini_.SaveText(), out.SaveText());
    }
}

TEST_F(IniFileTest, WriteText_RefusesWhatTheFileCouldNotGiveBack) {
    // kMaxLineLength − 1 bytes make both "k=" + value and "[" + section + "]" one byte over the
    // limit.
    const std::string tooLong(CIniFile::kMaxLineLength - 1, 'x');
    const struct {
        const char* what;
        std::string section;
        std::string entry;
        std::string value;
        std::string_view error;
    } cases[] = {
        {"line feed in the value", "S", "k", "a\nb", CIniFile::kErrorLineFeed},
        {"CR LF at the end of the value", "S", "k", "a\r\n", CIniFile::kErrorLineFeed},
        {"line feed in the name", "S", "k\n", "v", CIniFile::kErrorLineFeed},
        {"line feed in the section", "S\nT", "k", "v", CIniFile::kErrorLineFeed},
        {"section beginning with '['", "[S", "k", "v", CIniFile::kErrorSectionBrackets},
        {"section ending in ']'", "S]", "k", "v", CIniFile::kErrorSectionBrackets},
        {"'=' in the name", "S", "a=b", "v", CIniFile::kErrorEntryEquals},
        {"entry that reads as a header", "S", "[k", "v]", CIniFile::kErrorLooksLikeHeader},
        {"entry line too long", "S", "k", tooLong, CIniFile::kErrorLineTooLong},
        {"header line too long", tooLong, "k", "v", CIniFile::kErrorLineTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ini_ = CIniFile{};
        // The entry k=old is there before each refused write, so the check below shows that a
        // refusal changes nothing.
        ASSERT_TRUE(ini_.WriteText("S", "k", "old", true));
        EXPECT_FALSE(ini_.WriteText(c.section, c.entry, c.value, true));
        EXPECT_EQ(ini_.LastError(), c.error);
        EXPECT_EQ(ini_.SaveText(), "[S]\nk=old\n\n") << "nothing changed";
    }
}

TEST_F(IniFileTest, SaveIntoMissingFolder_FailsAndLeavesNothing) {
    ini_.WriteText("A", "k", "v", true);
    // No folder is created along the way, and no file is left behind.
    ini_.SetFileName(dir_.filePath("no/such/folder/out.ini"));
    EXPECT_FALSE(ini_.Save());
    EXPECT_FALSE(QFile::exists(dir_.filePath("no/such/folder/out.ini")));
}

// The file-size limit is set to 4096 bytes and SIGXFSZ is ignored, so the write fails with an
// error instead of stopping the process. Save must then report failure, leave the old bytes
// untouched and leave no second file in the folder.
TEST_F(IniFileTest, SaveCutShortByTheFileSizeLimit_FailsAndKeepsTheOldFile) {
    const QString path = Write("[Sensor0]\nName=kept\n\n", "old.ini");
    const QByteArray before = Read(path);
    // About 10 KiB: under the stream's buffer size, so the text only reaches
    // the file when it is flushed at the end.
    for (int i = 0; i < 10; ++i) {
        ini_.WriteText("Big", "k" + std::to_string(i), std::string(1000, 'x'), true);
    }
    ini_.SetFileName(path);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = ini_.Save();
    // The limit and the handler are put back before any expectation, so the rest of the test run
    // can write files again.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(Read(path), before);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1) << "no temporary file left behind";
}

}  // namespace
}  // namespace kb70
