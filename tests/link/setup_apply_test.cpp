// Taking the setup dialog's choices against the board simulator: the port is
// closed and opened again around the new settings, the stream comes back in
// the new number form, and the closing "Port ... status" line tells how the
// port is now.

#include "link/setup_apply.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "link/connection.h"
#include "support/connection_fixture.h"

namespace kb70 {
namespace {

class SetupApplyTest : public test::ConnectionFixture {
protected:
    // What the view does in between: records whether the port was closed then.
    std::function<void()> ApplyView() {
        return [this] {
            ++view_applied_;
            port_open_at_apply_ = Serial().IsOpen();
        };
    }

    int view_applied_ = 0;
    bool port_open_at_apply_ = true;
};

TEST_F(SetupApplyTest, OpenPort_IsReopenedAndTheStreamComesBackInTheNewForm) {
    settings_.ieee = true;
    ConnectStreaming();
    GlobalSettings chosen = settings_;
    chosen.ieee = false;
    chosen.celsius = false;
    chosen.pen_size = 5;
    chosen.colours[0] = 0x123456;
    chosen.supermode = true;  // not the dialog's to change
    chosen.user_path = "/elsewhere";

    ApplyGlobalSetup(Link(), settings_, chosen, ApplyView());

    // Stream off, the port closed and opened, the stream on in decimal form.
    EXPECT_EQ(TakeWire("$A\r$A6\r"), "$A\r$A6\r");
    EXPECT_EQ(view_applied_, 1);
    EXPECT_FALSE(port_open_at_apply_);
    EXPECT_TRUE(Serial().IsOpen());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_FALSE(settings_.ieee);
    EXPECT_FALSE(settings_.celsius);
    EXPECT_FALSE(Monitor().Celsius());
    EXPECT_EQ(settings_.pen_size, 5);
    EXPECT_EQ(settings_.colours[0], 0x123456u);
    EXPECT_FALSE(settings_.supermode);
    EXPECT_NE(settings_.user_path, "/elsewhere");

    ShowPortStatus(Link(), settings_);
    EXPECT_EQ(Link().StatusLine(), " Port " + settings_.port.toStdString() + " at 115200, status = open");
}

TEST_F(SetupApplyTest, ClosedPort_StaysClosedAndTheLineSaysSo) {
    GlobalSettings chosen = settings_;
    chosen.speed = 9600;
    chosen.port = "COM3";
    ApplyGlobalSetup(Link(), settings_, chosen, ApplyView());
    EXPECT_EQ(view_applied_, 1);
    EXPECT_FALSE(Serial().IsOpen());
    EXPECT_EQ(settings_.port, "COM3");
    ShowPortStatus(Link(), settings_);
    EXPECT_EQ(Link().StatusLine(), " Port COM3 at 9600, status = closed");
    EXPECT_TRUE(Sim().Commands().empty());
}

TEST_F(SetupApplyTest, NewPortThatDoesNotOpen_LeavesTheConnectionIdle) {
    ConnectStreaming();
    GlobalSettings chosen = settings_;
    chosen.port = "/dev/kb70-no-such-port";
    ApplyGlobalSetup(Link(), settings_, chosen, ApplyView());
    EXPECT_FALSE(Serial().IsOpen());
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    EXPECT_FALSE(Link().TimerActive(ConnectionTimer::Chart)) << "no watchdog on a port that is not open";
    ShowPortStatus(Link(), settings_);
    EXPECT_EQ(Link().StatusLine(), " Port /dev/kb70-no-such-port at 115200, status = closed");
    EXPECT_EQ(TakeWire("$A\r"), "$A\r") << "nothing is sent after the stream stop";
}

}  // namespace
}  // namespace kb70
