/*
 * Checks start-up. LoadUserSensorFile reads the Sensor0 section of the setup file into record 0,
 * or creates the file when it is missing. ProgramNameOf gives the bare program name.
 * StartUpSettings picks the working folder from the profile's user path, falls back to the start
 * folder or to HOME, and leaves the profile unwritten.
 */
#include "app/settings_startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace kb70 {
namespace {

// The exact bytes of a newly created file; its eleven lines are two headers, seven entries and two
// empty lines.
constexpr char kFreshSetupFile[] =
    "[Program]\nName=ZO_Zivareriz\n\n"
    "[Sensor0]\nName=empty\nSensorMode=0\nPotGain=0\nPotOffset=0\nData0=0.000000e+00\nData1=0.000000e+00\n\n";

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ASSERT leaves only this helper on failure.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// --- vh_setup.ini without the start-up around it ----------------------------

class UserSensorFileTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(kSetupFileName); }

    // Record 0 as it stands before the file is read, with values a zero or
    // empty entry must not overwrite.
    static CSensorClass Preset() {
        // Every field is non-zero, so a case can show which entries left a field alone. Data[2] is
        // set so the test can show that Data2 is never read.
        CSensorClass r;
        r.Name = "mine";
        r.SensorMode = 4;
        r.PotGain = 7;
        r.PotOffset = -2;
        r.Data[0] = 1.5f;
        r.Data[1] = 2.5f;
        r.Data[2] = 3.5f;
        return r;
    }

    QTemporaryDir dir_;
};

TEST_F(UserSensorFileTest, MissingFile_IsCreatedWithTheElevenLines) {
    CSensorClass record0;
    // A created file leaves record 0 as a default record.
    EXPECT_EQ(LoadUserSensorFile(Path(), "ZO_Zivareriz", record0), SetupFileResult::Created);
    EXPECT_EQ(ReadFile(Path()), kFreshSetupFile);
    EXPECT_EQ(record0, CSensorClass{});
}

TEST_F(UserSensorFileTest, ReadingQuirks_OnlyNonZeroNonEmptyValuesReplaceTheRecord) {
    const CSensorClass preset = Preset();
    const struct {
        const char* what;
        QByteArray content;
        CSensorClass expected;
    } cases[] = {
        {"all fields", "[Sensor0]\nName=NTC 10k\nSensorMode=16\nPotGain=3\nPotOffset=-9\nData0=1.5e2\nData1=-4\n",
         [&] {
             CSensorClass r = preset;
             r.Name = "NTC 10k";
             r.SensorMode = 16;
             r.PotGain = 3;
             r.PotOffset = -9;
             r.Data[0] = 150.0f;
             r.Data[1] = -4.0f;
             return r;
         }()},
        {"zero and empty values leave the fields", "[Sensor0]\nName=\nSensorMode=0\nPotGain=0\nData0=0.0\n", preset},
        {"12abc reads as 12", "[Sensor0]\nPotGain=12abc\n",
         [&] {
             CSensorClass r = preset;
             r.PotGain = 12;
             return r;
         }()},
        {"doubled brackets name the section", "[[Sensor0]]\nPotOffset=5\n",
         [&] {
             CSensorClass r = preset;
             r.PotOffset = 5;
             return r;
         }()},
        {"header starting with a blank is no header", " [Sensor0]\nPotOffset=5\n", preset},
        {"blanks around '=' make another name", "[Sensor0]\nSensorMode = 3\n", preset},
        {"only Data0 and Data1 are kept", "[Sensor0]\nData2=9\n", preset},
        {"a value beyond single precision leaves the field", "[Sensor0]\nData0=1e39\n", preset},
        {"other sections are not read", "[Sensor1]\nPotGain=8\n[Program]\nName=x\n", preset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path(), c.content);
        CSensorClass record0 = preset;
        EXPECT_EQ(LoadUserSensorFile(Path(), "ZO_Zivareriz", record0), SetupFileResult::Loaded);
        EXPECT_EQ(record0, c.expected);
        // A file that was read must keep its exact bytes.
        EXPECT_EQ(ReadFile(Path()), c.content);  // a file that was read is not rewritten
    }
}

TEST_F(UserSensorFileTest, FileThatCannotBeRead_IsLeftAlone) {
    // A folder in the file's place cannot be read; it gives Unreadable, stays a folder and is not
    // replaced.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(kSetupFileName));
    CSensorClass record0 = Preset();
    EXPECT_EQ(LoadUserSensorFile(Path(), "ZO_Zivareriz", record0), SetupFileResult::Unreadable);
    EXPECT_EQ(record0, Preset());
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

TEST_F(UserSensorFileTest, FolderThatCannotHoldTheFile_LeavesTheRecordAsItWas) {
    CSensorClass record0 = Preset();
    // A missing folder gives NotWritten, and the record keeps its preset values.
    EXPECT_EQ(LoadUserSensorFile(dir_.filePath("gone/vh_setup.ini"), "ZO_Zivareriz", record0),
              SetupFileResult::NotWritten);
    EXPECT_EQ(record0, Preset());
}

TEST(ProgramName, IsTheFileNameWithoutFolderAndExtension) {
    EXPECT_EQ(ProgramNameOf("/usr/bin/ZO_Zivareriz"), "ZO_Zivareriz");
    EXPECT_EQ(ProgramNameOf("C:/Tools/ZO_Zivareriz.exe"), "ZO_Zivareriz");
    // Only the folder and the last extension go, so "kb70.ctl.bin" keeps "kb70.ctl".
    EXPECT_EQ(ProgramNameOf("./kb70.ctl.bin"), "kb70.ctl");
}

// --- the whole start-up (changes the working folder; restored afterwards) ---

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_folder_ = QDir::currentPath();
        ASSERT_TRUE(QDir(dir_.path()).mkdir("start"));
        ASSERT_TRUE(QDir(dir_.path()).mkdir("user"));
        // Canonical paths let the tests compare with QDir::currentPath even when the temporary
        // folder is reached through a link.
        start_ = QDir(dir_.filePath("start")).canonicalPath();
        user_ = QDir(dir_.filePath("user")).canonicalPath();
        ASSERT_TRUE(QDir::setCurrent(start_));
        // The profile file lies outside both the start and user folders, so it never counts as a
        // setup file.
        profile_ = std::make_unique<QSettings>(dir_.filePath("profile.conf"), QSettings::IniFormat);
    }

    // Restoring the working folder keeps later tests from running inside a removed temporary
    // folder.
    void TearDown() override { QDir::setCurrent(saved_folder_); }

    QTemporaryDir dir_;
    QString saved_folder_;
    QString start_;
    QString user_;
    std::unique_ptr<QSettings> profile_;
};

TEST_F(StartUpTest, FirstStart_DefaultsAndSetupFileCreatedInStartFolder) {
    const ViewSettings view = StartUpSettings(*profile_, "ZO_Zivareriz");
    GlobalSettings expected;
    // On first start, both the user path and the target path are the start folder.
    expected.user_path = start_;
    expected.target_path = start_;
    EXPECT_EQ(view.settings, expected);
    for (const CSensorClass& r : view.user_sensors) {
        EXPECT_EQ(r, CSensorClass{});
    }
    EXPECT_EQ(QDir::currentPath(), start_);
    EXPECT_EQ(ReadFile(QDir(start_).filePath(kSetupFileName)), kFreshSetupFile);
    EXPECT_TRUE(profile_->allKeys().isEmpty());  // the profile is written at exit only
}

TEST_F(StartUpTest, UserPathInProfile_BecomesWorkingFolderAndHoldsTheSetupFile) {
    // The user folder becomes the working folder and holds the setup file. The target path stays
    // the start folder, and no file is made in the start folder.
    profile_->setValue("APP/USER_PATH", user_);
    WriteFile(QDir(user_).filePath(kSetupFileName), "[Sensor0]\nName=spare\nPotGain=4\n");
    const ViewSettings view = StartUpSettings(*profile_, "ZO_Zivareriz");
    EXPECT_EQ(QDir::currentPath(), user_);
    EXPECT_EQ(view.settings.user_path, user_);
    EXPECT_EQ(view.settings.target_path, start_);
    EXPECT_EQ(view.user_sensors[0].Name, "spare");
    EXPECT_EQ(view.user_sensors[0].PotGain, 4);
    EXPECT_EQ(view.user_sensors[1], CSensorClass{});
    EXPECT_FALSE(QFile::exists(QDir(start_).filePath(kSetupFileName)));
}

TEST_F(StartUpTest, UserPathThatDoesNotExist_KeepsTheStartFolder) {
    // A user path that does not exist is ignored, and the start folder keeps the newly created
    // file.
    profile_->setValue("APP/USER_PATH", dir_.filePath("missing"));
    StartUpSettings(*profile_, "ZO_Zivareriz");
    EXPECT_EQ(QDir::currentPath(), start_);
    EXPECT_EQ(ReadFile(QDir(start_).filePath(kSetupFileName)), kFreshSetupFile);
}

TEST_F(StartUpTest, WorkingFolderRemoved_ReportsGetcwdErrorAndFallsBackToHome) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("home"));
    const QString home = QDir(dir_.filePath("home")).canonicalPath();
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    // The start folder is removed while it is the working folder, so reading the working folder
    // fails.
    ASSERT_TRUE(QDir(dir_.path()).rmdir("start"));

    testing::internal::CaptureStderr();
    const ViewSettings view = StartUpSettings(*profile_, "ZO_Zivareriz");
    const std::string err = testing::internal::GetCapturedStderr();
    // HOME is put back right after the call, before any expectation can end the test.
    qputenv("HOME", savedHome);

    // stderr must begin with "_getcwd error" and carry some text after the prefix.
    EXPECT_EQ(err.rfind("_getcwd error", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("_getcwd error: ").size());
    EXPECT_EQ(view.settings.user_path, home);
    EXPECT_EQ(view.settings.target_path, home);
    EXPECT_EQ(QDir::currentPath(), home);
    EXPECT_EQ(ReadFile(QDir(home).filePath(kSetupFileName)), kFreshSetupFile);
}

}  // namespace
}  // namespace kb70
