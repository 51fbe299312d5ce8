#pragma once
// The broker bridge's requests and replies.
//
// Requests arrive as one JSON object each on PREFIX/cmd/get, PREFIX/cmd/set
// and PREFIX/cmd/control:
//   {"id":"42","registers":["SetPoint",13]}
//   {"id":"43","set":{"SetPoint":18.5,"Fan1Mode":"0x21"}}
//   {"id":"44","command":"stop"}
// ParseRequest checks everything that needs no board with the rules and texts
// of "kb70ctl get" and "set" (register names and numbers, types, ranges,
// service-mode registers, the read-only SampleTime): a request that fails
// carries its refusal and never reaches the board. The id (a string or a
// number) comes back in the reply on PREFIX/reply:
//   {"id":"42","request":"get","ok":true,"registers":[{"name":"SetPoint",...}]}
//   {"id":"43","request":"set","ok":false,"error":"...","registers":[...written so far]}
//   {"id":"44","request":"control","ok":true,"command":"stop","result":"Stop regulator"}
// Pure functions; callable from any thread (the broker client's network
// thread parses, the board's thread carries out and replies).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QJsonValue>

#include "params/register_value.h"

namespace kb70::bridge {

struct BridgeTopics;

enum class RequestKind { Get, Set, Control };

std::string_view RequestKindName(RequestKind kind);  // "get", "set", "control"

// The kind of request a topic carries; nullopt for any other topic.
std::optional<RequestKind> RequestKindOf(const BridgeTopics& topics, std::string_view topic);

// The largest request payload taken, in bytes.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024;

struct Request {
    RequestKind kind = RequestKind::Get;
    QJsonValue id;                               // as given; null when the request had none
    std::vector<const RegisterInfo*> registers;  // get: in the order asked
    std::vector<RegisterValue> writes;           // set: in name order
    std::string command;                         // control: the command's name
    std::optional<std::string> refusal;          // why it cannot run; then nothing else is filled
};

Request ParseRequest(RequestKind kind, std::string_view payload, bool service_mode);

// A refusal of `request` ("ok":false with "error"): a request that could not
// be parsed, commands the board could not carry out, a board that is busy.
// `done` lists the registers written before a set failed.
std::string RefusalReply(const Request& request, std::string_view error, const std::vector<RegisterValue>& done = {});

// The values read (get) or read back after writing (set).
std::string RegistersReply(const Request& request, const std::vector<RegisterValue>& values);

// A control command carried out, with its confirmation.
std::string ControlReply(const Request& request, std::string_view result);

}  // namespace kb70::bridge
