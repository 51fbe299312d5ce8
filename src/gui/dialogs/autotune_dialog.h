#pragma once
// CAutotuneDialog, Regulator > "Autotune...": the settings of a tuning run
// (rule, band, share of Max power out, time limit, optional check step) and
// Start; while the run goes, its live chart (Tr1, Sp1, Main), phase, relay
// cycles and board time, with Stop; at its end the old and new gains with the
// relay figures, the check figures and the notes, and "Apply", "Apply and
// save to FLASH" and "Discard". A refused, aborted or stopped run shows its
// reason; a board that could not be restored is shown in red with the values
// to set by hand.
//
// The dialog is modeless: the window goes on meanwhile, its board commands
// disabled. Every request goes through the board client and returns at once;
// what the run and the apply report comes back as the client's signals.
// Closing the dialog during a run asks first, then stops the run and closes
// once it has ended (the board restored).
//
// User-interface thread only. The client and the dialogs must outlive it.

#include <QDialog>

#include <optional>

#include "app/settings.h"
#include "gui/shell/board_state.h"
#include "tuning/autotune_run.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kb70::gui {

class BoardClient;
class CAutotuneChart;
class ShellDialogs;

class CAutotuneDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Autotune";
    static constexpr const char* kCloseQuestion =
        "The autotune run is still going.\n\nClosing stops it; the board's parameters are restored first.";

    CAutotuneDialog(BoardClient& board, ShellDialogs& dialogs, const GlobalSettings& settings,
                    QWidget* parent = nullptr);

    // The run's settings as the fields stand.
    tuning::AutotuneSettings ChosenSettings() const;
    // A run was started here and has not reported its end.
    bool Running() const { return running_; }
    // The latest run's outcome; none before the first has ended.
    const std::optional<tuning::AutotuneOutcome>& Outcome() const { return outcome_; }
    CAutotuneChart& Chart() { return *chart_; }

public slots:
    // Discard, Close, Esc and the close box; during a run asks whether to stop it.
    void reject() override;

private:
    void BuildWidgets();
    QWidget* BuildSettings();
    QWidget* BuildRunStatus();
    void ConnectBoard();
    void OnStart();
    void OnApply(bool save);
    void OnProgress(const tuning::AutotuneProgress& progress);
    void OnFinished(const tuning::AutotuneOutcome& outcome);
    void OnApplied(const AutotuneApplyResult& result);
    void ShowResult(const tuning::AutotuneOutcome& outcome);
    void ClearResult();
    // The board could not be put back: what differs and what to set by hand, in red.
    void ShowRestoreFailure(const std::vector<std::string>& differences, const std::vector<std::string>& by_hand);
    void ShowMessage(const QString& text);
    // Grows the window to what its texts need at its width.
    void FitContents();
    // A board request can go out now.
    bool BoardFree() const;
    void UpdateButtons();

    BoardClient& board_;
    ShellDialogs& dialogs_;

    QGroupBox* settings_box_ = nullptr;
    QComboBox* rule_ = nullptr;
    QDoubleSpinBox* band_ = nullptr;
    QDoubleSpinBox* power_ = nullptr;
    QSpinBox* time_limit_ = nullptr;
    QCheckBox* check_on_ = nullptr;
    QDoubleSpinBox* check_step_ = nullptr;
    QLabel* phase_ = nullptr;
    QLabel* cycles_ = nullptr;
    QLabel* elapsed_ = nullptr;
    CAutotuneChart* chart_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* restore_failure_ = nullptr;
    QGroupBox* result_box_ = nullptr;
    QGridLayout* result_grid_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* apply_save_ = nullptr;
    QPushButton* discard_ = nullptr;

    bool running_ = false;
    bool stopping_ = false;  // Stop was asked for
    bool closing_ = false;   // close once the run has ended
    bool applying_ = false;
    bool applied_ = false;
    bool saved_ = false;
    std::optional<double> run_check_step_;  // the latest run's
    std::optional<tuning::AutotuneOutcome> outcome_;
};

}  // namespace kb70::gui
