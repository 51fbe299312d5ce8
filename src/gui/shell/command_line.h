#pragma once
// The program's command line: "zo_zivareriz [FILE.vh] [--port PATH]
// [--connect]". --port uses that serial port for this run only (the profile
// keeps its own); --connect connects once the window is shown. Pure
// function; the application prints the usage and the errors.

#include <QString>
#include <QStringList>

#include <optional>

namespace kb70::gui {

struct CommandLine {
    QString document;             // the document to open; empty: a new one
    std::optional<QString> port;  // PORT for this run only
    bool connect = false;         // connect at start
    bool startup_probe = false;   // (bench) report the start-up time and memory once shown, then end
    bool help = false;
    bool version = false;
    QString error;  // wrong usage: the message; empty when the line is fine
};

// `arguments` includes the program name first, as QCoreApplication::arguments().
CommandLine ParseCommandLine(const QStringList& arguments);

// The usage text of --help.
QString UsageText();

}  // namespace kb70::gui
