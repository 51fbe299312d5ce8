#pragma once
// The Intel HEX rules, apart from any file: ParseHexRecord turns one line into
// a record and says what, if anything, is wrong with it; HexReader counts,
// reads and summarises the records of a line source (the address range of the
// program data and whether configuration data follows); HexText is a
// HexReader over text in memory. CIntexFile (firmware/intel_hex.h) is the same
// reader over a file on disk, the one the firmware download uses.
//
// Damaged input never reads past a line: sources cut lines to the longest
// meaningful record, a line that ends inside a field is an invalid record, and
// characters that are not hexadecimal digits end the number of their field
// (the checksum then decides). After the checksum only blanks may follow
// (spaces, tabs, the carriage return of a CR LF line end): anything else, such
// as a second record joined on after a lost line break, makes the record
// invalid, so no record is ever silently dropped.
//
// A refused summary leaves its reason in Refusal(): the line number and what
// was wrong with it, for the message that names the file's fault.
//
// Plain objects for one thread at a time. A HexReader owns its line source;
// HexText reads text that its caller keeps alive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kb70 {

// One parsed line. Only the first `length` bytes of `data` belong to the record.
struct HexRecord {
    bool valid = false;   // the checksum test passed
    int32_t length = 0;   // number of data bytes (0-255)
    int32_t address = 0;  // 16-bit load offset (0-0xFFFF)
    int32_t type = 0;     // 00 data, 01 end of file, 02/04 address extension, 03/05 start address
    std::array<uint8_t, 256> data{};
    uint8_t checksum = 0;  // the last byte of the line
};

// What was wrong with the latest line ReadRecord read.
enum class HexLineFault {
    None,
    EndOfFile,      // no line left
    NotARecord,     // no ':' first (a blank line included)
    Short,          // the line ends before the fields its length announces
    TrailingChars,  // characters other than blanks after the checksum
    Checksum,       // the checksum does not match
};

// Why GetProgramRange refused a file. line: 1-based number of the offending
// line; 0 when the file ended without an end record (or could not be read).
struct HexRefusal {
    int32_t line = 0;
    std::string reason;  // "checksum error", "unsupported record type 06", ...

    bool Refused() const { return !reason.empty(); }
    // "Line 12: checksum error", or the reason alone when no line is named.
    std::string Text() const;
};

// Longest meaningful line: ':' + length, address, type + 255 data bytes +
// checksum. Sources cut longer lines here.
inline constexpr std::size_t kHexMaxLine = 1 + 8 + 2 * 255 + 2;

// A line as sources hand it on: at most kHexMaxLine characters without its
// line end, and whether characters other than blanks were cut off.
struct HexLine {
    std::string_view text;
    bool cut_chars = false;
};

// The line `raw` (the characters before its LF) as sources hand it on: cut to
// kHexMaxLine characters, or else without one CR at its end.
HexLine CutHexLine(std::string_view raw);

// Parses one line (as CutHexLine gives it) into `record` and says what is
// wrong with it; record.valid is set only for a sound line. The record is
// reset first (the data bytes are not cleared). This is the one place that
// decides whether a line is a valid record.
HexLineFault ParseHexRecord(const HexLine& line, HexRecord& record);

// Where HexReader's lines come from.
class HexLineSource {
public:
    virtual ~HexLineSource() = default;
    // The next line as CutHexLine gives it; nullopt when none is left. The
    // view stays valid until the next call.
    virtual std::optional<HexLine> NextLine() = 0;
    // Back to the first line.
    virtual void Rewind() = 0;
};

class HexReader {
public:
    // Record types the summary and the download understand.
    static constexpr int32_t kData = 0x00;
    static constexpr int32_t kEndOfFile = 0x01;
    static constexpr int32_t kSegmentAddress = 0x02;
    static constexpr int32_t kLinearAddress = 0x04;
    // Where the program starts (type 03: CS:IP, type 05: a 32-bit address),
    // as objcopy and srec_cat write it. The board's bootloader starts its
    // program at a fixed place, so these records hold nothing to write: the
    // summary accepts them (four data bytes) and notes that one was there,
    // the download passes over them.
    static constexpr int32_t kStartSegmentAddress = 0x03;
    static constexpr int32_t kStartLinearAddress = 0x05;
    // Full addresses from here on hold configuration data.
    static constexpr int64_t kConfigStart = 0x300000;

    // Base address set by an address extension record with the two bytes
    // d0 d1: type 04 (extended linear) gives (d0 * 256 + d1) << 16, type 02
    // (extended segment) gives (d0 * 256 + d1) << 4. The full address of a
    // later data record is this base plus its 16-bit address. Only meaningful
    // for a valid record of type 02 or 04 and length 2.
    static int64_t ExtensionBase(const HexRecord& r) {
        const int64_t value = r.data[0] * 256 + r.data[1];
        return r.type == kSegmentAddress ? value << 4 : value << 16;
    }

    HexReader(const HexReader&) = delete;
    HexReader& operator=(const HexReader&) = delete;

    // Reads and checks the next line; returns the record's valid flag. False
    // as well when no line is left, the line does not start with ':', ends
    // before all the fields its length announces or carries anything but
    // blanks after the checksum. LastFault() and LineNumber() then say why
    // and where.
    bool ReadRecord(HexRecord& record);
    HexLineFault LastFault() const { return last_fault_; }
    // Lines read since the source was attached or rewound (the latest one's
    // number).
    int32_t LineNumber() const { return line_number_; }

    // Number of leading lines that begin with ':' (counted when the source
    // was attached).
    int32_t RecordCount() const { return record_count_; }

    // Back to the first line.
    void Rewind();

    // Reads the whole source from its first line: first and end address of
    // the program data and whether configuration data follows. An extension
    // record whose base is kConfigStart or more marks configuration data; it
    // and all records after it are left out of the range. False (outputs 0)
    // unless an end record is reached without a bad record, an unknown record
    // type or a malformed address extension or start address on the way.
    // Rewinds afterwards.
    bool GetProgramRange(int32_t& first, int32_t& end, bool& hasConfig);
    // Whether the file of the latest successful GetProgramRange holds a start
    // address record (which the download ignores).
    bool HasStartAddress() const { return has_start_address_; }
    // Why the latest GetProgramRange returned false; empty after a success.
    const HexRefusal& Refusal() const { return refusal_; }

protected:
    HexReader() = default;
    ~HexReader() = default;

    // Takes `source` (null: nothing to read), counts its records and rewinds.
    void Attach(std::unique_ptr<HexLineSource> source);
    bool HasSource() const { return source_ != nullptr; }

private:
    std::unique_ptr<HexLineSource> source_;
    int32_t record_count_ = 0;
    int32_t line_number_ = 0;
    HexLineFault last_fault_ = HexLineFault::None;
    HexRefusal refusal_;
    bool has_start_address_ = false;
};

// Intel HEX text in memory; `text` must outlive the reader.
class HexText final : public HexReader {
public:
    explicit HexText(std::string_view text);
};

}  // namespace kb70
