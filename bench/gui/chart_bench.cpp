// Painting cost of the strip chart at 1920 x 1080 with all 19 channels on:
// a new sample (the plot area rendered again and copied out), an expose
// without a new sample (a copy only), and a resize (the background built
// again). Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise, so it measures our painting, not a display server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>

#include <array>
#include <cmath>
#include <cstdlib>

#include "gui/widgets/scope_ctrl.h"

namespace {

using kb70::ChartSample;
using kb70::gui::CTScopeCtrl;

ChartSample Wave(int n) {
    ChartSample sample{};
    for (int i = 0; i < kb70::kChartChannelCount; ++i) {
        sample[static_cast<std::size_t>(i)] = 90.0 * std::sin(n / 9.0 + i * 0.7);
    }
    return sample;
}

// A shown chart of the given size, all channels on, its history full.
struct ShownChart {
    explicit ShownChart(QSize size, int pen) {
        std::array<bool, kb70::kChartChannelCount> all{};
        all.fill(true);
        chart.SetChannelsEnabled(all);
        chart.SetRange(-99.9f, 100.1f, 2);
        chart.SetTopLabel(QStringLiteral("Max"));
        chart.SetBottomLabel(QStringLiteral("Min"));
        chart.SetPenWidth(pen);
        chart.resize(size);
        chart.show();
        // Painting starts once the platform has exposed the window.
        for (int i = 0; i < 1000 && !(chart.windowHandle() && chart.windowHandle()->isExposed()); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        for (int n = 0; n < kb70::kChartSampleCount; ++n) {
            chart.AddSample(Wave(n));
        }
        chart.repaint();
    }
    CTScopeCtrl chart;
};

void BM_SampleRepaint(benchmark::State& state) {
    ShownChart shown(QSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
                     static_cast<int>(state.range(2)));
    int n = 0;
    const int renders = shown.chart.RenderCount();
    for (auto _ : state) {
        shown.chart.AddSample(Wave(n++));
        shown.chart.repaint(shown.chart.PlotRect());
    }
    // Each iteration must have drawn the traces once.
    state.counters["renders_per_sample"] = static_cast<double>(shown.chart.RenderCount() - renders) / n;
}
BENCHMARK(BM_SampleRepaint)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 6})
    ->Args({640, 360, 2})
    ->Unit(benchmark::kMillisecond);

void BM_ExposeRepaint(benchmark::State& state) {
    ShownChart shown(QSize(1920, 1080), 2);
    for (auto _ : state) {
        shown.chart.repaint();
    }
}
BENCHMARK(BM_ExposeRepaint)->Unit(benchmark::kMillisecond);

void BM_ResizeRepaint(benchmark::State& state) {
    ShownChart shown(QSize(1920, 1080), 2);
    bool wide = false;
    for (auto _ : state) {
        shown.chart.resize(wide ? QSize(1920, 1080) : QSize(1900, 1060));
        wide = !wide;
        shown.chart.repaint();
    }
}
BENCHMARK(BM_ResizeRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
