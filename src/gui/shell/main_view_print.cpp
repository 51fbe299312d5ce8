// The main view's File menu printing commands (Print, Print Preview, Print
// Setup, Export as PDF) on the run's report printer, and the "New firmware"
// command with the firmware download dialog.

#include "firmware/new_firmware_command.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/print/report_printer.h"
#include "gui/shell/main_view.h"

namespace kb70::gui {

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

void ZOV_AvadezudiVido::OnNewFirmware() {
    NewFirmwareCommand command(Connection(), MutableSettings(),
                               firmware_dialog_ ? firmware_dialog_ : CFirmwareDownload::Runner(window()));
    command.Run();
}

}  // namespace kb70::gui
