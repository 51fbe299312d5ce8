#pragma once
// The tab control of the main form with coloured tab texts: the selected tab,
// the other tabs, a disabled tab and the tab under the mouse each have their
// own text colour (0x00BBGGRR values). A widget of the user-interface thread.

#include <QColor>
#include <QTabBar>
#include <QTabWidget>

#include <cstdint>

namespace kb70::gui {

// 0x00BBGGRR to a colour.
QColor ColourFromBgr(uint32_t bgr);

struct TabTextColours {
    uint32_t selected = 0xC80000;  // blue 200
    uint32_t normal = 0x646464;    // grey 100
    uint32_t disabled = 0xFFFFFF;  // white
    uint32_t hot = 0xFF0000;       // blue 255, under the mouse
};

class ColourTabBar : public QTabBar {
    Q_OBJECT

public:
    explicit ColourTabBar(QWidget* parent = nullptr);

    void SetTextColours(const TabTextColours& colours);
    // The colour a tab's text has now.
    QColor TextColourOf(int index) const { return tabTextColor(index); }
    int HotTab() const { return hot_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void tabInserted(int index) override;

private:
    void Recolour();
    void SetHot(int index);

    TabTextColours colours_;
    int hot_ = -1;
};

class ColourTabWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit ColourTabWidget(QWidget* parent = nullptr);
    ColourTabBar& Bar() { return *bar_; }

private:
    ColourTabBar* bar_;
};

}  // namespace kb70::gui
