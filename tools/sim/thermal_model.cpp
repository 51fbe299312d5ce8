/*
 * Advances a simulated Peltier plant and its regulator by one sample per Step() call, reading all
 * settings from the register bank each time. Step() runs a fixed pipeline: pick the active set
 * point, derive four sensor readings, run the selected regulator law, turn its output into module
 * current, advance the plate, sink and switch temperatures, set the two fan voltages, then build
 * the alarm word and fill a RuntimeSample. The temperatures, filters, integral, previous error,
 * three-state regulator state, fan stages, sensor delay line and latched alarms carry over between
 * calls. Reset(), which the constructor also calls, returns all of them to an ambient start.
 */
#include "sim/thermal_model.h"

#include <algorithm>
#include <cmath>

#include "params/registers.h"

namespace kb70::sim {

namespace {

// Plant constants: a 40 x 40 mm module on a small aluminium plate.
constexpr double kPlateLoss = 1.5;        // W/K to ambient
// A positive current heats the plate and a negative one cools it.
constexpr double kPeltierPump = 12.0;     // W/A pumped into the plate (heating positive)
constexpr double kModuleOhm = 2.4;        // module resistance
constexpr double kSupplyOhm = 0.05;       // supply sag per ampere
constexpr double kSinkPerWatt = 0.04;     // K/W of rejected heat at the heat sink
constexpr double kSinkTau = 60.0;         // s
constexpr double kFetOhm = 0.02;          // switch resistance
constexpr double kFetPerWatt = 4.0;       // K/W
constexpr double kFetTau = 20.0;          // s
constexpr double kFanOhm = 30.0;          // fan motor as a resistor
constexpr double kInternalSupply = 12.0;  // V

double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// A NaN or infinite register value reads as the fallback, so no such value reaches the model.
double Reg(const RegisterBank& regs, int number, double fallback = 0.0) { return Finite(regs.Float(number), fallback); }

// Fraction of a first-order step: ts/k clamped to 0..1 (k <= 0 means no filter).
double Smoothing(double ts, double k) {
    // Written as a negation so that a NaN k also means no filter. For example, ts 0.05 and k 1
    // give 0.05 per step, and ts 2 with k 1 is clamped to 1.
    if (!(k > 0.0)) {
        return 1.0;
    }
    return std::clamp(ts / k, 0.0, 1.0);
}

// A sensor counts as fitted only when its mode word has the NTC or the PT bit set.
bool HasKnownMode(uint32_t mode) { return (mode & (kSensorModeNtc | kSensorModePt)) != 0; }

}  // namespace

ThermalModel::ThermalModel(PlantOptions options) : options_(options) { Reset(); }

void ThermalModel::Reset() {
    count_ = 0;
    plate_c_ = options_.ambient_c;
    sink_c_ = options_.ambient_c;
    // Starting 2 K above ambient matches the switch target at zero current, so an idle switch
    // holds still.
    fet_c_ = options_.ambient_c + 2.0;
    setpoint_filtered_ = options_.ambient_c;
    input_filtered_ = options_.ambient_c;
    integral_ = 0;
    last_error_ = 0;
    output_ = 0;
    algo_state_ = 0;
    // Emptying the delay line makes the first Step() read the current plate temperature.
    sensor_delay_.clear();
    fans_[0] = Fan{};
    fans_[1] = Fan{};
    live_status_ = 0;
    live_alarms_ = 0;
    latched_ = 0;
}

float ThermalModel::FanVoltage(const RegisterBank& regs, int fan, double output, const double measured[4]) {
    // Seven consecutive registers from base are read: mode, set point, dead band, low and high
    // hysteresis, low and high voltage.
    const int base = fan == 0 ? reg::Fan1Mode : reg::Fan2Mode;  // mode, set point, dead band, hysts, speeds follow
    const uint32_t word = regs.Bits(base);
    const uint32_t mode = word & kFanModeMask;
    // The clamp keeps any input field value inside the four measured readings.
    const int input = std::clamp(static_cast<int>((word & kFanInputMask) >> kFanInputShift), 0, 3);
    const double t = measured[input];
    const double sp = Reg(regs, base + 1);
    const double band = Reg(regs, base + 2);
    const double low_hyst = Reg(regs, base + 3);
    const double high_hyst = Reg(regs, base + 4);
    const double low_v = Reg(regs, base + 5);
    const double high_v = Reg(regs, base + 6);
    Fan& f = fans_[fan];

    switch (mode) {
    case kFanAlwaysOn:
        return static_cast<float>(high_v);
    case kFanCool:
        // A negative output means cooling, so this mode runs the fan at full voltage only while
        // cooling.
        return static_cast<float>(output < 0 ? high_v : 0.0);
    case kFanHeat:
        return static_cast<float>(output > 0 ? high_v : 0.0);
    case kFanCoolAndHeat:
        return static_cast<float>(output != 0 ? high_v : 0.0);
    case kFanAlgo:
    case kFanAlgoHeat: {
        // Distance into the fan's working direction: warmer for Algo, colder for Algo heat.
        const double d = mode == kFanAlgo ? t - sp : sp - t;
        // The stage is kept in fans_ between calls. With band 5 and high_hyst 1, d 6 gives stage
        // 2, d 4.5 stays at 2, and d 3.9 drops to 1. A single call can fall from 2 to 0 when d is
        // also below -low_hyst.
        if (d > band) {
            f.stage = 2;
        } else if (f.stage == 2 && d < band - high_hyst) {
            f.stage = 1;
        }
        if (f.stage == 0 && d > 0) {
            f.stage = 1;
        } else if (f.stage == 1 && d < -low_hyst) {
            f.stage = 0;
        }
        return static_cast<float>(f.stage == 2 ? high_v : f.stage == 1 ? low_v : 0.0);
    }
    default:
        // Clearing the stage means a fan switched back to an algorithm mode starts from off.
        f.stage = 0;
        return 0.0f;
    }
}

RuntimeSample ThermalModel::Step(const RegisterBank& regs) {
    // The sample time is limited to 0.001 to 10 s and falls back to 0.05 s when the register is
    // not finite.
    const double ts = std::clamp(Reg(regs, reg::SampleTime, 0.05), 0.001, 10.0);
    ++count_;
    // Elapsed time is count_ times the current ts, so changing SampleTime rescales the whole
    // history.
    const double time_s = count_ * ts;

    const uint32_t flags = regs.Bits(reg::RegFlags);
    const uint32_t mode = flags & kRegModeMask;
    const bool running = (flags & kRegAutostart) != 0;

    // Active set point, alternating in loop mode.
    double setpoint = Reg(regs, reg::SetPoint, options_.ambient_c);
    if (flags & kRegLoopMode) {
        // With high 3 and low 2, counts 1 and 2 use SetPoint, 3 and 4 use SetPoint2, and 5 to 7
        // use SetPoint again. The first high phase is one sample short because count_ starts at 1.
        const uint32_t high = std::max<uint32_t>(1, regs.Bits(reg::LoopTimeHigh));
        const uint32_t low = std::max<uint32_t>(1, regs.Bits(reg::LoopTimeLow));
        const uint64_t phase = count_ % (uint64_t{high} + low);
        if (phase >= high) {
            setpoint = Reg(regs, reg::SetPoint2, options_.ambient_c);
        }
    }

    // Sensors: true temperatures through each sensor's gain and offset.
    const double ta2 = options_.ambient_c + 0.3 + 0.1 * std::sin(time_s / 30.0);
    // Sensor 1 sees the plate as it was sensor_lag_s ago.
    const auto lag_samples = static_cast<std::size_t>(std::lround(std::max(0.0, options_.sensor_lag_s) / ts));
    sensor_delay_.push_back(plate_c_);
    while (sensor_delay_.size() > lag_samples + 1) {
        sensor_delay_.pop_front();
    }
    const double truth[4] = {sensor_delay_.front(), ta2, sink_c_, fet_c_};
    double measured[4];
    uint32_t missing = 0;
    for (int k = 0; k < 4; ++k) {
        const double gain = Reg(regs, reg::Sensor1Gain + 2 * k, 1.0);
        const double offset = Reg(regs, reg::Sensor1Offset + 2 * k);
        measured[k] = truth[k] * gain + offset;
        // A sensor with no known mode reads 0 and sets error bit 3 for that sensor. Its threshold
        // alarms are skipped further down.
        if (!HasKnownMode(regs.Bits(reg::Sensor1Mode + k))) {
            measured[k] = 0;
            missing |= SensorErrorBit(k + 1, 3);
        }
    }

    // Regulator.
    setpoint_filtered_ += Smoothing(ts, Reg(regs, reg::KTr)) * (setpoint - setpoint_filtered_);
    input_filtered_ += Smoothing(ts, Reg(regs, reg::KTe)) * (measured[0] - input_filtered_);
    const double error = setpoint_filtered_ - input_filtered_;
    const double max_power = std::clamp(Reg(regs, reg::MaxPower, 100.0), 0.0, 100.0);
    const double kp = Reg(regs, reg::Kp);
    const double ki = Reg(regs, reg::Ki);
    const double kd = Reg(regs, reg::Kd);
    // The absolute value is taken so that a negative limit still bounds the integral
    // symmetrically.
    const double ilimit = std::abs(Reg(regs, reg::IntegralLimit, 100.0));

    double p = 0, i = 0, d = 0, demand = 0;
    const bool uses_p = IsGainMode(mode);
    const bool uses_i = mode == kRegulatorPI || mode == kRegulatorPID;
    const bool uses_d = mode == kRegulatorPD || mode == kRegulatorPID;
    if (uses_p) {
        p = kp * error;
    }
    if (uses_i && running) {
        integral_ = std::clamp(integral_ + ki * error * ts, -ilimit, ilimit);
    } else if (!uses_i) {
        integral_ = 0;
    }
    i = integral_;
    if (count_ == 1) {
        last_error_ = error;  // no derivative kick on the first sample
    }
    if (uses_d) {
        // The derivative is the raw change in error per second, without filtering.
        d = kd * (error - last_error_) / ts;
    }
    last_error_ = error;

    switch (mode) {
    case kRegulatorPower:
        demand = setpoint;  // the set point is the output in %
        break;
    case kRegulatorAlgo: {
        // The dead band and hysteresis registers are halved. Dead band 2 and hysteresis 1 give
        // full heating above error 1.5 and full cooling below -1.5. Full heating falls back to off
        // only once the error is under 0.5.
        const double band = std::abs(Reg(regs, reg::AlgoDeadBand)) / 2.0;
        const double hyst = std::abs(Reg(regs, reg::AlgoHysteresis)) / 2.0;
        if (error > band + hyst) {
            algo_state_ = 1;
        } else if (error < -(band + hyst)) {
            algo_state_ = -1;
        } else if ((algo_state_ == 1 && error < band - hyst) || (algo_state_ == -1 && error > -(band - hyst))) {
            algo_state_ = 0;
        }
        demand = algo_state_ * max_power;
        break;
    }
    default:
        algo_state_ = 0;
        demand = p + i + d;
        break;
    }
    // Any mode value above kRegulatorPID yields no demand, whatever the switch chose.
    if (mode > kRegulatorPID) {
        demand = 0;
    }

    // The order is clamp to MaxPower, scale by the cooling or heating gain, clamp to 100 %, then
    // apply the dead band. For example, demand 80 with MaxPower 60 and GainHeat 2 gives 60, then
    // 120, then 100.
    demand = std::clamp(demand, -max_power, max_power);
    demand *= demand < 0 ? Reg(regs, reg::GainCool, 1.0) : Reg(regs, reg::GainHeat, 1.0);
    demand = std::clamp(demand, -100.0, 100.0);
    if (std::abs(demand) < Reg(regs, reg::OutDeadBand)) {
        demand = 0;
    }

    if (running && mode != kRegulatorOff) {
        output_ = demand;
    } else {
        // Output and integral shrink geometrically: Decay 0 holds them and Decay 1 zeroes them at
        // once. An output under 0.01 snaps to 0.
        const double decay = std::clamp(Reg(regs, reg::Decay), 0.0, 1.0);
        output_ *= 1.0 - decay;
        integral_ *= 1.0 - decay;
        if (std::abs(output_) < 0.01) {
            output_ = 0;
        }
    }

    // Power stage and plate.
    const double drive = (flags & kRegInvertOutput) ? -output_ : output_;
    // With supply 12 V and drive 100 %, current is 12/2.45 = 4.898 A, vin is 11.755 V and power is
    // about 57.6 W.
    double current = drive / 100.0 * options_.supply_v / (kModuleOhm + kSupplyOhm);
    double vin = options_.supply_v - kSupplyOhm * std::abs(current);
    double power = vin * std::abs(current);
    const double max_effect = Reg(regs, reg::MaxEffect, 750.0);
    // Scaling the current brings power close to MaxEffect. It ends slightly above, because vin
    // rises as the current falls.
    if ((flags & kRegEffectLimit) && max_effect > 0 && power > max_effect) {
        const double scale = max_effect / power;
        current *= scale;
        vin = options_.supply_v - kSupplyOhm * std::abs(current);
        power = vin * std::abs(current);
    }
    const double joule = current * current * kModuleOhm;
    // Joule heat always warms the plate while the pump term follows the sign of the current, and
    // the result is scaled by the plant gain.
    const double to_plate = options_.gain * (kPeltierPump * current + 0.25 * joule);
    const double capacity = std::max(options_.capacity_j_per_k, 1.0);
    // Euler step of the plate heat balance, with the capacity floored at 1 J/K.
    plate_c_ += ts * (to_plate - kPlateLoss * (plate_c_ - options_.ambient_c)) / capacity;
    // The sink warms only by rejected power above what reached the plate.
    const double sink_target = options_.ambient_c + kSinkPerWatt * std::max(0.0, power - to_plate);
    sink_c_ += Smoothing(ts, kSinkTau) * (sink_target - sink_c_);
    const double fet_target = options_.ambient_c + 2.0 + kFetPerWatt * current * current * kFetOhm;
    fet_c_ += Smoothing(ts, kFetTau) * (fet_target - fet_c_);

    // Fans.
    const float fan_v[2] = {FanVoltage(regs, 0, output_, measured), FanVoltage(regs, 1, output_, measured)};
    const double fan_i[2] = {fan_v[0] / kFanOhm, fan_v[1] / kFanOhm};

    // Error word.
    const uint32_t mask1 = regs.Bits(reg::AlarmMask1);
    const uint32_t mask2 = regs.Bits(reg::AlarmMask2);
    uint32_t alarms = missing;
    // A bit is raised only when its enable bit is set in the mask and the condition holds. The
    // ±1e9 fallbacks keep a non-finite threshold from ever tripping.
    auto check = [&](uint32_t mask, uint32_t enable, bool crossed, uint32_t bit) {
        if ((mask & enable) && crossed) {
            alarms |= bit;
        }
    };
    const double amps = std::abs(current);
    check(mask1, kAlarmVinOver, vin > Reg(regs, reg::VinOver, 1e9), kErrVinHigh);
    check(mask1, kAlarmVinUnder, vin < Reg(regs, reg::VinUnder, -1e9), kErrVinLow);
    check(mask1, kAlarmVintOver, kInternalSupply > Reg(regs, reg::VintOver, 1e9), kErrVintHigh);
    check(mask1, kAlarmVintUnder, kInternalSupply < Reg(regs, reg::VintUnder, -1e9), kErrVintLow);
    check(mask1, kAlarmIoutOver, amps > Reg(regs, reg::IoutOver, 1e9), kErrMainOver);
    // Under-current alarms apply only while the output, or that fan, is actually driven.
    check(mask1, kAlarmIoutUnder, output_ != 0 && amps < Reg(regs, reg::IoutUnder, -1e9), kErrMainUnder);
    check(mask1, kAlarmFan1CurrentOver, fan_i[0] > Reg(regs, reg::Fan1CurrentOver, 1e9), kErrFan1Over);
    check(mask1, kAlarmFan1CurrentUnder, fan_v[0] != 0 && fan_i[0] < Reg(regs, reg::Fan1CurrentUnder, -1e9),
          kErrFan1Under);
    check(mask1, kAlarmFan2CurrentOver, fan_i[1] > Reg(regs, reg::Fan2CurrentOver, 1e9), kErrFan2Over);
    check(mask1, kAlarmFan2CurrentUnder, fan_v[1] != 0 && fan_i[1] < Reg(regs, reg::Fan2CurrentUnder, -1e9),
          kErrFan2Under);
    for (int k = 0; k < 4; ++k) {
        if (missing & SensorErrorBit(k + 1, 3)) {
            continue;
        }
        // AlarmMask2 has two enable bits per sensor: bit 2k for high and bit 2k+1 for low.
        check(mask2, 1u << (2 * k), measured[k] > Reg(regs, reg::T1High + 2 * k, 1e9), SensorErrorBit(k + 1, 0));
        check(mask2, 1u << (2 * k + 1), measured[k] < Reg(regs, reg::T1Low + 2 * k, -1e9), SensorErrorBit(k + 1, 1));
    }
    live_alarms_ = alarms;
    // Live alarms are replaced on every sample, while latched ones accumulate until Reset().
    latched_ |= alarms;
    live_status_ = time_s < options_.startup_delay_s ? kErrStartupDelay : 0;

    RuntimeSample s;
    s.gTsCnt = count_;
    s.g_error = ErrorWord();
    // 1 means heating drive, 2 cooling drive and 0 off.
    s.g_pwm_mode = static_cast<uint8_t>(drive > 0 ? 1 : drive < 0 ? 2 : 0);
    // Bit 0 is running and bit 1 is the start-up delay status.
    s.fgtFLAG = static_cast<uint8_t>((running ? 1 : 0) | (live_status_ ? 2 : 0));
    s.fgTc = static_cast<float>(output_);
    s.fgF1Tc = fan_v[0];
    s.fgF2Tc = fan_v[1];
    s.fgTa1 = static_cast<float>(measured[0]);
    s.fgTa2 = static_cast<float>(measured[1]);
    s.fgTa3 = static_cast<float>(measured[2]);
    s.fgTa4 = static_cast<float>(measured[3]);
    s.fgTrExt = 0.0f;
    s.fgTr = static_cast<float>(setpoint);
    s.frTa = static_cast<float>(input_filtered_);
    s.frTe = static_cast<float>(error);
    s.frTp = static_cast<float>(p);
    s.frTi = static_cast<float>(i);
    s.frTd = static_cast<float>(d);
    s.frTLPr = static_cast<float>(setpoint_filtered_);
    s.g_vin = static_cast<float>(vin);
    s.g_curr = static_cast<float>(amps);
    s.F1_curr = static_cast<float>(fan_i[0]);
    s.F2_curr = static_cast<float>(fan_i[1]);
    s.g_aux1 = flags;
    // The internal supply in millivolts, 12000.
    s.g_aux2 = static_cast<uint32_t>(kInternalSupply * 1000.0);
    s.g_effect_w = static_cast<float>(power);
    s.g_effect_pct = static_cast<float>(max_effect > 0 ? power / max_effect * 100.0 : 0.0);
    // Bit 0 is always set, bit 1 means combo while running, and bit 2 means heating drive.
    s.g_combo = static_cast<uint8_t>(1 | ((flags & kRegCombo) && running ? 2 : 0) | (drive > 0 ? 4 : 0));
    return s;
}

}  // namespace kb70::sim
