#include "firmware/new_firmware_command.h"

#include <chrono>
#include <string>

#include "app/settings.h"
#include "link/connection.h"
#include "link/serial.h"

namespace kb70 {

namespace {

constexpr const char* kDownloadStatus = "Download new firmware...";
constexpr const char* kRestartStatus = "Restart new firmware";

}  // namespace

NewFirmwareCommand::NewFirmwareCommand(RegulatorConnection& connection, GlobalSettings& settings, RunDialog runDialog)
    : connection_(connection),
      settings_(settings),
      run_dialog_(std::move(runDialog)) {}

bool NewFirmwareCommand::OpenAt(int baud) {
    const int32_t code = connection_.Serial().Open(settings_.port.toStdString(), baud);
    if (code == TSerial::kOk) {
        return true;
    }
    connection_.View().ShowWarning("On open port - error\rError " + std::to_string(code) + " [" +
                                   TSerial::ResultText(code) + "]");
    return false;
}

bool NewFirmwareCommand::Run() {
    TSerial& serial = connection_.Serial();
    const bool wasOpen = serial.IsOpen();
    const bool otherSpeed = settings_.speed != settings_.boot_speed;

    if (!wasOpen) {
        if (!OpenAt(settings_.boot_speed)) {
            return false;
        }
    } else if (otherSpeed) {
        // The board's program hands over to its bootloader, which listens at
        // BOOTSPEED; its reply lines stay in the client's slots for the id.
        serial.EnterBootloader();
        serial.Close();
        connection_.Waits().Wait(std::chrono::milliseconds(kReopenWaitMs));
        if (!OpenAt(settings_.boot_speed)) {
            return false;
        }
    }

    const int previous = connection_.SetConnectionState(kStateFirmware, true);
    connection_.ShowStatus(kDownloadStatus);
    QString folder = settings_.target_path;
    if (run_dialog_) {
        run_dialog_(serial, settings_.supermode, folder);
    }
    settings_.target_path = folder;

    if (wasOpen) {
        if (otherSpeed) {
            serial.Close();
            connection_.Waits().Wait(std::chrono::milliseconds(kReopenWaitMs));
            OpenAt(settings_.speed);
        }
        connection_.ShowStatus(kRestartStatus);
        connection_.SetConnectionState(previous, true);
    } else {
        // The state stays 4 until the next connect.
        serial.Close();
    }
    return true;
}

}  // namespace kb70
