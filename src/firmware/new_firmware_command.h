#pragma once
// NewFirmwareCommand: the main view's "New firmware" command (32782, always
// enabled). Brings the port to the bootloader's speed (BOOTSPEED), holds the
// connection in state 4 (firmware: stream stopped, timers stopped) while the
// "Download firmware" dialog runs, stores the dialog's firmware folder back
// into TARGET_PATH, and afterwards returns the port to SPEED and the
// connection to its previous state, or closes a port that was closed before.
//
// The dialog is whatever the face runs (GUI dialog, console), given as a
// function: it gets the client, the service-mode flag (SUPERMODE) and the
// firmware folder, which it may change. The 200 ms waits go through the
// connection's Sleeper; warnings and the status line through its view.
//
// Threads: the user-interface thread, which it blocks while it talks to the
// board and waits. Holds references to the connection and the settings (the
// same object the connection reads); both must outlive it.

#include <functional>

#include <QString>

namespace kb70 {

class RegulatorConnection;
class TSerial;
struct GlobalSettings;

class NewFirmwareCommand {
public:
    using RunDialog = std::function<void(TSerial& serial, bool serviceMode, QString& firmwareFolder)>;

    static constexpr int kReopenWaitMs = 200;
    static constexpr const char* kPromptText = "Download new Firmware to regualtor\nNew Firmware";

    NewFirmwareCommand(RegulatorConnection& connection, GlobalSettings& settings, RunDialog runDialog);

    // Carries out the command. False when the port could not be opened at
    // BOOTSPEED (the warning was shown and the dialog did not run).
    bool Run();

private:
    // Opens PORT at baud; a failure shows "On open port - error\rError %d [%s]".
    bool OpenAt(int baud);

    RegulatorConnection& connection_;
    GlobalSettings& settings_;
    RunDialog run_dialog_;
};

}  // namespace kb70
