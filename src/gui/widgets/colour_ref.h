#pragma once
// The settings' colour values (0x00BBGGRR, red in the low byte) to and from
// QColor. Pure functions, any thread.

#include <QColor>

#include <cstdint>

namespace kb70::gui {

inline QColor ColourFromRef(uint32_t bbggrr) {
    return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                  static_cast<int>((bbggrr >> 16) & 0xFF));
}

inline uint32_t ColourToRef(const QColor& colour) {
    return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
           (static_cast<uint32_t>(colour.blue()) << 16);
}

}  // namespace kb70::gui
