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
// firmware folder, which it may change, and says whether it wrote anything
// into the board. Run does it all in one call; a face whose dialog runs
// elsewhere (the GUI's, on the window's thread while the board has a thread
// of its own) calls Begin, lets its dialog run, and calls Finish. The 200 ms
// waits go through the connection's Sleeper; warnings and the status line
// through its view.
//
// Threads: the connection's thread, which it blocks while it talks to the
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
    // True when the dialog wrote into the board's program memory.
    using RunDialog = std::function<bool(TSerial& serial, bool serviceMode, QString& firmwareFolder)>;

    static constexpr int kReopenWaitMs = 200;
    static constexpr const char* kPromptText = "Download new Firmware to regualtor\nNew Firmware";

    NewFirmwareCommand(RegulatorConnection& connection, GlobalSettings& settings, RunDialog runDialog);

    // Carries out the command. False when the port could not be opened at
    // BOOTSPEED (the warning was shown and the dialog did not run).
    bool Run();

    // The first half: the port at BOOTSPEED (the board's program handing over
    // to its bootloader), state 4, "Download new firmware...". False as Run.
    bool Begin();
    // The second half, after the dialog: TARGET_PATH := firmwareFolder; the
    // port back at SPEED and the state as before ("Restart new firmware", or
    // "Firmware not changed" when nothing was written), or the port closed
    // when it was closed before. Only after a Begin that succeeded.
    void Finish(const QString& firmwareFolder, bool written);
    static constexpr const char* kRestartStatus = "Restart new firmware";
    static constexpr const char* kUnchangedStatus = "Firmware not changed";

private:
    // Opens PORT at baud; a failure shows "On open port - error\rError %d [%s]".
    bool OpenAt(int baud);

    RegulatorConnection& connection_;
    GlobalSettings& settings_;
    RunDialog run_dialog_;
    bool was_open_ = false;
    bool other_speed_ = false;
    int previous_state_ = 0;
};

}  // namespace kb70
