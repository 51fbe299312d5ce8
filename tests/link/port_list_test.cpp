// Port discovery over a made-up /sys/class/tty and /dev tree.

#include "link/port_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kb70 {
namespace {

namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/kb70-ports-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        sys_ = root_ / "sys";
        dev_ = root_ / "dev";
        fs::create_directories(root_ / "devices" / "uart");
        fs::create_directories(dev_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // One tty entry; withDevice adds the backing-device link, type the UART type file.
    void AddTty(const std::string& name, bool withDevice, int type = -1, bool withNode = true) {
        fs::create_directories(sys_ / name);
        if (withDevice) {
            fs::create_directory_symlink(root_ / "devices" / "uart", sys_ / name / "device");
        }
        if (type >= 0) {
            std::ofstream(sys_ / name / "type") << type << "\n";
        }
        if (withNode) {
            std::ofstream(dev_ / name).put('\0');
        }
    }

    std::vector<std::string> List() { return ListSerialPorts(sys_.string(), dev_.string()); }
    std::string Dev(const std::string& name) { return (dev_ / name).string(); }

    fs::path root_;
    fs::path sys_;
    fs::path dev_;
};

TEST_F(PortListTest, ListsBackedSerialDevicesInNaturalOrder) {
    AddTty("ttyS10", true, 4);
    AddTty("ttyS2", true, 4);
    AddTty("ttyS3", true, 0);  // no UART behind this number
    AddTty("ttyUSB0", true);
    AddTty("ttyACM1", true);
    AddTty("tty1", false);  // virtual console
    AddTty("ptmx", false);
    AddTty("ttyUSB1", true, -1, false);  // no device node

    const std::vector<std::string> expected = {Dev("ttyACM1"), Dev("ttyS2"), Dev("ttyS10"), Dev("ttyUSB0")};
    EXPECT_EQ(List(), expected);

    std::string name;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(ListSerialPort(static_cast<int>(i), name, sys_.string(), dev_.string()), 0);
        EXPECT_EQ(name, expected[i]);
    }
    name = "unchanged";
    EXPECT_EQ(ListSerialPort(static_cast<int>(expected.size()), name, sys_.string(), dev_.string()), -1);
    EXPECT_EQ(ListSerialPort(-1, name, sys_.string(), dev_.string()), -1);
    EXPECT_EQ(name, "unchanged");
}

TEST_F(PortListTest, MissingTtyFolder_GivesEmptyList) {
    std::string name;
    EXPECT_EQ(ListSerialPort(0, name, (root_ / "nothing").string(), dev_.string()), -1);
    EXPECT_TRUE(ListSerialPorts((root_ / "nothing").string(), dev_.string()).empty());
}

TEST(PortMarker, StripPortMarker_CutsAtFirstBlankOrStar) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM4", "COM4"}, {"COM4*", "COM4"}, {"COM3 *", "COM3"}, {"/dev/ttyUSB0 (busy)", "/dev/ttyUSB0"},
        {"", ""},         {"*", ""},
    };
    for (const auto& [input, output] : cases) {
        std::string text = input;
        StripPortMarker(text);
        EXPECT_EQ(text, output) << input;
    }
}

}  // namespace
}  // namespace kb70
