/*
 * Registers RuntimeRecord for queued delivery and copies the status text into a QString, since a
 * string_view owns nothing.
 */
#include "gui/shell/gui_runtime_sink.h"

#include "gui/widgets/qt_text.h"

namespace kb70::gui {

GuiRuntimeSink::GuiRuntimeSink(QObject* parent) : QObject(parent) { qRegisterMetaType<kb70::RuntimeRecord>(); }

void GuiRuntimeSink::ShowStatus(std::string_view text) { emit StatusRequested(ToQString(text)); }

}  // namespace kb70::gui
