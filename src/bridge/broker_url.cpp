/*
 * Turns a broker address text into a host, an optional port and a TLS flag by checking it in a
 * fixed order: scheme, one trailing slash, refused credentials and paths, then a bracketed or
 * plain host with an optional port. The first failed check writes its reason to *error and returns
 * nullopt, so only one reason is reported.
 */
#include "bridge/broker_url.h"

#include <charconv>

namespace kb70::bridge {

// error must point to a string: every failure writes through it, while a success leaves it
// untouched.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<BrokerAddress> {
        *error = why;
        return std::nullopt;
    };
    BrokerAddress address;
    std::string_view rest = url;
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        const std::string_view scheme = rest.substr(0, scheme_end);
        if (scheme == "mqtts") {
            address.tls = true;
        } else if (scheme != "mqtt") {
            return fail("the broker address takes mqtt:// or mqtts://, not " + std::string(scheme) + "://");
        }
        rest.remove_prefix(scheme_end + 3);
    }
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    if (rest.find('@') != std::string_view::npos) {
        return fail(
            "the broker address holds a user name or password; give the user with --username and the "
            "password in a file with --password-file");
    }
    if (rest.find_first_of("/?#") != std::string_view::npos) {
        return fail("the broker address is mqtt://HOST[:PORT], without a path");
    }
    std::string_view port_text;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return fail("the broker address has '[' without ']'");
        }
        // For "[::1]:8883" the host becomes "::1" and the port text "8883"; "[]" gives an empty
        // host, which is refused below.
        address.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return fail("the broker address has something after ']' that is not :PORT");
            }
            port_text = rest.substr(1);
            if (port_text.empty()) {
                return fail("the broker address ends in ':' without a port");
            }
        }
    } else {
        const auto colon = rest.find(':');
        // A second colon outside brackets means an unbracketed IPv6 address, as in "::1" or
        // "fe80::1:1883".
        if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos) {
            return fail("an IPv6 broker address goes in brackets: mqtt://[::1]:1883");
        }
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = rest.substr(colon + 1);
            if (port_text.empty()) {
                return fail("the broker address ends in ':' without a port");
            }
        }
    }
    if (address.host.empty()) {
        return fail("the broker address has no host");
    }
    if (!port_text.empty()) {
        int port = 0;
        const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // from_chars must use every character and the value must fit the range: "1883x", "+1", "0"
        // and "70000" all fail, and a number too large for int fails through ec.
        if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535) {
            return fail("the broker's port is a number from 1 to 65535, not '" + std::string(port_text) + "'");
        }
        address.port = port;
    }
    return address;
}

}  // namespace kb70::bridge
