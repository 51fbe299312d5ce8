#pragma once
// Outbox: the bridge's outgoing messages in the order they were made, kept
// while the broker cannot take them.
//
// A message waits until the client hands it to the broker connection, then
// (QoS 1) stays in flight until the broker acknowledges it. At most
// `window` messages are in flight at a time; at most `capacity` wait: a
// message pushed into a full outbox drops the oldest waiting one, and the
// drops are counted. Messages made while the connection is down, and those
// still waiting when it goes down, are sent with QoS 1 once it is back,
// whatever QoS they were made with. A QoS 0 message leaves the outbox when
// it is handed over.
//
// A plain value: the owner (MqttClient) serialises every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>

namespace kb70::bridge {

struct OutMessage {
    std::string topic;
    std::string payload;
    int qos = 1;  // 0 or 1
};

class Outbox {
public:
    Outbox(std::size_t capacity, std::size_t window);

    // Appends a message; true when the outbox was full and the oldest
    // waiting message was dropped for it.
    bool Push(OutMessage message);

    // The connection came up or went down. Going down raises the waiting
    // messages to QoS 1; those in flight stay there (the client library
    // sends them again on the next connection).
    void SetConnected(bool connected);
    bool Connected() const { return connected_; }

    // Whether a message may be handed over now: connected, one waiting, and
    // room in the window.
    bool Ready() const;
    // The oldest waiting message (Ready() must hold).
    const OutMessage& Next() const { return waiting_.front(); }
    // The oldest waiting message has been handed over under message id
    // `mid`; a QoS 1 message is in flight until Acknowledged(mid).
    void HandedOver(int mid);
    // The oldest waiting message can never leave (the library refuses it for
    // good): dropped and counted.
    void Discard();
    // The broker acknowledged message `mid`; unknown ids are ignored.
    void Acknowledged(int mid);

    std::size_t InFlight() const { return in_flight_.size(); }
    bool Empty() const { return waiting_.empty() && in_flight_.empty(); }
    uint64_t Dropped() const { return dropped_; }

private:
    std::size_t capacity_;
    std::size_t window_;
    bool connected_ = false;
    std::deque<OutMessage> waiting_;
    std::set<int> in_flight_;  // message ids awaiting the broker's acknowledgement
    uint64_t dropped_ = 0;
};

}  // namespace kb70::bridge
