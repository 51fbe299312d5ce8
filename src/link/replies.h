#pragma once
// The board's replies, read as the protocol client reads them: pure functions
// over the text of reply lines (without line ends), callable from any thread.
// TSerial's typed operations call them on the reply slots of a successful
// exchange; the connection and kb70ctl take the parameter-format tag from the
// long version with FormatTagOf.
//
// Numbers are read as C's strtol, strtoul and strtod read them in the C locale:
// leading white space skipped, an optional sign, reading stops at the first
// character that cannot continue the number, and a reply without a number
// gives 0. A reply is read up to its first NUL byte, never past its end.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kb70 {

// The word of the long version ("$v") that starts the parameter-format tag.
inline constexpr std::string_view kFormatTagWord = "PRMF";

// "$S" / "$SC": a signed decimal, exactly one character (the separator)
// skipped, a second signed decimal ("12,34" and "12, 34" both give 12 and 34).
struct StatusReply {
    int32_t a = 0;
    int32_t b = 0;
};
StatusReply ParseStatusReply(std::string_view reply);

// Register reads. A decimal real narrowed to single precision (beyond its
// range: infinity of the same sign); the hexadecimal bits of a single-precision
// value; an unsigned decimal (beyond 32 bits: 0xFFFFFFFF, a minus sign negates
// modulo 2^32); a signed decimal (clamped to 32 bits).
float ParseRealReply(std::string_view reply);
float ParseIeeeReply(std::string_view reply);
uint32_t ParseUnsignedReply(std::string_view reply);
int32_t ParseSignedReply(std::string_view reply);

// "i": the id is the hexadecimal number of the first line; the board is locked
// unless the second line starts with 'U'; the bootloader's version is the third
// and fourth characters of `loader_line` when it starts with "BL" ('-' for each
// that is missing).
struct BoardIdReply {
    int32_t id = 0;
    bool locked = true;
    std::array<char, 2> version{'-', '-'};
};
BoardIdReply ParseBoardIdReply(std::string_view id_line, std::string_view lock_line, std::string_view loader_line);

// "a" and "p": the hexadecimal address at the start of the reply.
uint32_t ParseAddressReply(std::string_view reply);

// "d01": "address:v0 v1 ... v7" in hexadecimal, exactly one blank between the
// values. False when the form differs; `address` and the values read before
// the difference are set all the same.
bool ParseReadDataReply(std::string_view reply, int32_t& address, std::array<int32_t, 8>& values);

// The parameter-format tag in the long version: the word that starts with
// "PRMF", up to the next blank; nullopt when there is none.
std::optional<std::string> FormatTagOf(std::string_view long_version);

}  // namespace kb70
