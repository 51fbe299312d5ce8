/*
 * Checks and reads Intel HEX text line by line. CutHexLine shapes each raw line, ParseHexRecord
 * decides whether it is a valid record, and HexReader pulls lines from its source through both.
 * GetProgramRange walks every record from the first line, tracking the extension base and the
 * start of configuration data, and leaves a refusal with line and reason when it stops early.
 * TextSource supplies the lines of text held in memory for HexText.
 */
#include "firmware/hex_reader.h"

#include <cstdio>

namespace kb70 {

namespace {

// Accepts upper and lower case digits; the -1 for any other character is what makes HexField stop
// there.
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
    // For example "1A" gives 1 * 16 + 10 = 26, while "1G" stops at 'G' and gives 1.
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

// Texts for HexRefusal::reason. None gives an empty string, so a refusal built from it counts as
// not refused.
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

// Splits the text at LF characters. A final line without LF is still handed on, and a trailing LF
// produces no extra empty line because pos_ then reaches the end.
class TextSource final : public HexLineSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}

    std::optional<HexLine> NextLine() override {
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        const std::size_t eol = text_.find('\n', pos_);
        const std::size_t stop = eol == std::string_view::npos ? text_.size() : eol;
        const std::string_view raw = text_.substr(pos_, stop - pos_);
        pos_ = eol == std::string_view::npos ? text_.size() : eol + 1;
        return CutHexLine(raw);
    }

    void Rewind() override { pos_ = 0; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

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

HexLine CutHexLine(std::string_view raw) {
    // A line longer than 521 characters keeps its first 521. Any non-blank character beyond that
    // sets cut_chars, which ParseHexRecord reports as TrailingChars.
    if (raw.size() > kHexMaxLine) {
        HexLine line{raw.substr(0, kHexMaxLine), false};
        for (const char c : raw.substr(kHexMaxLine)) {
            line.cut_chars = line.cut_chars || !IsLineEndBlank(c);
        }
        return line;
    }
    if (!raw.empty() && raw.back() == '\r') {
        raw.remove_suffix(1);
    }
    return {raw, false};
}

HexLineFault ParseHexRecord(const HexLine& line, HexRecord& record) {
    record.valid = false;
    record.length = 0;
    record.address = 0;
    record.type = 0;
    record.checksum = 0;

    constexpr std::size_t kHeader = 1 + 2 + 4 + 2;  // ':', length, address, type
    const std::string_view text = line.text;
    if (text.empty() || text[0] != ':') {
        return HexLineFault::NotARecord;
    }
    if (text.size() < kHeader) {
        return HexLineFault::Short;
    }
    record.length = HexField(text.data() + 1, 2);
    record.address = HexField(text.data() + 3, 4);
    record.type = HexField(text.data() + 7, 2);
    // For a length of 0x10, the checksum starts at 9 + 32 = 41, so the line needs at least 43
    // characters.
    const std::size_t checksumAt = kHeader + 2 * static_cast<std::size_t>(record.length);
    if (text.size() < checksumAt + 2) {
        return HexLineFault::Short;
    }

    // The sum covers the length, both address bytes, the type and the data. The checksum must
    // equal 0x100 minus its low byte: a low byte of 0xE2 needs 0x1E, and a low byte of 0 wraps to
    // a checksum of 00.
    uint32_t sum = static_cast<uint32_t>(record.length) + (static_cast<uint32_t>(record.address) >> 8) +
                   (static_cast<uint32_t>(record.address) & 0xFFu) + static_cast<uint32_t>(record.type);
    for (int i = 0; i < record.length; ++i) {
        const auto byte = static_cast<uint8_t>(HexField(text.data() + kHeader + 2 * i, 2));
        record.data[static_cast<std::size_t>(i)] = byte;
        sum += byte;
    }
    record.checksum = static_cast<uint8_t>(HexField(text.data() + checksumAt, 2));
    // This check runs before the checksum test, so a second record joined onto the line is
    // reported as TrailingChars rather than Checksum.
    for (const char c : text.substr(checksumAt + 2)) {
        if (!IsLineEndBlank(c)) {
            return HexLineFault::TrailingChars;
        }
    }
    if (line.cut_chars) {
        return HexLineFault::TrailingChars;
    }
    if (static_cast<uint8_t>(0x100u - (sum & 0xFFu)) != record.checksum) {
        return HexLineFault::Checksum;
    }
    record.valid = true;
    return HexLineFault::None;
}

void HexReader::Attach(std::unique_ptr<HexLineSource> source) {
    source_ = std::move(source);
    record_count_ = 0;
    line_number_ = 0;
    last_fault_ = HexLineFault::None;
    if (!source_) {
        return;
    }
    for (auto line = source_->NextLine(); line && !line->text.empty() && line->text.front() == ':';
         line = source_->NextLine()) {
        ++record_count_;
    }
    source_->Rewind();
}

void HexReader::Rewind() {
    line_number_ = 0;
    if (source_) {
        source_->Rewind();
    }
}

bool HexReader::ReadRecord(HexRecord& record) {
    const auto line = source_ ? source_->NextLine() : std::nullopt;
    if (!line) {
        // Only the reset of the record is wanted here; the NotARecord it returns is replaced by
        // EndOfFile.
        ParseHexRecord(HexLine{}, record);  // resets the record
        last_fault_ = HexLineFault::EndOfFile;
        return false;
    }
    // The counter goes up before parsing, so a fault names the 1-based number of the line just
    // read.
    ++line_number_;
    last_fault_ = ParseHexRecord(*line, record);
    return record.valid;
}

bool HexReader::GetProgramRange(int32_t& first, int32_t& end, bool& hasConfig) {
    first = 0;
    end = 0;
    hasConfig = false;
    has_start_address_ = false;
    refusal_ = HexRefusal();
    if (!source_) {
        refusal_.reason = "the file cannot be read";
        return false;
    }

    bool started = false;
    bool endSeen = false;
    bool error = false;
    bool config = false;
    bool startAddress = false;
    int64_t base = 0;
    int64_t firstAddress = 0;
    int64_t endAddress = 0;

    Rewind();
    HexRecord record;
    while (!endSeen && !error) {
        if (!ReadRecord(record)) {
            // If the source runs out without an end record, no line is named, so Text() gives the
            // reason alone.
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
            // The end comes from the latest data record. For example, base 0x10000, address 0x0100
            // and length 16 give 0x10110.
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
            // A type 04 record with bytes 00 30 gives 0x30 << 16 = 0x300000 and marks
            // configuration data. A type 02 base reaches at most 0xFFFF0, so it never does.
            if (value >= kConfigStart) {
                config = true;
            } else {
                base = value;
            }
            break;
        }
        case kStartSegmentAddress:
        case kStartLinearAddress:
            // CS and IP, or the 32-bit address: four bytes either way.
            if (record.length != 4) {
                refusal_ = {line_number_, "syntax error (a start address record carries four data bytes)"};
                error = true;
                break;
            }
            startAddress = true;
            break;
        default: {
            char type[12];
            std::snprintf(type, sizeof type, "%02X", static_cast<unsigned>(record.type));
            refusal_ = {line_number_, std::string("unsupported record type ") + type};
            error = true;
            break;
        }
        }
    }
    // Rewinding here lets the next reader of the records start again at the first line, whatever
    // the outcome.
    Rewind();

    if (!endSeen || error) {
        return false;
    }
    // Bases stay below kConfigStart, so both addresses fit 32 bits.
    first = static_cast<int32_t>(firstAddress);
    end = static_cast<int32_t>(endAddress);
    hasConfig = config;
    has_start_address_ = startAddress;
    return true;
}

// The TextSource only views the text, so the caller's buffer must outlive this reader.
HexText::HexText(std::string_view text) { Attach(std::make_unique<TextSource>(text)); }

}  // namespace kb70
