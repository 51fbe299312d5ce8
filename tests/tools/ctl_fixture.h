#pragma once
// Runs the real kb70ctl binary for end-to-end tests: a child process with
// its own HOME and XDG_CONFIG_HOME in a temporary folder (so the user's
// profile is never touched) and its working folder there, stdout and stderr
// captured separately, every wait bounded. The simulator, when a test wants
// one, runs in the test process (kb70sim_lib) and the tool is pointed at its
// pty with --port. Test thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "sim/simulator.h"

namespace kb70::test {

struct CtlResult {
    int exit_code = -1;  // -1: crashed or did not finish in time
    std::string out;
    std::string err;
};

inline QCoreApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "ctl_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class CtlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        ASSERT_TRUE(home_.isValid());
        QDir(home_.path()).mkpath(QStringLiteral("config"));
    }

    QString Home() const { return home_.path(); }
    QString Path(const QString& name) const { return home_.filePath(name); }
    std::string StdPath(const char* name) const { return Path(QString::fromLatin1(name)).toStdString(); }

    // Writes PORT (and other entries) into the test's own profile.
    void SetProfile(const QString& key, const QVariant& value) {
        QSettings profile(Path(QStringLiteral("config/Varnholt/ZO_Zivareriz.conf")), QSettings::IniFormat);
        profile.setValue(key, value);
    }

    // Starts the tool in the test's home and profile; the caller waits for it.
    void Start(QProcess& process, const std::vector<std::string>& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home_.path());
        QStringList list;
        for (const std::string& a : args) {
            list << QString::fromStdString(a);
        }
        process.start(QStringLiteral(KB70CTL_PATH), list);
    }

    CtlResult Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        QProcess process;
        Start(process, args);
        CtlResult result;
        if (!process.waitForStarted(10000)) {
            return result;
        }
        process.closeWriteChannel();
        if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
            process.kill();
            process.waitForFinished(5000);
            result.out = process.readAllStandardOutput().toStdString();
            result.err = process.readAllStandardError().toStdString() + "\n<timed out>";
            return result;
        }
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        if (process.exitStatus() == QProcess::NormalExit) {
            result.exit_code = process.exitCode();
        }
        return result;
    }

    // Starts an in-process simulator with fast, immediately clean samples.
    sim::Simulator& StartSimulator(sim::SimOptions options = FastOptions()) {
        simulator_.emplace(options);
        std::string error;
        EXPECT_TRUE(simulator_->Start(&error)) << error;
        return *simulator_;
    }
    static sim::SimOptions FastOptions() {
        sim::SimOptions options;
        options.plant.startup_delay_s = 0;
        return options;
    }
    sim::Simulator& Sim() { return *simulator_; }
    std::string SimPort() const { return simulator_->DevicePath(); }

    // The tool may end before the board has read its last command (the
    // stream switched on or off as it leaves): a bounded wait for the board's
    // stream form; false when it is still another after `timeout`.
    bool StreamFormBecomes(int form, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (simulator_->StreamForm() != form) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Runs the tool against the simulator.
    CtlResult RunOnSim(std::vector<std::string> args, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        args.insert(args.begin(), {"--port", SimPort()});
        return Run(args, timeout);
    }

    static std::string ReadFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return f.readAll().toStdString();
    }

private:
    QTemporaryDir home_;
    std::optional<sim::Simulator> simulator_;
};

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace kb70::test
