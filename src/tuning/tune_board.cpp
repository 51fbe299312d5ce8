/*
 * Binds the tuning run to a board session and supplies helpers that build register writes and put
 * changed registers back. SessionTuneBoard reads the whole parameter set through the upload path
 * and writes registers one at a time in command state. RestoreRegisters writes the kept values
 * back, rereads the whole set and compares it with the kept one. When the board does not match, it
 * falls back to lines for restoring by hand.
 */
#include "tuning/tune_board.h"

#include <algorithm>
#include <bit>

#include "app/settings.h"
#include "link/connection.h"
#include "link/serial.h"
#include "params/channels.h"
#include "params/diff.h"
#include "params/document.h"
#include "params/record.h"
#include "params/register_value.h"
#include "params/registers.h"

namespace kb70::tuning {

bool SessionTuneBoard::PortOpen() const { return connection_.Serial().IsOpen(); }

int32_t SessionTuneBoard::ReadParameters(VHFile1& record) {
    CZO_ZivarerizDoc document;
    const int32_t code = UploadParameters(connection_, document);
    // On failure `record` is left as it was, so the caller keeps its earlier copy.
    if (code == TSerial::kOk) {
        record = document.Record();
    }
    return code;
}

int32_t SessionTuneBoard::WriteRegisters(std::span<const RegisterWrite> writes) {
    TSerial& serial = connection_.Serial();
    if (!serial.IsOpen()) {
        return TSerial::kPortInvalid;
    }
    // The writes are made in command state; afterwards the previous state is put back, or idle if
    // the port closed during the writes.
    const int previous = connection_.SetConnectionState(kStateCommand, false);
    int32_t code = TSerial::kOk;
    // The first failing write stops the rest, and the writes before it stay on the board.
    for (const RegisterWrite& write : writes) {
        code = write.is_float ? serial.WriteRegisterFloat(write.number, std::bit_cast<float>(write.bits),
                                                          connection_.Settings().ieee)
                              : serial.WriteRegisterUnsigned(write.number, write.bits);
        if (code != TSerial::kOk) {
            break;
        }
    }
    connection_.SetConnectionState(serial.IsOpen() ? previous : kStateIdle, false);
    return code;
}

int32_t SessionTuneBoard::SaveToFlash() { return connection_.RunControlCommand(ControlCommand::SaveToFlash); }

std::vector<std::string> ParameterDifferences(const VHFile1& expected, const VHFile1& found) {
    const ChannelTable channels;
    return DiffDocuments(expected, channels, found, channels);
}

std::vector<std::string> HandRestoreLines(const VHFile1& record, std::span<const int> registers) {
    std::vector<std::string> lines;
    for (const int number : registers) {
        const RegisterInfo* info = FindRegister(number);
        // Registers without a description are skipped and get no hand line.
        if (info == nullptr) {
            continue;
        }
        // Every digit the value needs: what is typed in must be what was read.
        const uint32_t bits = info->IsFloat() ? std::bit_cast<uint32_t>(GetRegisterFloat(record, number))
                                              : GetRegisterUnsigned(record, number);
        lines.push_back(std::string(info->Name) + " (register " + std::to_string(number) +
                        ") = " + RegisterValue{info, bits}.Text());
    }
    return lines;
}

RegisterWrite WriteOf(const VHFile1& record, int number) {
    const RegisterInfo* info = FindRegister(number);
    const bool is_float = info != nullptr && info->IsFloat();
    // An unknown register is written as unsigned, and a value missing from the record is written
    // as 0 bits.
    return {number, is_float, GetRegisterBits(record, number).value_or(0)};
}

RegisterWrite FloatWrite(int number, double value) {
    return {number, true, std::bit_cast<uint32_t>(static_cast<float>(value))};
}

RegisterWrite BitsWrite(int number, uint32_t bits) { return {number, false, bits}; }

RestoreResult RestoreRegisters(TuneBoard& board, const VHFile1& kept, std::span<const int> registers) {
    std::vector<RegisterWrite> writes;
    // RegFlags is written first; the other registers keep their given order.
    if (std::find(registers.begin(), registers.end(), reg::RegFlags) != registers.end()) {
        writes.push_back(WriteOf(kept, reg::RegFlags));
    }
    for (const int number : registers) {
        if (number != reg::RegFlags) {
            writes.push_back(WriteOf(kept, number));
        }
    }
    RestoreResult result;
    int32_t code = board.WriteRegisters(writes);
    VHFile1 now;
    // The reread runs only when every write succeeded; a failing code from either step leaves
    // restored false with one error line.
    if (code == 0) {
        code = board.ReadParameters(now);
    }
    if (code != 0) {
        result.differences = {ErrorLine("Error when restoring the parameters", code)};
    } else {
        result.differences = ParameterDifferences(kept, now);
        // restored is true only when the whole reread set matches the kept one, not just the
        // registers that were written.
        result.restored = result.differences.empty();
    }
    if (!result.restored) {
        result.hand_restore = HandRestoreLines(kept, registers);
    }
    return result;
}

}  // namespace kb70::tuning
