#pragma once
// A real MQTT broker for tests, and a probe client to watch it.
//
// TestBroker writes a mosquitto configuration into a folder of the test's
// (a listener on 127.0.0.1 at a free port; optionally a TLS listener, a
// password file, a log of subscriptions, persistence across a restart),
// starts `mosquitto -c` as a child process, waits until it accepts
// connections, and stops it (SIGTERM, then the wait for its exit). Stop and
// Start again keep the ports. A missing mosquitto fails the test with a
// message naming scripts/setup.sh.
//
// MqttProbe is a libmosquitto client on the broker's plain listener: it
// subscribes (waiting for the broker's acknowledgement), publishes, and
// keeps every message it receives; the waits are conditions with deadlines.
// Its network thread stores the messages under a mutex; the test thread
// reads them.
//
// Test thread only, except where said. Used by the bridge's tests and its
// benchmark.

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kb70::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kBrokerWait = 15s;

// A port on 127.0.0.1 that nothing listens on now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The path of a program in PATH or in the sbin folders (where Debian puts mosquitto).
inline std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

struct TlsFiles {
    std::string ca;    // the authority that signed the server's certificate
    std::string cert;  // the server's certificate (for 127.0.0.1 and localhost) and key
    std::string key;
};

class TestBroker {
public:
    struct Options {
        std::optional<TlsFiles> tls;     // a second listener with TLS
        std::string password_file;       // non-empty: no anonymous clients
        bool persistent = false;         // sessions and queued messages survive Stop/Start
        bool log_subscriptions = false;  // SubscriptionLog() lists them
    };

    TestBroker(std::string folder, Options options) : folder_(std::move(folder)), options_(std::move(options)) {}
    ~TestBroker() { Stop(); }
    TestBroker(const TestBroker&) = delete;
    TestBroker& operator=(const TestBroker&) = delete;

    // Writes the configuration (first time), starts the broker and waits
    // until it accepts connections; false with *error otherwise.
    bool Start(std::string* error) {
        const std::string program = FindProgram("mosquitto");
        if (program.empty()) {
            *error = "mosquitto is not installed (scripts/setup.sh installs it: apt-get install mosquitto)";
            return false;
        }
        if (port_ == 0) {
            port_ = FreeLoopbackPort();
            tls_port_ = options_.tls ? FreeLoopbackPort() : 0;
            WriteConfig();
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QString::fromStdString(program), {"-c", QString::fromStdString(ConfigPath())});
        if (!process_.waitForStarted(5000)) {
            *error = "mosquitto did not start: " + process_.errorString().toStdString();
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kBrokerWait;
        while (!(Accepts(port_) && (tls_port_ == 0 || Accepts(tls_port_)))) {
            if (process_.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline) {
                *error = "mosquitto does not accept connections: " + process_.readAll().toStdString();
                return false;
            }
            process_.waitForFinished(20);
        }
        return true;
    }

    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    int Port() const { return port_; }
    int TlsPort() const { return tls_port_; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

    // The broker's log file (with log_subscriptions: "<client> <qos> <topic>" lines).
    std::string Log() const {
        QFile file(QString::fromStdString(folder_ + "/mosquitto.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

private:
    std::string ConfigPath() const { return folder_ + "/mosquitto.conf"; }

    void WriteConfig() {
        std::string config = "per_listener_settings false\n";
        if (::getuid() == 0) {
            config += "user root\n";  // else it drops to the user "mosquitto", who cannot read the test's folder
        }
        config += "listener " + std::to_string(port_) + " 127.0.0.1\n";
        if (options_.tls) {
            config += "listener " + std::to_string(tls_port_) + " 127.0.0.1\n";
            config += "cafile " + options_.tls->ca + "\ncertfile " + options_.tls->cert + "\nkeyfile " +
                      options_.tls->key + "\n";
        }
        if (options_.password_file.empty()) {
            config += "allow_anonymous true\n";
        } else {
            config += "allow_anonymous false\npassword_file " + options_.password_file + "\n";
        }
        if (options_.persistent) {
            config += "persistence true\npersistence_location " + folder_ + "/\n";
        } else {
            config += "persistence false\n";
        }
        config += "log_dest file " + folder_ + "/mosquitto.log\nlog_type error\nlog_type warning\n";
        if (options_.log_subscriptions) {
            config += "log_type subscribe\n";
        }
        QFile file(QString::fromStdString(ConfigPath()));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(config.data(), static_cast<qint64>(config.size()));
        }
    }

    std::string folder_;
    Options options_;
    int port_ = 0;
    int tls_port_ = 0;
    QProcess process_;
};

struct ProbeMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::system_clock::time_point received;
};

class MqttProbe {
public:
    // Connects to the broker's plain listener. `clean` false: a persistent
    // session under `id`, whose QoS 1 messages the broker keeps while the
    // probe is away (and, with persistence, across a restart).
    MqttProbe(int port, const std::string& id, bool clean = true) {
        static std::once_flag once;
        std::call_once(once, [] { mosquitto_lib_init(); });
        handle_ = mosquitto_new(id.c_str(), clean, this);
        mosquitto_connect_callback_set(handle_, [](mosquitto*, void* self, int code) {
            auto& probe = *static_cast<MqttProbe*>(self);
            {
                std::lock_guard lock(probe.mutex_);
                probe.connected_ = code == 0;
                ++probe.connections_;
            }
            probe.changed_.notify_all();
        });
        mosquitto_disconnect_callback_set(handle_, [](mosquitto*, void* self, int) {
            auto& probe = *static_cast<MqttProbe*>(self);
            {
                std::lock_guard lock(probe.mutex_);
                probe.connected_ = false;
            }
            probe.changed_.notify_all();
        });
        mosquitto_subscribe_callback_set(handle_, [](mosquitto*, void* self, int, int, const int*) {
            auto& probe = *static_cast<MqttProbe*>(self);
            {
                std::lock_guard lock(probe.mutex_);
                ++probe.subscribed_;
            }
            probe.changed_.notify_all();
        });
        mosquitto_message_callback_set(handle_, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto& probe = *static_cast<MqttProbe*>(self);
            {
                std::lock_guard lock(probe.mutex_);
                probe.messages_.push_back({message->topic,
                                           std::string(static_cast<const char*>(message->payload),
                                                       static_cast<std::size_t>(message->payloadlen)),
                                           message->retain, std::chrono::system_clock::now()});
            }
            probe.changed_.notify_all();
        });
        mosquitto_reconnect_delay_set(handle_, 1, 1, false);
        mosquitto_loop_start(handle_);
        mosquitto_connect_async(handle_, "127.0.0.1", port, 10);
    }

    ~MqttProbe() {
        mosquitto_disconnect(handle_);
        mosquitto_loop_stop(handle_, false);
        mosquitto_destroy(handle_);
    }
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    bool WaitConnected(std::chrono::milliseconds timeout = kBrokerWait) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return connected_; });
    }

    // Subscribes with QoS 1 and waits for the broker's acknowledgement.
    bool Subscribe(const std::string& topic) {
        if (!WaitConnected()) {
            return false;
        }
        int acknowledged = 0;
        {
            std::lock_guard lock(mutex_);
            acknowledged = subscribed_;
        }
        if (mosquitto_subscribe(handle_, nullptr, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) {
            return false;
        }
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBrokerWait, [&] { return subscribed_ > acknowledged; });
    }

    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }

    // The first message on `topic` (from `from` on) that `accept` takes.
    std::optional<ProbeMessage> WaitFor(const std::string& topic,
                                        const std::function<bool(const ProbeMessage&)>& accept,
                                        std::size_t* from = nullptr, std::chrono::milliseconds timeout = kBrokerWait) {
        std::unique_lock lock(mutex_);
        std::optional<ProbeMessage> found;
        std::size_t next = from != nullptr ? *from : 0;
        changed_.wait_for(lock, timeout, [&] {
            for (; next < messages_.size(); ++next) {
                if (messages_[next].topic == topic && accept(messages_[next])) {
                    found = messages_[next];
                    ++next;
                    return true;
                }
            }
            return false;
        });
        if (from != nullptr) {
            *from = next;
        }
        return found;
    }

    // Waits until `count` messages on `topic` are there; returns those there.
    std::vector<ProbeMessage> WaitForCount(const std::string& topic, std::size_t count,
                                           std::chrono::milliseconds timeout = kBrokerWait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return CountLocked(topic) >= count; });
        return MessagesLocked(topic);
    }

    std::vector<ProbeMessage> Messages(const std::string& topic) const {
        std::lock_guard lock(mutex_);
        return MessagesLocked(topic);
    }

    int Connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    std::size_t CountLocked(const std::string& topic) const {
        std::size_t n = 0;
        for (const ProbeMessage& m : messages_) {
            n += m.topic == topic ? 1 : 0;
        }
        return n;
    }
    std::vector<ProbeMessage> MessagesLocked(const std::string& topic) const {
        std::vector<ProbeMessage> list;
        for (const ProbeMessage& m : messages_) {
            if (m.topic == topic) {
                list.push_back(m);
            }
        }
        return list;
    }

    mosquitto* handle_ = nullptr;
    mutable std::mutex mutex_;  // guards the members below, written by the network thread
    std::condition_variable changed_;
    bool connected_ = false;
    int connections_ = 0;
    int subscribed_ = 0;
    std::vector<ProbeMessage> messages_;
};

}  // namespace kb70::test
