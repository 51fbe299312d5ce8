/*
 * Wraps one libmosquitto handle. Start configures it (last will, credentials, TLS, reconnect
 * delay, callbacks), starts the library's network thread, then lets a connector thread repeat the
 * first connect_async until the library takes it. Publish feeds the Outbox and PumpLocked hands
 * messages to the library while the window has room; OnPublish frees slots and pumps again, and
 * OnConnect subscribes, republishes the status and pumps. Finish publishes the last status and
 * waits on changed_, then Stop ends both threads; mutex_ is shared by callers and callbacks.
 */
#include "bridge/mqtt_client.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kb70::bridge {

namespace {

// With exponential backoff off the library's reconnection delays run 1 s, then 2 s; the maximum
// also spaces RetryFirstConnect's attempts.
constexpr unsigned kReconnectDelaySeconds = 1;
constexpr unsigned kReconnectDelayMaxSeconds = 2;

// call_once runs the library's global setup once per process, even when several clients start at
// the same time.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The library's error text; a system error (MOSQ_ERR_ERRNO) names errno's.
std::string ErrorText(int code) {
    if (code == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    return mosquitto_strerror(code);
}

// A private key protected by a passphrase fails to load instead of asking
// for the passphrase on the terminal of a service.
int NoKeyPassphrase(char*, int, int, void*) { return 0; }

MqttClient& Self(void* self) { return *static_cast<MqttClient*>(self); }

}  // namespace

void MqttClient::Destroy::operator()(mosquitto* handle) const { mosquitto_destroy(handle); }

// settings_ is declared before outbox_, so settings_.buffer is already set when outbox_ is built.
MqttClient::MqttClient(MqttSettings settings, Events events)
    : settings_(std::move(settings)),
      events_(std::move(events)),
      outbox_(settings_.buffer, kWindow) {}

MqttClient::~MqttClient() { Stop(); }

bool MqttClient::Start(std::string* error) {
    InitLibrary();
    // Clean session, and this as the userdata that Self casts back in each callback.
    handle_.reset(mosquitto_new(settings_.client_id.c_str(), true, this));
    // mosquitto_new gives null with errno set; ENOMEM is reported as out of memory, anything else
    // as invalid arguments.
    if (!handle_) {
        *error = "cannot create the MQTT client: " + ErrorText(errno == ENOMEM ? MOSQ_ERR_NOMEM : MOSQ_ERR_INVAL);
        return false;
    }
    mosquitto* handle = handle_.get();
    auto failed = [error](const std::string& what, int code) {
        *error = what + ": " + ErrorText(code);
        return false;
    };
    // The will is QoS 1 and retained: if the connection ends without a disconnect, the broker sets
    // the status topic to will_payload.
    int code =
        mosquitto_will_set(handle, settings_.status_topic.c_str(), static_cast<int>(settings_.will_payload.size()),
                           settings_.will_payload.data(), 1, true);
    if (code != MOSQ_ERR_SUCCESS) {
        return failed("cannot set the last will", code);
    }
    if (!settings_.username.empty()) {
        code = mosquitto_username_pw_set(handle, settings_.username.c_str(),
                                         settings_.password ? settings_.password->c_str() : nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            return failed("cannot set the user name", code);
        }
    }
    if (settings_.tls) {
        const MqttTls& tls = *settings_.tls;
        // Empty strings become null so the library leaves that item out; with ca_file empty and
        // ca_path set, only the folder is used.
        auto or_null = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
        code = mosquitto_tls_set(handle, or_null(tls.ca_file), or_null(tls.ca_path), or_null(tls.cert_file),
                                 or_null(tls.key_file), NoKeyPassphrase);
        if (code != MOSQ_ERR_SUCCESS) {
            return failed("cannot use the TLS files", code);
        }
        // The broker's certificate and host name are checked (SSL_VERIFY_PEER).
        code = mosquitto_tls_opts_set(handle, 1, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            return failed("cannot set the TLS options", code);
        }
    }
    mosquitto_reconnect_delay_set(handle, kReconnectDelaySeconds, kReconnectDelayMaxSeconds, false);
    // The callbacks are set before the network thread starts, so the first connection already
    // reaches them.
    mosquitto_connect_callback_set(handle, OnConnect);
    mosquitto_disconnect_callback_set(handle, OnDisconnect);
    mosquitto_publish_callback_set(handle, OnPublish);
    mosquitto_message_callback_set(handle, OnMessage);
    mosquitto_log_callback_set(handle, OnLog);

    // The network thread first: a connection attempt it is given then fails
    // and is repeated by it (the other order leaves a refused first attempt alone).
    code = mosquitto_loop_start(handle);
    if (code != MOSQ_ERR_SUCCESS) {
        return failed("cannot start the MQTT network thread", code);
    }
    {
        std::lock_guard lock(mutex_);
        loop_running_ = true;
    }
    connector_ = std::jthread([this](std::stop_token stop) { RetryFirstConnect(std::move(stop)); });
    return true;
}

void MqttClient::RetryFirstConnect(std::stop_token stop) {
    // The last reason reported: a host name that keeps failing to resolve is reported once, not
    // every 2 s, until the reason changes.
    std::string reported;
    for (;;) {
        const int code =
            mosquitto_connect_async(handle_.get(), settings_.host.c_str(), settings_.port, settings_.keepalive_seconds);
        if (code == MOSQ_ERR_SUCCESS) {
            return;  // the network thread carries on from here, reconnecting by itself
        }
        const std::string why = ErrorText(code);
        if (why != reported && events_.connection) {
            events_.connection(false, why);
        }
        reported = why;
        std::unique_lock lock(mutex_);
        // The stop_token overload returns as soon as request_stop is called, so Finish and Stop
        // need not wait out the 2 s.
        stop_retry_.wait_for(lock, stop, std::chrono::seconds(kReconnectDelayMaxSeconds),
                             [&stop] { return stop.stop_requested(); });
        if (stop.stop_requested()) {
            return;
        }
    }
}

void MqttClient::Publish(std::string topic, std::string payload, int qos) {
    std::lock_guard lock(mutex_);
    outbox_.Push(OutMessage{std::move(topic), std::move(payload), qos});
    // Sends at once when connected with room in the window; otherwise the message waits for
    // OnConnect or OnPublish to pump.
    PumpLocked();
}

void MqttClient::SetStatus(std::string payload) {
    std::lock_guard lock(mutex_);
    status_ = std::move(payload);
    if (outbox_.Connected()) {
        PublishStatusLocked();
    }
}

void MqttClient::PublishStatusLocked() {
    int mid = 0;
    // The status goes around the outbox and its window; mid is kept so OnPublish can recognise its
    // acknowledgement.
    mosquitto_publish(handle_.get(), &mid, settings_.status_topic.c_str(), static_cast<int>(status_.size()),
                      status_.data(), 1, true);
    status_mid_ = mid;
    status_acknowledged_ = false;
}

void MqttClient::PumpLocked() {
    // Stops when disconnected, empty or with kWindow (20) messages in flight: with 25 waiting, 20
    // go now and each acknowledgement lets one more follow.
    while (outbox_.Ready()) {
        const OutMessage& message = outbox_.Next();
        int mid = 0;
        const int code =
            mosquitto_publish(handle_.get(), &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                              message.payload.data(), message.qos, false);
        if (code == MOSQ_ERR_SUCCESS) {
            outbox_.HandedOver(mid);
            continue;
        }
        if (code == MOSQ_ERR_NO_CONN) {
            // The connection went down under us. The library keeps a QoS 1
            // message it could not send and sends it after reconnecting; a
            // QoS 0 one stays here and becomes QoS 1.
            if (message.qos > 0) {
                // HandedOver removes it from the queue so it is not sent a second time, and
                // records its mid as in flight.
                outbox_.HandedOver(mid);
            }
            outbox_.SetConnected(false);
            return;
        }
        // Refused for good (too large for the broker): it cannot ever leave.
        if (events_.error) {
            events_.error("message on " + message.topic + " dropped: " + ErrorText(code));
        }
        // Discard counts it in Dropped, and the loop goes on with the next message.
        outbox_.Discard();
    }
}

void MqttClient::Finish(std::string final_status, std::chrono::milliseconds timeout) {
    // The connector is stopped first so no new connection attempt starts while the final status is
    // sent.
    connector_.request_stop();
    if (connector_.joinable()) {
        connector_.join();
    }
    {
        std::unique_lock lock(mutex_);
        status_ = std::move(final_status);
        // Cleared so that only the acknowledgement of the publication below can end the wait; when
        // disconnected it stays empty and nothing is published.
        status_mid_.reset();
        status_acknowledged_ = false;
        if (outbox_.Connected()) {
            PublishStatusLocked();
            // OnPublish and OnDisconnect notify changed_; the wait ends when everything, status
            // included, is acknowledged, when the connection drops, or after timeout.
            changed_.wait_for(lock, timeout,
                              [this] { return !outbox_.Connected() || (outbox_.Empty() && status_acknowledged_); });
        }
    }
    // Called after the lock is released: mosquitto_loop_stop waits for the network thread, whose
    // callbacks take mutex_.
    Stop();
}

void MqttClient::Stop() {
    connector_.request_stop();
    if (connector_.joinable()) {
        connector_.join();
    }
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        // exchange makes a second Stop, such as the destructor's after Finish, do nothing.
        running = std::exchange(loop_running_, false);
    }
    if (running) {
        // Disconnecting first lets the network thread end; loop_stop with force false then waits
        // for it.
        mosquitto_disconnect(handle_.get());
        mosquitto_loop_stop(handle_.get(), false);
    }
}

uint64_t MqttClient::Dropped() const {
    std::lock_guard lock(mutex_);
    return outbox_.Dropped();
}

void MqttClient::OnConnect(mosquitto* handle, void* self, int code) {
    MqttClient& client = Self(self);
    if (code != 0) {
        {
            std::lock_guard lock(client.mutex_);
            client.refused_ = true;  // the disconnection that follows says nothing new
        }
        if (client.events_.connection) {
            client.events_.connection(
                false, std::string("the broker refused the connection: ") + mosquitto_connack_string(code));
        }
        return;
    }
    {
        std::lock_guard lock(client.mutex_);
        // Subscribed before anything is published: whoever sees the status
        // can count on the requests being heard.
        for (const std::string& topic : client.settings_.subscriptions) {
            mosquitto_subscribe(handle, nullptr, topic.c_str(), 1);
        }
        client.outbox_.SetConnected(true);
        if (!client.status_.empty()) {
            client.PublishStatusLocked();
        }
        // Messages still in flight from the last connection are sent again
        // by the library once this callback has returned; new ones follow
        // their acknowledgements, so that the order holds.
        if (client.outbox_.InFlight() == 0) {
            // With messages in flight, the OnPublish of the first acknowledgement restarts the
            // pump instead.
            client.PumpLocked();
        }
    }
    // Events are called without mutex_ held, so they can call Publish or SetStatus, which lock it.
    if (client.events_.connection) {
        client.events_.connection(true, {});
    }
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int code) {
    MqttClient& client = Self(self);
    bool refused = false;
    {
        std::lock_guard lock(client.mutex_);
        client.outbox_.SetConnected(false);
        // Consumed here so that a refusal is reported once, by OnConnect, and the next
        // disconnection is reported again.
        refused = std::exchange(client.refused_, false);
    }
    // Wakes a Finish that is waiting for acknowledgements that now cannot come.
    client.changed_.notify_all();
    if (client.events_.connection && !refused) {
        // Code 0 is a disconnection the client asked for, reported without a reason.
        client.events_.connection(false, code == 0 ? std::string() : ErrorText(code));
    }
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
    MqttClient& client = Self(self);
    {
        std::lock_guard lock(client.mutex_);
        // Ids that are not in flight (QoS 0 messages, the status) are ignored by the outbox.
        client.outbox_.Acknowledged(mid);
        if (client.status_mid_ == mid) {
            client.status_acknowledged_ = true;
        }
        // Each acknowledgement frees one window slot, which the pump fills at once.
        client.PumpLocked();
    }
    client.changed_.notify_all();
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    MqttClient& client = Self(self);
    if (client.events_.message && message->topic != nullptr) {
        const auto* bytes = static_cast<const char*>(message->payload);
        // A null payload gives an empty string rather than reading payloadlen bytes.
        client.events_.message(
            message->topic, std::string(bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(message->payloadlen)));
    }
}

void MqttClient::OnLog(mosquitto*, void* self, int level, const char* text) {
    MqttClient& client = Self(self);
    if ((level & MOSQ_LOG_ERR) != 0 && client.events_.error && text != nullptr) {
        client.events_.error(text);
    }
}

}  // namespace kb70::bridge
