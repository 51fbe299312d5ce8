// zo_zivareriz: the desktop application for the KB70 regulator board.

#include "gui/shell/application.h"

int main(int argc, char** argv) { return kb70::gui::CZO_ZivarerizApp::Run(argc, argv); }
