#pragma once
// BridgeService: "kb70ctl bridge", one board on an MQTT broker. It keeps the
// board connected (a port that cannot be opened is tried again, an
// unplugged adapter or a silent board is waited for by the connection
// itself), publishes the retained status on every change, each runtime
// record (at most --rate a second) and the alarm bits that rise or fall,
// and, with --allow-commands, carries out get, set and control requests and
// replies to each.
//
// Threads:
//  - the main thread owns the board session (connection, client, monitor),
//    its timers and the status, and carries out the requests one after the
//    other, with the board's stream off for each as "kb70ctl get" does;
//  - the serial reader thread turns each valid record into the runtime and
//    alarm messages (it alone owns RecordPath) and hands a changed error
//    word to the main thread by a queued call;
//  - the broker client's network thread parses requests (refusing at once
//    what needs no board) and hands them to the main thread by a queued
//    call, by value; it never touches the board.
// Messages go out through MqttClient, which any thread may call.
//
// Ownership: the service owns the broker client and the board session; the
// session is declared last, so the reader thread has ended before the
// client it publishes into goes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/settings.h"
#include "bridge/mqtt_client.h"
#include "bridge/payloads.h"
#include "bridge/record_filters.h"
#include "bridge/requests.h"
#include "bridge/topics.h"
#include "link/board_session.h"
#include "runtime/error_word.h"

namespace kb70::ctl {

class Terminal;
class InterruptWatcher;
class BridgeService;

struct BridgeOptions {
    bridge::MqttSettings mqtt;  // host, port, client id, credentials, TLS, buffer
    std::string broker;         // "mqtt://host:port", for messages
    std::string prefix;         // the topics' prefix
    bridge::BridgeTopics topics;
    std::optional<double> rate;  // records per second; nullopt: every record
    int qos = 1;                 // of the runtime messages
    bool allow_commands = false;
};

// The connection's face for the bridge: status lines and warnings become
// log lines on stderr, and every change lets the service look at the
// board's state again. Main thread.
class BridgeConnectionView final : public ConnectionView {
public:
    explicit BridgeConnectionView(BridgeService& service) : service_(service) {}

    void ShowStatusLine(std::string_view line) override;
    void Redraw() override;
    void ShowWarning(std::string_view text) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void FlashLed(Lamp, int) override {}

private:
    BridgeService& service_;
    std::string logged_;  // the status line logged last
};

class BridgeService : public QObject {
    Q_OBJECT

public:
    // Requests waiting for the board, at most; more are refused as busy.
    static constexpr int kMaxWaitingRequests = 8;
    // How long the end waits for the last messages to reach the broker.
    static constexpr std::chrono::seconds kFinishTimeout{3};
    // A port that cannot be opened is tried again after this.
    static constexpr std::chrono::seconds kReopenDelay{2};

    BridgeService(const GlobalSettings& settings, Terminal& terminal, BridgeOptions options);
    ~BridgeService() override;

    // Runs until SIGINT or SIGTERM; the exit status (0, or 3 when the broker
    // client refuses its settings).
    int Run(InterruptWatcher& interrupt);

    // The board's state may have changed: publishes the status when it has.
    void BoardChanged();
    void Log(std::string_view line);

private:
    // Reader-thread state of the record path.
    struct RecordPath {
        explicit RecordPath(std::optional<double> per_second) : rate(per_second) {}
        bridge::RecordRate rate;
        bridge::AlarmEdges alarms;
        ErrorLatch latch;
        uint64_t decoded = 0;    // valid records since the start
        uint64_t published = 0;  // ... of them let through by the rate
        std::optional<uint32_t> error;
    };

    // Main thread.
    void ConnectBoard();
    bridge::BoardStatus CurrentStatus() const;
    void PublishStatus();
    void OnErrorWord(uint32_t word, std::string text);
    void OnBroker(bool up, const std::string& why);
    void Carry(const bridge::Request& request);
    std::optional<std::string> BoardNotReady() const;
    // Why the board's parameter format lacks the register; nullopt when it has it.
    std::optional<std::string> MissingRegister(const RegisterInfo& info) const;
    std::string CarryRegisters(const bridge::Request& request);
    std::string CarryControl(const bridge::Request& request);
    // Serial reader thread.
    void InstallRecordPath();
    void OnRecord(const RuntimeRecord& record);
    // Network thread.
    void OnMessage(const std::string& topic, const std::string& payload);

    Terminal& terminal_;
    const BridgeOptions options_;
    GlobalSettings settings_;  // the profile's, with the adapter always awaited when unplugged
    const std::string bridge_version_;

    bridge::BoardStatus status_;  // as published last; main thread
    bool connected_once_ = false;
    bool finishing_ = false;  // Run is ending: the board's state is no longer published
    bool port_error_ = false;
    std::string port_error_text_;
    std::optional<uint32_t> error_word_;
    std::string error_text_;
    QTimer reopen_timer_;
    bool broker_up_ = false;
    std::string broker_why_;  // the reason logged last for a broker that is away
    std::string last_error_;  // the client's error logged last
    uint64_t dropped_logged_ = 0;

    std::atomic<int> waiting_requests_{0};  // queued to the main thread, not yet carried out
    // A status-clear went through: the record path's latch starts afresh.
    std::atomic<bool> latch_cleared_{false};
    RecordPath record_path_;  // serial reader thread only

    std::unique_ptr<bridge::MqttClient> mqtt_;
    BridgeConnectionView view_;
    NullRuntimeSink sink_;
    BoardSession session_;  // last: destroyed first
};

}  // namespace kb70::ctl
