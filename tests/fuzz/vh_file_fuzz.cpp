// Fuzz target: the parameter document reader (.vh) over the bytes of a file,
// and on success what the program does with a document: the report text, the
// differences from a new document, and a write / read / write round trip.
//
// Checks: a failed read leaves the record and the channel table untouched;
// the report text is UTF-8 without control characters but tab and line feed;
// a document shows no differences from itself; the written document reads
// back completely and writes the identical bytes again.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "params/archive.h"
#include "params/channels.h"
#include "params/diff.h"
#include "params/record.h"
#include "params/report.h"
#include "params/vh_file.h"

namespace kb70 {
namespace {

using fuzz::FuzzCheck;

bool TerminalSafe(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            return false;
        }
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return false;  // a C1 control
        }
    }
    return fuzz::IsUtf8(text);
}

// A new document: defaults and the default channel table.
struct Document {
    VHFile1 record;
    ChannelTable channels;
};

// The documents of one input, made once: a document is about 100 KiB, and
// allocating three per input would spend most of the time on fresh pages.
struct Documents {
    const Document defaults{};
    Document read;
    Document back;
};

Documents& State() {
    static const auto documents = std::make_unique<Documents>();
    return *documents;
}

}  // namespace
}  // namespace kb70

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    Documents& docs = State();
    Document* doc = &docs.read;
    *doc = docs.defaults;
    ArchiveReader in(std::span(data, size));
    if (ReadArchive(in, doc->record, doc->channels) != ReadOutcome::Ok) {
        FuzzCheck(doc->record == docs.defaults.record && doc->channels == docs.defaults.channels,
                  "a failed read changes nothing");
        return 0;
    }

    std::tm printed{};
    printed.tm_year = 126;
    printed.tm_mday = 1;
    const std::string text = ReportText(BuildParameterReport(doc->record, "fuzz.vh", "ZO_Zivareriz", printed));
    FuzzCheck(TerminalSafe(text), "the report text is safe for a terminal");

    for (const std::string& line :
         DiffDocuments(docs.defaults.record, docs.defaults.channels, doc->record, doc->channels)) {
        FuzzCheck(fuzz::IsUtf8(line), "difference lines are UTF-8");
    }
    FuzzCheck(DiffDocuments(doc->record, doc->channels, doc->record, doc->channels).empty(),
              "a document does not differ from itself");

    ArchiveWriter first;
    WriteArchive(first, doc->record, doc->channels);
    Document* back = &docs.back;
    *back = docs.defaults;
    ArchiveReader again(first.Bytes());
    FuzzCheck(ReadArchive(again, back->record, back->channels) == ReadOutcome::Ok, "a written document reads back");
    FuzzCheck(again.Remaining() == 0, "reading back takes every written byte");
    ArchiveWriter second;
    WriteArchive(second, back->record, back->channels);
    FuzzCheck(second.Bytes() == first.Bytes(), "write, read, write gives the same bytes");
    return 0;
}
