#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "link/link_log.h"
#include "link/serial_port_speed.h"

namespace kb70 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kModemPollInterval = std::chrono::milliseconds(100);
constexpr size_t kReadChunk = 256;

// The engine whose reader thread is the calling thread, if any.
thread_local const TSerialPort* tlsReaderPort = nullptr;

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The system's text for `error`, safe on any thread.
std::string SystemText(int error) { return std::error_code(error, std::generic_category()).message(); }

void SignalEventFd(int fd) {
    if (fd < 0) {
        return;
    }
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainEventFd(int fd) {
    if (fd < 0) {
        return;
    }
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Lifts the exclusive-use mark when this engine set it (it stays on the tty
// while other descriptors keep it open; a mark set by another holder is not
// ours to lift) and closes the descriptor, which also drops the flock.
void ReleaseDevice(int fd, bool marked_exclusive) {
    if (fd < 0) {
        return;
    }
    if (marked_exclusive) {
        ioctl(fd, TIOCNXCL);
    }
    ::close(fd);
}

// Whether another holder has marked the tty exclusive. The kernel refuses such
// a tty to everyone but root; this refuses it to root as well.
bool MarkedExclusive(int fd) {
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

speed_t StandardSpeed(int32_t baud) {
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    default:
        return B0;
    }
}

// Raw 8N1-style line settings: no flow control, no character processing,
// receiver on, modem control lines ignored.  0, or the errno of the refused
// step (EINVAL for values outside the supported ones).
int ApplyLineSettings(int fd, int32_t baud, int32_t parity, int dataBits) {
    if (baud <= 0 || parity < 0 || parity > 2) {
        return EINVAL;
    }
    tcflag_t size = 0;
    switch (dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return EINVAL;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return errno;
    }
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (parity != 0) {
        tio.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
        tio.c_iflag |= INPCK;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t standard = StandardSpeed(baud);
    // An unlisted rate goes through a standard one first, then the exact rate.
    const speed_t speed = standard != B0 ? standard : B38400;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 || tcsetattr(fd, TCSANOW, &tio) != 0) {
        return errno;
    }
    if (standard == B0 && !detail::SetArbitrarySpeed(fd, baud)) {
        return errno;
    }
    return 0;
}

void RaiseThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        return;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10) != 0) {
        qCDebug(lcSerialPort) << "reader thread keeps its normal priority";
    }
}

}  // namespace

TSerialPort::TSerialPort()
    : stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (stop_fd_ < 0 || wake_fd_ < 0) {
        resources_error_ = errno;
        qCWarning(lcSerialPort) << "cannot create wake-up descriptors:" << ErrnoText(resources_error_);
    }
}

TSerialPort::~TSerialPort() {
    StopAndJoin();
    if (stop_fd_ >= 0) {
        ::close(stop_fd_);
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
}

void TSerialPort::SetNotify(NotifyFn notify) { notify_ = std::move(notify); }

std::string TSerialPort::DevicePathFor(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    // An entry of the working folder (a simulator's link, a dangling one
    // included) is that file, not a device of the same name.
    struct stat entry {};
    if (!name.empty() && ::lstat(name.c_str(), &entry) == 0) {
        return name;
    }
    if (name.size() > 3 && name.size() <= 7 && name.compare(0, 3, "COM") == 0) {
        bool digits = true;
        for (size_t i = 3; i < name.size(); ++i) {
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        }
        const int number = digits ? std::stoi(name.substr(3)) : 0;
        if (number >= 1) {
            return "/dev/ttyS" + std::to_string(number - 1);
        }
    }
    return "/dev/" + name;
}

bool TSerialPort::OnReaderThread() const { return tlsReaderPort == this; }

void TSerialPort::StopAndJoin() {
    if (!thread_.joinable()) {
        return;
    }
    running_.store(false, std::memory_order_release);
    SignalEventFd(stop_fd_);
    thread_.join();
}

int32_t TSerialPort::Open(const std::string& name, int32_t baud, int32_t parity, int dataBits, bool watchModemEvents) {
    open_failure_ = {};
    if (OnReaderThread()) {
        open_failure_.reason = name + ": Open refused inside a notification of the reader thread";
        qCWarning(lcSerialPort) << open_failure_.reason.c_str();
        return kOpenResourcesFailed;
    }
    StopAndJoin();
    // A stop request left by a Close without a running thread must not end the
    // next thread at once.
    DrainEventFd(stop_fd_);
    consume_requested_.store(false, std::memory_order_relaxed);

    if (name.empty()) {
        open_failure_.reason = "no serial port name given";
        return kOpenNoName;
    }
    device_path_ = DevicePathFor(name);
    open_failure_.device_path = device_path_;

    // The steps below each note their failure here, for the owner to show (so
    // only a debug line in the log); a later one overwrites an earlier one.
    auto fail = [this](int32_t code, int error, std::string reason) {
        open_failure_.error_number = error;
        open_failure_.reason = std::move(reason);
        qCDebug(lcSerialPort) << "open failed:" << open_failure_.reason.c_str();
        return code;
    };
    auto systemError = [this](int error) { return device_path_ + ": " + SystemText(error); };
    const std::string inUse = device_path_ + " is in use by another program";
    const std::string notSerial = device_path_ + ": not a serial port";

    int32_t result = kOpenOk;
    bool marked = false;  // this engine has set TIOCEXCL
    // Only a character device can be a serial port; anything else is not opened
    // at all, so a file or folder we may not write is not reported as refused.
    // A path that cannot be looked up is left to open() and its errno.
    struct stat info {};
    const bool device = ::stat(device_path_.c_str(), &info) != 0 || S_ISCHR(info.st_mode);
    const int fd = device ? ::open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (!device) {
        result = fail(kOpenDeviceFailed, ENOTTY, notSerial);
    } else if (fd < 0) {
        // EBUSY: the kernel refuses a tty another holder marked exclusive.
        const int error = errno;
        result = fail(kOpenDeviceFailed, error, error == EBUSY ? inUse : systemError(error));
    } else if (!isatty(fd)) {
        result = fail(kOpenDeviceFailed, ENOTTY, notSerial);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        result = fail(kOpenDeviceFailed, error, error == EWOULDBLOCK ? inUse : systemError(error));
    } else if (MarkedExclusive(fd)) {
        result = fail(kOpenDeviceFailed, EBUSY, inUse);
    } else if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        result = fail(kOpenDeviceFailed, error, systemError(error));
    } else {
        marked = true;
        if (const int error = ApplyLineSettings(fd, baud, parity, dataBits); error != 0) {
            result =
                fail(kOpenSettingsFailed, error,
                     device_path_ + ": cannot set " + std::to_string(baud) + " baud, parity " + std::to_string(parity) +
                         ", " + std::to_string(dataBits) + " data bits: " + SystemText(error));
        } else {
            // Hold DTR and RTS off.  Pseudo-terminals have no modem lines: not an error.
            const int lines = TIOCM_DTR | TIOCM_RTS;
            if (ioctl(fd, TIOCMBIC, &lines) != 0) {
                qCDebug(lcSerialPort) << "DTR/RTS not controllable on" << device_path_.c_str();
            }
        }
    }
    if (stop_fd_ < 0 || wake_fd_ < 0) {
        result = fail(kOpenResourcesFailed, resources_error_,
                      device_path_ + ": no wake-up descriptors for the reader thread: " + SystemText(resources_error_));
    }
    if (result != kOpenOk) {
        ReleaseDevice(fd, marked);
        return result;
    }

    // A block sent while closed keeps the port busy until the new thread has
    // written it; otherwise the connection starts idle. Cleared here, before
    // Send can reach the device, so a block sent right after Open keeps its flag.
    if (!write_requested_.load(std::memory_order_acquire)) {
        write_busy_.store(false, std::memory_order_release);
    }
    line_length_.store(0, std::memory_order_release);
    hung_up_.store(false, std::memory_order_release);

    running_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(end_mutex_);
        thread_ended_ = false;
    }
    {
        std::lock_guard lock(fd_mutex_);
        live_fd_ = fd;
    }
    try {
        thread_ = std::thread([this, fd, watchModemEvents] { Run(fd, watchModemEvents); });
    } catch (const std::system_error& error) {
        fail(kOpenResourcesFailed, error.code().value(),
             device_path_ + ": cannot start the reader thread: " + SystemText(error.code().value()));
        running_.store(false, std::memory_order_release);
        {
            std::lock_guard lock(end_mutex_);
            thread_ended_ = true;
        }
        {
            std::lock_guard lock(fd_mutex_);
            live_fd_ = -1;
        }
        ReleaseDevice(fd, true);
        return kOpenResourcesFailed;
    }
    qCDebug(lcSerialPort) << "opened" << device_path_.c_str() << "at" << baud;
    return kOpenOk;
}

void TSerialPort::Close() {
    running_.store(false, std::memory_order_release);
    if (!thread_.joinable()) {
        return;
    }
    SignalEventFd(stop_fd_);
    if (OnReaderThread()) {
        return;  // the loop ends after the current notification
    }
    std::unique_lock lock(end_mutex_);
    if (end_cv_.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [this] { return thread_ended_; })) {
        lock.unlock();
        thread_.join();
    } else {
        qCWarning(lcSerialPort) << "reader thread still busy after" << kCloseWaitMs << "ms";
    }
}

void TSerialPort::Send(const char* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0 || length > kMaxWriteLength) {
        return;
    }
    bool idle = false;
    if (!write_busy_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
        return;
    }
    std::memcpy(write_buf_.data(), bytes, static_cast<size_t>(length));
    write_length_ = length;
    written_ahead_ = 0;
    bool whole = false;
    {
        // Under the lock the thread cannot close the descriptor, and it reports
        // the block even when it is just ending.
        std::lock_guard lock(fd_mutex_);
        while (live_fd_ >= 0 && written_ahead_ < length) {
            const ssize_t n =
                ::write(live_fd_, write_buf_.data() + written_ahead_, static_cast<size_t>(length - written_ahead_));
            if (n > 0) {
                written_ahead_ += static_cast<int32_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // full or failing: the reader thread goes on from here
            }
        }
        whole = written_ahead_ == length;
        if (whole) {
            writes_to_report_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (whole) {
        write_busy_.store(false, std::memory_order_release);
        return;
    }
    write_requested_.store(true, std::memory_order_release);
    SignalEventFd(wake_fd_);
}

void TSerialPort::LineConsumed() {
    consume_requested_.store(true, std::memory_order_release);
    if (!OnReaderThread()) {
        SignalEventFd(wake_fd_);
    }
}

void TSerialPort::Notify(int event) {
    if (notify_) {
        notify_(event);
    }
}

void TSerialPort::Run(int fd, bool watchModemEvents) {
    tlsReaderPort = this;
    RaiseThreadPriority();

    Notify(kConnected);

    std::array<unsigned char, kReadChunk> pending{};
    size_t pendingBegin = 0;
    size_t pendingEnd = 0;
    int32_t length = 0;
    bool held = false;  // a line waits for LineConsumed
    bool writing = false;
    int32_t written = 0;
    bool watching = watchModemEvents;
    bool ringOn = false;
    bool stopped = false;  // the loop ends because Close asked it to
    Clock::time_point nextModemPoll = Clock::now();

    auto reportWrites = [&] {
        for (int n = writes_to_report_.exchange(0, std::memory_order_relaxed); n > 0; --n) {
            Notify(kWriteDone);
        }
    };

    auto takeConsumed = [&] {
        if (consume_requested_.exchange(false, std::memory_order_acq_rel) && held) {
            held = false;
            length = 0;
            line_length_.store(0, std::memory_order_release);
        }
    };

    // Sorts buffered bytes into the line until one is complete.
    auto assemble = [&] {
        while (!held && pendingBegin < pendingEnd && running_.load(std::memory_order_acquire)) {
            const unsigned char byte = pending[pendingBegin++];
            if (byte >= 0x20 && byte < 0x80) {
                line_[static_cast<size_t>(length++)] = static_cast<char>(byte);
            }
            if (length >= kMaxLineLength || byte == '\r') {
                line_[static_cast<size_t>(length)] = '\0';
                line_length_.store(length, std::memory_order_release);
                held = true;
                consume_requested_.store(false, std::memory_order_relaxed);
                Notify(kLineReceived);
                takeConsumed();
            }
        }
    };

    // Writes as much of the block as the driver takes; false on a device error.
    auto writeSome = [&] {
        while (written < write_length_) {
            const ssize_t n = ::write(fd, write_buf_.data() + written, static_cast<size_t>(write_length_ - written));
            if (n > 0) {
                written += static_cast<int32_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n == 0 || errno == EAGAIN) {
                return true;  // resumes on POLLOUT
            } else {
                qCWarning(lcSerialPort) << "write failed:" << ErrnoText(errno);
                return false;
            }
        }
        writing = false;
        write_busy_.store(false, std::memory_order_release);
        Notify(kWriteDone);
        return true;
    };

    for (;;) {
        const bool wantRead = !held && pendingBegin == pendingEnd;
        pollfd fds[3] = {
            {stop_fd_, POLLIN, 0},
            {wake_fd_, POLLIN, 0},
            {fd, static_cast<short>((wantRead ? POLLIN : 0) | (writing ? POLLOUT : 0)), 0},
        };
        int timeout = -1;
        if ((!held && pendingBegin < pendingEnd) || (!writing && write_requested_.load(std::memory_order_acquire))) {
            timeout = 0;
        } else if (watching) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextModemPoll - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
        }
        if (poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            qCWarning(lcSerialPort) << "poll failed:" << ErrnoText(errno);
            break;
        }

        reportWrites();

        // Stop comes first.
        if (fds[0].revents != 0 || !running_.load(std::memory_order_acquire)) {
            DrainEventFd(stop_fd_);
            stopped = true;
            break;
        }
        if (fds[1].revents != 0) {
            DrainEventFd(wake_fd_);
        }
        if ((fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            qCWarning(lcSerialPort) << "device" << device_path_.c_str() << "hung up";
            break;
        }

        // Reading.
        takeConsumed();
        if (wantRead && (fds[2].revents & POLLIN) != 0) {
            const ssize_t n = ::read(fd, pending.data(), pending.size());
            if (n > 0) {
                pendingBegin = 0;
                pendingEnd = static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                qCWarning(lcSerialPort) << "read failed:"
                                        << (n == 0 ? QStringLiteral("end of file") : ErrnoText(errno));
                break;
            }
        }
        assemble();

        // Writing: a block in progress, then a new request.
        if (writing && (fds[2].revents & POLLOUT) != 0 && !writeSome()) {
            break;
        }
        if (!writing && write_requested_.exchange(false, std::memory_order_acq_rel)) {
            writing = true;
            written = written_ahead_;
            if (!writeSome()) {
                break;
            }
        }

        // Modem status: the ring line, polled while the driver supports it.
        if (watching && Clock::now() >= nextModemPoll) {
            int status = 0;
            if (ioctl(fd, TIOCMGET, &status) != 0) {
                qCDebug(lcSerialPort) << "no modem status on" << device_path_.c_str() << ":" << ErrnoText(errno);
                watching = false;
            } else {
                const bool ring = (status & TIOCM_RI) != 0;
                if (ring && !ringOn) {
                    Notify(kRing);
                }
                ringOn = ring;
                nextModemPoll = Clock::now() + kModemPollInterval;
            }
        }
    }

    // Published before kDisconnected, so a waiting exchange woken by it sees why.
    hung_up_.store(!stopped, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    {
        std::lock_guard lock(fd_mutex_);
        live_fd_ = -1;
    }
    ReleaseDevice(fd, true);
    reportWrites();
    Notify(kDisconnected);
    tlsReaderPort = nullptr;
    {
        std::lock_guard lock(end_mutex_);
        thread_ended_ = true;
    }
    end_cv_.notify_all();
}

}  // namespace kb70
