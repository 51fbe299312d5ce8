/*
 * Encodes and decodes the little-endian archive format. Writers build each value from smaller
 * ones: U32 as two Words, Word as two Bytes. Readers draw every field through Take, which checks
 * bounds and makes failure sticky, so all later reads yield zero. Strings carry a variable-length
 * prefix and are converted between UTF-8 and Windows-1252.
 */
#include "params/archive.h"

#include <bit>
#include <cstring>

namespace kb70 {

void ArchiveWriter::Byte(uint8_t v) { bytes_.push_back(v); }

void ArchiveWriter::Word(uint16_t v) {
    Byte(static_cast<uint8_t>(v));
    Byte(static_cast<uint8_t>(v >> 8));
}

void ArchiveWriter::U32(uint32_t v) {
    Word(static_cast<uint16_t>(v));
    Word(static_cast<uint16_t>(v >> 16));
}

void ArchiveWriter::I32(int32_t v) { U32(static_cast<uint32_t>(v)); }

void ArchiveWriter::Float(float v) { U32(std::bit_cast<uint32_t>(v)); }

void ArchiveWriter::String(std::string_view utf8) {
    const std::string text = Utf8ToWindows1252(utf8);
    const std::size_t n = text.size();
    // Prefix choice: a length of 10 gives byte 0x0A; 300 gives 0xFF then word 0x012C; 70000 gives
    // 0xFF, 0xFFFF, then the u32. A word of 0xFFFE is never written, which keeps it free as the
    // wide-string marker.
    if (n < 0xFF) {
        Byte(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        Byte(0xFF);
        Word(static_cast<uint16_t>(n));
    } else {
        Byte(0xFF);
        Word(0xFFFF);
        U32(static_cast<uint32_t>(n));
    }
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

const uint8_t* ArchiveReader::Take(std::size_t n) {
    // Comparing against the remaining size, rather than computing pos_ + n, means a huge n cannot
    // overflow; pos_ therefore never exceeds the size.
    if (failed_ || n > bytes_.size() - pos_) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
}

uint8_t ArchiveReader::Byte() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

uint16_t ArchiveReader::Word() {
    const uint8_t* p = Take(2);
    return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t ArchiveReader::U32() {
    const uint8_t* p = Take(4);
    if (!p) {
        return 0;
    }
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int32_t ArchiveReader::I32() { return static_cast<int32_t>(U32()); }

float ArchiveReader::Float() { return std::bit_cast<float>(U32()); }

void ArchiveReader::Skip(std::size_t n) { Take(n); }

// byte < 0xFF; 0xFF + word < 0xFFFF; 0xFF 0xFFFF + u32. 0xFF 0xFFFE announces
// 16-bit characters and is followed by a second prefix of the same form.
uint64_t ArchiveReader::LengthPrefix(bool* wide) {
    *wide = false;
    uint8_t b = Byte();
    if (b < 0xFF) {
        return b;
    }
    uint16_t w = Word();
    if (w == 0xFFFE) {
        *wide = true;
        b = Byte();
        if (b < 0xFF) {
            return b;
        }
        w = Word();
    }
    if (w < 0xFFFF) {
        return w;
    }
    return U32();
}

std::string ArchiveReader::String() {
    bool wide = false;
    const uint64_t length = LengthPrefix(&wide);
    if (failed_) {
        return {};
    }
    // In the wide form the length counts 16-bit units, so the byte count doubles. Even a u32
    // length of 2^32-1 doubled still fits in uint64_t.
    const uint64_t bytes = wide ? length * 2 : length;
    // Check before allocating: a damaged prefix must not reserve gigabytes.
    if (bytes > bytes_.size() - pos_) {
        failed_ = true;
        return {};
    }
    const uint8_t* p = Take(static_cast<std::size_t>(bytes));
    if (!wide) {
        return Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), bytes));
    }

    // Each unit is built from a low byte followed by a high byte, as in UTF-16LE.
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
    return Utf16ToUtf8ViaWindows1252(units);
}

}  // namespace kb70
