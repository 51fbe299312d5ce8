/*
 * Table tests for the parsers that turn the board's text replies into values: a status pair of
 * signed decimals, register values read as real, unsigned, signed or as the hexadecimal bits of a
 * float, the bootloader's board id, lock state and version lines, addresses, read-data lines, and
 * the PRMF format tag. Each case pairs a reply with the values it must give, including empty,
 * malformed and out-of-range text, where the parsers saturate or give zero instead of reporting an
 * error. One test switches the numeric locale to show that a comma is never taken as a decimal
 * point.
 */
#include "link/replies.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace kb70 {
namespace {

using namespace std::string_literals;

// A number is read, then exactly one character is skipped as the separator, then a second number
// that may have leading blanks. Values out of range clamp to INT32_MAX and INT32_MIN, and a part
// with no digits reads as 0.
TEST(StatusReply, TwoSignedDecimalsAroundOneSeparator) {
    const struct {
        std::string reply;
        int32_t a;
        int32_t b;
    } cases[] = {
        {"12,34", 12, 34},
        {"12, 34", 12, 34},  // the second number skips its own leading blank
        {"-5;+7", -5, 7},
        {"  3,4", 3, 4},
        {"12", 12, 0},
        {"12,", 12, 0},
        {"12,,34", 12, 0},  // exactly one character is skipped
        {"x,34", 0, 0},     // no number: the separator is the 'x', then ",34" is no number
        {"", 0, 0},
        {"99999999999,-99999999999", INT32_MAX, INT32_MIN},
        {"12,3\0"
         "4"s,
         12, 3},
    };
    for (const auto& c : cases) {
        // PrintToString shows the embedded NUL in the trace; reading stops at that NUL, which is
        // why the last case gives 3, not 34.
        SCOPED_TRACE(testing::PrintToString(c.reply));
        const StatusReply status = ParseStatusReply(c.reply);
        EXPECT_EQ(status.a, c.a);
        EXPECT_EQ(status.b, c.b);
    }
}

// The same text is read three ways. The integer readings stop at the first non-digit, so "1.5E+03"
// is 1 and "0x10" is 0, while the real reading takes the exponent and the hexadecimal form.
TEST(RegisterReplies, NumbersFromTheStartOfTheReply) {
    const struct {
        std::string reply;
        float real;
        uint32_t unsigned_value;
        int32_t signed_value;
    } cases[] = {
        {"25", 25.0f, 25, 25},
        {"  1.5E+03 units", 1500.0f, 1, 1},
        {"-7", -7.0f, 0xFFFFFFF9u, -7},
        {"+0.05", 0.05f, 0, 0},
        {"abc", 0.0f, 0, 0},
        {"", 0.0f, 0, 0},
        {"4294967295", 4294967295.0f, 0xFFFFFFFFu, INT32_MAX},
        {"4294967296", 4294967296.0f, 0xFFFFFFFFu, INT32_MAX},
        {"-4294967295", -4294967295.0f, 1, INT32_MIN},
        {"1e39", std::numeric_limits<float>::infinity(), 1, 1},
        {"-1e39", -std::numeric_limits<float>::infinity(), 0xFFFFFFFFu, -1},
        {"1e-50", 0.0f, 1, 1},
        {"0x10", 16.0f, 0, 0},  // strtod reads hexadecimal reals
        {"INF", std::numeric_limits<float>::infinity(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ParseRealReply(c.reply), c.real);
        // "-7" read as unsigned wraps to 0xFFFFFFF9. Too large a value saturates at 0xFFFFFFFF,
        // and "-4294967295" wraps to 1.
        EXPECT_EQ(ParseUnsignedReply(c.reply), c.unsigned_value);
        EXPECT_EQ(ParseSignedReply(c.reply), c.signed_value);
    }
    // NaN never compares equal to itself, so it is checked with isnan outside the table.
    EXPECT_TRUE(std::isnan(ParseRealReply("NAN")));
}

// The reply is hexadecimal text whose value becomes the float's bits. Comparing through bit_cast
// keeps the NaN case exact: "-1" gives all ones, and text without a hex digit gives 0.
TEST(RegisterReplies, IeeeRepliesAreTheBitsOfAFloat) {
    const struct {
        const char* reply;
        uint32_t bits;
    } cases[] = {
        {"3FC00000", 0x3FC00000},  // 1.5
        {"42c80000", 0x42C80000},  // 100, lower case
        {"0x3F800000", 0x3F800000},
        {" 7FC00000", 0x7FC00000},  // a NaN keeps its bits
        {"FFFFFFFFF", 0xFFFFFFFF},  // too large saturates
        {"-1", 0xFFFFFFFF},
        {"", 0},
        {"G1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(std::bit_cast<uint32_t>(ParseIeeeReply(c.reply)), c.bits);
    }
    EXPECT_EQ(ParseIeeeReply("3FC00000"), 1.5f);
}

TEST(RegisterReplies, IndependentOfTheProcessLocale) {
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    EXPECT_EQ(ParseRealReply("1.5"), 1.5f);
    // Under a German locale, strtod would read "1,5" as 1.5; the parser stops at the comma, so it
    // reads with C rules whatever the process locale is.
    EXPECT_EQ(ParseRealReply("1,5"), 1.0f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The id is hexadecimal in either case. An "L" or an empty lock line means locked, and the two
// version characters follow "BL", with '-' for each one that is missing.
TEST(BootloaderReplies, BoardId) {
    const struct {
        const char* what;
        std::string id_line;
        std::string lock_line;
        std::string loader_line;
        int32_t id;
        bool locked;
        std::array<char, 2> version;
    } cases[] = {
        {"unlocked with version", "1A5", "U", "BL12", 0x1A5, false, {'1', '2'}},
        {"locked", "1a5", "L", "BL12", 0x1A5, true, {'1', '2'}},
        {"empty lock line counts as locked", "7", "", "BL1", 7, true, {'1', '-'}},
        {"no BL tag", "7", "Unlocked", "KB70 bootloader", 7, false, {'-', '-'}},
        {"BL alone", "7", "U", "BL", 7, false, {'-', '-'}},
        {"no id", "xyz", "U", "", 0, false, {'-', '-'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BoardIdReply reply = ParseBoardIdReply(c.id_line, c.lock_line, c.loader_line);
        EXPECT_EQ(reply.id, c.id);
        EXPECT_EQ(reply.locked, c.locked);
        EXPECT_EQ(reply.version, c.version);
    }
}

TEST(BootloaderReplies, AddressAtTheStart) {
    EXPECT_EQ(ParseAddressReply("000300"), 0x300u);
    EXPECT_EQ(ParseAddressReply("000200"), 0x200u);
    EXPECT_EQ(ParseAddressReply("00FFC0 OK"), 0xFFC0u);
    // Reading stops at the first non-hex character: in "ERR" the E is a digit and the R is not,
    // giving 0xE.
    EXPECT_EQ(ParseAddressReply("ERR"), 0xEu);  // hexadecimal digits as far as they go
    EXPECT_EQ(ParseAddressReply("no address"), 0u);
}

// The reply needs an address, a colon and eight values, each separated by one blank. The address
// is stored even when the format then fails, and values[7] is written only when all eight values
// are reached.
TEST(BootloaderReplies, ReadDataNeedsColonAndSingleBlanks) {
    const struct {
        const char* reply;
        bool ok;
        int32_t address;
        int32_t last;  // values[7], or its old value 99 when not reached
    } cases[] = {
        {"000300:1 2 3 4 5 6 7 8", true, 0x300, 8}, {"300:FF FF FF FF FF FF FF ABCD", true, 0x300, 0xABCD},
        {"300:1 2 3 4 5 6 7 ", true, 0x300, 0},  // an eighth value without digits reads as 0
        {"300:1 2 3 4 5 6 7", false, 0x300, 99},    {"300 1 2 3 4 5 6 7 8", false, 0x300, 99},
        {"300:1  2 3 4 5 6 7 8", true, 0x300, 8},  // one blank is the separator, the number skips the other
        {"300:1,2 3 4 5 6 7 8", false, 0x300, 99},  {"", false, 0, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        int32_t address = -1;
        std::array<int32_t, 8> values;
        values.fill(99);
        EXPECT_EQ(ParseReadDataReply(c.reply, address, values), c.ok);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(values[7], c.last);
    }
}

// The tag begins wherever "PRMF" appears, even inside a word, and runs to the next blank; a tab
// does not end it.
TEST(FormatTag, TheWordStartingWithPrmf) {
    EXPECT_EQ(FormatTagOf("KB70 v2.15 PRMF_v1.7a build 2026"), "PRMF_v1.7a");
    EXPECT_EQ(FormatTagOf("PRMF_v1.6c"), "PRMF_v1.6c");
    EXPECT_EQ(FormatTagOf("xPRMF_v1.6b\tbuild"), "PRMF_v1.6b\tbuild");  // up to a blank only
    EXPECT_EQ(FormatTagOf("KB70 v2.15 build 2026"), std::nullopt);
    EXPECT_EQ(FormatTagOf(""), std::nullopt);
}

}  // namespace
}  // namespace kb70
