/*
 * Emulates a KB70 board behind a pseudo-terminal: a worker thread (Run) owns the pty master,
 * frames incoming bytes into commands, hands them to the handler for the board's current mode,
 * queues echo and replies, and produces a timed stream of runtime lines, pacing output to an
 * optional baud rate. Other threads change board state and fault switches under state_mutex_, read
 * the transcript, command log and line count under record_mutex_, and unplug or replug the device
 * through plug_mutex_ and plug_done_. Every setter whose effect is time-based calls Wake, which
 * bumps an eventfd so the worker's ppoll returns and deadlines are worked out again.
 * SetModeHandler must come before Start, and Stop, which the destructor also calls, joins the
 * thread before closing the device and the link.
 */
#include "sim/simulator.h"

#include <QLoggingCategory>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "sim/bootloader.h"
#include "sim/line_speed.h"
#include "sim/regulator_commands.h"
#include "sim/runtime_lines.h"

Q_LOGGING_CATEGORY(lcSim, "kb70.sim", QtInfoMsg)

namespace kb70::sim {

namespace {

constexpr std::size_t kStreamBacklog = 2048;       // a sample is skipped while more than this waits
constexpr std::size_t kMaxBacklog = 1u << 20;      // replies beyond this are dropped
constexpr std::size_t kMaxTranscript = 16u << 20;  // oldest half dropped beyond this
constexpr std::size_t kMaxCommandLog = 100000;     // oldest entries dropped beyond this
constexpr auto kPeerRecheck = std::chrono::milliseconds(5);
constexpr auto kPaceBurst = std::chrono::milliseconds(1);  // credit a paced wire may bank
// After a hang-up is due, queued output gets up to this long to drain before the device is closed
// anyway.
constexpr auto kHangDrain = std::chrono::milliseconds(500);
constexpr auto kMaxLag = std::chrono::milliseconds(100);  // a stream further behind is re-timed

// Non-finite rates fall back to 20 lines a second; others are clamped, so 0 becomes 0.1 and 50000
// becomes 10000.
double ClampRate(double rate) { return std::isfinite(rate) ? std::clamp(rate, 0.1, 10000.0) : 20.0; }

// With prefix set, an override for "$R" matches "$R12" as well as "$R"; without it, the whole
// command must be equal.
bool Matches(const ReplyOverride& o, std::string_view command) {
    return o.prefix ? command.starts_with(o.command) : command == o.command;
}

}  // namespace

// The initializers after the first read options_, not the moved-from parameter.
Simulator::Simulator(SimOptions options)
    : options_(std::move(options)),
      board_(options_.plant),
      faults_(options_.faults),
      hang_remaining_(options_.faults.hang_up_after),
      lines_per_second_(ClampRate(options_.lines_per_second)) {
    board_.identity = options_.identity;
    board_.form7_values = options_.form7_values;
    board_.model.SetInjectedErrorBits(faults_.injected_error_bits);
    // Presets are applied in list order, so a later preset for the same register number wins.
    for (const RegisterPreset& preset : options_.registers) {
        board_.registers.SetBits(preset.number, preset.bits);
    }
    board_.registers.SaveToFlash();  // the presets are what this board keeps over a reboot
    // The regulator handler is always installed; the bootloader handler only when enabled, and
    // HandleCommand's contains() test is what makes "$B" an ordinary command otherwise.
    handlers_[BoardMode::Regulator] = std::make_unique<RegulatorCommands>();
    if (options_.bootloader.enabled) {
        handlers_[BoardMode::Bootloader] = std::make_unique<BootloaderCommands>();
        BootloaderState& boot = board_.bootloader;
        boot.id = options_.bootloader.id;
        boot.locked = options_.bootloader.locked;
        boot.version = options_.bootloader.version;
        // Flash starts fully erased, each byte 0xFF.
        boot.flash.assign(options_.bootloader.flash_size, 0xFF);
    }
}

// Stop is a no-op for a simulator that never started, apart from the link cleanup, which
// link_placed_ guards.
Simulator::~Simulator() { Stop(); }

// Ignored once the worker runs, because this writes handlers_ without state_mutex_ while
// HandleCommand reads it.
void Simulator::SetModeHandler(BoardMode mode, std::unique_ptr<ModeHandler> handler) {
    if (!thread_.joinable()) {
        handlers_[mode] = std::move(handler);
    }
}

bool Simulator::Start(std::string* error) {
    auto fail = [error](std::string text) {
        if (error) {
            *error = std::move(text);
        }
        return false;
    };
    // Refuses a second Start; master_ is also checked, so a simulator whose thread has ended but
    // was not stopped cannot start again either.
    if (thread_.joinable() || master_) {
        return fail("simulator already started");
    }

    // The eventfd is created non-blocking so that both Wake's write and Run's drain read never
    // block.
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake.Valid()) {
        return fail("eventfd failed");
    }
    auto master = PtyMaster::Open(error);
    if (!master) {
        return false;
    }

    // The link is placed before any member is changed, so on failure the new wake fd and pty are
    // closed on return and the object stays unstarted.
    if (!options_.link_path.empty() && !PlaceLink(master->SlavePath(), error)) {
        return false;
    }

    {
        // device_path_ is read by other threads through DevicePath, hence the separate
        // path_mutex_.
        std::lock_guard lock(path_mutex_);
        device_path_ = master->SlavePath();
    }
    wake_fd_ = std::move(wake);
    master_ = std::move(master);
    // The thread starts last, once wake_fd_ and master_ are in place, because Run uses both from
    // its first pass.
    thread_ = std::thread(&Simulator::Run, this);
    return true;
}

void Simulator::Stop() {
    if (thread_.joinable()) {
        // stop_ is set before Wake so the woken loop sees it at its next test and leaves.
        stop_ = true;
        Wake();
        thread_.join();
    }
    // The device is closed only after the join, so the worker never uses a closed master.
    master_.reset();
    RemoveLink();
}

bool Simulator::PlaceLink(const std::string& target, std::string* error) {
    const char* link = options_.link_path.c_str();
    struct stat st {};
    // lstat does not follow links, so an existing symlink, even a dangling one, is replaced, while
    // a regular file or directory at the path is left alone and reported.
    if (::lstat(link, &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (error) {
                *error = options_.link_path + " exists and is not a symbolic link";
            }
            return false;
        }
        ::unlink(link);
    }
    if (::symlink(target.c_str(), link) != 0) {
        if (error) {
            *error = "cannot create link " + options_.link_path;
        }
        return false;
    }
    // Only a link this object made is later removed by RemoveLink.
    link_placed_ = true;
    return true;
}

void Simulator::RemoveLink() {
    if (!link_placed_) {
        return;
    }
    // Remove the link only while it still points at our device.
    char target[256] = {};
    // readlink does not add a terminator; the length n, capped at 255, bounds the comparison
    // instead.
    const ssize_t n = ::readlink(options_.link_path.c_str(), target, sizeof target - 1);
    // If something else has since repointed the link, it is left in place.
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == DevicePath()) {
        ::unlink(options_.link_path.c_str());
    }
    link_placed_ = false;
}

bool Simulator::Unplug() {
    // Fails when the thread is not running or the board is already unplugged.
    if (!thread_.joinable() || unplugged_.load()) {
        return false;
    }
    {
        std::unique_lock lock(plug_mutex_);
        // The worker clears the flag in TakePlugRequest and notifies plug_done_; the wait gives it
        // up to five seconds.
        unplug_requested_ = true;
        Wake();
        if (!plug_done_.wait_for(lock, std::chrono::seconds(5), [this] { return !unplug_requested_; })) {
            return false;
        }
    }
    // The link goes once the master is closed; device_path_ still holds the old path, so
    // RemoveLink's comparison matches.
    RemoveLink();
    return true;
}

bool Simulator::Plug(std::string* error) {
    if (!thread_.joinable() || !unplugged_.load()) {
        if (error) {
            *error = "simulator is not unplugged";
        }
        return false;
    }
    // The new pty is opened on the calling thread, and only the ready master is handed to the
    // worker.
    auto master = PtyMaster::Open(error);
    if (!master) {
        return false;
    }
    const std::string path = master->SlavePath();
    {
        std::unique_lock lock(plug_mutex_);
        plug_master_ = std::move(master);
        Wake();
        // The worker moves plug_master_ into master_, which leaves plug_master_ empty and ends
        // this wait.
        if (!plug_done_.wait_for(lock, std::chrono::seconds(5), [this] { return !plug_master_; })) {
            if (error) {
                *error = "simulator thread did not take the new device";
            }
            return false;
        }
    }
    {
        std::lock_guard lock(path_mutex_);
        device_path_ = path;
    }
    // With no link configured this is plain success; otherwise the link is repointed to the new
    // slave.
    return options_.link_path.empty() || PlaceLink(path, error);
}

// Runs at the top of every loop pass, so a request posted with Wake is taken within one pass.
void Simulator::TakePlugRequest() {
    std::lock_guard lock(plug_mutex_);
    if (unplug_requested_) {
        qCDebug(lcSim) << "unplugged";
        // Closing the master drops the pty; clearing out_ and the framer keeps stale replies and
        // half a command from reaching the next device.
        master_.reset();
        out_.clear();
        framer_.Reset();
        unplugged_ = true;
        unplug_requested_ = false;
        plug_done_.notify_all();
    }
    if (plug_master_) {
        qCDebug(lcSim) << "plugged in as" << plug_master_->SlavePath().c_str();
        master_ = std::move(plug_master_);
        plug_master_.reset();
        // The new peer is assumed open; if nobody has opened the slave, the next read or write
        // ends in PeerClosed.
        peer_open_ = true;
        // Pacing restarts from now for the new device.
        pace_next_ = Clock::now();
        unplugged_ = false;
        plug_done_.notify_all();
    }
}

std::string Simulator::DevicePath() const {
    std::lock_guard lock(path_mutex_);
    return device_path_;
}

void Simulator::Wake() const {
    if (wake_fd_.Valid()) {
        // Each write adds one to the eventfd counter, so several Wakes before the worker runs fold
        // into one readable event.
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_fd_.Get(), &one, sizeof one);
    }
}

// ---- wire record -----------------------------------------------------------

std::string Simulator::Transcript() const {
    // The transcript holds the raw bytes received from the PC side, terminators included, up to
    // kMaxTranscript.
    std::lock_guard lock(record_mutex_);
    return transcript_;
}

void Simulator::ClearTranscript() {
    std::lock_guard lock(record_mutex_);
    transcript_.clear();
}

std::vector<std::string> Simulator::Commands() const {
    std::lock_guard lock(record_mutex_);
    return commands_;
}

void Simulator::ClearCommands() {
    std::lock_guard lock(record_mutex_);
    commands_.clear();
}

bool Simulator::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(record_mutex_);
    // record_changed_ is notified for each command and each streamed line; the count is compared
    // with the log as it stands, so it counts from the last ClearCommands.
    return record_changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

bool Simulator::WaitForCommand(const std::string& command, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(record_mutex_);
    // Compares whole command texts as the framer delivered them, without terminators.
    return record_changed_.wait_for(
        lock, timeout, [&] { return std::find(commands_.begin(), commands_.end(), command) != commands_.end(); });
}

uint64_t Simulator::StreamedLines() const {
    std::lock_guard lock(record_mutex_);
    return streamed_lines_;
}

bool Simulator::WaitForStreamedLines(uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(record_mutex_);
    return record_changed_.wait_for(lock, timeout, [&] { return streamed_lines_ >= count; });
}

// ---- registers and switches ------------------------------------------------

std::optional<uint32_t> Simulator::RegisterBits(int number) const {
    // The number is checked before the lock, since Exists needs no board state.
    if (!RegisterBank::Exists(number)) {
        return std::nullopt;
    }
    std::lock_guard lock(state_mutex_);
    return board_.registers.Bits(number);
}

std::optional<float> Simulator::RegisterFloat(int number) const {
    if (!RegisterBank::Exists(number)) {
        return std::nullopt;
    }
    std::lock_guard lock(state_mutex_);
    return board_.registers.Float(number);
}

bool Simulator::SetRegisterBits(int number, uint32_t bits) {
    if (!RegisterBank::Exists(number)) {
        return false;
    }
    std::lock_guard lock(state_mutex_);
    board_.registers.SetBits(number, bits);
    return true;
}

bool Simulator::SetRegisterFloat(int number, float value) {
    if (!RegisterBank::Exists(number)) {
        return false;
    }
    std::lock_guard lock(state_mutex_);
    board_.registers.SetFloat(number, value);
    return true;
}

std::optional<uint32_t> Simulator::FlashBits(int number) const {
    if (!RegisterBank::Exists(number)) {
        return std::nullopt;
    }
    std::lock_guard lock(state_mutex_);
    return board_.registers.FlashBits(number);
}

int Simulator::StreamForm() const {
    std::lock_guard lock(state_mutex_);
    return board_.stream_form;
}

void Simulator::SetStreamForm(int form) {
    // Forms other than 0, 6 and 7 are ignored without a word.
    if (form != 0 && form != 6 && form != 7) {
        return;
    }
    {
        std::lock_guard lock(state_mutex_);
        // Choosing a different non-zero form restarts the stream timer so its first line is due at
        // once; form 0 stops the stream at the next ProduceStreamLine.
        if (form != 0 && form != board_.stream_form) {
            stream_restart_ = true;
        }
        board_.stream_form = form;
    }
    Wake();
}

void Simulator::SetForm7Values(int values) {
    std::lock_guard lock(state_mutex_);
    board_.form7_values = values;
}

void Simulator::SetLinesPerSecond(double rate) {
    {
        std::lock_guard lock(state_mutex_);
        // The restart lets the new period count from now rather than from a line scheduled at the
        // old rate.
        lines_per_second_ = ClampRate(rate);
        stream_restart_ = true;
    }
    Wake();
}

void Simulator::SetSilent(bool on) {
    {
        std::lock_guard lock(state_mutex_);
        faults_.silent = on;
        // The restart makes the stream resume at once when silence ends, instead of starting from
        // a stale deadline.
        stream_restart_ = true;
    }
    Wake();
}

void Simulator::SetEchoOnly(bool on) {
    std::lock_guard lock(state_mutex_);
    faults_.echo_only = on;
}

void Simulator::SetGarbleEvery(int n) {
    std::lock_guard lock(state_mutex_);
    // Negative counts become 0, which switches garbling off.
    faults_.garble_every = std::max(0, n);
}

void Simulator::SetFormatTag(std::string tag) {
    std::lock_guard lock(state_mutex_);
    board_.identity.format_tag = std::move(tag);
}

void Simulator::SetVersion(std::string text) {
    std::lock_guard lock(state_mutex_);
    board_.identity.version = std::move(text);
}

void Simulator::HangUpAfter(std::optional<int> commands) {
    {
        std::lock_guard lock(state_mutex_);
        // The count is of further commands; zero or less makes the worker hang up on its next
        // pass, for example HangUpAfter(0) with no command at all.
        hang_remaining_ = commands;
    }
    Wake();
}

void Simulator::AddReplyOverride(ReplyOverride override_reply) {
    std::lock_guard lock(state_mutex_);
    faults_.overrides.push_back(std::move(override_reply));
}

void Simulator::ClearReplyOverrides() {
    std::lock_guard lock(state_mutex_);
    faults_.overrides.clear();
}

void Simulator::InjectErrorBits(uint32_t bits) {
    std::lock_guard lock(state_mutex_);
    faults_.injected_error_bits = bits;
    // Stored in faults_ as well as in the model, so the switch and the samples agree.
    board_.model.SetInjectedErrorBits(bits);
}

BoardMode Simulator::Mode() const {
    std::lock_guard lock(state_mutex_);
    return board_.mode;
}

std::vector<uint8_t> Simulator::FlashImage() const {
    std::lock_guard lock(state_mutex_);
    return board_.bootloader.Dump();
}

void Simulator::SetBootloaderSilent(bool on) {
    std::lock_guard lock(state_mutex_);
    board_.bootloader.silent = on;
}

void Simulator::AnswerWrongAddressAfter(std::optional<int> commands) {
    std::lock_guard lock(state_mutex_);
    // The counter is reset so the Nth address command is counted from this call.
    board_.bootloader.wrong_address_after = commands;
    board_.bootloader.address_commands = 0;
}

void Simulator::AnswerWrongDataAddressAfter(std::optional<int> commands) {
    std::lock_guard lock(state_mutex_);
    board_.bootloader.wrong_data_address_after = commands;
    board_.bootloader.data_commands = 0;
}

void Simulator::SetBadFlashCell(std::optional<uint32_t> address) {
    std::lock_guard lock(state_mutex_);
    board_.bootloader.bad_cell = address;
}

// ---- worker thread ---------------------------------------------------------

void Simulator::Run() {
    // Both timers start when the thread starts, so nothing is owed from before.
    pace_next_ = Clock::now();
    next_line_ = Clock::now();

    while (!stop_.load()) {
        TakePlugRequest();
        const auto now = Clock::now();
        std::optional<Clock::time_point> deadline;
        // Keeps the earliest deadline asked for; with none, ppoll waits until a descriptor is
        // ready.
        auto wake_at = [&deadline](Clock::time_point t) {
            if (!deadline || t < *deadline) {
                deadline = t;
            }
        };

        if (master_) {
            {
                std::lock_guard lock(state_mutex_);
                // This catches a count set to zero or less by HangUpAfter; the count reached by
                // commands is handled in HandleCommand.
                if (hang_remaining_ && *hang_remaining_ <= 0) {
                    hang_remaining_.reset();
                    hang_pending_ = true;
                    hang_deadline_ = now + kHangDrain;
                }
            }
            // The close comes once output has drained, the peer is gone or 500 ms have passed;
            // 3000 queued bytes at 9600 baud would take about 3.1 s, so most of them are
            // discarded.
            if (hang_pending_ && (out_.empty() || !peer_open_ || now >= hang_deadline_)) {
                qCDebug(lcSim) << "hanging up";
                hung_up_ = true;  // before the close, so a PC that sees the hang-up also sees the flag
                master_.reset();
                out_.clear();
                hang_pending_ = false;
                std::lock_guard lock(state_mutex_);
                // The board stops streaming after the hang-up, so a later open of the device finds
                // it quiet.
                board_.stream_form = 0;
            }
        }

        bool want_output = false;
        if (master_ || unplugged_.load()) {
            // An unplugged board streams on into the void.
            if (const auto next = ProduceStreamLine(now)) {
                wake_at(*next);
            }
        }
        if (master_) {
            if (peer_open_ && !out_.empty()) {
                // If bytes are still queued afterwards, a paced wire waits until pace_next_;
                // otherwise the loop asks ppoll for POLLOUT.
                FlushOutput(now);
                if (!out_.empty()) {
                    if (options_.baud > 0 && pace_next_ > now) {
                        wake_at(pace_next_);
                    } else {
                        want_output = true;
                    }
                }
            }
            if (!peer_open_) {
                // The master is not polled while the peer is closed, so a 5 ms timer drives the
                // reopen check below.
                wake_at(now + kPeerRecheck);
            }
            if (hang_pending_) {
                wake_at(hang_deadline_);
            }
        }

        // The wake fd is always polled; the master only while the peer is open, since a master
        // whose slave is closed reports POLLHUP at once and would keep ppoll from waiting.
        pollfd fds[2] = {{wake_fd_.Get(), POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (master_ && peer_open_) {
            fds[1] = {master_->Fd(), static_cast<short>(POLLIN | (want_output ? POLLOUT : 0)), 0};
            count = 2;
        }
        timespec ts{};
        timespec* timeout = nullptr;
        if (deadline) {
            // A deadline already past gives a zero wait; 1.5 s becomes tv_sec 1 and tv_nsec
            // 500000000.
            const auto wait = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &ts;
        }
        const int ready = ::ppoll(fds, count, timeout, nullptr);
        // A signal just starts another pass; any other error ends the loop and the thread, though
        // Stop still joins it.
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            qCWarning(lcSim) << "poll failed, errno" << errno;
            break;
        }

        if (fds[0].revents & POLLIN) {
            // Reading resets the eventfd counter so the wake fd does not stay readable.
            uint64_t value = 0;
            [[maybe_unused]] const auto n = ::read(wake_fd_.Get(), &value, sizeof value);
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadInput();
            // Data that came with the hang-up is read first; ReadInput may itself have called
            // PeerClosed, hence the peer_open_ test.
            if (peer_open_ && (fds[1].revents & POLLHUP)) {
                PeerClosed();
            }
        }
        if (master_ && !peer_open_) {
            // A slave that was opened again no longer reports a hang-up.
            pollfd probe{master_->Fd(), POLLIN, 0};
            // A zero timeout makes this a non-blocking probe of the hang-up state.
            if (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
                qCDebug(lcSim) << "port opened";
                peer_open_ = true;
                pace_next_ = Clock::now();
            }
        }
    }
}

void Simulator::ReadInput() {
    char buf[4096];
    // Reads until EAGAIN, so everything the PC has sent is taken in one go.
    while (master_) {
        const ssize_t n = ::read(master_->Fd(), buf, sizeof buf);
        if (n > 0) {
            {
                std::lock_guard lock(record_mutex_);
                // At the 16 MiB cap the oldest half goes: a full transcript plus 4096 new bytes
                // keeps the newest 8 MiB and then appends.
                if (transcript_.size() + static_cast<std::size_t>(n) > kMaxTranscript) {
                    transcript_.erase(0, transcript_.size() / 2);
                }
                transcript_.append(buf, static_cast<std::size_t>(n));
            }
            // Once a hang-up is pending, the rest of the buffer is still in the transcript but no
            // longer acted on.
            for (ssize_t i = 0; i < n && !hang_pending_; ++i) {
                if (auto command = framer_.Take(buf[i])) {
                    HandleCommand(command->text, command->end);
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // EIO (or end of file): nobody has the slave open.
        if (peer_open_) {
            PeerClosed();
        }
        return;
    }
}

void Simulator::HandleCommand(const std::string& command, LineEnd end) {
    qCDebug(lcSim) << "command" << command.c_str();
    // The speed is read when the command is handled, because what counts is the speed the PC side
    // has set on the line.
    const int speed = master_ ? ReadLineSpeed(master_->Fd()) : 0;
    last_command_speed_ = speed;
    bool echo = true;
    std::vector<std::string> reply;
    {
        std::lock_guard lock(state_mutex_);
        const int expected_speed =
            board_.mode == BoardMode::Bootloader ? options_.speeds.bootloader : options_.speeds.application;
        // A silent board neither echoes nor acts, but the command still counts towards the hang-up
        // and is logged below.
        if (faults_.silent) {
            echo = false;
        } else if (expected_speed > 0 && speed != expected_speed) {
            qCDebug(lcSim) << "command at" << speed << "baud, board listens at" << expected_speed;
            echo = false;
        } else {
            // "$B" reaches the bootloader whatever runs: the regulator jumps to it.
            if (command == "$B" && handlers_.contains(BoardMode::Bootloader)) {
                board_.mode = BoardMode::Bootloader;
                // Entering the bootloader stops any runtime stream.
                board_.stream_form = 0;
            }
            const bool in_bootloader = board_.mode == BoardMode::Bootloader;
            const auto handler = handlers_.find(board_.mode);
            const int form_before = board_.stream_form;
            // A silent bootloader gets the command but never runs its handler and echoes nothing.
            if (in_bootloader && board_.bootloader.silent) {
                echo = false;
            } else if (handler != handlers_.end() && handler->second) {
                reply = handler->second->HandleLine(command, end, board_);
            }
            // The handler has already acted, so an override changes only what is sent; the first
            // matching override in the order added wins.
            for (const ReplyOverride& o : faults_.overrides) {
                if (Matches(o, command)) {
                    reply = o.lines;
                    break;
                }
            }
            // Echo-only clears override lines as well as normal replies; the echo itself still
            // goes out.
            if (faults_.echo_only) {
                reply.clear();
            }
            // A command that starts a new stream form restarts the timer so the first line follows
            // the reply at once.
            if (board_.stream_form != 0 && board_.stream_form != form_before) {
                stream_restart_ = true;
            }
        }
        // Every command counts, even silent or wrong-speed ones: with HangUpAfter(1) the first
        // command brings the count to 0 and starts the drain.
        if (hang_remaining_ && --*hang_remaining_ <= 0) {
            hang_remaining_.reset();
            hang_pending_ = true;
            hang_deadline_ = Clock::now() + kHangDrain;
        }
    }

    if (echo) {
        // The echo goes out before the reply lines, each line ending in CRLF through Queue.
        Queue(command);
        for (const std::string& line : reply) {
            Queue(line);
        }
    }

    std::lock_guard lock(record_mutex_);
    // At 100000 entries the oldest 50000 are dropped.
    if (commands_.size() >= kMaxCommandLog) {
        commands_.erase(commands_.begin(), commands_.begin() + kMaxCommandLog / 2);
    }
    commands_.push_back(command);
    record_changed_.notify_all();
}

// Returns when the next line is due, or nullopt while the board does not stream, so Run can set
// its ppoll deadline.
std::optional<Simulator::Clock::time_point> Simulator::ProduceStreamLine(Clock::time_point now) {
    std::string line;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(state_mutex_);
        if (stream_restart_) {
            stream_restart_ = false;
            next_line_ = now;
        }
        if (board_.stream_form == 0 || faults_.silent) {
            return std::nullopt;
        }
        if (now < next_line_) {
            return next_line_;
        }

        // At 20 lines a second the period is 50 ms.
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / lines_per_second_));
        // More than 100 ms behind, the schedule is moved to now so no burst of catch-up lines
        // follows; smaller lags keep exact period steps and the average rate.
        if (now - next_line_ > kMaxLag) {
            next_line_ = now;
        }
        // The slot is used up even if the line is skipped below.
        next_line_ += period;
        next = next_line_;
        // When more than 2048 bytes wait, the model is not stepped for this slot either.
        if (peer_open_ && out_.size() > kStreamBacklog) {
            return next;  // the wire is backed up: this sample is not sent
        }

        const RuntimeSample sample = board_.model.Step(board_.registers);
        line = board_.stream_form == 6 ? FormatForm6(sample) : FormatForm7(sample, board_.form7_values);
        // line_number_ counts lines produced, including those queued while nobody listens.
        ++line_number_;
        const auto every = static_cast<uint64_t>(faults_.garble_every);
        if (every > 0 && line_number_ % every == 0) {
            line = GarbleRuntimeLine(line, static_cast<unsigned>(line_number_ / every - 1));
        }
    }
    // Queue runs outside state_mutex_; only the worker thread touches out_.
    Queue(line);

    std::lock_guard lock(record_mutex_);
    // Lines are counted even while unplugged, when Queue drops them.
    ++streamed_lines_;
    record_changed_.notify_all();
    return next;
}

void Simulator::FlushOutput(Clock::time_point now) {
    // Unpaced, the whole backlog is offered to write at once.
    std::size_t allowed = out_.size();
    Clock::duration byte_time{};
    if (options_.baud > 0) {
        // Ten bits a byte: at 9600 baud a byte takes about 1.04 ms.
        byte_time = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / options_.baud));
        // Idle time banks at most 1 ms of credit, so a paced wire never sends a large burst after
        // a pause.
        if (pace_next_ < now - kPaceBurst) {
            pace_next_ = now - kPaceBurst;
        }
        if (pace_next_ > now) {
            return;
        }
        // Bytes due are whole byte times elapsed plus one; at 115200 baud (about 86.8 µs a byte) 1
        // ms of credit allows 12 bytes. The max guards against a zero byte time.
        const auto due = static_cast<std::size_t>((now - pace_next_) / std::max(byte_time, Clock::duration(1))) + 1;
        allowed = std::min(allowed, due);
    }

    // write may take fewer bytes than offered; only those actually written leave out_ and move
    // pace_next_.
    const ssize_t n = ::write(master_->Fd(), out_.data(), allowed);
    if (n > 0) {
        out_.erase(0, static_cast<std::size_t>(n));
        pace_next_ += byte_time * n;
        sent_bytes_ += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EIO) {
        PeerClosed();
    }
}

void Simulator::PeerClosed() {
    qCDebug(lcSim) << "port closed by the PC side";
    peer_open_ = false;
    // Unsent output and any half-framed command are thrown away, so a reopening PC starts clean.
    out_.clear();
    framer_.Reset();
    if (master_) {
        master_->DiscardUnreadOutput();
    }
}

void Simulator::Queue(std::string_view text) {
    if (!peer_open_ || !master_) {
        return;  // nobody listens: the bytes are lost as on an open wire
    }
    // The 2 counts the CRLF; a line that would pass 1 MiB is dropped whole rather than cut.
    if (out_.size() + text.size() + 2 > kMaxBacklog) {
        qCWarning(lcSim) << "output backlog full, line dropped";
        return;
    }
    out_ += text;
    out_ += "\r\n";
}

}  // namespace kb70::sim
