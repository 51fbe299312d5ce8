// The commands that read or write registers over a short session (no GUI
// Connect): get, set, show --board, diff FILE --board; and config, which
// shows the settings they use.

#include <array>
#include <bit>
#include <map>
#include <memory>
#include <set>

#include <QFileInfo>
#include <QJsonArray>

#include "args.h"
#include "base/json_output.h"
#include "cli.h"
#include "params/document.h"
#include "params/record.h"
#include "params/register_value.h"
#include "params/report.h"
#include "params/sensor_model.h"
#include "params/transfer.h"
#include "params/vh_file.h"
#include "register_io.h"
#include "register_session.h"
#include "runtime/logg_file.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

// Checks what can be checked before the board is asked; prints why not.
bool Allowed(Context& context, const RegisterInfo& info) {
    // Needs no board: the refusal depends only on the register and the service-mode setting.
    // UsageError prints it with the command's help, and the caller turns false into kExitUsage.
    if (const auto refusal = ReadRefusal(info, context.settings.supermode)) {
        UsageError(context.command + ": " + *refusal, FindCommand(context.command));
        return false;
    }
    return true;
}

// Refuses registers the board's format level lacks; reads the level only
// when one of them asks for it.
bool BoardHas(Context& context, RegisterSession& session, const RegisterInfo& info) {
    // A register with MinLevel zero or less exists at every level, so the board is not asked for
    // its level.
    if (info.MinLevel <= 0) {
        return true;
    }
    std::string why;
    // The session caches a level once it has been read, so further registers in the same command
    // do not ask the board again.
    const std::optional<int> level = session.FormatLevel(&why);
    if (!level) {
        context.terminal.Err("Error - cannot tell whether the board has " + RegisterLabel(info) + ": " + why);
        return false;
    }
    if (const auto refusal = LevelRefusal(info, *level)) {
        context.terminal.Err("Error - " + *refusal);
        return false;
    }
    return true;
}

// Reads one register in the value form of the settings; prints why not.
std::optional<RegisterValue> ReadOrReport(Context& context, TSerial& serial, const RegisterInfo& info) {
    std::string error;
    // The value form follows the ieee setting, the same form that set and diff use.
    std::optional<RegisterValue> value = ReadRegister(serial, info, context.settings.ieee, &error);
    if (!value) {
        context.terminal.Err(error);
    }
    return value;
}

}  // namespace

// Every name is looked up and checked before the port is opened, so one unknown or refused name
// ends the run with kExitUsage without touching the board.
int RunGet(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(1, kRegisterCount));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    std::vector<const RegisterInfo*> registers;
    for (const std::string& word : args.Positional()) {
        const RegisterInfo* info = LookupRegister(word);
        if (info == nullptr) {
            return UsageError("get: " + UnknownRegisterText(word), FindCommand(context.command));
        }
        if (!Allowed(context, *info)) {
            return kExitUsage;
        }
        registers.push_back(info);
    }

    RegisterSession session(context.settings, context.terminal);
    if (!session.Open()) {
        return kExitBoard;
    }
    std::vector<RegisterValue> values;
    // Reads stop at the first failure. Output comes only after the loop, so a failed run prints
    // the error and none of the values already read.
    for (const RegisterInfo* info : registers) {
        if (!BoardHas(context, session, *info)) {
            return kExitBoard;
        }
        const std::optional<RegisterValue> value = ReadOrReport(context, session.Serial(), *info);
        if (!value) {
            return kExitBoard;
        }
        values.push_back(*value);
    }
    if (context.json) {
        QJsonArray list;
        for (const RegisterValue& value : values) {
            list.append(RegisterJson(value));
        }
        // JSON output is one line holding a "registers" array in argument order.
        context.terminal.Out(JsonLine(QJsonObject{{"registers", list}}));
    } else {
        for (const RegisterValue& value : values) {
            context.terminal.Out(RegisterLabel(*value.info) + ": " + value.Text());
        }
    }
    return kExitOk;
}

int RunSet(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(1, kRegisterCount));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const Command* command = FindCommand(context.command);
    // Every value is checked before anything is sent.
    std::vector<RegisterValue> writes;
    for (const std::string& word : args.Positional()) {
        // The text is split at the first '=': "SetPoint=25" gives the name "SetPoint" and the text
        // "25", and any later '=' stays in the value text.
        const auto eq = word.find('=');
        if (eq == std::string::npos) {
            return UsageError("set: '" + word + "' is not REG=VALUE", command);
        }
        const std::string_view name = std::string_view(word).substr(0, eq);
        const RegisterInfo* info = LookupRegister(name);
        if (info == nullptr) {
            return UsageError("set: " + UnknownRegisterText(name), command);
        }
        // A register that may not be written is refused whatever the value says.
        if (const auto refusal = WriteRefusal(RegisterValue{info, 0}, context.settings.supermode)) {
            return UsageError("set: " + *refusal, command);
        }
        // Parsing comes after the refusal for the register itself, so a register that may not be
        // written reports that rather than an error about its value.
        std::string error;
        const std::optional<RegisterValue> value =
            ParseRegisterValue(*info, std::string_view(word).substr(eq + 1), &error);
        if (!value) {
            return UsageError("set: " + error, command);
        }
        // Asked again with the parsed value, because WriteRefusal takes the value as well as the
        // register.
        if (const auto refusal = WriteRefusal(*value, context.settings.supermode)) {
            return UsageError("set: " + *refusal, command);
        }
        writes.push_back(*value);
    }

    RegisterSession session(context.settings, context.terminal);
    if (!session.Open()) {
        return kExitBoard;
    }
    const bool ieee = context.settings.ieee;
    // Writes go out in argument order, and each result line is printed as it completes. When one
    // fails, the earlier writes stay on the board and the command returns kExitBoard.
    for (const RegisterValue& value : writes) {
        if (!BoardHas(context, session, *value.info)) {
            return kExitBoard;
        }
        std::string error;
        const std::optional<RegisterValue> held = WriteRegister(session.Serial(), value, ieee, &error);
        if (!held) {
            context.terminal.Err(error);
            return kExitBoard;
        }
        // Prints the value read back from the board, not the text the user gave.
        context.terminal.Out(RegisterLabel(*value.info) + ": " + held->Text());
    }
    return kExitOk;
}

int RunShowBoard(Context& context) {
    RegisterSession session(context.settings, context.terminal);
    if (!session.Open()) {
        return kExitBoard;
    }
    CZO_ZivarerizDoc document;
    // On failure the connection's status line supplies the message.
    if (UploadParameters(session.Connection(), document) != TSerial::kOk) {
        context.terminal.Err(std::string(StatusTextOf(session.Connection().StatusLine())));
        return kExitBoard;
    }
    const std::string title = "Board on " + session.Port();
    const ParameterReport report =
        BuildParameterReport(document.Record(), title, context.program_name, ReportLocalTimeNow());
    PrintReport(context, report);
    return kExitOk;
}

// The file is loaded before the port is opened, so a file that cannot be read returns kExitFile
// without contacting the board.
int RunDiffBoard(Context& context, const std::string& path) {
    auto record = std::make_unique<VHFile1>();
    ChannelTable channels;
    const DocumentStatus status = LoadVhFile(QString::fromStdString(path), *record, channels);
    if (!status.Ok) {
        context.terminal.Err(status.Text.toStdString());
        return kExitFile;
    }

    RegisterSession session(context.settings, context.terminal);
    if (!session.Open()) {
        return kExitBoard;
    }
    std::string why;
    // Unlike BoardHas, the level is always read here, because DownloadWrites needs it to decide
    // which registers a download would touch.
    const std::optional<int> level = session.FormatLevel(&why);
    if (!level) {
        context.terminal.Err("Error - cannot tell which registers the board has: " + why);
        return kExitBoard;
    }

    // What a download would leave in each register: the last write of each,
    // in the order of first writes.
    std::vector<int> order;
    // Example: writes 5=a, 7=b, 5=c give order [5, 7] and expected {5: c, 7: b}.
    std::map<int, uint32_t> expected;
    for (const RegisterWrite& write : DownloadWrites(*record, *level, context.settings.supermode)) {
        if (expected.find(write.number) == expected.end()) {
            order.push_back(write.number);
        }
        expected[write.number] = write.bits;
    }

    std::map<int, RegisterValue> board;
    // Each register is read once. The first failed read returns kExitBoard before any difference
    // is printed.
    for (const int number : order) {
        const std::optional<RegisterValue> value = ReadOrReport(context, session.Serial(), *FindRegister(number));
        if (!value) {
            return kExitBoard;
        }
        board.emplace(number, *value);
    }

    // An NTC sensor's A, B, C count as one calibration: the same when they
    // give the same temperatures at the sensor's three resistances.
    auto same_calibration = [&](const RegisterInfo& info) {
        const SensorRegisterSet regs = SensorRegisters(info.Sensor);
        // operator[] on expected adds a zero entry for a mode register that the download does not
        // write, and zero counts as not NTC.
        if ((expected[regs.Mode] & kSensorModeNtc) == 0) {
            return false;
        }
        // Block entries 0 to 2 are compared as the file's and the board's coefficients; the file's
        // entries 3 to 5 go in as the third argument.
        const auto block = regs.Block();
        auto floats = [&](auto value_of, std::size_t first) {
            return std::array<float, 3>{value_of(block[first]), value_of(block[first + 1]), value_of(block[first + 2])};
        };
        // expected holds raw bits, so the file's floats are reinterpreted rather than converted.
        auto file_value = [&](int number) { return std::bit_cast<float>(expected[number]); };
        auto board_value = [&](int number) { return board.at(number).Float(); };
        return SameCalibration(floats(file_value, 0), floats(board_value, 0), floats(file_value, 3));
    };

    const bool ieee = context.settings.ieee;
    std::vector<std::string> lines;
    QJsonArray differences;
    for (const int number : order) {
        const RegisterInfo* info = FindRegister(number);
        // The file side is rebuilt from the last-write bits, so its Text() and JSON use the same
        // register formatting as the board side.
        const RegisterValue file{info, expected[number]};
        const RegisterValue& held = board.at(number);
        const bool coefficient =
            info->Role == SensorRole::CoefA || info->Role == SensorRole::CoefB || info->Role == SensorRole::CoefC;
        // Equal values in the wire form under the ieee setting are no difference. A coefficient
        // that differs there can still pass when the whole calibration gives the same
        // temperatures.
        if (SameOnTheWire(file, held, ieee) || (coefficient && same_calibration(*info))) {
            continue;
        }
        lines.push_back(RegisterLabel(*info) + ": " + file.Text() + " -> " + held.Text());
        // Each JSON difference is the register's JSON with "value" and "hex" replaced by a "file"
        // and a "board" value.
        QJsonObject difference = RegisterJson(file);
        difference.remove("value");
        difference.remove("hex");
        difference.insert("file", RegisterJson(file).value("value"));
        difference.insert("board", RegisterJson(held).value("value"));
        differences.append(difference);
    }
    if (context.json) {
        context.terminal.Out(JsonLine(QJsonObject{{"file", QString::fromStdString(path)},
                                                  {"board", QString::fromStdString(session.Port())},
                                                  {"equal", lines.empty()},
                                                  {"differences", differences}}));
    } else {
        for (const std::string& line : lines) {
            context.terminal.Out(line);
        }
    }
    // Any difference yields kExitDiffer, both in text and in JSON mode.
    return lines.empty() ? kExitOk : kExitDiffer;
}

int RunConfig(Context& context) {
    // An empty ArgSpec means the command accepts no arguments.
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const GlobalSettings& s = context.settings;
    const LogRate rate = LogRateFor(s.sample_rate);
    if (context.json) {
        context.terminal.Out(JsonLine(QJsonObject{
            {"port", s.port},
            {"speed", s.speed},
            {"boot_speed", s.boot_speed},
            {"ieee", s.ieee},
            {"service", s.supermode},
            {"unit", s.celsius ? "°C" : "°F"},
            {"sample_rate", s.sample_rate},
            {"log_limit", s.logfile_limit_size},
            {"profile", QString::fromStdString(context.profile_path)},
        }));
        return kExitOk;
    }
    // "Sample rate:  20 samples / sec" without its label and line end.
    std::string rate_line(rate.header_line);
    // When the header has no colon, find returns npos, and npos + 1 wraps to 0, so nothing is
    // erased. Example: "Sample rate:  20 samples / sec\n" ends up as "20 samples / sec".
    rate_line.erase(0, rate_line.find(':') + 1);
    while (!rate_line.empty() && (rate_line.front() == ' ')) {
        rate_line.erase(0, 1);
    }
    while (!rate_line.empty() && (rate_line.back() == '\n' || rate_line.back() == '\r')) {
        rate_line.pop_back();
    }
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Port", s.port.toStdString()},
        {"Speed", std::to_string(s.speed) + " baud"},
        {"Boot speed", std::to_string(s.boot_speed) + " baud"},
        {"Number form", s.ieee ? "IEEE754 hexadecimal (--ieee)" : "decimal (--no-ieee)"},
        {"Service mode", s.supermode ? "on" : "off"},
        {"Unit", s.celsius ? "°C" : "°F"},
        {"Log sample rate", std::to_string(s.sample_rate) + " (" + rate_line + ")"},
        {"Log limit", s.logfile_limit_size ? "65000 samples" : "none"},
        {"Profile", context.profile_path},
    };
    for (const auto& [name, value] : rows) {
        std::string line = name + ":";
        // Pads the label and colon to 17 columns so the values line up; "Port:" gets twelve
        // spaces.
        line.resize(17, ' ');
        context.terminal.Out(line + value);
    }
    return kExitOk;
}

}  // namespace kb70::ctl
