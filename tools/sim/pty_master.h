#pragma once
// The simulator's end of a pseudo-terminal pair. Opens the master side
// (non-blocking, raw), publishes the slave device path for the PC side and
// owns the master descriptor. Used only by the simulator's thread after Open();
// the path is fixed at Open() and may be read from any thread.
//
// The simulator does not keep the slave open itself: the PC side opens and
// closes it at will, and a closed slave shows as POLLHUP / EIO on the master.

#include <optional>
#include <string>

namespace kb70::sim {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

class PtyMaster {
public:
    // Opens a new pair with the slave set raw (8 data bits, no echo, no line
    // editing, no CR/LF translation). nullopt with *error filled on failure.
    static std::optional<PtyMaster> Open(std::string* error);

    int Fd() const { return fd_.Get(); }
    bool IsOpen() const { return fd_.Valid(); }
    const std::string& SlavePath() const { return slave_path_; }

    // Closes the master; the PC side then sees a hang-up.
    void Close() { fd_.Reset(); }

    // Discards bytes sent towards the slave that nobody has read, so a PC that
    // opens the slave later does not see what went to a closed port. Opens the
    // slave for a moment to reach its input queue.
    void DiscardUnreadOutput() const;

private:
    PtyMaster(UniqueFd fd, std::string path) : fd_(std::move(fd)), slave_path_(std::move(path)) {}

    UniqueFd fd_;
    std::string slave_path_;
};

}  // namespace kb70::sim
