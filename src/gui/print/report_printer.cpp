/*
 * Turns a document into a one-page parameter report and sends it to a printer, the print preview
 * or a PDF file. Every route builds a ParameterReport with DocumentReport and hands it to
 * RenderReport, which fixes the page to portrait with the device's smallest margins, lays it out
 * and paints it. WriteReportPdf wraps that in a save file that is committed only after a complete
 * write. CReportPrinter keeps one QPrinter that its print, preview, setup and export commands all
 * share. Its file chooser and warning box are replaceable functions.
 */
#include "gui/print/report_printer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

#include "base/identity.h"
#include "gui/print/report_page.h"
#include "gui/widgets/qt_text.h"
#include "params/document.h"

namespace kb70::gui {

namespace {

// Dots per inch of the PDF writer; the page layout converts millimetres and points through this
// resolution.
constexpr int kPdfResolution = 1200;

// Returns the first chosen file, or an empty string when the dialog is cancelled or nothing is
// selected; the dialog itself adds "pdf" to a typed name without a suffix.
QString DefaultSaveDialog(QWidget* parent, const QString& proposal) {
    QFileDialog dialog(parent, QObject::tr("Export as PDF"), proposal, QString::fromLatin1(CReportPrinter::kPdfFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(proposal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

void DefaultWarn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, ToQString(kApplicationTitle), text);
}

}  // namespace

// Falls back to the application title when Qt has no executable path; completeBaseName keeps inner
// dots, so "kb70.tool.exe" gives "kb70.tool".
QString ProgramName() {
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? ToQString(kApplicationTitle) : QFileInfo(path).completeBaseName();
}

ParameterReport DocumentReport(const CZO_ZivarerizDoc& document, const std::tm& printedAt) {
    return BuildParameterReport(document.Record(), ToStdString(document.Title()), ToStdString(ProgramName()),
                                printedAt);
}

// Zero margins here; RenderReport later applies the device's own minimum margins.
QPageLayout DefaultReportPageLayout() {
    const bool inches = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    return QPageLayout(QPageSize(inches ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                       QPageLayout::Millimeter);
}

bool RenderReport(QPagedPaintDevice& device, const ParameterReport& report) {
    // Orientation and margins are set before painting begins, so the page the painter opens
    // already has them.
    device.setPageOrientation(QPageLayout::Portrait);
    // The page is the printable area: no margins beyond what the device needs.
    const QPageLayout layout = device.pageLayout();
    device.setPageMargins(layout.minimumMargins(), layout.units());

    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    // The device's width and height are those of the printable area left by the margins just set,
    // in device pixels.
    const ReportPageLayout page = LayOutReportPage(report, device, QSizeF(device.width(), device.height()));
    PaintReportPage(painter, page);
    // The result of end() is returned, so a failure when the job is finished also reports false.
    return painter.end();
}

bool WriteReportPdf(const QString& path, const ParameterReport& report, const QPageLayout& layout, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error != nullptr) {
            *error = QObject::tr("Error - Cannot write the report to \"%1\" (%2).")
                         .arg(QDir::toNativeSeparators(path), reason);
        }
        return false;
    };
    // Unbuffered and checked before the commit, so that a failing write
    // (disk full) never replaces a file with a cut-short one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(file.errorString());
    }
    bool painted = false;
    {
        // The writer lives only in this block, so it is destroyed before the file is checked and
        // committed.
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        writer.setTitle(ToQString(report.Title));
        writer.setCreator(ToQString(kApplicationTitle) + QLatin1Char(' ') + ToQString(kVersionText));
        writer.setPageLayout(layout);
        painted = RenderReport(writer, report);
    }
    // A failed drawing is reported as such; otherwise the reason is the file's own error.
    // cancelWriting discards the temporary file and leaves any existing file at path untouched.
    if (!painted || file.error() != QFileDevice::NoError || !file.commit()) {
        const QString reason = painted ? file.errorString() : QObject::tr("the page could not be drawn");
        file.cancelWriting();
        return fail(reason);
    }
    return true;
}

// ---- CReportPrinter ------------------------------------------------------------

CReportPrinter::CReportPrinter(QObject* parent)
    : QObject(parent),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      choose_file_(DefaultSaveDialog),
      warn_(DefaultWarn) {
    printer_->setPageOrientation(QPageLayout::Portrait);
    // Limits the printer's page range to the report's single page.
    printer_->setFromTo(1, 1);
}

CReportPrinter::~CReportPrinter() = default;

void CReportPrinter::Print(QWidget* parent, const CZO_ZivarerizDoc* document) {
    if (document == nullptr) {
        return;
    }
    // Reset before each dialog because Print Setup may have switched the shared printer to
    // landscape.
    printer_->setPageOrientation(QPageLayout::Portrait);
    QPrintDialog dialog(printer_.get(), parent);
    dialog.setMinMax(1, 1);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
                      QAbstractPrintDialog::PrintCollateCopies);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The report is built only after the dialog is accepted, at the current time, so it shows the
    // document as it is at that moment.
    const ParameterReport report = DocumentReport(*document);
    printer_->setDocName(ToQString(report.Title));
    if (!RenderReport(*printer_, report)) {
        warn_(parent, tr("Error - The report could not be printed on \"%1\".").arg(printer_->printerName()));
    }
}

std::unique_ptr<QPrintPreviewDialog> CReportPrinter::CreatePreview(QWidget* parent, const CZO_ZivarerizDoc* document) {
    printer_->setPageOrientation(QPageLayout::Portrait);
    auto dialog = std::make_unique<QPrintPreviewDialog>(printer_.get(), parent);
    dialog->setWindowTitle(tr("Print Preview"));
    // Each paint builds the page afresh from the document as it is then.
    QPointer<const CZO_ZivarerizDoc> doc(document);
    connect(dialog.get(), &QPrintPreviewDialog::paintRequested, dialog.get(), [doc](QPrinter* printer) {
        if (doc) {
            RenderReport(*printer, DocumentReport(*doc));
        }
    });
    return dialog;
}

void CReportPrinter::PrintPreview(QWidget* parent, const CZO_ZivarerizDoc* document) {
    if (document == nullptr) {
        return;
    }
    // The returned dialog is a temporary, deleted once exec() returns.
    CreatePreview(parent, document)->exec();
}

void CReportPrinter::PrintSetup(QWidget* parent) {
    QPageSetupDialog dialog(printer_.get(), parent);
    dialog.exec();
}

bool CReportPrinter::ExportPdf(QWidget* parent, const CZO_ZivarerizDoc* document) {
    if (document == nullptr) {
        return false;
    }
    const QString folder =
        document->FilePath().isEmpty() ? QDir::currentPath() : QFileInfo(document->FilePath()).absolutePath();
    const QString proposal = QDir(folder).filePath(QFileInfo(document->Title()).completeBaseName() + ".pdf");
    QString path = choose_file_(parent, proposal);
    if (path.isEmpty()) {
        return false;
    }
    // Only a name with no dot at all gets ".pdf": "report" becomes "report.pdf", while "report.v2"
    // is kept as typed.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.'))) {
        path += QStringLiteral(".pdf");
    }
    // Keeps the paper chosen in Print Setup but clears both margin sets. RenderReport then sets
    // the margins to these zero minimums, so the PDF page is the whole sheet.
    QPageLayout layout = printer_->pageLayout();
    layout.setOrientation(QPageLayout::Portrait);
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF());
    QString error;
    if (!WriteReportPdf(path, DocumentReport(*document), layout, &error)) {
        warn_(parent, error);
        return false;
    }
    return true;
}

}  // namespace kb70::gui
