/*
 * Runs an autotune from a dialog: the user picks the rule, band, relay power, time limit and an
 * optional check step, and Start hands them to the BoardClient. The client's signals drive the
 * rest. Progress updates the run panel and tells the chart when the relay phase is on, and samples
 * reach the chart only while running_ is set. The finished outcome is kept in outcome_ and laid
 * out in the result grid. Apply sends the found gains back through the client, and the answer
 * arrives in OnApplied. The flags running_, applying_, stopping_, closing_, applied_ and saved_
 * gate each handler and feed UpdateButtons, which ends every change of state.
 */
#include "gui/dialogs/autotune_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <utility>

#include "gui/dialogs/autotune_chart.h"
#include "gui/shell/board_client.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

namespace {

using tuning::AutotuneEnd;
using tuning::AutotuneOutcome;
using tuning::TuningRule;

// The smallest check-step magnitude OnStart accepts; a step closer to zero is refused with a
// message.
constexpr double kMinCheckStep = 0.1;

// The combo box keeps each rule's enum value as item data, and ShowResult finds the display name
// again by that value.
const std::array<std::pair<const char*, TuningRule>, 3> kRules = {{
    {"no overshoot", TuningRule::NoOvershoot},
    {"some overshoot", TuningRule::SomeOvershoot},
    {"Ziegler–Nichols", TuningRule::ZieglerNichols},
}};

// Uses five significant digits by default; callers pass fewer where a figure needs less.
QString Figure(double value, int digits = 5) { return QString::number(value, 'g', digits); }

QString EndText(AutotuneEnd end) {
    switch (end) {
    case AutotuneEnd::Done:
        return QStringLiteral("done");
    case AutotuneEnd::Refused:
        return QStringLiteral("refused");
    case AutotuneEnd::Aborted:
        return QStringLiteral("aborted");
    case AutotuneEnd::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only for a value outside the four named ends, which gives an empty word.
    return {};
}

// Only the first character is upper-cased, and an empty name stays empty.
QString Capitalised(std::string_view text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!shown.isEmpty()) {
        shown[0] = shown[0].toUpper();
    }
    return shown;
}

QLabel* GridLabel(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty()) {
        label->setObjectName(name);
    }
    return label;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // With autoDefault off, Enter does not go to whichever button has focus; only Start is made
    // the default.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CAutotuneDialog::CAutotuneDialog(BoardClient& board, ShellDialogs& dialogs, const GlobalSettings& settings,
                                 QWidget* parent)
    : QDialog(parent),
      board_(board),
      dialogs_(dialogs) {
    setWindowTitle(QString::fromLatin1(kTitle));
    BuildWidgets();
    // The chart takes the colours and pen width from the settings; the settings are read only here
    // and not kept.
    chart_->SetColours(settings.colours, settings.pen_size);
    ConnectBoard();
    // Runs once the board signals are wired, so the first enabling reflects the client's current
    // state.
    UpdateButtons();
}

void CAutotuneDialog::BuildWidgets() {
    auto* top = new QHBoxLayout;
    top->addWidget(BuildSettings(), 3);
    top->addWidget(BuildRunStatus(), 2);

    chart_ = new CAutotuneChart(this);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until ShowMessage gets a non-empty text.
    message_->hide();

    restore_failure_ = new QLabel(this);
    restore_failure_->setObjectName(QStringLiteral("restoreFailure"));
    restore_failure_->setWordWrap(true);
    restore_failure_->setTextFormat(Qt::RichText);
    restore_failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    restore_failure_->setStyleSheet(
        QStringLiteral("QLabel { color: #b00000; border: 2px solid #b00000; padding: 6px; background: #fff0f0; }"));
    restore_failure_->hide();

    result_box_ = new QGroupBox(tr("Result"), this);
    result_box_->setObjectName(QStringLiteral("result"));
    result_grid_ = new QGridLayout(result_box_);
    result_grid_->setColumnStretch(0, 0);
    result_grid_->setHorizontalSpacing(18);
    // Stays hidden until ShowResult fills it; ClearResult empties it and hides it again.
    result_box_->hide();

    start_ = Button(tr("&Start"), "start", this);
    start_->setDefault(true);
    stop_ = Button(tr("S&top"), "stop", this);
    stop_->setToolTip(tr("End the run at the next sample; the board's parameters are restored"));
    apply_ = Button(tr("&Apply"), "apply", this);
    apply_->setToolTip(tr("Write the new gains to the board (not to FLASH)"));
    apply_save_ = Button(tr("Apply and save to &FLASH"), "applySave", this);
    apply_save_->setToolTip(tr("Write the new gains to the board and store the parameters in FLASH"));
    discard_ = Button(tr("Close"), "discard", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    buttons->addWidget(apply_);
    buttons->addWidget(apply_save_);
    buttons->addWidget(discard_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chart_, 1);
    layout->addWidget(message_);
    layout->addWidget(restore_failure_);
    layout->addWidget(result_box_);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, &CAutotuneDialog::OnStart);
    // stopping_ disables Stop until the run's end arrives through OnFinished, which is what clears
    // running_.
    connect(stop_, &QPushButton::clicked, this, [this] {
        stopping_ = true;
        board_.StopAutotune();
        UpdateButtons();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { OnApply(false); });
    connect(apply_save_, &QPushButton::clicked, this, [this] { OnApply(true); });
    // Close goes through reject, so the checks there for a run or an apply in progress also guard
    // this button.
    connect(discard_, &QPushButton::clicked, this, &CAutotuneDialog::reject);
}

QWidget* CAutotuneDialog::BuildSettings() {
    settings_box_ = new QGroupBox(tr("Settings"), this);
    rule_ = new QComboBox(settings_box_);
    rule_->setObjectName(QStringLiteral("rule"));
    for (const auto& [name, rule] : kRules) {
        rule_->addItem(QString::fromUtf8(name), static_cast<int>(rule));
    }
    rule_->setToolTip(tr("How the gains are computed from the relay oscillation"));

    band_ = new QDoubleSpinBox(settings_box_);
    band_->setObjectName(QStringLiteral("band"));
    band_->setRange(0.5, 100.0);
    band_->setDecimals(1);
    band_->setPrefix(QStringLiteral("± "));
    band_->setSuffix(QStringLiteral(" °C"));
    band_->setValue(10.0);
    band_->setToolTip(tr("The run stops and restores the board when Tr1 strays this far from the set point"));

    power_ = new QDoubleSpinBox(settings_box_);
    power_->setObjectName(QStringLiteral("power"));
    power_->setRange(5.0, 100.0);
    power_->setDecimals(0);
    power_->setSuffix(tr(" % of Max power out"));
    power_->setValue(50.0);
    power_->setToolTip(tr("The output the relay switches between, heating and cooling"));

    time_limit_ = new QSpinBox(settings_box_);
    time_limit_->setObjectName(QStringLiteral("timeLimit"));
    time_limit_->setRange(1, 1440);
    time_limit_->setSuffix(tr(" min"));
    time_limit_->setValue(15);
    time_limit_->setToolTip(tr("The longest the measurement may take, in the board's time"));

    check_on_ = new QCheckBox(tr("&Check step:"), settings_box_);
    check_on_->setObjectName(QStringLiteral("checkOn"));
    check_on_->setToolTip(tr("Afterwards step the set point and back, with the new and then with the old gains"));
    check_step_ = new QDoubleSpinBox(settings_box_);
    check_step_->setObjectName(QStringLiteral("checkStep"));
    check_step_->setRange(-20.0, 20.0);
    check_step_->setDecimals(1);
    check_step_->setSuffix(QStringLiteral(" °C"));
    check_step_->setValue(2.0);
    check_step_->setEnabled(false);
    // The step can be edited only while its box is ticked.
    connect(check_on_, &QCheckBox::toggled, check_step_, &QWidget::setEnabled);

    auto* form = new QFormLayout(settings_box_);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("&Rule:"), rule_);
    form->addRow(tr("&Band:"), band_);
    form->addRow(tr("&Power:"), power_);
    form->addRow(tr("T&ime limit:"), time_limit_);
    form->addRow(check_on_, check_step_);
    return settings_box_;
}

QWidget* CAutotuneDialog::BuildRunStatus() {
    auto* box = new QGroupBox(tr("Run"), this);
    phase_ = GridLabel(tr("Not started"), box, QStringLiteral("phase"));
    cycles_ = GridLabel(QStringLiteral("0"), box, QStringLiteral("cycles"));
    elapsed_ = GridLabel(QStringLiteral("0 s"), box, QStringLiteral("elapsed"));
    auto* form = new QFormLayout(box);
    form->addRow(tr("Phase:"), phase_);
    form->addRow(tr("Relay cycles:"), cycles_);
    form->addRow(tr("Board time:"), elapsed_);
    return box;
}

void CAutotuneDialog::ConnectBoard() {
    connect(&board_, &BoardClient::AutotuneProgressed, this, &CAutotuneDialog::OnProgress);
    // Samples that arrive while running_ is false are dropped.
    connect(&board_, &BoardClient::AutotuneSampled, this, [this](const tuning::TuneSample& sample) {
        if (running_) {
            chart_->AddSample(sample);
        }
    });
    connect(&board_, &BoardClient::AutotuneFinished, this, &CAutotuneDialog::OnFinished);
    connect(&board_, &BoardClient::AutotuneApplied, this, &CAutotuneDialog::OnApplied);
    // Changes of state and busy only re-evaluate the buttons.
    connect(&board_, &BoardClient::StateChanged, this, &CAutotuneDialog::UpdateButtons);
    connect(&board_, &BoardClient::BusyChanged, this, &CAutotuneDialog::UpdateButtons);
}

tuning::AutotuneSettings CAutotuneDialog::ChosenSettings() const {
    tuning::AutotuneSettings settings;
    settings.rule = static_cast<TuningRule>(rule_->currentData().toInt());
    settings.band = band_->value();
    settings.power_pct = power_->value();
    // Minutes become seconds: 15 min gives 900 s.
    settings.timeout_s = time_limit_->value() * 60.0;
    // check_step is assigned only when the box is ticked; OnStart and ShowResult test it as an
    // optional.
    if (check_on_->isChecked()) {
        settings.check_step = check_step_->value();
    }
    return settings;
}

// ---- the run ----------------------------------------------------------------------

void CAutotuneDialog::OnStart() {
    // Ignored while a run is on, or while the board is closed, busy or already running an
    // autotune.
    if (running_ || !BoardFree()) {
        return;
    }
    const tuning::AutotuneSettings settings = ChosenSettings();
    // Example: a step of 0.05 is refused. With band 10, a step of -10 is also refused because its
    // magnitude reaches the band.
    if (settings.check_step && std::abs(*settings.check_step) < kMinCheckStep) {
        ShowMessage(tr("The check step must be at least %1 °C.").arg(kMinCheckStep));
        return;
    }
    if (settings.check_step && std::abs(*settings.check_step) >= settings.band) {
        ShowMessage(tr("The check step must be smaller than the band."));
        return;
    }
    // The previous run's result, messages and flags are reset before the new run starts.
    ClearResult();
    // The step is remembered for the check header in ShowResult.
    run_check_step_ = settings.check_step;
    outcome_.reset();
    applied_ = saved_ = stopping_ = false;
    chart_->Clear();
    phase_->setText(tr("Starting"));
    cycles_->setText(QStringLiteral("0"));
    elapsed_->setText(QStringLiteral("0 s"));
    board_.StartAutotune(settings);
    // running_ is taken from the client rather than set to true, so a start the client did not
    // accept leaves the dialog idle.
    running_ = board_.AutotuneRunning();
    UpdateButtons();
}

void CAutotuneDialog::OnProgress(const tuning::AutotuneProgress& progress) {
    if (!running_) {
        return;
    }
    phase_->setText(Capitalised(tuning::PhaseName(progress.phase)));
    cycles_->setText(QString::number(progress.cycles));
    // Board time is shown in whole seconds, rounded down: 12.9 becomes 12 s.
    elapsed_->setText(QStringLiteral("%1 s").arg(std::floor(progress.elapsed), 0, 'f', 0));
    // The chart follows the relay period only while this is true, and entering the relay phase
    // resets its tracker.
    chart_->SetRelay(progress.phase == tuning::AutotunePhase::Relay);
}

void CAutotuneDialog::OnFinished(const AutotuneOutcome& outcome) {
    // An outcome that arrives when this dialog has no run in progress is ignored.
    if (!running_) {
        return;
    }
    running_ = false;
    outcome_ = outcome;
    ShowResult(outcome);
    UpdateButtons();
    // A close confirmed during the run waits for this outcome and then closes the dialog.
    if (closing_) {
        QDialog::reject();
    }
}

void CAutotuneDialog::ShowResult(const AutotuneOutcome& o) {
    QString text;
    switch (o.end) {
    case AutotuneEnd::Done:
        text = tr("New gains found. The board holds its parameters as before: apply the new gains or discard them.");
        break;
    case AutotuneEnd::Refused:
        text = tr("Autotune refused: %1. Nothing was changed.").arg(ToQString(o.reason));
        break;
    case AutotuneEnd::Aborted:
    case AutotuneEnd::Stopped:
        text = tr("Autotune %1: %2.").arg(EndText(o.end), ToQString(o.reason));
        if (o.restored) {
            text += tr(" The board's parameters were restored.");
        }
        break;
    }
    ShowMessage(text);
    // A failed restore is shown whatever the end, with the differences and the registers to set by
    // hand.
    if (!o.restored) {
        ShowRestoreFailure(o.differences, o.hand_restore);
    }
    // Ends without tuning or relay figures stop after the message, and the result grid stays
    // hidden.
    if (!o.tuning || !o.relay) {
        return;
    }

    const tuning::TuningResult& t = *o.tuning;
    const tuning::RelayMeasurement& m = *o.relay;
    QWidget* box = result_box_;
    int row = 0;
    // These lambdas append rows to result_grid_ and advance row, so the rows appear in the order
    // they are called.
    auto header = [&](const QString& first, const QString& old_text, const QString& new_text) {
        for (const auto& [column, label] : {std::pair{0, first}, std::pair{1, old_text}, std::pair{2, new_text}}) {
            QLabel* cell = GridLabel(QStringLiteral("<b>%1</b>").arg(label), box);
            result_grid_->addWidget(cell, row, column);
        }
        ++row;
    };
    auto line = [&](const QString& name, const QString& old_text, const QString& new_text) {
        result_grid_->addWidget(GridLabel(name, box), row, 0);
        // Value cells get object names built from the row name, e.g. old_kP and new_kP.
        result_grid_->addWidget(GridLabel(old_text, box, QStringLiteral("old_") + name), row, 1);
        result_grid_->addWidget(GridLabel(new_text, box, QStringLiteral("new_") + name), row, 2);
        ++row;
    };
    // A name and a text across both value columns.
    auto wide = [&](const QString& name, const QString& content, const QString& object_name) {
        result_grid_->addWidget(GridLabel(name, box), row, 0);
        QLabel* label = GridLabel(content, box, object_name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        result_grid_->addWidget(label, row++, 1, 1, 2);
    };

    header(QString(), tr("Old"), tr("New"));
    line(QStringLiteral("kP"), Figure(o.before.kp), Figure(t.gains.kp));
    line(QStringLiteral("kI"), Figure(o.before.ki), Figure(t.gains.ki));
    line(QStringLiteral("kD"), Figure(o.before.kd), Figure(t.gains.kd));
    // kTe gets a row only when the tuning changed it.
    if (t.kte_changed) {
        line(QStringLiteral("kTe"), Figure(o.kte_before), Figure(t.kte));
    }
    if (o.check) {
        const auto settling = [](const tuning::StepFigures& f) {
            return f.settling ? QStringLiteral("%1 s").arg(Figure(*f.settling, 4)) : tr("not settled");
        };
        // Example: a step of 2 gives the header "Check step +2 °C", while -1.5 keeps its own sign
        // and no plus is added.
        const double step = run_check_step_.value_or(0);
        header(tr("Check step %1%2 °C").arg(step > 0 ? QStringLiteral("+") : QString(), Figure(step, 3)),
               tr("Old gains"), tr("New gains"));
        line(tr("Overshoot"), QStringLiteral("%1 %").arg(Figure(o.check->old_gains.overshoot_pct, 3)),
             QStringLiteral("%1 %").arg(Figure(o.check->new_gains.overshoot_pct, 3)));
        line(tr("Settling time (±0.2 °C)"), settling(o.check->old_gains), settling(o.check->new_gains));
        line(tr("IAE"), QStringLiteral("%1 °C·s").arg(Figure(o.check->old_gains.iae, 4)),
             QStringLiteral("%1 °C·s").arg(Figure(o.check->new_gains.iae, 4)));
    }
    wide(m.cycles == 1 ? tr("Relay, 1 cycle") : tr("Relay, %1 cycles").arg(m.cycles),
         tr("Ku %1 %/°C   Pu %2 s   a %3 °C   d %4 %   h %5 °C")
             .arg(Figure(m.ku, 4), Figure(m.pu, 4), Figure(m.a, 3), Figure(m.d, 3), Figure(m.h, 3)),
         QStringLiteral("relayFigures"));
    // The name is looked up by the enum value the tuning used, not by the current selection, which
    // the user may have changed after the run.
    wide(tr("Rule %1").arg(rule_->itemText(rule_->findData(static_cast<int>(t.rule)))),
         tr("Kc %1 %/°C   Ti %2 s   Td %3 s").arg(Figure(t.pid.kc, 4), Figure(t.pid.ti, 4), Figure(t.pid.td, 4)),
         QStringLiteral("ruleFigures"));
    wide(tr("Measurement"),
         tr("%1 s of board time, the relay phase %2 s").arg(Figure(o.run_time, 4), Figure(o.relay_time, 4)),
         QStringLiteral("runTime"));
    for (const std::string& note : t.notes) {
        wide(tr("Note"), ToQString(note), QStringLiteral("note"));
    }
    result_box_->show();
    // Grows the window once the result rows are in place.
    FitContents();
}

void CAutotuneDialog::FitContents() {
    // Word-wrapped texts need the height their width gives them, which the
    // window's minimum size does not follow.
    layout()->activate();
    // With wrapped labels the height needed depends on the width. The window only grows: one that
    // is already taller keeps its height.
    const int needed =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->totalMinimumSize().height();
    if (height() < needed) {
        resize(width(), needed);
    }
}

void CAutotuneDialog::ClearResult() {
    // Repeated takeAt(0) empties the grid; each cell widget is deleted together with its layout
    // item, so old rows do not linger.
    while (QLayoutItem* item = result_grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    result_box_->hide();
    restore_failure_->hide();
    message_->hide();
}

void CAutotuneDialog::ShowRestoreFailure(const std::vector<std::string>& differences,
                                         const std::vector<std::string>& by_hand) {
    QString text = tr("<b>THE BOARD COULD NOT BE RESTORED</b> to the parameters it had.");
    for (const std::string& line : differences) {
        text += QStringLiteral("<br>") + ToQString(line).toHtmlEscaped();
    }
    text += tr("<br><b>Set these registers by hand</b> (Regulator page and SEND, or kb70ctl set NAME=VALUE):");
    for (const std::string& line : by_hand) {
        text += QStringLiteral("<br>&nbsp;&nbsp;") + ToQString(line).toHtmlEscaped();
    }
    restore_failure_->setText(text);
    restore_failure_->show();
    FitContents();
}

void CAutotuneDialog::ShowMessage(const QString& text) {
    message_->setText(text);
    // An empty text hides the label instead of leaving a blank line.
    message_->setVisible(!text.isEmpty());
    FitContents();
}

// ---- apply and close ---------------------------------------------------------------

void CAutotuneDialog::OnApply(bool save) {
    // Needs a kept outcome with tuning figures, no apply in flight and a free board. Further
    // clicks are ignored until OnApplied clears applying_.
    if (!outcome_ || !outcome_->tuning || applying_ || !BoardFree()) {
        return;
    }
    applying_ = true;
    board_.ApplyAutotune(*outcome_->tuning, save);
    UpdateButtons();
}

void CAutotuneDialog::OnApplied(const AutotuneApplyResult& result) {
    if (!applying_) {
        return;
    }
    applying_ = false;
    const tuning::GainsApplied& gains = result.gains;
    if (gains.applied) {
        applied_ = true;
        // saved_ stays true once any apply has saved, so a later apply without saving does not
        // enable "Apply and save" again.
        saved_ = saved_ || gains.saved;
        if (gains.saved) {
            ShowMessage(tr("New gains applied and saved to FLASH. The document holds them too."));
        } else if (!gains.error.empty()) {
            ShowMessage(tr("New gains applied, but not saved to FLASH: %1. The document holds them too.")
                            .arg(ToQString(gains.error)));
        } else {
            ShowMessage(tr("New gains applied (not saved to FLASH). The document holds them too."));
        }
    } else {
        // A failed apply shows the error. When the gains could not be put back, the red box lists
        // the registers to set by hand, with no differences.
        ShowMessage(tr("The new gains were not applied: %1.").arg(ToQString(gains.error)) +
                    (result.restored ? tr(" The board's gains were put back.") : QString()));
        if (!result.restored) {
            ShowRestoreFailure({}, result.hand_restore);
        }
    }
    UpdateButtons();
}

void CAutotuneDialog::reject() {
    if (running_) {
        // The question is asked only once. After "Stop and close" the dialog closes from
        // OnFinished, and further close attempts return here without effect.
        if (!closing_ &&
            dialogs_.Confirm(this, QString::fromLatin1(kCloseQuestion), tr("Stop and close"), tr("Continue"))) {
            closing_ = stopping_ = true;
            board_.StopAutotune();
            UpdateButtons();
        }
        return;
    }
    if (applying_) {
        return;  // the apply's answer is on its way
    }
    QDialog::reject();
}

bool CAutotuneDialog::BoardFree() const {
    // The board counts as free only with the port open, no operation busy and no autotune running
    // on the client.
    return board_.State().port_open && !board_.Busy() && !board_.AutotuneRunning();
}

void CAutotuneDialog::UpdateButtons() {
    const bool free = BoardFree() && !running_ && !applying_;
    // A completed run with tuning figures, the only outcome that Apply can act on.
    const bool found = outcome_ && outcome_->end == AutotuneEnd::Done && outcome_->tuning;
    settings_box_->setEnabled(!running_);
    start_->setEnabled(free);
    stop_->setEnabled(running_ && !stopping_);
    // Apply is disabled after any apply, and "Apply and save" only after a save, so gains applied
    // without saving can still be saved.
    apply_->setEnabled(free && found && !applied_);
    apply_save_->setEnabled(free && found && !saved_);
    discard_->setEnabled(!applying_);
    // The button reads Discard while found gains have not been applied, since closing then drops
    // them.
    discard_->setText(found && !applied_ ? tr("&Discard") : tr("Close"));
}

}  // namespace kb70::gui
