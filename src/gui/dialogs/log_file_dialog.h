#pragma once
// The save dialog of a new log file recording (the runtime monitor's
// LogFileChooser): proposes "LoggFile%03d", offers "Logg File (*.txt)" and
// "All Files (*)" (files without an extension too), opens in the working
// folder (the user folder USER_PATH), adds ".txt" to a name without a ".",
// and asks before an existing file is replaced ("No" goes back to the
// dialog). The file dialog and the question are functions, so tests can
// answer them. User-interface thread.

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "runtime/logg_file.h"

class QFileDialog;

namespace kb70::gui {

class LogFileDialog final : public LogFileChooser {
public:
    // The chosen path, or nullopt when the operator cancels.
    using ChooseFile = std::function<std::optional<QString>(const QString& folder, const QString& proposed_name)>;
    // Whether the existing file at the path may be replaced.
    using ConfirmReplace = std::function<bool(const QString& path)>;

    // The real dialog and question, over `parent` (may be null).
    explicit LogFileDialog(QWidget* parent = nullptr);
    LogFileDialog(ChooseFile choose, ConfirmReplace confirm);

    void SetParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::filesystem::path> ChooseLogFile(const std::string& proposed_name) override;

private:
    QWidget* parent_ = nullptr;
    ChooseFile choose_;
    ConfirmReplace confirm_;
};

inline constexpr const char* kLogFileFilter = "Logg File (*.txt)";
inline constexpr const char* kLogAllFilesFilter = "All Files (*)";

// Sets up the save dialog (filters, folder, proposal, no overwrite question
// of its own: the ".txt" rule comes after it).
void ConfigureLogFileDialog(QFileDialog& dialog, const QString& folder, const QString& proposed_name);

// "<name> already exists.\nDo you want to replace it?"
QString ReplaceQuestion(const QString& path);

}  // namespace kb70::gui
