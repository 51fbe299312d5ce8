/*
 * Builds the fixed table that pairs each main-form tab index with its label and a page factory.
 * The table is a function-local static built on the first call, and callers create each page
 * through its function pointer.
 */
#include "gui/pages/page_set.h"

#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/fan_page.h"
#include "gui/pages/regulator_page.h"
#include "gui/pages/runtime_page.h"
#include "gui/pages/sensor_page.h"

namespace kb70::gui {

namespace {

// Each instantiation gives its table entry a plain function pointer of the same signature that
// returns the new page as its CPage base.
template <class Page>
std::unique_ptr<CPage> Make(QWidget* parent) {
    return std::make_unique<Page>(parent);
}

}  // namespace

const std::array<PageSpec, kPageCount>& PageTable() {
    static const std::array<PageSpec, kPageCount> table = {{
        {PageIndex::Base, "Base", &Make<CBaseViewDlg>},
        {PageIndex::Runtime, "Runtime", &Make<CRuntimeViewDlg>},
        {PageIndex::Alarm, "Alarm", &Make<CAlarmViewDlg>},
        {PageIndex::Fan, "Fan", &Make<CFanViewDlg>},
        {PageIndex::Sensor, "Sensor", &Make<CSensorViewDlg>},
        {PageIndex::Regulator, "Regulator", &Make<CRegViewDlg>},
    }};
    return table;
}

}  // namespace kb70::gui
