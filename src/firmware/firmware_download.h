#pragma once
// FirmwareDownload: the "Download firmware" procedure. Wakes the board's
// bootloader and reads its id, lets the operator choose an Intel HEX file and
// summarises it, writes the file's program data into the board with the
// bootloader commands of TSerial, and starts the board's program.
//
// The face (GUI dialog or console) implements FirmwareView and calls the
// operations below for its buttons: StartUp when it is shown, BoardId,
// SearchBoard, Go and SelectFile (service buttons), Download and Cancel.
// Download and Cancel say how the face closes (Outcome).
//
// Writing: only data at full addresses 0x300 <= address < 0x200000 (the
// download window) is written; records or parts of records outside it are
// skipped without a message (data below 0x300 and the configuration data from
// 0x300000). Full address = base of the latest extension record (type 04:
// value << 16, type 02: value << 4) + record address. Each piece is written as
// an address command and a data command of at most 16 bytes, so records of 32
// bytes and more are split; an odd count is padded with 0xFF by
// TSerial::WriteData. Start address records (types 03 and 05) write nothing;
// the summary says that the start address is ignored.
//
// Verifying (SetVerify): after the last record the same pieces are read back
// with the bootloader's read command (an address command, then "d01\n\r",
// whose reply carries 16 bytes as eight words), and the board's program is
// started only when every byte matches; the first difference is kept in
// Mismatch().
//
// Threads: everything runs on the caller's thread (the thread that owns the
// client), which each exchange with the board blocks for up to about three
// seconds; only a stop request on Download's token may come from another thread. Holds references to
// the client and the view (both must outlive it); owns the open HEX file.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include <QString>

#include "firmware/intel_hex.h"

namespace kb70 {

class FirmwareView;
class TSerial;

// The data bytes of a HEX file by where they fall against the download
// window: written, below it (the bootloader's own area) or from its end on.
struct WindowBytes {
    int64_t inside = 0;
    int64_t below = 0;
    int64_t above = 0;
};

// Counts the data bytes of the open file as the download places them
// (extension records included); nullopt when a record is not valid. Rewinds.
std::optional<WindowBytes> CountWindowBytes(CIntexFile& hex);

// The first byte a verify found different from the file.
struct VerifyMismatch {
    int64_t address = 0;
    uint8_t expected = 0;  // the file's byte
    uint8_t found = 0;     // the board's byte
};

// Maps a record count onto the 16-bit progress bar: counts up to 65535 are
// shown one for one; larger files get the range 65535 and a proportional
// position, so the bar still runs from empty to full.
class ProgressScale {
public:
    static constexpr int kMaxRange = 65535;

    explicit ProgressScale(int64_t total);
    int Range() const { return range_; }
    int Position(int64_t count) const;

private:
    int64_t total_;
    int range_;
};

class FirmwareDownload {
public:
    // Milliseconds from any fixed point; the progress texts show the whole
    // seconds since the download started.
    using Clock = std::function<int64_t()>;

    enum class Outcome {
        StaysOpen,  // refused or failed: the dialog stays open
        Ok,         // downloaded and the program started: close with OK
        Cancel,     // the program started: close with Cancel
    };

    static constexpr int64_t kWindowStart = 0x300;
    static constexpr int64_t kWindowEnd = 0x200000;  // not included
    static constexpr int kChunkBytes = 16;           // the most one data command carries
    static constexpr int kSearchRepeats = 101;

    // Tool tips of the service buttons.
    static constexpr const char* kGoTip = "Start to run user software. This will exit firmware mode";
    static constexpr const char* kBoardIdTip = "Enter firmware mode, and get ID";
    static constexpr const char* kSearchTip = "Enter firmware mode by searching after the board";
    static constexpr const char* kSelectTip = "Select a new firmware file";
    static constexpr const char* kFileFilter = "Intelhex File (*.hex)|*.hex|All Files (*.*)|*.*||";

    // serial and view must outlive this object. An empty clock means the
    // steady clock.
    FirmwareDownload(TSerial& serial, FirmwareView& view, bool serviceMode, QString firmwareFolder, Clock clock = {});
    FirmwareDownload(const FirmwareDownload&) = delete;
    FirmwareDownload& operator=(const FirmwareDownload&) = delete;

    // When the dialog is shown: service buttons, progress bar 0-100, Board
    // id, then Select File.
    void StartUp();
    // StartUp without Select File, for a face that asks for the file itself.
    void StartUpBoard();
    // Wakes the bootloader ("$B\n\r") and reads the board's id.
    void BoardId();
    // Wakes a board that is restarting: 101 x "$B\n\rBBBB\n\r" back to back,
    // then "$B\n\r\n\r", then reads the id.
    void SearchBoard();
    // Starts the board's program; the dialog stays open.
    void Go();
    // Asks for a HEX file (".hex" added to a name without '.'), opens and
    // summarises it. The firmware folder follows the chosen file.
    void SelectFile();
    // The same with the file the face has asked for; nullopt or empty: cancelled.
    void SelectFile(const std::optional<QString>& chosen);
    // Writes the file into the board and starts its program. Refuses with a
    // message box without a valid board or file. A stop request on `stop`
    // (from any thread) acts as RequestStop.
    Outcome Download(std::stop_token stop = {});
    // Read the program back after writing it and start it only when it matches.
    void SetVerify(bool verify) { verify_ = verify; }
    // The first difference the latest verify found; nullopt when none did.
    const std::optional<VerifyMismatch>& Mismatch() const { return mismatch_; }
    // Starts the board's program (also when nothing was written).
    Outcome Cancel();

    // Asks a running Download to stop before its next record (from the face's
    // ProcessPendingEvents, e.g. when the operator closes the window). The
    // download then fails with "Download stopped at %06X, time %d s" and the
    // board keeps what was written so far.
    void RequestStop() { stop_requested_ = true; }
    // True once anything was written into the board's program memory.
    bool AnythingWritten() const { return anything_written_; }
    // True from the first write of a download until a download completes:
    // the board holds an incomplete program.
    bool ProgramIncomplete() const { return program_incomplete_; }

    bool BoardValid() const { return board_valid_; }
    bool FileValid() const { return file_valid_; }
    const QString& FirmwareFolder() const { return firmware_folder_; }
    const QString& SelectedPath() const { return selected_path_; }
    const QString& BoardText() const { return board_text_; }
    const QString& FileInfoText() const { return file_info_text_; }
    const QString& ProgressText() const { return progress_text_; }

private:
    class WaitCursor;

    void ReadBoardId(const char* searchingText, const std::function<void()>& wake);
    void FileSummary();
    // Runs through the file's records, handing each data record with its
    // full address to `data`; false (with the progress text set) at the first
    // bad record or when `data` gives false.
    bool RecordLoop(const std::function<bool(int64_t address, const uint8_t* bytes, int count)>& data);
    // Writes bytes inside the window as address and data commands of at most
    // kChunkBytes; false (with the progress text set) at the first failure.
    bool WriteData(int64_t address, const uint8_t* bytes, int count);
    // Reads the same pieces back and compares; false at the first failure
    // or difference (kept in mismatch_).
    bool VerifyData(int64_t address, const uint8_t* bytes, int count);
    void SetProgressText(const char* format, int64_t address);
    void Transfer();
    void CursorOn();
    void CursorOff();

    TSerial& serial_;
    FirmwareView& view_;
    const bool service_mode_;
    Clock clock_;

    QString file_path_text_;
    QString progress_text_;
    QString board_text_;
    QString file_info_text_;
    QString firmware_folder_;
    QString selected_path_;
    CIntexFile hex_;
    bool file_valid_ = false;
    bool board_valid_ = false;
    bool verify_ = false;
    std::optional<VerifyMismatch> mismatch_;

    bool stop_requested_ = false;      // RequestStop during the running download
    std::stop_token stop_token_;       // the running download's
    bool program_incomplete_ = false;  // written since the last complete download
    bool anything_written_ = false;    // a data command has been sent
    int cursor_depth_ = 0;             // nested wait-cursor requests
    int64_t start_ms_ = 0;             // start of the running download
    int64_t address_ = 0;              // full address of the latest data piece, for the texts
};

}  // namespace kb70
