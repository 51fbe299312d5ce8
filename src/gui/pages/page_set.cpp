#include "gui/pages/page_set.h"

#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/placeholder_page.h"
#include "gui/pages/runtime_page.h"

namespace kb70::gui {

namespace {

template <class Page>
std::unique_ptr<CPage> Make(QWidget* parent) {
    return std::make_unique<Page>(parent);
}

std::unique_ptr<CPage> FanPlaceholder(QWidget* parent) {
    return std::make_unique<PlaceholderPage>(QStringLiteral("Fan"), parent);
}
std::unique_ptr<CPage> SensorPlaceholder(QWidget* parent) {
    return std::make_unique<PlaceholderPage>(QStringLiteral("Sensor"), parent);
}
std::unique_ptr<CPage> RegulatorPlaceholder(QWidget* parent) {
    return std::make_unique<PlaceholderPage>(QStringLiteral("Regulator"), parent);
}

}  // namespace

const std::array<PageSpec, kPageCount>& PageTable() {
    static const std::array<PageSpec, kPageCount> table = {{
        {PageIndex::Base, "Base", &Make<CBaseViewDlg>},
        {PageIndex::Runtime, "Runtime", &Make<CRuntimeViewDlg>},
        {PageIndex::Alarm, "Alarm", &Make<CAlarmViewDlg>},
        {PageIndex::Fan, "Fan", &FanPlaceholder},
        {PageIndex::Sensor, "Sensor", &SensorPlaceholder},
        {PageIndex::Regulator, "Regulator", &RegulatorPlaceholder},
    }};
    return table;
}

}  // namespace kb70::gui
