// The handler and the enable rule of every command of the main window, in one
// table. To connect a dialog of another part of the program, change the
// view's hook (main_view_hooks.cpp) or the row here.

#include <QStatusBar>

#include "gui/shell/document_commands.h"
#include "gui/shell/main_frame.h"

namespace kb70::gui {

void CMainFrame::WireCommands() {
    ZOV_AvadezudiVido& view = *view_;
    DocumentCommands& documents = *documents_;
    // A board command is enabled while the port is open and no other one
    // runs; Disconnect also while one runs (it ends its waits).
    const auto boardFree = [&view] { return view.BoardCommandsEnabled(); };
    const auto connectable = [&view] { return view.ConnectEnabled(); };
    const auto notBusy = [&view] {
        return !view.Board().Busy() && !view.Board().AutotuneRunning() && view.FirmwareDialog() == nullptr;
    };
    const auto nothing = [] {};

    // File
    Wire(Command::FileNew, {[&documents] { documents.FileNew(); }, {}, {}});
    Wire(Command::FileOpen, {[&documents] { documents.FileOpen(); }, {}, {}});
    Wire(Command::FileSave, {[&documents] { documents.FileSave(); }, {}, {}});
    Wire(Command::FileSaveAs, {[&documents] { documents.FileSaveAs(); }, {}, {}});
    Wire(Command::RevertToDefault, {[&view] { view.OnRevertToDefault(); }, {}, {}});
    Wire(Command::FilePrint, {[&view] { view.OnFilePrint(); }, {}, {}});
    Wire(Command::FilePrintPreview, {[&view] { view.OnFilePrintPreview(); }, {}, {}});
    Wire(Command::FilePrintSetup, {[&view] { view.OnFilePrintSetup(); }, {}, {}});
    Wire(Command::FileExportPdf, {[&view] { view.OnFileExportPdf(); }, {}, {}});
    Wire(Command::AppExit, {[this] { QTimer::singleShot(0, this, &QWidget::close); }, {}, {}});

    // Edit: Undo and Cut do nothing; Copy and Paste belong to the Sensor page.
    Wire(Command::EditUndo, {nothing, {}, {}});
    Wire(Command::EditCut, {nothing, {}, {}});
    Wire(Command::EditCopy, {[&view] { view.OnEditCopy(); }, {}, {}});
    Wire(Command::EditPaste, {[&view] { view.OnEditPaste(); }, {}, {}});

    // View
    Wire(Command::ViewToolbar,
         {[this] { toolbar_->setVisible(!toolbar_->isVisible()); }, {}, [this] { return toolbar_->isVisible(); }});
    Wire(Command::ViewStatusBar, {[this] { statusBar()->setVisible(!statusBar()->isVisible()); },
                                  {},
                                  [this] { return statusBar()->isVisible(); }});
    Wire(Command::RuntimeView,
         {[&view] { view.OnRuntimeView(); }, [&view] { return view.Page(PageIndex::Runtime) != nullptr; },
          [&view] { return view.RuntimeViewShown(); }});

    // Regulator
    for (Command connect : {Command::Connect, Command::ConnectTool}) {
        Wire(connect, {[&view] { view.OnConnect(); }, connectable, {}});
    }
    // Disconnect also ends the wait for an unplugged adapter and any running command.
    for (Command disconnect : {Command::Disconnect, Command::DisconnectTool}) {
        Wire(disconnect, {[&view] { view.OnDisconnect(); }, [&view] { return view.DisconnectEnabled(); }, {}});
    }
    Wire(Command::GetVersion, {[&view] { view.OnGetVersion(); }, boardFree, {}});
    Wire(Command::Stop, {[&view] { view.OnStop(); }, boardFree, {}});
    for (Command send : {Command::DownloadParameters, Command::SendParametersTool, Command::SendButton}) {
        Wire(send, {[&view] { view.OnDownloadParameters(); }, boardFree, {}});
    }
    for (Command get : {Command::GetParameters, Command::GetParametersTool}) {
        Wire(get, {[&view] { view.OnGetParameters(); }, boardFree, {}});
    }
    Wire(Command::SaveToFlash, {[&view] { view.OnControlCommand(ControlCommand::SaveToFlash); }, boardFree, {}});
    Wire(Command::ReadFromFlash, {[&view] { view.OnControlCommand(ControlCommand::ReadFromFlash); }, boardFree, {}});
    Wire(Command::FlashToDefault, {[&view] { view.OnControlCommand(ControlCommand::FlashToDefault); }, boardFree, {}});
    Wire(Command::Reboot, {[&view] { view.OnControlCommand(ControlCommand::Reboot); }, boardFree, {}});
    Wire(Command::NewFirmware, {[&view] { view.OnNewFirmware(); }, notBusy, {}});
    Wire(Command::Autotune, {[&view] { view.OnAutotune(); }, [&view] { return view.AutotuneEnabled(); }, {}});

    // Setup, Logfile, Help
    for (Command setup : {Command::GlobalSetup, Command::GlobalSetupTool}) {
        Wire(setup, {[&view] { view.OnGlobalSetup(); }, notBusy, {}});
    }
    Wire(Command::LogStart, {[&view] { view.OnLogStart(); }, [&view] { return !view.Logging(); }, {}});
    Wire(Command::LogStop, {[&view] { view.OnLogStop(); }, [&view] { return view.Logging(); }, {}});
    Wire(Command::LogToggle, {[&view] { view.OnLogToggle(); }, {}, {}});
    Wire(Command::About, {[&view] { view.OnAbout(); }, {}, {}});

    // Next and previous pane: the frame has a single pane.
    Wire(Command::NextPane, {nothing, {}, {}});
    Wire(Command::PreviousPane, {nothing, {}, {}});
}

}  // namespace kb70::gui
