// Requests from the broker: what is refused before the board is asked (with
// the texts of "kb70ctl get" and "set"), what goes on to the board, and the
// replies that carry the request's id back.

#include <gtest/gtest.h>

#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "bridge/requests.h"
#include "bridge/topics.h"

namespace kb70::bridge {
namespace {

QJsonObject Parsed(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

struct RefusalCase {
    RequestKind kind;
    std::string payload;
    bool service;
    const char* refusal;  // a piece of it; nullptr: goes on to the board
};

TEST(RequestsTest, WhatNeedsNoBoardIsRefusedWithTheCommandLineTexts) {
    const RefusalCase cases[] = {
        {RequestKind::Get, R"({"id":"1","registers":["SetPoint",13,"maxeffect"]})", false, nullptr},
        {RequestKind::Set, R"({"id":"2","set":{"SetPoint":18.5,"Fan1Mode":"0x21"}})", false, nullptr},
        {RequestKind::Control, R"({"id":3,"command":"stop"})", false, nullptr},
        {RequestKind::Get, R"({"id":"4","registers":["VintOver"]})", true, nullptr},
        {RequestKind::Get, "not json", false, "not a JSON object"},
        {RequestKind::Get, R"(["SetPoint"])", false, "not a JSON object"},
        {RequestKind::Get, R"({"registers":["SetPoint"]})", false, "no \"id\""},
        {RequestKind::Get, R"({"id":true,"registers":["SetPoint"]})", false, "no \"id\""},
        {RequestKind::Get, R"({"id":"5"})", false, "needs \"registers\""},
        {RequestKind::Get, R"({"id":"5","registers":[]})", false, "needs \"registers\""},
        {RequestKind::Get, R"({"id":"6","registers":["Foo"]})", false,
         "no register 'Foo' (a number 0-42, 45-105 or a register name)"},
        {RequestKind::Get, R"({"id":"6","registers":[43]})", false, "no register '43'"},
        {RequestKind::Get, R"({"id":"6","registers":[null]})", false, "neither a name nor a number"},
        {RequestKind::Get, R"({"id":"7","registers":["VintOver"]})", false,
         "Register 53 VintOver is a service-mode register (add --service)"},
        {RequestKind::Set, R"({"id":"8","set":{}})", false, "needs \"set\""},
        {RequestKind::Set, R"({"id":"9","set":{"SetPoint":999}})", false, "Register 0 SetPoint takes a value from"},
        {RequestKind::Set, R"({"id":"9","set":{"SetPoint":"warm"}})", false, "takes a number, not 'warm'"},
        {RequestKind::Set, R"({"id":"9","set":{"SetPoint":true}})", false, "Register 0 SetPoint takes a number"},
        {RequestKind::Set, R"({"id":"10","set":{"SampleTime":5}})", false, "read from the board, never written"},
        {RequestKind::Set, R"({"id":"11","set":{"RegFlags":256}})", false, "loop-mode bit 0x100"},
        {RequestKind::Set, R"({"id":"11","set":{"RegFlags":256}})", true, nullptr},
        {RequestKind::Set, R"({"id":"12","set":{"Fan1Mode":1.5}})", false, "whole number"},
        {RequestKind::Control, R"({"id":"13"})", false, "needs \"command\""},
        {RequestKind::Get, std::string(kMaxRequestBytes + 1, ' '), false, "longer than"},
    };
    for (const RefusalCase& c : cases) {
        const Request request = ParseRequest(c.kind, c.payload, c.service);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(request.refusal) << c.payload << ": " << request.refusal.value_or("");
        } else {
            ASSERT_TRUE(request.refusal) << c.payload;
            EXPECT_NE(request.refusal->find(c.refusal), std::string::npos) << *request.refusal;
            EXPECT_TRUE(request.registers.empty() && request.writes.empty() && request.command.empty());
        }
    }
}

TEST(RequestsTest, AcceptedRequestsCarryTheirRegistersValuesAndCommand) {
    const Request get = ParseRequest(RequestKind::Get, R"({"id":"1","registers":["regflags",0]})", false);
    ASSERT_EQ(get.registers.size(), 2u);
    EXPECT_EQ(get.registers[0]->Name, "RegFlags");
    EXPECT_EQ(get.registers[1]->Name, "SetPoint");

    const Request set =
        ParseRequest(RequestKind::Set, R"({"id":"2","set":{"SetPoint":18.5,"Fan1Mode":"0x21"}})", false);
    ASSERT_EQ(set.writes.size(), 2u);
    EXPECT_EQ(set.writes[0].info->Name, "Fan1Mode");  // name order
    EXPECT_EQ(set.writes[0].bits, 0x21u);
    EXPECT_FLOAT_EQ(set.writes[1].Float(), 18.5f);

    const Request control = ParseRequest(RequestKind::Control, R"({"id":3,"command":"stop"})", false);
    EXPECT_EQ(control.command, "stop");
    EXPECT_EQ(control.id.toInt(), 3);
}

TEST(RequestsTest, RepliesCarryTheIdAsGiven) {
    const Request get = ParseRequest(RequestKind::Get, R"({"id":"42","registers":["SetPoint"]})", false);
    const QJsonObject values = Parsed(RegistersReply(get, {RegisterValue{get.registers[0], 0x41940000}}));
    EXPECT_EQ(values.value("id").toString(), "42");
    EXPECT_EQ(values.value("request").toString(), "get");
    EXPECT_TRUE(values.value("ok").toBool());
    const QJsonObject value = values.value("registers").toArray().at(0).toObject();
    EXPECT_EQ(value.value("name").toString(), "SetPoint");
    EXPECT_EQ(value.value("value").toDouble(), 18.5);

    const Request bad = ParseRequest(RequestKind::Set, R"({"id":7,"set":{"SetPoint":999}})", false);
    const QJsonObject refusal = Parsed(RefusalReply(bad, *bad.refusal));
    EXPECT_EQ(refusal.value("id").toInt(), 7);
    EXPECT_FALSE(refusal.value("ok").toBool());
    EXPECT_EQ(refusal.value("error").toString().toStdString(), *bad.refusal);

    // A request without a usable id is answered all the same.
    const Request anonymous = ParseRequest(RequestKind::Get, "{}", false);
    EXPECT_TRUE(Parsed(RefusalReply(anonymous, *anonymous.refusal)).value("id").isNull());

    const Request stop = ParseRequest(RequestKind::Control, R"({"id":"9","command":"stop"})", false);
    const QJsonObject done = Parsed(ControlReply(stop, "Stop regulator"));
    EXPECT_EQ(done.value("command").toString(), "stop");
    EXPECT_EQ(done.value("result").toString(), "Stop regulator");
}

TEST(RequestsTest, OnlyTheRequestTopicsCarryRequests) {
    const BridgeTopics topics = TopicsUnder("kb70/a");
    EXPECT_EQ(RequestKindOf(topics, "kb70/a/cmd/get"), RequestKind::Get);
    EXPECT_EQ(RequestKindOf(topics, "kb70/a/cmd/set"), RequestKind::Set);
    EXPECT_EQ(RequestKindOf(topics, "kb70/a/cmd/control"), RequestKind::Control);
    EXPECT_FALSE(RequestKindOf(topics, "kb70/a/reply"));
    EXPECT_FALSE(RequestKindOf(topics, "kb70/b/cmd/get"));
}

}  // namespace
}  // namespace kb70::bridge
