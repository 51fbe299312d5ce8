#pragma once
// Conversions between the core's UTF-8 std::string texts and QString, for the
// widgets that show them. Pure functions, any thread.

#include <QString>

#include <string>
#include <string_view>

namespace kb70::gui {

inline QString ToQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace kb70::gui
