#pragma once
// MonkeyDriver: seeded random input for the program's windows, as a restless
// user gives it -- clicks anywhere (mostly on controls), double and right
// clicks, mouse moves and wheel turns, typed characters, editing keys and
// accelerators, menu commands through the menu bar, files and text dropped on
// controls, clipboard contents, and the simulated board's USB adapter pulled
// out and plugged in again (SIGUSR1 to the simulator).
//
// Clicks and keys go the window system's way (QWindow events), so modality,
// popups, focus and shortcuts apply as for a user. A step never waits for
// what it started: steps are posted from a timer, so while a modal dialog (or
// a wait for the board) runs its own event loop the steps go on inside it.
// Modal dialogs get the same random input and are escaped, then closed, when
// one stays open too long. File dialogs get no random input: they are
// cancelled or given a file in the work folder; print dialogs print into a
// PDF file there; the Global setup's port selector is locked to the
// simulator (and the speed on the board's), so no real serial port of the
// machine is opened and the board stays reachable.
//
// Every step is written to the log (number, time, what and where) before it
// is carried out, so the last line of a crashed run names the step that
// crashed it; the same seed repeats the same choices. After the run's time
// the driver closes every dialog and the window (answering "No" to saving)
// and quits the application.
//
// User-interface thread only. Owns the window it drives (made again after the
// operator closes it, as a new start would).

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace kb70::gui::test {

struct MonkeyOptions {
    uint64_t seed = 1;
    std::chrono::milliseconds duration{60000};
    long max_steps = 0;   // 0: no limit
    QString work_folder;  // file dialogs, prints and dropped files stay here
    pid_t simulator = 0;  // the simulator whose adapter is unplugged; 0: none
    QString board_port;   // the simulator's link, the only port the setup offers
    int step_ms = 20;     // the pace of the steps
    int finish_seconds = 60;
};

class MonkeyDriver : public QObject {
    Q_OBJECT

public:
    using WindowFactory = std::function<std::unique_ptr<QMainWindow>()>;

    // `log` receives one line per step (flushed); `files` are the existing
    // files the open dialogs and drops choose from.
    MonkeyDriver(MonkeyOptions options, WindowFactory make_window, QStringList files, std::FILE* log);
    ~MonkeyDriver() override;

    // Makes the window and starts the steps; the application's event loop runs them.
    void Start();

    long Steps() const { return steps_.load(); }
    // The step running now, readable from any thread (the hang watchdog).
    const std::atomic<long>& StepCounter() const { return steps_; }
    // What went wrong at the end (the window would not close), or empty.
    const QString& Failure() const { return failure_; }

private:
    struct Target;

    void Post();
    void Step();
    void Finish();
    void RandomInput(QWidget* window);
    bool AnswerModal(QWidget* modal);
    void AnswerFileDialog(QWidget* dialog);
    void AnswerPrintDialog(QWidget* dialog);
    void LockPortSelector(QWidget* setup);
    void EscapeLongLived(QWidget* top, bool popup);
    void CloseTop(QWidget* top);
    void ChooseMenuItem(QWidget* menu);
    void OpenMenu();
    void DropOn(QWidget* window);
    void SetClipboard();
    void ToggleAdapter();
    void RestartWindow();
    // The window's title and its status texts, into the log.
    void LogState();

    QWidget* ChooseWindow();
    QWidget* ChooseControl(QWidget* window);
    void Click(QWidget* window, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool twice);
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers, char text = 0);
    void Wheel(QWidget* window);
    void Hover(QWidget* window);

    void Log(const QString& what);
    int Below(int n);
    bool Chance(int percent) { return Below(100) < percent; }

    MonkeyOptions options_;
    WindowFactory make_window_;
    QStringList files_;
    std::FILE* log_;
    std::mt19937_64 random_;
    std::unique_ptr<QMainWindow> window_;
    QTimer pace_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point finish_started_;
    std::atomic<long> steps_{0};
    bool posted_ = false;
    bool finishing_ = false;
    bool restarting_ = false;
    bool unplugged_ = false;
    int saved_files_ = 0;
    // The top popup or modal window and the step it was first seen at.
    QPointer<QWidget> top_;
    long top_since_ = 0;
    QPointer<QWidget> locked_setup_;
    int depth_ = 0;  // steps running now, one inside the other's event loop
    QString failure_;
};

}  // namespace kb70::gui::test
