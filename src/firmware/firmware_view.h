#pragma once
// FirmwareView: what the firmware download procedure (FirmwareDownload) needs
// from the face that shows it, the "Download firmware" dialog of the GUI or
// the console of the command-line tool.
//
// The procedure keeps the dialog's texts itself and hands all four over at
// each transfer (the Set*Text calls come together, in the order below); the
// progress bar, the cursor, the buttons and the message boxes are set at
// once. Every call comes from the thread that runs the procedure while the
// procedure blocks it (a GUI whose board work has a thread of its own hands
// the calls on to its window as queued signals); ProcessPendingEvents is
// called between records, where a face that shares the thread may let its
// event loop run.

#include <optional>

#include <QString>

namespace kb70 {

class FirmwareView {
public:
    virtual ~FirmwareView() = default;

    virtual void SetBoardText(const QString& text) = 0;
    virtual void SetFilePathText(const QString& text) = 0;
    virtual void SetFileInfoText(const QString& text) = 0;
    virtual void SetProgressText(const QString& text) = 0;

    // Progress bar: range 0..maximum (at most 65535), position inside it.
    virtual void SetProgressRange(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;

    // Modal message boxes with the exact text.
    virtual void ShowError(const QString& text) = 0;
    virtual void ShowWarning(const QString& text) = 0;

    // Wait cursor on (true) or back to normal (false); calls do not nest.
    virtual void SetWaitCursor(bool on) = 0;

    // Lets pending window messages be processed so the face is redrawn while
    // a download runs (its buttons are disabled then).
    virtual void ProcessPendingEvents() = 0;

    // The file-open dialog ("Intelhex File (*.hex)|*.hex|All Files (*.*)|*.*||"),
    // starting in folder. The full path of the chosen file, or nullopt when
    // the operator cancels.
    virtual std::optional<QString> ChooseHexFile(const QString& folder) = 0;

    // Enables or disables the six buttons (Download, Cancel, Select File, Go,
    // Board id, Search board) together.
    virtual void EnableButtons(bool enabled) = 0;

    // Shows (service mode) or hides the four service buttons: Select File,
    // Go, Board id and Search board.
    virtual void ShowServiceButtons(bool shown) = 0;
};

}  // namespace kb70
