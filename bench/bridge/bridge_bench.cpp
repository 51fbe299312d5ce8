// bridge_bench: a lab of simulated boards on one broker, as the bridge's
// README section sets it up: N simulated boards (in this process, each on
// its pty, 20 records a second by default), one "kb70ctl bridge" process per
// board, one local mosquitto, and a subscriber on kb70/#.
//
// It measures, over the run:
//   - records received by the subscriber against records the bridges
//     decoded (each bridge says how many when it ends): the lost records;
//   - the latency from decoding (the record's "time") to the subscriber,
//     p50, p99 and the largest (the record's time is in whole milliseconds,
//     so the figures are up to a millisecond high);
//   - the CPU time of each bridge process as a share of one core.
//
// Not a test: run it by hand on a release build, e.g.
//   build/release/bench/bridge/bridge_bench --seconds 60 --boards 10 --rate 20
// Exit status 0 when no record was lost.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>
#include <csignal>

#include "sim/simulator.h"
#include "support/broker_fixture.h"

namespace {

using namespace std::chrono_literals;
using kb70::test::MqttProbe;
using kb70::test::ProbeMessage;
using kb70::test::TestBroker;

struct Options {
    int seconds = 60;
    int boards = 10;
    double rate = 20;  // records a second per board
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds") {
            options.seconds = std::atoi(value);
        } else if (name == "--boards") {
            options.boards = std::atoi(value);
        } else if (name == "--rate") {
            options.rate = std::atof(value);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || options.seconds < 1 || options.boards < 1 || options.rate <= 0) {
        return std::nullopt;
    }
    return options;
}

// User and system CPU time of a process, in seconds.
double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name in parentheses; utime and stime are the 14th and 15th.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

QJsonObject Json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: bridge_bench [--seconds 60] [--boards 10] [--rate 20]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bridge_bench: no temporary folder\n");
        return 1;
    }
    const std::string root = folder.path().toStdString();

    TestBroker broker(root, {});
    std::string error;
    if (!broker.Start(&error)) {
        std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
        return 1;
    }
    MqttProbe subscriber(broker.Port(), "bridge-bench");
    if (!subscriber.Subscribe("kb70/#")) {
        std::fprintf(stderr, "bridge_bench: the subscriber cannot subscribe\n");
        return 1;
    }

    std::vector<std::unique_ptr<kb70::sim::Simulator>> boards;
    std::vector<std::unique_ptr<QProcess>> bridges;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", folder.path());
    environment.insert("XDG_CONFIG_HOME", folder.path() + "/config");
    for (int i = 0; i < options->boards; ++i) {
        kb70::sim::SimOptions sim;
        sim.lines_per_second = options->rate;
        sim.plant.startup_delay_s = 0;
        sim.link_path = root + "/board" + std::to_string(i);
        boards.push_back(std::make_unique<kb70::sim::Simulator>(sim));
        if (!boards.back()->Start(&error)) {
            std::fprintf(stderr, "bridge_bench: simulator: %s\n", error.c_str());
            return 1;
        }
        auto bridge = std::make_unique<QProcess>();
        bridge->setProcessEnvironment(environment);
        bridge->setStandardErrorFile(QString::fromStdString(root + "/bridge" + std::to_string(i) + ".log"));
        bridge->setStandardOutputFile(QProcess::nullDevice());
        bridge->start(KB70CTL_PATH, {"--port", QString::fromStdString(sim.link_path), "bridge", "--broker",
                                     QString::fromStdString(broker.Url()), "--name", QString("board%1").arg(i)});
        if (!bridge->waitForStarted(10000)) {
            std::fprintf(stderr, "bridge_bench: kb70ctl does not start: %s\n", KB70CTL_PATH);
            return 1;
        }
        bridges.push_back(std::move(bridge));
    }

    // Every board streaming before the clock starts.
    for (int i = 0; i < options->boards; ++i) {
        const std::string topic = "kb70/board" + std::to_string(i) + "/status";
        const auto streaming = subscriber.WaitFor(
            topic, [](const ProbeMessage& m) { return Json(m.payload).value("connection") == "streaming"; }, nullptr,
            60s);
        if (!streaming) {
            std::fprintf(stderr, "bridge_bench: board %d does not stream\n", i);
            return 1;
        }
    }
    std::vector<double> cpu_start;
    for (const auto& bridge : bridges) {
        cpu_start.push_back(CpuSeconds(bridge->processId()));
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options->seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> cpu_share;
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        cpu_share.push_back(100.0 * (CpuSeconds(bridges[i]->processId()) - cpu_start[i]) / wall);
    }

    // The bridges end and say how many records they decoded.
    for (const auto& bridge : bridges) {
        ::kill(static_cast<pid_t>(bridge->processId()), SIGTERM);
    }
    uint64_t decoded = 0;
    std::map<int, uint64_t> decoded_by_board;
    const QRegularExpression stopped("stopped after (\\d+) records");
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        bridges[i]->waitForFinished(30000);
        QFile log(QString::fromStdString(root + "/bridge" + std::to_string(i) + ".log"));
        log.open(QIODevice::ReadOnly);
        const QRegularExpressionMatch match = stopped.match(QString::fromUtf8(log.readAll()));
        decoded_by_board[static_cast<int>(i)] = match.hasMatch() ? match.captured(1).toULongLong() : 0;
        decoded += decoded_by_board[static_cast<int>(i)];
    }

    // What reached the subscriber: distinct records per board, and their latency.
    uint64_t received = 0;
    std::vector<double> latency_ms;
    for (int i = 0; i < options->boards; ++i) {
        const std::string topic = "kb70/board" + std::to_string(i) + "/runtime";
        const std::vector<ProbeMessage> messages = subscriber.WaitForCount(topic, decoded_by_board[i], 10s);
        std::set<qint64> readouts;
        for (const ProbeMessage& m : messages) {
            const QJsonObject record = Json(m.payload);
            readouts.insert(record.value("readout").toInteger());
            const QDateTime made = QDateTime::fromString(record.value("time").toString(), Qt::ISODateWithMs);
            const auto arrived = std::chrono::duration_cast<std::chrono::microseconds>(m.received.time_since_epoch());
            latency_ms.push_back(static_cast<double>(arrived.count()) / 1000.0 -
                                 static_cast<double>(made.toMSecsSinceEpoch()));
        }
        received += readouts.size();
    }
    const uint64_t lost = decoded > received ? decoded - received : 0;

    std::printf("bridge_bench: %d boards, %g records/s each, %d s, one local mosquitto\n", options->boards,
                options->rate, options->seconds);
    std::printf("  records decoded by the bridges  %llu\n", static_cast<unsigned long long>(decoded));
    std::printf("  records received (distinct)     %llu\n", static_cast<unsigned long long>(received));
    std::printf("  records lost                    %llu\n", static_cast<unsigned long long>(lost));
    std::printf(
        "  latency decode -> subscriber    p50 %.1f ms, p99 %.1f ms, max %.1f ms (up to 1 ms high: the\n"
        "                                  record's time is in whole milliseconds)\n",
        Percentile(latency_ms, 0.5), Percentile(latency_ms, 0.99),
        latency_ms.empty() ? 0.0 : *std::max_element(latency_ms.begin(), latency_ms.end()));
    double sum = 0;
    for (const double share : cpu_share) {
        sum += share;
    }
    std::printf("  CPU of one bridge               mean %.2f %%, max %.2f %% of one core\n",
                sum / static_cast<double>(cpu_share.size()), *std::max_element(cpu_share.begin(), cpu_share.end()));
    return lost == 0 ? 0 : 1;
}
