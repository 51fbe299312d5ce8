#pragma once
// The parameter report on paper and in PDF: the File menu's "&Print..."
// (Ctrl+P), "Print Pre&view", "P&rint Setup..." and "Export as PDF...", and
// the rendering that the command line's print requests use too.
//
// Every job is one portrait page built afresh from the document in memory
// (report_page lays it out). CReportPrinter keeps the run's printer and its
// page set-up, so Print Setup applies to later prints, previews and exports.
//
// User-interface thread only. CReportPrinter owns its QPrinter; the document
// is the caller's and is only read.

#include <QObject>
#include <QPageLayout>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>

#include "params/report.h"

class QPagedPaintDevice;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace kb70 {
class CZO_ZivarerizDoc;
}

namespace kb70::gui {

// The program's file name without folder and extension, for the title line.
QString ProgramName();

// The report of the document as it is in memory, printed at `printedAt`.
ParameterReport DocumentReport(const CZO_ZivarerizDoc& document, const std::tm& printedAt = ReportLocalTimeNow());

// A4 or, where the locale measures in inches, Letter; portrait.
QPageLayout DefaultReportPageLayout();

// Paints the report as the one page of a job on `device` (a printer or PDF
// writer): portrait, the device's smallest margins, so the page is its
// printable area. False when painting cannot begin (no printer, the output
// cannot be opened).
bool RenderReport(QPagedPaintDevice& device, const ParameterReport& report);

// Writes the report as a one-page PDF with the paper of `layout`. An existing
// file is replaced only once the new one is completely written. On failure
// the message is in *error and nothing is left at path.
bool WriteReportPdf(const QString& path, const ParameterReport& report, const QPageLayout& layout, QString* error);

class CReportPrinter : public QObject {
    Q_OBJECT

public:
    // The save dialog of "Export as PDF...": a path, or empty when cancelled.
    using SaveFileChooser = std::function<QString(QWidget* parent, const QString& proposal)>;
    // A warning message box.
    using Warn = std::function<void(QWidget* parent, const QString& text)>;

    static constexpr const char* kPdfFilter = "PDF Files (*.pdf);;All Files (*)";

    explicit CReportPrinter(QObject* parent = nullptr);
    ~CReportPrinter() override;

    // The print dialog (one page), then the page on the chosen printer.
    // Without a document nothing is printed.
    void Print(QWidget* parent, const CZO_ZivarerizDoc* document);
    // The print preview window, modal; it can print from there.
    void PrintPreview(QWidget* parent, const CZO_ZivarerizDoc* document);
    // The preview window, not yet shown (PrintPreview runs it).
    std::unique_ptr<QPrintPreviewDialog> CreatePreview(QWidget* parent, const CZO_ZivarerizDoc* document);
    // The page set-up dialog for the run's printer.
    void PrintSetup(QWidget* parent);
    // Asks for a file (proposing the document's name with ".pdf" in its
    // folder; ".pdf" is added to a name without '.') and writes the report
    // there. False when cancelled or failed (the failure was shown).
    bool ExportPdf(QWidget* parent, const CZO_ZivarerizDoc* document);

    void SetSaveFileChooser(SaveFileChooser chooser) { choose_file_ = std::move(chooser); }
    void SetWarn(Warn warn) { warn_ = std::move(warn); }

    QPrinter& Printer() { return *printer_; }

private:
    std::unique_ptr<QPrinter> printer_;
    SaveFileChooser choose_file_;
    Warn warn_;
};

}  // namespace kb70::gui
