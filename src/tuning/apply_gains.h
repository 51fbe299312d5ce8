#pragma once
// Putting a tuning result on the board: the register writes its gains make,
// and writing them with a check against the board (and, when asked, a FLASH
// store). The tuning run applies its result through these, and so does a
// front end that applies a result the user has looked at first.
//
// Threads: ApplyGains makes board exchanges and runs on the thread that owns
// the board's connection; GainWrites is pure.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "params/transfer.h"
#include "tuning/tuning_rules.h"

namespace kb70 {
class VHFile1;
}

namespace kb70::tuning {

class TuneBoard;

// kP, kI, kD of `result`, kTe when the result changed it, and the mode PID
// (the other bits of `reg_flags` kept) unless `reg_flags` holds it already.
std::vector<RegisterWrite> GainWrites(const TuningResult& result, uint32_t reg_flags);

struct GainsApplied {
    bool applied = false;  // written, and the board's whole parameter set checked
    bool saved = false;    // then stored in FLASH
    std::string error;     // why not applied, or applied but not saved; empty otherwise
};

// Writes `writes` to a board that holds `current`, reads the board's whole
// parameter set back and compares it with `current` changed by the writes;
// with `save`, only then stores the parameters in FLASH. A failure leaves
// whatever was written on the board: the caller puts it back
// (RestoreRegisters) or says so.
GainsApplied ApplyGains(TuneBoard& board, const VHFile1& current, std::span<const RegisterWrite> writes, bool save);

}  // namespace kb70::tuning
