#pragma once
// Logging categories of the regulator link.  Both default to warnings only;
// enable the trace with QT_LOGGING_RULES="kb70.link.*.debug=true" when a board
// misbehaves.  Safe to use from any thread.

#include <QLoggingCategory>

namespace kb70 {

Q_DECLARE_LOGGING_CATEGORY(lcSerialPort)  // device open, settings, reader-thread I/O
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)    // commands sent, lines sorted, time-outs

}  // namespace kb70
