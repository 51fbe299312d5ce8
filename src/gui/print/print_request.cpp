/*
 * Carries out the command-line print and PDF requests without a window. RunPrintRequest turns argv
 * into a list, returns nullopt when it holds no print option, and otherwise makes sure a GUI
 * application exists before CarryOutPrintRequest runs. That function checks the argument shape,
 * opens the document, builds its report and then either writes the PDF or renders the report to a
 * printer. Each failure writes one line to stderr and returns its exit code.
 */
#include "gui/print/print_request.h"

#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>
#include <memory>

#include "gui/print/report_printer.h"
#include "gui/widgets/qt_text.h"
#include "params/document.h"

namespace kb70::gui {

namespace {

const QLatin1String kPrintOption("--print");
const QLatin1String kExportOption("--export-pdf");

void Complain(const QString& text) {
    const QByteArray line = (ProgramName() + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fputs(line.constData(), stderr);
}

int Usage() {
    Complain(QStringLiteral("usage: %1 --print FILE.vh | --export-pdf OUT.pdf FILE.vh").arg(ProgramName()));
    return kPrintExitUsage;
}

}  // namespace

bool IsPrintRequest(const QStringList& arguments) {
    return arguments.contains(kPrintOption) || arguments.contains(kExportOption);
}

int CarryOutPrintRequest(const QStringList& arguments, QPrinter* printer) {
    // The option must come first and the count must match exactly: "FILE.vh --print" passes
    // IsPrintRequest but ends here with exit 2.
    const bool toPrinter = arguments.size() == 2 && arguments[0] == kPrintOption;
    const bool toPdf = arguments.size() == 3 && arguments[0] == kExportOption;
    if (!toPrinter && !toPdf) {
        return Usage();
    }
    // The document first: a file that cannot be read leaves nothing behind.
    CZO_ZivarerizDoc document;
    // The file is the last argument in both shapes.
    const DocumentStatus status = document.OpenDocument(arguments.back());
    if (!status.Ok) {
        Complain(status.Text);
        return kPrintExitFile;
    }
    const ParameterReport report = DocumentReport(document);

    if (toPdf) {
        QString error;
        if (!WriteReportPdf(arguments[1], report, DefaultReportPageLayout(), &error)) {
            Complain(error);
            return kPrintExitFile;
        }
        return kPrintExitOk;
    }

    std::unique_ptr<QPrinter> defaultPrinter;
    // The default printer is looked up only when the caller gives none; the printer made here
    // lives until the function returns.
    if (printer == nullptr) {
        if (QPrinterInfo::defaultPrinter().isNull()) {
            Complain(QStringLiteral("Error - No printer is installed; the report was not printed."));
            return kPrintExitPrinter;
        }
        defaultPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = defaultPrinter.get();
    }
    printer->setDocName(ToQString(report.Title));
    if (!RenderReport(*printer, report)) {
        Complain(QStringLiteral("Error - The report could not be printed on \"%1\".").arg(printer->printerName()));
        return kPrintExitPrinter;
    }
    return kPrintExitOk;
}

std::optional<int> RunPrintRequest(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (!IsPrintRequest(arguments)) {
        return std::nullopt;
    }
    // An existing application, as in tests, is used as it is.
    if (QCoreApplication::instance() != nullptr) {
        return CarryOutPrintRequest(arguments);
    }
    // No window is ever shown: the offscreen platform needs no display.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only argv[0], so the print options are not parsed as its own; appArgc outlives app,
    // as QGuiApplication requires.
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    // The platform is chosen when app is constructed, so the variable can be restored right after.
    if (platform.isNull()) {
        qunsetenv("QT_QPA_PLATFORM");
    } else {
        qputenv("QT_QPA_PLATFORM", platform);
    }
    return CarryOutPrintRequest(arguments);
}

}  // namespace kb70::gui
