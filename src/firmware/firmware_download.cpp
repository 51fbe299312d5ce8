/*
 * Drives a firmware download to a regulator board over TSerial and shows its state through
 * FirmwareView. StartUp first reads the board id and then lets the user choose an Intel hex file.
 * Download refuses unless both steps succeeded; it then runs RecordLoop once with WriteData and,
 * when verify_ is set, again with VerifyData, and starts the user program only on success. The
 * text fields live in members, and Transfer pushes all four to the view; nested WaitCursor scopes
 * share cursor_depth_. CountWindowBytes tallies a file's data bytes below, inside and above the
 * written window.
 */
#include "firmware/firmware_download.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "firmware/firmware_view.h"
#include "link/serial.h"

Q_LOGGING_CATEGORY(lcFirmware, "kb70.firmware", QtInfoMsg)

namespace kb70 {

namespace {

constexpr const char* kNotSelected = "<not selected>";
constexpr const char* kGetBoardId = "Get board id...";
constexpr const char* kSearching = "Search for the regulator board...";
constexpr const char* kNoBoard = "<no board detected>";
constexpr const char* kRunUser = "Run user program, in regulator.....";
constexpr const char* kNotHex = "<not a valid intelhex file>";
// Appended to the summary of a file with a start address record.
constexpr const char* kStartIgnored = ",  start address ignored";
constexpr const char* kNotHexMessage = "File error - The file is not a Intelhex file we support";
constexpr const char* kBoardNotValid = "Error - Board ID not valid";
constexpr const char* kFileNotValid = "Error - File not valid";

constexpr const char* kWriting = " Writing at %06llX, time %d s";
constexpr const char* kSetAddressError = "Error to set base adress at %06llX, time %d s";
constexpr const char* kWriteDataError = "Error to write data at %06llX, time %d s";
constexpr const char* kReadError = "Read file error at %06llX, time %d s";
constexpr const char* kUnsupportedType = "Error - unsupported record type at %06llX, time %d s";
constexpr const char* kStopped = "Download stopped at %06llX, time %d s";
constexpr const char* kVerifying = " Verifying at %06llX, time %d s";
constexpr const char* kReadDataError = "Error to read data at %06llX, time %d s";
constexpr const char* kVerifyError = "Verify error at %06llX, time %d s";

// vsnprintf cuts off output longer than 255 characters, and the bytes are taken as Latin-1.
__attribute__((format(printf, 1, 2))) QString Printf(const char* format, ...) {
    std::array<char, 256> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    return QString::fromLatin1(text.data());
}

// Milliseconds on the monotonic clock; this is the clock used when the constructor is given none.
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- progress scale ---------------------------------------------------------

ProgressScale::ProgressScale(int64_t total)
    : total_(std::max<int64_t>(total, 0)),
      range_(static_cast<int>(std::min<int64_t>(total_, kMaxRange))) {}

// Counts are clamped to 0..total_. Above kMaxRange the position is scaled as count * kMaxRange /
// total_, so the last record lands on kMaxRange.
int ProgressScale::Position(int64_t count) const {
    count = std::clamp<int64_t>(count, 0, total_);
    if (total_ <= kMaxRange) {
        return static_cast<int>(count);
    }
    return static_cast<int>(count * kMaxRange / total_);
}

// ---- wait cursor ------------------------------------------------------------

class FirmwareDownload::WaitCursor {
public:
    // Holds the wait cursor for its scope and releases it on every exit path, including early
    // returns.
    explicit WaitCursor(FirmwareDownload& owner) : owner_(owner) { owner_.CursorOn(); }
    ~WaitCursor() { owner_.CursorOff(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    FirmwareDownload& owner_;
};

void FirmwareDownload::CursorOn() {
    // Only the outermost scope switches the cursor: StartUpBoard holds one while ReadBoardId takes
    // another, and the inner release must not clear it.
    if (cursor_depth_++ == 0) {
        view_.SetWaitCursor(true);
    }
}

void FirmwareDownload::CursorOff() {
    // An unmatched release is ignored instead of driving the depth below zero.
    if (cursor_depth_ > 0 && --cursor_depth_ == 0) {
        view_.SetWaitCursor(false);
    }
}

// ---- dialog -----------------------------------------------------------------

FirmwareDownload::FirmwareDownload(TSerial& serial, FirmwareView& view, bool serviceMode, QString firmwareFolder,
                                   Clock clock)
    : serial_(serial),
      view_(view),
      service_mode_(serviceMode),
      clock_(clock ? std::move(clock) : Clock(SteadyMs)),
      file_path_text_(kNotSelected),
      progress_text_("..."),
      board_text_("..."),
      firmware_folder_(std::move(firmwareFolder)),
      selected_path_(kNotSelected) {}

// The view shows only what these members hold, so changes to them are followed by a call here.
void FirmwareDownload::Transfer() {
    view_.SetBoardText(board_text_);
    view_.SetFilePathText(file_path_text_);
    view_.SetFileInfoText(file_info_text_);
    view_.SetProgressText(progress_text_);
}

void FirmwareDownload::StartUp() {
    StartUpBoard();
    SelectFile();
}

void FirmwareDownload::StartUpBoard() {
    WaitCursor cursor(*this);
    view_.ShowServiceButtons(service_mode_);
    // Range 100 with position 0 clears the bar before any download sets its own range.
    view_.SetProgressRange(100);
    view_.SetProgressPosition(0);
    progress_text_.clear();
    Transfer();
    BoardId();
}

void FirmwareDownload::BoardId() {
    ReadBoardId(kGetBoardId, [this] { serial_.Exchange("$B\n\r", false, 1, true); });
}

void FirmwareDownload::SearchBoard() {
    ReadBoardId(kSearching, [this] {
        // Each send waits only for the previous write, so the texts reach the
        // board back to back while it restarts.
        for (int i = 0; i < kSearchRepeats; ++i) {
            serial_.Exchange("$B\n\rBBBB\n\r", false, 1, false);
        }
        serial_.Exchange("$B\n\r\n\r", false, 1, true);
    });
}

void FirmwareDownload::ReadBoardId(const char* searchingText, const std::function<void()>& wake) {
    // Cleared first, so a failed read leaves Download refusing until a later read succeeds.
    board_valid_ = false;
    board_text_ = QString::fromLatin1(searchingText);
    Transfer();
    WaitCursor cursor(*this);

    wake();  // the wake-up result is not checked: GetBoardId tells
    int32_t id = 0;
    bool locked = true;
    char version[2] = {'-', '-'};
    const int32_t result = serial_.GetBoardId(id, locked, version);
    // Only a successful read marks the board valid; the id is shown in hex, with the two version
    // characters and the lock state.
    if (result == TSerial::kOk) {
        board_text_ = Printf("BL%c%c with id %X is %s", version[0], version[1], static_cast<unsigned>(id),
                             locked ? "Locked" : "Unlocked");
        board_valid_ = true;
        Transfer();
    } else {
        qCDebug(lcFirmware) << "no board id:" << TSerial::ResultText(result).c_str();
    }
    if (!board_valid_) {
        board_text_ = QString::fromLatin1(kNoBoard);
        Transfer();
    }
}

void FirmwareDownload::Go() {
    board_text_ = QString::fromLatin1(kRunUser);
    Transfer();
    serial_.RunUserProgram();
}

void FirmwareDownload::SelectFile() { SelectFile(view_.ChooseHexFile(firmware_folder_)); }

void FirmwareDownload::SelectFile(const std::optional<QString>& chosen) {
    selected_path_ = QString::fromLatin1(kNotSelected);
    // A null or empty choice is treated as no choice.
    if (chosen && !chosen->isEmpty()) {
        const QFileInfo info(*chosen);
        // A chosen name without a dot gets ".hex", so "fw" opens "fw.hex"; the folder is kept for
        // the next choice.
        selected_path_ = info.fileName().contains('.') ? *chosen : *chosen + ".hex";
        firmware_folder_ = info.absolutePath();
        hex_.Open(selected_path_);
        FileSummary();
    } else {
        // Nothing chosen: the file shown as "<not selected>" must not be the
        // one a later Download writes.
        hex_.Close();
        file_valid_ = false;
        file_info_text_.clear();
    }
    file_path_text_ = selected_path_;
    Transfer();
}

void FirmwareDownload::FileSummary() {
    file_valid_ = false;
    int32_t first = 0;
    int32_t end = 0;
    bool config = false;
    // Only a file whose program range can be read becomes valid; its summary gives that range and
    // whether config data is present.
    if (hex_.GetProgramRange(first, end, config)) {
        file_info_text_ =
            Printf("Program Data 0x%04X - 0x%04X,  %s config data%s", static_cast<unsigned>(first),
                   static_cast<unsigned>(end), config ? "with" : "no", hex_.HasStartAddress() ? kStartIgnored : "");
        file_valid_ = true;
    } else {
        file_info_text_ = QString::fromLatin1(kNotHex);
        // A second line names the file's line and what is wrong with it.
        view_.ShowError(QString::fromLatin1(kNotHexMessage) + '\n' + QString::fromStdString(hex_.Refusal().Text()));
    }
}

FirmwareDownload::Outcome FirmwareDownload::Download(std::stop_token stop) {
    // Kept in a member so RecordLoop can poll it between records.
    stop_token_ = std::move(stop);
    if (!board_valid_) {
        view_.ShowError(QString::fromLatin1(kBoardNotValid));
        return Outcome::StaysOpen;
    }
    if (!file_valid_) {
        view_.ShowError(QString::fromLatin1(kFileNotValid));
        return Outcome::StaysOpen;
    }
    view_.EnableButtons(false);
    Transfer();
    // Cleared so that a mismatch from an earlier verify is not taken as this run's.
    mismatch_.reset();
    bool written = RecordLoop(
        [this](int64_t address, const uint8_t* bytes, int count) { return WriteData(address, bytes, count); });
    // Verification rereads the board only after the whole write pass has succeeded.
    if (written && verify_) {
        written = RecordLoop(
            [this](int64_t address, const uint8_t* bytes, int count) { return VerifyData(address, bytes, count); });
    }
    if (written) {
        // On failure the dialog stays open and the user program is not started.
        serial_.RunUserProgram();
    }
    view_.EnableButtons(true);
    Transfer();
    return written ? Outcome::Ok : Outcome::StaysOpen;
}

FirmwareDownload::Outcome FirmwareDownload::Cancel() {
    // Cancel starts the user program whatever state the download is in.
    serial_.RunUserProgram();
    return Outcome::Cancel;
}

// ---- record loop ------------------------------------------------------------

void FirmwareDownload::SetProgressText(const char* format, int64_t address) {
    // Seconds since start_ms_, which each RecordLoop pass resets, so verify times count from zero.
    const auto seconds = static_cast<int>((clock_() - start_ms_) / 1000);
    progress_text_ = Printf(format, static_cast<unsigned long long>(address), seconds);
    Transfer();
}

bool FirmwareDownload::RecordLoop(const std::function<bool(int64_t, const uint8_t*, int)>& data) {
    // The record count is read again on each pass, since the file may have changed after it was
    // chosen.
    const int32_t count = hex_.RecordCount();
    const ProgressScale scale(count);
    view_.SetProgressRange(scale.Range());
    view_.SetProgressPosition(0);
    Transfer();
    start_ms_ = clock_();
    address_ = 0;
    // Reset on each pass, so a stop from an earlier pass does not end this one.
    stop_requested_ = false;
    if (count <= 0) {
        // The file was valid when chosen; it has been emptied or replaced since.
        SetProgressText(kReadError, address_);
        return false;
    }

    WaitCursor cursor(*this);
    // Rewound so that each pass, write or verify, reads from the first record.
    hex_.Rewind();
    int64_t base = 0;
    int32_t read = 0;
    bool endSeen = false;
    bool error = false;
    HexRecord record;
    // Bounded by the record count, so the loop ends even when no end record is found.
    for (int32_t left = count; left > 0 && !endSeen && !error; --left) {
        // Pending view events run before each record, so a stop requested through the view can
        // take effect between records.
        view_.ProcessPendingEvents();
        if (stop_requested_ || stop_token_.stop_requested()) {
            SetProgressText(kStopped, address_);
            error = true;
            break;
        }
        const bool valid = hex_.ReadRecord(record);
        // Progress advances for every record read, including one that fails to read.
        view_.SetProgressPosition(scale.Position(++read));
        if (!valid) {
            SetProgressText(kReadError, address_);
            error = true;
            break;
        }
        switch (record.type) {
        case CIntexFile::kData:
            // With base 0x10000 and record address 0x0100, the data goes to 0x10100.
            address_ = base + record.address;
            error = !data(address_, record.data.data(), record.length);
            break;
        case CIntexFile::kEndOfFile:
            endSeen = true;
            break;
        case CIntexFile::kSegmentAddress:
        case CIntexFile::kLinearAddress:
            // Address extension records must carry exactly two bytes; the break only leaves the
            // switch, and error then ends the loop.
            if (record.length != 2) {
                SetProgressText(kReadError, address_);
                error = true;
                break;
            }
            base = CIntexFile::ExtensionBase(record);
            break;
        case CIntexFile::kStartSegmentAddress:
        case CIntexFile::kStartLinearAddress:
            break;  // nothing to write: the bootloader starts the program at its fixed place
        default:
            SetProgressText(kUnsupportedType, address_);
            error = true;
            break;
        }
    }
    if (!error && !endSeen) {
        // The records ran out before the end record: the file changed since
        // it was chosen, and the firmware would be incomplete.
        SetProgressText(kReadError, address_);
        error = true;
    }
    if (!error) {
        // WriteData sets program_incomplete_ before each chunk; it is cleared only when a whole
        // pass succeeds.
        program_incomplete_ = false;
    }
    // The bar is reset whatever the result.
    view_.SetProgressPosition(0);
    Transfer();
    return !error;
}

bool FirmwareDownload::WriteData(int64_t address, const uint8_t* bytes, int count) {
    // Only the part of a record inside kWindowStart..kWindowEnd is written, in pieces of at most
    // kChunkBytes. A 16-byte record starting 4 bytes below kWindowStart writes only its last 12
    // bytes. A record wholly outside the window writes nothing and still succeeds.
    const int64_t from = std::max(address, kWindowStart);
    const int64_t to = std::min(address + count, kWindowEnd);
    for (int64_t at = from; at < to; at += kChunkBytes) {
        const auto length = static_cast<int32_t>(std::min<int64_t>(kChunkBytes, to - at));
        // address_ follows the chunk, so stop and error messages name where the pass was.
        address_ = at;
        SetProgressText(kWriting, at);
        program_incomplete_ = true;
        anything_written_ = true;
        const auto target = static_cast<int32_t>(at);
        int32_t result = serial_.SetAddress(target);
        if (result != TSerial::kOk) {
            qCDebug(lcFirmware) << "address" << Qt::hex << target << TSerial::ResultText(result).c_str();
            SetProgressText(kSetAddressError, at);
            return false;
        }
        int32_t echoed = -1;
        // The offset at - address picks the chunk's bytes out of the record. The chunk counts as
        // written only when the board echoes the target address.
        result = serial_.WriteData(bytes + (at - address), length, echoed, false);
        if (result != TSerial::kOk || echoed != target) {
            qCDebug(lcFirmware) << "data at" << Qt::hex << target << "answered" << echoed
                                << TSerial::ResultText(result).c_str();
            SetProgressText(kWriteDataError, at);
            return false;
        }
    }
    return true;
}

bool FirmwareDownload::VerifyData(int64_t address, const uint8_t* bytes, int count) {
    // Same window and chunking as WriteData, so the bytes read back are exactly the bytes written.
    const int64_t from = std::max(address, kWindowStart);
    const int64_t to = std::min(address + count, kWindowEnd);
    for (int64_t at = from; at < to; at += kChunkBytes) {
        const auto length = static_cast<int>(std::min<int64_t>(kChunkBytes, to - at));
        address_ = at;
        SetProgressText(kVerifying, at);
        const auto target = static_cast<int32_t>(at);
        int32_t result = serial_.SetAddress(target);
        if (result != TSerial::kOk) {
            SetProgressText(kSetAddressError, at);
            return false;
        }
        int32_t read = -1;
        int32_t words[8] = {};
        result = serial_.ReadData(read, words);
        if (result != TSerial::kOk || read != target) {
            qCDebug(lcFirmware) << "read at" << Qt::hex << target << "answered" << read
                                << TSerial::ResultText(result).c_str();
            SetProgressText(kReadDataError, at);
            return false;
        }
        // For i = 3, found is the low byte of words[1], compared with the record byte at offset at
        // - address + 3.
        for (int i = 0; i < length; ++i) {
            // Each word holds two bytes in address order, as the data command sends them.
            const auto found = static_cast<uint8_t>(words[i / 2] >> (i % 2 == 0 ? 8 : 0));
            const uint8_t expected = bytes[at - address + i];
            if (found != expected) {
                // The first differing byte is kept with its address for the caller, and
                // verification stops there.
                mismatch_ = VerifyMismatch{at + i, expected, found};
                address_ = at + i;
                SetProgressText(kVerifyError, at + i);
                return false;
            }
        }
    }
    return true;
}

// Reads the file once, adding each data record's bytes to below, inside or above the write window.
// Reading stops at the end record; a failed read gives nullopt. The file is rewound before and
// after, so a later pass starts from the first record.
std::optional<WindowBytes> CountWindowBytes(CIntexFile& hex) {
    WindowBytes counts;
    hex.Rewind();
    int64_t base = 0;
    HexRecord record;
    bool ok = true;
    while (ok) {
        if (!hex.ReadRecord(record)) {
            ok = false;
            break;
        }
        if (record.type == CIntexFile::kEndOfFile) {
            break;
        }
        if (record.type == CIntexFile::kSegmentAddress || record.type == CIntexFile::kLinearAddress) {
            base = CIntexFile::ExtensionBase(record);
        } else if (record.type == CIntexFile::kData) {
            const int64_t from = base + record.address;
            const int64_t to = from + record.length;
            // A 6-byte record starting at kWindowEnd - 2 adds 0 below, 4 above and 2 inside; each
            // clamp keeps a count between 0 and the record length.
            counts.below += std::clamp<int64_t>(FirmwareDownload::kWindowStart - from, 0, record.length);
            counts.above += std::clamp<int64_t>(to - FirmwareDownload::kWindowEnd, 0, record.length);
            counts.inside += std::max<int64_t>(
                0, std::min(to, FirmwareDownload::kWindowEnd) - std::max(from, FirmwareDownload::kWindowStart));
        }
    }
    hex.Rewind();
    if (!ok) {
        return std::nullopt;
    }
    return counts;
}

}  // namespace kb70
