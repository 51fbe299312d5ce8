// Stands in for the application's main() in the print request tests: carries
// out a print request before any application object exists, else exits 100
// (where the window would start).

#include "gui/print/print_request.h"

int main(int argc, char** argv) {
    if (const auto status = kb70::gui::RunPrintRequest(argc, argv)) {
        return *status;
    }
    return 100;
}
