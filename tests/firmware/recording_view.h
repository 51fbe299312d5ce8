#pragma once
// RecordingFirmwareView: a FirmwareView for tests. Keeps the latest texts and the
// history of board and progress texts (a new entry only when the text
// changes), the message boxes, the progress bar and the button and cursor
// calls; answers the file dialog with a path the test sets. Test thread only.

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include <QString>

#include "firmware/firmware_view.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kb70::test {

class RecordingFirmwareView : public FirmwareView {
public:
    struct Message {
        bool error;  // false: warning
        QString text;
        bool operator==(const Message&) const = default;
    };

    void SetBoardText(const QString& text) override { Remember(boardTexts, text); }
    void SetFilePathText(const QString& text) override { filePath = text; }
    void SetFileInfoText(const QString& text) override { fileInfo = text; }
    void SetProgressText(const QString& text) override { Remember(progressTexts, text); }
    void SetProgressRange(int maximum) override { ranges.push_back(maximum); }
    void SetProgressPosition(int position) override {
        if (position != 0) {
            lastNonZeroPosition = position;
        }
        position_ = position;
    }
    void ShowError(const QString& text) override { messages.push_back({true, text}); }
    void ShowWarning(const QString& text) override { messages.push_back({false, text}); }
    void SetWaitCursor(bool on) override { cursor.push_back(on); }
    void ProcessPendingEvents() override {
        ++eventPasses;
        if (onEvents) {
            onEvents();
        }
    }
    std::optional<QString> ChooseHexFile(const QString& folder) override {
        dialogFolders.push_back(folder);
        return choice;
    }
    void EnableButtons(bool enabled) override { buttons.push_back(enabled); }
    void ShowServiceButtons(bool shown) override { serviceButtons = shown; }

    QString BoardText() const { return boardTexts.empty() ? QString() : boardTexts.back(); }
    QString ProgressText() const { return progressTexts.empty() ? QString() : progressTexts.back(); }
    int Position() const { return position_; }

    std::optional<QString> choice;   // what the file dialog returns
    std::function<void()> onEvents;  // runs at every ProcessPendingEvents

    std::vector<QString> boardTexts;
    std::vector<QString> progressTexts;
    QString filePath;
    QString fileInfo;
    std::vector<int> ranges;
    int lastNonZeroPosition = 0;
    std::vector<Message> messages;
    std::vector<bool> cursor;
    std::vector<bool> buttons;
    std::vector<QString> dialogFolders;
    std::optional<bool> serviceButtons;
    int eventPasses = 0;

private:
    static void Remember(std::vector<QString>& history, const QString& text) {
        if (history.empty() || history.back() != text) {
            history.push_back(text);
        }
    }

    int position_ = 0;
};

}  // namespace kb70::test
