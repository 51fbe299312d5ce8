#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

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
            numA.erase(0, std::min(numA.find_first_not_of('0'), numA.size()));
            numB.erase(0, std::min(numB.find_first_not_of('0'), numB.size()));
            if (numA.size() != numB.size()) {
                return numA.size() < numB.size();
            }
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
    return a.size() - i < b.size() - j;
}

// A serial-core port reports its UART type; 0 means no hardware is there.
bool HasHardware(const fs::path& entry) {
    std::ifstream typeFile(entry / "type");
    if (!typeFile) {
        return true;  // not a serial-core port (USB, ACM): the device link says enough
    }
    int type = 0;
    return static_cast<bool>(typeFile >> type) && type != 0;
}

}  // namespace

void StripPortMarker(std::string& text) {
    const size_t cut = text.find_first_of(" *");
    if (cut != std::string::npos) {
        text.erase(cut);
    }
}

std::vector<std::string> ListSerialPorts(const std::string& sysTtyRoot, const std::string& devRoot) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(sysTtyRoot, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        std::error_code ignored;
        if (!fs::exists(entry / "device", ignored) || !HasHardware(entry)) {
            continue;
        }
        if (!fs::exists(fs::path(devRoot) / name, ignored)) {
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (std::string& name : names) {
        name = (fs::path(devRoot) / name).string();
    }
    return names;
}

int ListSerialPort(int index, std::string& name, const std::string& sysTtyRoot, const std::string& devRoot) {
    if (index < 0) {
        return -1;
    }
    const std::vector<std::string> names = ListSerialPorts(sysTtyRoot, devRoot);
    if (static_cast<size_t>(index) >= names.size()) {
        return -1;
    }
    name = names[static_cast<size_t>(index)];
    return 0;
}

}  // namespace kb70
