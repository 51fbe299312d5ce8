/*
 * Turns a broker payload into a checked Request and builds the JSON reply lines. ParseRequest
 * checks the size, parses the JSON and requires an id. It then hands the object to ParseGet or
 * ParseSet, or reads the control command. Every failure goes through Refused, which empties the
 * lists so only the refusal remains. The three reply builders start from ReplyObject, so each
 * reply echoes the id and request kind, and JsonLine serialises the result.
 */
#include "bridge/requests.h"

#include <charconv>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "base/json_output.h"
#include "bridge/topics.h"

namespace kb70::bridge {

namespace {

// The explicit length matters: a string_view need not end in a NUL, and fromUtf8 then reads
// exactly its bytes.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A JSON number as the command line would have typed it: the shortest digits
// that read back to the same double ("18.5", "33", "1e+20").
std::string NumberText(double value) {
    char text[32];
    // Without a format argument, to_chars writes the shortest text that reads back to the same
    // double, so 13.0 becomes "13" and 18.5 becomes "18.5". On failure the text is "?", which then
    // goes on like any other text.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// Kind and id are kept, so the reply to a refused request still echoes them.
Request Refused(Request request, std::string why) {
    request.registers.clear();
    request.writes.clear();
    request.command.clear();
    request.refusal = std::move(why);
    return request;
}

void ParseGet(const QJsonObject& object, bool service_mode, Request& request) {
    const QJsonValue list = object.value("registers");
    // An absent value, a non-array and an empty list are refused alike.
    if (!list.isArray() || list.toArray().isEmpty()) {
        request = Refused(std::move(request), "a get request needs \"registers\": a list of register names or numbers");
        return;
    }
    const QJsonArray names = list.toArray();
    // The count is bounded before any lookup, so an oversized list is refused without being
    // walked.
    if (static_cast<std::size_t>(names.size()) > kRegisterCount) {
        request =
            Refused(std::move(request), "a get request takes at most " + std::to_string(kRegisterCount) + " registers");
        return;
    }
    // The first entry that fails refuses the whole request, and the registers kept so far are
    // cleared with it.
    for (const QJsonValue& entry : names) {
        std::string word;
        if (entry.isString()) {
            word = entry.toString().toStdString();
        } else if (entry.isDouble()) {
            // A number such as 13 is looked up through its text, the same way a typed register
            // number is.
            word = NumberText(entry.toDouble());
        } else {
            request = Refused(std::move(request), "\"registers\" holds something that is neither a name nor a number");
            return;
        }
        const RegisterInfo* info = LookupRegister(word);
        if (info == nullptr) {
            request = Refused(std::move(request), UnknownRegisterText(word));
            return;
        }
        if (auto refusal = ReadRefusal(*info, service_mode)) {
            request = Refused(std::move(request), std::move(*refusal));
            return;
        }
        request.registers.push_back(info);
    }
}

void ParseSet(const QJsonObject& object, bool service_mode, Request& request) {
    const QJsonValue values = object.value("set");
    if (!values.isObject() || values.toObject().isEmpty()) {
        request =
            Refused(std::move(request),
                    "a set request needs \"set\": an object of register names and values, e.g. {\"SetPoint\":18.5}");
        return;
    }
    const QJsonObject pairs = values.toObject();
    if (static_cast<std::size_t>(pairs.size()) > kRegisterCount) {
        request =
            Refused(std::move(request), "a set request takes at most " + std::to_string(kRegisterCount) + " registers");
        return;
    }
    // QJsonObject iterates its keys in sorted order, which is why writes end up in name order
    // rather than in the order sent.
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        const std::string name = it.key().toStdString();
        const RegisterInfo* info = LookupRegister(name);
        if (info == nullptr) {
            request = Refused(std::move(request), UnknownRegisterText(name));
            return;
        }
        // A register that may not be written is refused whatever the value says.
        if (auto refusal = WriteRefusal(RegisterValue{info, 0}, service_mode)) {
            request = Refused(std::move(request), std::move(*refusal));
            return;
        }
        std::string text;
        // Numbers are turned back into text, so JSON numbers and strings such as "0x21" both reach
        // ParseRegisterValue as typed text.
        if (it.value().isDouble()) {
            text = NumberText(it.value().toDouble());
        } else if (it.value().isString()) {
            text = it.value().toString().toStdString();
        } else {
            request = Refused(std::move(request), RegisterLabel(*info) + " takes a number");
            return;
        }
        std::string error;
        std::optional<RegisterValue> value = ParseRegisterValue(*info, text, &error);
        if (!value) {
            request = Refused(std::move(request), std::move(error));
            return;
        }
        // The register is checked again with the parsed value, so any refusal that depends on the
        // value itself applies too.
        if (auto refusal = WriteRefusal(*value, service_mode)) {
            request = Refused(std::move(request), std::move(*refusal));
            return;
        }
        request.writes.push_back(*value);
    }
}

// Every reply starts from this base: the id as given, the kind's name, the success flag and a
// timestamp.
QJsonObject ReplyObject(const Request& request, bool ok) {
    return QJsonObject{
        {"id", request.id}, {"request", Text(RequestKindName(request.kind))}, {"ok", ok}, {"time", JsonTimestamp()}};
}

QJsonArray RegisterList(const std::vector<RegisterValue>& values) {
    QJsonArray list;
    for (const RegisterValue& value : values) {
        list.append(RegisterJson(value));
    }
    return list;
}

}  // namespace

// Control leaves the switch and returns after it, so there is a return on every path, including an
// out-of-range enum value.
std::string_view RequestKindName(RequestKind kind) {
    switch (kind) {
    case RequestKind::Get:
        return "get";
    case RequestKind::Set:
        return "set";
    case RequestKind::Control:
        break;
    }
    return "control";
}

// Topics are compared whole; a topic that only starts with one of these gives nullopt.
std::optional<RequestKind> RequestKindOf(const BridgeTopics& topics, std::string_view topic) {
    if (topic == topics.get) {
        return RequestKind::Get;
    }
    if (topic == topics.set) {
        return RequestKind::Set;
    }
    if (topic == topics.control) {
        return RequestKind::Control;
    }
    return std::nullopt;
}

Request ParseRequest(RequestKind kind, std::string_view payload, bool service_mode) {
    Request request;
    request.kind = kind;
    // The size is checked before parsing, so an oversized payload is never parsed; a payload of
    // exactly kMaxRequestBytes (16384 bytes) still passes.
    if (payload.size() > kMaxRequestBytes) {
        return Refused(std::move(request), "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &error);
    // A valid JSON array or scalar is refused as well, since the fields are read from an object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return Refused(std::move(request), "the request is not a JSON object");
    }
    const QJsonObject object = document.object();
    const QJsonValue id = object.value("id");
    // A null, boolean, object or array id refuses the request, and its reply then carries a null
    // id.
    if (!id.isString() && !id.isDouble()) {
        return Refused(std::move(request), "the request has no \"id\" (a string or a number)");
    }
    request.id = id;
    switch (kind) {
    case RequestKind::Get:
        ParseGet(object, service_mode, request);
        break;
    case RequestKind::Set:
        ParseSet(object, service_mode, request);
        break;
    case RequestKind::Control:
        // Only the type is checked here; the command's name is taken as given.
        if (!object.value("command").isString()) {
            return Refused(std::move(request), "a control request needs \"command\", e.g. \"stop\"");
        }
        request.command = object.value("command").toString().toStdString();
        break;
    }
    return request;
}

std::string RefusalReply(const Request& request, std::string_view error, const std::vector<RegisterValue>& done) {
    QJsonObject object = ReplyObject(request, false);
    object.insert("error", Text(error));
    // "registers" appears only when a set wrote some registers before it failed.
    if (!done.empty()) {
        object.insert("registers", RegisterList(done));
    }
    return JsonLine(object);
}

std::string RegistersReply(const Request& request, const std::vector<RegisterValue>& values) {
    QJsonObject object = ReplyObject(request, true);
    object.insert("registers", RegisterList(values));
    return JsonLine(object);
}

std::string ControlReply(const Request& request, std::string_view result) {
    QJsonObject object = ReplyObject(request, true);
    object.insert("command", Text(request.command));
    object.insert("result", Text(result));
    return JsonLine(object);
}

}  // namespace kb70::bridge
