#pragma once
// The global settings: everything the operator configures that does not belong
// to a parameter document (serial port and speeds, temperature unit, number
// form of the runtime data, log file rate and limit, chart pen and colours,
// service mode, whether an unplugged serial adapter is reopened when it comes
// back, the user and firmware folders).
//
// GlobalSettings is a plain value held by the main view. LoadSettings and
// SaveSettings move it from and to the per-user profile (sections "Global" and
// "APP"); they run on the user-interface thread, at start-up and at exit. The
// profile is passed in, so tests can point it at a file of their own;
// OpenUserProfile gives the real one (organisation "Varnholt", application
// "ZO_Zivareriz"; on Linux ~/.config/Varnholt/ZO_Zivareriz.conf).

#include <array>
#include <cstdint>
#include <memory>

#include <QString>

#include "params/channels.h"

class QSettings;

namespace kb70 {

struct GlobalSettings {
    bool supermode = false;           // SUPERMODE: service mode; read, never written
    QString port = "COM1";            // PORT
    int32_t speed = 115200;           // SPEED: baud rate for normal operation
    int32_t boot_speed = 115200;      // BOOTSPEED: baud rate of the board's bootloader
    bool celsius = true;              // CELSIUS: false shows Fahrenheit
    bool ieee = true;                 // IEEE: runtime data and transfer in IEEE754 hex form
    int32_t pen_size = 2;             // PEN_SIZE: chart pen width in points
    int32_t sample_rate = 0;          // SAMPLERATE: log file rate, index 0-3
    bool logfile_limit_size = false;  // LOGGFILE_LIMIT_SIZE: log files stop at 65000 samples
    bool reconnect = true;            // RECONNECT: reopen a serial adapter that was unplugged and came back
    // COLOR_BG, COLOR_GRID, COLOR_0 ... COLOR_18 (0x00BBGGRR), in that order.
    std::array<uint32_t, kChartColourCount> colours = kDefaultChartColours;
    QString user_path;    // APP/USER_PATH: working folder, home of "vh_setup.ini"
    QString target_path;  // APP/TARGET_PATH: folder of firmware files
    // Not in the profile: the longest wait for the board's answer in this run
    // (kb70ctl --reply-timeout); 0 keeps the protocol's time-out.
    int32_t reply_timeout_ms = 0;

    friend bool operator==(const GlobalSettings&, const GlobalSettings&) = default;
};

// The per-user profile of the application.
std::unique_ptr<QSettings> OpenUserProfile();

// Reads every setting; a missing entry, or one that is not a number where a
// number is expected, gives its default. `startFolder` is the default of both
// folders. Any non-zero number makes a boolean true.
GlobalSettings LoadSettings(QSettings& profile, const QString& startFolder);

// Writes every setting except SUPERMODE (a service mode switched during a run
// lasts for that run); booleans as 0 or 1. Returns whether the profile could
// be written; callers at exit ignore it.
bool SaveSettings(QSettings& profile, const GlobalSettings& settings);

}  // namespace kb70
