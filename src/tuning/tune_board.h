#pragma once
// TuneBoard: the few board exchanges a tuning run makes, each short and
// blocking: read the whole parameter set, write a handful of registers, store
// the parameters in FLASH, and whether the port is open. SessionTuneBoard does
// them over a RegulatorConnection with the existing transfer code: an upload
// as the Upload command makes it, register writes with the stream paused (the
// connection in its command state, back to the state it had afterwards).
//
// Threads: called only on the thread that owns the connection (the tuning
// run's thread). Owns nothing; the connection must outlive it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "params/transfer.h"

namespace kb70 {
class RegulatorConnection;
class VHFile1;
}  // namespace kb70

namespace kb70::tuning {

class TuneBoard {
public:
    virtual ~TuneBoard() = default;
    virtual bool PortOpen() const = 0;
    // Every register the board has into `record` (a fresh upload). 0 or the
    // code of the failed exchange; `record` is untouched on failure.
    virtual int32_t ReadParameters(VHFile1& record) = 0;
    // The writes in order, stopping at the first failure; 0 or its code.
    virtual int32_t WriteRegisters(std::span<const RegisterWrite> writes) = 0;
    virtual int32_t SaveToFlash() = 0;
};

class SessionTuneBoard final : public TuneBoard {
public:
    explicit SessionTuneBoard(RegulatorConnection& connection) : connection_(connection) {}

    bool PortOpen() const override;
    int32_t ReadParameters(VHFile1& record) override;
    int32_t WriteRegisters(std::span<const RegisterWrite> writes) override;
    int32_t SaveToFlash() override;

private:
    RegulatorConnection& connection_;
};

// The registers that differ between what the board should hold and what it
// holds, as the document diff says it, expected -> found
// ("Register 1 Kp: 20 -> 35").
std::vector<std::string> ParameterDifferences(const VHFile1& expected, const VHFile1& found);

// "Kp (register 1) = 20", one line for each register, with the value in
// `record`: what to type in by hand when the board could not be restored.
std::vector<std::string> HandRestoreLines(const VHFile1& record, std::span<const int> registers);

// The write that puts register `number` back to its value in `record`.
RegisterWrite WriteOf(const VHFile1& record, int number);
// The write of `value` into a float register (single precision, as it is sent),
// and of `bits` into a bits register.
RegisterWrite FloatWrite(int number, double value);
RegisterWrite BitsWrite(int number, uint32_t bits);

struct RestoreResult {
    bool restored = false;                  // the board holds `kept` again (compared)
    std::vector<std::string> differences;   // what still differs, or the exchange that failed
    std::vector<std::string> hand_restore;  // the values to type in by hand when not restored
};

// Writes `registers` back to their values in `kept` (RegFlags first, so the
// board leaves a changed mode before anything else), then compares the
// board's whole parameter set with `kept`.
RestoreResult RestoreRegisters(TuneBoard& board, const VHFile1& kept, std::span<const int> registers);

}  // namespace kb70::tuning
