#pragma once
// The parameter document file (".vh"): the record and the runtime graph's
// channel table in the archive encoding. Always writes version 9; reads
// versions 6 and above (registers an older version does not hold keep the
// values they had). Reading is all-or-nothing: the record and the table change only
// when the whole read succeeded. Saving goes through a temporary file in the
// same folder that replaces the old file only when completely written.
// Failures come back as a DocumentStatus (text and severity) that the GUI shows
// in a message box and the command-line tool prints on stderr.
// Functions only; call them from the thread that owns the record.

#include <QString>

#include "params/archive.h"
#include "params/channels.h"
#include "params/record.h"

namespace kb70 {

inline constexpr uint16_t kVhSignature = 0x1122;
inline constexpr int16_t kVhVersionWritten = 9;
inline constexpr int16_t kVhOldestVersion = 6;
// No valid document comes near this; larger files are refused before reading.
inline constexpr qint64 kVhMaxFileSize = 16 * 1024 * 1024;

enum class MessageSeverity { Error, Warning };

struct DocumentStatus {
    bool Ok = true;
    MessageSeverity Severity = MessageSeverity::Error;
    QString Text;  // the message to show; empty when Ok

    static DocumentStatus Success() { return {}; }
    static DocumentStatus Failure(MessageSeverity severity, QString text) { return {false, severity, std::move(text)}; }
};

// Exact texts of the two refusals.
inline constexpr const char* kUnknownFormatText = "Error - Unkown file format.";
inline constexpr const char* kOldVersionText = "Error - Unkown or old file version number";

enum class ReadOutcome {
    Ok,
    UnknownFormat,  // wrong magic or signature
    OldVersion,     // version below 6 (or 0x8000 and above)
    Damaged,        // the stream ended early or holds an impossible value
};

// Writes the whole document, version 9.
void WriteArchive(ArchiveWriter& out, const VHFile1& record, const ChannelTable& channels);

// Reads a document of any accepted version. On Ok the record and the table
// hold the file's content (registers an older version lacks, and a channel
// block that is absent or dropped, keep their previous values); on any other
// outcome neither has changed.
ReadOutcome ReadArchive(ArchiveReader& in, VHFile1& record, ChannelTable& channels);

// The file-level operations, with the messages for every failure.
DocumentStatus LoadVhFile(const QString& path, VHFile1& record, ChannelTable& channels);
DocumentStatus SaveVhFile(const QString& path, const VHFile1& record, const ChannelTable& channels);

}  // namespace kb70
