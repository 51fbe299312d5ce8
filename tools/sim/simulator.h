#pragma once
// The KB70 board simulator: a pseudo-terminal whose far end behaves like the
// regulator board. It frames command lines (ending at CR, line feeds
// ignored, a line feed right before the CR noted as the bootloader's "\n\r"
// ending), echoes each one with "\r\n", answers through the handler of the
// board's current mode, streams runtime lines in form 6 or 7 from a small
// thermal model, and can misbehave on request (fault switches).
//
// With SimOptions::bootloader.enabled, "$B" (as "$B\r\n" or as one of the
// wake-up texts) hands the board to its bootloader (sim/bootloader.h), which
// programs a flash image until "g" starts the regulator again. The line speed
// is not enforced by a pty; the speed the PC configured is read at every
// command (LastCommandSpeed) and, with SimOptions::speeds, a command at the
// wrong speed for the current mode is ignored.
//
// Threads: Start() launches one worker thread that owns the pty master and
// does all its I/O. Every public member may be called from any thread while
// it runs; the board and the fault switches are behind one mutex, the wire
// record (transcript, command log) behind another with a condition variable
// for bounded waits. Stop() (also the destructor) ends the thread, closes the
// pty and removes the device link.
//
// The simulator does not hold the slave open. While the PC side has it closed
// the simulator keeps running, drops what it would send (as on a dead wire)
// and discards unread output, so a PC that opens the port again starts clean.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/board.h"
#include "sim/command_framer.h"
#include "sim/mode_handler.h"
#include "sim/pty_master.h"
#include "sim/sim_options.h"

namespace kb70::sim {

class Simulator {
public:
    explicit Simulator(SimOptions options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pty, places the link and starts the thread. False with *error
    // filled when the pty or the link cannot be made. Call once.
    bool Start(std::string* error = nullptr);
    // Ends the thread, closes the pty, removes the link. Idempotent.
    void Stop();

    // The slave device path (e.g. /dev/pts/3); empty before Start().
    std::string DevicePath() const;

    // Pulls the cable of a USB adapter: the device disappears (the PC side
    // sees a hang-up, the link is removed) while the board runs on, its
    // stream counting on with the lines going nowhere. False when not
    // started or already unplugged.
    bool Unplug();
    // Plugs it in again: a new device (a new pty path) with the link placed
    // on it; the board carries on as it was. False with *error filled.
    bool Plug(std::string* error = nullptr);
    bool Unplugged() const { return unplugged_.load(); }
    // True once a hang-up fault has closed the master.
    bool HungUp() const { return hung_up_.load(); }

    // Wire record: every byte received, and every command line (without
    // terminators) after it has been carried out.
    std::string Transcript() const;
    void ClearTranscript();
    std::vector<std::string> Commands() const;
    void ClearCommands();
    // Waits until the command log holds at least count lines; false on timeout.
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the command log holds `command` (carried out); false on timeout.
    bool WaitForCommand(const std::string& command, std::chrono::milliseconds timeout) const;
    // Runtime lines produced since start (also those dropped on a closed port).
    uint64_t StreamedLines() const;
    bool WaitForStreamedLines(uint64_t count, std::chrono::milliseconds timeout) const;
    // Bytes written towards the PC since start (echoes, replies, runtime lines).
    uint64_t SentBytes() const { return sent_bytes_.load(); }

    // Registers (0-105). nullopt / false for numbers outside.
    std::optional<uint32_t> RegisterBits(int number) const;
    std::optional<float> RegisterFloat(int number) const;
    bool SetRegisterBits(int number, uint32_t bits);
    bool SetRegisterFloat(int number, float value);
    std::optional<uint32_t> FlashBits(int number) const;

    // Stream control: 0 off, 6 or 7, as "$A", "$A6", "$A7" set it.
    int StreamForm() const;
    void SetStreamForm(int form);
    void SetForm7Values(int values);
    void SetLinesPerSecond(double rate);

    // Fault switches, effective from the next command or line.
    void SetSilent(bool on);
    void SetEchoOnly(bool on);
    void SetGarbleEvery(int n);
    void SetFormatTag(std::string tag);  // empty: long version without a tag
    void SetVersion(std::string text);
    void HangUpAfter(std::optional<int> commands);  // counted from now; nullopt: never
    void AddReplyOverride(ReplyOverride override_reply);
    void ClearReplyOverrides();
    void InjectErrorBits(uint32_t bits);

    // Bootloader. Mode() tells which command set answers now.
    BoardMode Mode() const;
    // Flash image from address 0 to one past the highest byte programmed;
    // bytes never programmed read 0xFF.
    std::vector<uint8_t> FlashImage() const;
    void SetBootloaderSilent(bool on);
    // After this many correct answers from now, answer every address ("a") or
    // data ("p") command with another address; nullopt: always correct.
    void AnswerWrongAddressAfter(std::optional<int> commands);
    void AnswerWrongDataAddressAfter(std::optional<int> commands);
    // A flash byte that keeps its old value when programmed (a worn cell);
    // the data command still answers as if it took. nullopt: none.
    void SetBadFlashCell(std::optional<uint32_t> address);
    // Baud rate the PC had configured when the latest command arrived; 0
    // before the first command or when unreadable.
    int LastCommandSpeed() const { return last_command_speed_.load(); }

    // Installs the handler of a board mode (the regulator's is built in).
    // Call before Start().
    void SetModeHandler(BoardMode mode, std::unique_ptr<ModeHandler> handler);

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void Wake() const;
    void ReadInput();
    void HandleCommand(const std::string& command, LineEnd end);
    // Makes the next runtime line when due; returns when the next one is due.
    std::optional<Clock::time_point> ProduceStreamLine(Clock::time_point now);
    // Writes what the wire (and the pacing) takes now.
    void FlushOutput(Clock::time_point now);
    void PeerClosed();
    void Queue(std::string_view text);
    // Places options_.link_path on `target`; false with *error filled.
    bool PlaceLink(const std::string& target, std::string* error);
    void RemoveLink();
    // Worker thread: carries out an unplug or plug request.
    void TakePlugRequest();

    const SimOptions options_;
    std::map<BoardMode, std::unique_ptr<ModeHandler>> handlers_;  // fixed once started

    mutable std::mutex state_mutex_;  // guards board_, faults_, hang_remaining_, stream timing settings
    Board board_;
    FaultSwitches faults_;
    std::optional<int> hang_remaining_;
    double lines_per_second_;
    bool stream_restart_ = false;  // the stream was (re)started; the thread re-times it

    mutable std::mutex record_mutex_;  // guards transcript_, commands_, streamed_lines_
    mutable std::condition_variable record_changed_;
    std::string transcript_;
    std::vector<std::string> commands_;
    uint64_t streamed_lines_ = 0;

    mutable std::mutex path_mutex_;  // guards device_path_
    std::string device_path_;

    std::atomic<bool> stop_{false};           // asks the thread to end
    std::atomic<bool> hung_up_{false};        // the master was closed by the hang-up fault
    std::atomic<uint64_t> sent_bytes_{0};     // bytes the worker thread wrote to the master
    std::atomic<int> last_command_speed_{0};  // line speed seen at the latest command
    std::atomic<bool> unplugged_{false};      // Unplug() done, Plug() not yet

    // An unplug or plug handed from the owner to the worker thread.
    std::mutex plug_mutex_;
    std::condition_variable plug_done_;
    bool unplug_requested_ = false;
    std::optional<PtyMaster> plug_master_;  // the new device, until the worker takes it
    UniqueFd wake_fd_;                      // eventfd that interrupts the thread's poll
    std::thread thread_;
    bool link_placed_ = false;  // owner thread only

    // Owned by the worker thread.
    std::optional<PtyMaster> master_;
    CommandFramer framer_;
    std::string out_;        // bytes waiting for the wire
    bool peer_open_ = true;  // no hang-up seen on the master
    bool hang_pending_ = false;
    Clock::time_point hang_deadline_{};
    Clock::time_point next_line_{};
    Clock::time_point pace_next_{};
    uint64_t line_number_ = 0;
};

}  // namespace kb70::sim
