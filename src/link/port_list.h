#pragma once
// Serial port discovery for the setup dialog: the ports the system has (with
// a description that tells two adapters apart), the baud rates offered, the
// clean-up of a selector text, the match of a stored port name against the
// list, and the stable name under which an adapter is found again after it
// was unplugged.
//
// Ports are the terminal devices under /sys/class/tty that have a backing
// device (ttyS*, ttyUSB*, ttyACM*, ...) and a node in /dev; serial-core ports
// whose UART type reads 0 (no hardware behind the ttyS number) are left out.
// They are offered as device paths (/dev/ttyUSB0), which TSerialPort opens as
// given, sorted by name with numbers in numeric order (ttyS2 before ttyS10).
// Nothing is opened.  Plain functions; callable from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kb70 {

inline constexpr std::array<int32_t, 15> kBaudRates = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                       19200, 38400, 56000, 57600, 115200, 128000, 256000};

inline constexpr char kSysTtyRoot[] = "/sys/class/tty";
inline constexpr char kDevRoot[] = "/dev";
inline constexpr char kSerialByIdRoot[] = "/dev/serial/by-id";

struct SerialPortInfo {
    std::string path;         // /dev/ttyUSB0
    std::string description;  // "FTDI FT232R USB UART (A50285BI)"; empty when the system has none
    friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

// Cuts text at its first blank or '*' ("COM3 *" -> "COM3").
void StripPortMarker(std::string& text);

// The index-th port: 0 with name set, -1 when there is no such port.
int ListSerialPort(int index, std::string& name, const std::string& sysTtyRoot = kSysTtyRoot,
                   const std::string& devRoot = kDevRoot);

// All ports in the same order.
std::vector<std::string> ListSerialPorts(const std::string& sysTtyRoot = kSysTtyRoot,
                                         const std::string& devRoot = kDevRoot);

// All ports in the same order, each with the description of its USB device
// (manufacturer and product as the device reports them, then its serial
// number, or its USB port when it has none).  Built-in UARTs have none.
std::vector<SerialPortInfo> ListSerialPortInfos(const std::string& sysTtyRoot = kSysTtyRoot,
                                                const std::string& devRoot = kDevRoot);

// The selector text of a port: the path, then " - " and the description when
// there is one.  StripPortMarker gives the path back.
std::string PortSelectorText(const SerialPortInfo& port);

// The entry of `ports` that a stored port name means: the same name, else the
// same device ("COM1" is /dev/ttyS0 under devRoot; links such as
// /dev/serial/by-id/... resolve to their device).  -1 when none.
int FindPort(const std::vector<SerialPortInfo>& ports, const std::string& name, const std::string& devRoot = kDevRoot);

// The name to watch for a device that was opened as `devicePath`: its link
// under byIdRoot when it has one (maker, product and serial number: the same
// adapter whatever ttyUSB number it gets when plugged in again), else
// `devicePath` as given.
std::string StableDeviceName(const std::string& devicePath, const std::string& byIdRoot = kSerialByIdRoot);

// Whether the device (or the device a link names) exists now.
bool DevicePresent(const std::string& name);

}  // namespace kb70
