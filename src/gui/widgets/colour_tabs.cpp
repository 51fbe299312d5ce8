/*
 * A tab bar that colours each tab's text by its state, and a tab widget that uses it. Recolour
 * recomputes every tab's colour. It runs whenever the colours, the current tab, the tab under the
 * mouse or the set of tabs changes.
 */
#include "gui/widgets/colour_tabs.h"

#include <QMouseEvent>

namespace kb70::gui {

// Red is the low byte: 0xC80000 is blue 200.
QColor ColourFromBgr(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

ColourTabBar::ColourTabBar(QWidget* parent) : QTabBar(parent) {
    // Mouse tracking delivers move events with no button held, which the hot tab needs.
    setMouseTracking(true);
    connect(this, &QTabBar::currentChanged, this, [this] { Recolour(); });
}

void ColourTabBar::SetTextColours(const TabTextColours& colours) {
    colours_ = colours;
    Recolour();
}

void ColourTabBar::mouseMoveEvent(QMouseEvent* event) {
    SetHot(tabAt(event->position().toPoint()));
    QTabBar::mouseMoveEvent(event);
}

void ColourTabBar::leaveEvent(QEvent* event) {
    SetHot(-1);
    QTabBar::leaveEvent(event);
}

void ColourTabBar::tabInserted(int index) {
    QTabBar::tabInserted(index);
    Recolour();
}

void ColourTabBar::SetHot(int index) {
    if (index == hot_) {
        return;
    }
    hot_ = index;
    Recolour();
}

void ColourTabBar::Recolour() {
    // Precedence is disabled, then hot, then current, then normal.
    for (int i = 0; i < count(); ++i) {
        uint32_t colour = colours_.normal;
        if (!isTabEnabled(i)) {
            colour = colours_.disabled;
        } else if (i == hot_) {
            colour = colours_.hot;
        } else if (i == currentIndex()) {
            colour = colours_.selected;
        }
        // Only tabs whose colour actually changes are set.
        if (tabTextColor(i) != ColourFromBgr(colour)) {
            setTabTextColor(i, ColourFromBgr(colour));
        }
    }
}

ColourTabWidget::ColourTabWidget(QWidget* parent) : QTabWidget(parent), bar_(new ColourTabBar(this)) {
    // QTabWidget takes a tab bar only before any tabs are added, so it is set here in the
    // constructor.
    setTabBar(bar_);
}

}  // namespace kb70::gui
