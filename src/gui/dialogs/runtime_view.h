#pragma once
// CRuntimeView: the floating "RuntimeData" window that mirrors the runtime
// graph at any size: a chart and, right of it, the channel names in their
// colours. Resizable down to 300 x 250; the chart takes the room, the list
// keeps its width. Hidden at start; shown and hidden by its owner (the
// Runtime page), which feeds its chart. Closing it only hides it. Each time
// it is shown it lies inside the available area of its owner's screen (the
// first time centred over the owner's window), made smaller if it must.
//
// User-interface thread only. Owns its widgets (Qt parent ownership).

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>

#include "params/channels.h"

class QListWidget;

namespace kb70::gui {

class CTScopeCtrl;

class CRuntimeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinWidth = 300;
    static constexpr int kMinHeight = 250;

    // `parent` owns the window; it stays a top-level window of its own.
    explicit CRuntimeView(QWidget* parent = nullptr);

    CTScopeCtrl& Chart() { return *chart_; }
    QListWidget& List() { return *list_; }

    // The names in the channel colours on the background colour.
    void SetColours(const std::array<uint32_t, kChartColourCount>& colours);
    // Names of channels that are not drawn are shown dimmed.
    void SetChannelsEnabled(const std::array<bool, kChannelCount>& enabled);

    void setVisible(bool visible) override;

signals:
    // The window was shown (true) or hidden (false).
    void visibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void PaintRows();
    // Moves (and if need be shrinks) the window into its screen's available area.
    void PlaceOnScreen();
    // The window manager's frame around the window; estimated until it is known.
    QMargins FrameMargins() const;

    CTScopeCtrl* chart_;
    QListWidget* list_;
    std::array<uint32_t, kChartColourCount> colours_ = kDefaultChartColours;
    std::array<bool, kChannelCount> enabled_{};
    bool placed_ = false;
};

// `frame` moved, and shrunk to no less than `minimum`, so that it lies inside
// `available` (its top left corner stays visible when it cannot fit).
QRect FitInside(const QRect& frame, const QRect& available, const QSize& minimum);

}  // namespace kb70::gui
