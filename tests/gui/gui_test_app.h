#pragma once
// The application object of a widget test process: the one QApplication
// that the suites' main() (gui_test_main.cpp) makes before any test runs.
// Header-only; test thread only.

#include <QApplication>

namespace kb70::gui::test {

inline QApplication& GuiApplication() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

}  // namespace kb70::gui::test
