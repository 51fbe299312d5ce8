/*
 * Checks the binary archive format that ArchiveWriter produces and ArchiveReader reads back.
 * Numbers are little-endian. Strings carry a length prefix whose size grows with the text, and an
 * escape marks a wide form. Text is UTF-8 in memory and Windows-1252 on disk. Reader failures are
 * sticky: once a read runs past the data, every later read returns zero and the reader stays
 * failed.
 */
#include "params/archive.h"

#include <gtest/gtest.h>

namespace kb70 {
namespace {

using Bytes = std::vector<uint8_t>;

// 0x1122 is written low byte first as 22 11, -2 as FE FF FF FF in two's complement, and 1.0f as
// its IEEE bits 0x3F800000, so 00 00 80 3F; the reader must take them back in the same order.
TEST(ArchiveWriter, NumbersAreLittleEndian) {
    ArchiveWriter out;
    out.Byte(0xAB);
    out.Word(0x1122);
    out.U32(0x01020304);
    out.I32(-2);
    out.Float(1.0f);
    EXPECT_EQ(out.Bytes(),
              (Bytes{0xAB, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F}));
    ArchiveReader in(out.Bytes());
    EXPECT_EQ(in.Byte(), 0xAB);
    EXPECT_EQ(in.Word(), 0x1122);
    EXPECT_EQ(in.U32(), 0x01020304u);
    EXPECT_EQ(in.I32(), -2);
    EXPECT_EQ(in.Float(), 1.0f);
    // Ok together with a Remaining of zero shows the reader used up all 15 bytes exactly, no more
    // and no fewer.
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.Remaining(), 0u);
}

// Lengths below 255 take one byte. From 255 on, 0xFF is followed by a little-endian word, so 255
// becomes FF FF 00. The word values 0xFFFE and 0xFFFF are escapes, so 0xFFFE and longer lengths go
// out as FF FF FF plus a u32.
TEST(ArchiveString, LengthPrefixFormsRoundTrip) {
    struct Case {
        std::size_t Length;
        Bytes Prefix;
    };
    const Case cases[] = {
        {0, {0x00}},
        {14, {0x0E}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        const std::string text(c.Length, 'x');
        ArchiveWriter out;
        out.String(text);
        // The byte after the text shows that the reader stops exactly at the end of the string,
        // whatever form the prefix takes.
        out.Byte(0x77);
        const Bytes& b = out.Bytes();
        ASSERT_EQ(b.size(), c.Prefix.size() + c.Length + 1);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(c.Prefix.size())), c.Prefix);
        ArchiveReader in(b);
        EXPECT_EQ(in.String(), text);
        EXPECT_EQ(in.Byte(), 0x77);
        EXPECT_TRUE(in.Ok());
    }
}

// The failed U32 needs four bytes and finds two. After that even a one-byte read returns 0, and
// Remaining reports nothing left.
TEST(ArchiveReader, ReadsPastTheEndFailAndStayFailed) {
    const Bytes two{0x01, 0x02};
    ArchiveReader in(two);
    EXPECT_EQ(in.U32(), 0u);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.Byte(), 0u);  // the two bytes are there, but the stream is damaged
    EXPECT_EQ(in.Remaining(), 0u);

    const Bytes empty;
    // Each kind gets a fresh empty reader, so a failure from one kind cannot hide a missing
    // failure in the next.
    for (int kind = 0; kind < 5; ++kind) {
        ArchiveReader e(empty);
        switch (kind) {
        case 0:
            EXPECT_EQ(e.Byte(), 0u);
            break;
        case 1:
            EXPECT_EQ(e.Word(), 0u);
            break;
        case 2:
            EXPECT_EQ(e.I32(), 0);
            break;
        case 3:
            EXPECT_EQ(e.Float(), 0.0f);
            break;
        case 4:
            EXPECT_EQ(e.String(), "");
            break;
        }
        EXPECT_TRUE(e.Failed()) << kind;
    }
}

// The cases are a short announced length, a word length, a u32 length, and wide counts that name
// characters of two bytes each (so 2 characters need 4 bytes). The last is a wide escape with no
// count after it. Every case must give an empty string and leave the reader failed.
TEST(ArchiveReader, StringLongerThanWhatIsLeftFails) {
    const Bytes cases[] = {
        {0x05, 'a', 'b'},                                        // 5 announced, 2 there
        {0xFF, 0x00, 0x01, 'a'},                                 // word length 256
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},         // u32 length 4 GiB - 1
        {0xFF, 0xFE, 0xFF, 0x02, 'a', 0x00, 'b'},                // 2 wide characters, 3 bytes
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // 2^31 - 1 wide characters
        {0xFF, 0xFE},                                            // prefix cut short
    };
    for (const Bytes& b : cases) {
        ArchiveReader in(b);
        EXPECT_EQ(in.String(), "");
        EXPECT_TRUE(in.Failed()) << b.size();
    }
}

// After the FF FFFE escape, a one-byte count gives the number of little-endian 16-bit units.
// U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC, while U+0416 has no Windows-1252 byte and
// becomes '?'.
TEST(ArchiveReader, WideStringIsConvertedThroughWindows1252) {
    // 0xFF 0xFFFE, then 4 characters: 'A', U+00E9, U+20AC, U+0416 (not in Windows-1252).
    const Bytes b{0xFF, 0xFE, 0xFF, 0x04, 'A', 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x16, 0x04, 0x33};
    ArchiveReader in(b);
    EXPECT_EQ(in.String(), "A\xC3\xA9\xE2\x82\xAC?");
    // Reading 0x33 next proves that all 4 characters (8 bytes) were consumed.
    EXPECT_EQ(in.Byte(), 0x33);
    EXPECT_TRUE(in.Ok());

    // Wide form with a word length, and a surrogate pair (one character, not representable).
    const Bytes longer{0xFF, 0xFE, 0xFF, 0xFF, 0x02, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    // The count is escaped like a narrow length: FF, then the word 0x0002. The two units form a
    // single surrogate pair, and the pair yields one '?' rather than two.
    ArchiveReader in2(longer);
    EXPECT_EQ(in2.String(), "?");
    EXPECT_TRUE(in2.Ok());
}

// The writer turns UTF-8 into Windows-1252 bytes. é becomes E9, € becomes 80, Š 8A, ™ 99, ÿ FF. A
// character with no byte, a 4-byte emoji and a stray invalid byte each become a single '?', and
// the length prefix counts these bytes. U+0081 is kept as byte 0x81 and comes back unchanged.
TEST(ArchiveString, Windows1252OnDisk) {
    struct Case {
        std::string Utf8;
        Bytes Disk;
        std::string Back;
    };
    const Case cases[] = {
        {"\xC3\xA9\xE2\x82\xAC", {0x02, 0xE9, 0x80}, "\xC3\xA9\xE2\x82\xAC"},                        // é €
        {"\xC5\xA0\xE2\x84\xA2\xC3\xBF", {0x03, 0x8A, 0x99, 0xFF}, "\xC5\xA0\xE2\x84\xA2\xC3\xBF"},  // Š ™ ÿ
        {"\xD0\x96x", {0x02, '?', 'x'}, "?x"},                                                       // Ж has no byte
        {"\xF0\x9F\x98\x80", {0x01, '?'}, "?"},                                                      // emoji
        {"a\xFF"
         "b",
         {0x03, 'a', '?', 'b'},
         "a?b"},                                 // invalid UTF-8
        {"\xC2\x81", {0x01, 0x81}, "\xC2\x81"},  // undefined byte kept
    };
    for (const Case& c : cases) {
        ArchiveWriter out;
        out.String(c.Utf8);
        EXPECT_EQ(out.Bytes(), c.Disk) << c.Utf8;
        ArchiveReader in(out.Bytes());
        EXPECT_EQ(in.String(), c.Back);
    }
}

TEST(TextEncoding, EveryWindows1252ByteSurvivesAReadAndAWrite) {
    std::string all;
    // Byte 0 is left out; every other byte value has to survive the trip to UTF-8 and back.
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

}  // namespace
}  // namespace kb70
