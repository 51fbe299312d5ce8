#pragma once
// The broker's address as given on the command line: mqtt://HOST[:PORT] or
// mqtts://HOST[:PORT] (TLS), HOST a name, an IPv4 address or an IPv6
// address in brackets; "HOST[:PORT]" alone means mqtt://. A user name or
// password in the address is refused: the user name has its own option and
// a password comes only from a file. Pure function; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kb70::bridge {

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;

struct BrokerAddress {
    std::string host;         // without brackets
    std::optional<int> port;  // nullopt: the scheme's (kMqttPort, or kMqttTlsPort with TLS)
    bool tls = false;         // mqtts://
    friend bool operator==(const BrokerAddress&, const BrokerAddress&) = default;
};

// nullopt with *error saying what is wrong.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string* error);

}  // namespace kb70::bridge
