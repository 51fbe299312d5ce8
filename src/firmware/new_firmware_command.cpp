/*
 * Carries out the new-firmware command around a dialog the caller supplies. Begin records whether
 * the port was open and whether SPEED differs from BOOTSPEED, brings the port to BOOTSPEED and
 * switches the connection to the firmware state. Finish undoes this from those two flags and the
 * saved previous state, so it must follow a successful Begin on the same object. Run calls Begin,
 * the dialog and Finish in that order. Every port open goes through OpenAt, which turns a failed
 * open into a warning on the connection's view.
 */
#include "firmware/new_firmware_command.h"

#include <chrono>
#include <string>

#include "app/settings.h"
#include "link/connection.h"
#include "link/serial.h"

namespace kb70 {

namespace {

constexpr const char* kDownloadStatus = "Download new firmware...";

}  // namespace

NewFirmwareCommand::NewFirmwareCommand(RegulatorConnection& connection, GlobalSettings& settings, RunDialog runDialog)
    : connection_(connection),
      settings_(settings),
      run_dialog_(std::move(runDialog)) {}

bool NewFirmwareCommand::OpenAt(int baud) {
    // The port name comes from the settings; any result other than TSerial::kOk counts as a
    // failure and its code is shown in the warning.
    const int32_t code = connection_.Serial().Open(settings_.port.toStdString(), baud);
    if (code == TSerial::kOk) {
        return true;
    }
    connection_.View().ShowWarning("On open port - error\rError " + std::to_string(code) + " [" +
                                   TSerial::ResultText(code) + "]");
    return false;
}

bool NewFirmwareCommand::Run() {
    if (!Begin()) {
        return false;
    }
    QString folder = settings_.target_path;
    bool written = false;
    if (run_dialog_) {
        // The dialog may change the folder, and Finish stores it even when nothing was written.
        // With no dialog set, written stays false and the firmware is reported unchanged.
        written = run_dialog_(connection_.Serial(), settings_.supermode, folder);
    }
    Finish(folder, written);
    return true;
}

bool NewFirmwareCommand::Begin() {
    TSerial& serial = connection_.Serial();
    was_open_ = serial.IsOpen();
    other_speed_ = settings_.speed != settings_.boot_speed;

    if (!was_open_) {
        if (!OpenAt(settings_.boot_speed)) {
            return false;
        }
    } else if (other_speed_) {
        // The board's program hands over to its bootloader, which listens at
        // BOOTSPEED; its reply lines stay in the client's slots for the id.
        serial.EnterBootloader();
        serial.Close();
        connection_.Waits().Wait(std::chrono::milliseconds(kReopenWaitMs));
        if (!OpenAt(settings_.boot_speed)) {
            return false;
        }
    }

    // The returned state is kept for Finish. A port that was already open at BOOTSPEED skips the
    // reopen but still gets here.
    previous_state_ = connection_.SetConnectionState(kStateFirmware, true);
    connection_.ShowStatus(kDownloadStatus);
    return true;
}

void NewFirmwareCommand::Finish(const QString& firmwareFolder, bool written) {
    settings_.target_path = firmwareFolder;
    TSerial& serial = connection_.Serial();
    if (was_open_) {
        if (other_speed_) {
            serial.Close();
            connection_.Waits().Wait(std::chrono::milliseconds(kReopenWaitMs));
            // A failed reopen shows OpenAt's warning, and the status and state below are set
            // either way.
            OpenAt(settings_.speed);
        }
        connection_.ShowStatus(written ? kRestartStatus : kUnchangedStatus);
        connection_.SetConnectionState(previous_state_, true);
    } else {
        // The state stays 4 until the next connect.
        serial.Close();
        if (!written) {
            connection_.ShowStatus(kUnchangedStatus);
        }
    }
}

}  // namespace kb70
