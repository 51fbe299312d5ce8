// The printed report: page geometry and overflow on an image, the PDF's text
// and word boxes read back with poppler's tools, the export command, the
// command-line print requests and the preview window.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/gui_test_support.h"
#include "gui/print/print_request.h"
#include "gui/print/report_page.h"
#include "gui/print/report_printer.h"
#include "params/document.h"
#include "params/registers.h"

namespace kb70::gui {
namespace {

using test::SaveScreenshot;
using test::ScreenshotFolder;

// Checks the printed parameter report in four ways: the layout worked out on a 300 dpi A4 image,
// the PDF for A4 and Letter read back with pdftotext, the export and command-line print paths, and
// the preview dialog. The layout tests check margins, column offsets, row gaps, elision and
// dropped lines. The PDF tests check the text order and the word boxes. The PDF and layout tests
// run twice, once for a default document and once for one where FillEverySection makes every
// section as long as it gets. The shared helpers build the expected list of texts and turn
// pdftotext's bbox output into rectangles in points, and kMmPerPoint converts those points to
// millimetres (72 points per inch, so one point is about 0.353 mm).
constexpr double kMmPerPoint = 25.4 / 72;

// A fixed timestamp for the report builders, so the dated text in a report is the same on every
// run and does not depend on the clock; per std::tm, tm_year counts from 1900 and tm_mon from 0.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2012 - 1900;
    t.tm_mon = 9;
    t.tm_mday = 30;
    t.tm_hour = 14;
    t.tm_min = 5;
    return t;
}

// Every section at its longest: all alarm limits, both fans in Algo mode,
// every regulator flag with COMBO and PID, a different entry per sensor.
void FillEverySection(VHFile1& r) {
    r.Comment = "Climate chamber 3, left rack";
    r.SetPoint = 21.5f;
    // 0x3FF sets the ten low bits and 0xFF the eight low bits, so every alarm line the masks
    // select is listed.
    r.AlarmMask1 = 0x3FF;
    r.AlarmMask2 = 0xFF;
    r.Fan1Mode = kFanAlgo;
    // Fan 2 also carries an input number, 2, shifted into its mode bits by kFanInputShift.
    r.Fan2Mode = kFanAlgo | (2u << kFanInputShift);
    r.RegFlags = kRegulatorPID | kRegAutostart | kRegTrExternal | kRegTcPowerInternal | kRegInvertOutput |
                 kRegEffectLimit | kRegLoopMode | kRegCombo;
    r.ComboDeltaT = 2.5f;
    r.Sensor2.SelectedEntry = 2;
    r.Sensor3.SelectedEntry = 4;
    r.Sensor4.SelectedEntry = 5;
}

// The report's texts in print order: title, box title, each heading with its
// lines, footer; runs of blanks collapsed (PDF text extraction does so).
std::vector<QString> ExpectedTexts(const ParameterReport& report) {
    // simplified() trims both ends and turns each inner run of whitespace into a single space,
    // which matches how the lines come back from pdftotext.
    auto norm = [](const std::string& s) { return QString::fromUtf8(s).simplified(); };
    // "File Information" is the box title and not part of any section, so it is added by hand
    // right after the report title.
    std::vector<QString> texts{norm(report.Title), QStringLiteral("File Information")};
    for (const ReportSection& section : report.Sections) {
        texts.push_back(norm(section.Heading));
        for (const std::string& line : section.Lines) {
            texts.push_back(norm(line));
        }
    }
    texts.push_back(norm(report.Footer));
    return texts;
}

// Runs a poppler tool; empty with *skip set when it is not installed.
QString RunPoppler(const QString& tool, const QStringList& args, QString* skip) {
    // findExecutable searches PATH; an empty result means the tool is absent, and the caller skips
    // the test instead of failing it.
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        *skip = tool + " not installed (scripts/setup.sh installs poppler-utils)";
        return {};
    }
    QProcess process;
    process.start(exe, args);
    // A timeout after 30 s or a nonzero exit is a failure, not a skip; the empty result then gives
    // the caller no lines and no words to check.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One word from pdftotext -bbox, with its box built from the (xMin, yMin) and (xMax, yMax) corners
// in points.
struct Word {
    QRectF box;  // points
    QString text;
};

// pdftotext -bbox: the page size and every word's box, in points.
std::vector<Word> WordBoxes(const QString& html, QSizeF* page) {
    // Only the first page element is read, and *page is left unchanged when none is found.
    const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)")re");
    const auto pageMatch = pageRe.match(html);
    if (pageMatch.hasMatch()) {
        *page = QSizeF(pageMatch.captured(1).toDouble(), pageMatch.captured(2).toDouble());
    }
    // The pattern needs the four attributes in this exact order, and word text that contains no
    // '<'.
    const QRegularExpression wordRe(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    for (auto it = wordRe.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                         m.captured(5)});
    }
    return words;
}

// ---- the PDF of the default and of the fullest document ----------------------

struct DocumentCase {
    // name is the base of the saved file name and the test-name suffix; full selects
    // FillEverySection.
    const char* name;
    bool full;
};

class ReportPdfTest : public ::testing::TestWithParam<DocumentCase> {
protected:
    // The document must save to the temporary folder before DocumentReport builds the report from
    // it; a failed save stops the test.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam().full) {
            FillEverySection(document_);
        }
        ASSERT_TRUE(document_.SaveDocument(dir_.filePath(QString(GetParam().name) + ".vh")).Ok);
        report_ = DocumentReport(document_, FixedTime());
    }

    QTemporaryDir dir_;
    CZO_ZivarerizDoc document_;
    ParameterReport report_;
};

TEST_P(ReportPdfTest, EveryLineInOrder_NothingCutOrOutsideTheMargins) {
    // The page layout is given zero margins, so the report's own kReportMarginMm is the only
    // margin the word boxes are checked against.
    for (const QPageSize::PageSizeId paper : {QPageSize::A4, QPageSize::Letter}) {
        SCOPED_TRACE(QPageSize::name(paper).toStdString());
        // The file name includes the enum's integer value, so the A4 and Letter runs write
        // separate files.
        const QString pdf = dir_.filePath(QString("%1-%2.pdf").arg(GetParam().name).arg(static_cast<int>(paper)));
        QString error;
        ASSERT_TRUE(
            WriteReportPdf(pdf, report_, QPageLayout(QPageSize(paper), QPageLayout::Portrait, QMarginsF()), &error))
            << error.toStdString();
        if (const QString folder = ScreenshotFolder(); !folder.isEmpty()) {
            // QFile::copy does not overwrite an existing file, which is why the old copy is
            // removed first.
            const QString copy = folder + "/report-" + QFileInfo(pdf).fileName();  // for pdftoppm
            QFile::remove(copy);
            QFile::copy(pdf, copy);
        }

        QString skip;
        // -raw keeps content-stream order, so the comparison below checks print order rather than
        // where the words stand on the page; "-" sends the text to stdout.
        const QString text = RunPoppler("pdftotext", {"-raw", "-enc", "UTF-8", pdf, "-"}, &skip);
        if (!skip.isEmpty()) {
            GTEST_SKIP() << skip.toStdString();
        }
        std::vector<QString> got;
        // Blank lines are dropped and each kept line is simplified, the same way ExpectedTexts
        // normalises its strings.
        for (const QString& line : text.split('\n')) {
            if (!line.simplified().isEmpty()) {
                got.push_back(line.simplified());
            }
        }
        EXPECT_EQ(got, ExpectedTexts(report_));

        QSizeF page;
        const std::vector<Word> words =
            WordBoxes(RunPoppler("pdftotext", {"-bbox", "-enc", "UTF-8", pdf, "-"}, &skip), &page);
        // Requiring more than 100 words guards against a parse that matched almost nothing, which
        // would pass the loop below without checking anything.
        ASSERT_GT(words.size(), 100u);
        const QSizeF paperPt = QPageSize(paper).size(QPageSize::Point);
        // Only the width is compared with the paper size, within half a point.
        ASSERT_NEAR(page.width(), paperPt.width(), 0.5);
        // Millimetres to points: a 15 mm margin is 15 / 0.3528, about 42.5 pt.
        const double margin = kReportMarginMm / kMmPerPoint;
        // The page is inset by the margin less 1 pt on each side, so a word may reach up to 1 pt
        // into the margin.
        const QRectF inside = QRectF(QPointF(0, 0), page).adjusted(margin - 1, margin - 1, 1 - margin, 1 - margin);
        for (const Word& word : words) {
            EXPECT_TRUE(inside.contains(word.box))
                << word.text.toStdString() << " at " << word.box.x() << "," << word.box.y() << " - " << word.box.right()
                << "," << word.box.bottom();
        }
    }
}

TEST_P(ReportPdfTest, LayoutFitsWithoutDroppingOrCuttingAnything) {
    // 300 dpi is 300 / 0.0254, about 11811 dots per metre; 2480 x 3508 px is 210 x 297 mm.
    QImage image(2480, 3508, QImage::Format_RGB32);  // A4 at 300 dpi
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    // The image is the paint device whose font metrics the layout uses, and its full size is the
    // page.
    const ReportPageLayout layout = LayOutReportPage(report_, image, image.size());
    EXPECT_EQ(layout.dropped_lines, 0);
    for (const PlacedText& text : layout.texts) {
        EXPECT_FALSE(text.elided) << text.text.toStdString();
        EXPECT_TRUE(layout.page.contains(text.rect)) << text.text.toStdString();
    }
    // The page is painted only when a screenshot folder is set; the assertions above use the
    // layout alone.
    if (const QString folder = ScreenshotFolder(); !folder.isEmpty()) {
        image.fill(Qt::white);
        QPainter painter(&image);
        PaintReportPage(painter, layout);
        painter.end();
        image.save(folder + "/report-" + GetParam().name + ".png");
    }
}

// The name generator gives each instance the suffix "default" or "full".
INSTANTIATE_TEST_SUITE_P(Documents, ReportPdfTest,
                         ::testing::Values(DocumentCase{"default", false}, DocumentCase{"full", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- geometry on a 300 dpi A4 image --------------------------------------------

class ReportLayoutTest : public ::testing::Test {
protected:
    // Matches the 11811 dots per metre set in the constructor.
    static constexpr double kDpi = 300;

    ReportLayoutTest() : image_(2480, 3508, QImage::Format_RGB32) {
        image_.setDotsPerMeterX(11811);
        image_.setDotsPerMeterY(11811);
    }

    // Pixels to millimetres: 2480 px / 300 * 25.4 = 209.97 mm.
    static double Mm(double px) { return px / kDpi * 25.4; }

    ReportPageLayout LayOut(const VHFile1& record) {
        // The fixed names give the title "doc.vh - zo_zivareriz" that the tests look up; report_
        // is kept so its Footer and section lines can be found among the placed texts.
        report_ = BuildParameterReport(record, "doc.vh", "zo_zivareriz", FixedTime());
        return LayOutReportPage(report_, image_, image_.size());
    }

    // Finds the first placed text that equals text exactly; when there is none, it records a
    // failure and returns a static empty PlacedText, so the caller goes on with an empty rect and
    // empty text.
    static const PlacedText& Find(const ReportPageLayout& layout, const QString& text) {
        const auto it =
            std::find_if(layout.texts.begin(), layout.texts.end(), [&](const PlacedText& t) { return t.text == text; });
        if (it == layout.texts.end()) {
            ADD_FAILURE() << "not placed: " << text.toStdString();
            static const PlacedText none;
            return none;
        }
        return *it;
    }

    QImage image_;
    ParameterReport report_;
};

TEST_F(ReportLayoutTest, BoxColumnsAndRowsFollowTheMarginsAndTheSections) {
    VHFile1 record;
    FillEverySection(record);
    const ReportPageLayout layout = LayOut(record);
    const double pageH = Mm(image_.height());
    const double pageW = Mm(image_.width());

    EXPECT_NEAR(Mm(Find(layout, "doc.vh - zo_zivareriz").rect.top()), 15, 0.1);
    EXPECT_NEAR(Mm(Find(layout, "doc.vh - zo_zivareriz").rect.left()), 15, 0.1);
    EXPECT_NEAR(Mm(layout.box.left()), 15, 0.1);
    EXPECT_NEAR(Mm(layout.box.right()), pageW - 15, 0.1);
    EXPECT_NEAR(Mm(layout.box.bottom()), pageH - 25, 0.1);
    // The gap between the title and the box is 0.254 mm, which is 3 px at 300 dpi (3 / 300 *
    // 25.4).
    EXPECT_NEAR(Mm(layout.box.top() - Find(layout, "doc.vh - zo_zivareriz").rect.bottom()), 0.254, 0.1);
    EXPECT_EQ(layout.band.top(), layout.box.top());
    EXPECT_EQ(Find(layout, "File Information").rect, layout.band);
    // With pageH = 3508 / 300 * 25.4 = 297.01 mm, the footer's top is expected at 297.01 - 15 - 8
    // + 2.54 = 276.55 mm.
    EXPECT_NEAR(Mm(Find(layout, QString::fromStdString(report_.Footer)).rect.top()), pageH - 15 - 8 + 2.54, 0.1);

    // Headings: column offset + 3 mm from the box's left edge; rows relative
    // to the band's bottom.
    auto heading = [&](const char* name) { return Find(layout, name).rect; };
    const double band = layout.band.bottom();
    EXPECT_NEAR(Mm(heading("Base").top() - band), 2, 0.1);
    // Column offsets are in mm from the box's left edge, and the four sensor columns stand 42 mm
    // apart.
    const struct {
        const char* name;
        double columnMm;
    } columns[] = {{"Base", 0},      {"Alarm", 0},     {"Fan 1", 100},    {"Fan 2", 100},  {"Sensor 1", 0},
                   {"Sensor 2", 42}, {"Sensor 3", 84}, {"Sensor 4", 126}, {"Regulator", 0}};
    for (const auto& c : columns) {
        EXPECT_NEAR(Mm(heading(c.name).left() - layout.box.left()), c.columnMm + 3, 0.1) << c.name;
    }
    // These are exact equalities: side-by-side sections share the same pixel row.
    EXPECT_EQ(heading("Fan 1").top(), heading("Alarm").top()) << "Fan 1 level with Alarm";
    for (const char* s : {"Sensor 2", "Sensor 3", "Sensor 4"}) {
        EXPECT_EQ(heading(s).top(), heading("Sensor 1").top()) << s;
    }
    // The full Alarm list is longer than both fans: the sensors start below it.
    const PlacedText& lastAlarm = Find(layout, QString::fromUtf8(report_.Sections[kReportAlarm].Lines.back()));
    // Sensor 1 starts 2 mm below the last Alarm line; section lines are indented 6 mm from the box
    // edge, while headings are indented 3 mm.
    EXPECT_NEAR(Mm(heading("Sensor 1").top() - lastAlarm.rect.bottom()), 2, 0.1);
    EXPECT_NEAR(Mm(lastAlarm.rect.left() - layout.box.left()), 6, 0.1);
    const PlacedText& lastSensor = Find(layout, QString::fromUtf8(report_.Sections[kReportSensor1].Lines.back()));
    EXPECT_NEAR(Mm(heading("Regulator").top() - lastSensor.rect.bottom()), 2, 0.1);
}

TEST_F(ReportLayoutTest, OverflowingText_IsCutAtItsColumnOrDroppedBelowThePage) {
    VHFile1 record;
    // A comment of many lines pushes the rest down past the page's bottom.
    record.Comment.clear();
    // 90 CRLF-ended lines plus "last" make a comment of 91 lines, far more than the page can hold.
    for (int i = 0; i < 90; ++i) {
        record.Comment += "comment line " + std::to_string(i) + "\r\n";
    }
    record.Comment += "last";
    // A 60-character name is wider than a 42 mm sensor column.
    record.Sensor2.Selected().Name.Set(std::string(60, 'N'));
    const ReportPageLayout layout = LayOut(record);

    // Overflow shows up as dropped lines, never as text placed outside the page.
    EXPECT_GT(layout.dropped_lines, 0);
    for (const PlacedText& text : layout.texts) {
        EXPECT_TRUE(layout.page.contains(text.rect)) << text.text.toStdString();
    }
    // Only the first comment line carries the "User text.. : " label; the next line has no label,
    // sits directly below with no gap, and starts further right.
    const PlacedText& first = Find(layout, "User text.. : comment line 0");
    const PlacedText& second = Find(layout, "comment line 1");
    EXPECT_EQ(second.rect.top(), first.rect.bottom());
    EXPECT_GT(second.rect.left(), first.rect.left()) << "continuations go under the value";
    // Find returns an empty-text PlacedText when the footer is missing, so this catches a dropped
    // footer.
    EXPECT_NE(Find(layout, QString::fromStdString(report_.Footer)).text, QString()) << "the footer stays";

    // The long sensor name is cut short of the next column, when printed.
    const auto type = std::find_if(layout.texts.begin(), layout.texts.end(),
                                   [](const PlacedText& t) { return t.text.startsWith("Type : NNN"); });
    // Sensor 2's type line may itself be among the dropped lines, so it is checked only when it
    // was placed.
    if (type != layout.texts.end()) {
        EXPECT_TRUE(type->elided);
        // U+2026 is the horizontal ellipsis that marks elided text.
        EXPECT_TRUE(type->text.endsWith(QChar(0x2026)));
        // 84 + 3 mm is where Sensor 3's heading starts.
        EXPECT_LT(Mm(type->rect.right() - layout.box.left()), 84 + 3);
    }
}

TEST_F(ReportLayoutTest, LongSensorName_IsCutShortOfTheNextColumn) {
    VHFile1 record;
    record.Sensor2.Selected().Name.Set(std::string(60, 'N'));
    record.Sensor4.Selected().Name.Set(std::string(60, 'M'));
    const ReportPageLayout layout = LayOut(record);
    int cut = 0;
    for (const PlacedText& text : layout.texts) {
        if (text.text.startsWith("Type : NNN")) {
            ++cut;
            EXPECT_TRUE(text.elided);
            // The cut text must end at least 1 mm before Sensor 3's heading at 87 mm, with 0.01 mm
            // of tolerance.
            EXPECT_LE(Mm(text.rect.right() - layout.box.left()), 84 + 3 - 1 + 0.01) << "Sensor 3's heading";
        } else if (text.text.startsWith("Type : MMM")) {
            ++cut;
            EXPECT_TRUE(text.elided);
            // Sensor 4 is the last column, so its bound is the box's right edge.
            EXPECT_LE(text.rect.right(), layout.box.right());
        } else {
            EXPECT_FALSE(text.elided) << text.text.toStdString();
        }
    }
    // Exactly two lines are cut: the Sensor 2 and Sensor 4 type lines.
    EXPECT_EQ(cut, 2);
}

// ---- Export as PDF -------------------------------------------------------------

TEST(ReportExport, ProposesTheDocumentsNameAddsPdfAndShowsFailures) {
    QTemporaryDir dir;
    CZO_ZivarerizDoc document;
    ASSERT_TRUE(document.SaveDocument(dir.filePath("bench.vh")).Ok);
    CReportPrinter printer;
    QStringList proposals;
    QString answer = dir.filePath("mail-me");
    // The chooser stub records each proposed path and returns whatever answer currently holds, so
    // each later ExportPdf call sees the new answer.
    printer.SetSaveFileChooser([&](QWidget*, const QString& proposal) {
        proposals << proposal;
        return answer;
    });
    QStringList warnings;
    printer.SetWarn([&](QWidget*, const QString& text) { warnings << text; });

    // The answer has no extension, so ".pdf" is added and the file is written as mail-me.pdf.
    EXPECT_TRUE(printer.ExportPdf(nullptr, &document));
    // The proposal is the document's path with .vh replaced by .pdf.
    EXPECT_EQ(proposals, QStringList{dir.filePath("bench.pdf")});
    QFile pdf(dir.filePath("mail-me.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_TRUE(warnings.isEmpty());

    // An export into a missing folder returns false, gives exactly one warning naming the path,
    // and leaves no file behind.
    answer = dir.filePath("no-such-folder/report.pdf");
    EXPECT_FALSE(printer.ExportPdf(nullptr, &document));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("no-such-folder")) << warnings[0].toStdString();
    EXPECT_FALSE(QFile::exists(answer));

    // An empty answer means the user cancelled: the call returns false and adds no warning.
    answer.clear();  // cancelled
    EXPECT_FALSE(printer.ExportPdf(nullptr, &document));
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_FALSE(printer.ExportPdf(nullptr, nullptr)) << "no document, nothing to export";
}

// ---- command-line print requests -----------------------------------------------

class PrintRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        CZO_ZivarerizDoc document;
        FillEverySection(document);
        // good.vh is a fully filled document; damaged.vh is a seven-byte file that loading must
        // reject.
        ASSERT_TRUE(document.SaveDocument(Path("good.vh")).Ok);
        QFile damaged(Path("damaged.vh"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The length is passed explicitly because the literal contains a zero byte.
        damaged.write(QByteArray("VH\x22\x11\x09\x00\x05", 7));  // cut inside the comment
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

TEST_F(PrintRequestTest, ExitStatusAndOutputForEachRequest) {
    const struct {
        const char* name;
        QStringList args;
        int status;
        bool pdfWritten;
        const char* message;  // part of stderr
    } cases[] = {
        {"export", {"--export-pdf", "out.pdf", "good.vh"}, kPrintExitOk, true, ""},
        {"damaged", {"--export-pdf", "out.pdf", "damaged.vh"}, kPrintExitFile, false, "is damaged or truncated"},
        {"missing", {"--export-pdf", "out.pdf", "none.vh"}, kPrintExitFile, false, "Cannot open file"},
        {"unwritable", {"--export-pdf", "no-dir/out.pdf", "good.vh"}, kPrintExitFile, false, "Cannot write the report"},
        {"no operand", {"--export-pdf", "out.pdf"}, kPrintExitUsage, false, "usage:"},
        {"extra", {"--print", "good.vh", "--connect"}, kPrintExitUsage, false, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // out.pdf is removed before each case, so each existence check reflects only that case.
        QFile::remove(Path("out.pdf"));
        QStringList args;
        for (const QString& a : c.args) {
            // Operands that don't start with "--" are resolved in the temporary folder, so
            // "no-dir/out.pdf" points into a folder that doesn't exist.
            args << (a.startsWith("--") ? a : Path(a));
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(CarryOutPrintRequest(args), c.status);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // An empty message is always found, so the export case puts no condition on stderr.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(QFile::exists(Path("out.pdf")), c.pdfWritten);
    }
}

TEST_F(PrintRequestTest, PrintGoesToThePrinterGivenAndADamagedFileReachesNoPrinter) {
    QPrinter printer(QPrinter::HighResolution);
    // A PDF-output QPrinter takes the print job, so the printed pages can be checked as a file.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Path("printed.pdf"));
    // Landscape is set beforehand, so the check below shows that the request itself switched the
    // job to portrait.
    printer.setPageOrientation(QPageLayout::Landscape);
    EXPECT_EQ(CarryOutPrintRequest({"--print", Path("good.vh")}, &printer), kPrintExitOk);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait) << "the job is portrait";
    QFile printed(Path("printed.pdf"));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // More than 1000 bytes is taken as evidence that a page was drawn.
    EXPECT_GT(printed.size(), 1000);

    printer.setOutputFileName(Path("damaged.pdf"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CarryOutPrintRequest({"--print", Path("damaged.vh")}, &printer), kPrintExitFile);
    ::testing::internal::GetCapturedStderr();
    // A damaged input ends with the file status and never creates the printer's output file.
    EXPECT_FALSE(QFile::exists(Path("damaged.pdf")));
}

#ifdef KB70_PRINT_PROBE
// The request as main() runs it: no application object yet and no display.
TEST_F(PrintRequestTest, RunsWithoutADisplayBeforeAnyApplicationExists) {
    // The child runs with every display variable removed, so a request that needed a display
    // connection would fail there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    auto run = [&](const QStringList& args, QByteArray* err) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(KB70_PRINT_PROBE, args);
        EXPECT_TRUE(probe.waitForFinished(60000));
        *err = probe.readAllStandardError();
        // A crash maps to -1, so it can't be taken for any exit status.
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    };
    QByteArray err;
    EXPECT_EQ(run({"--export-pdf", Path("probe.pdf"), Path("good.vh")}, &err), kPrintExitOk) << err.toStdString();
    EXPECT_TRUE(QFile::exists(Path("probe.pdf")));
    EXPECT_EQ(run({"--export-pdf", Path("bad.pdf"), Path("damaged.vh")}, &err), kPrintExitFile);
    EXPECT_TRUE(err.contains("damaged or truncated")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("bad.pdf")));
    // Given only a file operand, the probe exits with 100, the status this test takes to mean no
    // print request.
    EXPECT_EQ(run({Path("good.vh")}, &err), 100) << "no request: the window would start";
}
#endif

// ---- print preview -------------------------------------------------------------

TEST(ReportPreview, PaintsTheDocumentsPageWhenShown) {
    CZO_ZivarerizDoc document;
    FillEverySection(document);
    CReportPrinter printer;
    const auto preview = printer.CreatePreview(nullptr, &document);
    QPrinter* target = nullptr;
    // paintRequested is emitted once the shown dialog lays out its pages; the captured printer is
    // then checked for portrait.
    QObject::connect(preview.get(), &QPrintPreviewDialog::paintRequested, [&](QPrinter* p) { target = p; });
    preview->resize(900, 1000);
    preview->show();
    ASSERT_TRUE(test::WaitFor([&] { return target != nullptr; }));
    EXPECT_EQ(target->pageLayout().orientation(), QPageLayout::Portrait);
    SaveScreenshot(*preview, "print-preview");
    preview->close();
}

}  // namespace
}  // namespace kb70::gui
