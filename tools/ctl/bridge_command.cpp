// The bridge command: checks its options (broker address, topic names, TLS
// and password files) before anything is opened, then runs BridgeService
// until SIGINT or SIGTERM.

#include <charconv>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "args.h"
#include "bridge/broker_url.h"
#include "bridge_service.h"
#include "cli.h"
#include "interrupt.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

// Highest --rate in records per second; ParseRate refuses anything above it.
constexpr double kMaxRate = 1000;
// Largest --buffer accepted, in messages kept while the broker is away.
constexpr int64_t kMaxBuffer = 10'000'000;
// The buffer used when --buffer is not given.
constexpr int64_t kDefaultBuffer = 10000;
// Where a TLS connection without --tls-ca finds the authorities it trusts.
constexpr char kSystemCaPath[] = "/etc/ssl/certs";

// A file the bridge must read: a clear message when it cannot.
bool Readable(Context& context, const std::string& what, const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (info.isFile() && info.isReadable()) {
        return true;
    }
    // The reason tells the three cases apart: a missing path, a path that is not a regular file,
    // and a file without read permission.
    context.terminal.Err("Error - cannot read the " + what + " \"" + path + "\"" +
                         (info.exists() ? std::string(info.isFile() ? " (no permission)" : " (not a file)")
                                        : std::string(" (it does not exist)")));
    return false;
}

// The password: the file's first line, from a file that is not open to
// every user. nullopt after the message.
std::optional<std::string> ReadPassword(Context& context, const std::string& path) {
    if (!Readable(context, "password file", path)) {
        return std::nullopt;
    }
    struct stat info {};
    // Read or write permission for other users is refused; group permission is not checked. If
    // stat itself fails the check is passed over and the open below reports the problem.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        context.terminal.Err("Error - the password file \"" + path +
                             "\" is open to every user; make it private (chmod o-rw " + path + ")");
        return std::nullopt;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        context.terminal.Err("Error - cannot read the password file \"" + path +
                             "\": " + file.errorString().toStdString());
        return std::nullopt;
    }
    // Only the first line is read, at most 64 KiB; trailing CR and LF are stripped so a file with
    // Windows line endings gives the same password.
    std::string password = file.readLine(64 * 1024).toStdString();
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
        password.pop_back();
    }
    // A file whose first line is empty is refused even when later lines hold text.
    if (password.empty()) {
        context.terminal.Err("Error - the password file \"" + path + "\" is empty");
        return std::nullopt;
    }
    return password;
}

std::optional<double> ParseRate(std::string_view text) {
    double rate = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    // from_chars must consume the whole text: "5x" stops before the x and fails; "0", negatives,
    // NaN, infinity and anything above 1000 are refused, while "1e3" gives exactly 1000 and
    // passes.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(rate) || rate <= 0 ||
        rate > kMaxRate) {
        return std::nullopt;
    }
    return rate;
}

}  // namespace

int RunBridge(Context& context) {
    const Command& command = *FindCommand(context.command);
    // Every user of the machine can read a command line (ps): no password there.
    for (const std::string& arg : context.args) {
        // Checked on the raw arguments before any parsing, in both the separate "--password VALUE"
        // and the "--password=VALUE" form.
        if (arg == "--password" || arg.starts_with("--password=")) {
            return UsageError(
                "bridge: a password is never taken on the command line; put it in a file only you "
                "can read and give --password-file FILE",
                &command);
        }
    }
    CommandArgs args(command, context.args,
                     ArgSpec()
                         .Flags({"--allow-commands"})
                         .Options({"--broker", "--topic", "--name", "--rate", "--qos", "--username", "--password-file",
                                   "--tls-ca", "--tls-cert", "--tls-key", "--buffer"}));
    // The QoS is 0 or 1 and the buffer 1 to kMaxBuffer; when absent they default below to 1 and
    // kDefaultBuffer.
    const auto qos = args.Number("--qos", 0, 1);
    const auto buffer = args.Number("--buffer", 1, kMaxBuffer);
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    const std::optional<std::string> broker = args.Value("--broker");
    if (!broker) {
        return UsageError("bridge: --broker mqtt://HOST[:PORT] is needed", &command);
    }
    std::string error;
    const std::optional<bridge::BrokerAddress> address = bridge::ParseBrokerUrl(*broker, &error);
    if (!address) {
        return UsageError("bridge: " + error, &command);
    }

    BridgeOptions options;
    options.allow_commands = args.Has("--allow-commands");
    options.qos = static_cast<int>(qos.value_or(1));
    // A rate given but not valid stops the command; with no --rate, options.rate keeps its
    // default.
    if (const auto rate = args.Value("--rate")) {
        options.rate = ParseRate(*rate);
        if (!options.rate) {
            return UsageError(
                "bridge: --rate takes records per second, a number above 0 up to 1000, not '" + *rate + "'", &command);
        }
    }

    // The topics: --topic as given, else kb70/NAME with NAME given or made
    // from the host and the port; checked either way.
    const std::optional<std::string> name = args.Value("--name");
    // --name is checked even when --topic is given and the name is then not used for the prefix.
    if (name) {
        if (const auto problem = bridge::NameProblem(*name)) {
            return UsageError("bridge: " + *problem, &command);
        }
    }
    if (const auto topic = args.Value("--topic")) {
        if (const auto problem = bridge::PrefixProblem(*topic)) {
            return UsageError("bridge: " + *problem, &command);
        }
        options.prefix = *topic;
    } else {
        // Without --name the board name is built from the host name and the stable device name of
        // the port's device path; that derived name may still make a bad prefix, hence the hint.
        const std::string port = context.settings.port.toStdString();
        const std::string board = name.value_or(bridge::DefaultName(
            QSysInfo::machineHostName().toStdString(), StableDeviceName(TSerialPort::DevicePathFor(port))));
        options.prefix = bridge::DefaultPrefix(board);
        if (const auto problem = bridge::PrefixProblem(options.prefix)) {
            return UsageError("bridge: " + *problem + " (give --name or --topic)", &command);
        }
    }
    options.topics = bridge::TopicsUnder(options.prefix);

    bridge::MqttSettings& mqtt = options.mqtt;
    mqtt.host = address->host;
    mqtt.client_id = bridge::ClientId(options.prefix);
    mqtt.status_topic = options.topics.status;
    mqtt.will_payload = bridge::OfflinePayload();
    mqtt.buffer = static_cast<std::size_t>(buffer.value_or(kDefaultBuffer));
    // Without --allow-commands nothing is subscribed, so no request topic reaches the bridge.
    if (options.allow_commands) {
        mqtt.subscriptions = {options.topics.get, options.topics.set, options.topics.control};
    }

    const std::optional<std::string> ca = args.Value("--tls-ca");
    const std::optional<std::string> cert = args.Value("--tls-cert");
    const std::optional<std::string> key = args.Value("--tls-key");
    // Certificate and key are both given or neither.
    if (cert.has_value() != key.has_value()) {
        return UsageError("bridge: --tls-cert and --tls-key go together", &command);
    }
    // TLS is on for a TLS broker address, or whenever --tls-ca or --tls-cert is given; --tls-key
    // alone cannot reach here because of the pair check above.
    if (address->tls || ca || cert) {
        bridge::MqttTls tls;
        if (ca) {
            if (!Readable(context, "TLS authority file", *ca)) {
                return kExitFile;
            }
            tls.ca_file = *ca;
        } else {
            // Without --tls-ca the system certificate folder is used.
            tls.ca_path = kSystemCaPath;
        }
        if (cert) {
            if (!Readable(context, "TLS certificate file", *cert) || !Readable(context, "TLS key file", *key)) {
                return kExitFile;
            }
            tls.cert_file = *cert;
            tls.key_file = *key;
        }
        mqtt.tls = tls;
    }
    // An explicit port wins; otherwise the default is chosen by whether TLS was set up just above,
    // so this must follow the TLS block.
    mqtt.port = address->port.value_or(mqtt.tls ? bridge::kMqttTlsPort : bridge::kMqttPort);
    const bool ipv6 = mqtt.host.find(':') != std::string::npos;
    options.broker = std::string(mqtt.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + mqtt.host + "]" : mqtt.host) + ":" +
                     std::to_string(mqtt.port);

    const std::optional<std::string> password_file = args.Value("--password-file");
    // A username alone is allowed; a password file without a username is refused below.
    if (const auto user = args.Value("--username")) {
        mqtt.username = *user;
    }
    if (password_file) {
        if (mqtt.username.empty()) {
            return UsageError("bridge: --password-file needs --username", &command);
        }
        // ReadPassword has already printed its reason when it returns nullopt.
        mqtt.password = ReadPassword(context, *password_file);
        if (!mqtt.password) {
            return kExitFile;
        }
    }

    // The options move into the service, and Run returns only after the bridge has stopped.
    BridgeService service(context.settings, context.terminal, std::move(options));
    return service.Run(context.interrupt);
}

}  // namespace kb70::ctl
