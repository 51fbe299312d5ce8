// The main view's commands whose dialogs and windows are built in other parts
// of the widget library (printing, the global setup dialog, the floating
// runtime window, the firmware dialog). Until they are connected here, each
// tells the operator in the status line that it is not available yet.

#include <QString>

#include "gui/shell/main_view.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

void ZOV_AvadezudiVido::NotAvailable(const QString& what) {
    Connection().ShowStatus(ToStdString(what + QStringLiteral(" is not available in this version")));
}

void ZOV_AvadezudiVido::OnFilePrint() { NotAvailable(QStringLiteral("Printing")); }

void ZOV_AvadezudiVido::OnFilePrintPreview() { NotAvailable(QStringLiteral("Print preview")); }

void ZOV_AvadezudiVido::OnFilePrintSetup() { NotAvailable(QStringLiteral("Print setup")); }

void ZOV_AvadezudiVido::OnFileExportPdf() { NotAvailable(QStringLiteral("Export as PDF")); }

void ZOV_AvadezudiVido::OnGlobalSetup() { NotAvailable(QStringLiteral("The global setup")); }

void ZOV_AvadezudiVido::OnRuntimeView() { NotAvailable(QStringLiteral("The runtime view")); }

bool ZOV_AvadezudiVido::RuntimeViewShown() const { return false; }

void ZOV_AvadezudiVido::OnNewFirmware() { NotAvailable(QStringLiteral("The firmware download")); }

}  // namespace kb70::gui
