#pragma once
// The application's own artwork, drawn in code so that no binary image files
// need keeping: the lamp sheet (3 columns by 8 rows of 16-pixel cells on a
// magenta background that the lamps treat as transparent), the splash and
// About picture (270 by 287), the small logo of the main form and the About
// box, and the toolbar pictures (16 by 15) for the commands the desktop's icon
// theme has no picture for. The pictures are drawn once and kept as images.
// User-interface thread, after the application object exists.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace kb70::gui {

inline constexpr int kLampCell = 16;
inline constexpr QSize kSplashSize{270, 287};
inline constexpr QSize kToolbarIconSize{16, 15};

// Rows: red, green, yellow, blue round, then the same four square; columns:
// lit, dark, grey. Background magenta (255, 0, 255).
const QImage& LampSheet();

// The large picture of the splash window and the About box.
QPixmap SplashPicture();

// The small logo of the main form and the About box.
QPixmap LogoPicture();

// Toolbar pictures of the program's own commands, and stand-ins for the
// standard ones where the desktop has no icon theme.
enum class ToolbarPicture {
    New,
    Open,
    Save,
    Cut,
    Copy,
    Paste,
    Print,
    GlobalSetup,
    LogFile,
    Connect,
    Disconnect,
    GetVersion,
    SendParameters,
    GetParameters,
};
QIcon ToolbarIcon(ToolbarPicture picture);

}  // namespace kb70::gui
