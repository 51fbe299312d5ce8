// "kb70ctl bridge" end to end: the real binary between the in-process
// simulator and a real mosquitto broker that each test starts on a free
// loopback port, watched by a probe client. The broker outage test takes
// about ten seconds (the simulator streams five seconds' worth of records
// while the broker is down); the others a few seconds each.

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ctl_fixture.h"
#include "params/registers.h"
#include "support/broker_fixture.h"

namespace kb70::test {
namespace {

constexpr std::chrono::milliseconds kWait = 20s;
const std::string kPrefix = "kb70/bench1";

QJsonObject Json(const ProbeMessage& message) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(message.payload)).object();
}

std::string Field(const ProbeMessage& message, const char* name) {
    return Json(message).value(name).toVariant().toString().toStdString();
}

// A status message whose "connection" is `connection`.
std::function<bool(const ProbeMessage&)> Connection(const std::string& connection) {
    return [connection](const ProbeMessage& m) { return Field(m, "connection") == connection; };
}

std::function<bool(const ProbeMessage&)> Offline() {
    return [](const ProbeMessage& m) { return m.payload == R"({"online":false})"; };
}

// A kb70ctl bridge process: its stderr read as it comes, stopped by a signal.
class BridgeProcess {
public:
    QProcess& Process() { return process_; }

    // Waits until stderr holds `text`.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = kWait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (log_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || process_.state() == QProcess::NotRunning) {
                log_ += process_.readAllStandardError().toStdString();
                return log_.find(text) != std::string::npos;
            }
            process_.waitForReadyRead(50);
            log_ += process_.readAllStandardError().toStdString();
        }
        return true;
    }

    // Sends `signal` and returns the exit status (-1: killed or still running).
    int Stop(int signal = SIGTERM) {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), signal);
            process_.waitForFinished(15000);
        }
        log_ += process_.readAllStandardError().toStdString();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    const std::string& Log() const { return log_; }

    ~BridgeProcess() { Stop(SIGKILL); }

private:
    QProcess process_;
    std::string log_;
};

class BridgeTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(QDir(Home()).mkpath("broker"));
    }

    // Starts the broker (it is stopped with the test).
    TestBroker& StartBroker(TestBroker::Options options = {}) {
        broker_.emplace(Path("broker").toStdString(), std::move(options));
        std::string error;
        EXPECT_TRUE(broker_->Start(&error)) << error;
        return *broker_;
    }

    // Starts "kb70ctl --port PORT bridge --broker URL --name bench1 ARGS...".
    void StartBridge(BridgeProcess& bridge, const std::vector<std::string>& args, std::string port = {},
                     std::string url = {}) {
        std::vector<std::string> all = {"--port", port.empty() ? SimPort() : port, "bridge", "--broker",
                                        url.empty() ? broker_->Url() : url};
        if (std::find(args.begin(), args.end(), "--name") == args.end()) {
            all.insert(all.end(), {"--name", "bench1"});
        }
        all.insert(all.end(), args.begin(), args.end());
        Start(bridge.Process(), all);
        ASSERT_TRUE(bridge.Process().waitForStarted(10000));
    }

    // A probe subscribed to the bridge's topics.
    std::unique_ptr<MqttProbe> Probe(const std::string& id = "probe", bool clean = true) {
        auto probe = std::make_unique<MqttProbe>(broker_->Port(), id, clean);
        EXPECT_TRUE(probe->Subscribe(kPrefix + "/#"));
        return probe;
    }

    std::optional<TestBroker> broker_;
};

TEST_F(BridgeTest, StatusIsRetainedAndTheLastWillSaysOffline) {
    StartSimulator();
    StartBroker();
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        BridgeProcess bridge;
        StartBridge(bridge, {});
        ASSERT_TRUE(bridge.WaitForLog("connected to the broker")) << bridge.Log();
        // A late subscriber still learns the board's state: the status is retained.
        {
            MqttProbe watcher(broker_->Port(), "watcher");
            ASSERT_TRUE(watcher.Subscribe(kPrefix + "/#"));
            const auto status = watcher.WaitFor(kPrefix + "/status", Connection("streaming"));
            ASSERT_TRUE(status) << bridge.Log();
            const QJsonObject object = Json(*status);
            EXPECT_TRUE(object.value("online").toBool());
            EXPECT_EQ(object.value("version").toString(), "KB70 Regulator v2.15");
            EXPECT_EQ(object.value("format_tag").toString(), "PRMF_v1.7a");
            EXPECT_EQ(object.value("port").toString().toStdString(), SimPort());
            EXPECT_TRUE(object.value("bridge").toString().startsWith("kb70ctl ("));
            EXPECT_FALSE(object.value("commands").toBool());
        }
        const int code = bridge.Stop(signal);
        if (signal == SIGTERM) {
            EXPECT_EQ(code, 0) << bridge.Log();
        }
        // A clean end leaves the offline status; a killed bridge, its last will.
        MqttProbe late(broker_->Port(), "late");
        ASSERT_TRUE(late.Subscribe(kPrefix + "/status"));
        ASSERT_TRUE(late.WaitFor(kPrefix + "/status", Offline()));
        // ... and it stays: whoever comes now is told at once.
        MqttProbe later(broker_->Port(), "later");
        ASSERT_TRUE(later.Subscribe(kPrefix + "/status"));
        const auto retained = later.WaitFor(kPrefix + "/status", [](const ProbeMessage&) { return true; });
        ASSERT_TRUE(retained);
        EXPECT_TRUE(retained->retained);
        EXPECT_EQ(retained->payload, R"({"online":false})");
    }
}

TEST_F(BridgeTest, RuntimeRecordsCarryTheMonitorFieldsAndAlarmsTheirEdges) {
    StartSimulator();
    StartBroker();
    auto probe = Probe();
    BridgeProcess bridge;
    StartBridge(bridge, {});

    const std::vector<ProbeMessage> records = probe->WaitForCount(kPrefix + "/runtime", 30);
    ASSERT_GE(records.size(), 30u) << bridge.Log();
    const QStringList monitor_fields = {"Fan1",  "Fan2",    "I(main)", "Main",      "Sp1", "T1",     "T2",
                                        "T3",    "T4",      "Tr1",     "Uext.ctrl", "Uin", "alarms", "counter",
                                        "error", "readout", "status",  "time",      "unit"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QJsonObject object = Json(records[i]);
        EXPECT_EQ(object.keys(), monitor_fields);
        if (i > 0) {
            // Every record of the board, in order.
            const QJsonObject before = Json(records[i - 1]);
            EXPECT_EQ(object.value("counter").toInteger(), before.value("counter").toInteger() + 1);
            EXPECT_EQ(object.value("readout").toInteger(), before.value("readout").toInteger() + 1);
        }
    }

    Sim().InjectErrorBits(1u << 4);  // Uin to high
    const auto rise =
        probe->WaitFor(kPrefix + "/alarm", [](const ProbeMessage& m) { return Field(m, "event") == "rise"; });
    ASSERT_TRUE(rise);
    EXPECT_EQ(Json(*rise).value("bit").toInt(), 4);
    EXPECT_EQ(Field(*rise, "text"), "Uin to high");
    const auto status = probe->WaitFor(kPrefix + "/status", [](const ProbeMessage& m) {
        return Field(m, "error_text").find("[Uin to high]") != std::string::npos;
    });
    EXPECT_TRUE(status);
    Sim().InjectErrorBits(0);
    const auto fall =
        probe->WaitFor(kPrefix + "/alarm", [](const ProbeMessage& m) { return Field(m, "event") == "fall"; });
    ASSERT_TRUE(fall);
    EXPECT_EQ(Json(*fall).value("bit").toInt(), 4);
    EXPECT_EQ(probe->Messages(kPrefix + "/alarm").size(), 2u);
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
}

TEST_F(BridgeTest, RequestsAreCarriedOutOrRefusedAndAnsweredWithTheirIds) {
    StartSimulator();
    TestBroker::Options options;
    options.log_subscriptions = true;
    StartBroker(options);
    auto probe = Probe();
    BridgeProcess bridge;
    StartBridge(bridge, {"--allow-commands"});
    ASSERT_TRUE(probe->WaitFor(kPrefix + "/status", Connection("streaming"))) << bridge.Log();

    const struct {
        const char* topic;
        const char* request;
        bool ok;
        const char* reply;  // a piece of the reply
    } cases[] = {
        {"get", R"({"id":"1","registers":["SetPoint","regflags"]})", true, R"("name":"SetPoint")"},
        {"set", R"({"id":"2","set":{"SetPoint":18.5}})", true, R"("value":18.5)"},
        {"set", R"({"id":"3","set":{"SetPoint":999}})", false,
         "Register 0 SetPoint takes a value from -100 to 200 °C, not '999'"},
        {"set", R"({"id":"4","set":{"VintOver":1}})", false, "service-mode register (add --service)"},
        {"get", R"({"id":"5","registers":["NoSuch"]})", false, "no register 'NoSuch'"},
        {"control", R"({"id":"6","command":"stop"})", true, R"("result":"Stop regulator")"},
        {"control", R"({"id":"7","command":"selfdestruct"})", false, "no control command 'selfdestruct'"},
        {"get", R"({"registers":["SetPoint"]})", false, R"("id":null)"},
    };
    for (const auto& c : cases) {
        probe->Publish(kPrefix + "/cmd/" + c.topic, c.request);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Refusals that need no board come at once, the others in turn: by id.
        const QJsonValue id = QJsonDocument::fromJson(c.request).object().value("id");
        const auto reply = probe->WaitFor(kPrefix + "/reply", [&](const ProbeMessage& m) {
            return Json(m).value("id") == (id.isUndefined() ? QJsonValue() : id);
        });
        ASSERT_TRUE(reply) << bridge.Log();
        EXPECT_EQ(Json(*reply).value("ok").toBool(), c.ok) << reply->payload;
        EXPECT_NE(reply->payload.find(c.reply), std::string::npos) << reply->payload;
    }
    EXPECT_EQ(probe->Messages(kPrefix + "/reply").size(), std::size(cases));
    EXPECT_EQ(Sim().RegisterFloat(0), 18.5f);
    EXPECT_EQ(*Sim().RegisterBits(13) & kRegAutostart, 0u);
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
    broker_->Stop();
    EXPECT_NE(broker_->Log().find(kPrefix + "/cmd/set"), std::string::npos) << broker_->Log();
}

// The status names the most important condition since the last clear; a
// status-clear request starts that afresh while a condition still stands.
TEST_F(BridgeTest, StatusClearLeavesOnlyWhatStillStands) {
    StartSimulator();
    StartBroker();
    auto probe = Probe();
    BridgeProcess bridge;
    StartBridge(bridge, {"--allow-commands"});
    ASSERT_TRUE(probe->WaitFor(kPrefix + "/status", Connection("streaming"))) << bridge.Log();
    const auto status_names = [&](const char* text) {
        return probe->WaitFor(kPrefix + "/status", [text](const ProbeMessage& m) {
            return Field(m, "error_text").find(text) != std::string::npos;
        });
    };

    Sim().InjectErrorBits((1u << 3) | (1u << 4));  // Regulator overload, Uin to high
    ASSERT_TRUE(status_names("[Regulator overload]")) << bridge.Log();
    Sim().InjectErrorBits(1u << 4);  // the overload is over, still latched
    probe->Publish(kPrefix + "/cmd/control", R"({"id":"1","command":"status-clear"})");
    const auto reply = probe->WaitFor(kPrefix + "/reply", [](const ProbeMessage&) { return true; });
    ASSERT_TRUE(reply) << bridge.Log();
    EXPECT_TRUE(Json(*reply).value("ok").toBool()) << reply->payload;
    EXPECT_TRUE(status_names("[Uin to high]")) << bridge.Log();
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
}

TEST_F(BridgeTest, WithoutAllowCommandsTheRequestTopicsAreNotSubscribed) {
    StartSimulator();
    TestBroker::Options options;
    options.log_subscriptions = true;
    StartBroker(options);
    auto probe = Probe();
    BridgeProcess bridge;
    StartBridge(bridge, {});
    const auto status = probe->WaitFor(kPrefix + "/status", Connection("streaming"));
    ASSERT_TRUE(status) << bridge.Log();
    EXPECT_FALSE(Json(*status).value("commands").toBool());
    // The bridge subscribes before it publishes: by now its subscriptions are in the log.
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
    broker_->Stop();
    const std::string log = broker_->Log();
    EXPECT_NE(log.find(" " + kPrefix + "/#"), std::string::npos) << log;  // the probe's: the log works
    EXPECT_EQ(log.find("/cmd/"), std::string::npos) << log;
}

TEST_F(BridgeTest, BrokerOutageLosesNoRecordWithinTheBuffer) {
    StartSimulator();
    TestBroker::Options options;
    options.persistent = true;  // the probe's session and what is queued for it outlive the restart
    StartBroker(options);
    auto probe = Probe("outage-probe", false);
    BridgeProcess bridge;
    StartBridge(bridge, {});
    ASSERT_GE(probe->WaitForCount(kPrefix + "/runtime", 10).size(), 10u) << bridge.Log();

    broker_->Stop();
    ASSERT_TRUE(bridge.WaitForLog("is away")) << bridge.Log();
    // Five seconds of the board's records (20 a second) go by without a broker.
    ASSERT_TRUE(Sim().WaitForStreamedLines(Sim().StreamedLines() + 100, kWait));
    const uint64_t streamed_by_restart = Sim().StreamedLines();
    std::string error;
    ASSERT_TRUE(broker_->Start(&error)) << error;

    // Until a record from after the restart has come.
    const auto late = probe->WaitFor(
        kPrefix + "/runtime",
        [&](const ProbeMessage& m) {
            return Json(m).value("counter").toInteger() > static_cast<qint64>(streamed_by_restart);
        },
        nullptr, kWait);
    ASSERT_TRUE(late) << bridge.Log();
    std::set<qint64> counters;
    qint64 highest = 0;
    for (const ProbeMessage& m : probe->Messages(kPrefix + "/runtime")) {
        const qint64 counter = Json(m).value("counter").toInteger();
        // In order; at least once means a message the broker took just
        // before it went down may come again.
        EXPECT_TRUE(counter > highest || counters.count(counter) != 0) << counter << " after " << highest;
        counters.insert(counter);
        highest = std::max(highest, counter);
    }
    EXPECT_EQ(static_cast<qint64>(counters.size()), *counters.rbegin() - *counters.begin() + 1)
        << "records lost between " << *counters.begin() << " and " << *counters.rbegin();
    EXPECT_TRUE(bridge.WaitForLog("connected to the broker", kWait));
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
}

TEST_F(BridgeTest, AnUnpluggedBoardIsWaitedForAndTheStreamResumes) {
    sim::SimOptions sim_options = FastOptions();
    sim_options.link_path = Path("kb70").toStdString();
    StartSimulator(sim_options);
    StartBroker();
    auto probe = Probe();
    BridgeProcess bridge;
    StartBridge(bridge, {}, sim_options.link_path);
    std::size_t from = 0;
    ASSERT_TRUE(probe->WaitFor(kPrefix + "/status", Connection("streaming"), &from)) << bridge.Log();
    ASSERT_FALSE(probe->WaitForCount(kPrefix + "/runtime", 5).empty());

    ASSERT_TRUE(Sim().Unplug());
    const auto gone = probe->WaitFor(kPrefix + "/status", Connection("unplugged"), &from);
    ASSERT_TRUE(gone) << bridge.Log();
    EXPECT_NE(Field(*gone, "message").find("waiting for it to return"), std::string::npos);
    const qint64 readouts = static_cast<qint64>(probe->Messages(kPrefix + "/runtime").size());

    std::string error;
    ASSERT_TRUE(Sim().Plug(&error)) << error;
    EXPECT_TRUE(probe->WaitFor(kPrefix + "/status", Connection("streaming"), &from)) << bridge.Log();
    EXPECT_TRUE(probe->WaitFor(kPrefix + "/runtime",
                               [&](const ProbeMessage& m) { return Json(m).value("readout").toInteger() > readouts; }));
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
}

// Runs openssl; false with its output in *error.
bool OpenSsl(const QString& folder, const QStringList& args, std::string* error) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = "openssl " + args.join(' ').toStdString() + ": " + process.errorString().toStdString() + " " +
                 process.readAll().toStdString() + " (scripts/setup.sh installs openssl)";
        return false;
    }
    return true;
}

// A test authority, a server certificate it signed for localhost and
// 127.0.0.1, and a second authority that signed nothing, in `folder`.
bool MakeTestPki(const QString& folder, std::string* error) {
    QFile ext(folder + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly)) {
        *error = "cannot write " + ext.fileName().toStdString();
        return false;
    }
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    const QStringList key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const QStringList authority = QStringList{"req", "-x509", "-days", "2"} + key;
    const QStringList steps[] = {
        authority + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=kb70 test authority"},
        authority + QStringList{"-keyout", "other.key", "-out", "other.crt", "-subj", "/CN=kb70 other authority"},
        QStringList{"req"} + key + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.crt", "-days", "2", "-extfile", "server.ext"},
    };
    for (const QStringList& args : steps) {
        if (!OpenSsl(folder, args, error)) {
            return false;
        }
    }
    return true;
}

TEST_F(BridgeTest, TlsTrustsOnlyTheGivenAuthority) {
    const QString pki = Path("pki");
    ASSERT_TRUE(QDir().mkpath(pki));
    std::string error;
    ASSERT_TRUE(MakeTestPki(pki, &error)) << error;

    StartSimulator();
    TestBroker::Options options;
    options.tls = TlsFiles{(pki + "/ca.crt").toStdString(), (pki + "/server.crt").toStdString(),
                           (pki + "/server.key").toStdString()};
    StartBroker(options);
    auto probe = Probe();  // on the plain listener
    const std::string tls_url = "mqtts://localhost:" + std::to_string(broker_->TlsPort());

    BridgeProcess trusting;
    StartBridge(trusting, {"--tls-ca", (pki + "/ca.crt").toStdString()}, {}, tls_url);
    EXPECT_TRUE(probe->WaitFor(kPrefix + "/status", Connection("streaming"))) << trusting.Log();

    // The other authority: the broker's certificate is refused, the bridge
    // says so and goes on trying (its board is not there either).
    BridgeProcess doubting;
    StartBridge(doubting, {"--name", "doubting", "--tls-ca", (pki + "/other.crt").toStdString()},
                Path("no-such-port").toStdString(), tls_url);
    EXPECT_TRUE(doubting.WaitForLog("certificate verify failed")) << doubting.Log();
    EXPECT_EQ(doubting.Stop(), 0) << doubting.Log();
    EXPECT_EQ(doubting.Log().find("connected to the broker"), std::string::npos) << doubting.Log();
    EXPECT_EQ(trusting.Stop(), 0) << trusting.Log();
}

TEST_F(BridgeTest, ThePasswordComesFromAFileAndNeverShows) {
    const QString passwords = Path("broker/passwords");
    const std::string mosquitto_passwd = FindProgram("mosquitto_passwd");
    ASSERT_FALSE(mosquitto_passwd.empty()) << "mosquitto_passwd is not installed (scripts/setup.sh installs mosquitto)";
    QProcess make;
    make.start(QString::fromStdString(mosquitto_passwd), {"-b", "-c", passwords, "kb70", "s3cret-pw"});
    ASSERT_TRUE(make.waitForFinished(10000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    TestBroker::Options options;
    options.password_file = passwords.toStdString();
    StartBroker(options);

    auto password_file = [&](const char* name, const char* text, mode_t mode) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ::chmod(file.fileName().toLocal8Bit().constData(), mode);
        return file.fileName().toStdString();
    };
    const std::string right = password_file("right", "s3cret-pw\n", 0600);
    const std::string wrong = password_file("wrong", "guess\n", 0600);
    const std::string open = password_file("open", "s3cret-pw\n", 0644);
    const std::string no_port = Path("no-such-port").toStdString();

    BridgeProcess allowed;
    StartBridge(allowed, {"--username", "kb70", "--password-file", right}, no_port);
    EXPECT_TRUE(allowed.WaitForLog("connected to the broker")) << allowed.Log();
    BridgeProcess refused;
    StartBridge(refused, {"--name", "refused", "--username", "kb70", "--password-file", wrong}, no_port);
    EXPECT_TRUE(refused.WaitForLog("refused the connection")) << refused.Log();
    EXPECT_EQ(allowed.Stop(), 0);
    EXPECT_EQ(refused.Stop(), 0);
    EXPECT_EQ(allowed.Log().find("s3cret"), std::string::npos) << allowed.Log();

    // Refused before anything is opened.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"--password", "s3cret-pw"}, 2, "never taken on the command line"},
        {{"--password=s3cret-pw"}, 2, "never taken on the command line"},
        {{"--username", "kb70", "--password-file", open}, 3, "open to every user"},
        {{"--password-file", right}, 2, "needs --username"},
        {{"--username", "kb70", "--password-file", Path("missing").toStdString()}, 3, "does not exist"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", no_port, "bridge", "--broker", broker_->Url()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CtlResult result = Run(args, 20s);
        EXPECT_EQ(result.exit_code, c.code) << c.args[0] << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ((result.out + result.err).find("s3cret"), std::string::npos) << result.err;
    }
}

TEST_F(BridgeTest, BadAddressesTopicsAndOptionsAreRefusedBeforeAnythingOpens) {
    const CtlResult help = Run({"bridge", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: kb70ctl [options] bridge --broker")) << help.out;

    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 2, "--broker mqtt://HOST[:PORT] is needed"},
        {{"--broker", "http://broker.lab"}, 2, "mqtt:// or mqtts://"},
        {{"--broker", "mqtt://kb70:secret@broker.lab"}, 2, "--password-file"},
        {{"--broker", "mqtt://broker.lab", "--topic", "kb70/#"}, 2, "wildcard '#'"},
        {{"--broker", "mqtt://broker.lab", "--name", "rack+1"}, 2, "wildcard '+'"},
        {{"--broker", "mqtt://broker.lab", "--name", "rack/1"}, 2, "holds '/'"},
        {{"--broker", "mqtt://broker.lab", "--topic", "$SYS/kb70"}, 2, "starts with '$'"},
        {{"--broker", "mqtt://broker.lab", "--rate", "0"}, 2, "--rate takes records per second"},
        {{"--broker", "mqtt://broker.lab", "--qos", "2"}, 2, "--qos takes a number from 0 to 1"},
        {{"--broker", "mqtt://broker.lab", "--buffer", "0"}, 2, "--buffer takes a number"},
        {{"--broker", "mqtt://broker.lab", "--tls-cert", "c.pem"}, 2, "--tls-cert and --tls-key go together"},
        {{"--broker", "mqtt://broker.lab", "--tls-ca", "missing.pem"}, 3, "cannot read the TLS authority file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", "/dev/null", "bridge"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CtlResult result = Run(args, 20s);
        EXPECT_EQ(result.exit_code, c.code) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace kb70::test
