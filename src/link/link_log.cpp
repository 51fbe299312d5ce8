/*
 * Defines the link's two logging categories, both showing warnings and worse by default.
 */
#include "link/link_log.h"

namespace kb70 {

Q_LOGGING_CATEGORY(lcSerialPort, "kb70.link.port", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProtocol, "kb70.link.protocol", QtWarningMsg)

}  // namespace kb70
