#pragma once
// CZO_ZivarerizApp, the application: start-up in its fixed order with the
// splash window and its texts, the single document, the main window and its
// view, the command line (a document named on it is opened as by File Open;
// one that cannot be read gives its message and an empty document), the
// hand-over of a document to an instance already running, and the event
// loop. Owns the application object and everything the window uses.
// The process's main thread.

namespace kb70::gui {

class CZO_ZivarerizApp {
public:
    // Runs the program; gives the process's exit status (0, or 2 for a wrong
    // command line).
    static int Run(int argc, char** argv);
};

}  // namespace kb70::gui
