// Fuzz target: what the broker bridge takes from outside. The first byte
// picks the request topic (get, set, control) and service mode, the rest is
// the request's payload as it came from the broker: parsed without a crash,
// either refused with nothing to carry out or carrying registers, values or a
// command that the rules allow, and every reply a JSON object in UTF-8 that
// carries the request's id. The whole input is also tried as a topic prefix,
// a board name, a host name for the default name and a broker address.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>

#include "bridge/broker_url.h"
#include "bridge/requests.h"
#include "bridge/topics.h"
#include "fuzz_check.h"

namespace {

using kb70::fuzz::FuzzCheck;

void CheckReply(const kb70::bridge::Request& request, const std::string& reply) {
    FuzzCheck(kb70::fuzz::IsUtf8(reply), "a reply is UTF-8");
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(reply));
    FuzzCheck(document.isObject(), "a reply is a JSON object");
    FuzzCheck(document.object().value("id") == request.id, "a reply carries the request's id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    using namespace kb70::bridge;
    const std::string_view text = fuzz::AsText(data, size);

    if (!PrefixProblem(text)) {
        FuzzCheck(text.find_first_of(std::string_view("#+\0", 3)) == std::string_view::npos, "no wildcard or NUL");
        FuzzCheck(fuzz::IsUtf8(text), "a prefix is UTF-8");
    }
    FuzzCheck(!NameProblem(DefaultName(text, text)), "a default name passes the check");
    std::string error;
    if (const auto address = ParseBrokerUrl(text, &error)) {
        FuzzCheck(!address->host.empty() && address->port.value_or(1) >= 1 && address->port.value_or(1) <= 65535,
                  "an address has a host and a port in range");
    } else {
        FuzzCheck(!error.empty(), "a refused address says why");
    }

    if (size < 1) {
        return 0;
    }
    const auto kind = static_cast<RequestKind>(data[0] % 3);
    const bool service = (data[0] & 0x4) != 0;
    const Request request = ParseRequest(kind, text.substr(1), service);
    if (request.refusal) {
        FuzzCheck(request.registers.empty() && request.writes.empty() && request.command.empty(),
                  "a refused request carries nothing out");
        CheckReply(request, RefusalReply(request, *request.refusal));
        return 0;
    }
    FuzzCheck(request.id.isString() || request.id.isDouble(), "an accepted request has an id");
    switch (kind) {
    case RequestKind::Get:
        FuzzCheck(!request.registers.empty() && request.registers.size() <= kRegisterCount, "registers to read");
        for (const RegisterInfo* info : request.registers) {
            FuzzCheck(info != nullptr && !ReadRefusal(*info, service), "a register that may be read");
        }
        break;
    case RequestKind::Set:
        FuzzCheck(!request.writes.empty() && request.writes.size() <= kRegisterCount, "values to write");
        for (const RegisterValue& value : request.writes) {
            FuzzCheck(value.info != nullptr && !WriteRefusal(value, service), "a value that may be written");
            std::string why;
            FuzzCheck(ParseRegisterValue(*value.info, value.Text().substr(0, value.Text().find(' ')), &why).has_value(),
                      "a value inside its register's range");
        }
        break;
    case RequestKind::Control:
        FuzzCheck(request.registers.empty() && request.writes.empty(), "a command alone");
        break;
    }
    CheckReply(request, RegistersReply(request, request.writes));
    CheckReply(request, ControlReply(request, request.command));
    CheckReply(request, RefusalReply(request, "busy", request.writes));
    return 0;
}
