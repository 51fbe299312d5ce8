#include "gui/print/report_page.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "gui/widgets/qt_text.h"

namespace kb70::gui {

namespace {

constexpr qreal kMmPerInch = 25.4;
constexpr qreal kTitlePt = 18;
constexpr qreal kHeadingPt = 12;
constexpr qreal kLinePt = 9;
constexpr qreal kFooterPt = 8;
constexpr qreal kBoxTitlePt = 8;
constexpr qreal kBoxGapInch = 0.01;       // between the title and the box
constexpr qreal kFooterDownInch = 0.1;    // footer row below its mark
constexpr qreal kBandHeightFactor = 1.5;  // band height in box-title text heights
constexpr qreal kColumnGapMm = 1;         // kept free before the next column's heading
constexpr qreal kFrameWidthPt = 0.25;     // one pixel of a 300 dpi printer
const QColor kBandColour(0xD9, 0xD9, 0xD9);

QString PickFamily(const QStringList& wanted, QFont::StyleHint fallback) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    QFont font;
    font.setStyleHint(fallback);
    return QFontInfo(font).family();
}

QFont MakeFont(const QString& family, qreal points, bool bold) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Splits at line breaks ("\r\n", "\n", "\r"); the text without one is one part.
QStringList HardLines(const QString& text) {
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

class PageBuilder {
public:
    PageBuilder(const QPaintDevice& device, const QSizeF& size, ReportPageLayout& out)
        : device_(device),
          out_(out),
          dpi_x_(device.logicalDpiX()),
          dpi_y_(device.logicalDpiY()) {
        out_.page = QRectF(QPointF(0, 0), size);
    }

    qreal X(qreal mm) const { return mm / kMmPerInch * dpi_x_; }
    qreal Y(qreal mm) const { return mm / kMmPerInch * dpi_y_; }
    qreal YInch(qreal inch) const { return inch * dpi_y_; }
    qreal Points(qreal pt) const { return pt / 72.0 * dpi_y_; }

    qreal Height(const QFont& font) const { return QFontMetricsF(font, &device_).height(); }

    // Places one single-line text at (x, top) cut to `room` pixels; returns
    // the row below it. Text below the page is counted, not placed.
    qreal Place(const QString& text, const QFont& font, qreal x, qreal top, qreal room) {
        const QFontMetricsF metrics(font, &device_);
        const qreal height = metrics.height();
        if (top + height > out_.page.bottom()) {
            ++out_.dropped_lines;
            return top + height;
        }
        PlacedText placed;
        placed.font = font;
        placed.text = text;
        if (metrics.horizontalAdvance(text) > room) {
            placed.text = metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(room, 0));
            placed.elided = true;
        }
        placed.rect = QRectF(x, top, metrics.horizontalAdvance(placed.text), height);
        out_.texts.push_back(std::move(placed));
        return top + height;
    }

    // Places text wrapped into `width` (at word boundaries, or anywhere in a
    // word longer than the width); returns the row below it.
    qreal PlaceWrapped(const QString& text, const QFont& font, qreal x, qreal top, qreal width) {
        QTextLayout layout(text, font, &device_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (lines.isEmpty()) {
            lines.push_back(QString());
        }
        for (const QString& line : lines) {
            top = Place(line, font, x, top, width);
        }
        return top;
    }

private:
    const QPaintDevice& device_;
    ReportPageLayout& out_;
    const qreal dpi_x_;
    const qreal dpi_y_;
};

// Where one section goes: its heading's row and the row below its last line.
struct SectionRows {
    qreal top = 0;
    qreal bottom = 0;
};

}  // namespace

ReportFonts ReportFonts::Installed() {
    return {PickFamily({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")}, QFont::Serif),
            PickFamily({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")}, QFont::Monospace)};
}

ReportPageLayout LayOutReportPage(const ParameterReport& report, const QPaintDevice& device, const QSizeF& pageSize,
                                  const ReportFonts& fonts) {
    ReportPageLayout out;
    PageBuilder page(device, pageSize, out);

    const qreal top = page.Y(kReportMarginMm);
    const qreal left = page.X(kReportMarginMm);
    const qreal right = pageSize.width() - page.X(kReportMarginMm);
    const qreal bottom = pageSize.height() - page.Y(kReportMarginMm);

    const QFont titleFont = MakeFont(fonts.standard, kTitlePt, true);
    const QFont headingFont = MakeFont(fonts.standard, kHeadingPt, true);
    const QFont lineFont = MakeFont(fonts.lines, kLinePt, false);
    const QFont footerFont = MakeFont(fonts.standard, kFooterPt, false);
    const QFont boxTitleFont = MakeFont(fonts.standard, kBoxTitlePt, true);

    // Title, wrapped to the width between the margins.
    const qreal titleBottom = page.PlaceWrapped(ToQString(report.Title), titleFont, left, top, right - left);

    // The box and its title band.
    out.box = QRectF(QPointF(left, titleBottom + page.YInch(kBoxGapInch)),
                     QPointF(right, bottom - page.Y(kReportBoxBottomGapMm)));
    out.band = QRectF(out.box.left(), out.box.top(), out.box.width(),
                      std::round(page.Height(boxTitleFont) * kBandHeightFactor));
    // A page too short for the box still gets its title band.
    out.box.setBottom(std::max(out.box.bottom(), out.band.bottom()));
    out.frame_width = std::max<qreal>(1, page.Points(kFrameWidthPt));
    {
        PlacedText boxTitle;
        boxTitle.rect = out.band;
        boxTitle.text = ToQString(kReportBoxTitle);
        boxTitle.font = boxTitleFont;
        boxTitle.centred = true;
        out.texts.push_back(std::move(boxTitle));
    }

    // Rows of every section first (they do not depend on widths), so that a
    // line can be kept out of the column to its right.
    const qreal headingHeight = page.Height(headingFont);
    const qreal lineHeight = page.Height(lineFont);
    const qreal firstRow = out.band.bottom() + page.Y(kReportFirstRowMm);
    const std::size_t count = report.Sections.size();
    std::vector<std::vector<QStringList>> parts(count);
    std::vector<SectionRows> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ReportSection& section = report.Sections[i];
        qreal start = firstRow;
        if (!section.StartsBelow.empty()) {
            start = 0;
            for (const int above : section.StartsBelow) {
                if (above >= 0 && static_cast<std::size_t>(above) < i) {
                    start = std::max(start, rows[static_cast<std::size_t>(above)].bottom);
                }
            }
            start += page.Y(kReportSectionGapMm);
        }
        int lineCount = 0;
        for (const std::string& line : section.Lines) {
            parts[i].push_back(HardLines(ToQString(line)));
            lineCount += static_cast<int>(parts[i].back().size());
        }
        rows[i] = {start, start + headingHeight + lineCount * lineHeight};
    }

    for (std::size_t i = 0; i < count; ++i) {
        const ReportSection& section = report.Sections[i];
        // The room ends at the heading of the nearest column to the right that
        // shares rows with this section, else at the box's inner edge.
        qreal limit = out.box.right() - page.X(kColumnGapMm);
        for (std::size_t j = 0; j < count; ++j) {
            const ReportSection& other = report.Sections[j];
            const bool sharesRows = rows[j].top < rows[i].bottom && rows[i].top < rows[j].bottom;
            if (j != i && other.ColumnMm > section.ColumnMm && sharesRows) {
                limit = std::min(limit, out.box.left() + page.X(other.ColumnMm + kReportHeadingXMm - kColumnGapMm));
            }
        }
        const qreal headingX = out.box.left() + page.X(section.ColumnMm + kReportHeadingXMm);
        const qreal lineX = out.box.left() + page.X(section.ColumnMm + kReportLineXMm);
        qreal row = page.Place(ToQString(section.Heading), headingFont, headingX, rows[i].top, limit - headingX);
        const QFontMetricsF lineMetrics(lineFont, &device);
        for (const QStringList& line : parts[i]) {
            // Continuations of a value that holds line breaks go under the value.
            const qsizetype colon = line.front().indexOf(QLatin1String(" : "));
            qreal indent = colon >= 0 ? lineMetrics.horizontalAdvance(line.front().left(colon + 3)) : 0;
            if (lineX + indent >= limit) {
                indent = 0;
            }
            for (qsizetype k = 0; k < line.size(); ++k) {
                const qreal x = k == 0 ? lineX : lineX + indent;
                row = page.Place(line[k], lineFont, x, row, limit - x);
            }
        }
    }

    // Footer below the box.
    const qreal footerTop = bottom - page.Y(kReportFooterAboveMm) + page.YInch(kFooterDownInch);
    page.Place(ToQString(report.Footer), footerFont, left, footerTop, right - left);
    return out;
}

void PaintReportPage(QPainter& painter, const ReportPageLayout& layout) {
    painter.save();
    painter.setClipRect(layout.page);
    painter.fillRect(layout.band, kBandColour);
    painter.setPen(QPen(Qt::black, layout.frame_width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(layout.box);
    for (const PlacedText& text : layout.texts) {
        painter.setFont(text.font);
        const int flags =
            Qt::TextSingleLine | Qt::TextDontClip | (text.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
        painter.drawText(text.rect, flags, text.text);
    }
    painter.restore();
}

}  // namespace kb70::gui
