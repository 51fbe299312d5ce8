/*
 * Finds serial ports by walking a sysfs tty directory and keeping the entries that have a backing
 * device, real hardware and a node under the device root, then sorts them in natural name order.
 * Each port gets a description from the manufacturer, product and serial attributes of the nearest
 * USB device above it. The roots are parameters, so the same code runs over any directory tree.
 * FindPort maps a stored name back onto the list, StableDeviceName picks a by-id link for a
 * device, and ListSerialPort returns one entry by index, rebuilding the whole list on each call.
 */
#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "link/serial_port.h"

namespace kb70 {

namespace {

namespace fs = std::filesystem;

// Name order with digit runs compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])) != 0) {
                ++endA;
            }
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])) != 0) {
                ++endB;
            }
            std::string numA = a.substr(i, endA - i);
            std::string numB = b.substr(j, endB - j);
            // Leading zeros are dropped so "007" and "7" compare equal; an all-zero run becomes
            // empty, since find_first_not_of gives npos and min caps it at the size.
            numA.erase(0, std::min(numA.find_first_not_of('0'), numA.size()));
            numB.erase(0, std::min(numB.find_first_not_of('0'), numB.size()));
            // A shorter magnitude is the smaller number: "ttyS2" against "ttyS10" compares "2"
            // with "10" and returns true from the length test alone.
            if (numA.size() != numB.size()) {
                return numA.size() < numB.size();
            }
            // Equal lengths: character order of the digits matches numeric order.
            if (numA != numB) {
                return numA < numB;
            }
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // One name ran out: the one with fewer characters left is smaller, so a prefix sorts first
    // ("tty" before "ttyS0"); equal remainders give false both ways, as std::sort needs.
    return a.size() - i < b.size() - j;
}

// A serial-core port reports its UART type; 0 means no hardware is there.
bool HasHardware(const fs::path& entry) {
    std::ifstream typeFile(entry / "type");
    if (!typeFile) {
        return true;  // not a serial-core port (USB, ACM): the device link says enough
    }
    int type = 0;
    // A number that cannot be read counts as no hardware, as does type 0.
    return static_cast<bool>(typeFile >> type) && type != 0;
}

// First line of a small sysfs attribute file, without its line end; empty when absent.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // getline already drops the '\n'; trailing carriage returns and blanks are trimmed too, and an
    // absent file leaves the line empty.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The USB device above a tty's backing device: the nearest folder (at most a
// few levels up) that holds a "product" file.  Empty when there is none.
fs::path UsbDeviceOf(const fs::path& ttyEntry) {
    std::error_code error;
    // canonical resolves the device link to its real sysfs folder; a tty without one, or with a
    // broken link, gives an empty path.
    fs::path dir = fs::canonical(ttyEntry / "device", error);
    if (error) {
        return {};
    }
    // Checks the resolved folder and up to three parents, four levels in all, and stops early at
    // the filesystem root.
    for (int level = 0; level < 4 && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        if (fs::exists(dir / "product", error)) {
            return dir;
        }
    }
    return {};
}

std::string DescribePort(const fs::path& ttyEntry) {
    const fs::path usb = UsbDeviceOf(ttyEntry);
    if (usb.empty()) {
        return {};
    }
    const std::string manufacturer = ReadAttribute(usb / "manufacturer");
    const std::string product = ReadAttribute(usb / "product");
    const std::string serial = ReadAttribute(usb / "serial");
    std::string text = product;
    // The manufacturer is put in front only when the product text does not already contain it:
    // manufacturer "Maker" with product "Maker UART" gives "Maker UART", with product "UART" it
    // gives "Maker UART" too.
    if (!manufacturer.empty() && product.find(manufacturer) == std::string::npos) {
        text = product.empty() ? manufacturer : manufacturer + " " + product;
    }
    if (!serial.empty()) {
        text += " (" + serial + ")";
    } else {
        // Without a serial number the USB device folder's name, its place on the bus, tells two
        // identical adapters apart.
        text += " (USB " + usb.filename().string() + ")";
    }
    return text;
}

bool SameDevice(const std::string& a, const std::string& b) {
    std::error_code errorA;
    std::error_code errorB;
    // weakly_canonical resolves links in the part of the path that exists; an error on either side
    // counts as different devices.
    const fs::path canonicalA = fs::weakly_canonical(a, errorA);
    const fs::path canonicalB = fs::weakly_canonical(b, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

}  // namespace

void StripPortMarker(std::string& text) {
    // Cuts at the first blank, so "/dev/ttyUSB0 - description" from PortSelectorText gives back
    // the path; text with no blank and no '*' stays whole.
    const size_t cut = text.find_first_of(" *");
    if (cut != std::string::npos) {
        text.erase(cut);
    }
}

std::vector<SerialPortInfo> ListSerialPortInfos(const std::string& sysTtyRoot, const std::string& devRoot) {
    std::vector<std::string> names;
    std::error_code error;
    // A root that cannot be opened gives no ports; an error partway through ends the scan and
    // keeps the names gathered so far.
    for (fs::directory_iterator it(sysTtyRoot, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        std::error_code ignored;
        // Entries without a device link are virtual terminals; serial-core ports whose UART type
        // is 0 have an entry but no chip behind it.
        if (!fs::exists(entry / "device", ignored) || !HasHardware(entry)) {
            continue;
        }
        // An entry with no node under devRoot could not be opened, so it is left out.
        if (!fs::exists(fs::path(devRoot) / name, ignored)) {
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<SerialPortInfo> ports;
    ports.reserve(names.size());
    // The description is built after sorting, from the sysfs entry with the same name as the port.
    for (const std::string& name : names) {
        ports.push_back({(fs::path(devRoot) / name).string(), DescribePort(fs::path(sysTtyRoot) / name)});
    }
    return ports;
}

std::vector<std::string> ListSerialPorts(const std::string& sysTtyRoot, const std::string& devRoot) {
    std::vector<std::string> names;
    for (SerialPortInfo& port : ListSerialPortInfos(sysTtyRoot, devRoot)) {
        names.push_back(std::move(port.path));
    }
    return names;
}

std::string PortSelectorText(const SerialPortInfo& port) {
    return port.description.empty() ? port.path : port.path + " - " + port.description;
}

int FindPort(const std::vector<SerialPortInfo>& ports, const std::string& name, const std::string& devRoot) {
    if (name.empty()) {
        return -1;
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        // An exact text match comes first, so a stored path as listed is found without touching
        // the filesystem.
        if (ports[i].path == name) {
            return static_cast<int>(i);
        }
    }
    // The device the engine would open for the name, under the given root.
    std::string device = TSerialPort::DevicePathFor(name);
    // Only a bare name (no '/') that the engine maps under /dev/ is moved under devRoot, so a
    // different root finds it; a full path keeps its own location.
    if (device.compare(0, 5, "/dev/") == 0 && name.find('/') == std::string::npos) {
        device = (fs::path(devRoot) / device.substr(5)).string();
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        // Otherwise the resolved paths are compared, so a by-id link or another alias of the same
        // node matches its entry.
        if (ports[i].path == device || SameDevice(ports[i].path, device)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string StableDeviceName(const std::string& devicePath, const std::string& byIdRoot) {
    std::error_code error;
    // A path that does not resolve is returned as given.
    const fs::path target = fs::canonical(devicePath, error);
    if (error) {
        return devicePath;
    }
    std::vector<std::string> links;
    for (fs::directory_iterator it(byIdRoot, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Only symlinks that resolve to the very node of devicePath count; a link that fails to
        // resolve is skipped.
        if (it->is_symlink(ignored) && fs::canonical(it->path(), ignored) == target && !ignored) {
            links.push_back(it->path().string());
        }
    }
    if (links.empty()) {
        return devicePath;
    }
    std::sort(links.begin(), links.end());  // one adapter, several interfaces: a fixed choice
    return links.front();
}

bool DevicePresent(const std::string& name) {
    std::error_code error;
    // exists follows links, so a dangling by-id link counts as absent, and an error counts as
    // absent too.
    return !name.empty() && fs::exists(name, error);
}

int ListSerialPort(int index, std::string& name, const std::string& sysTtyRoot, const std::string& devRoot) {
    if (index < 0) {
        return -1;
    }
    // Each call rescans sysfs, so an index refers to the list at the time of that call; stepping
    // through indexes can skip or repeat a port if one appears or disappears meanwhile.
    const std::vector<std::string> names = ListSerialPorts(sysTtyRoot, devRoot);
    if (static_cast<size_t>(index) >= names.size()) {
        return -1;
    }
    name = names[static_cast<size_t>(index)];
    return 0;
}

}  // namespace kb70
