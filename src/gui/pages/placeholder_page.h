#pragma once
// An empty tab for a page that is not built yet: it shows a short note and
// takes nothing from the record. User-interface thread.

#include <QString>

#include "gui/pages/page.h"

namespace kb70::gui {

class PlaceholderPage : public CPage {
    Q_OBJECT

public:
    PlaceholderPage(const QString& name, QWidget* parent = nullptr);

protected:
    void LoadFromRecord() override {}
};

}  // namespace kb70::gui
