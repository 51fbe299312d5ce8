// Port discovery over a made-up /sys/class/tty and /dev tree.

#include "link/port_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kb70 {
namespace {

namespace fs = std::filesystem;

// Fixture that builds a throwaway tree under /tmp: root_/sys plays the tty class folder, root_/dev
// the device nodes, and root_/devices/uart is the one folder every plain "device" link points at.
// mkdtemp gives each test a fresh root, and TearDown removes it whole, links included.
class PortListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, and
        // root_ is taken from it only after the call has succeeded.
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
            // The number is written as text with a newline; a type below zero writes no file at
            // all, so the listing must also cope with an entry that has no type.
            std::ofstream(sys_ / name / "type") << type << "\n";
        }
        if (withNode) {
            // A one-byte regular file stands in for the node; withNode false leaves /dev without
            // the name, which is what keeps ttyUSB1 out of the list below.
            std::ofstream(dev_ / name).put('\0');
        }
    }

    // A USB serial adapter: the tty's device is an interface folder below the
    // USB device folder, which holds the descriptor texts.
    void AddUsbTty(const std::string& name, const std::string& usbPort, const std::string& manufacturer,
                   const std::string& product, const std::string& serial) {
        const fs::path usb = root_ / "devices" / "usb1" / usbPort;
        // The tty folder sits inside an interface folder named after the USB port plus ":1.0", so
        // the descriptor files written to usb lie one level above the folder holding the tty. For
        // "1-2" the device link points at devices/usb1/1-2/1-2:1.0/ttyUSB0.
        const fs::path tty = usb / (usbPort + ":1.0") / name;
        fs::create_directories(tty);
        const std::pair<const char*, const std::string*> attributes[] = {
            {"manufacturer", &manufacturer}, {"product", &product}, {"serial", &serial}};
        for (const auto& [file, text] : attributes) {
            // An empty text writes no file at all, which is how the last two adapters in the
            // description test come to have no serial number.
            if (!text->empty()) {
                std::ofstream(usb / file) << *text << "\n";
            }
        }
        fs::create_directories(sys_ / name);
        fs::create_directory_symlink(tty, sys_ / name / "device");
        std::ofstream(dev_ / name).put('\0');
    }

    // Both helpers pass the fixture's folders in place of the system's, so the listed paths and
    // the expected Dev paths share the same temporary prefix.
    std::vector<std::string> List() { return ListSerialPorts(sys_.string(), dev_.string()); }
    std::string Dev(const std::string& name) { return (dev_ / name).string(); }

    fs::path root_;
    fs::path sys_;
    fs::path dev_;
};

// Kept: ttyS10 and ttyS2 (type 4), and ttyUSB0 and ttyACM1, which have a device link but no type
// file. Left out: ttyS3 with type 0, tty1 and ptmx without a device link, and ttyUSB1 without a
// node.
TEST_F(PortListTest, ListsBackedSerialDevicesInNaturalOrder) {
    AddTty("ttyS10", true, 4);
    AddTty("ttyS2", true, 4);
    AddTty("ttyS3", true, 0);  // no UART behind this number
    AddTty("ttyUSB0", true);
    AddTty("ttyACM1", true);
    AddTty("tty1", false);  // virtual console
    AddTty("ptmx", false);
    AddTty("ttyUSB1", true, -1, false);  // no device node

    // The order compares the name's prefix as text and its trailing number as a number, so ttyS2
    // comes before ttyS10 although "1" sorts before "2" as text.
    const std::vector<std::string> expected = {Dev("ttyACM1"), Dev("ttyS2"), Dev("ttyS10"), Dev("ttyUSB0")};
    EXPECT_EQ(List(), expected);

    std::string name;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Index i must give the same path as entry i of ListSerialPorts, with 0 as the success
        // code.
        ASSERT_EQ(ListSerialPort(static_cast<int>(i), name, sys_.string(), dev_.string()), 0);
        EXPECT_EQ(name, expected[i]);
    }
    // Both one past the end and -1 fail with -1, and name keeps its earlier text, which the
    // sentinel checks.
    name = "unchanged";
    EXPECT_EQ(ListSerialPort(static_cast<int>(expected.size()), name, sys_.string(), dev_.string()), -1);
    EXPECT_EQ(ListSerialPort(-1, name, sys_.string(), dev_.string()), -1);
    EXPECT_EQ(name, "unchanged");
}

TEST_F(PortListTest, MissingTtyFolder_GivesEmptyList) {
    std::string name;
    // A tty folder that does not exist is no error: there are simply no ports.
    EXPECT_EQ(ListSerialPort(0, name, (root_ / "nothing").string(), dev_.string()), -1);
    EXPECT_TRUE(ListSerialPorts((root_ / "nothing").string(), dev_.string()).empty());
}

TEST_F(PortListTest, UsbAdaptersAreDescribedSoTwoOfThemCanBeToldApart) {
    AddTty("ttyS0", true, 4);
    // The first two adapters differ only in their serial numbers; the last two have no serial
    // file, so their descriptions have to name the USB port instead.
    AddUsbTty("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI");
    AddUsbTty("ttyUSB1", "1-3", "FTDI", "FT232R USB UART", "A9XK31QM");
    AddUsbTty("ttyACM0", "1-4", "Arduino", "Arduino Uno", "");
    AddUsbTty("ttyUSB2", "1-1.4", "Prolific", "Prolific USB-Serial Controller", "");

    // The expectations show the rules: manufacturer and product joined, dropping the manufacturer
    // when the product already begins with it, then the serial number in parentheses, or "USB" and
    // the USB folder name when there is none; an on-board port gets an empty description.
    const std::vector<SerialPortInfo> expected = {
        {Dev("ttyACM0"), "Arduino Uno (USB 1-4)"},
        {Dev("ttyS0"), ""},
        {Dev("ttyUSB0"), "FTDI FT232R USB UART (A50285BI)"},
        {Dev("ttyUSB1"), "FTDI FT232R USB UART (A9XK31QM)"},
        {Dev("ttyUSB2"), "Prolific USB-Serial Controller (USB 1-1.4)"},
    };
    EXPECT_EQ(ListSerialPortInfos(sys_.string(), dev_.string()), expected);

    // The selector shows the description after the path; the marker rule takes the path back.
    for (const SerialPortInfo& port : expected) {
        std::string text = PortSelectorText(port);
        // The description starts at path.size() + 3, so three characters separate it from the
        // path. An empty description is found at 0, because find of an empty string always matches
        // at the start.
        EXPECT_EQ(text.find(port.description), port.description.empty() ? 0u : port.path.size() + 3) << text;
        // Cutting at the first blank or star gives the bare path back, which works only because
        // these paths contain neither character.
        StripPortMarker(text);
        EXPECT_EQ(text, port.path);
    }
}

TEST_F(PortListTest, StoredPortNameFindsItsEntryWhateverTheForm) {
    AddTty("ttyS0", true, 4);
    AddTty("ttyS2", true, 4);
    AddUsbTty("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI");
    // Sorted, the entries are ttyS0 at 0, ttyS2 at 1 and ttyUSB0 at 2, the indices the cases below
    // expect.
    const std::vector<SerialPortInfo> ports = ListSerialPortInfos(sys_.string(), dev_.string());
    ASSERT_EQ(ports.size(), 3u);
    fs::create_directories(root_ / "by-id");
    fs::create_symlink(dev_ / "ttyUSB0", root_ / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

    // COMn stands for ttyS(n-1), so COM3 is ttyS2 at index 1. A bare name is looked up under the
    // given dev folder, and a by-id link finds the entry of its target. A name without a matching
    // entry, and the empty name, give -1.
    const std::pair<std::string, int> cases[] = {
        {"COM1", 0},        // the first on-board UART
        {"COM3", 1},        // ttyS2
        {Dev("ttyS2"), 1},  // the path as listed
        {"ttyUSB0", 2},     // a bare device name
        {(root_ / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string(), 2},
        {"COM7", -1},  // not on this machine
        {Dev("ttyUSB5"), -1},
        {"", -1},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(FindPort(ports, name, dev_.string()), index) << name;
    }
}

TEST_F(PortListTest, StableNameIsTheByIdLinkWhereThereIsOne) {
    AddUsbTty("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI");
    AddTty("ttyS0", true, 4);
    const fs::path byId = root_ / "by-id";
    fs::create_directories(byId);
    const fs::path link = byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::create_symlink(dev_ / "ttyUSB0", link);

    // StableDeviceName returns the by-id link whose target is the device, and otherwise returns
    // the device path unchanged: for a port that has no link, for a device that does not exist,
    // and for a by-id folder that does not exist.
    EXPECT_EQ(StableDeviceName(Dev("ttyUSB0"), byId.string()), link.string());
    EXPECT_EQ(StableDeviceName(Dev("ttyS0"), byId.string()), Dev("ttyS0"));
    EXPECT_EQ(StableDeviceName(Dev("ttyUSB9"), byId.string()), Dev("ttyUSB9")) << "absent: kept as given";
    EXPECT_EQ(StableDeviceName(Dev("ttyS0"), (root_ / "no-by-id").string()), Dev("ttyS0"));

    EXPECT_TRUE(DevicePresent(link.string()));
    // The link itself stays in place; DevicePresent follows it, so once its target is gone the
    // link no longer counts as present.
    fs::remove(dev_ / "ttyUSB0");  // unplugged: the link dangles
    EXPECT_FALSE(DevicePresent(link.string()));
    EXPECT_FALSE(DevicePresent(""));
}

// Each input is cut at its first blank or star: "*" leaves an empty string, and text without
// either, the empty string included, comes back unchanged.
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
