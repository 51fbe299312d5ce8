// The main view's commands whose dialogs and windows are built in other parts
// of the widget library (the global setup dialog, the floating runtime
// window). Until they are connected here, each tells the operator in the
// status line that it is not available yet. Printing and the firmware dialog
// are in main_view_print.cpp.

#include <QString>

#include "gui/shell/main_view.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

void ZOV_AvadezudiVido::NotAvailable(const QString& what) {
    Connection().ShowStatus(ToStdString(what + QStringLiteral(" is not available in this version")));
}

void ZOV_AvadezudiVido::OnGlobalSetup() { NotAvailable(QStringLiteral("The global setup")); }

void ZOV_AvadezudiVido::OnRuntimeView() { NotAvailable(QStringLiteral("The runtime view")); }

bool ZOV_AvadezudiVido::RuntimeViewShown() const { return false; }

}  // namespace kb70::gui
