#pragma once
// The measuring half of a relay tuning run, as pure code: the samples it
// looks at, the noise of the regulated temperature, and RelayTracker, which
// follows the oscillation an on/off regulator keeps around the set point and
// measures its period Pu, the amplitude a of Tr1 around Sp1, the relay
// amplitude d of the output and the switching level h. From those: the ultimate gain
// Ku = 4d / (pi * sqrt(a^2 - h^2)).
//
// Plain values and functions without locks: the tuning run calls them on its
// own thread, the tests with synthetic oscillations.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kb70::tuning {

// One runtime sample as the tuning run uses it. Time in seconds of board
// time (the sample counter times ts), temperatures in deg C, output in %.
struct TuneSample {
    double t = 0;
    double tr1 = 0;   // regulated temperature
    double sp1 = 0;   // active set point
    double main = 0;  // main output, % (negative: cooling)
    uint32_t error = 0;
};

// The noise of Tr1, estimated from its second differences so that a drift or
// a slow swing of the temperature does not count: `sigma` the deviation of
// white noise that gives them, `step_rms` the RMS of the sample-to-sample
// change such noise causes (what the derivative amplifies).
struct NoiseFigure {
    double sigma = 0;
    double step_rms = 0;
};
NoiseFigure MeasureNoise(std::span<const TuneSample> samples);

// The smallest hysteresis the relay gets, deg C (half-width of the switching loop).
inline constexpr double kMinRelayHysteresis = 0.1;
// The relay's half-width from the noise: 3 sigma, at least kMinRelayHysteresis.
double RelayHysteresis(const NoiseFigure& noise);

// One full cycle of the relay: from a switch to heating to the next one.
struct RelayCycle {
    double start = 0;   // time of the switch to heating
    double period = 0;  // to the next switch to heating
    double e_high = 0;  // highest Tr1 - Sp1 in the cycle
    double e_low = 0;   // lowest
    double u_high = 0;  // mean output while heating
    double u_low = 0;   // mean output while cooling
    double h = 0;       // mean |Tr1 - Sp1| at the two switches
};

// The oscillation measured over the last cycles.
struct RelayMeasurement {
    int cycles = 0;  // full cycles averaged
    double pu = 0;   // period, s
    double a = 0;    // amplitude of Tr1 around Sp1, deg C
    double d = 0;    // relay amplitude of the output, %
    double h = 0;    // switching level (hysteresis half-width), deg C
    double ku = 0;   // ultimate gain, % per deg C
};

// Ku = 4d / (pi sqrt(a^2 - h^2)); nullopt when a <= h (or d <= 0): such an
// oscillation says nothing about the stage.
std::optional<double> UltimateGain(double a, double d, double h);

// Follows the relay oscillation sample by sample. A switch is a change of
// the output's sign; cycles start at each switch to heating. The first
// `skip` cycles are the approach and are not used; afterwards the
// oscillation counts as settled once `needed` consecutive cycles agree in
// period and amplitude within `tolerance` of their mean.
class RelayTracker {
public:
    struct Options {
        int skip = 1;
        int needed = 4;
        double tolerance = 0.1;
    };
    RelayTracker() : RelayTracker(Options{}) {}
    explicit RelayTracker(Options options) : options_(options) {}

    void Add(const TuneSample& sample);

    // Full cycles seen after the skipped ones.
    int Cycles() const { return static_cast<int>(cycles_.size()); }
    const std::vector<RelayCycle>& CycleList() const { return cycles_; }
    bool Settled() const;
    // The figures over the last `needed` cycles; nullopt before there are
    // that many, and `why` says what is missing or wrong (a <= h).
    std::optional<RelayMeasurement> Measure(std::string* why = nullptr) const;

private:
    // One half of the open cycle: its output, and Tr1 - Sp1 at its switch.
    struct Half {
        double u_sum = 0;
        int n = 0;
        double switch_e = 0;
    };
    struct Open {
        double start = 0;
        Half heat;
        Half cool;
        double e_high = -1e300;
        double e_low = 1e300;
    };
    void CloseCycle(double t);

    Options options_;
    int sign_ = 0;  // output sign of the latest sample that had one
    int skipped_ = 0;
    bool in_cycle_ = false;
    bool cooled_ = false;  // the open cycle has reached its cooling half
    Open open_;
    std::vector<RelayCycle> cycles_;
};

}  // namespace kb70::tuning
