#pragma once
// JSON texts of the program's machine-readable output (kb70ctl --json, the
// broker bridge's payloads): compact objects built with QtCore's
// QJsonObject. Numbers from single-precision values are written with the
// fewest digits that read back to the same float (0.1, not
// 0.10000000149011612); times are local ISO 8601 with milliseconds and the
// offset from UTC. Pure helpers; callable from any thread.

#include <cstdint>
#include <string>

#include <QJsonObject>
#include <QJsonValue>

namespace kb70 {

// The object as one line of compact JSON (no line end).
std::string JsonLine(const QJsonObject& object);

// A float as a JSON number with its shortest round-trip digits; infinities
// and NaN (which JSON cannot hold) as null.
QJsonValue JsonFloat(float value);

// "2026-03-14T15:09:26.535+01:00", now.
QString JsonTimestamp();

// "0x00000084"
QString JsonHex(uint32_t value);

}  // namespace kb70
