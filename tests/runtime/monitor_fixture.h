#pragma once
// A RuntimeMonitor with a recording sink, a manual clock, a scripted file
// chooser and a temporary folder for log files.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/runtime_monitor.h"
#include "runtime_test_support.h"

namespace kb70::test {

class MonitorFixture : public ::testing::Test {
protected:
    MonitorFixture() {
        clock.Install(options);
        monitor = std::make_unique<RuntimeMonitor>(sink, options);
    }

    // A record numbered `n` whose temperatures follow the number.
    static RuntimeRecord Numbered(uint32_t n) {
        RuntimeRecord r;
        r.gTsCnt = n;
        r.fgTa1 = static_cast<float>(n % 1000) / 4.0f;
        r.g_vin = 24.0f;
        return r;
    }

    void Feed(const RuntimeRecord& record) { monitor->OnRuntimeLine(kRuntimeLineKind, Form7Line(record)); }

    // Starts a recording into `dir`/`name` (the ".txt" rule applies).
    void StartLog(const std::string& name, LogSettings settings = {}) {
        chooser.answers.push_back(dir / name);
        ASSERT_TRUE(monitor->StartLogging(settings, chooser));
    }

    TempDir dir;
    RecordingSink sink;
    ManualClock clock;
    ScriptedChooser chooser;
    RuntimeMonitorOptions options;
    std::unique_ptr<RuntimeMonitor> monitor;
};

}  // namespace kb70::test
