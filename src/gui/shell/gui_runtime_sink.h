#pragma once
// The runtime record path's requests to the windows (lamp flashes, the Alarm
// page's flash, chart samples, status lines) as Qt signals. The monitor calls
// the sink on the serial reader thread; the signals then reach their
// receivers on the user-interface thread as queued calls, carrying their
// data by value. Called from the user-interface thread, they are delivered
// at once. The object itself lives on the user-interface thread.

#include <QMetaType>
#include <QObject>
#include <QString>

#include "runtime/runtime_record.h"
#include "runtime/runtime_sink.h"

Q_DECLARE_METATYPE(kb70::RuntimeRecord)

namespace kb70::gui {

class GuiRuntimeSink final : public QObject, public RuntimeSink {
    Q_OBJECT

public:
    explicit GuiRuntimeSink(QObject* parent = nullptr);

    void FlashLed(Lamp lamp, int milliseconds) override {
        emit LedFlashRequested(static_cast<int>(lamp), milliseconds);
    }
    void FlashAlarms(uint16_t latch_low, uint16_t latch_high) override {
        emit AlarmFlashRequested(latch_low, latch_high);
    }
    void AddChartSample(RuntimeRecord record) override { emit ChartSampleArrived(record); }
    void ShowStatus(std::string_view text) override;

signals:
    void LedFlashRequested(int lamp, int milliseconds);
    void AlarmFlashRequested(quint16 latch_low, quint16 latch_high);
    void ChartSampleArrived(const kb70::RuntimeRecord& record);
    void StatusRequested(const QString& text);
};

}  // namespace kb70::gui
