#pragma once
// The ranges the parameter pages accept for the registers they edit, in the
// units the record stores (temperatures in deg C, loop times in samples are
// not limited here). Registers without an entry take any value of their type.
// Pure data; any thread.

#include <optional>

namespace kb70 {

struct RegisterRange {
    float low = 0;
    float high = 0;
    bool Contains(float value) const { return value >= low && value <= high; }
};

// The range of register `number`, or nullopt when no page limits it.
std::optional<RegisterRange> RegisterEditRange(int number);

}  // namespace kb70
