#pragma once
// Ctrl+C (SIGINT) and SIGTERM for kb70ctl. The signal handler only sets an
// atomic flag and writes one byte into a self-pipe; the main thread learns of
// it through Requested(), through the Interrupted() signal (a QSocketNotifier
// on the pipe, for commands that run the Qt event loop), or by polling Fd()
// (for commands that block in poll). So a long command can stop cleanly:
// switch the stream off, write the log file's closing block, close the port.
// One watcher exists at a time, created on the main thread; it restores the
// previous handlers when destroyed. The handler may run on any thread.

#include <memory>

#include <QObject>

class QSocketNotifier;

namespace kb70::ctl {

class InterruptWatcher : public QObject {
    Q_OBJECT

public:
    InterruptWatcher();
    ~InterruptWatcher() override;

    bool Requested() const;
    // Read end of the self-pipe: readable once a signal has come.
    int Fd() const;

signals:
    void Interrupted();

private:
    void OnReadable();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kb70::ctl
