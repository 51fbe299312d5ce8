/*
 * Reads and writes single registers through the serial client. The float or unsigned call is
 * chosen by the register's type, and the result is kept as a raw 32-bit pattern. A write counts
 * only when the read-back that follows matches it.
 */
#include "register_io.h"

#include <bit>

#include "link/connection.h"
#include "link/serial.h"

namespace kb70::ctl {

std::optional<RegisterValue> ReadRegister(TSerial& serial, const RegisterInfo& info, bool ieee, std::string* error) {
    int32_t code = TSerial::kOk;
    RegisterValue value{&info, 0};
    // A float is read as a float and stored by its bit pattern, so one uint32 field serves both
    // register kinds.
    if (info.IsFloat()) {
        float read = 0;
        code = serial.ReadRegisterFloat(info.Number, read, ieee);
        value.bits = std::bit_cast<uint32_t>(read);
    } else {
        code = serial.ReadRegisterUnsigned(info.Number, value.bits);
    }
    if (code != TSerial::kOk) {
        *error = ErrorLine("Error when reading " + RegisterLabel(info), code);
        return std::nullopt;
    }
    // A kOk code alone is not enough: the reply line is checked too, since a board can answer with
    // text that is not a value.
    const std::string reply = serial.ReplyLine(0);
    if (!ReplyIsValue(info, reply, ieee)) {
        *error = "Error - " + RegisterLabel(info) + ": the board answered \"" + reply + "\", not a value";
        return std::nullopt;
    }
    return value;
}

std::optional<RegisterValue> WriteRegister(TSerial& serial, const RegisterValue& value, bool ieee, std::string* error) {
    const RegisterInfo& info = *value.info;
    const int32_t code = info.IsFloat() ? serial.WriteRegisterFloat(info.Number, value.Float(), ieee)
                                        : serial.WriteRegisterUnsigned(info.Number, value.bits);
    if (code != TSerial::kOk) {
        *error = ErrorLine("Error when writing " + RegisterLabel(info), code);
        return std::nullopt;
    }
    // The read-back reports through the same error string, so a failed read passes its own message
    // to the caller.
    std::optional<RegisterValue> held = ReadRegister(serial, info, ieee, error);
    // The comparison uses SameOnTheWire under the same ieee flag rather than raw bits.
    if (held && !SameOnTheWire(value, *held, ieee)) {
        *error = "Error - " + RegisterLabel(info) + " holds " + held->Text() + " after writing " + value.Text();
        return std::nullopt;
    }
    return held;
}

}  // namespace kb70::ctl
