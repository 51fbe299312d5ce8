/*
 * Builds and checks the bridge's topic names. PrefixProblem and NameProblem share TopicProblem,
 * which returns the first problem found in a fixed order of checks. The two differ only in whether
 * '/' is allowed. DefaultName and ClientId reduce any text to the characters Plain accepts, by
 * replacing other characters or by hex-escaping them.
 */
#include "bridge/topics.h"

#include <QString>

namespace kb70::bridge {

namespace {

constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";
constexpr std::string_view kDevFolder = "/dev/";

// Decoding replaces invalid sequences, so re-encoding gives back the input bytes only when the
// input was valid UTF-8.
bool ValidUtf8(std::string_view text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QByteArray again = decoded.toUtf8();
    return std::string_view(again.constData(), static_cast<std::size_t>(again.size())) == text;
}

bool Plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// `what` names the text in the message ("the topic prefix", "the board name").
std::optional<std::string> TopicProblem(std::string_view text, std::string_view what, bool one_level) {
    // Only the first 80 bytes are quoted, so a long prefix does not make a huge message.
    const std::string quoted = std::string(what) + " '" + std::string(text.substr(0, 80)) + "'";
    if (text.empty()) {
        return std::string(what) + " is empty";
    }
    if (text.size() > kMaxPrefixBytes) {
        return std::string(what) + " is longer than " + std::to_string(kMaxPrefixBytes) + " bytes";
    }
    for (const char c : text) {
        if (c == '#' || c == '+') {
            return quoted + " holds the wildcard '" + std::string(1, c) + "'";
        }
        // NUL is tested before the general control-character test, so it gets its own message.
        if (c == '\0') {
            return std::string(what) + " holds a NUL character";
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::string(what) + " holds a control character";
        }
        if (one_level && c == '/') {
            return quoted + " holds '/' (a name is one topic level; use --topic for more)";
        }
    }
    if (!ValidUtf8(text)) {
        return std::string(what) + " is not valid UTF-8";
    }
    if (text.front() == '$') {
        return quoted + " starts with '$' (the broker's own topics)";
    }
    // "a//b", "/a" and "a/" are refused; a prefix of only "/" is caught by the first test.
    if (text.front() == '/' || text.back() == '/' || text.find("//") != std::string_view::npos) {
        return quoted + " has an empty level (a '/' at the start or end, or \"//\")";
    }
    return std::nullopt;
}

}  // namespace

BridgeTopics TopicsUnder(std::string_view prefix) {
    const std::string p(prefix);
    return {p + "/status",  p + "/runtime",     p + "/alarm", p + "/cmd/get",
            p + "/cmd/set", p + "/cmd/control", p + "/reply"};
}

std::optional<std::string> PrefixProblem(std::string_view prefix) {
    return TopicProblem(prefix, "the topic prefix", false);
}

std::optional<std::string> NameProblem(std::string_view name) { return TopicProblem(name, "the board name", true); }

// "/dev/serial/by-id/usb-X-if00" gives "usb-X-if00", "/dev/ttyUSB0" gives "ttyUSB0", and
// "/tmp/port" gives "port".
std::string DefaultName(std::string_view host_name, std::string_view stable_port) {
    std::string_view port = stable_port;
    if (port.starts_with(kByIdFolder)) {
        port.remove_prefix(kByIdFolder.size());
    } else if (port.starts_with(kDevFolder)) {
        port.remove_prefix(kDevFolder.size());
    } else if (const auto slash = port.rfind('/'); slash != std::string_view::npos) {
        port.remove_prefix(slash + 1);
    }
    std::string name(host_name.empty() ? std::string_view("kb70") : host_name);
    if (!port.empty()) {
        name.append("-").append(port);
    }
    // The replacement runs over the whole name, host part included, so "lab pc" becomes "lab-pc".
    for (char& c : name) {
        if (!Plain(c)) {
            c = '-';
        }
    }
    return name;
}

std::string DefaultPrefix(std::string_view name) { return "kb70/" + std::string(name); }

std::string ClientId(std::string_view prefix) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string id = "kb70ctl-";
    for (const char c : prefix) {
        // '-' is escaped too, so escapes cannot collide with literal text: "a/" gives
        // "kb70ctl-a-2F", while "a-2F" gives "kb70ctl-a-2D2F".
        if (c != '-' && Plain(c)) {
            id += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            id += '-';
            id += kHex[byte >> 4];
            id += kHex[byte & 0x0F];
        }
    }
    return id;
}

}  // namespace kb70::bridge
