// The main view's Regulator > "Autotune..." command: the autotune dialog,
// and the applied gains taken into the document.

#include "gui/dialogs/autotune_dialog.h"
#include "gui/shell/main_view.h"
#include "params/document.h"
#include "params/registers.h"

namespace kb70::gui {

bool ZOV_AvadezudiVido::AutotuneEnabled() const {
    return BoardCommandsEnabled() && IsGainMode(document_.RegFlags & kRegModeMask);
}

void ZOV_AvadezudiVido::OnAutotune() {
    if (autotune_dialog_ == nullptr) {
        auto* dialog = new CAutotuneDialog(board_, services_.dialogs, settings_.settings, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        autotune_dialog_ = dialog;
    }
    autotune_dialog_->show();
    autotune_dialog_->raise();
    autotune_dialog_->activateWindow();
}

void ZOV_AvadezudiVido::OnAutotuneApplied(const AutotuneApplyResult& result) {
    if (!result.gains.applied) {
        return;
    }
    for (const RegisterWrite& write : result.writes) {
        if (write.number == reg::RegFlags) {
            // Only the mode: the document's other flags are its own.
            document_.RegFlags = (document_.RegFlags & ~kRegModeMask) | (write.bits & kRegModeMask);
        } else {
            SetRegisterBits(document_, write.number, write.bits);
        }
    }
    document_.UpdateAllViews();
    MarkModified();
}

}  // namespace kb70::gui
