#pragma once
// Little-endian archive encoding of the document and settings files: bytes,
// words, 32-bit integers, floats and length-prefixed strings.
// ArchiveWriter appends to a byte vector it owns; ArchiveReader reads from a
// byte range it does not own (the caller keeps the bytes alive).
// The reader never reads past the end: the first read that does not fit sets a
// sticky failure flag, and it and every later read return 0 / "".
// Text encoding: UTF-8 in memory; Windows-1252 on disk (one byte per
// character; characters it lacks are written as '?'). The five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the C1
// controls of the same number and write back unchanged. The 16-bit string
// form (UTF-16LE) is accepted on read and converted the same way.
// Single-threaded objects: one owner, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/text_encoding.h"

namespace kb70 {

class ArchiveWriter {
public:
    void Byte(uint8_t v);
    void Word(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v);
    void Float(float v);
    // UTF-8 text written as Windows-1252 behind its length prefix.
    void String(std::string_view utf8);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t Byte();
    uint16_t Word();
    uint32_t U32();
    int32_t I32();
    float Float();
    // A string in either form, as UTF-8. A length beyond the remaining bytes fails.
    std::string String();

    // Reads and drops n bytes; fails when fewer remain.
    void Skip(std::size_t n);

    // Marks the stream as damaged (a value read from it is impossible).
    void Fail() { failed_ = true; }

    bool Failed() const { return failed_; }
    bool Ok() const { return !failed_; }
    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return failed_ ? 0 : bytes_.size() - pos_; }

private:
    // The next n bytes, or nullptr (and failure) when they are not there.
    const uint8_t* Take(std::size_t n);
    uint64_t LengthPrefix(bool* wide);

    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace kb70
