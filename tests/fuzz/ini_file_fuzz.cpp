// Fuzz target: CIniFile over the bytes of a file (the rules Load applies):
// load, the reads the program makes at start, one write, a save and a load of
// what was saved.
//
// The write takes its section, entry and value from the input: the first
// three pieces of its last line, split at NUL bytes. Checks: a refused write
// says why and changes nothing; a stored value reads back; the saved text
// loads into exactly what was held (the saved text of the reloaded file is
// the same), so a round trip loses nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ini_file.h"
#include "fuzz_check.h"

namespace {

constexpr std::array<std::string_view, 5> kRefusals = {
    kb70::CIniFile::kErrorLineFeed, kb70::CIniFile::kErrorSectionBrackets, kb70::CIniFile::kErrorEntryEquals,
    kb70::CIniFile::kErrorLooksLikeHeader, kb70::CIniFile::kErrorLineTooLong};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    using fuzz::FuzzCheck;
    const std::string_view text = fuzz::AsText(data, size);

    CIniFile ini;
    ini.LoadText(text);
    // What start-up reads from "vh_setup.ini".
    (void)ini.ReadText("Sensor0", "Name");
    for (const char* entry : {"SensorMode", "PotGain", "PotOffset"}) {
        (void)ini.ReadInt("Sensor0", entry);
    }
    for (const char* entry : {"Data0", "Data1"}) {
        (void)ini.ReadReal("Sensor0", entry);
    }

    const auto lines = fuzz::SplitLines(text, "\n");
    const auto parts = fuzz::SplitLines(lines.empty() ? std::string_view{} : lines.back(), std::string_view("\0", 1));
    bool stored = false;
    if (parts.size() >= 3) {
        const std::string before = ini.SaveText();
        const int sections = ini.SectionCount();
        stored = ini.WriteText(parts[0], parts[1], parts[2], true);
        if (stored) {
            FuzzCheck(ini.ReadText(parts[0], parts[1]) == parts[2], "a stored value reads back");
        } else {
            bool known = false;
            for (std::string_view refusal : kRefusals) {
                known = known || ini.LastError() == refusal;
            }
            FuzzCheck(known, "a refused write says why");
            FuzzCheck(ini.SaveText() == before && ini.SectionCount() == sections, "a refused write changes nothing");
        }
    }

    const std::string saved = ini.SaveText();
    CIniFile reloaded;
    reloaded.LoadText(saved);
    FuzzCheck(reloaded.SaveText() == saved, "a saved file loads into what was held");
    if (stored) {
        FuzzCheck(reloaded.ReadText(parts[0], parts[1]) == parts[2], "the written value survives the round trip");
    }
    return 0;
}
