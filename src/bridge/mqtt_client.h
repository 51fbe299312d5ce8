#pragma once
// MqttClient: the bridge's connection to the MQTT broker, over libmosquitto.
//
// It connects (MQTT 3.1.1, clean session, the retained status topic's last
// will), optionally with a user name and password and with TLS that checks
// the broker's certificate and host name; subscribes to the given topics
// (QoS 1) on every connection; keeps the retained status, published again
// on every connection; and sends every other message through an Outbox, so
// that while the broker is away up to `buffer` messages wait (the oldest
// dropped first, counted) and leave in order, with QoS 1, once it is back.
//
// Threads. The library's network thread (mosquitto_loop_start) does all
// socket work, reconnects a lost connection (after 1 s, then every 2 s) and
// runs the callbacks, which call Events. A first connection attempt that
// fails before that thread can take it over (a host name that does not
// resolve) is repeated by a small thread of our own until it starts. The
// public members may be called from any thread. One mutex guards the outbox
// and the status; it is also held while a message is handed to the
// library, so that messages leave in the order they were made.
//
// Ownership: owns the library handle and both threads; Finish (or the
// destructor) disconnects and joins them. The Events must not call Finish.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/outbox.h"

struct mosquitto;
struct mosquitto_message;

namespace kb70::bridge {

struct MqttTls {
    std::string ca_file;    // trusted authorities (PEM); empty: ca_path
    std::string ca_path;    // a folder of them (the system's, /etc/ssl/certs)
    std::string cert_file;  // the bridge's own certificate and key (PEM), both or neither
    std::string key_file;
};

struct MqttSettings {
    std::string host;
    int port = 1883;
    std::string client_id;
    std::string username;                 // empty: none
    std::optional<std::string> password;  // with a user name only
    std::optional<MqttTls> tls;
    std::string status_topic;  // retained; the last will sets it to will_payload
    std::string will_payload;
    std::vector<std::string> subscriptions;
    std::size_t buffer = 10000;  // messages kept while the broker is away
    int keepalive_seconds = 10;
};

class MqttClient {
public:
    // Messages handed to the library and not yet acknowledged, at most.
    static constexpr std::size_t kWindow = 20;

    // Called on the network thread, or on the retrying thread while the first
    // connection attempt is repeated; they may call Publish and SetStatus.
    struct Events {
        // A message on a subscribed topic.
        std::function<void(const std::string& topic, const std::string& payload)> message;
        // The connection came up (true) or went down or failed, with the reason.
        std::function<void(bool up, const std::string& why)> connection;
        // An error the library reports on its own (a refused certificate).
        std::function<void(const std::string& text)> error;
    };

    MqttClient(MqttSettings settings, Events events);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Applies the settings and starts connecting. False with *error when the
    // library refuses them (a certificate file it cannot read).
    bool Start(std::string* error);

    // Queues a message (not retained). QoS 0 or 1.
    void Publish(std::string topic, std::string payload, int qos);
    // The retained status: published now when connected, and on every connection.
    void SetStatus(std::string payload);

    // Publishes `final_status` as the status, waits until it and the waiting
    // messages have reached the broker (or `timeout` has passed, or the
    // connection is down), then disconnects and stops the threads.
    void Finish(std::string final_status, std::chrono::milliseconds timeout);

    uint64_t Dropped() const;

private:
    struct Destroy {
        void operator()(mosquitto* handle) const;
    };

    static void OnConnect(mosquitto* handle, void* self, int code);
    static void OnDisconnect(mosquitto* handle, void* self, int code);
    static void OnPublish(mosquitto* handle, void* self, int mid);
    static void OnMessage(mosquitto* handle, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto* handle, void* self, int level, const char* text);

    // Hands waiting messages to the library while it may take them; mutex_ held.
    void PumpLocked();
    // Publishes status_ retained; mutex_ held.
    void PublishStatusLocked();
    // Repeats the first connection attempt until the library takes it.
    void RetryFirstConnect(std::stop_token stop);
    void Stop();

    const MqttSettings settings_;
    const Events events_;
    std::unique_ptr<mosquitto, Destroy> handle_;

    mutable std::mutex mutex_;         // guards outbox_, the status and the flags below
    std::condition_variable changed_;  // an acknowledgement, or the connection went down
    std::condition_variable_any stop_retry_;
    Outbox outbox_;
    std::string status_;
    std::optional<int> status_mid_;     // the latest status publication, in flight
    bool status_acknowledged_ = false;  // ... and acknowledged
    bool loop_running_ = false;
    bool refused_ = false;  // the broker refused the latest connection attempt

    std::jthread connector_;  // RetryFirstConnect; declared last, joined first
};

}  // namespace kb70::bridge
