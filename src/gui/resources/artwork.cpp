/*
 * Draws the program's pictures in code and caches them as images. Lamps and toolbar icons are
 * painted four times larger on a transparent canvas and then reduced. A lamp is reduced by
 * averaging each 4 by 4 block and thresholding it against magenta. An icon is reduced by smooth
 * scaling that keeps its alpha. The splash and logo are painted at their final size. The public
 * functions build each cached image once, on first call, in a function-local static. ToolbarIcon
 * prefers the desktop theme's icon and keeps the drawn one as its fallback.
 */
#include "gui/resources/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>

#include "base/identity.h"

namespace kb70::gui {

namespace {

// Background key colour of the lamp sheet, written wherever a lamp covers too little of a pixel.
constexpr QRgb kMagenta = qRgb(255, 0, 255);
// Drawing scale for lamps and icons: a 16-pixel lamp cell is drawn on a 64 by 64 canvas.
constexpr int kSupersample = 4;

// Lamp body colours: red, green, yellow, blue.
const std::array<QColor, 4> kLampColours = {QColor(232, 32, 24), QColor(24, 200, 48), QColor(250, 204, 0),
                                            QColor(40, 96, 232)};

// Multiplies each channel and truncates, clamping at 255, and drops alpha. For example, red (232,
// 32, 24) at 0.38 gives (88, 12, 9). A factor of 1.0 simply copies the colour.
QColor Scaled(const QColor& c, double factor) {
    return QColor(std::min(255, static_cast<int>(c.red() * factor)),
                  std::min(255, static_cast<int>(c.green() * factor)),
                  std::min(255, static_cast<int>(c.blue() * factor)));
}

// One lamp in a 16-pixel cell, drawn large and reduced to hard-edged pixels:
// a pixel is the lamp's colour where the lamp covers at least half of it and
// magenta elsewhere, so no pink fringe shows once magenta is made clear.
void DrawLamp(QImage& sheet, int column, int row) {
    // The canvas starts transparent, so the summed alpha below measures how much of each pixel the
    // lamp covers.
    const int big = kLampCell * kSupersample;
    QImage canvas(big, big, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        // After scaling, all drawing coordinates are in cell pixels from 0 to 16.
        p.scale(kSupersample, kSupersample);
        // Rows 0 to 3 and 4 to 7 use the same four colours; the upper half draws circles and the
        // lower half rounded squares.
        const QColor base = kLampColours[static_cast<size_t>(row % 4)];
        const bool square = row >= 4;
        QColor body;
        QColor glow;
        switch (column) {
        case 0:  // lit
            body = base;
            glow = Scaled(base, 1.0).lighter(170);
            break;
        case 1:  // dark
            body = Scaled(base, 0.38);
            glow = Scaled(base, 0.62);
            break;
        default:  // grey
            body = QColor(150, 150, 150);
            glow = QColor(205, 205, 205);
            break;
        }
        // The gradient's focus sits up and left of its centre, so the glow colour forms an
        // off-centre highlight that shades out to the body colour at the radius.
        QRadialGradient fill(QPointF(6.5, 6.0), 7.5, QPointF(5.5, 5.0));
        fill.setColorAt(0.0, glow);
        fill.setColorAt(1.0, body);
        p.setBrush(fill);
        p.setPen(QPen(QColor(40, 40, 40), 1.0));
        const QRectF shape(1.5, 1.5, 13.0, 13.0);
        if (square) {
            // The square is inset half a pixel on each side, giving a 12 by 12 body against the
            // circle's 13.
            p.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
        } else {
            p.drawEllipse(shape);
        }
        // Only a lit lamp gets the translucent white spot.
        if (column == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 190));
            p.drawEllipse(QRectF(4.0, 3.5, 4.0, 3.0));
        }
    }
    for (int y = 0; y < kLampCell; ++y) {
        for (int x = 0; x < kLampCell; ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            int a = 0;
            for (int sy = 0; sy < kSupersample; ++sy) {
                for (int sx = 0; sx < kSupersample; ++sx) {
                    const QRgb px = canvas.pixel(x * kSupersample + sx, y * kSupersample + sy);
                    r += qRed(px);
                    g += qGreen(px);
                    b += qBlue(px);
                    a += qAlpha(px);
                }
            }
            const int samples = kSupersample * kSupersample;
            // Average coverage out of 255 for the 16 samples.
            const int alpha = a / samples;
            QRgb out = kMagenta;
            // Reaching 128 needs a sum of at least 2048, so the division by a never divides by
            // zero. For example, 12 opaque samples with red 200 give r = 2400 and a = 3060, an
            // average of 191, and an output red of 2400 * 255 / 3060 = 200.
            if (alpha >= 128) {
                // Premultiplied sums: divide by the coverage to get the colour.
                out = qRgb(std::min(255, r * 255 / a), std::min(255, g * 255 / a), std::min(255, b * 255 / a));
            }
            sheet.setPixel(column * kLampCell + x, row * kLampCell + y, out);
        }
    }
}

QImage MakeLampSheet() {
    // 48 by 128 pixels with no alpha channel: magenta is the only transparency the sheet carries.
    QImage sheet(3 * kLampCell, 8 * kLampCell, QImage::Format_RGB32);
    sheet.fill(kMagenta);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 3; ++column) {
            DrawLamp(sheet, column, row);
        }
    }
    return sheet;
}

// A thermoelectric module between a hot and a cold plate.
void DrawModule(QPainter& p, const QRectF& area) {
    // Each plate takes 16 percent of the height. The gap divides the width into 13 parts, and the
    // 12 pellets are centred on marks 1 to 12 at 0.7 of a gap wide. For the splash's 160-pixel
    // area, that is a gap of about 12.3 and pellets about 8.6 wide, alternating blue and red.
    const double plate = area.height() * 0.16;
    p.setPen(QPen(QColor(60, 60, 60), 1.0));
    p.setBrush(QColor(236, 236, 232));
    p.drawRect(QRectF(area.left(), area.top(), area.width(), plate));
    p.drawRect(QRectF(area.left(), area.bottom() - plate, area.width(), plate));
    const int pellets = 6;
    const double gap = area.width() / (pellets * 2 + 1);
    for (int i = 0; i < pellets * 2; ++i) {
        const QRectF pellet(area.left() + gap * (i + 1) - gap * 0.35, area.top() + plate, gap * 0.7,
                            area.height() - 2 * plate);
        p.setBrush(i % 2 == 0 ? QColor(70, 80, 150) : QColor(150, 70, 60));
        p.drawRect(pellet);
    }
}

QImage MakeSplash() {
    // Opaque image; the gradient covers every pixel before anything else is drawn.
    QImage image(kSplashSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, kSplashSize.width(), kSplashSize.height());
    QLinearGradient sky(all.topLeft(), all.bottomLeft());
    sky.setColorAt(0.0, QColor(196, 44, 28));
    sky.setColorAt(0.45, QColor(120, 60, 120));
    sky.setColorAt(0.78, QColor(30, 90, 190));
    sky.setColorAt(1.0, QColor(20, 60, 140));
    p.fillRect(all, sky);

    QFont title = p.font();
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 22, all.width(), 40), Qt::AlignHCenter | Qt::AlignVCenter,
               QString::fromUtf8(kApplicationTitle.data(), static_cast<int>(kApplicationTitle.size())));
    QFont sub = p.font();
    sub.setPixelSize(13);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(QRectF(0, 62, all.width(), 20), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("KB70 thermoelectric regulator"));

    // The module spans x 55 to 215 and y 100 to 178, centred in the 270-pixel width.
    DrawModule(p, QRectF(55, 100, 160, 78));
    p.setPen(QPen(QColor(255, 220, 200), 2.0));
    for (int i = 0; i < 3; ++i) {  // heat rising above the hot plate
        QPainterPath wave;
        // Three waves at x 95, 135 and 175, rising from y 96 to 76, just above the top plate at y
        // 100.
        const double x = 95 + i * 40;
        wave.moveTo(x, 96);
        wave.cubicTo(x - 6, 88, x + 6, 84, x, 76);
        p.drawPath(wave);
    }

    p.setPen(QPen(QColor(255, 255, 255), 1.0));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the one-pixel frame falls on the image's outermost pixels.
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
    QFont version = p.font();
    version.setPixelSize(11);
    p.setFont(version);
    p.setPen(QColor(235, 235, 255));
    // Right-aligned 8 pixels from the edge, in a row from y 270 to 284, inside the 287-pixel
    // height.
    p.drawText(QRectF(0, 270, all.width() - 8, 14), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromUtf8(kVersionText.data(), static_cast<int>(kVersionText.size())));
    return image;
}

QImage MakeLogo() {
    const QSize size(56, 36);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, size.height()));
    fill.setColorAt(0.0, QColor(200, 50, 30));
    fill.setColorAt(1.0, QColor(30, 80, 190));
    p.setBrush(fill);
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    // Half-pixel inset as for the splash frame, so the outline is not cut at the image edge.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    QFont font = p.font();
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, QStringLiteral("KB70"));
    return image;
}

// Toolbar pictures are drawn on a 16 by 15 grid, four times larger.
QPixmap DrawIcon(ToolbarPicture picture) {
    // 64 by 60 canvas, so that the smooth scaling at the end produces soft edges at 16 by 15.
    const QSize big = kToolbarIconSize * kSupersample;
    QImage canvas(big, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(kSupersample, kSupersample);
        const QPen outline(QColor(40, 40, 40), 1.0);
        const QColor paper(250, 250, 245);
        // A paper sheet with the common outline; it also leaves pen and brush set for the drawing
        // that follows.
        auto sheet = [&](const QRectF& r) {
            p.setPen(outline);
            p.setBrush(paper);
            p.drawRect(r);
        };
        switch (picture) {
        case ToolbarPicture::New:
            sheet(QRectF(3.5, 1.5, 9, 12));
            break;
        case ToolbarPicture::Open:
            p.setPen(outline);
            p.setBrush(QColor(240, 200, 90));
            p.drawRect(QRectF(1.5, 4.5, 12, 8));
            p.drawRect(QRectF(1.5, 3.0, 5, 1.5));
            break;
        case ToolbarPicture::Save:
            p.setPen(outline);
            p.setBrush(QColor(60, 90, 170));
            p.drawRect(QRectF(2.5, 1.5, 11, 12));
            p.setBrush(paper);
            p.drawRect(QRectF(4.5, 2.0, 7, 4.5));
            break;
        case ToolbarPicture::Cut:
            p.setPen(QPen(QColor(40, 40, 40), 1.2));
            p.drawLine(QPointF(4, 2), QPointF(10, 10));
            p.drawLine(QPointF(12, 2), QPointF(6, 10));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2.5, 9.5, 3.5, 3.5));
            p.drawEllipse(QRectF(10.0, 9.5, 3.5, 3.5));
            break;
        case ToolbarPicture::Copy:
            sheet(QRectF(1.5, 1.5, 8, 9));
            sheet(QRectF(6.5, 4.5, 8, 9));
            break;
        case ToolbarPicture::Paste:
            p.setPen(outline);
            p.setBrush(QColor(170, 120, 70));
            p.drawRect(QRectF(2.5, 2.5, 10, 11));
            sheet(QRectF(6.5, 5.5, 7, 8));
            break;
        case ToolbarPicture::Print:
            sheet(QRectF(4.5, 1.5, 7, 5));
            p.setBrush(QColor(160, 160, 160));
            p.drawRect(QRectF(1.5, 6.5, 13, 5));
            sheet(QRectF(4.5, 10.5, 7, 3));
            break;
        case ToolbarPicture::GlobalSetup: {
            p.setPen(outline);
            p.setBrush(QColor(150, 150, 160));
            QPainterPath gear;
            // Eight tooth circles of radius 1.6, placed 6 from the centre every 45 degrees.
            // Together with the body of radius 5, simplified() merges them into one outline
            // without the overlaps showing. The paper hole of radius 2 is drawn on top.
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                const QPointF c(8 + 6 * std::cos(a), 7.5 + 6 * std::sin(a));
                gear.addEllipse(c, 1.6, 1.6);
            }
            gear.addEllipse(QPointF(8, 7.5), 5, 5);
            p.drawPath(gear.simplified());
            p.setBrush(paper);
            p.drawEllipse(QPointF(8, 7.5), 2, 2);
            break;
        }
        case ToolbarPicture::LogFile:
            sheet(QRectF(2.5, 1.5, 9, 12));
            p.setPen(QPen(QColor(90, 90, 90), 0.8));
            for (int i = 0; i < 4; ++i) {
                // Four text lines on the sheet, 2.2 apart, at y 4, 6.2, 8.4 and 10.6.
                p.drawLine(QPointF(4, 4 + 2.2 * i), QPointF(10, 4 + 2.2 * i));
            }
            p.setPen(outline);
            p.setBrush(QColor(220, 30, 30));
            p.drawEllipse(QPointF(12, 11), 2.6, 2.6);
            break;
        case ToolbarPicture::Connect:
        case ToolbarPicture::Disconnect: {
            const bool joined = picture == ToolbarPicture::Connect;
            p.setPen(QPen(QColor(40, 40, 40), 1.2));
            p.drawLine(QPointF(0.5, 7.5), QPointF(4, 7.5));
            p.drawLine(QPointF(12, 7.5), QPointF(15.5, 7.5));
            p.setBrush(joined ? QColor(40, 170, 60) : QColor(200, 60, 40));
            p.setPen(outline);
            // Connected, the blocks span 3.5 to 7.5 and 8.5 to 12.5 with a gap of 1. Disconnected,
            // each moves 1.5 outward to 2 to 6 and 10 to 14, a gap of 4.
            const double shift = joined ? 0.0 : 1.5;
            p.drawRect(QRectF(3.5 - shift, 4.5, 4, 6));
            p.drawRect(QRectF(8.5 + shift, 4.5, 4, 6));
            break;
        }
        case ToolbarPicture::GetVersion:
            p.setPen(outline);
            p.setBrush(QColor(60, 110, 200));
            p.drawEllipse(QRectF(1.5, 1.0, 13, 13));
            p.setPen(QPen(Qt::white, 1.8));
            p.drawLine(QPointF(8, 6.5), QPointF(8, 11.5));
            p.drawPoint(QPointF(8, 4));
            break;
        case ToolbarPicture::SendParameters:
        case ToolbarPicture::GetParameters: {
            const bool send = picture == ToolbarPicture::SendParameters;
            p.setPen(outline);
            p.setBrush(QColor(60, 60, 60));
            // Sending puts the board on the right with the arrow pointing into it. The shaft runs
            // from x 1 to 6 and the tip reaches x 10, beside the board starting at 10.5. Getting
            // mirrors this with the board from 0.5 to 5.5 and the tip at 6.
            p.drawRect(QRectF(send ? 10.5 : 0.5, 3.5, 5, 8));  // the board
            p.setBrush(send ? QColor(40, 160, 60) : QColor(40, 110, 210));
            QPainterPath arrow;
            const double dir = send ? 1.0 : -1.0;
            const double x0 = send ? 1.0 : 15.0;
            arrow.moveTo(x0, 6);
            arrow.lineTo(x0 + dir * 5, 6);
            arrow.lineTo(x0 + dir * 5, 3.5);
            arrow.lineTo(x0 + dir * 9, 7.5);
            arrow.lineTo(x0 + dir * 5, 11.5);
            arrow.lineTo(x0 + dir * 5, 9);
            arrow.lineTo(x0, 9);
            arrow.closeSubpath();
            p.drawPath(arrow);
            break;
        }
        }
    }
    return QPixmap::fromImage(canvas.scaled(kToolbarIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Freedesktop icon names for the seven standard commands; the program's own commands return null
// and always use the drawn picture.
const char* ThemeName(ToolbarPicture picture) {
    switch (picture) {
    case ToolbarPicture::New:
        return "document-new";
    case ToolbarPicture::Open:
        return "document-open";
    case ToolbarPicture::Save:
        return "document-save";
    case ToolbarPicture::Cut:
        return "edit-cut";
    case ToolbarPicture::Copy:
        return "edit-copy";
    case ToolbarPicture::Paste:
        return "edit-paste";
    case ToolbarPicture::Print:
        return "document-print";
    default:
        return nullptr;
    }
}

}  // namespace

const QImage& LampSheet() {
    // Built on the first call and kept for the program's run.
    static const QImage sheet = MakeLampSheet();
    return sheet;
}

// Kept as images: a pixmap must not outlive the application object.
QPixmap SplashPicture() {
    static const QImage picture = MakeSplash();
    return QPixmap::fromImage(picture);
}

QPixmap LogoPicture() {
    static const QImage picture = MakeLogo();
    return QPixmap::fromImage(picture);
}

QIcon ToolbarIcon(ToolbarPicture picture) {
    // The drawn picture is made on every call, even when the theme supplies an icon, because it is
    // the fallback passed to fromTheme.
    const QIcon own(DrawIcon(picture));
    const char* theme = ThemeName(picture);
    if (theme == nullptr) {
        return own;
    }
    return QIcon::fromTheme(QString::fromLatin1(theme), own);
}

}  // namespace kb70::gui
