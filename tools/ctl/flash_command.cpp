// "flash": the GUI's "New firmware" command with the download dialog played
// by the terminal: the file named on the command line is the file chosen,
// the board id and file summary are printed, the record loop shows a
// progress bar on a terminal, and Download is pressed at once.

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

}  // namespace

int RunFlash(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    // The file is checked before the board is put into its bootloader.
    const QString path = QFileInfo(QString::fromStdString(args.Positional()[0])).absoluteFilePath();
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
            return kExitFile;
        }
    }

    CommandSession session(context.settings, context.terminal);
    TerminalFirmwareView view(context.terminal, path);
    FirmwareDownload::Outcome outcome = FirmwareDownload::Outcome::StaysOpen;
    bool file_valid = false;
    NewFirmwareCommand command(session.Connection(), context.settings,
                               [&](TSerial& serial, bool service, QString& folder) {
                                   FirmwareDownload download(serial, view, service, folder);
                                   download.StartUp();  // board id, then the file (ours)
                                   folder = download.FirmwareFolder();
                                   file_valid = download.FileValid();
                                   context.terminal.Out(view.FileInfo().toStdString());
                                   context.terminal.Out(view.Board().toStdString());
                                   if (!file_valid) {
                                       return;
                                   }
                                   // Ctrl+C is held back until the download has ended: a board left
                                   // half-written cannot start its program.
                                   outcome = download.Download();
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
        // Refused (no board) or stopped in the record loop. The board stays in
        // its bootloader, so another "flash" can try again.
        if (!view.MessageShown()) {
            context.terminal.Err(view.ProgressText().trimmed().toStdString());
        }
        return kExitBoard;
    }
    context.terminal.Out("Firmware written; the board runs its new program.");
    return kExitOk;
}

}  // namespace kb70::ctl
