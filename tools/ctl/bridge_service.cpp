/*
 * Runs a regulator connection and an MQTT client together until SIGINT or SIGTERM. Run starts the
 * client, connects the board and spins a Qt event loop; a failed ConnectBoard re-arms a
 * single-shot timer, and a successful one installs a serial callback that passes each new record
 * to OnRecord on the reader thread. OnRecord publishes alarm edges and rate-limited readouts and
 * posts error-word changes to the service's thread, where broker events and requests are also
 * queued and Carry performs each request against the board. BoardChanged recomputes the status
 * from the connection and publishes it only when it differs. Shutdown closes the board before the
 * offline status goes out.
 */
#include "bridge_service.h"

#include <QEventLoop>

#include "base/json_output.h"
#include "cli.h"
#include "command_session.h"
#include "control_command.h"
#include "interrupt.h"
#include "link/connection.h"
#include "link/serial.h"
#include "params/record.h"
#include "register_io.h"
#include "runtime/readout_json.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

// Alarms and replies go at QoS 1 whatever --qos says; --qos applies to readouts only.
constexpr int kAlarmQos = 1;
constexpr int kReplyQos = 1;

// CR and LF become spaces so multi-line text fits in one log line or one reply field.
std::string Flattened(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

// A bridge waits for its adapter whatever the profile says for the window.
GlobalSettings WithReconnect(GlobalSettings settings) {
    // Reconnect is forced on a copy; the caller's settings are not changed.
    settings.reconnect = true;
    return settings;
}

}  // namespace

void BridgeConnectionView::ShowStatusLine(std::string_view line) {
    const std::string text(StatusTextOf(line));
    // Only a changed line is logged, so a repeated status line does not fill the log; BoardChanged
    // still runs each time because the state can change while the text does not.
    if (text != logged_) {
        logged_ = text;
        service_.Log(text);
    }
    service_.BoardChanged();
}

void BridgeConnectionView::Redraw() { service_.BoardChanged(); }

void BridgeConnectionView::ShowWarning(std::string_view text) { service_.Log(Flattened(text)); }

BridgeService::BridgeService(const GlobalSettings& settings, Terminal& terminal, BridgeOptions options)
    : terminal_(terminal),
      options_(std::move(options)),
      settings_(WithReconnect(settings)),
      bridge_version_(ToolVersionText()),
      record_path_(options_.rate),
      view_(*this),
      session_(settings_, view_, sink_) {
    status_.port = settings_.port.toStdString();
    status_.commands = options_.allow_commands;
    // Single-shot: each failed ConnectBoard starts it again, so retries go on only while
    // connecting keeps failing.
    reopen_timer_.setSingleShot(true);
    connect(&reopen_timer_, &QTimer::timeout, this, &BridgeService::ConnectBoard);
}

BridgeService::~BridgeService() = default;

void BridgeService::Log(std::string_view line) { terminal_.Err("kb70ctl bridge: " + std::string(line)); }

int BridgeService::Run(InterruptWatcher& interrupt) {
    bridge::MqttClient::Events events;
    events.message = [this](const std::string& topic, const std::string& payload) { OnMessage(topic, payload); };
    // Broker callbacks are posted as queued calls with their values copied, so OnBroker and the
    // error log touch service state only on the service's thread.
    events.connection = [this](bool up, const std::string& why) {
        QMetaObject::invokeMethod(
            this, [this, up, why] { OnBroker(up, why); }, Qt::QueuedConnection);
    };
    events.error = [this](const std::string& text) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                // The same error text is logged once until a different one arrives or OnBroker
                // clears it on reconnection.
                if (text != last_error_) {
                    last_error_ = text;
                    Log("broker " + options_.broker + ": " + text);
                }
            },
            Qt::QueuedConnection);
    };
    mqtt_ = std::make_unique<bridge::MqttClient>(options_.mqtt, std::move(events));
    // The status is handed over before Start, with zero dropped messages, so the client has one
    // from the outset.
    mqtt_->SetStatus(bridge::StatusPayload(status_, bridge_version_, 0));
    std::string error;
    if (!mqtt_->Start(&error)) {
        Log(error);
        return kExitFile;
    }
    Log("publishing " + status_.port + " under " + options_.prefix + " on " + options_.broker +
        (options_.allow_commands ? ", taking requests" : "") + " (Ctrl+C stops)");

    ConnectBoard();
    // An interrupt that came during start-up skips the loop and goes straight to the shutdown
    // below.
    if (!interrupt.Requested()) {
        QEventLoop loop;
        connect(&interrupt, &InterruptWatcher::Interrupted, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The end: the stream off and the port closed first, so no record comes
    // after the offline status; then the last messages, with a bounded wait.
    reopen_timer_.stop();
    // Set before Disconnect so the status lines it produces are not published through
    // BoardChanged.
    finishing_ = true;  // leaving the stream is no news for the status
    if (session_.Serial().IsOpen()) {
        session_.Connection().Disconnect();
    }
    // The offline status is sent last, waiting at most kFinishTimeout for the client to finish.
    mqtt_->Finish(bridge::OfflinePayload(), kFinishTimeout);
    // The reader thread has ended with the port: its counts are final.
    Log("stopped after " + std::to_string(record_path_.decoded) + " records (" +
        std::to_string(record_path_.published) + " published, " + std::to_string(mqtt_->Dropped()) +
        " messages dropped from the buffer)");
    return kExitOk;
}

void BridgeService::ConnectBoard() {
    RegulatorConnection& connection = session_.Connection();
    if (!connection.Connect()) {
        // The failure reason is added to the text, and the text is compared with the last one so
        // the retry note is logged only when it changes.
        std::string text(StatusTextOf(connection.StatusLine()));
        const OpenFailure& failure = connection.LastOpenFailure();
        if (failure.Failed()) {
            text += " (" + failure.reason + ")";
        }
        // Logged on the first failure or when the text changes; the timer is restarted on every
        // failure.
        if (!port_error_ || text != port_error_text_) {
            // The connection's line is logged already; the reason and what comes next.
            Log((failure.Failed() ? failure.reason + "; " : std::string()) + "trying again every " +
                std::to_string(kReopenDelay.count()) + " s");
        }
        port_error_ = true;
        port_error_text_ = std::move(text);
        BoardChanged();
        reopen_timer_.start(kReopenDelay);
        return;
    }
    port_error_ = false;
    // From here CurrentStatus no longer reports Connecting.
    connected_once_ = true;
    // The record callback is installed after each successful connect.
    InstallRecordPath();
    // The version for the status; a board that does not answer now is
    // looked for by the connection's own search.
    connection.GetVersion();
    BoardChanged();
}

void BridgeService::InstallRecordPath() {
    RuntimeMonitor& monitor = session_.Monitor();
    // Replaces the connection's callback (the monitor alone) with the
    // monitor followed by the record path; it stays through reopened ports.
    session_.Serial().SetCallback([this, &monitor](int kind, int length, const char* text) {
        // A line that raised the valid-record count completed a record; only those reach OnRecord.
        const uint64_t before = monitor.ValidRecordCount();
        monitor.OnRuntimeLine(kind, length, text);
        if (monitor.ValidRecordCount() != before) {
            OnRecord(monitor.RecordSnapshot());
        }
        return 0;
    });
}

void BridgeService::OnRecord(const RuntimeRecord& record) {
    RecordPath& path = record_path_;
    ++path.decoded;
    // exchange reads and resets the flag in one step: CarryControl sets it on the service's thread
    // and it is consumed here on the reader thread. A zero word is fed to the latch, and clearing
    // path.error makes the next word count as a change so the new status text is posted.
    if (latch_cleared_.exchange(false)) {
        (void)path.latch.ErrorWordText(0);
        path.error.reset();  // the status's text changes with the latch
    }
    const std::string status = path.latch.ErrorWordText(record.g_error);
    // Only changes of the error word are posted, with the status text computed here on the reader
    // thread.
    if (path.error != record.g_error) {
        path.error = record.g_error;
        QMetaObject::invokeMethod(
            this, [this, word = record.g_error, status] { OnErrorWord(word, status); }, Qt::QueuedConnection);
    }
    // Alarm edges are published for every record before the rate gate, so no alarm change is lost
    // to the rate.
    for (const bridge::AlarmEdges::Edge& edge : path.alarms.Update(record.g_error)) {
        mqtt_->Publish(options_.topics.alarm,
                       bridge::AlarmPayload(edge.bit, edge.active, record.g_error, record.gTsCnt), kAlarmQos);
    }
    // decoded counts every record and published only those the rate admits; both are reported at
    // shutdown.
    if (!path.rate.Admit(bridge::RecordRate::Clock::now())) {
        return;
    }
    ++path.published;
    const std::vector<std::string> alarms =
        LatchedAlarmNames(path.latch.error_latch_low(), path.latch.error_latch_high());
    mqtt_->Publish(options_.topics.runtime,
                   JsonLine(ReadoutJson(record, status, alarms, settings_.celsius, settings_.supermode, path.decoded)),
                   options_.qos);
}

void BridgeService::OnErrorWord(uint32_t word, std::string text) {
    error_word_ = word;
    error_text_ = std::move(text);
    BoardChanged();
}

bridge::BoardStatus BridgeService::CurrentStatus() const {
    using bridge::BoardConnection;
    const RegulatorConnection& connection = session_.Connection();
    bridge::BoardStatus status = status_;
    // Precedence: port error, then a device being awaited, then never connected, then streaming,
    // then idle; any other state is a request in progress and keeps the previous connection and
    // message.
    if (port_error_) {
        status.connection = BoardConnection::PortError;
        status.message = port_error_text_;
    } else if (connection.AwaitingDevice()) {
        status.connection = BoardConnection::Unplugged;
        status.message = std::string(kPortGoneWaitingText) + status.port;
    } else if (!connected_once_) {
        status.connection = BoardConnection::Connecting;
        status.message.clear();
    } else if (connection.ConnectionState() == kStateStreaming) {
        status.connection = BoardConnection::Streaming;
        status.message = std::string(kConnectedText);
    } else if (connection.ConnectionState() == kStateIdle) {
        status.connection = BoardConnection::Silent;
        status.message = std::string(kNoRegulatorText);
    }
    // Other states are a request being carried out: the status stays.
    const std::string version = session_.Monitor().VersionText();
    // The version is cleared when not streaming; while streaming a placeholder or failure text
    // leaves the previous version in place.
    if (status.connection != BoardConnection::Streaming) {
        status.version.clear();
    } else if (version != kNoValueText && version != kVersionNoResponse && version != kVersionOpenError) {
        status.version = version;
    }
    status.format_tag = connection.FormatTag();
    status.error = error_word_;
    status.error_text = error_text_;
    return status;
}

void BridgeService::BoardChanged() {
    // Nothing is published before the client exists or once shutdown has begun.
    if (!mqtt_ || finishing_) {
        return;
    }
    bridge::BoardStatus status = CurrentStatus();
    // An equal status is not published again.
    if (status == status_) {
        return;
    }
    status_ = std::move(status);
    PublishStatus();
}

void BridgeService::PublishStatus() {
    mqtt_->SetStatus(bridge::StatusPayload(status_, bridge_version_, mqtt_->Dropped()));
}

void BridgeService::OnBroker(bool up, const std::string& why) {
    if (up) {
        if (!broker_up_) {
            Log("connected to the broker " + options_.broker);
        }
        broker_up_ = true;
        broker_why_.clear();
        last_error_.clear();
        const uint64_t dropped = mqtt_->Dropped();
        // Only drops since the last log are reported: with 40 logged and Dropped() at 55, it logs
        // 15 and republishes the status with 55.
        if (dropped != dropped_logged_) {
            Log(std::to_string(dropped - dropped_logged_) + " messages were dropped from the full buffer (--buffer " +
                std::to_string(options_.mqtt.buffer) + ") while the broker was away");
            dropped_logged_ = dropped;
            PublishStatus();
        }
        return;
    }
    // Logged when the broker goes down, or when the reason changes while it stays down.
    if (broker_up_ || why != broker_why_) {
        Log("the broker " + options_.broker + " is away" + (why.empty() ? std::string() : " (" + why + ")") +
            "; keeping up to " + std::to_string(options_.mqtt.buffer) + " messages until it is back");
    }
    broker_up_ = false;
    broker_why_ = why;
}

void BridgeService::OnMessage(const std::string& topic, const std::string& payload) {
    const std::optional<bridge::RequestKind> kind = bridge::RequestKindOf(options_.topics, topic);
    // Unknown topics, and any request when commands are not allowed, are ignored without a reply.
    if (!kind || !options_.allow_commands) {
        return;
    }
    bridge::Request request = bridge::ParseRequest(*kind, payload, settings_.supermode);
    if (request.refusal) {
        mqtt_->Publish(options_.topics.reply, bridge::RefusalReply(request, *request.refusal), kReplyQos);
        return;
    }
    // fetch_add returns the count before this request, so a request arriving with
    // kMaxWaitingRequests already waiting undoes its increment and is refused; otherwise the count
    // drops after Carry runs.
    if (waiting_requests_.fetch_add(1) >= kMaxWaitingRequests) {
        waiting_requests_.fetch_sub(1);
        mqtt_->Publish(options_.topics.reply,
                       bridge::RefusalReply(request, "the board is busy: " + std::to_string(kMaxWaitingRequests) +
                                                         " requests are waiting for it"),
                       kReplyQos);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request = std::move(request)] {
            Carry(request);
            waiting_requests_.fetch_sub(1);
        },
        Qt::QueuedConnection);
}

std::optional<std::string> BridgeService::BoardNotReady() const {
    const bridge::BoardStatus status = CurrentStatus();
    // Ready means streaming, port open and no request in progress; a busy connection is reported
    // before any other reason.
    if (status.connection == bridge::BoardConnection::Streaming && session_.Serial().IsOpen() &&
        !session_.Connection().Busy()) {
        return std::nullopt;
    }
    if (session_.Connection().Busy()) {
        return "the board is busy";
    }
    return "the board is not ready (" + std::string(bridge::ConnectionName(status.connection)) +
           (status.message.empty() ? std::string() : ": " + status.message) + ")";
}

void BridgeService::Carry(const bridge::Request& request) {
    std::string reply;
    // An unknown control name is refused before the board's readiness is checked.
    if (request.kind == bridge::RequestKind::Control && !IsControlCommand(request.command)) {
        reply = bridge::RefusalReply(request, UnknownControlText(request.command));
    } else if (const auto why = BoardNotReady()) {
        reply = bridge::RefusalReply(request, *why);
    } else {
        switch (request.kind) {
        case bridge::RequestKind::Get:
        case bridge::RequestKind::Set:
            reply = CarryRegisters(request);
            break;
        case bridge::RequestKind::Control:
            reply = CarryControl(request);
            break;
        }
    }
    mqtt_->Publish(options_.topics.reply, std::move(reply), kReplyQos);
    // A request can change the board's state, so the status is recomputed after the reply.
    BoardChanged();
}

std::optional<std::string> BridgeService::MissingRegister(const RegisterInfo& info) const {
    // A register with MinLevel 0 or below is on every board; others need the level from the
    // board's format tag.
    if (info.MinLevel <= 0) {
        return std::nullopt;
    }
    const std::string& tag = session_.Connection().FormatTag();
    if (tag.empty()) {
        return "cannot tell whether the board has " + RegisterLabel(info) + ": it gave no parameter-format tag";
    }
    return LevelRefusal(info, FormatLevel(tag));
}

std::string BridgeService::CarryRegisters(const bridge::Request& request) {
    const bool set = request.kind == bridge::RequestKind::Set;
    std::vector<const RegisterInfo*> registers = request.registers;
    // For a set the register list is rebuilt from the writes, so index i matches request.writes[i]
    // below.
    if (set) {
        registers.clear();
        for (const RegisterValue& value : request.writes) {
            registers.push_back(value.info);
        }
    }
    for (const RegisterInfo* info : registers) {
        if (const auto why = MissingRegister(*info)) {
            return bridge::RefusalReply(request, *why);
        }
    }
    // With the stream off, as "kb70ctl get" and "set" talk to the board.
    RegulatorConnection& connection = session_.Connection();
    // The stream is off for the transfer, and the previous state comes back even after a failure.
    const int previous = connection.SetConnectionState(kStateCommand, true);
    std::vector<RegisterValue> done;
    std::string error;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const std::optional<RegisterValue> value =
            set ? WriteRegister(session_.Serial(), request.writes[i], settings_.ieee, &error)
                : ReadRegister(session_.Serial(), *registers[i], settings_.ieee, &error);
        // Stops at the first failure, with its text in error.
        if (!value) {
            break;
        }
        done.push_back(*value);
    }
    connection.SetConnectionState(previous, true);
    if (done.size() != registers.size()) {
        // A failed set reports the writes done before the failure; a failed get reports no values.
        return bridge::RefusalReply(request, error, set ? done : std::vector<RegisterValue>{});
    }
    return bridge::RegistersReply(request, done);
}

std::string BridgeService::CarryControl(const bridge::Request& request) {
    const ControlOutcome outcome = CarryOutControl(session_.Connection(), request.command);
    if (!outcome.ok) {
        return bridge::RefusalReply(request, Flattened(outcome.text));
    }
    if (request.command == kStatusClearCommand) {
        // Picked up by OnRecord, which resets the alarm latch on the next record.
        latch_cleared_ = true;
    }
    return bridge::ControlReply(request, outcome.text);
}

}  // namespace kb70::ctl
