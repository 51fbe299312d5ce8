/*
 * Builds each payload as a QJsonObject and writes it as one compact line through JsonLine; board
 * fields not yet known become JSON null rather than empty strings.
 */
#include "bridge/payloads.h"

#include <QJsonObject>
#include <QJsonValue>

#include "base/json_output.h"
#include "params/record.h"
#include "runtime/error_word.h"

namespace kb70::bridge {

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// An empty text gives null, e.g. "version":null while the board's version is unknown.
QJsonValue TextOrNull(const std::string& text) { return text.empty() ? QJsonValue() : QJsonValue(Text(text)); }

}  // namespace

std::string_view ConnectionName(BoardConnection connection) {
    switch (connection) {
    case BoardConnection::Connecting:
        return "connecting";
    case BoardConnection::Streaming:
        return "streaming";
    case BoardConnection::Silent:
        return "silent";
    case BoardConnection::Unplugged:
        return "unplugged";
    // Falls through to the return after the switch, which also gives "port error" for any value
    // outside the enum.
    case BoardConnection::PortError:
        break;
    }
    return "port error";
}

std::string StatusPayload(const BoardStatus& status, std::string_view bridge_version, uint64_t dropped) {
    // format_level is null while the tag is unknown, so FormatLevel only ever sees a tag; error is
    // eight hex digits (16 gives "0x00000010") or null while unset; dropped goes in as qint64,
    // since QJsonValue has no unsigned 64-bit constructor.
    QJsonObject object{
        {"online", true},
        {"connection", Text(ConnectionName(status.connection))},
        {"message", Text(status.message)},
        {"port", Text(status.port)},
        {"version", TextOrNull(status.version)},
        {"format_tag", TextOrNull(status.format_tag)},
        {"format_level", status.format_tag.empty() ? QJsonValue() : QJsonValue(FormatLevel(status.format_tag))},
        {"error", status.error ? QJsonValue(JsonHex(*status.error)) : QJsonValue()},
        {"error_text", TextOrNull(status.error_text)},
        {"commands", status.commands},
        {"dropped", static_cast<qint64>(dropped)},
        {"bridge", Text(bridge_version)},
        {"time", JsonTimestamp()},
    };
    return JsonLine(object);
}

std::string OfflinePayload() { return JsonLine(QJsonObject{{"online", false}}); }

// The counter is widened to qint64 so values above 2^31 stay positive; "event" and "active" state
// the same edge twice, as text and as a bool.
std::string AlarmPayload(int bit, bool active, uint32_t word, uint32_t counter) {
    return JsonLine(QJsonObject{
        {"bit", bit},
        {"text", Text(ErrorBitText(bit))},
        {"event", active ? "rise" : "fall"},
        {"active", active},
        {"error", JsonHex(word)},
        {"counter", static_cast<qint64>(counter)},
        {"time", JsonTimestamp()},
    });
}

}  // namespace kb70::bridge
