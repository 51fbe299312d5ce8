/*
 * Turns a tuning result into register writes and puts them on the board with a read-back check.
 * GainWrites builds the list; ApplyGains writes it, reads back the whole parameter set, compares
 * it with what is expected and, only on a match and when asked, stores the set in FLASH.
 */
#include "tuning/apply_gains.h"

#include "link/connection.h"
#include "params/record.h"
#include "params/registers.h"
#include "tuning/tune_board.h"

namespace kb70::tuning {

std::vector<RegisterWrite> GainWrites(const TuningResult& result, uint32_t reg_flags) {
    std::vector<RegisterWrite> writes = {FloatWrite(reg::Kp, result.gains.kp), FloatWrite(reg::Ki, result.gains.ki),
                                         FloatWrite(reg::Kd, result.gains.kd)};
    if (result.kte_changed) {
        writes.push_back(FloatWrite(reg::KTe, result.kte));
    }
    // The mode write is added only when the mode bits are not PID already; all the other flag bits
    // are kept.
    if ((reg_flags & kRegModeMask) != kRegulatorPID) {
        writes.push_back(BitsWrite(reg::RegFlags, (reg_flags & ~kRegModeMask) | kRegulatorPID));
    }
    return writes;
}

GainsApplied ApplyGains(TuneBoard& board, const VHFile1& current, std::span<const RegisterWrite> writes, bool save) {
    GainsApplied applied;
    // Because the expected set is the whole of current with the writes laid over it, any other
    // register that differs on the board also fails the check; only the first difference is
    // reported.
    VHFile1 expected = current;
    for (const RegisterWrite& w : writes) {
        SetRegisterBits(expected, w.number, w.bits);
    }
    int32_t code = board.WriteRegisters(writes);
    if (code != 0) {
        applied.error = ErrorLine("Error when writing the new gains", code);
        return applied;
    }
    VHFile1 now;
    code = board.ReadParameters(now);
    if (code != 0) {
        applied.error = ErrorLine(kUploadErrorText, code);
        return applied;
    }
    const std::vector<std::string> differences = ParameterDifferences(expected, now);
    if (!differences.empty()) {
        applied.error = "the board did not take the new gains: " + differences.front();
        return applied;
    }
    applied.applied = true;
    if (save) {
        code = board.SaveToFlash();
        if (code != 0) {
            applied.error = ErrorLine("Error when saving the parameters to FLASH", code);
            return applied;
        }
        applied.saved = true;
    }
    return applied;
}

}  // namespace kb70::tuning
