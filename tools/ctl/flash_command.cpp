// "flash": the GUI's "New firmware" command with the download dialog played
// by the terminal: the file named on the command line is the file chosen,
// the board id and file summary (with the bytes the download window leaves
// out) are printed, the record loop shows a progress bar on a terminal, and
// Download is pressed at once; --verify reads the program back first.

#include <QFileInfo>

#include "args.h"
#include "cli.h"
#include "command_session.h"
#include "firmware/firmware_download.h"
#include "firmware/firmware_view.h"
#include "firmware/intel_hex.h"
#include "firmware/new_firmware_command.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

class TerminalFirmwareView final : public FirmwareView {
public:
    TerminalFirmwareView(Terminal& terminal, QString hexPath) : terminal_(terminal), hex_path_(std::move(hexPath)) {}

    void SetBoardText(const QString& text) override { board_ = text; }
    void SetFilePathText(const QString&) override {}
    void SetFileInfoText(const QString& text) override { file_info_ = text; }
    void SetProgressText(const QString& text) override {
        progress_ = text;
        ShowProgress();
    }
    void SetProgressRange(int maximum) override { maximum_ = maximum; }
    void SetProgressPosition(int position) override {
        position_ = position;
        ShowProgress();
    }
    void ShowError(const QString& text) override { Message(text); }
    void ShowWarning(const QString& text) override { Message(text); }
    void SetWaitCursor(bool) override {}
    void ProcessPendingEvents() override {}
    std::optional<QString> ChooseHexFile(const QString&) override { return hex_path_; }
    void EnableButtons(bool) override {}
    void ShowServiceButtons(bool) override {}

    const QString& Board() const { return board_; }
    const QString& FileInfo() const { return file_info_; }
    const QString& ProgressText() const { return progress_; }
    bool MessageShown() const { return message_shown_; }

private:
    void ShowProgress() {
        // Only the record loop moves the bar; its range is the record count.
        if (position_ > 0 && !progress_.isEmpty()) {
            terminal_.Progress(Terminal::ProgressBar(position_, maximum_) + progress_.toStdString());
        }
    }
    void Message(const QString& text) {
        message_shown_ = true;
        std::string lines = text.toStdString();
        for (char& c : lines) {
            if (c == '\r') {
                c = '\n';
            }
        }
        terminal_.Err(lines);
    }

    Terminal& terminal_;
    QString hex_path_;
    QString board_;
    QString file_info_;
    QString progress_;
    int maximum_ = 100;
    int position_ = 0;
    bool message_shown_ = false;
};

// "768 bytes below 0x300 (the bootloader's own area) and 20 bytes from
// 0x200000 are not written", or empty when every byte is written.
std::string NotWrittenLine(const WindowBytes& bytes) {
    std::vector<std::string> parts;
    if (bytes.below > 0) {
        parts.push_back(std::to_string(bytes.below) + " bytes below 0x300 (the bootloader's own area)");
    }
    if (bytes.above > 0) {
        parts.push_back(std::to_string(bytes.above) + " bytes from 0x200000 on");
    }
    if (parts.empty()) {
        return {};
    }
    return (parts.size() == 2 ? parts[0] + " and " + parts[1] : parts[0]) +
           " lie outside the writable window and are not written";
}

}  // namespace

int RunFlash(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Flags({"--verify"}).Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const bool verify = args.Has("--verify");

    // The file is checked before the board is put into its bootloader.
    const QString path = QFileInfo(QString::fromStdString(args.Positional()[0])).absoluteFilePath();
    WindowBytes window;
    {
        CIntexFile hex;
        if (!hex.Open(path)) {
            context.terminal.Err("Error - Cannot open file \"" + args.Positional()[0] + "\".");
            return kExitFile;
        }
        int32_t first = 0;
        int32_t end = 0;
        bool config = false;
        if (!hex.GetProgramRange(first, end, config)) {
            context.terminal.Err("File error - The file is not a Intelhex file we support");
            context.terminal.Err(hex.Refusal().Text());
            return kExitFile;
        }
        const std::optional<WindowBytes> counted = CountWindowBytes(hex);
        if (!counted) {
            context.terminal.Err("File error - The file is not a Intelhex file we support");
            return kExitFile;
        }
        window = *counted;
    }

    CommandSession session(context.settings, context.terminal);
    TerminalFirmwareView view(context.terminal, path);
    FirmwareDownload::Outcome outcome = FirmwareDownload::Outcome::StaysOpen;
    std::optional<VerifyMismatch> mismatch;
    bool file_valid = false;
    NewFirmwareCommand command(session.Connection(), context.settings,
                               [&](TSerial& serial, bool service, QString& folder) {
                                   FirmwareDownload download(serial, view, service, folder);
                                   download.SetVerify(verify);
                                   download.StartUp();  // board id, then the file (ours)
                                   folder = download.FirmwareFolder();
                                   file_valid = download.FileValid();
                                   context.terminal.Out(view.FileInfo().toStdString());
                                   const std::string not_written = NotWrittenLine(window);
                                   if (!not_written.empty()) {
                                       context.terminal.Out(not_written);
                                   }
                                   context.terminal.Out(view.Board().toStdString());
                                   if (!file_valid) {
                                       return false;
                                   }
                                   // Ctrl+C is held back until the download has ended: a board left
                                   // half-written cannot start its program.
                                   outcome = download.Download();
                                   mismatch = download.Mismatch();
                                   return download.AnythingWritten();
                               });
    if (!command.Run()) {
        // The port could not be opened; the warning is shown, the reason follows.
        PrintOpenFailure(context.terminal, session.Serial().LastOpenFailure());
        return kExitBoard;
    }
    context.terminal.EndProgress();

    if (!file_valid) {
        return kExitFile;
    }
    if (outcome != FirmwareDownload::Outcome::Ok) {
        // Refused (no board), stopped in the record loop or read back wrong.
        // The board stays in its bootloader, so another "flash" can try again.
        if (mismatch) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Verify error at 0x%06llX: the board holds 0x%02X where the file has 0x%02X; the program was "
                          "not started.",
                          static_cast<unsigned long long>(mismatch->address), mismatch->found, mismatch->expected);
            context.terminal.Err(text);
        } else if (!view.MessageShown()) {
            context.terminal.Err(view.ProgressText().trimmed().toStdString());
        }
        return kExitBoard;
    }
    context.terminal.Out(verify ? "Firmware written and verified; the board runs its new program."
                                : "Firmware written; the board runs its new program.");
    return kExitOk;
}

}  // namespace kb70::ctl
