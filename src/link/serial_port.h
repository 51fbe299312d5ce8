#pragma once
// TSerialPort: one serial device and the reader thread that serves it.
//
// The owner (TSerial, on its owner's thread) calls Open, Close, Send,
// IsRunning and IsWriteBusy.  While the port is open a reader thread polls the
// device: it reads and assembles received bytes into lines, finishes writes
// the driver could not take at once, watches the ring line, and reports each
// happening through the notification function.  Every notification runs on
// the reader thread.  The thread raises itself to SCHED_FIFO (or a negative
// nice) where the system allows it and silently keeps the normal priority
// where it does not.
//
// Lines are handed over one at a time: after notification kLineReceived the
// line stays in Line()/LineLength() and nothing more is taken from the device
// until the owner calls LineConsumed(); bytes wait in the driver's queue.
// Printable bytes 0x20-0x7F are stored, everything else is dropped; carriage
// return ends a line, and a line is cut at kMaxLineLength characters.
//
// Device names: a path (anything with a '/') is opened as given, of any length
// (/dev/ttyUSB0, /dev/serial/by-id/...), and so is a bare name that exists in
// the working folder (demo.lnk).  Otherwise "COMn" (n >= 1) means
// /dev/ttyS(n-1), so the default port COM1 is the first on-board UART, and any
// other bare name is looked up in /dev (ttyUSB0 -> /dev/ttyUSB0).
//
// A failed Open leaves the system's reason in LastOpenFailure(): the errno of
// the step that failed and a text naming the port.
//
// The engine owns the device descriptor (held by the reader thread while it
// runs), two eventfds that wake the thread, and the thread itself.  The
// destructor stops and joins the thread.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "link/open_failure.h"

namespace kb70 {

class TSerialPort {
public:
    // Notification numbers passed to the notification function.
    enum Notification : int {
        kConnected = 0,        // the reader thread has started
        kDisconnected = 1,     // the reader thread is ending; the device is closed
        kWriteDone = 2,        // a block handed to Send has been written
        kLineReceived = 3,     // a complete line waits in Line()
        kRing = 4,             // the ring indicator came on
        kCarrierDetected = 5,  // not watched by this engine, kept for the numbering
        kCarrierLost = 6,
    };

    // Open results; one code, never combined.
    enum OpenResult : int32_t {
        kOpenOk = 0,
        kOpenModemEventsFailed = 1,  // not produced on Linux (nothing to select)
        kOpenTimeoutsFailed = 2,     // not produced on Linux (no driver time-outs)
        kOpenSettingsFailed = 4,     // baud/parity/data bits refused by the device
        kOpenDeviceFailed = 8,       // open() failed, not a terminal, or held by another program
        kOpenNoName = 16,
        kOpenResourcesFailed = 32,   // wake-up descriptors or the thread could not be created
        kOpenQueueSizesFailed = 64,  // not produced on Linux (driver queues are fixed)
    };

    static constexpr int32_t kMaxLineLength = 1023;   // a longer line is cut here
    static constexpr int32_t kMaxWriteLength = 1023;  // Send drops longer blocks
    static constexpr int kCloseWaitMs = 2000;

    using NotifyFn = std::function<void(int event)>;

    TSerialPort();
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Set once by the owner before the first Open.
    void SetNotify(NotifyFn notify);

    // Opens the device exclusively (TIOCEXCL and an flock), raw, one stop bit,
    // no flow control, DTR and RTS off, and starts the reader thread.
    // parity: 0 none, 1 odd, 2 even.  dataBits: 5-8.  Any thread still running
    // from an earlier Open is stopped and joined first.  Only a terminal
    // device is accepted; one already marked exclusive (even for root, whom
    // the kernel would let in) or flocked counts as in use.
    int32_t Open(const std::string& name, int32_t baud, int32_t parity, int dataBits, bool watchModemEvents);

    // Why the latest Open failed; empty (Failed() false) after one that
    // succeeded.  Owner's thread only.
    const OpenFailure& LastOpenFailure() const { return open_failure_; }

    // Stops the reader thread, which closes the device and notifies
    // kDisconnected.  Waits at most kCloseWaitMs; a thread that is still inside
    // a notification then is joined by the next Open or the destructor.
    // Called from a notification it only asks the thread to stop.
    void Close();

    // Writes one block of 1 to kMaxWriteLength bytes.  Drops it silently while
    // the previous block is still being written.  While the port is open, Send
    // writes what the driver takes at once itself: a block written whole is done
    // on return (write busy clear) and its kWriteDone is reported when the reader
    // thread next wakes up; this spares a thread switch per command.  A rest the
    // driver could not take is written by the reader thread, which clears write
    // busy and reports kWriteDone when it is out.  A block sent while the port is
    // closed stays pending (write busy set) and is written by the next Open.
    void Send(const char* bytes, int32_t length);

    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    // The reader thread ended on its own (the device hung up or failed), not
    // at Close; set before kDisconnected is notified, cleared by the next Open.
    bool HungUp() const { return hung_up_.load(std::memory_order_acquire); }
    bool IsWriteBusy() const { return write_busy_.load(std::memory_order_acquire); }

    // Valid from notification kLineReceived until LineConsumed().
    const char* Line() const { return line_.data(); }
    int32_t LineLength() const { return line_length_.load(std::memory_order_acquire); }

    // Releases the line; the thread goes on with the next one.  Callable from
    // inside the notification or from any other thread.
    void LineConsumed();

    // The device path of the latest Open.  Owner's thread only.
    const std::string& DevicePath() const { return device_path_; }

    // Maps a port name to the device path that Open uses (see above).
    static std::string DevicePathFor(const std::string& name);

private:
    void Run(int fd, bool watchModemEvents);
    void Notify(int event);
    void StopAndJoin();
    bool OnReaderThread() const;

    NotifyFn notify_;  // set before the first Open, read by the reader thread

    std::atomic<bool> running_{false};            // loop alive; cleared by Close and by the loop's end
    std::atomic<bool> hung_up_{false};            // the loop ended without being asked to
    std::atomic<bool> write_busy_{false};         // write_buf_ belongs to the thread until cleared
    std::atomic<bool> write_requested_{false};    // a block waits in write_buf_; survives Close
    std::atomic<bool> consume_requested_{false};  // LineConsumed from another thread
    std::atomic<int> writes_to_report_{0};        // blocks Send wrote whole, kWriteDone not yet sent
    std::atomic<int32_t> line_length_{0};         // published with the line at kLineReceived

    std::array<char, kMaxLineLength + 1> line_{};        // reader thread; stable while held
    std::array<char, kMaxWriteLength + 1> write_buf_{};  // Send while !write_busy_, then the thread
    int32_t write_length_ = 0;                           // as write_buf_
    int32_t written_ahead_ = 0;                          // as write_buf_: bytes Send wrote itself

    std::mutex fd_mutex_;  // guards live_fd_: Send writes through it, the thread clears it before closing
    int live_fd_ = -1;

    int stop_fd_ = -1;  // eventfd: Close asks the thread to end
    int wake_fd_ = -1;  // eventfd: Send or LineConsumed from another thread

    std::string device_path_;   // owner's thread
    OpenFailure open_failure_;  // owner's thread
    int resources_error_ = 0;   // errno of a failed eventfd() in the constructor

    std::thread thread_;              // owner's thread
    std::mutex end_mutex_;            // guards thread_ended_
    std::condition_variable end_cv_;  // signalled when the thread has finished its loop
    bool thread_ended_ = true;
};

}  // namespace kb70
