// The strip chart: what it draws where, the pen width rule, and that it
// renders its traces only when a sample or a change calls for it.

#include "gui/widgets/scope_ctrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <array>

#include "gui/widgets/colour_ref.h"

namespace kb70::gui {
namespace {

// kBackground equals ColourFromRef(0x5E1E1E), which the last test checks.
const QColor kBackground(30, 30, 94);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

class ScopeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart_.resize(400, 260);
        chart_.SetBackgroundColour(kBackground);
        // The range is 200 wide with its middle at 0.1, so 0.1 lies half-way down and 50.1 a
        // quarter of the way down.
        chart_.SetRange(-99.9f, 100.1f, 2);
        chart_.SetPenWidth(3);
    }

    // Only the given channels drawn, each in its own colour.
    void Only(std::initializer_list<std::pair<int, QColor>> channels) {
        // Every channel that is not listed is disabled and grey, so only the listed ones can
        // colour a probed pixel.
        std::array<bool, kChartChannelCount> enabled{};
        std::array<QColor, kChartChannelCount> colours{};
        colours.fill(QColor(128, 128, 128));
        for (const auto& [channel, colour] : channels) {
            enabled[static_cast<std::size_t>(channel)] = true;
            colours[static_cast<std::size_t>(channel)] = colour;
        }
        chart_.SetChannelsEnabled(enabled);
        chart_.SetChannelColours(colours);
    }

    // The whole history is replaced, so every pixel column draws the value and all other channels
    // are 0.
    void Fill(int channel, double value) {
        for (int i = 0; i < kChartSampleCount; ++i) {
            ChartSample sample{};
            sample[static_cast<std::size_t>(channel)] = value;
            chart_.AddSample(sample);
        }
    }

    QImage Picture() { return chart_.grab().toImage(); }

    // The colour at a fraction of the plot's height (0 top, 1 bottom), mid-width.
    QColor At(const QImage& image, double fraction) {
        const QRect plot = chart_.PlotRect();
        // Fractions span from top+1 to top+1+(height-3), rounded. For example, with a plot height
        // of 203, a fraction of 0.5 lands on top+101.
        const int y = plot.top() + 1 + static_cast<int>(fraction * (plot.height() - 3) + 0.5);
        return image.pixelColor(plot.center().x(), y);
    }

    CTScopeCtrl chart_;
};

TEST_F(ScopeCtrlTest, ValuesMapFromTheTopToTheBottomOfThePlotAndAreClamped) {
    Only({{5, kRed}});
    const struct {
        double value;
        double fraction;
    } cases[] = {{100.1, 0.0}, {250, 0.0}, {0.1, 0.5}, {-99.9, 1.0}, {-400, 1.0}, {50.1, 0.25}};
    for (const auto& c : cases) {
        Fill(5, c.value);
        const QImage image = Picture();
        EXPECT_EQ(At(image, c.fraction), kRed) << c.value;
        // A probe 0.2 of the plot nearer the middle must show background, so the trace is a line
        // and not a filled area.
        EXPECT_EQ(At(image, c.fraction > 0.5 ? c.fraction - 0.2 : c.fraction + 0.2), kBackground) << c.value;
    }
    // The widget's corner is background too.
    EXPECT_EQ(Picture().pixelColor(1, 1), kBackground);
}

TEST_F(ScopeCtrlTest, ChannelZeroIsDrawnLastAndDisabledChannelsNotAtAll) {
    // Both channels draw 40.1 at the same height.
    Only({{0, kRed}, {18, kGreen}});
    for (int i = 0; i < kChartSampleCount; ++i) {
        ChartSample sample{};
        sample[0] = 40.1;
        sample[18] = 40.1;
        chart_.AddSample(sample);
    }
    // Red wins even though channel 0 is listed first, because channel 0 is drawn last.
    EXPECT_EQ(At(Picture(), 0.3), kRed);
    // With channel 0 disabled, the green trace beneath it shows.
    Only({{18, kGreen}});
    EXPECT_EQ(At(Picture(), 0.3), kGreen);
    Only({});
    EXPECT_EQ(At(Picture(), 0.3), kBackground);
}

TEST_F(ScopeCtrlTest, PenWidthStaysWithinOneToTenPixels) {
    // Zero and negative widths become 1, and anything above 10 becomes 10.
    for (const auto& [asked, used] : {std::pair{0, 1}, {-2, 1}, {6, 6}, {25, 10}}) {
        chart_.SetPenWidth(asked);
        EXPECT_EQ(chart_.PenWidth(), used) << asked;
    }
}

TEST_F(ScopeCtrlTest, TracesAreRenderedOnlyWhenASampleOrAChangeAsks) {
    chart_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart_));
    QCoreApplication::processEvents();
    // RenderCount counts trace renders, not paints.
    const int shown = chart_.RenderCount();
    EXPECT_GE(shown, 1);

    // Exposing again only copies from the frame.
    chart_.repaint();
    // repaint() and update() only copy the frame already rendered.
    chart_.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(chart_.RenderCount(), shown);

    // Several samples before the next paint: one render.
    for (int i = 0; i < 5; ++i) {
        chart_.AddSample(ChartSample{});
    }
    // repaint() paints at once, so the five queued samples produce a single render.
    chart_.repaint();
    EXPECT_EQ(chart_.RenderCount(), shown + 1);

    // Nothing is rendered for a hidden chart; the samples are kept.
    chart_.hide();
    ChartSample sample{};
    sample[3] = 42;
    chart_.AddSample(sample);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart_.RenderCount(), shown + 1);
    // The sample still reaches the newest history slot while nothing is rendered.
    EXPECT_EQ(chart_.History().At(3, kChartSampleCount - 1), 42);

    // Setting what it already has changes nothing.
    chart_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart_));
    QCoreApplication::processEvents();
    const int again = chart_.RenderCount();
    // Setting the width and enabled set to the values already in place asks for no render.
    chart_.SetPenWidth(chart_.PenWidth());
    std::array<bool, kChartChannelCount> enabled{};
    for (int i = 0; i < kChartChannelCount; ++i) {
        enabled[static_cast<std::size_t>(i)] = chart_.ChannelEnabled(i);
    }
    chart_.SetChannelsEnabled(enabled);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart_.RenderCount(), again);
}

TEST_F(ScopeCtrlTest, DoubleClickIsReported) {
    chart_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart_));
    QSignalSpy spy(&chart_, &CTScopeCtrl::doubleClicked);
    // The double-click is sent at the plot's centre.
    QTest::mouseDClick(&chart_, Qt::LeftButton, Qt::NoModifier, chart_.PlotRect().center());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(chart_.cursor().shape(), Qt::CrossCursor);
}

TEST(ColourRef, RedIsTheLowByte) {
    // The low byte is red: 0x5E1E1E gives red 0x1E (30) and blue 0x5E (94).
    EXPECT_EQ(ColourFromRef(0x5E1E1E), QColor(30, 30, 94));
    EXPECT_EQ(ColourToRef(QColor(192, 192, 255)), 0xFFC0C0u);
    // Converting to a ref and back returns the same value.
    EXPECT_EQ(ColourToRef(ColourFromRef(0x90DDE8)), 0x90DDE8u);
}

}  // namespace
}  // namespace kb70::gui
