#pragma once
// What the window knows of the board, as values the board thread hands over
// with queued signals: BoardState for the command states and the status-bar
// panes, BoardTexts for the form's texts that a redraw transfers. The window
// keeps the latest of each and never asks the board thread for them. A
// parameter set record crosses the same way (an upload's result), and so do
// an autotune run's progress, samples and outcome, and what applying its
// gains did (AutotuneApplyResult).

#include <QMetaType>
#include <QString>

#include <string>
#include <vector>

#include "link/connection.h"
#include "params/record.h"
#include "params/transfer.h"
#include "runtime/readouts.h"
#include "tuning/apply_gains.h"

namespace kb70::gui {

struct BoardState {
    int connection_state = kStateIdle;
    bool port_open = false;           // the regulator commands are enabled
    bool disconnect_enabled = false;  // the port is open or an unplugged adapter is awaited
    QString pane_text = QStringLiteral("CONN: Offline");
    bool logging = false;
    QString log_path;               // the recording's file; empty when none runs
    int log_file_number = 0;        // log files opened in this run (the next proposal is this + 1)
    bool autotune_running = false;  // an autotune run drives the board

    friend bool operator==(const BoardState&, const BoardState&) = default;
};

struct BoardTexts {
    Readouts readouts;
    QString version;
    int log_records = 0;        // sample lines the running recording has written
    quint64 valid_records = 0;  // valid runtime lines since the start
};

// What applying an autotune result did. A failed apply is undone at once
// (`restored`); what could not be undone is in `hand_restore`.
struct AutotuneApplyResult {
    std::vector<RegisterWrite> writes;  // the registers written, as written
    tuning::GainsApplied gains;
    bool restored = true;
    std::vector<std::string> hand_restore;
};

}  // namespace kb70::gui

Q_DECLARE_METATYPE(kb70::gui::BoardState)
Q_DECLARE_METATYPE(kb70::gui::BoardTexts)
Q_DECLARE_METATYPE(kb70::VHFile1)
Q_DECLARE_METATYPE(kb70::gui::AutotuneApplyResult)
