// Fuzz target: the Intel HEX reader over text in memory (the rules CIntexFile
// applies to a file): the record count, every line as a record, and the
// program-range summary.
//
// Checks: the count covers the leading run of ':' lines; a valid record's
// fields are in their ranges and its checksum adds up; reading ends with the
// lines; the summary is the same twice and rewinds; a good summary lies below
// the configuration data.

#include <cstddef>
#include <cstdint>

#include "firmware/hex_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    using fuzz::FuzzCheck;
    const std::string_view text = fuzz::AsText(data, size);
    const auto lines = fuzz::SplitLines(text, "\n");

    HexText hex(text);
    int32_t leading = 0;
    while (static_cast<std::size_t>(leading) < lines.size() &&
           !CutHexLine(lines[static_cast<std::size_t>(leading)]).text.empty() &&
           lines[static_cast<std::size_t>(leading)].front() == ':') {
        ++leading;
    }
    FuzzCheck(hex.RecordCount() == leading, "record count is the leading run of record lines");

    HexRecord first;
    bool firstValid = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        HexRecord r;
        const bool valid = hex.ReadRecord(r);
        FuzzCheck(valid == r.valid, "result is the valid flag");
        FuzzCheck(valid == (hex.LastFault() == HexLineFault::None), "a fault exactly when the record is invalid");
        FuzzCheck(hex.LineNumber() == static_cast<int32_t>(i + 1), "the line number counts the lines read");
        if (i == 0) {
            first = r;
            firstValid = valid;
        }
        if (!valid) {
            continue;
        }
        FuzzCheck(
            r.length >= 0 && r.length <= 255 && r.address >= 0 && r.address <= 0xFFFF && r.type >= 0 && r.type <= 0xFF,
            "record fields in range");
        uint32_t sum = static_cast<uint32_t>(r.length + (r.address >> 8) + (r.address & 0xFF) + r.type) + r.checksum;
        for (int k = 0; k < r.length; ++k) {
            sum += r.data[static_cast<std::size_t>(k)];
        }
        FuzzCheck((sum & 0xFF) == 0, "a valid record's bytes add up to 0");
    }
    HexRecord past;
    FuzzCheck(!hex.ReadRecord(past) && hex.LastFault() == HexLineFault::EndOfFile, "no record after the last line");

    int32_t start = -1, end = -1;
    bool config = false;
    const bool ok = hex.GetProgramRange(start, end, config);
    int32_t start2 = -1, end2 = -1;
    bool config2 = false;
    FuzzCheck(hex.GetProgramRange(start2, end2, config2) == ok && start2 == start && end2 == end && config2 == config,
              "the summary is the same twice");
    if (ok) {
        FuzzCheck(
            start >= 0 && start < HexReader::kConfigStart && end >= 0 && end <= HexReader::kConfigStart + 0xFFFF + 0xFF,
            "program range below the configuration data");
        FuzzCheck(!hex.Refusal().Refused(), "a good summary has no refusal");
    } else {
        FuzzCheck(start == 0 && end == 0 && !config, "a failed summary gives zeros");
        const HexRefusal& refusal = hex.Refusal();
        FuzzCheck(refusal.Refused() && refusal.line >= 0 && static_cast<std::size_t>(refusal.line) <= lines.size(),
                  "a failed summary names a line of the text, or none");
    }

    HexRecord again;
    FuzzCheck(hex.ReadRecord(again) == firstValid && again.length == first.length && again.address == first.address &&
                  again.type == first.type && again.checksum == first.checksum,
              "the summary rewinds to the first line");
    return 0;
}
