// The commands that need no board: ports, new, show, diff.

#include <QFileInfo>

#include "args.h"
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

struct LoadedDocument {
    VHFile1 record;
    ChannelTable channels;
};

// Loads path; on failure prints the document message and gives nullptr.
std::unique_ptr<LoadedDocument> Load(Context& context, const std::string& path) {
    auto doc = std::make_unique<LoadedDocument>();
    const DocumentStatus status = LoadVhFile(QString::fromStdString(path), doc->record, doc->channels);
    if (!status.Ok) {
        context.terminal.Err(status.Text.toStdString());
        return nullptr;
    }
    return doc;
}

}  // namespace

int RunPorts(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    for (const std::string& port : ListSerialPorts()) {
        context.terminal.Out(port);
    }
    return kExitOk;
}

int RunNew(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Flags({"--force"}).Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const QString path = QString::fromStdString(args.Positional()[0]);
    if (!args.Has("--force") && QFileInfo::exists(path)) {
        context.terminal.Err("Error - File \"" + args.Positional()[0] +
                             "\" exists; it was not replaced (use --force to replace it).");
        return kExitFile;
    }
    const auto record = std::make_unique<VHFile1>();
    const DocumentStatus status = SaveVhFile(path, *record, ChannelTable());
    if (!status.Ok) {
        context.terminal.Err(status.Text.toStdString());
        return kExitFile;
    }
    return kExitOk;
}

int RunShow(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(1, 1));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const auto doc = Load(context, args.Positional()[0]);
    if (!doc) {
        return kExitFile;
    }
    const std::string title = QFileInfo(QString::fromStdString(args.Positional()[0])).fileName().toStdString();
    const ParameterReport report = BuildParameterReport(doc->record, title, context.program_name, ReportLocalTimeNow());
    std::string text = ReportText(report);
    text.pop_back();  // Out() ends the last line
    context.terminal.Out(text);
    return kExitOk;
}

int RunDiff(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Positional(2, 2));
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }
    const auto a = Load(context, args.Positional()[0]);
    if (!a) {
        return kExitFile;
    }
    const auto b = Load(context, args.Positional()[1]);
    if (!b) {
        return kExitFile;
    }
    const std::vector<std::string> lines = DiffDocuments(a->record, a->channels, b->record, b->channels);
    for (const std::string& line : lines) {
        context.terminal.Out(line);
    }
    return lines.empty() ? kExitOk : kExitDiffer;
}

}  // namespace kb70::ctl
