#pragma once
// Parameter transfer: the whole parameter set record to the board
// (DownloadParameters) and back (UploadParameters), one register exchange at a
// time in the board's fixed order. Float registers travel in the IEEE form
// when the IEEE setting is on, as "%G" text when it is off; the board's
// parameter-format level decides registers 98 (level 5 and up) and 97, 99-105
// (level 6 and up); registers 53 and 54 are written only in service mode.
// Sensor registers are built from, and read into, each sensor's selected
// calibration entry.
//
// Both run on the connection's thread and block it for the whole transfer,
// with the connection in its transfer state (stream and link timers stopped).
// The first exchange that fails ends the transfer with the status line
// "Error when writing data - error %d [%s]" or "Error when reading data -
// error %d [%s]"; the previous connection state is restored on success and
// on failure (idle instead when the port has gone).
//
// An upload works on a copy of the record and hands it to the document only
// when every read succeeded, so a transfer cut short leaves the document as
// it was. Nothing is owned here.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kb70 {

class CZO_ZivarerizDoc;
class RegulatorConnection;
class VHFile1;

inline constexpr std::string_view kDownloadText = "Download parameters to regulator";
inline constexpr std::string_view kDownloadDoneText = "Write parameter -- done";
inline constexpr std::string_view kDownloadErrorText = "Error when writing data";
inline constexpr std::string_view kUploadText = "Get parameters from regulator";
inline constexpr std::string_view kUploadDoneText = "Reading parameters -- done.";
inline constexpr std::string_view kUploadErrorText = "Error when reading data";
// The name an upload gives entry 0 of every sensor.
inline constexpr std::string_view kUploadEntryName = "New upload";

// One register write of a download: a float register's value as its IEEE
// bits, the others as the unsigned word sent.
struct RegisterWrite {
    int number = 0;
    bool is_float = false;
    uint32_t bits = 0;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// The writes a download of `record` makes to a board of format `level`, in
// the order they go out (register 13 first with the transfer bit, last as
// stored; outside service mode without the loop-mode bit and without
// registers 53 and 54). Pure; the download below sends exactly these.
std::vector<RegisterWrite> DownloadWrites(const VHFile1& record, int level, bool serviceMode);

// Writes every register the board takes. Outside service mode the loop-mode
// bit of RegFlags is cleared in the document's record first (the one change a
// download makes to it; the modified flag is not set). Register 13 goes first
// with the transfer bit 0x40 and last as stored; register 9 is never written.
// Returns 0, the code of the failed exchange, or 1 ("Serial port invalid")
// without doing anything when the port is not open.
int32_t DownloadParameters(RegulatorConnection& connection, CZO_ZivarerizDoc& document);
// The same on a record of the caller's (a copy the GUI's board thread works on).
int32_t DownloadParameters(RegulatorConnection& connection, VHFile1& record);

// Reads every register the board has into the record. Each sensor's entry 0
// takes the board's calibration, becomes the selected entry and is named
// "New upload"; NTC temperatures are recomputed from the coefficients and the
// resistances. On success the document is marked modified and all views are
// refreshed; on failure the document is untouched. Same return codes.
int32_t UploadParameters(RegulatorConnection& connection, CZO_ZivarerizDoc& document);
// The same into a record of the caller's: it takes the board's values only
// when every read succeeded; marking and refreshing are the caller's.
int32_t UploadParameters(RegulatorConnection& connection, VHFile1& record);

}  // namespace kb70
