/*
 * Moves a parameter record between the program and the regulator over the serial link. A download
 * builds the full ordered list of register writes with DownloadWrites, then WriteRegisters sends
 * them and stops at the first error. An upload reads the same three phases through Reader into a
 * copy of the record and commits the copy only if every read succeeded. Both read the board's
 * format tag first to choose the tail registers, switch the connection to the transfer state, and
 * restore it in Finish.
 */
#include "params/transfer.h"

#include <QLoggingCategory>

#include <array>
#include <bit>
#include <functional>
#include <string>

#include "app/settings.h"
#include "link/connection.h"
#include "link/serial.h"
#include "params/document.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/sensor_model.h"

namespace kb70 {

// Shows warnings and above by default, so the qCInfo in Finish appears only when the category is
// enabled.
Q_LOGGING_CATEGORY(lcTransfer, "kb70.params.transfer", QtWarningMsg)

namespace {

// The registers after the sensors, in transfer order; those the board's
// format level lacks are skipped.
constexpr std::array kTailOrder = {reg::AlarmMask1,      reg::AlarmMask2,   reg::Spare96,    reg::MaxEffect,
                                   reg::MainCurrentGain, reg::ComboDeltaT,  reg::ComboA,     reg::ComboB,
                                   reg::ComboC,          reg::ComboD,       reg::ComboE,     reg::ComboF,
                                   reg::SetPoint2,       reg::LoopTimeHigh, reg::LoopTimeLow};

// Field registers up to T4Low come first, in number order: 0-34, 45-54, 71-78.
constexpr int kMainBlockLast = reg::T4Low;

// Sensor and tail registers are left out because they go in their own phases.
bool InMainBlock(const RegisterInfo& info) {
    return info.Source == RegisterSource::Field && info.Number <= kMainBlockLast;
}

// Collects the writes of a download in their order.
class WritePlan {
public:
    // The float's bit pattern shares the 32-bit slot with unsigned values; WriteRegisters
    // bit_casts it back, so the value goes out unchanged.
    void Float(int number, float value) { writes_.push_back({number, true, std::bit_cast<uint32_t>(value)}); }
    void Unsigned(int number, uint32_t value) { writes_.push_back({number, false, value}); }
    void Field(const VHFile1& record, const RegisterInfo& info) {
        if (info.IsFloat()) {
            Float(info.Number, GetRegisterFloat(record, info.Number));
        } else {
            Unsigned(info.Number, GetRegisterUnsigned(record, info.Number));
        }
    }
    std::vector<RegisterWrite> Take() { return std::move(writes_); }

private:
    std::vector<RegisterWrite> writes_;
};

// Register reads that stop at the first failure; a read that is not made
// leaves its target alone.
class Reader {
public:
    Reader(TSerial& serial, bool ieee) : serial_(serial), ieee_(ieee) {}

    // After a failure code_ keeps that error and every later call is skipped, so callers check
    // once at the end.
    void Float(int number, float& value) {
        if (code_ == TSerial::kOk) {
            code_ = serial_.ReadRegisterFloat(number, value, ieee_);
        }
    }
    void Unsigned(int number, uint32_t& value) {
        if (code_ == TSerial::kOk) {
            code_ = serial_.ReadRegisterUnsigned(number, value);
        }
    }
    // Only a successful read reaches the record; otherwise the field keeps its earlier value.
    void Field(VHFile1& record, const RegisterInfo& info) {
        if (info.IsFloat()) {
            float value = 0;
            Float(info.Number, value);
            if (Ok()) {
                SetRegisterFloat(record, info.Number, value);
            }
        } else {
            uint32_t value = 0;
            Unsigned(info.Number, value);
            if (Ok()) {
                SetRegisterUnsigned(record, info.Number, value);
            }
        }
    }
    bool Ok() const { return code_ == TSerial::kOk; }
    int32_t Code() const { return code_; }

private:
    TSerial& serial_;
    const bool ieee_;
    int32_t code_ = TSerial::kOk;
};

void WriteSensor(WritePlan& out, const VHFile1& record, int sensor) {
    const SensorEntryLong entry = SelectedEntryLong(record, sensor);
    const SensorRegisterSet regs = SensorRegisters(sensor);
    // The board expects bit 0x08 in sensor 1's mode; the others go as stored.
    out.Unsigned(regs.Mode, sensor == 1 ? entry.Mode | kSensorModeSent : entry.Mode);
    // Sending order is mode, gain, offset, then the six block values.
    out.Float(regs.Gain, entry.Gain);
    out.Float(regs.Offset, entry.Offset);
    const CoefficientBlock block = SensorCoefficientBlock(entry);
    const auto numbers = regs.Block();
    for (std::size_t i = 0; i < block.size(); ++i) {
        out.Float(numbers[i], block[i]);
    }
}

// Block positions: b, b+1, b+2, b+20, b+21, b+22.
constexpr std::size_t kBlockA = 0;
constexpr std::size_t kBlockB = 1;
constexpr std::size_t kBlockRo = 3;

template <class Entry>
void ReadSensor(Reader& in, SensorTable<Entry>& table, int sensor) {
    if (!in.Ok()) {
        return;
    }
    // The upload always lands in entry 0 and selects it, whatever was selected before.
    table.SelectedEntry = 0;
    Entry& e = table.Entries[0];
    const SensorRegisterSet regs = SensorRegisters(sensor);
    in.Float(regs.Gain, e.Gain);
    in.Float(regs.Offset, e.Offset);
    // Mode is needed before the block, since it decides which block registers are read.
    in.Unsigned(regs.Mode, e.Mode);
    if (!in.Ok()) {
        return;
    }

    const auto numbers = regs.Block();
    CoefficientBlock block{};
    // PT reads only A, B and Ro; an entry with neither bit reads nothing, so the zero block clears
    // all six values.
    if (e.Mode & kSensorModeNtc) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            in.Float(numbers[i], block[i]);
        }
    } else if (e.Mode & kSensorModePt) {
        for (const std::size_t i : {kBlockA, kBlockB, kBlockRo}) {
            in.Float(numbers[i], block[i]);
        }
    }
    if (!in.Ok()) {
        return;
    }
    // NTC: the resistances, and the temperatures they give under A, B, C.
    ApplyCoefficientBlock(e, block);
    e.Name = kUploadEntryName;
}

// Steps after the tag: every register in the board's order, stopping at the
// first failed exchange.
int32_t WriteRegisters(TSerial& serial, const GlobalSettings& settings, VHFile1& record, int level) {
    // Clears the loop-mode bit in the caller's record before any exchange, so it stays cleared
    // even when the transfer fails.
    if (!settings.supermode) {
        record.RegFlags &= ~kRegLoopMode;
    }
    // The first failing write ends the transfer; later registers are not sent.
    for (const RegisterWrite& write : DownloadWrites(record, level, settings.supermode)) {
        const int32_t code =
            write.is_float ? serial.WriteRegisterFloat(write.number, std::bit_cast<float>(write.bits), settings.ieee)
                           : serial.WriteRegisterUnsigned(write.number, write.bits);
        if (code != TSerial::kOk) {
            return code;
        }
    }
    return TSerial::kOk;
}

int32_t ReadRegisters(TSerial& serial, const GlobalSettings& settings, VHFile1& record, int level) {
    Reader in(serial, settings.ieee);
    // Same phases as DownloadWrites, but SampleTime, RegFlags and both Vint registers are read as
    // well.
    for (const RegisterInfo& info : RegisterTable()) {
        if (InMainBlock(info)) {
            in.Field(record, info);
        }
    }
    ReadSensor(in, record.Sensor1, 1);
    ReadSensor(in, record.Sensor2, 2);
    ReadSensor(in, record.Sensor3, 3);
    ReadSensor(in, record.Sensor4, 4);
    for (const int number : kTailOrder) {
        const RegisterInfo* info = FindRegister(number);
        if (info != nullptr && RegisterExistsAtLevel(*info, level)) {
            in.Field(record, *info);
        }
    }
    return in.Code();
}

// The end of both transfers: back to the state found (idle when the port is
// gone, so no stream is started on a dead port), the status line, the form.
void Finish(RegulatorConnection& connection, int previous, int32_t code, std::string_view done,
            std::string_view failed) {
    if (code == TSerial::kOk) {
        connection.SetConnectionState(previous, true);
        connection.ShowStatus(done);
        return;
    }
    connection.SetConnectionState(connection.Serial().IsOpen() ? previous : kStateIdle, true);
    connection.ShowStatus(ErrorLine(failed, code));
    qCInfo(lcTransfer) << "transfer failed, code" << code;
}

}  // namespace

std::vector<RegisterWrite> DownloadWrites(const VHFile1& record, int level, bool serviceMode) {
    // Outside service mode the loop-mode bit is left out of both RegFlags writes.
    const uint32_t flags = serviceMode ? record.RegFlags : record.RegFlags & ~kRegLoopMode;
    WritePlan out;
    // RegFlags goes first with kRegTransferBit set and last without it, bracketing every other
    // write.
    out.Unsigned(reg::RegFlags, flags | kRegTransferBit);
    for (const RegisterInfo& info : RegisterTable()) {
        if (!InMainBlock(info) || info.Number == reg::SampleTime || info.Number == reg::RegFlags) {
            continue;
        }
        if (!serviceMode && (info.Number == reg::VintOver || info.Number == reg::VintUnder)) {
            continue;
        }
        out.Field(record, info);
    }
    for (int sensor = 1; sensor <= kSensorCount; ++sensor) {
        WriteSensor(out, record, sensor);
    }
    for (const int number : kTailOrder) {
        const RegisterInfo* info = FindRegister(number);
        if (info != nullptr && RegisterExistsAtLevel(*info, level)) {
            out.Field(record, *info);
        }
    }
    out.Unsigned(reg::RegFlags, flags);
    return out.Take();
}

int32_t DownloadParameters(RegulatorConnection& connection, VHFile1& record) {
    TSerial& serial = connection.Serial();
    // A closed port returns at once, leaving the connection state, status line and view untouched.
    if (!serial.IsOpen()) {
        return TSerial::kPortInvalid;
    }
    int32_t code = TSerial::kOk;
    {
        WaitCursor cursor(connection.View());
        // Returns the state it replaced, which Finish restores.
        const int previous = connection.SetConnectionState(kStateTransfer, true);
        connection.ShowStatus(kDownloadText);
        std::string tag;
        code = connection.ReadFormatTag(tag);
        if (code == TSerial::kOk) {
            code = WriteRegisters(serial, connection.Settings(), record, FormatLevel(tag));
        }
        // Runs on both outcomes, inside the cursor's scope; Redraw follows after the cursor is
        // gone.
        Finish(connection, previous, code, kDownloadDoneText, kDownloadErrorText);
    }
    connection.View().Redraw();
    return code;
}

int32_t DownloadParameters(RegulatorConnection& connection, CZO_ZivarerizDoc& document) {
    return DownloadParameters(connection, document.Record());
}

namespace {

// Reads into `record` (a copy is filled first, so a transfer cut short leaves
// it as it was); `taken` runs after a complete read, before the status line.
int32_t Upload(RegulatorConnection& connection, VHFile1& record, const std::function<void()>& taken) {
    TSerial& serial = connection.Serial();
    if (!serial.IsOpen()) {
        return TSerial::kPortInvalid;
    }
    int32_t code = TSerial::kOk;
    {
        WaitCursor cursor(connection.View());
        const int previous = connection.SetConnectionState(kStateTransfer, true);
        connection.ShowStatus(kUploadText);
        std::string tag;
        code = connection.ReadFormatTag(tag);
        if (code == TSerial::kOk) {
            // Registers skipped by the read keep the record's values after the commit.
            VHFile1 uploaded = record;
            code = ReadRegisters(serial, connection.Settings(), uploaded, FormatLevel(tag));
            if (code == TSerial::kOk) {
                record = uploaded;
                // The VHFile1 overload passes an empty function, which is skipped.
                if (taken) {
                    taken();
                }
            }
        }
        Finish(connection, previous, code, kUploadDoneText, kUploadErrorText);
    }
    connection.View().Redraw();
    return code;
}

}  // namespace

int32_t UploadParameters(RegulatorConnection& connection, VHFile1& record) { return Upload(connection, record, {}); }

int32_t UploadParameters(RegulatorConnection& connection, CZO_ZivarerizDoc& document) {
    // Only a complete upload refreshes the views and marks the document modified.
    return Upload(connection, document.Record(), [&document] {
        document.UpdateAllViews();
        document.MarkModified();
    });
}

}  // namespace kb70
