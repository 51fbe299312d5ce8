#pragma once
// CGlobalSetup: the "Global Setup" dialog over the global settings: serial
// port (with each adapter's description), baud rate, boot baud rate (service
// mode only), reconnect of an unplugged adapter, log file sample rate and
// 65000-sample stop, temperature unit, runtime number form, the chart's pen
// width and its 21 colours ("Set Default Color", a colour picker on a
// double-click).
//
// It edits a copy: Chosen() holds the result after OK; nothing changes
// before and nothing on Cancel. A selector left without a selection keeps
// the setting it had. The port selector is editable: a device the system
// does not list (a /dev/serial/by-id name, a simulator's link) can be typed.
//
// User-interface thread only; lives for one showing. The port list, the
// colour picker and the message box come in as functions so that tests can
// answer them.

#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "link/port_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kb70::gui {

class CGlobalSetup : public QDialog {
    Q_OBJECT

public:
    using PortLister = std::function<std::vector<SerialPortInfo>()>;
    // The chosen colour, or nullopt when the operator cancels.
    using ColourPicker = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;
    using MessageBox = std::function<void(QWidget* parent, const QString& text)>;

    static constexpr int kMinPenWidth = 0;
    static constexpr int kMaxPenWidth = 6;
    static constexpr int kColourRows = kChartColourCount;

    explicit CGlobalSetup(const GlobalSettings& settings, PortLister ports = {}, ColourPicker picker = {},
                          MessageBox message = {}, QWidget* parent = nullptr);

    // The settings with the dialog's choices; valid after OK.
    const GlobalSettings& Chosen() const { return chosen_; }

    // Opens the colour picker on a row, as a double-click does.
    void PickColour(int row);
    // "Set Default Color".
    void SetDefaultColours();
    // The colour a row holds now.
    uint32_t RowColour(int row) const { return row_colours_[static_cast<std::size_t>(row)]; }

    // The controls, for the owner's tests and screenshots.
    QComboBox& PortSelector() { return *port_; }
    QComboBox& BaudSelector() { return *baud_; }
    QComboBox& BootBaudSelector() { return *boot_baud_; }
    QLabel& BootBaudLabel() { return *boot_baud_label_; }
    QComboBox& SampleRateSelector() { return *sample_rate_; }
    QCheckBox& StopAt65000() { return *stop_at_65000_; }
    QCheckBox& Fahrenheit() { return *fahrenheit_; }
    QCheckBox& Ieee() { return *ieee_; }
    QCheckBox& Reconnect() { return *reconnect_; }
    QLineEdit& PenWidth() { return *pen_width_; }
    QTableWidget& ColourList() { return *colour_list_; }

    void accept() override;

private:
    void FillPorts(const std::vector<SerialPortInfo>& ports);
    void FillColourRows();
    void PaintColourCells();
    // The value of a number selector's selected entry; `fallback` without one.
    static int32_t SelectedValue(const QComboBox& selector, int32_t fallback);
    QString ChosenPort() const;
    // Reads the pen width edit: false after showing its message.
    bool TakePenWidth(int32_t& width);

    GlobalSettings chosen_;
    ColourPicker picker_;
    MessageBox message_;
    std::array<uint32_t, kChartColourCount> row_colours_{};
    int matched_port_ = -1;  // the port entry the stored name stands for

    QComboBox* port_;
    QComboBox* baud_;
    QLabel* boot_baud_label_;
    QComboBox* boot_baud_;
    QCheckBox* reconnect_;
    QComboBox* sample_rate_;
    QCheckBox* stop_at_65000_;
    QCheckBox* fahrenheit_;
    QCheckBox* ieee_;
    QPushButton* default_colours_;
    QLineEdit* pen_width_;
    QTableWidget* colour_list_;
};

}  // namespace kb70::gui
