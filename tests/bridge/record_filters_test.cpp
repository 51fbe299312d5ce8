// The record rate limit and the alarm edges, with an injected clock.

#include <gtest/gtest.h>

#include <vector>

#include "bridge/payloads.h"
#include "bridge/record_filters.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kb70::bridge {
namespace {

using namespace std::chrono_literals;

// Which of records arriving every 50 ms (the board's 20 a second) pass.
std::vector<int> Admitted(std::optional<double> rate, int records) {
    RecordRate filter(rate);
    const RecordRate::Clock::time_point start{};
    std::vector<int> admitted;
    for (int i = 0; i < records; ++i) {
        if (filter.Admit(start + i * 50ms)) {
            admitted.push_back(i);
        }
    }
    return admitted;
}

TEST(RecordFiltersTest, RateLetsThroughAtMostNASecond) {
    EXPECT_EQ(Admitted(std::nullopt, 5), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Admitted(2.0, 41), (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(Admitted(0.5, 81), (std::vector<int>{0, 40, 80}));
    // 3 a second from 20: every 7th record (350 ms), never 4 in a second.
    const std::vector<int> three = Admitted(3.0, 60);
    for (std::size_t i = 3; i < three.size(); ++i) {
        EXPECT_GE(three[i] - three[i - 3], 20) << i;
    }
}

TEST(RecordFiltersTest, AlarmEdgesAreTheAlarmBitsThatChanged) {
    using Edge = AlarmEdges::Edge;
    AlarmEdges edges;
    EXPECT_EQ(edges.Update(0x1), std::vector<Edge>{});  // startup delay: a state, no alarm
    EXPECT_EQ(edges.Update(0x1 | 0x10 | 0x80000), (std::vector<Edge>{{4, true}, {19, true}}));
    EXPECT_EQ(edges.Update(0x10 | 0x80000), std::vector<Edge>{});
    EXPECT_EQ(edges.Update(0x80000 | 0x4000), (std::vector<Edge>{{4, false}}));  // bit 14 has no text
    EXPECT_EQ(edges.Update(0), (std::vector<Edge>{{19, false}}));
}

TEST(RecordFiltersTest, StatusAndAlarmPayloads) {
    BoardStatus status;
    status.connection = BoardConnection::Unplugged;
    status.port = "/dev/ttyUSB0";
    status.error = 0x10;
    status.error_text = "00000010 [Uin to high]";
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(StatusPayload(status, "kb70ctl 1", 3))).object();
    EXPECT_TRUE(object.value("online").toBool());
    EXPECT_EQ(object.value("connection").toString(), "unplugged");
    EXPECT_EQ(object.value("error").toString(), "0x00000010");
    EXPECT_EQ(object.value("error_text").toString(), "00000010 [Uin to high]");
    EXPECT_TRUE(object.value("version").isNull());
    EXPECT_EQ(object.value("dropped").toInt(), 3);
    EXPECT_EQ(OfflinePayload(), R"({"online":false})");

    const QJsonObject alarm =
        QJsonDocument::fromJson(QByteArray::fromStdString(AlarmPayload(4, false, 0x80000, 77))).object();
    EXPECT_EQ(alarm.value("text").toString(), "Uin to high");
    EXPECT_EQ(alarm.value("event").toString(), "fall");
    EXPECT_EQ(alarm.value("counter").toInt(), 77);
}

}  // namespace
}  // namespace kb70::bridge
