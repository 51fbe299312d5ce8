/*
 * Encodes and decodes the parameter document as one byte archive, and wraps that in file loading
 * and saving with the messages shown to the user. WriteArchive and ReadArchive walk the same
 * layout through shared helpers: the "VH" magic and signature, the version, the comment, the main
 * registers in ForEachMainRegister's order, four sensor tables, the channel block, then the tail
 * that versions 7 to 9 add. A change to the order on one side changes the file format for both.
 * ReadArchive fills copies and hands them back only at its end. LoadVhFile bounds how much it
 * reads before decoding, and SaveVhFile encodes everything in memory before it touches the disk.
 */
#include "params/vh_file.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <memory>

#include "params/registers.h"

Q_LOGGING_CATEGORY(lcVhFile, "kb70.params.file", QtWarningMsg)

namespace kb70 {
namespace {

// The voltage and current limits are stored 53, 54 first, then 45-52.
constexpr int kBlockAlarms[] = {53, 54, 45, 46, 47, 48, 49, 50, 51, 52};

// The register table decides the encoding: float registers go out as Float and all others as U32.
// ReadRegister makes the same choice, which keeps reading and writing byte-aligned. Every number
// passed here must be a register in the table, because the lookup result is dereferenced without a
// check.
void WriteRegister(ArchiveWriter& out, const VHFile1& r, int n) {
    if (FindRegister(n)->IsFloat()) {
        out.Float(GetRegisterFloat(r, n));
    } else {
        out.U32(GetRegisterUnsigned(r, n));
    }
}

void ReadRegister(ArchiveReader& in, VHFile1& r, int n) {
    if (FindRegister(n)->IsFloat()) {
        SetRegisterFloat(r, n, in.Float());
    } else {
        SetRegisterUnsigned(r, n, in.U32());
    }
}

// This is the only place that fixes the file order of the main registers: 0-34, then the alarm
// block in kBlockAlarms order, then 71-78, then 91-95. That is 58 registers in all. Both writing
// and reading use it, so reordering it changes the format for every version.
template <class Body>
void ForEachMainRegister(Body body) {
    for (int n = 0; n <= 34; ++n) {
        body(n);  // 13, 16, 23 are the u32 ones
    }
    for (int n : kBlockAlarms) {
        body(n);
    }
    for (int n = 71; n <= 78; ++n) {
        body(n);
    }
    for (int n : {91, 92, 93, 94, 95}) {
        body(n);
    }
}

// Long entries carry two extra signed fields after the mode. The eight calibration floats follow
// in the same order in both overloads, and ReadValues reads them in that order too.
void WriteEntry(ArchiveWriter& out, const SensorEntryLong& e) {
    out.String(e.Name.View());
    out.U32(e.Mode);
    out.I32(e.Aux1);
    out.I32(e.Aux2);
    for (float v : {e.Gain, e.Offset, e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh}) {
        out.Float(v);
    }
}

void WriteEntry(ArchiveWriter& out, const SensorEntryShort& e) {
    out.String(e.Name.View());
    out.U32(e.Mode);
    for (float v : {e.Gain, e.Offset, e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh}) {
        out.Float(v);
    }
}

// The pointer list must follow the order of the value lists in both WriteEntry overloads. Swapping
// two fields on one side only would silently exchange them on load.
template <class Entry>
void ReadValues(ArchiveReader& in, Entry& e) {
    for (float* v : {&e.Gain, &e.Offset, &e.TLow, &e.RLow, &e.TMid, &e.RMid, &e.THigh, &e.RHigh}) {
        *v = in.Float();
    }
}

void ReadEntry(ArchiveReader& in, SensorEntryLong& e) {
    e.Name.Set(in.String());  // longer names are cut to 255 characters
    e.Mode = in.U32();
    e.Aux1 = in.I32();
    e.Aux2 = in.I32();
    ReadValues(in, e);
}

void ReadEntry(ArchiveReader& in, SensorEntryShort& e) {
    e.Name.Set(in.String());
    e.Mode = in.U32();
    ReadValues(in, e);
}

// No entry count is stored. The reader reads exactly as many entries as its table holds, so
// changing kSensorEntryCount changes the format.
template <class Entry>
void WriteTable(ArchiveWriter& out, const SensorTable<Entry>& t) {
    out.I32(t.SelectedEntry);
    for (const Entry& e : t.Entries) {
        WriteEntry(out, e);
    }
}

template <class Entry>
void ReadTable(ArchiveReader& in, SensorTable<Entry>& t) {
    const int32_t selected = in.I32();
    // An index outside the table would make every user of the record read past it.
    t.SelectedEntry = selected >= 0 && selected < kSensorEntryCount ? selected : 0;
    for (Entry& e : t.Entries) {
        ReadEntry(in, e);
    }
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

DocumentStatus Error(const QString& text) { return DocumentStatus::Failure(MessageSeverity::Error, text); }

}  // namespace

// The header always carries kVhVersionWritten. The fields after the channel block are the ones
// ReadArchive takes only from versions 7, 8 and 9, so they must stay last and in this order.
void WriteArchive(ArchiveWriter& out, const VHFile1& record, const ChannelTable& channels) {
    out.Byte('V');
    out.Byte('H');
    out.Word(kVhSignature);
    out.Word(static_cast<uint16_t>(kVhVersionWritten));
    out.String(record.Comment);
    ForEachMainRegister([&](int n) { WriteRegister(out, record, n); });
    WriteTable(out, record.Sensor1);
    WriteTable(out, record.Sensor2);
    WriteTable(out, record.Sensor3);
    WriteTable(out, record.Sensor4);
    channels.SaveChannels(out);
    out.U32(record.Spare96);
    out.Float(record.MaxEffect);
    out.Float(record.MainCurrentGain);
    // The combo registers are taken as a contiguous range of register numbers from ComboDeltaT to
    // ComboF, and each is written as a float.
    for (int n = reg::ComboDeltaT; n <= reg::ComboF; ++n) {
        out.Float(GetRegisterFloat(record, n));
    }
}

ReadOutcome ReadArchive(ArchiveReader& in, VHFile1& record, ChannelTable& channels) {
    // Magic "VH" and signature 0x1122. A file shorter than that is damaged when
    // the bytes it has agree, and not ours when they do not.
    constexpr uint8_t kHead[4] = {'V', 'H', kVhSignature & 0xFF, kVhSignature >> 8};
    // Reading stops at the end of the data. For example, a two-byte file "VH" leaves got at 2 and
    // is Damaged, while a file starting "VX" is UnknownFormat at its second byte.
    std::size_t got = 0;
    for (; got < 4 && in.Remaining() > 0; ++got) {
        if (in.Byte() != kHead[got]) {
            return ReadOutcome::UnknownFormat;
        }
    }
    if (got < 4) {
        return ReadOutcome::Damaged;
    }
    // The version is read as signed, so words of 0x8000 and above become negative and are refused
    // as old. A file holding only the four head bytes fails here and counts as Damaged.
    const auto version = static_cast<int16_t>(in.Word());
    if (in.Failed()) {
        return ReadOutcome::Damaged;
    }
    if (version < kVhOldestVersion) {
        return ReadOutcome::OldVersion;
    }

    // Read into copies: registers a version lacks keep the current values, and
    // nothing reaches the caller unless the whole file was read.
    auto scratch = std::make_unique<VHFile1>(record);
    ChannelTable scratchChannels = channels;

    scratch->Comment = in.String();
    ForEachMainRegister([&](int n) { ReadRegister(in, *scratch, n); });
    ReadTable(in, scratch->Sensor1);
    ReadTable(in, scratch->Sensor2);
    ReadTable(in, scratch->Sensor3);
    ReadTable(in, scratch->Sensor4);
    if (in.Failed()) {
        return ReadOutcome::Damaged;
    }

    // Any result other than Failed is accepted; an absent or dropped channel block leaves the
    // copied table as it was.
    if (scratchChannels.LoadChannels(in) == ChannelLoadResult::Failed) {
        return ReadOutcome::Damaged;
    }

    // A version-6 file ends after the channel block. A version-8 file sets Spare96 and MaxEffect,
    // but MainCurrentGain and the combo registers keep the caller's values.
    if (version >= 7) {
        scratch->Spare96 = in.U32();
    }
    if (version >= 8) {
        scratch->MaxEffect = in.Float();
    }
    if (version >= 9) {
        scratch->MainCurrentGain = in.Float();
        for (int n = reg::ComboDeltaT; n <= reg::ComboF; ++n) {
            SetRegisterFloat(*scratch, n, in.Float());
        }
    }
    if (in.Failed()) {
        return ReadOutcome::Damaged;
    }

    // This is the only place the caller's objects change, after the last failure check. The record
    // is moved out of the scratch copy and the channels are copied.
    record = std::move(*scratch);
    channels = scratchChannels;
    return ReadOutcome::Ok;
}

DocumentStatus LoadVhFile(const QString& path, VHFile1& record, ChannelTable& channels) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCInfo(lcVhFile) << "open failed" << path << file.errorString();
        return Error(QStringLiteral("Error - Cannot open file \"%1\" (%2).").arg(Native(path), file.errorString()));
    }
    // Read in chunks up to just past the limit: a device or a huge file must not fill the memory.
    QByteArray bytes;
    // The loop keeps reading while the size is at most the limit, so it reads at most one chunk
    // beyond it. A file of exactly 16 MiB triggers one more read, which comes back empty. Anything
    // larger ends up over the limit and is refused below. An empty chunk means either end of file
    // or an error; the check after the loop tells the two apart.
    while (bytes.size() <= kVhMaxFileSize) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty()) {
            break;
        }
        bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError) {
        qCInfo(lcVhFile) << "read failed" << path << file.errorString();
        return Error(QStringLiteral("Error - Cannot read file \"%1\" (%2).").arg(Native(path), file.errorString()));
    }
    file.close();
    if (bytes.size() > kVhMaxFileSize) {
        return Error(QStringLiteral("Error - File \"%1\" is too large to be a parameter file.").arg(Native(path)));
    }
    if (bytes.isEmpty()) {
        return Error(QStringLiteral("Error - File \"%1\" is empty.").arg(Native(path)));
    }

    // The reader views the QByteArray's storage. Both are locals here, so the bytes outlive every
    // use of `in`, including the Position call in the damage log.
    ArchiveReader in(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    // An old version is reported as a warning rather than an error. Damaged falls through to the
    // log line, which records how far the reader got.
    switch (ReadArchive(in, record, channels)) {
    case ReadOutcome::Ok:
        return DocumentStatus::Success();
    case ReadOutcome::UnknownFormat:
        return Error(QString::fromLatin1(kUnknownFormatText));
    case ReadOutcome::OldVersion:
        return DocumentStatus::Failure(MessageSeverity::Warning, QString::fromLatin1(kOldVersionText));
    case ReadOutcome::Damaged:
        break;
    }
    qCInfo(lcVhFile) << "damaged file" << path << "stopped at byte" << in.Position() << "of" << bytes.size();
    return Error(QStringLiteral("Error - File \"%1\" is damaged or truncated.").arg(Native(path)));
}

DocumentStatus SaveVhFile(const QString& path, const VHFile1& record, const ChannelTable& channels) {
    ArchiveWriter out;
    // The whole archive is encoded before any file is opened, so the disk sees only a single
    // write.
    WriteArchive(out, record, channels);
    const std::vector<uint8_t>& bytes = out.Bytes();

    // The old file is replaced only once the new one is completely on disk.
    // Unbuffered, and flushed before commit: QSaveFile::commit() alone does not
    // notice a failing final flush (disk full, size limit) and would rename a
    // cut-short file over the good one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const auto size = static_cast<qint64>(bytes.size());
        if (file.write(reinterpret_cast<const char*>(bytes.data()), size) == size && file.flush() &&
            file.error() == QFileDevice::NoError && file.commit()) {
            return DocumentStatus::Success();
        }
    }
    // The reason is kept before cancelWriting, which discards the temporary file and leaves the
    // existing file as it was.
    qCInfo(lcVhFile) << "save failed" << path << file.errorString();
    const QString reason = file.errorString();
    file.cancelWriting();
    return Error(
        QStringLiteral("Error - Cannot write file \"%1\" (%2). The document was not saved.").arg(Native(path), reason));
}

}  // namespace kb70
