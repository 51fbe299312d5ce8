/*
 * Turns samples into the relay figures: the noise of Tr1 from its second differences, the relay
 * half-width derived from that noise, Ku, and RelayTracker's cycle bookkeeping. Add watches the
 * output's sign and fills the heating or cooling half of the open cycle along with its error
 * extremes. A switch to heating closes that cycle through CloseCycle and opens the next. Settled
 * and Measure look only at the last `needed` closed cycles.
 */
#include "tuning/relay_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kb70::tuning {

NoiseFigure MeasureNoise(std::span<const TuneSample> samples) {
    // Fewer than four samples give sigma 0, which RelayHysteresis raises to kMinRelayHysteresis.
    if (samples.size() < 4) {
        return {};
    }
    // Second differences: a drift or a slow swing hardly shows in them, white
    // noise of deviation sigma gives 6 sigma^2 (and 2 sigma^2 in the first).
    double sum2 = 0;
    for (std::size_t i = 2; i < samples.size(); ++i) {
        const double second = samples[i].tr1 - 2.0 * samples[i - 1].tr1 + samples[i - 2].tr1;
        sum2 += second * second;
    }
    const double mean2 = sum2 / static_cast<double>(samples.size() - 2);
    // mean2 estimates 6 sigma^2, and step_rms is sqrt(2 sigma^2); for example mean2 = 0.06 gives
    // sigma 0.1 and step_rms about 0.141.
    return {std::sqrt(mean2 / 6.0), std::sqrt(mean2 / 3.0)};
}

double RelayHysteresis(const NoiseFigure& noise) { return std::max(3.0 * noise.sigma, kMinRelayHysteresis); }

std::optional<double> UltimateGain(double a, double d, double h) {
    // The negated tests also reject NaN inputs; a = 0.5, h = 0.3, d = 50 gives 200 / (pi * 0.4),
    // about 159.
    if (!(a > h) || !(d > 0) || !(h >= 0)) {
        return std::nullopt;
    }
    return 4.0 * d / (std::numbers::pi * std::sqrt(a * a - h * h));
}

void RelayTracker::Add(const TuneSample& sample) {
    const double e = sample.tr1 - sample.sp1;
    // A zero output keeps the last nonzero sign, so it neither counts as a switch nor ends a half.
    const int sign = sample.main > 0 ? 1 : sample.main < 0 ? -1 : 0;
    const bool to_heat = sign > 0 && sign_ < 0;
    const bool to_cool = sign < 0 && sign_ > 0;
    if (sign != 0) {
        sign_ = sign;
    }

    if (to_heat) {
        // The previous cycle is closed only if it reached its cooling half.
        if (in_cycle_ && cooled_) {
            CloseCycle(sample.t);
        }
        in_cycle_ = true;
        cooled_ = false;
        open_ = Open{};
        open_.start = sample.t;
        open_.heat.switch_e = e;
    } else if (to_cool && in_cycle_) {
        cooled_ = true;
        open_.cool.switch_e = e;
    }
    if (!in_cycle_) {
        return;
    }

    open_.e_high = std::max(open_.e_high, e);
    open_.e_low = std::min(open_.e_low, e);
    Half& half = cooled_ ? open_.cool : open_.heat;
    half.u_sum += sample.main;
    ++half.n;
}

void RelayTracker::CloseCycle(double t) {
    // The first `skip` cycles are dropped as the approach.
    if (skipped_ < options_.skip) {
        ++skipped_;
        return;
    }
    if (open_.heat.n == 0 || open_.cool.n == 0) {
        return;
    }
    RelayCycle c;
    c.start = open_.start;
    c.period = t - open_.start;
    c.e_high = open_.e_high;
    c.e_low = open_.e_low;
    c.u_high = open_.heat.u_sum / open_.heat.n;
    c.u_low = open_.cool.u_sum / open_.cool.n;
    // Switching at +0.3 and at -0.25 gives h = 0.275.
    c.h = (std::abs(open_.heat.switch_e) + std::abs(open_.cool.switch_e)) / 2.0;
    cycles_.push_back(c);
}

bool RelayTracker::Settled() const {
    const auto needed = static_cast<std::size_t>(options_.needed);
    if (cycles_.size() < needed) {
        return false;
    }
    const auto first = cycles_.end() - static_cast<std::ptrdiff_t>(needed);
    double period = 0;
    double amplitude = 0;
    for (auto it = first; it != cycles_.end(); ++it) {
        period += it->period;
        amplitude += it->e_high - it->e_low;
    }
    period /= static_cast<double>(needed);
    amplitude /= static_cast<double>(needed);
    // With tolerance 0.1, periods 60, 62, 58 and 60 average 60, and each lies within 6 s of it.
    return std::all_of(first, cycles_.end(), [&](const RelayCycle& c) {
        return std::abs(c.period - period) <= options_.tolerance * period &&
               std::abs((c.e_high - c.e_low) - amplitude) <= options_.tolerance * amplitude;
    });
}

std::optional<RelayMeasurement> RelayTracker::Measure(std::string* why) const {
    const auto needed = static_cast<std::size_t>(options_.needed);
    if (cycles_.size() < needed) {
        if (why != nullptr) {
            *why = "only " + std::to_string(cycles_.size()) + " full cycles measured";
        }
        return std::nullopt;
    }
    RelayMeasurement m;
    m.cycles = options_.needed;
    for (auto it = cycles_.end() - static_cast<std::ptrdiff_t>(needed); it != cycles_.end(); ++it) {
        m.pu += it->period;
        // These are halves of the spans: e from -0.4 to 0.6 gives a = 0.5, and outputs 100 and -20
        // give d = 60.
        m.a += (it->e_high - it->e_low) / 2.0;
        m.d += (it->u_high - it->u_low) / 2.0;
        m.h += it->h;
    }
    const auto n = static_cast<double>(needed);
    m.pu /= n;
    m.a /= n;
    m.d /= n;
    m.h /= n;
    const std::optional<double> ku = UltimateGain(m.a, m.d, m.h);
    if (!ku) {
        if (why != nullptr) {
            *why = "the oscillation of Tr1 is no larger than the relay's hysteresis";
        }
        return std::nullopt;
    }
    m.ku = *ku;
    return m;
}

}  // namespace kb70::tuning
