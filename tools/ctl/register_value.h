#pragma once
// Single registers on the command line: a register named by its number or by
// its name from the register table (any case), a value typed for it (checked
// against its type and range before anything is sent), and the texts and
// JSON of a register's value. Pure functions; main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QJsonObject>

#include "params/registers.h"

namespace kb70::ctl {

// "13", "RegFlags", "regflags": the register's row; nullptr when the program
// does not know it (43, 44, 106, "Foo").
const RegisterInfo* LookupRegister(std::string_view text);

// "Register 13 RegFlags"
std::string RegisterLabel(const RegisterInfo& info);

// A value as the register holds it: a float register's IEEE bits, the
// others their unsigned word.
struct RegisterValue {
    const RegisterInfo* info = nullptr;
    uint32_t bits = 0;

    float Float() const;
    // "20", "0.1", "-1.5e-07" (the float's shortest exact digits), or for an
    // unsigned register "132 (0x00000084)".
    std::string Text() const;
};

// Parses `text` as a value for `info`: a float register takes a decimal real
// ("25", "-0.5", "1e-3"), an unsigned one a whole number in decimal or
// "0x..." hexadecimal. The value must lie inside the register's range (the
// pages' ranges, temperatures in deg C) and its type. nullopt with *error
// saying what is wrong.
std::optional<RegisterValue> ParseRegisterValue(const RegisterInfo& info, std::string_view text, std::string* error);

// Whether a reply line reads as a value of the register in the value form
// used (IEEE: hexadecimal bits; decimal: a real; unsigned: a whole number),
// blanks around it allowed. A board in its bootloader answers "ERR".
bool ReplyIsValue(const RegisterInfo& info, std::string_view reply, bool ieee);

// Whether two values are the same in the value form of the wire: IEEE
// compares bits, the decimal form the "%G" texts that travel.
bool SameOnTheWire(const RegisterValue& a, const RegisterValue& b, bool ieee);

// Whether two sets of Steinhart-Hart coefficients (A, B, C) are the same
// calibration: they give the same temperature, within kSameCalibrationK, at
// each of the resistances (ohm). Coefficients computed again from points
// that were themselves computed from coefficients (an upload, then a
// download) differ in their last digits, the almost-zero C of some sensors
// by far more than that, while the temperatures stay put.
inline constexpr double kSameCalibrationK = 0.005;
bool SameCalibration(const std::array<float, 3>& a, const std::array<float, 3>& b,
                     const std::array<float, 3>& resistances);

// {"register": 13, "name": "RegFlags", "type": "bits", "value": 132,
//  "hex": "0x00000084", "unit": ""}; floats as numbers, without "hex".
QJsonObject RegisterJson(const RegisterValue& value);

}  // namespace kb70::ctl
