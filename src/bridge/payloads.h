#pragma once
// The broker bridge's payloads other than the replies: one compact JSON
// object (UTF-8) per message.
//   PREFIX/status  (retained) the bridge and its board now:
//     {"online":true,"connection":"streaming","message":"Connected to regulator",
//      "port":"/dev/ttyUSB0","version":"...","format_tag":"PRMF_v1.7a",
//      "format_level":7,"error":"0x00000001","error_text":"00000001 [Startup delay]",
//      "commands":false,"dropped":0,"bridge":"kb70ctl (...) ...","time":"..."}
//     and, as the broker's last will, {"online":false}.
//   PREFIX/runtime the fields of "kb70ctl monitor --json" (runtime/readout_json.h).
//   PREFIX/alarm   {"bit":4,"text":"Uin to high","event":"rise","active":true,
//                   "error":"0x00000010","counter":1234,"time":"..."}
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kb70::bridge {

// The board's connection as the status names it.
enum class BoardConnection {
    Connecting,  // "connecting": opening the port, asking the board
    Streaming,   // "streaming": runtime records arrive
    Silent,      // "silent": the port is open, the board does not answer (looked for every 0.5 s)
    Unplugged,   // "unplugged": the adapter went away; waiting for it to return
    PortError,   // "port error": the port cannot be opened; tried again every few seconds
};

std::string_view ConnectionName(BoardConnection connection);

// What the status tells about the board; equal values publish nothing new.
struct BoardStatus {
    BoardConnection connection = BoardConnection::Connecting;
    std::string message;            // the connection's status line, e.g. "Serial adapter unplugged, ..."
    std::string port;               // the port as given
    std::string version;            // the board's version reply; empty while unknown
    std::string format_tag;         // "PRMF_v1.7a"; empty while unknown
    std::optional<uint32_t> error;  // the latest record's error word
    std::string error_text;         // "00000001 [Startup delay]"
    bool commands = false;          // requests are taken (--allow-commands)

    friend bool operator==(const BoardStatus&, const BoardStatus&) = default;
};

// The retained status with "online":true, the bridge's version text, the
// number of messages dropped from the full buffer so far, and the time.
std::string StatusPayload(const BoardStatus& status, std::string_view bridge_version, uint64_t dropped);

// {"online":false}: the last will, and the status a bridge leaves when it ends.
std::string OfflinePayload();

// One alarm bit that rose (`active`) or fell in the error word `word` of the
// record with sample counter `counter`.
std::string AlarmPayload(int bit, bool active, uint32_t word, uint32_t counter);

}  // namespace kb70::bridge
