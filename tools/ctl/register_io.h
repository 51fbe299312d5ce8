#pragma once
// Single registers read from and written to the board over an open client,
// shared by get, set, diff --board and the broker bridge's requests. A failure
// comes back as the line the tool prints for it. Called on the thread that
// owns the client (the main thread), with the board's stream off.

#include <optional>
#include <string>

#include "params/register_value.h"

namespace kb70 {
class TSerial;
}

namespace kb70::ctl {

// Reads the register in the value form `ieee`. nullopt with *error set to
// "Error when reading Register 0 SetPoint - error 3 [Timeout - echo msg]" or,
// for an answer that is no value (a board in its bootloader: "ERR"),
// "Error - Register 0 SetPoint: the board answered "ERR", not a value".
std::optional<RegisterValue> ReadRegister(TSerial& serial, const RegisterInfo& info, bool ieee, std::string* error);

// Writes the value and reads it back: a board that refused it (or answered
// "ERR") is not a success. The value the board holds, or nullopt with *error
// ("Error when writing ...", a read error, or "Error - Register 0 SetPoint
// holds 20 after writing 25").
std::optional<RegisterValue> WriteRegister(TSerial& serial, const RegisterValue& value, bool ieee, std::string* error);

}  // namespace kb70::ctl
