// Fuzz target: the protocol client's reply parsers. Every parser reads the
// input's first line (the board id reads the first three), as TSerial reads
// its reply slots; then values taken from the input's first bytes travel in
// the forms the board writes them ("%08X", "%G", "%u", "%X", "%06X",
// "%u,%u") and must read back as the value written.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "link/replies.h"

namespace {

std::string Printf(const char* format, auto... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    using fuzz::FuzzCheck;
    const std::string_view text = fuzz::AsText(data, size);
    const auto lines = fuzz::SplitLines(text, "\r\n");
    auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string_view{}; };

    // Any reply: read without a crash, an overread or undefined behaviour.
    (void)ParseStatusReply(text);
    (void)ParseRealReply(text);
    (void)ParseIeeeReply(text);
    (void)ParseUnsignedReply(text);
    (void)ParseSignedReply(text);
    (void)ParseAddressReply(text);
    const BoardIdReply id = ParseBoardIdReply(line(0), line(1), line(2));
    FuzzCheck(id.locked == (line(1).empty() || line(1).front() != 'U'), "locked unless the line starts with U");
    int32_t address = 0;
    std::array<int32_t, 8> values{};
    if (ParseReadDataReply(text, address, values)) {
        FuzzCheck(text.find(':') != std::string_view::npos, "a data reply holds its colon");
    }
    if (const auto tag = FormatTagOf(text)) {
        FuzzCheck(tag->starts_with(kFormatTagWord) && tag->find(' ') == std::string::npos, "a tag is one word");
    }

    // The board's own forms read back exactly.
    if (size < 4) {
        return 0;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const auto value = std::bit_cast<float>(bits);
    FuzzCheck(std::bit_cast<uint32_t>(ParseIeeeReply(Printf("%08X", bits))) == bits, "IEEE reply");
    FuzzCheck(ParseUnsignedReply(Printf("%u", bits)) == bits, "unsigned reply");
    FuzzCheck(ParseSignedReply(Printf("%d", static_cast<int32_t>(bits))) == static_cast<int32_t>(bits), "signed reply");
    const float real = ParseRealReply(Printf("%G", static_cast<double>(value)));
    if (std::isnan(value)) {
        FuzzCheck(std::isnan(real), "a NaN reads as a NaN");
    } else if (std::isinf(value) || std::fabs(value) >= 1e-30f) {
        // "%G" keeps six significant digits.
        FuzzCheck(real == value || std::fabs(real - value) <= 1e-5f * std::fabs(value), "real reply");
    }
    const StatusReply status = ParseStatusReply(Printf("%u,%u", bits & 0xFFFF, bits >> 16));
    FuzzCheck(status.a == static_cast<int32_t>(bits & 0xFFFF) && status.b == static_cast<int32_t>(bits >> 16),
              "status reply");
    FuzzCheck(ParseAddressReply(Printf("%06X", bits & 0xFFFFFF)) == (bits & 0xFFFFFF), "address reply");
    const BoardIdReply board = ParseBoardIdReply(Printf("%X", bits), "U", "BL12");
    FuzzCheck(
        static_cast<uint32_t>(board.id) == bits && !board.locked && board.version[0] == '1' && board.version[1] == '2',
        "board id reply");
    return 0;
}
