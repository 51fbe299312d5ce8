#pragma once
// Ctrl+C (SIGINT) and SIGTERM close the main window as its close box does
// (a modified document is asked about, the board's stream is switched off,
// the settings are written) instead of ending the process on the spot. The
// signal handler only writes a byte into a pipe; the user-interface thread
// reads it through a socket notifier. One instance, owned by the application.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class QWidget;

namespace kb70::gui {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; `window` is closed when a signal arrives.
    explicit QuitSignals(QWidget& window);
    ~QuitSignals() override;

private:
    QWidget& window_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kb70::gui
