/*
 * Keeps waiting messages in a deque and in-flight ids in a set; for each message it sends, the
 * client calls Ready, Next, then HandedOver or Discard.
 */
#include "bridge/outbox.h"

#include <algorithm>

namespace kb70::bridge {

// Both are clamped to at least 1: a capacity of 0 keeps one message, and a window of 0 still lets
// one out.
Outbox::Outbox(std::size_t capacity, std::size_t window)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      window_(std::max<std::size_t>(window, 1)) {}

bool Outbox::Push(OutMessage message) {
    if (!connected_) {
        message.qos = std::max(message.qos, 1);
    }
    bool dropped = false;
    // With capacity 3 and 3 waiting, a fourth push drops the oldest and raises dropped_ to 1.
    if (waiting_.size() >= capacity_) {
        waiting_.pop_front();
        ++dropped_;
        dropped = true;
    }
    waiting_.push_back(std::move(message));
    return dropped;
}

void Outbox::SetConnected(bool connected) {
    connected_ = connected;
    if (!connected) {
        for (OutMessage& message : waiting_) {
            message.qos = std::max(message.qos, 1);
        }
    }
}

bool Outbox::Ready() const { return connected_ && !waiting_.empty() && in_flight_.size() < window_; }

void Outbox::HandedOver(int mid) {
    // Needs a waiting message, which Ready guarantees before Next.
    if (waiting_.front().qos > 0) {
        in_flight_.insert(mid);
    }
    waiting_.pop_front();
}

void Outbox::Discard() {
    waiting_.pop_front();
    ++dropped_;
}

void Outbox::Acknowledged(int mid) { in_flight_.erase(mid); }

}  // namespace kb70::bridge
