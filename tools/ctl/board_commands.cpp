// The commands that talk to the board once: version, download, upload and
// the control commands. Each connects as the GUI's Connect does, runs the
// GUI's operation and disconnects.

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <optional>
#include <string>

#include "args.h"
#include "base/json_output.h"
#include "cli.h"
#include "command_session.h"
#include "control_command.h"
#include "link/replies.h"
#include "params/document.h"
#include "params/record.h"
#include "params/transfer.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

// The confirmations of the two control commands the GUI shows no message for.
constexpr std::string_view kStartText = "Start regulator";
constexpr std::string_view kStatusClearText = "Clear regulator status";

struct ControlEntry {
    std::string_view name;
    std::optional<ControlCommand> command;  // nullopt: stop, start, status-clear
};

constexpr ControlEntry kControls[] = {
    {"stop", std::nullopt},
    {"start", std::nullopt},
    {kStatusClearCommand, std::nullopt},
    {"save-flash", ControlCommand::SaveToFlash},
    {"load-flash", ControlCommand::ReadFromFlash},
    {"default-flash", ControlCommand::FlashToDefault},
    {"reboot", ControlCommand::Reboot},
};

const ControlEntry* FindControl(std::string_view name) {
    for (const ControlEntry& e : kControls) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

int RunVersion(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    RegulatorConnection& connection = session.Connection();
    if (connection.GetVersion() != TSerial::kOk) {
        return kExitBoard;  // the view has shown the warning
    }
    const std::string version = session.Monitor().VersionText();

    // The long version, in the command state like every other command.
    const int previous = connection.SetConnectionState(kStateCommand, true);
    std::string long_version;
    const int32_t code = session.Serial().GetLongVersion(long_version);
    connection.SetConnectionState(previous, true);

    const std::string tag = code == TSerial::kOk ? FormatTagOf(long_version).value_or("") : std::string();
    if (context.json) {
        QJsonObject object{{"version", QString::fromStdString(version)}};
        if (code == TSerial::kOk) {
            object.insert("long_version", QString::fromStdString(long_version));
        }
        object.insert("format_tag", tag.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(tag)));
        object.insert("format_level", tag.empty() ? QJsonValue() : QJsonValue(FormatLevel(tag)));
        context.terminal.Out(JsonLine(object));
    } else {
        // What the board said, also when it is not what a regulator says.
        context.terminal.Out(version);
        if (code == TSerial::kOk) {
            context.terminal.Out(long_version);
        }
        if (!tag.empty()) {
            context.terminal.Out("Format tag: " + tag + ", level " + std::to_string(FormatLevel(tag)));
        }
    }
    if (code != TSerial::kOk) {
        context.terminal.Err(ErrorLine("Get long version", code));
        return kExitBoard;
    }
    if (tag.empty()) {
        // A board in its bootloader answers "ERR" to both version commands.
        context.terminal.Err(
            "Error - the long version holds no parameter-format tag: expected a word starting with \"" +
            std::string(kFormatTagWord) + "\" (such as PRMF_v1.7a)");
        return kExitBoard;
    }
    return kExitOk;
}

int RunDownload(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    // The document first: a file that cannot be read costs no board traffic.
    CZO_ZivarerizDoc document;
    const DocumentStatus status = document.OpenDocument(QString::fromStdString(args.Positional()[0]));
    if (!status.Ok) {
        context.terminal.Err(status.Text.toStdString());
        return kExitFile;
    }

    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    if (DownloadParameters(session.Connection(), document) != TSerial::kOk) {
        context.terminal.Err(session.StatusText());
        if (!session.Serial().IsOpen()) {
            session.PortLost();
        }
        return kExitBoard;
    }
    context.terminal.Out(session.StatusText());
    return kExitOk;
}

int RunUpload(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    // A folder that cannot take the file is found before the board is asked.
    const QString path = QString::fromStdString(args.Positional()[0]);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        context.terminal.Err("Error - Cannot write file \"" + QDir::toNativeSeparators(path).toStdString() +
                             "\" (the folder does not exist or is not writable). Nothing was uploaded.");
        return kExitFile;
    }

    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    CZO_ZivarerizDoc document;
    if (UploadParameters(session.Connection(), document) != TSerial::kOk) {
        context.terminal.Err(session.StatusText());
        if (!session.Serial().IsOpen()) {
            session.PortLost();
        }
        return kExitBoard;
    }
    const std::string done = session.StatusText();
    const DocumentStatus saved = document.SaveDocument(path);
    if (!saved.Ok) {
        context.terminal.Err(saved.Text.toStdString());
        return kExitFile;
    }
    context.terminal.Out(done);
    return kExitOk;
}

std::string ControlCommandList() {
    std::string list;
    for (const ControlEntry& e : kControls) {
        list.append(list.empty() ? "" : ", ").append(e.name);
    }
    return list;
}

bool IsControlCommand(std::string_view name) { return FindControl(name) != nullptr; }

std::string UnknownControlText(std::string_view name) {
    return "no control command '" + std::string(name) + "' (" + ControlCommandList() + ")";
}

ControlOutcome CarryOutControl(RegulatorConnection& connection, std::string_view name) {
    const ControlEntry* entry = FindControl(name);
    if (entry == nullptr) {
        return {false, UnknownControlText(name)};
    }
    auto status_text = [&] { return std::string(StatusTextOf(connection.StatusLine())); };
    if (entry->command) {
        const int32_t code = connection.RunControlCommand(*entry->command);
        const std::string_view message = ControlCommandText(*entry->command);
        // The GUI only shows the message; a script needs to know it failed.
        if (code != TSerial::kOk) {
            return {false, ErrorLine(message, code)};
        }
        return {true, std::string(message)};
    }
    // Stop and Start change the Autostart bit of a document; there is none open.
    auto scratch = std::make_unique<VHFile1>();
    // "$Q" and "$W" await no echo, so success only says the bytes left. A
    // board that gave no format tag at Connect is asked for its version
    // after the command (which is sent all the same: a board that hears but
    // cannot answer should still stop); no answer is a failure, not a
    // silent "Stop regulator" from a board that is not there.
    auto board_answered = [&] { return !connection.FormatTag().empty() || connection.GetVersion() == TSerial::kOk; };
    const ControlOutcome no_answer{false, std::string(kNoVersionWarning), true};
    if (entry->name == "stop") {
        if (connection.Stop(*scratch) != TSerial::kOk) {
            return {false, status_text()};
        }
        const std::string stopped = status_text();
        return board_answered() ? ControlOutcome{true, stopped} : no_answer;
    }
    if (entry->name == "start") {
        const int32_t code = connection.Start(*scratch);
        if (code != TSerial::kOk) {
            return {false, ErrorLine(kStartText, code)};
        }
        return board_answered() ? ControlOutcome{true, std::string(kStartText)} : no_answer;
    }
    const int32_t code = connection.StatusClear();
    if (code != TSerial::kOk) {
        return {false, ErrorLine(kStatusClearText, code)};
    }
    return {true, std::string(kStatusClearText)};
}

int RunControl(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    if (!IsControlCommand(context.command)) {
        return UsageError("unknown command '" + context.command + "'");
    }

    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    const ControlOutcome outcome = CarryOutControl(session.Connection(), context.command);
    if (outcome.ok) {
        context.terminal.Out(outcome.text);
        return kExitOk;
    }
    if (!outcome.warning_shown) {
        context.terminal.Err(outcome.text);
    }
    return kExitBoard;
}

}  // namespace kb70::ctl
