#include "app/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kb70 {
namespace {

// Every entry the settings write, by section.
const QStringList kWrittenKeys = [] {
    QStringList keys{"Global/PORT",      "Global/SPEED",    "Global/BOOTSPEED",  "Global/CELSIUS",
                     "Global/IEEE",      "Global/PEN_SIZE", "Global/SAMPLERATE", "Global/LOGGFILE_LIMIT_SIZE",
                     "Global/RECONNECT", "Global/COLOR_BG", "Global/COLOR_GRID", "APP/USER_PATH",
                     "APP/TARGET_PATH"};
    for (int i = 0; i < 19; ++i) {
        keys << QString("Global/COLOR_%1").arg(i);
    }
    keys.sort();
    return keys;
}();

class SettingsTest : public ::testing::Test {
protected:
    // Each hand-written profile gets a file of its own, out of reach of
    // QSettings' per-process cache of parsed files.
    QString ProfilePath() const { return dir_.filePath(QString("profile%1.conf").arg(generation_)); }

    void WriteProfile(const QByteArray& text) {
        ++generation_;
        QFile file(ProfilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    std::unique_ptr<QSettings> Profile() const {
        return std::make_unique<QSettings>(ProfilePath(), QSettings::IniFormat);
    }

    GlobalSettings Load() { return LoadSettings(*Profile(), "/start"); }
    void Save(const GlobalSettings& s) { ASSERT_TRUE(SaveSettings(*Profile(), s)); }

    QTemporaryDir dir_;
    int generation_ = 0;
};

TEST_F(SettingsTest, EmptyProfile_GivesTheDefaults) {
    const GlobalSettings s = Load();
    EXPECT_FALSE(s.supermode);
    EXPECT_EQ(s.port, "COM1");
    EXPECT_EQ(s.speed, 115200);
    EXPECT_EQ(s.boot_speed, 115200);
    EXPECT_TRUE(s.celsius);
    EXPECT_TRUE(s.ieee);
    EXPECT_EQ(s.pen_size, 2);
    EXPECT_EQ(s.sample_rate, 0);
    EXPECT_FALSE(s.logfile_limit_size);
    EXPECT_TRUE(s.reconnect);
    EXPECT_EQ(s.colours[0], 0x5E1E1Eu);   // background
    EXPECT_EQ(s.colours[1], 0xFFC0C0u);   // grid
    EXPECT_EQ(s.colours[2], 0x0000FFu);   // Main
    EXPECT_EQ(s.colours[6], 0x90DDE8u);   // T4
    EXPECT_EQ(s.colours[20], 0x00CC99u);  // F2_curr
    EXPECT_EQ(s.user_path, "/start");
    EXPECT_EQ(s.target_path, "/start");
}

TEST_F(SettingsTest, HandWrittenProfile_IsReadUnderItsKeyNames) {
    WriteProfile(
        "[Global]\nSUPERMODE=1\nPORT=/dev/ttyUSB3\nSPEED=9600\nBOOTSPEED=57600\nCELSIUS=0\nIEEE=0\n"
        "PEN_SIZE=5\nSAMPLERATE=3\nLOGGFILE_LIMIT_SIZE=1\nRECONNECT=0\nCOLOR_BG=1\nCOLOR_GRID=2\nCOLOR_0=100\nCOLOR_18="
        "118\n"
        "[APP]\nUSER_PATH=/home/op/kb70\nTARGET_PATH=/home/op/firmware\n");
    const GlobalSettings s = Load();
    EXPECT_TRUE(s.supermode);
    EXPECT_EQ(s.port, "/dev/ttyUSB3");
    EXPECT_EQ(s.speed, 9600);
    EXPECT_EQ(s.boot_speed, 57600);
    EXPECT_FALSE(s.celsius);
    EXPECT_FALSE(s.ieee);
    EXPECT_EQ(s.pen_size, 5);
    EXPECT_EQ(s.sample_rate, 3);
    EXPECT_TRUE(s.logfile_limit_size);
    EXPECT_FALSE(s.reconnect);
    EXPECT_EQ(s.colours[0], 1u);
    EXPECT_EQ(s.colours[1], 2u);
    EXPECT_EQ(s.colours[2], 100u);
    EXPECT_EQ(s.colours[3], 0x000080u);  // COLOR_1 absent: its default
    EXPECT_EQ(s.colours[20], 118u);
    EXPECT_EQ(s.user_path, "/home/op/kb70");
    EXPECT_EQ(s.target_path, "/home/op/firmware");
}

TEST_F(SettingsTest, Save_WritesEveryKeyButSupermode) {
    Save(GlobalSettings{});
    QStringList keys = Profile()->allKeys();
    keys.sort();
    EXPECT_EQ(keys, kWrittenKeys);
}

TEST_F(SettingsTest, Supermode5_StartsInServiceModeAndStays5AfterSaving) {
    WriteProfile("[Global]\nSUPERMODE=5\n");
    GlobalSettings s = Load();
    EXPECT_TRUE(s.supermode);
    s.supermode = false;  // switched off during the run
    Save(s);
    EXPECT_EQ(Profile()->value("Global/SUPERMODE").toInt(), 5);
    EXPECT_TRUE(Load().supermode);
}

TEST_F(SettingsTest, BooleanEntries_AnyNonZeroIsTrueAndWrittenBackAs0Or1) {
    const struct {
        const char* text;
        bool value;
        int written;
    } values[] = {{"7", true, 1}, {"0", false, 0}, {"-1", true, 1}, {"1", true, 1}};
    for (const char* key : {"CELSIUS", "IEEE", "LOGGFILE_LIMIT_SIZE"}) {
        for (const auto& v : values) {
            SCOPED_TRACE(testing::Message() << key << "=" << v.text);
            WriteProfile(QByteArray("[Global]\n") + key + "=" + v.text + "\n");
            const GlobalSettings s = Load();
            const bool read = QByteArray(key) == "CELSIUS" ? s.celsius
                              : QByteArray(key) == "IEEE"  ? s.ieee
                                                           : s.logfile_limit_size;
            EXPECT_EQ(read, v.value);
            Save(s);
            QFile file(ProfilePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains(QByteArray("\n") + key + "=" + QByteArray::number(v.written) + "\n"));
        }
    }
}

TEST_F(SettingsTest, EntriesThatAreNoNumber_GiveTheDefault) {
    WriteProfile(
        "[Global]\nSPEED=fast\nPEN_SIZE=\nCELSIUS=yes\nSAMPLERATE=99999999999\nCOLOR_BG=0x123\n"
        "COLOR_GRID=4294967295\nCOLOR_0=-1\n");
    const GlobalSettings s = Load();
    EXPECT_EQ(s.speed, 115200);
    EXPECT_EQ(s.pen_size, 2);
    EXPECT_TRUE(s.celsius);
    EXPECT_EQ(s.sample_rate, 0);
    EXPECT_EQ(s.colours[0], 0x5E1E1Eu);
    EXPECT_EQ(s.colours[1], 0xFFFFFFFFu);  // the full 32-bit word, signed or not
    EXPECT_EQ(s.colours[2], 0xFFFFFFFFu);
}

TEST_F(SettingsTest, EverySetting_SurvivesSaveAndRestart) {
    GlobalSettings s;
    s.supermode = false;
    s.port = "/dev/ttyS1";
    s.speed = 38400;
    s.boot_speed = 19200;
    s.celsius = false;
    s.ieee = false;
    s.pen_size = 0;
    s.sample_rate = 2;
    s.logfile_limit_size = true;
    for (size_t i = 0; i < s.colours.size(); ++i) {
        s.colours[i] = 0x010203u * static_cast<uint32_t>(i + 1);
    }
    s.user_path = "/home/op/my data, Ärger";
    s.target_path = "/tmp/fw=1;x";
    Save(s);
    EXPECT_EQ(Load(), s);
}

TEST_F(SettingsTest, UserProfile_IsTheVarnholtApplicationProfile) {
    const auto profile = OpenUserProfile();
    EXPECT_EQ(profile->organizationName(), "Varnholt");
    EXPECT_EQ(profile->applicationName(), "ZO_Zivareriz");
    EXPECT_EQ(profile->scope(), QSettings::UserScope);
    EXPECT_EQ(profile->format(), QSettings::NativeFormat);
}

}  // namespace
}  // namespace kb70
