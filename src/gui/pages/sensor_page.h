#pragma once
// CSensorViewDlg, the "Sensor" tab: the four sensors side by side, each with
// the selector of its calibration entry in use (SelectedEntry), an "Edit"
// button that opens the calibration dialog on the selected entry, and the
// entry's summary text (EntrySummary). Whole entries are copied and pasted
// between sensors through the page's own copy buffer (a long entry; it is
// not the system clipboard): Ctrl+C / Ctrl+V (with or without Shift), the
// Edit menu and the "Sensor" context menu of a summary text all act on the
// sensor whose selector has the focus, and on nothing otherwise. A paste
// asks first. Every change goes straight into the record.
// User-interface thread; the page owns its copy buffer and its dialogs.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <array>
#include <functional>
#include <memory>

#include "gui/pages/page.h"
#include "params/record.h"
#include "params/sensor_model.h"

namespace kb70::gui {

// The sensor page's modal questions and dialogs; tests script them.
class SensorPageDialogs {
public:
    virtual ~SensorPageDialogs() = default;
    // A Yes/No question with the question icon; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& question) = 0;
    // The calibration dialog on `fields`; true (and the fields changed) for OK.
    virtual bool EditCalibration(QWidget* parent, SensorEditFields& fields) = 0;
    // The "Sensor" popup at `global_pos`: the chosen action, or nullptr.
    virtual QAction* PopUp(QMenu& menu, const QPoint& global_pos) = 0;
};

class QtSensorPageDialogs final : public SensorPageDialogs {
public:
    bool AskYesNo(QWidget* parent, const QString& question) override;
    bool EditCalibration(QWidget* parent, SensorEditFields& fields) override;
    QAction* PopUp(QMenu& menu, const QPoint& global_pos) override;
};

// "Would you like to replace sensor data %d with new data?"
QString ReplaceSensorDataQuestion(int entry);

// The copy buffer before any copy: "Unkown", Mode 0, gain 1, offset 0, zeros.
SensorEntryLong EmptyCopyBuffer();

class CSensorViewDlg : public CPage {
    Q_OBJECT

public:
    explicit CSensorViewDlg(QWidget* parent = nullptr);
    ~CSensorViewDlg() override;

    // Replaces the real dialogs (tests); the page does not own `dialogs`.
    void SetDialogs(SensorPageDialogs* dialogs) { dialogs_ = dialogs; }

    // Sensor 1-4.
    QComboBox& Selector(int sensor) { return *Group(sensor).selector; }  // 1080, 1086, 1095, 1101
    QPushButton& EditButton(int sensor) { return *Group(sensor).edit; }  // 1082, 1089, 1097, 1103
    QLabel& Summary(int sensor) { return *Group(sensor).summary; }       // 1084, 1092, 1099, 1107
    const SensorEntryLong& CopyBuffer() const { return buffer_; }

    // Copy and Paste on the sensor whose selector has the focus; false when
    // none has it (nothing done).
    bool EditCopy() override;
    bool EditPaste() override;
    // "Edit" of sensor n.
    void EditSensor(int sensor);

protected:
    void LoadFromRecord() override;
    void OnPageShown() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SensorControls {
        QGroupBox* group = nullptr;
        QComboBox* selector = nullptr;
        QPushButton* edit = nullptr;
        QLabel* summary = nullptr;
    };
    SensorControls& Group(int sensor) {
        return sensors_[static_cast<size_t>(sensor < 1 || sensor > 4 ? 0 : sensor - 1)];
    }

    // The sensor (1-4) whose selector has the focus, or 0.
    int FocusedSensor() const;
    void Refresh(int sensor);
    void OnEntryChosen(int sensor, int index);
    SensorPageDialogs& Dialogs();

    std::array<SensorControls, kSensorCount> sensors_;
    SensorEntryLong buffer_ = EmptyCopyBuffer();
    std::unique_ptr<QtSensorPageDialogs> own_dialogs_;
    SensorPageDialogs* dialogs_ = nullptr;
};

}  // namespace kb70::gui
