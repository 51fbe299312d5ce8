#pragma once
// Differences between two parameter documents (record and chart channel
// table), one line of text per difference, for the command-line tool's
// "diff" and anything else that wants to show what a change would touch.
// Order: field registers by number, the four sensor tables (SelectedEntry,
// then every entry field that differs), the comment, the chart channels.
// Registers 35-42, 55-70 and 79-90 live in the sensors' selected entries and
// are covered by the entry comparison, not repeated.
// Values compare as stored (floats by their bits, so 0 and -0 differ and a
// NaN equals itself). Pure function; call it from the thread that owns both
// records.

#include <string>
#include <vector>

namespace kb70 {

class VHFile1;
class ChannelTable;

// Lines of the forms
//   Register 0 SetPoint: 25 -> 30              (floats as %g; the bits are
//                                               added when %g shows them equal)
//   Register 13 RegFlags: 128 (0x00000080) -> 2176 (0x00000880)
//   Sensor 3 SelectedEntry: 1 -> 4
//   Sensor 3 entry 4 Name: "NTC type D" -> "Probe"
//   Sensor 1 entry 0 Gain: 1 -> 1.5
//   Comment: "old" -> "new"                     (texts quoted and escaped)
//   Channel 1 T1 enabled: 0 -> 1
//   Channel 1 T1 Min: -100 -> -50
// Empty when the documents hold the same content.
std::vector<std::string> DiffDocuments(const VHFile1& a, const ChannelTable& channelsA, const VHFile1& b,
                                       const ChannelTable& channelsB);

}  // namespace kb70
