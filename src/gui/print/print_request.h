#pragma once
// The command line's print requests, carried out without a window:
//   zo_zivareriz --print FILE.vh               the report on the default printer
//   zo_zivareriz --export-pdf OUT.pdf FILE.vh  the report as a PDF file
// Exit status: 0 done; 1 no printer or the printer failed; 2 wrong usage;
// 3 the document cannot be read or the PDF cannot be written (the message
// on stderr, and no PDF is left behind).
//
// main() calls RunPrintRequest before it creates its application object:
// a print request runs on an offscreen GUI application of its own, so it
// works without a display. Main thread only; owns nothing beyond the call.

#include <QStringList>

#include <optional>

class QPrinter;

namespace kb70::gui {

inline constexpr int kPrintExitOk = 0;
inline constexpr int kPrintExitPrinter = 1;
inline constexpr int kPrintExitUsage = 2;
inline constexpr int kPrintExitFile = 3;

// Whether the arguments (without the program name) hold --print or --export-pdf.
bool IsPrintRequest(const QStringList& arguments);

// Carries the request out; a QGuiApplication must exist. `printer` stands in
// for the default printer of --print (tests print to a file with it).
int CarryOutPrintRequest(const QStringList& arguments, QPrinter* printer = nullptr);

// For main(): nullopt when argv holds no print request (start the window as
// usual); otherwise the request's exit status.
std::optional<int> RunPrintRequest(int argc, char* argv[]);

}  // namespace kb70::gui
