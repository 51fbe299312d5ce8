/*
 * Runs the settings start-up. It takes the working folder as the default for the user folders,
 * reads the profile through LoadSettings and changes into the user folder. It then loads user
 * sensor record 0 from the setup file, whose relative name is resolved in that folder.
 * LoadUserSensorFile reads the record through CIniFile or, when the file is missing, writes the
 * record's current values as the file's defaults.
 */
#include "app/settings_startup.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "app/ini_file.h"

namespace kb70 {

Q_LOGGING_CATEGORY(lcStartup, "kb70.app.startup")

namespace {

constexpr char kSensorSection[] = "Sensor0";

void ReadRecord0(CIniFile& ini, CSensorClass& r) {
    const std::string name = ini.ReadText(kSensorSection, "Name");
    if (!name.empty()) {
        r.Name = name;
    }
    // A missing entry and a stored 0 both read as 0, so neither can replace the field's default.
    if (const int32_t v = ini.ReadInt(kSensorSection, "SensorMode"); v != 0) {
        r.SensorMode = v;
    }
    if (const int32_t v = ini.ReadInt(kSensorSection, "PotGain"); v != 0) {
        r.PotGain = v;
    }
    if (const int32_t v = ini.ReadInt(kSensorSection, "PotOffset"); v != 0) {
        r.PotOffset = v;
    }
    const char* data[] = {"Data0", "Data1"};
    for (size_t i = 0; i < 2; ++i) {
        // Narrowed to single precision; a value beyond its range leaves the
        // field (checked before the cast, which is undefined for such values).
        const double v = ini.ReadReal(kSensorSection, data[i]);
        // The negated test also skips NaN, for which every comparison is false; a value such as
        // 1e39, above float's largest value of about 3.4e38, is skipped too.
        if (!(std::fabs(v) <= std::numeric_limits<float>::max())) {
            continue;
        }
        if (const auto narrow = static_cast<float>(v); narrow != 0.0f) {
            r.Data[i] = narrow;
        }
    }
}

void WriteDefaults(CIniFile& ini, const std::string& programName, const CSensorClass& r) {
    // Cleared first, so the file holds only these two sections, "[Program]" before "[Sensor0]".
    ini.Clear();
    ini.WriteText("Program", "Name", programName, true);
    ini.WriteText(kSensorSection, "Name", r.Name, true);
    ini.WriteInt(kSensorSection, "SensorMode", r.SensorMode, true);
    ini.WriteInt(kSensorSection, "PotGain", r.PotGain, true);
    ini.WriteInt(kSensorSection, "PotOffset", r.PotOffset, true);
    ini.WriteReal(kSensorSection, "Data0", r.Data[0], true);
    ini.WriteReal(kSensorSection, "Data1", r.Data[1], true);
}

}  // namespace

std::optional<QString> CurrentWorkingFolder() {
    // Starts at 4096 bytes and doubles on ERANGE up to 1 MiB: 4096, 8192 and so on to 1048576,
    // then gives up.
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // c_str ends at the zero that getcwd wrote, and decodeName turns the local 8-bit path
            // into a QString.
            return QFile::decodeName(QByteArray(buffer.c_str()));
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::perror("_getcwd error");
    return std::nullopt;
}

std::string ProgramNameOf(const QString& executablePath) {
    // completeBaseName drops only the last suffix: "a.b.exe" gives "a.b".
    return QFileInfo(executablePath).completeBaseName().toStdString();
}

SetupFileResult LoadUserSensorFile(const QString& path, const std::string& programName, CSensorClass& record0) {
    CIniFile ini;
    ini.SetFileName(path);
    // Load is false both for a missing file and for one that cannot be read; the existence test
    // below tells the two apart.
    if (ini.Load()) {
        ReadRecord0(ini, record0);
        return SetupFileResult::Loaded;
    }
    // A file that exists but cannot be read keeps its content: replacing it
    // with the defaults would lose a record we never saw.
    if (QFileInfo::exists(path)) {
        qCWarning(lcStartup) << "cannot read" << path << "- left as it is, user sensor 0 keeps its defaults";
        return SetupFileResult::Unreadable;
    }
    WriteDefaults(ini, programName, record0);
    return ini.Save() ? SetupFileResult::Created : SetupFileResult::NotWritten;
}

ViewSettings StartUpSettings(QSettings& profile, const std::string& programName) {
    const QString startFolder = CurrentWorkingFolder().value_or(QDir::homePath());

    ViewSettings view;
    view.settings = LoadSettings(profile, startFolder);

    // From here on relative paths and the file dialogs start in the user folder.
    if (!QDir::setCurrent(view.settings.user_path)) {
        qCInfo(lcStartup) << "cannot change to the user folder" << view.settings.user_path;
    }

    LoadUserSensorFile(QString::fromLatin1(kSetupFileName), programName, view.user_sensors[0]);
    return view;
}

}  // namespace kb70
