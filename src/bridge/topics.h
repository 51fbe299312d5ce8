#pragma once
// The broker bridge's topic names: the checks that keep a prefix or a board
// name a plain topic (no wildcard '#' or '+', no NUL, no control character,
// no empty level, not one of the broker's own "$" topics, valid UTF-8), the
// default board name made from the host name and the port, and the topics
// under a prefix. Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kb70::bridge {

// The longest prefix or name, in bytes: a broker takes topics up to 65535
// bytes, and the longest topic adds "/cmd/control".
inline constexpr std::size_t kMaxPrefixBytes = 65535 - 16;

// The topics of one bridge under PREFIX.
struct BridgeTopics {
    std::string status;   // PREFIX/status   (retained)
    std::string runtime;  // PREFIX/runtime
    std::string alarm;    // PREFIX/alarm
    std::string get;      // PREFIX/cmd/get
    std::string set;      // PREFIX/cmd/set
    std::string control;  // PREFIX/cmd/control
    std::string reply;    // PREFIX/reply
};

BridgeTopics TopicsUnder(std::string_view prefix);

// What is wrong with `prefix` as the topic prefix ("the topic prefix
// 'kb70/#' holds the wildcard '#'"); nullopt when it may be used. A prefix
// may have several levels ("lab/rack2/kb70-1").
std::optional<std::string> PrefixProblem(std::string_view prefix);

// The same for a board name, which is one level: '/' is refused too.
std::optional<std::string> NameProblem(std::string_view name);

// The default board name: the host name, '-', and the port's stable name
// (its /dev/serial/by-id link, or its device path) relative to that folder
// or to /dev, or else its last path component: "labpc-ttyUSB0",
// "labpc-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0". Every character
// other than an ASCII letter, digit, '-', '_' or '.' becomes '-', so the
// name always passes NameProblem (an empty host name gives "kb70").
std::string DefaultName(std::string_view host_name, std::string_view stable_port);

// "kb70/" + name
std::string DefaultPrefix(std::string_view name);

// The bridge's client id on the broker: "kb70ctl-" and the prefix, with ASCII
// letters, digits, '_' and '.' as they are and every other byte as '-' and
// its two hex digits ("lab/a" -> "kb70ctl-lab-2Fa"). Distinct prefixes give
// distinct ids: a broker drops a client when another connects with its id.
std::string ClientId(std::string_view prefix);

}  // namespace kb70::bridge
