/*
 * Turns the argument list into a CommandLine and holds the --help text. Parsing stops at the first
 * error, which is returned in `error` together with whatever was parsed before it.
 */
#include "gui/shell/command_line.h"

namespace kb70::gui {

QString UsageText() {
    return QStringLiteral(
        "Usage: zo_zivareriz [options] [FILE.vh]\n"
        "Configuration and monitoring tool for the KB70 regulator board.\n"
        "\n"
        "  FILE.vh                        the parameter document to open\n"
        "  --port PATH                    use this serial port for this run only (e.g. /dev/ttyUSB0)\n"
        "  --connect                      connect to the board once the window is shown\n"
        "  --print FILE.vh                print the document's report on the default printer and end\n"
        "  --export-pdf OUT.pdf FILE.vh   write the document's report as a PDF file and end\n"
        "  --help                         show this text\n"
        "  --version                      show the version\n");
}

// Starts at index 1 to skip the program name. After a bare "--", every argument is a document,
// even one that starts with '-'.
CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            line.help = true;
        } else if (options && argument == QLatin1String("--version")) {
            line.version = true;
        } else if (options && argument == QLatin1String("--connect")) {
            line.connect = true;
        } else if (options && argument == QLatin1String("--startup-probe")) {
            line.startup_probe = true;
        } else if (options && (argument == QLatin1String("--port") || argument.startsWith(QLatin1String("--port=")))) {
            QString value;
            if (argument.startsWith(QLatin1String("--port="))) {
                value = argument.mid(7);
            } else if (i + 1 < arguments.size()) {
                value = arguments.at(++i);
            }
            // Empty covers "--port=" and a "--port" that is the last argument.
            if (value.isEmpty()) {
                line.error = QStringLiteral("--port needs a port name, for example --port /dev/ttyUSB0");
                return line;
            }
            line.port = value;
        } else if (options && argument.startsWith(u'-') && argument.size() > 1) {
            line.error = QStringLiteral("unknown option %1").arg(argument);
            return line;
        } else if (line.document.isEmpty()) {
            line.document = argument;
        } else {
            line.error =
                QStringLiteral("only one document can be opened (%1 and %2 given)").arg(line.document, argument);
            return line;
        }
    }
    return line;
}

}  // namespace kb70::gui
