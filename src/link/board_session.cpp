/*
 * Wires one client, runtime monitor and connection controller together. The monitor gets the
 * settings' unit and service flags, the clock hooks, and hooks that query this session's client.
 * The destructor disconnects only while the port is open.
 */
#include "link/board_session.h"

#include <utility>

#include "app/settings.h"

namespace kb70 {

BoardSession::BoardSession(const GlobalSettings& settings, ConnectionView& view, RuntimeSink& sink, Sleeper& sleeper,
                           BoardSessionOptions options)
    : monitor_(sink, RuntimeMonitorOptions{.celsius = settings.celsius,
                                           .service_mode = settings.supermode,
                                           .port_open = [this] { return serial_.IsOpen(); },
                                           .connected = [this] { return serial_.IsConnected(); },
                                           .local_time = std::move(options.local_time),
                                           .steady_time = std::move(options.steady_time)}),
      connection_(serial_, monitor_, settings, view, sleeper) {
    // The reply time-out comes from the settings in milliseconds.
    serial_.SetReplyTimeout(std::chrono::milliseconds(settings.reply_timeout_ms));
}

BoardSession::~BoardSession() {
    // A closed port needs no disconnect; the connection's destructor still closes it and joins the
    // reader.
    if (serial_.IsOpen()) {
        connection_.Disconnect();
    }
}

}  // namespace kb70
