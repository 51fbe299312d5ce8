#pragma once
// The printed page of the parameter report: lays the report's title, framed
// "File Information" box with its sections, and footer out on one portrait
// page of any paint device (printer, PDF writer, print preview), and paints
// it. The content comes from the core's report builder; this module only
// places it. Geometry in millimetres from the printable area's corner: 15 mm
// margins, the box down to 10 mm above the bottom margin, the footer below it.
//
// Text that would fall outside the page is not printed; a line wider than
// its room (its column, or the box) is cut with an ellipsis rather than
// running into the next column; line breaks inside a value continue on
// further lines aligned under the value.
//
// User-interface thread (fonts and metrics are Qt GUI objects). Pure
// functions; the layout owns copies of its texts.

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

#include "params/report.h"

class QPaintDevice;
class QPainter;

namespace kb70::gui {

// The two families of the page: the standard (serif) font and the font of
// the section lines (monospaced). Times New Roman and Courier New where
// installed, else their metric-compatible Liberation fonts, else the
// system's serif and monospaced fonts.
struct ReportFonts {
    QString standard;
    QString lines;

    static ReportFonts Installed();
};

struct PlacedText {
    QRectF rect;  // device pixels, origin at the printable area's corner
    QString text;
    QFont font;
    bool centred = false;  // centred in rect (the box title), else left and top
    bool elided = false;   // cut with an ellipsis to fit its room
};

struct ReportPageLayout {
    QRectF page;  // the printable area
    QRectF box;   // the frame
    QRectF band;  // the grey title band at the box's top
    qreal frame_width = 1;
    std::vector<PlacedText> texts;  // reading order: title, box title, sections, footer
    int dropped_lines = 0;          // lines that fell below the page and are not printed
};

// Lays the report out on a page of `pageSize` device pixels of `device`
// (whose resolution converts millimetres and points).
ReportPageLayout LayOutReportPage(const ParameterReport& report, const QPaintDevice& device, const QSizeF& pageSize,
                                  const ReportFonts& fonts = ReportFonts::Installed());

// Paints a laid-out page with an active painter on the same device.
void PaintReportPage(QPainter& painter, const ReportPageLayout& layout);

}  // namespace kb70::gui
