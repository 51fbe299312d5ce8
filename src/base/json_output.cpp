#include "base/json_output.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QDateTime>
#include <QJsonDocument>

namespace kb70 {

std::string JsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonValue JsonFloat(float value) {
    if (!std::isfinite(value)) {
        return QJsonValue(QJsonValue::Null);
    }
    // The float's shortest text read as a double: the double QJsonDocument
    // then prints with its own shortest digits, which are the same.
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) {
        return static_cast<double>(value);
    }
    double wide = 0;
    std::from_chars(text, end, wide);
    return wide;
}

QString JsonTimestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString JsonHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return QString::fromLatin1(text);
}

}  // namespace kb70
