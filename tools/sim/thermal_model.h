#pragma once
// A small, deterministic model of the board and its Peltier load: the
// regulator (off, Power, Algo, P, PI, PD, PID, loop mode, autostart/stop),
// the plate temperature with heat capacity, ambient exchange, Peltier pumping
// and Joule heating, a dead time in front of sensor 1, heat sink and FET
// temperatures, supply sag, fan control, and the error word with its alarm
// limits and latch. One Step() is one
// sample of the sample time in register 9; there is no randomness and no
// clock, so the same register history gives the same samples.
//
// The regulator works on Te = Sp1f - Tr1, the set point and sensor 1 each
// through its low-pass (Sp1f += ts/kTr * (Sp1 - Sp1f), Tr1 += ts/kTe * (T1 -
// Tr1)). P, PI, PD and PID add the parts P = kP*Te, I = kI*ts*Te + I[-1]
// (held within the integral value limit; decaying while stopped) and
// D = kD/ts*(Te - Te[-1]); the sum is limited to Max power out. Algo is an
// on/off regulator around the set point: with the dead-band width B and the
// hysteresis width H (registers 14 and 15), it heats at full Max power out
// once Te > B/2 + H/2, cools once Te < -(B/2 + H/2), and switches off when
// Te falls back below B/2 - H/2 (heating) or rises above -(B/2 - H/2)
// (cooling). With B = 0 it is a relay switching at Te = +-H/2.
// Plain data: the simulator calls it under its own mutex.

#include <cstdint>
#include <deque>

#include "sim/register_bank.h"

namespace kb70::sim {

// One runtime sample, field names as the board sends them.
struct RuntimeSample {
    uint32_t gTsCnt = 0;
    uint32_t g_error = 0;
    uint8_t g_pwm_mode = 0;  // 0 idle, 1 heating, 2 cooling
    uint8_t fgtFLAG = 0;     // bit 0 regulator running, bit 1 startup delay
    float fgTc = 0;          // main output, % (negative: cooling)
    float fgF1Tc = 0;        // fan 1 output, V
    float fgF2Tc = 0;        // fan 2 output, V
    float fgTa1 = 0;
    float fgTa2 = 0;
    float fgTa3 = 0;
    float fgTa4 = 0;
    float fgTrExt = 0;  // external control input, V
    float fgTr = 0;     // active set point, °C
    float frTa = 0;     // filtered regulator input, °C
    float frTe = 0;     // deviation
    float frTp = 0;
    float frTi = 0;
    float frTd = 0;
    float frTLPr = 0;  // filtered set point
    float g_vin = 0;
    float g_curr = 0;
    float F1_curr = 0;
    float F2_curr = 0;
    uint32_t g_aux1 = 0;  // RegFlags as the board uses them
    uint32_t g_aux2 = 0;  // internal supply, mV
    float g_effect_w = 0;
    float g_effect_pct = 0;
    uint8_t g_combo = 0;  // bit 0 valid, bit 1 on, bit 2 heating
};

struct PlantOptions {
    double ambient_c = 22.0;
    double supply_v = 24.0;
    double startup_delay_s = 2.0;     // error bit 0 while the board's time is below this
    double capacity_j_per_k = 150.0;  // heat capacity of the plate and its load
    double sensor_lag_s = 0.0;        // dead time between the plate and sensor 1
    double gain = 1.0;                // scales the heat the module moves into the plate
};

// Error word bits the model produces.
inline constexpr uint32_t kErrStartupDelay = 1u << 0;
inline constexpr uint32_t kErrVinHigh = 1u << 4;
inline constexpr uint32_t kErrVinLow = 1u << 5;
inline constexpr uint32_t kErrVintHigh = 1u << 6;
inline constexpr uint32_t kErrVintLow = 1u << 7;
inline constexpr uint32_t kErrMainOver = 1u << 8;
inline constexpr uint32_t kErrMainUnder = 1u << 9;
inline constexpr uint32_t kErrFan1Over = 1u << 10;
inline constexpr uint32_t kErrFan1Under = 1u << 11;
inline constexpr uint32_t kErrFan2Over = 1u << 12;
inline constexpr uint32_t kErrFan2Under = 1u << 13;
// Sensor k (1-4): High at 16 + 4(k-1), Low +1, missing +3.
inline constexpr uint32_t SensorErrorBit(int sensor, int offset) { return 1u << (16 + 4 * (sensor - 1) + offset); }

class ThermalModel {
public:
    explicit ThermalModel(PlantOptions options);

    // Power-on state: everything at ambient, counter 0, latch empty.
    void Reset();

    // Advances one sample with the settings in the bank and returns it.
    RuntimeSample Step(const RegisterBank& regs);

    // The error word as the board reports it: live status, latched alarms and
    // injected bits.
    uint32_t ErrorWord() const { return live_status_ | latched_ | injected_; }
    // Forgets latched alarms whose condition is gone.
    void ClearLatch() { latched_ = live_alarms_; }
    void SetInjectedErrorBits(uint32_t bits) { injected_ = bits; }

private:
    struct Fan {
        int stage = 0;  // Algo modes: 0 off, 1 low speed, 2 high speed
    };
    float FanVoltage(const RegisterBank& regs, int fan, double output, const double measured[4]);

    PlantOptions options_;
    uint32_t count_ = 0;
    double plate_c_ = 0;
    double sink_c_ = 0;
    double fet_c_ = 0;
    double setpoint_filtered_ = 0;
    double input_filtered_ = 0;
    double integral_ = 0;
    double last_error_ = 0;
    double output_ = 0;                // %, after dead band, decay and gains
    std::deque<double> sensor_delay_;  // plate temperatures on their way to sensor 1, oldest first
    int algo_state_ = 0;
    Fan fans_[2];
    uint32_t live_status_ = 0;
    uint32_t live_alarms_ = 0;
    uint32_t latched_ = 0;
    uint32_t injected_ = 0;
};

}  // namespace kb70::sim
