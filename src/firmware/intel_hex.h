#pragma once
// CIntexFile reads a firmware file in the Intel HEX text format one record
// (line) at a time, checks each record's checksum and summarises the file: the
// address range of the program data and whether configuration data follows.
//
// Used by the firmware download on the user-interface thread; one object is
// not meant to be shared between threads. It owns the open file handle and
// nothing else: the file stays on disk and is read again on every pass, so no
// image of the firmware is held in memory.
//
// Damaged input never reads past a line: lines are cut to the longest
// meaningful record, a line that ends inside a field is an invalid record, and
// characters that are not hexadecimal digits end the number of their field
// (the checksum then decides). After the checksum only blanks may follow
// (spaces, tabs, the carriage return of a CR LF line end): anything else, such
// as a second record joined on after a lost line break, makes the record
// invalid, so no record is ever silently dropped.
//
// A refused summary leaves its reason in Refusal(): the line number and what
// was wrong with it, for the message that names the file's fault.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <QString>

namespace kb70 {

// One parsed line. Only the first `length` bytes of `data` belong to the record.
struct HexRecord {
    bool valid = false;   // the checksum test passed
    int32_t length = 0;   // number of data bytes (0-255)
    int32_t address = 0;  // 16-bit load offset (0-0xFFFF)
    int32_t type = 0;     // 00 data, 01 end of file, 02/04 address extension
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
    std::string reason;  // "checksum error", "unsupported record type 03", ...

    bool Refused() const { return !reason.empty(); }
    // "line 12: checksum error", or the reason alone when no line is named.
    std::string Text() const;
};

class CIntexFile {
public:
    // Record types the summary and the download understand.
    static constexpr int32_t kData = 0x00;
    static constexpr int32_t kEndOfFile = 0x01;
    static constexpr int32_t kSegmentAddress = 0x02;
    static constexpr int32_t kLinearAddress = 0x04;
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

    CIntexFile() = default;
    CIntexFile(const CIntexFile&) = delete;
    CIntexFile& operator=(const CIntexFile&) = delete;

    // Closes a file that is open, opens `path` for reading, counts the records
    // and goes back to the start. A file that cannot be opened counts 0
    // records; the result says whether the file could be opened.
    bool Open(const QString& path);
    bool IsOpen() const { return file_ != nullptr; }
    void Close();

    // Reads and checks the next line; returns the record's valid flag. False
    // as well when no line is left, the line does not start with ':', ends
    // before all the fields its length announces or carries anything but
    // blanks after the checksum. LastFault() and LineNumber() then say why
    // and where.
    bool ReadRecord(HexRecord& record);
    HexLineFault LastFault() const { return last_fault_; }
    // Lines read since the last Open or Rewind (the latest one's number).
    int32_t LineNumber() const { return line_number_; }

    // Number of leading lines that begin with ':' (counted by Open).
    int32_t RecordCount() const { return record_count_; }

    // Back to the first line.
    void Rewind();

    // Reads the whole file from its first line: first and end address of the
    // program data and whether configuration data follows. An extension record
    // whose base is kConfigStart or more marks configuration data; it and all
    // records after it are left out of the range. False (outputs 0)
    // unless an end record is reached without a bad record, an unknown record
    // type or a malformed address extension on the way. Rewinds afterwards.
    bool GetProgramRange(int32_t& first, int32_t& end, bool& hasConfig);
    // Why the latest GetProgramRange returned false; empty after a success.
    const HexRefusal& Refusal() const { return refusal_; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    // Longest meaningful line: ':' + length, address, type + 255 data bytes +
    // checksum. A longer line is cut here; whether the rest held anything but
    // blanks is noted, since that makes the record invalid.
    static constexpr int kMaxLine = 1 + 8 + 2 * 255 + 2;

    // Reads the next line without its line end into `line`, at most kMaxLine
    // characters; returns its kept length, or -1 at the end of the file.
    // *cutChars (if given) tells whether characters other than blanks were
    // cut off.
    int ReadLine(std::array<char, kMaxLine>& line, bool* cutChars = nullptr);
    int32_t CountRecords();

    std::unique_ptr<std::FILE, FileCloser> file_;
    int32_t record_count_ = 0;
    int32_t line_number_ = 0;
    HexLineFault last_fault_ = HexLineFault::None;
    HexRefusal refusal_;
};

}  // namespace kb70
