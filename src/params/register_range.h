#pragma once
// The ranges the parameter pages accept for the registers they edit: one
// table for the pages and for kb70ctl's "set", so both refuse the same values.
// Pure data; any thread.
//
// Contract:
// - The bounds hold for the value as a page shows it and both ends are
//   allowed. Temperatures (registers whose unit is deg C: set points, limits,
//   dead-bands and hysteresis) are shown in the display unit, and a page
//   checks its bounds in that unit (-100 to 200 deg F in Fahrenheit mode);
//   every other value is shown as stored. kb70ctl takes temperatures in
//   deg C and checks them in deg C.
// - Loop times (registers 94, 95) have no entry: the page limits the seconds
//   they stand for (register x SampleTime, 0 to 1310700 s), not the register.
// - Registers without an entry (bit words, modes, sensor registers, ...) take
//   any value of their type.

#include <optional>

namespace kb70 {

struct RegisterRange {
    float low = 0;
    float high = 0;
    bool Contains(float value) const { return value >= low && value <= high; }
};

// The range of register `number`, or nullopt when no page limits it (and for
// numbers the program does not know).
std::optional<RegisterRange> RegisterEditRange(int number);

}  // namespace kb70
