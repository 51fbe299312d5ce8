// The "New firmware" command against the simulated board, whose regulator
// listens at SPEED and whose bootloader listens only at BOOTSPEED: the port
// speeds around the dialog, the connection state, the texts and the folder.
// The dialog is the real download procedure (start-up, then Cancel).

#include "firmware/new_firmware_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_download.h"
#include "firmware/recording_view.h"
#include "link/serial.h"
#include "support/connection_fixture.h"

namespace kb70 {
namespace {

constexpr int kSpeed = 115200;
constexpr int kBootSpeed = 38400;

class NewFirmwareTest : public test::ConnectionFixture {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = ConnectionFixture::Options();
        options.bootloader.enabled = true;
        options.speeds.application = AppSpeed();
        options.speeds.bootloader = BootSpeed();
        return options;
    }

    virtual int AppSpeed() const { return kSpeed; }
    virtual int BootSpeed() const { return kBootSpeed; }

    void SetUp() override {
        ConnectionFixture::SetUp();
        settings_.speed = kSpeed;
        settings_.boot_speed = BootSpeed();
        settings_.target_path = "/firmware/old";
    }

    // Runs the command with a dialog that starts up, notes what it found and
    // cancels; the operator's file dialog answers `chosen`.
    bool RunCommand() {
        NewFirmwareCommand command(Link(), settings_, [this](TSerial& serial, bool service, QString& folder) {
            dialog_runs_++;
            state_in_dialog_ = Link().ConnectionState();
            service_mode_ = service;
            folder_given_ = folder;
            fw_view_.choice = chosen_;
            FirmwareDownload dialog(serial, fw_view_, service, folder);
            dialog.StartUp();
            speed_in_dialog_ = Sim().LastCommandSpeed();
            dialog.Cancel();
            folder = dialog.FirmwareFolder();
            return dialog.AnythingWritten();
        });
        return command.Run();
    }

    test::RecordingFirmwareView fw_view_;
    std::optional<QString> chosen_;
    int dialog_runs_ = 0;
    int state_in_dialog_ = -1;
    int speed_in_dialog_ = 0;
    bool service_mode_ = false;
    QString folder_given_;
};

TEST_F(NewFirmwareTest, StreamingAtOtherSpeed_EntersBootloaderReopensAndRestoresTheStream) {
    ConnectStreaming();
    settings_.supermode = true;
    chosen_ = "/firmware/new/missing";  // the folder follows even a file that does not read

    EXPECT_TRUE(RunCommand());

    EXPECT_EQ(dialog_runs_, 1);
    EXPECT_EQ(state_in_dialog_, kStateFirmware);
    EXPECT_TRUE(service_mode_);
    EXPECT_EQ(folder_given_, "/firmware/old");
    EXPECT_EQ(settings_.target_path, "/firmware/new");
    EXPECT_EQ(speed_in_dialog_, kBootSpeed);
    // The id came through the bootloader at BOOTSPEED, the version from the
    // reply of "$B\r\n".
    EXPECT_EQ(fw_view_.BoardText(), "BL12 with id 1A5 is Unlocked");

    EXPECT_EQ(TakeWire(6), "$B\r\n$A\r$B\n\ri\n\rg\n\r$A7\r");
    EXPECT_EQ(sleeper_.waits, (std::vector<int>{200, 200, 200}));
    // Nothing was written: the closing line says so.
    EXPECT_EQ(view_.status_lines, (std::vector<std::string>{" Download new firmware...", " Firmware not changed"}));
    EXPECT_TRUE(view_.warnings.empty());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_TRUE(Serial().IsOpen());
    EXPECT_EQ(Sim().LastCommandSpeed(), kSpeed);
    EXPECT_EQ(Sim().StreamForm(), 7);
}

class SameSpeedTest : public NewFirmwareTest {
protected:
    int BootSpeed() const override { return kSpeed; }
};

TEST_F(SameSpeedTest, StreamingAtBootSpeed_WakesTheBoardInTheDialogOnly) {
    ConnectStreaming();
    EXPECT_TRUE(RunCommand());
    EXPECT_EQ(fw_view_.BoardText(), "BL-- with id 1A5 is Unlocked");
    EXPECT_EQ(TakeWire(5), "$A\r$B\n\ri\n\rg\n\r$A7\r");
    EXPECT_EQ(sleeper_.waits, std::vector<int>{200});
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

// A board whose program hears any speed, so that the dialog's wake-up at
// BOOTSPEED reaches it without the "$B\r\n" at SPEED.
class AnyAppSpeedTest : public NewFirmwareTest {
protected:
    int AppSpeed() const override { return 0; }
};

TEST_F(AnyAppSpeedTest, ClosedPort_OpensAtBootSpeedAndClosesAfterwardsInStateFour) {
    EXPECT_TRUE(RunCommand());
    EXPECT_EQ(speed_in_dialog_, kBootSpeed);
    EXPECT_EQ(fw_view_.BoardText(), "BL-- with id 1A5 is Unlocked");
    EXPECT_EQ(TakeWire(3), "$B\n\ri\n\rg\n\r");
    EXPECT_TRUE(sleeper_.waits.empty());
    EXPECT_FALSE(Serial().IsOpen());
    EXPECT_EQ(Link().ConnectionState(), kStateFirmware);
    EXPECT_EQ(view_.status_lines, (std::vector<std::string>{" Download new firmware...", " Firmware not changed"}));
}

TEST_F(NewFirmwareTest, PortThatDoesNotOpen_WarnsAndRunsNoDialog) {
    settings_.port = "/dev/kb70-no-such-port";
    EXPECT_FALSE(RunCommand());
    EXPECT_EQ(view_.warnings, std::vector<std::string>{"On open port - error\rError 6 [Cmd open error]"});
    EXPECT_EQ(dialog_runs_, 0);
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    EXPECT_EQ(settings_.target_path, "/firmware/old");
}

TEST_F(NewFirmwareTest, FailedReopenAtSpeed_WarnsAndStillRestoresThePreviousState) {
    ConnectStreaming();
    NewFirmwareCommand command(Link(), settings_, [this](TSerial&, bool, QString&) {
        settings_.port = "/dev/kb70-no-such-port";  // the port vanishes while the dialog is open
        return true;                                // as after a download
    });
    EXPECT_TRUE(command.Run());
    EXPECT_EQ(view_.warnings, std::vector<std::string>{"On open port - error\rError 6 [Cmd open error]"});
    EXPECT_EQ(view_.status_lines, (std::vector<std::string>{" Download new firmware...", " Restart new firmware"}));
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_FALSE(Serial().IsOpen());
}

}  // namespace
}  // namespace kb70
