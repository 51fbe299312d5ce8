#include "params/register_range.h"

#include <array>

#include "params/registers.h"

namespace kb70 {

namespace {

struct RangeRow {
    int first;
    int last;
    RegisterRange range;
};

// The Regulator, Fan, Base and Alarm pages' ranges, in register order of
// their first register. SampleTime (9) is the read-only ts field; the last
// four rows are the Regulator page's fields that are never shown.
constexpr std::array<RangeRow, 27> kRanges{{
    {reg::SetPoint, reg::SetPoint, {-100, 200}},
    {reg::Kp, reg::Kd, {-30000, 30000}},
    {reg::KTr, reg::KTe, {0.05f, 100}},
    {reg::MaxPower, reg::MaxPower, {0, 100}},
    {reg::OutDeadBand, reg::OutDeadBand, {-100, 100}},
    {reg::IntegralLimit, reg::IntegralLimit, {0, 100}},
    {reg::SampleTime, reg::SampleTime, {0.05f, 100}},
    {reg::GainCool, reg::GainHeat, {0, 10}},
    {reg::Decay, reg::Decay, {0, 200}},
    {reg::AlgoDeadBand, reg::AlgoHysteresis, {0, 200}},
    {reg::Fan1SetPoint, reg::Fan1SetPoint, {-100, 200}},
    {reg::Fan1DeadBand, reg::Fan1HighHyst, {0, 100}},
    {reg::Fan1LowSpeed, reg::Fan1HighSpeed, {0, 60}},
    {reg::Fan2SetPoint, reg::Fan2SetPoint, {-100, 200}},
    {reg::Fan2DeadBand, reg::Fan2HighHyst, {0, 100}},
    {reg::Fan2LowSpeed, reg::Fan2HighSpeed, {0, 60}},
    {reg::VinOver, reg::VinUnder, {0, 60}},
    {reg::IoutOver, reg::IoutUnder, {0, 30}},
    {reg::Fan1CurrentOver, reg::Fan2CurrentUnder, {0, 2}},
    {reg::VintOver, reg::VintOver, {0, 20}},
    {reg::VintUnder, reg::VintUnder, {0, 12}},
    {reg::T1High, reg::T4Low, {-100, 200}},
    {reg::SetPoint2, reg::SetPoint2, {-100, 200}},
    {reg::MainCurrentGain, reg::MainCurrentGain, {0, 4}},
    {reg::MaxEffect, reg::MaxEffect, {0, 1000}},
    {reg::ComboDeltaT, reg::ComboDeltaT, {0, 100}},
    {reg::ComboA, reg::ComboF, {-1000, 1000}},
}};

}  // namespace

std::optional<RegisterRange> RegisterEditRange(int number) {
    for (const RangeRow& row : kRanges) {
        if (number >= row.first && number <= row.last) {
            return row.range;
        }
    }
    return std::nullopt;
}

}  // namespace kb70
