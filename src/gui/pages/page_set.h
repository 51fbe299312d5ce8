#pragma once
// The six tabs of the main form in order, each with its label and the
// function that builds its page (page_set.cpp). User-interface thread.

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

#include "gui/pages/page.h"

namespace kb70::gui {

struct PageSpec {
    PageIndex index;
    const char* label;
    std::unique_ptr<CPage> (*create)(QWidget* parent);
};

const std::array<PageSpec, kPageCount>& PageTable();

}  // namespace kb70::gui
