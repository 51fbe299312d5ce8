#include "gui/widgets/qt_text.h"
