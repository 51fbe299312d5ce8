#pragma once
// Text conversions between the program's UTF-8 strings and the document
// file's Windows-1252 (and the 16-bit string form read from older files).
// Characters Windows-1252 lacks become '?'. The five bytes it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same number and
// back, so every byte survives a read and a write. Invalid UTF-8 and lone
// surrogates become '?'. Pure functions, any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kb70 {

std::string Utf8ToWindows1252(std::string_view utf8);
std::string Windows1252ToUtf8(std::string_view cp1252);
// UTF-16 text as UTF-8, keeping only what Windows-1252 can hold.
std::string Utf16ToUtf8ViaWindows1252(std::span<const char16_t> utf16);

// Number of characters (code points) in UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
// The longest start of the text with at most max_chars characters and at most
// max_bytes bytes that does not split a character.
std::string_view Utf8Prefix(std::string_view utf8, std::size_t max_chars, std::size_t max_bytes);

}  // namespace kb70
