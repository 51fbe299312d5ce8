#pragma once
// Single registers named from outside (kb70ctl get/set, the broker bridge's
// requests): a register named by its number or by its name from the register
// table (any case), a value typed for it (checked against its type and range
// before anything is sent), the rules that refuse a read or a write, and the
// texts and JSON of a register's value. Pure functions; callable from any
// thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QJsonObject>

#include "params/registers.h"

namespace kb70 {

// "13", "RegFlags", "regflags": the register's row; nullptr when the program
// does not know it (43, 44, 106, "Foo").
const RegisterInfo* LookupRegister(std::string_view text);

// "Register 13 RegFlags"
std::string RegisterLabel(const RegisterInfo& info);

// "no register 'Foo' (a number 0-42, 45-105 or a register name)"
std::string UnknownRegisterText(std::string_view word);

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

// Why a register may not be read: the service-mode registers (53, 54)
// outside service mode ("Register 53 VintOver is a service-mode register
// (add --service)"). nullopt when it may.
std::optional<std::string> ReadRefusal(const RegisterInfo& info, bool service_mode);

// Why a value may not be written: the read-only SampleTime, the read
// refusals, and outside service mode the loop-mode bit of RegFlags. nullopt
// when it may.
std::optional<std::string> WriteRefusal(const RegisterValue& value, bool service_mode);

// Why a board of parameter-format `level` lacks the register ("the board has
// no Register 105 ... (its parameter format is level 5; the register needs
// level 7)"); nullopt when it has it.
std::optional<std::string> LevelRefusal(const RegisterInfo& info, int level);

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

}  // namespace kb70
