// The main view's File menu printing commands (Print, Print Preview, Print
// Setup, Export as PDF) on the run's report printer, and the "New firmware"
// command with the firmware download dialog.

#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/print/report_printer.h"
#include "gui/shell/main_view.h"
#include "gui/shell/shell_dialogs.h"

namespace kb70::gui {

namespace {

const char* const kFirmwareQuestion =
    "Updating the firmware restarts the regulator. Parameters not saved to FLASH are lost.";

}  // namespace

CReportPrinter& ZOV_AvadezudiVido::ReportPrinter() {
    if (report_printer_ == nullptr) {
        report_printer_ = new CReportPrinter(this);
    }
    return *report_printer_;
}

void ZOV_AvadezudiVido::OnFilePrint() { ReportPrinter().Print(window(), &document_); }

void ZOV_AvadezudiVido::OnFilePrintPreview() { ReportPrinter().PrintPreview(window(), &document_); }

void ZOV_AvadezudiVido::OnFilePrintSetup() { ReportPrinter().PrintSetup(window()); }

void ZOV_AvadezudiVido::OnFileExportPdf() { ReportPrinter().ExportPdf(window(), &document_); }

// Nothing goes to the board before the operator has agreed: waking the
// bootloader restarts the regulator from its FLASH copy.
void ZOV_AvadezudiVido::OnNewFirmware() {
    if (firmware_dialog_ != nullptr ||
        !services_.dialogs.Confirm(window(), QString::fromLatin1(kFirmwareQuestion), QStringLiteral("Continue"),
                                   QStringLiteral("Cancel"))) {
        return;
    }
    board_.BeginFirmware();
}

// The board is in its bootloader (or the port did not open, and the warning
// has said so): the dialog runs on the runner until it closes.
void ZOV_AvadezudiVido::OnFirmwareBegun(FirmwareRunner* runner) {
    if (runner == nullptr) {
        return;
    }
    auto* dialog =
        new CFirmwareDownload(*runner, ServiceMode(), settings_.settings.target_path, window(),
                              firmware_prompts_ ? *firmware_prompts_ : CFirmwareDownload::Prompts::Standard());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    firmware_dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this] {
        firmware_dialog_ = nullptr;
        board_.EndFirmware();
    });
    dialog->open();
}

}  // namespace kb70::gui
