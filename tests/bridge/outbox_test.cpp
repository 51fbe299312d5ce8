// The bridge's outgoing buffer: order, the bound with the oldest dropped
// first, the window of messages in flight, and QoS 1 for what waited out a
// lost connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/outbox.h"

namespace kb70::bridge {
namespace {

OutMessage Message(int n, int qos = 1) { return OutMessage{"t", std::to_string(n), qos}; }

// Hands over everything Ready() allows, numbering from `mid`; the payloads.
std::vector<std::string> HandOver(Outbox& outbox, int& mid) {
    std::vector<std::string> sent;
    while (outbox.Ready()) {
        sent.push_back(outbox.Next().payload);
        outbox.HandedOver(++mid);
    }
    return sent;
}

TEST(OutboxTest, AFullOutboxDropsTheOldestAndCountsThem) {
    Outbox outbox(3, 10);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(outbox.Push(Message(n)), n > 3) << n;
    }
    EXPECT_EQ(outbox.Dropped(), 2u);
    outbox.SetConnected(true);
    int mid = 0;
    EXPECT_EQ(HandOver(outbox, mid), (std::vector<std::string>{"3", "4", "5"}));
    // Messages in flight do not count against the capacity.
    for (int n = 6; n <= 8; ++n) {
        outbox.Push(Message(n));
    }
    EXPECT_EQ(outbox.Dropped(), 2u);
    outbox.Discard();
    EXPECT_EQ(outbox.Dropped(), 3u);
}

TEST(OutboxTest, TheWindowBoundsWhatIsInFlightAndAcknowledgementsOpenIt) {
    Outbox outbox(100, 2);
    outbox.SetConnected(true);
    for (int n = 1; n <= 5; ++n) {
        outbox.Push(Message(n));
    }
    int mid = 0;
    EXPECT_EQ(HandOver(outbox, mid), (std::vector<std::string>{"1", "2"}));
    outbox.Acknowledged(99);  // not ours: nothing opens
    EXPECT_FALSE(outbox.Ready());
    outbox.Acknowledged(1);
    EXPECT_EQ(HandOver(outbox, mid), (std::vector<std::string>{"3"}));
    outbox.Acknowledged(2);
    outbox.Acknowledged(3);
    EXPECT_EQ(HandOver(outbox, mid), (std::vector<std::string>{"4", "5"}));
    outbox.Acknowledged(4);
    outbox.Acknowledged(5);
    EXPECT_TRUE(outbox.Empty());
}

TEST(OutboxTest, WhatWaitsOutALostConnectionLeavesWithQos1) {
    Outbox outbox(100, 10);
    outbox.SetConnected(true);
    outbox.Push(Message(1, 0));
    outbox.Push(Message(2, 1));
    int mid = 0;
    HandOver(outbox, mid);
    EXPECT_EQ(outbox.InFlight(), 1u);  // QoS 0 is gone once handed over

    outbox.Push(Message(3, 0));
    outbox.SetConnected(false);  // 3 waited: raised
    outbox.Push(Message(4, 0));  // made while down
    EXPECT_FALSE(outbox.Ready());
    EXPECT_EQ(outbox.InFlight(), 1u);  // 2 stays in flight: the library sends it again

    outbox.SetConnected(true);
    std::vector<int> qos;
    while (outbox.Ready()) {
        qos.push_back(outbox.Next().qos);
        outbox.HandedOver(++mid);
    }
    EXPECT_EQ(qos, (std::vector<int>{1, 1}));
    outbox.Push(Message(5, 0));  // connected again: as made
    EXPECT_EQ(outbox.Next().qos, 0);
}

}  // namespace
}  // namespace kb70::bridge
