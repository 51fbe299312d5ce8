// The main view's commands whose dialogs and windows are built in other parts
// of the widget library: the global setup dialog and the Runtime page's
// floating window. Printing and the firmware dialog are in
// main_view_print.cpp.

#include "gui/dialogs/global_setup.h"
#include "gui/pages/runtime_page.h"
#include "gui/shell/main_view.h"
#include "link/setup_apply.h"

namespace kb70::gui {

// "Global setup": the dialog on a copy of the settings; after OK the window
// takes the choices at once (the charts the pen width and colours, every page
// the unit) and the board thread takes them around a reopened port (the
// stream restarts in the new number form). OK or Cancel, the status line then
// names the port and whether it is open.
void ZOV_AvadezudiVido::OnGlobalSetup() {
    // Shown at once (the dialog opens before the board thread has it).
    const QString opening = QStringLiteral("Open global setup view, and search for serial ports...");
    ShowStatusLine(u' ' + opening);
    board_.ShowStatus(opening);
    CGlobalSetup dialog(settings_.settings, {}, {}, {}, window());
    if (dialog.exec() == QDialog::Accepted) {
        TakeSetupChoices(settings_.settings, dialog.Chosen());
        ApplyChartSettings();
        RefreshView();
        board_.ApplySetup(settings_.settings);  // ends with the port's line
    } else {
        board_.ShowPortStatus();
    }
}

void ZOV_AvadezudiVido::ApplyChartSettings() {
    if (CRuntimeViewDlg* runtime = RuntimePage()) {
        runtime->SetPenWidth(settings_.settings.pen_size);
        runtime->SetColours(settings_.settings.colours);
    }
}

CRuntimeViewDlg* ZOV_AvadezudiVido::RuntimePage() const {
    return qobject_cast<CRuntimeViewDlg*>(Page(PageIndex::Runtime));
}

void ZOV_AvadezudiVido::WireRuntimePage() {
    if (CRuntimeViewDlg* runtime = RuntimePage()) {
        connect(runtime, &CRuntimeViewDlg::FloatingWindowVisibilityChanged, this, [this] { emit CommandFinished(); });
    }
}

void ZOV_AvadezudiVido::OnRuntimeView() {
    if (CRuntimeViewDlg* runtime = RuntimePage()) {
        runtime->ToggleFloatingWindow();
    }
}

bool ZOV_AvadezudiVido::RuntimeViewShown() const {
    const CRuntimeViewDlg* runtime = RuntimePage();
    return runtime != nullptr && runtime->FloatingWindowShown();
}

}  // namespace kb70::gui
