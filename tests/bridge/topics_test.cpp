// Topic names and the broker address: what the bridge lets through to the
// broker and what it refuses before connecting.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bridge/broker_url.h"
#include "bridge/topics.h"

namespace kb70::bridge {
namespace {

struct TopicCase {
    std::string text;
    const char* problem;  // a piece of the message; nullptr: accepted
};

TEST(TopicsTest, PrefixesWithWildcardsNulControlsOrEmptyLevelsAreRefused) {
    const TopicCase cases[] = {
        {"kb70/labpc-ttyUSB0", nullptr},
        {"lab/rack 2/kb70", nullptr},
        {"kb70/Z\xC3\xBCrich", nullptr},
        {"", "is empty"},
        {"kb70/#", "wildcard '#'"},
        {"kb70/+/x", "wildcard '+'"},
        {std::string("kb70/a\0b", 8), "NUL"},
        {"kb70/a\tb", "control character"},
        {"$SYS/kb70", "starts with '$'"},
        {"/kb70", "empty level"},
        {"kb70/", "empty level"},
        {"kb70//a", "empty level"},
        {"kb70/\xFF\xFE", "not valid UTF-8"},
        {std::string(kMaxPrefixBytes + 1, 'a'), "longer than"},
    };
    for (const TopicCase& c : cases) {
        const auto problem = PrefixProblem(c.text);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem) << c.text << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem) << c.text;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
    // A name is one level.
    EXPECT_TRUE(NameProblem("lab/1"));
    EXPECT_FALSE(NameProblem("lab-1"));
}

TEST(TopicsTest, DefaultNameFromHostAndPortAlwaysPassesTheCheck) {
    const struct {
        std::string host;
        std::string port;
        std::string name;
    } cases[] = {
        {"labpc", "/dev/ttyUSB0", "labpc-ttyUSB0"},
        {"labpc", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
         "labpc-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"lab+pc#1", "/dev/pts/3", "lab-pc-1-pts-3"},
        {"$host", "/tmp/kb70", "-host-kb70"},
        {"", "/tmp/kb70", "kb70-kb70"},
        {"b\xC3\xBCro", "", "b--ro"},
    };
    for (const auto& c : cases) {
        const std::string name = DefaultName(c.host, c.port);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(NameProblem(name)) << name;
        EXPECT_FALSE(PrefixProblem(DefaultPrefix(name))) << name;
    }
    // Whatever the host name holds.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string host(1, static_cast<char>(byte));
        EXPECT_FALSE(NameProblem(DefaultName(host, "/dev/ttyS0"))) << byte;
    }
}

TEST(TopicsTest, TopicsUnderThePrefix) {
    const BridgeTopics topics = TopicsUnder("lab/kb70-1");
    EXPECT_EQ(topics.status, "lab/kb70-1/status");
    EXPECT_EQ(topics.runtime, "lab/kb70-1/runtime");
    EXPECT_EQ(topics.alarm, "lab/kb70-1/alarm");
    EXPECT_EQ(topics.get, "lab/kb70-1/cmd/get");
    EXPECT_EQ(topics.set, "lab/kb70-1/cmd/set");
    EXPECT_EQ(topics.control, "lab/kb70-1/cmd/control");
    EXPECT_EQ(topics.reply, "lab/kb70-1/reply");
}

// Two bridges whose prefixes differ never share a client id (the broker
// would drop one whenever the other connects), whatever the prefixes hold.
TEST(TopicsTest, ClientIdsOfDistinctPrefixesDiffer) {
    EXPECT_EQ(ClientId("kb70/labpc-ttyUSB0"), "kb70ctl-kb70-2Flabpc-2DttyUSB0");
    const std::vector<std::string> prefixes = {"lab/a",   "lab-a",  "lab_a",       "lab a", "lab.a",
                                               "lab-2Fa", "lab/-a", "lab\xc3\xa9", "laba"};
    std::set<std::string> ids;
    for (const std::string& prefix : prefixes) {
        const std::string id = ClientId(prefix);
        EXPECT_TRUE(ids.insert(id).second) << prefix << " -> " << id;
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
                  std::string::npos)
            << id;
    }
}

TEST(BrokerUrlTest, HostPortAndSchemeOrWhyNot) {
    const struct {
        const char* url;
        std::optional<BrokerAddress> address;
        const char* problem;
    } cases[] = {
        {"mqtt://broker.lab", BrokerAddress{"broker.lab", std::nullopt, false}, nullptr},
        {"mqtt://127.0.0.1:1884/", BrokerAddress{"127.0.0.1", 1884, false}, nullptr},
        {"mqtts://broker.lab", BrokerAddress{"broker.lab", std::nullopt, true}, nullptr},
        {"[::1]:1883", BrokerAddress{"::1", 1883, false}, nullptr},
        {"broker.lab", BrokerAddress{"broker.lab", std::nullopt, false}, nullptr},
        {"http://broker.lab", std::nullopt, "mqtt:// or mqtts://"},
        {"mqtt://user:secret@broker.lab", std::nullopt, "--password-file"},
        {"mqtt://broker.lab:0", std::nullopt, "1 to 65535"},
        {"mqtt://broker.lab:70000", std::nullopt, "1 to 65535"},
        {"mqtt://broker.lab:", std::nullopt, "without a port"},
        {"mqtt://broker.lab/kb70", std::nullopt, "without a path"},
        {"mqtt://::1", std::nullopt, "brackets"},
        {"mqtt://[::1", std::nullopt, "without ']'"},
        {"mqtt://", std::nullopt, "no host"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto address = ParseBrokerUrl(c.url, &error);
        EXPECT_EQ(address, c.address) << c.url << ": " << error;
        if (c.problem != nullptr) {
            EXPECT_NE(error.find(c.problem), std::string::npos) << c.url << ": " << error;
        }
    }
}

}  // namespace
}  // namespace kb70::bridge
