#pragma once
// Serial port discovery for the setup dialog: the ports the system has, the
// baud rates offered, and the clean-up of a selector text.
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

// Cuts text at its first blank or '*' ("COM3 *" -> "COM3").
void StripPortMarker(std::string& text);

// The index-th port: 0 with name set, -1 when there is no such port.
int ListSerialPort(int index, std::string& name, const std::string& sysTtyRoot = kSysTtyRoot,
                   const std::string& devRoot = kDevRoot);

// All ports in the same order.
std::vector<std::string> ListSerialPorts(const std::string& sysTtyRoot = kSysTtyRoot,
                                         const std::string& devRoot = kDevRoot);

}  // namespace kb70
