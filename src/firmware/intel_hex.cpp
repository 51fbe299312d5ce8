#include "firmware/intel_hex.h"

#include <QFile>

namespace kb70 {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Value of the field of `width` characters at `text`: its hexadecimal digits up
// to the first other character (0 when it starts with one). No sign, no blanks.
int32_t HexField(const char* text, int width) {
    int32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + digit;
    }
    return value;
}

// What may stand after the checksum: the blanks of a line end.
bool IsLineEndBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr int kHeader = 1 + 2 + 4 + 2;  // ':', length, address, type

// The one place that decides a line: fills `record` from the `n` characters
// at `text` (cutChars: more than blanks followed beyond them) and says what,
// if anything, is wrong with it. record.valid is set only for a sound line.
HexLineFault ParseRecordLine(const char* text, int n, bool cutChars, HexRecord& record) {
    if (n < 1 || text[0] != ':') {
        return HexLineFault::NotARecord;
    }
    if (n < kHeader) {
        return HexLineFault::Short;
    }
    record.length = HexField(text + 1, 2);
    record.address = HexField(text + 3, 4);
    record.type = HexField(text + 7, 2);
    const int checksumAt = kHeader + 2 * record.length;
    if (n < checksumAt + 2) {
        return HexLineFault::Short;
    }

    uint32_t sum = static_cast<uint32_t>(record.length) + (static_cast<uint32_t>(record.address) >> 8) +
                   (static_cast<uint32_t>(record.address) & 0xFFu) + static_cast<uint32_t>(record.type);
    for (int i = 0; i < record.length; ++i) {
        const auto byte = static_cast<uint8_t>(HexField(text + kHeader + 2 * i, 2));
        record.data[static_cast<size_t>(i)] = byte;
        sum += byte;
    }
    record.checksum = static_cast<uint8_t>(HexField(text + checksumAt, 2));
    for (int i = checksumAt + 2; i < n; ++i) {
        if (!IsLineEndBlank(text[i])) {
            return HexLineFault::TrailingChars;
        }
    }
    if (cutChars) {
        return HexLineFault::TrailingChars;
    }
    if (static_cast<uint8_t>(0x100u - (sum & 0xFFu)) != record.checksum) {
        return HexLineFault::Checksum;
    }
    record.valid = true;
    return HexLineFault::None;
}

std::string FaultReason(HexLineFault fault) {
    switch (fault) {
    case HexLineFault::None:
        break;
    case HexLineFault::EndOfFile:
        return "no end record";
    case HexLineFault::NotARecord:
        return "syntax error (the line does not start with ':')";
    case HexLineFault::Short:
        return "syntax error (the line ends inside the record)";
    case HexLineFault::TrailingChars:
        return "syntax error (characters after the checksum)";
    case HexLineFault::Checksum:
        return "checksum error";
    }
    return {};
}

}  // namespace

std::string HexRefusal::Text() const {
    if (line > 0) {
        return "Line " + std::to_string(line) + ": " + reason;
    }
    std::string text = reason;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

bool CIntexFile::Open(const QString& path) {
    Close();
    file_.reset(std::fopen(QFile::encodeName(path).constData(), "rb"));
    record_count_ = CountRecords();
    Rewind();
    return IsOpen();
}

void CIntexFile::Close() {
    file_.reset();
    record_count_ = 0;
    line_number_ = 0;
    last_fault_ = HexLineFault::None;
}

void CIntexFile::Rewind() {
    line_number_ = 0;
    if (!file_) {
        return;
    }
    // Drop what the stream has buffered so the next read comes from the disk:
    // the file may have been rewritten in place since it was opened (POSIX
    // fflush on a seekable input stream), and a rewind inside the buffer
    // would otherwise read the old text.
    std::fflush(file_.get());
    std::rewind(file_.get());
}

int CIntexFile::ReadLine(std::array<char, kMaxLine>& line, bool* cutChars) {
    if (cutChars != nullptr) {
        *cutChars = false;
    }
    if (!file_) {
        return -1;
    }
    std::FILE* f = file_.get();
    int kept = 0;
    bool any = false;
    bool cut = false;
    for (int c = std::getc(f); c != EOF; c = std::getc(f)) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (kept < kMaxLine) {
            line[static_cast<size_t>(kept++)] = static_cast<char>(c);
        } else {
            cut = true;
            if (cutChars != nullptr && !IsLineEndBlank(static_cast<char>(c))) {
                *cutChars = true;
            }
        }
    }
    if (!any) {
        return -1;
    }
    if (!cut && kept > 0 && line[static_cast<size_t>(kept - 1)] == '\r') {
        --kept;
    }
    return kept;
}

int32_t CIntexFile::CountRecords() {
    int32_t count = 0;
    std::array<char, kMaxLine> line;
    for (int n = ReadLine(line); n > 0 && line[0] == ':'; n = ReadLine(line)) {
        ++count;
    }
    return count;
}

bool CIntexFile::ReadRecord(HexRecord& record) {
    record.valid = false;
    record.length = 0;
    record.address = 0;
    record.type = 0;
    record.checksum = 0;

    std::array<char, kMaxLine> line;
    bool cutChars = false;
    const int n = ReadLine(line, &cutChars);
    if (n < 0) {
        last_fault_ = HexLineFault::EndOfFile;
        return false;
    }
    ++line_number_;
    last_fault_ = ParseRecordLine(line.data(), n, cutChars, record);
    return record.valid;
}

bool CIntexFile::GetProgramRange(int32_t& first, int32_t& end, bool& hasConfig) {
    first = 0;
    end = 0;
    hasConfig = false;
    refusal_ = HexRefusal();
    if (!file_) {
        refusal_.reason = "the file cannot be read";
        return false;
    }

    bool started = false;
    bool endSeen = false;
    bool error = false;
    bool config = false;
    int64_t base = 0;
    int64_t firstAddress = 0;
    int64_t endAddress = 0;

    Rewind();
    HexRecord record;
    while (!endSeen && !error) {
        if (!ReadRecord(record)) {
            refusal_.line = last_fault_ == HexLineFault::EndOfFile ? 0 : line_number_;
            refusal_.reason = FaultReason(last_fault_);
            error = true;
            break;
        }
        switch (record.type) {
        case kData:
            if (config) {
                break;
            }
            // Each with the base in force for its record: a later extension
            // record (objcopy resets the base before configuration data)
            // does not move the end.
            if (!started) {
                started = true;
                firstAddress = base + record.address;
            }
            endAddress = base + record.address + record.length;
            break;
        case kEndOfFile:
            endSeen = true;
            break;
        case kSegmentAddress:
        case kLinearAddress: {
            // Both forms carry exactly two bytes; anything else would pick up
            // bytes of an earlier record.
            if (record.length != 2) {
                refusal_ = {line_number_, "syntax error (an address extension record carries two data bytes)"};
                error = true;
                break;
            }
            if (config) {
                break;
            }
            const int64_t value = ExtensionBase(record);
            if (value >= kConfigStart) {
                config = true;
            } else {
                base = value;
            }
            break;
        }
        default: {
            char type[12];
            std::snprintf(type, sizeof type, "%02X", static_cast<unsigned>(record.type));
            refusal_ = {line_number_, std::string("unsupported record type ") + type};
            error = true;
            break;
        }
        }
    }
    Rewind();

    if (!endSeen || error) {
        return false;
    }
    // Bases stay below kConfigStart, so both addresses fit 32 bits.
    first = static_cast<int32_t>(firstAddress);
    end = static_cast<int32_t>(endAddress);
    hasConfig = config;
    return true;
}

}  // namespace kb70
