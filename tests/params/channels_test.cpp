/*
 * Checks ChannelTable: its default settings and colour constants, ResetChannels, the byte layout
 * of the saved runtime-data block, and what LoadChannels does with full, short, oversized, foreign
 * and damaged blocks. Block builds test blocks with ArchiveWriter and ends each one with a marker
 * word, so a test can see where the reader stopped. Every load test also checks that channels
 * which were not loaded keep their earlier values.
 */
#include "params/channels.h"

#include <gtest/gtest.h>

#include <set>

#include "params/archive.h"

namespace kb70 {
namespace {

TEST(ChannelTable, DefaultsAndColourBlock) {
    const ChannelTable t;
    // Only channels 0, 5, 6, 8, 9 and 10 start enabled, and every channel starts with the range
    // -100 to 100.
    const std::set<int> enabled{0, 5, 6, 8, 9, 10};
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(t[i].Enabled, enabled.count(i) == 1) << i;
        EXPECT_EQ(t[i].Min, -100.0f);
        EXPECT_EQ(t[i].Max, 100.0f);
    }
    EXPECT_EQ(kChannelInfo[5].Name, "Tr1");
    EXPECT_EQ(kChannelInfo[5].RecordField, "frTa");
    EXPECT_EQ(kChannelInfo[12].RecordField, "frTe");
    EXPECT_EQ(kDefaultChartColours[0], 0x5E1E1Eu);
    EXPECT_EQ(kDefaultChartColours[1], 0xFFC0C0u);
    EXPECT_EQ(kDefaultChartColours[2], 0x0000FFu);   // Main
    EXPECT_EQ(kDefaultChartColours[6], 0x90DDE8u);   // T4
    EXPECT_EQ(kDefaultChartColours[20], 0x00CC99u);  // F2_curr
}

TEST(ChannelTable, ResetChannelsRestoresDefaults) {
    ChannelTable t;
    t[3] = {true, 1, 2};
    t[0].Enabled = false;
    t.ResetChannels();
    EXPECT_EQ(t, ChannelTable());
}

// The layout is 15 bytes of tag (a length byte 0x0E plus 14 characters), a 4-byte count of 19,
// then 19 records of 9 bytes each: Min float, Max float and an enabled byte. That makes 15 + 4 +
// 171 = 190 bytes, and channel 1 starts at 19 + 9 = 28.
TEST(ChannelTable, SavedBlockLayout) {
    ChannelTable t;
    t[1] = {true, -5.0f, 50.0f};
    ArchiveWriter out;
    t.SaveChannels(out);
    const auto& b = out.Bytes();
    ASSERT_EQ(b.size(), 15u + 4u + 19u * 9u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 15), std::string("\x0E"
                                                                  "RuntimeData_v1"));
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 15, b.begin() + 19)), (std::vector<uint8_t>{19, 0, 0, 0}));
    // Channel 1: Min -5 (0xC0A00000), Max 50 (0x42480000), enabled.
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 28, b.begin() + 37)),
              (std::vector<uint8_t>{0x00, 0x00, 0xA0, 0xC0, 0x00, 0x00, 0x48, 0x42, 0x01}));
    ArchiveReader in(b);
    ChannelTable back;
    EXPECT_EQ(back.LoadChannels(in), ChannelLoadResult::Loaded);
    EXPECT_EQ(back, t);
}

// A block with `count` records whose Min is the record's index, then a marker word.
std::vector<uint8_t> Block(std::string_view tag, int32_t count, std::size_t records) {
    // Each record has Min equal to its index and Max 1000, so the test can tell which channel a
    // loaded value came from.
    ArchiveWriter out;
    out.String(tag);
    out.I32(count);
    for (std::size_t i = 0; i < records; ++i) {
        out.Float(float(i));
        out.Float(1000.0f);
        out.Byte(2);  // any non-zero byte reads as shown
    }
    // The marker after the records lets a test read a word and confirm that LoadChannels consumed
    // exactly the records that were declared.
    out.Word(0xBEEF);
    return out.Take();
}

struct LoadCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    ChannelLoadResult Result;
    int ChannelsTaken;  // channels 0..n-1 replaced
};

// A count from 0 to 19 replaces that many leading channels. A negative count loads nothing and
// still counts as Loaded. A count above 19 still reads its records but drops them all. An unknown
// tag is rejected right after the tag, and the records are left unread.
TEST(ChannelTable, LoadBlockCases) {
    const LoadCase cases[] = {
        {"full block", Block(kChannelBlockTag, 19, 19), ChannelLoadResult::Loaded, 19},
        {"fewer channels", Block(kChannelBlockTag, 5, 5), ChannelLoadResult::Loaded, 5},
        {"no channels", Block(kChannelBlockTag, 0, 0), ChannelLoadResult::Loaded, 0},
        {"negative count", Block(kChannelBlockTag, -3, 0), ChannelLoadResult::Loaded, 0},
        {"count 20 dropped", Block(kChannelBlockTag, 20, 20), ChannelLoadResult::Dropped, 0},
        {"count 25 dropped", Block(kChannelBlockTag, 25, 25), ChannelLoadResult::Dropped, 0},
        {"other tag", Block("RuntimeData_v2", 19, 19), ChannelLoadResult::WrongTag, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.What);
        ChannelTable t;
        // Channel 18 is made different from its default, so the test can see whether a full block
        // replaced it or a partial one kept it.
        t[18] = {true, 7, 8};
        const ChannelTable before = t;
        ArchiveReader in(c.Bytes);
        EXPECT_EQ(t.LoadChannels(in), c.Result);
        for (int i = 0; i < kChannelCount; ++i) {
            if (i < c.ChannelsTaken) {
                EXPECT_EQ(t[i], (ChannelSetting{true, float(i), 1000.0f})) << i;
            } else {
                EXPECT_EQ(t[i], before[i]) << i;
            }
        }
        if (c.Result == ChannelLoadResult::WrongTag) {
            // 15 is the one-byte length plus the 14-character tag; the count and the records have
            // not been touched.
            EXPECT_EQ(in.Position(), 15u);  // right after the tag
        } else {
            EXPECT_EQ(in.Word(), 0xBEEF);  // the reader stands right after the block
        }
        EXPECT_TRUE(in.Ok());
    }
}

// The cuts fall before the tag, inside the tag, inside the count, inside the records, and 3 bytes
// short (the 2-byte marker plus one byte of the last record). Every cut must give Failed and leave
// the table at its defaults, so loading is all or nothing.
TEST(ChannelTable, DamagedBlockChangesNothing) {
    const std::vector<uint8_t> full = Block(kChannelBlockTag, 19, 19);
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{17}, std::size_t{40}, full.size() - 3}) {
        ChannelTable t;
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(cut));
        ArchiveReader in(bytes);
        EXPECT_EQ(t.LoadChannels(in), ChannelLoadResult::Failed) << cut;
        EXPECT_EQ(t, ChannelTable()) << cut;
    }
    ChannelTable t;
    // A count of 0x7FFFFFFF with only two records present must also fail, and the table must stay
    // as it was.
    const std::vector<uint8_t> huge = Block(kChannelBlockTag, 0x7FFFFFFF, 2);
    ArchiveReader in(huge);
    EXPECT_EQ(t.LoadChannels(in), ChannelLoadResult::Failed);
    EXPECT_EQ(t, ChannelTable());
}

}  // namespace
}  // namespace kb70
