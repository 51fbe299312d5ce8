#pragma once
// Intel HEX lines for tests: records with correct checksums, and the files
// that converters make from a binary image (srec_cat, objcopy). Header-only.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kb70::test {

inline const std::string kEndRecord = ":00000001FF";

// A record line with a correct checksum.
inline std::string HexRecordLine(int type, int address, const std::vector<uint8_t>& bytes) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<int>(bytes.size()), address & 0xFFFF, type);
    std::string line = buf;
    int sum = static_cast<int>(bytes.size()) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf;
}

// Test data that never reads 0xFF (the value of erased flash).
inline uint8_t PatternByte(int64_t address) { return static_cast<uint8_t>((address * 7 + (address >> 8)) % 255); }

// A data record of count pattern bytes for the full address `full`; only its
// low 16 bits go into the record.
inline std::string PatternData(int64_t full, int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(PatternByte(full + i));
    }
    return HexRecordLine(0x00, static_cast<int>(full & 0xFFFF), bytes);
}

// Type 04 (linear) or 02 (segment) address extension with the 16-bit value.
inline std::string Extension(int value, int type = 0x04) {
    return HexRecordLine(type, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

inline bool WriteLines(const QString& path, const std::vector<std::string>& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    for (const auto& line : lines) {
        file.write(QByteArray::fromStdString(line + "\n"));
    }
    return true;
}

// Runs a converter in folder; false when it is missing or fails.
inline bool RunTool(const QString& tool, const QStringList& args, const QString& folder, QString* error) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        *error = tool + " not installed";
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(exe, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *error = tool + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

}  // namespace kb70::test
