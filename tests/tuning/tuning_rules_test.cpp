// The tuning computation from synthetic signals: the relay tracker against a
// relay with hysteresis driving a sine-like swing, the ultimate gain with its
// hysteresis correction, the rules' gains in the board's form, clamping, the
// derivative's noise check, the noise estimate and the step figures.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tuning/relay_analysis.h"
#include "tuning/step_metrics.h"
#include "tuning/tuning_rules.h"

namespace kb70::tuning {
namespace {

constexpr double kPi = std::numbers::pi;

// Tr1 swings around the set point as a sine of amplitude a and period pu;
// the output follows a relay of amplitude d with hysteresis h (heats below
// -h, cools above +h, keeps its state between). The first quarter period the
// relay is off, as a board that just switched to Algo.
std::vector<TuneSample> RelaySignal(double a, double pu, double d, double h, double seconds, double ts = 0.01,
                                    double growth = 0.0) {
    std::vector<TuneSample> samples;
    double state = 0;
    for (double t = 0; t < seconds; t += ts) {
        const double amplitude = a * (1.0 + growth * t / pu);
        const double e = amplitude * std::sin(2 * kPi * t / pu);
        if (e < -h) {
            state = d;
        } else if (e > h) {
            state = -d;
        }
        samples.push_back({t, 20.0 + e, 20.0, state, 0});
    }
    return samples;
}

TEST(UltimateGainTest, HysteresisCorrectionAndRefusal) {
    struct Case {
        double a, d, h;
        std::optional<double> ku;
    };
    const Case cases[] = {
        {0.5, 50, 0.0, 4 * 50 / (kPi * 0.5)},    // plain relay
        {0.5, 50, 0.3, 4 * 50 / (kPi * 0.4)},    // sqrt(0.25 - 0.09) = 0.4
        {0.2, 25, 0.12, 4 * 25 / (kPi * 0.16)},  // sqrt(0.04 - 0.0144) = 0.16
        {0.1, 50, 0.1, std::nullopt},            // a = h: nothing measured
        {0.05, 50, 0.1, std::nullopt},           // a < h
        {0.5, 0, 0.1, std::nullopt},             // no output swing
    };
    for (const Case& c : cases) {
        const std::optional<double> ku = UltimateGain(c.a, c.d, c.h);
        ASSERT_EQ(ku.has_value(), c.ku.has_value()) << c.a << " " << c.h;
        if (ku) {
            EXPECT_NEAR(*ku, *c.ku, 1e-9 * *c.ku);
        }
    }
}

TEST(RelayTrackerTest, MeasuresPeriodAmplitudesAndSwitchingLevel) {
    struct Case {
        double a, pu, d, h;
    };
    const Case cases[] = {{0.25, 8.5, 50, 0.1}, {2.6, 37, 40, 0.11}, {0.4, 1.2, 25, 0.3}};
    for (const Case& c : cases) {
        RelayTracker tracker;
        for (const TuneSample& s : RelaySignal(c.a, c.pu, c.d, c.h, 8 * c.pu, c.pu / 2000)) {
            tracker.Add(s);
        }
        ASSERT_TRUE(tracker.Settled()) << c.pu;
        std::string why;
        const std::optional<RelayMeasurement> m = tracker.Measure(&why);
        ASSERT_TRUE(m) << why;
        EXPECT_EQ(m->cycles, 4);
        EXPECT_NEAR(m->pu, c.pu, 0.01 * c.pu);
        EXPECT_NEAR(m->a, c.a, 0.01 * c.a);
        EXPECT_NEAR(m->d, c.d, 1e-9);
        EXPECT_NEAR(m->h, c.h, 0.02 * c.a);
        EXPECT_NEAR(m->ku, *UltimateGain(c.a, c.d, c.h), 0.03 * m->ku);
    }
}

TEST(RelayTrackerTest, GrowingSwingIsNotSettledAndTooSmallASwingIsRefused) {
    RelayTracker growing;
    for (const TuneSample& s : RelaySignal(0.3, 5, 50, 0.1, 40, 0.01, 0.2)) {
        growing.Add(s);
    }
    EXPECT_GE(growing.Cycles(), 4);
    EXPECT_FALSE(growing.Settled());

    // Tr1 clipped to +-0.1 while the relay switches there: a = h = 0.1.
    RelayTracker flat;
    for (TuneSample s : RelaySignal(0.4, 5, 50, 0.3, 40)) {
        s.tr1 = 20.0 + (s.tr1 > 20.0 ? 0.1 : -0.1);
        flat.Add(s);
    }
    std::string why;
    EXPECT_FALSE(flat.Measure(&why).has_value());
    EXPECT_NE(why.find("hysteresis"), std::string::npos) << why;
}

TEST(TuningRulesTest, KnownKuAndPuGiveKnownBoardGains) {
    struct Case {
        TuningRule rule;
        double kp, ki, kd;
    };
    // Ku = 100 %/C, Pu = 10 s.
    const Case cases[] = {
        {TuningRule::NoOvershoot, 31.25, 31.25 / 120.0, 31.25 * 10.0 / 5.0},
        {TuningRule::SomeOvershoot, 100 / 2.2, 100 / 2.2 / 22.0, 100 / 2.2 * 10.0 / 6.3},
        {TuningRule::ZieglerNichols, 60, 12, 75},
    };
    RelayMeasurement m;
    m.ku = 100;
    m.pu = 10;
    for (const Case& c : cases) {
        const TuningResult r = ComputeTuning({m, {}, 0.05, 3}, c.rule);
        EXPECT_NEAR(r.gains.kp, c.kp, 1e-9) << RuleName(c.rule);
        EXPECT_NEAR(r.gains.ki, c.ki, 1e-9) << RuleName(c.rule);
        EXPECT_NEAR(r.gains.kd, c.kd, 1e-9) << RuleName(c.rule);
        EXPECT_TRUE(r.notes.empty());
        EXPECT_FALSE(r.kte_changed);
        EXPECT_EQ(RuleFromName(RuleName(c.rule)), c.rule);
    }
    EXPECT_FALSE(RuleFromName("pessen").has_value());
}

TEST(TuningRulesTest, GainsAreClampedIntoTheRegisterRange) {
    RelayMeasurement m;
    m.ku = 1e6;
    m.pu = 1000;
    const TuningResult r = ComputeTuning({m, {}, 0.05, 3}, TuningRule::ZieglerNichols);
    EXPECT_EQ(r.gains.kp, 30000);
    EXPECT_EQ(r.gains.kd, 30000);
    EXPECT_NEAR(r.gains.ki, 0.6e6 / 500, 1e-9);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_NE(r.notes[0].find("kP"), std::string::npos);
    EXPECT_NE(r.notes[1].find("kD"), std::string::npos);
}

TEST(TuningRulesTest, DerivativeNoiseRaisesKTeThenLowersKd) {
    RelayMeasurement m;
    m.ku = 100;
    m.pu = 10;
    // no-overshoot: kD = 31.25 * 10 / 5 = 62.5; its noise is kD / ts * step_rms
    // = 1250 step_rms %. The kTe ceiling is max(kTe, Pu / 20) = 0.5.
    const double kd = 62.5;
    struct Case {
        double step_rms;
        double kte;
        double kd;
        std::size_t notes;
    };
    const Case cases[] = {
        {0.001, 0.3, kd, 0},                            // 1.25 %: kept
        {0.0024, 0.45, kd, 1},                          // 3 %: kTe raised until 2 %
        {0.02, 0.5, kd * 2.0 / (25.0 * 0.3 / 0.5), 2},  // 25 %: kTe to 0.5 (15 %), then kD lowered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_rms);
        const NoiseFigure noise{c.step_rms / std::sqrt(2.0), c.step_rms};
        const TuningResult r = ComputeTuning({m, noise, 0.05, 0.3}, TuningRule::NoOvershoot);
        EXPECT_NEAR(r.kte, c.kte, 1e-3);
        EXPECT_EQ(r.kte_changed, c.kte > 0.3);
        EXPECT_NEAR(r.gains.kd, c.kd, 1e-3 * c.kd);
        EXPECT_LE(r.derivative_noise, kMaxDerivativeNoise + 1e-9);
        EXPECT_EQ(r.notes.size(), c.notes);
        EXPECT_NEAR(r.gains.kp, 31.25, 1e-9) << "only the derivative is touched";
    }
}

TEST(NoiseTest, WhiteNoiseCountsDriftAndSwingDoNot) {
    // A fixed pseudo-random sequence, uniform with deviation 0.05.
    std::vector<TuneSample> noisy;
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1664525u + 1013904223u;
        const double u = (static_cast<double>(x >> 8) / double(1u << 24) - 0.5) * std::sqrt(12.0) * 0.05;
        noisy.push_back({i * 0.05, 20.0 + u, 20.0, 0, 0});
    }
    const NoiseFigure n = MeasureNoise(noisy);
    EXPECT_NEAR(n.sigma, 0.05, 0.005);
    EXPECT_NEAR(n.step_rms, 0.05 * std::sqrt(2.0), 0.007);
    EXPECT_NEAR(RelayHysteresis(n), 0.15, 0.015);

    std::vector<TuneSample> smooth;
    for (int i = 0; i < 400; ++i) {
        const double t = i * 0.05;
        smooth.push_back({t, 20.0 + 0.1 * t + 2.0 * std::sin(t / 5.0), 20.0, 0, 0});
    }
    EXPECT_LT(MeasureNoise(smooth).sigma, 1e-3);
    EXPECT_EQ(RelayHysteresis(MeasureNoise(smooth)), kMinRelayHysteresis);
    EXPECT_EQ(MeasureNoise({}).sigma, 0.0);
}

TEST(StepMetricsTest, OvershootSettlingAndIntegralOfTheError) {
    // First-order approach to 22 with tau 10 s: no overshoot, inside 0.2 C of
    // 2 C from t = 10 ln(10) = 23.0 s, IAE = 2 * tau (1 - e^-10) ~ 20.
    std::vector<TuneSample> first_order;
    for (int i = 0; i <= 10000; ++i) {
        const double t = i * 0.01;
        first_order.push_back({t, 22.0 - 2.0 * std::exp(-t / 10.0), 22.0, 0, 0});
    }
    StepFigures f = MeasureStep(first_order, 20, 22);
    EXPECT_EQ(f.overshoot_pct, 0);
    ASSERT_TRUE(f.settling);
    EXPECT_NEAR(*f.settling, 10.0 * std::log(10.0), 0.02);
    EXPECT_NEAR(f.iae, 20.0 * (1 - std::exp(-10.0)), 0.01);

    // A damped swing 22 - 2 e^(-t/5) cos(t): overshoot and a late settling;
    // the same downwards gives the same figures.
    std::vector<TuneSample> up;
    std::vector<TuneSample> down;
    for (int i = 0; i <= 6000; ++i) {
        const double t = i * 0.01;
        const double swing = 2.0 * std::exp(-t / 5.0) * std::cos(t);
        up.push_back({t, 22.0 - swing, 22.0, 0, 0});
        down.push_back({t, 18.0 + swing, 18.0, 0, 0});
    }
    const StepFigures u = MeasureStep(up, 20, 22);
    const StepFigures d = MeasureStep(down, 20, 18);
    // The first peak: t = pi - atan(1/5)... within the sampled swing.
    EXPECT_GT(u.overshoot_pct, 30);
    EXPECT_LT(u.overshoot_pct, 60);
    EXPECT_NEAR(u.overshoot_pct, d.overshoot_pct, 1e-9);
    ASSERT_TRUE(u.settling && d.settling);
    EXPECT_NEAR(*u.settling, *d.settling, 1e-9);
    EXPECT_GT(*u.settling, 5.0) << "the swing leaves the band again after the first entry";
    EXPECT_LE(*u.settling, 5 * std::log(10.0)) << "inside for good once the envelope is";

    // Never inside the band at the end: not settled.
    std::vector<TuneSample> stuck(first_order.begin(), first_order.begin() + 1000);
    EXPECT_FALSE(MeasureStep(stuck, 20, 22).settling);
}

}  // namespace
}  // namespace kb70::tuning
