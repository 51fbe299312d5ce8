#pragma once
// Start-up of the settings, as the main view's construction does it (the GUI
// and the command-line tool call StartUpSettings once): find the working
// folder, read the profile, make the user folder the working folder and load
// user sensor record 0 from "vh_setup.ini" there, creating the file when it is
// missing. At exit the caller writes the profile back with SaveSettings
// (settings.h); "vh_setup.ini" is not written then.
//
// StartUpSettings changes the process's working folder, a process-wide side
// effect: call it once, on the user-interface thread, before other threads
// start. The other functions here touch no global state and may be used on
// their own (tests do).

#include <array>
#include <optional>
#include <string>

#include <QString>

#include "app/settings.h"
#include "params/sensor_model.h"

class QSettings;

namespace kb70 {

inline constexpr char kSetupFileName[] = "vh_setup.ini";
inline constexpr int kUserSensorCount = 10;
using UserSensorTable = std::array<CSensorClass, kUserSensorCount>;

// The main view's settings members.
struct ViewSettings {
    GlobalSettings settings;
    UserSensorTable user_sensors;  // record 0 lives in "vh_setup.ini"
};

// The process's working folder. On failure writes "_getcwd error: " and the
// system's error text to the error output and gives nothing.
std::optional<QString> CurrentWorkingFolder();

// The program's file name without folder and extension ("ZO_Zivareriz").
std::string ProgramNameOf(const QString& executablePath);

enum class SetupFileResult {
    Loaded,      // read; record 0 took every non-empty, non-zero value
    Created,     // was missing; written with the defaults of record 0
    NotWritten,  // was missing and could not be created
    Unreadable,  // exists but cannot be read; left as it is, record 0 unchanged
};

// Loads record 0 from the file at `path` ([Sensor0] Name, SensorMode, PotGain,
// PotOffset, Data0, Data1), or creates the file from record 0 with [Program]
// Name = `programName` when it does not exist.
SetupFileResult LoadUserSensorFile(const QString& path, const std::string& programName, CSensorClass& record0);

// The whole start-up: working folder (the home folder when it cannot be
// determined), profile, working folder := USER_PATH (a failure leaves it),
// "vh_setup.ini" in the working folder.
ViewSettings StartUpSettings(QSettings& profile, const std::string& programName);

}  // namespace kb70
