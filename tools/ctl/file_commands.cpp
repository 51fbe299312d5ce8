// The commands that need no board: ports, new, show, diff (their --board
// forms are in register_commands.cpp).

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "args.h"
#include "base/json_output.h"
#include "cli.h"
#include "link/port_list.h"
#include "params/channels.h"
#include "params/diff.h"
#include "params/record.h"
#include "params/report.h"
#include "params/vh_file.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

// A parameter document's register record and chart channel table, loaded together from one file so
// the two always come from the same document.
struct LoadedDocument {
    VHFile1 record;
    ChannelTable channels;
};

// Loads path; on failure prints the document message and gives nullptr.
std::unique_ptr<LoadedDocument> Load(Context& context, const std::string& path) {
    // LoadVhFile fills both members in place. If it fails, the partly filled object is discarded
    // and not returned.
    auto doc = std::make_unique<LoadedDocument>();
    const DocumentStatus status = LoadVhFile(QString::fromStdString(path), doc->record, doc->channels);
    if (!status.Ok) {
        context.terminal.Err(status.Text.toStdString());
        return nullptr;
    }
    return doc;
}

}  // namespace

// When CommandArgs reports that the command should stop, the status it chose is returned before
// anything runs. Every Run function here follows that pattern.
int RunPorts(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    // Prints one device a line, in the order ListSerialPorts gives. With no devices it prints
    // nothing and still exits 0.
    for (const std::string& port : ListSerialPorts()) {
        context.terminal.Out(port);
    }
    return kExitOk;
}

int RunNew(Context& context) {
    // Exactly one positional argument, the file name. --force is the only flag accepted.
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Flags({"--force"}).Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const QString path = QString::fromStdString(args.Positional()[0]);
    // Without --force an existing file is left untouched and the exit status is kExitFile (3).
    // With --force SaveVhFile replaces it.
    if (!args.Has("--force") && QFileInfo::exists(path)) {
        context.terminal.Err("Error - File \"" + args.Positional()[0] +
                             "\" exists; it was not replaced (use --force to replace it).");
        return kExitFile;
    }
    // A value-initialised VHFile1 is the default document. It is saved with an empty channel
    // table.
    const auto record = std::make_unique<VHFile1>();
    const DocumentStatus status = SaveVhFile(path, *record, ChannelTable());
    if (!status.Ok) {
        context.terminal.Err(status.Text.toStdString());
        return kExitFile;
    }
    return kExitOk;
}

// With --json the whole report becomes a single JSON line holding title, sections (each a heading
// and its lines) and footer. Otherwise the report's text form is printed.
void PrintReport(Context& context, const ParameterReport& report) {
    if (context.json) {
        QJsonArray sections;
        for (const ReportSection& section : report.Sections) {
            QJsonArray lines;
            for (const std::string& line : section.Lines) {
                lines.append(QString::fromStdString(line));
            }
            sections.append(QJsonObject{{"heading", QString::fromStdString(section.Heading)}, {"lines", lines}});
        }
        context.terminal.Out(JsonLine(QJsonObject{{"title", QString::fromStdString(report.Title)},
                                                  {"sections", sections},
                                                  {"footer", QString::fromStdString(report.Footer)}}));
        return;
    }
    std::string text = ReportText(report);
    text.pop_back();  // Out() ends the last line
    context.terminal.Out(text);
}

int RunShow(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Flags({"--board"}).Positional(0, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    // Exactly one source is required. "show" alone (false vs true) and "show --board x.vh" (true
    // vs false) both make the two sides differ and are refused. "show x.vh" and "show --board"
    // pass.
    if (args.Has("--board") != args.Positional().empty()) {
        return UsageError("show takes a document or --board", FindCommand(context.command));
    }
    if (args.Has("--board")) {
        return RunShowBoard(context);
    }
    const auto doc = Load(context, args.Positional()[0]);
    if (!doc) {
        return kExitFile;
    }
    // The report title is the file name without its directory, so "dir/a.vh" is titled "a.vh".
    const std::string title = QFileInfo(QString::fromStdString(args.Positional()[0])).fileName().toStdString();
    PrintReport(context, BuildParameterReport(doc->record, title, context.program_name, ReportLocalTimeNow()));
    return kExitOk;
}

int RunDiff(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Flags({"--board"}).Positional(1, 2));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const bool board = args.Has("--board");
    // Positional(1, 2) allows one or two names, and this check ties the count to the form: --board
    // needs exactly one, otherwise exactly two.
    if (args.Positional().size() != (board ? 1u : 2u)) {
        return UsageError(board ? "diff --board takes one document" : "diff takes two documents, or one and --board",
                          FindCommand(context.command));
    }
    if (board) {
        return RunDiffBoard(context, args.Positional()[0]);
    }
    // The documents load in order. If the first fails, the second is never read, and its error is
    // not printed.
    const auto a = Load(context, args.Positional()[0]);
    if (!a) {
        return kExitFile;
    }
    const auto b = Load(context, args.Positional()[1]);
    if (!b) {
        return kExitFile;
    }
    const std::vector<std::string> lines = DiffDocuments(a->record, a->channels, b->record, b->channels);
    if (context.json) {
        QJsonArray differences;
        for (const std::string& line : lines) {
            differences.append(QString::fromStdString(line));
        }
        context.terminal.Out(JsonLine(QJsonObject{{"a", QString::fromStdString(args.Positional()[0])},
                                                  {"b", QString::fromStdString(args.Positional()[1])},
                                                  {"equal", lines.empty()},
                                                  {"differences", differences}}));
    } else {
        for (const std::string& line : lines) {
            context.terminal.Out(line);
        }
    }
    // Only the difference lines decide the status: none gives kExitOk, any gives kExitDiffer (1),
    // in both text and JSON mode.
    return lines.empty() ? kExitOk : kExitDiffer;
}

}  // namespace kb70::ctl
