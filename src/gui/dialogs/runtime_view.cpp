/*
 * Builds the runtime window: a chart that stretches and a fixed-width list with one row per
 * channel, row i being kChannelInfo[i]. PaintRows colours the rows from colours_ and enabled_ and
 * runs again whenever either is set. Showing a hidden window passes through setVisible, which
 * first places it; FrameMargins and FitInside turn the client geometry into a frame kept inside
 * the screen's available area.
 */
#include "gui/dialogs/runtime_view.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "gui/widgets/chart_list_delegate.h"
#include "gui/widgets/colour_ref.h"
#include "gui/widgets/qt_text.h"
#include "gui/widgets/scope_ctrl.h"

namespace kb70::gui {

CRuntimeView::CRuntimeView(QWidget* parent)
    : QWidget(parent, Qt::Window),
      chart_(new CTScopeCtrl(this)),
      list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("RuntimeData"));
    setObjectName(QStringLiteral("RuntimeData"));
    setMinimumSize(kMinWidth, kMinHeight);

    list_->setItemDelegate(new ChartListDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int widest = 0;
    for (const ChannelInfo& info : kChannelInfo) {
        auto* item = new QListWidgetItem(ToQString(info.Name), list_);
        item->setTextAlignment(Qt::AlignCenter);
        item->setToolTip(ToQString(info.Description));
        widest = std::max(widest, list_->fontMetrics().horizontalAdvance(item->text()));
    }
    // Fixed at the widest name plus both frame borders, a scroll bar's width and 16 pixels, so the
    // list never widens and the chart (stretch 1) takes any extra space.
    list_->setFixedWidth(widest + 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                         16);
    for (std::size_t i = 0; i < enabled_.size(); ++i) {
        enabled_[i] = kChannelInfo[i].DefaultEnabled;
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addWidget(chart_, 1);
    layout->addWidget(list_, 0);
    resize(640, 360);
    PaintRows();
}

void CRuntimeView::SetColours(const std::array<uint32_t, kChartColourCount>& colours) {
    colours_ = colours;
    PaintRows();
}

void CRuntimeView::SetChannelsEnabled(const std::array<bool, kChannelCount>& enabled) {
    enabled_ = enabled;
    PaintRows();
}

void CRuntimeView::PaintRows() {
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, ColourFromRef(colours_[kChartColourBackground]));
    list_->setPalette(palette);
    // Both bounds are checked, so a list shorter than kChannelCount is painted only as far as it
    // goes.
    for (int i = 0; i < kChannelCount && i < list_->count(); ++i) {
        QColor colour = ColourFromRef(colours_[static_cast<std::size_t>(kChartColourFirstChannel + i)]);
        QFont font = list_->font();
        if (!enabled_[static_cast<std::size_t>(i)]) {
            // A channel not drawn keeps its colour, at alpha 140 of 255 and in italics.
            colour.setAlpha(140);
            font.setItalic(true);
        }
        list_->item(i)->setForeground(colour);
        list_->item(i)->setFont(font);
    }
}

void CRuntimeView::setVisible(bool visible) {
    // Placed only on a change from hidden to shown, before Qt shows it; calls while already shown
    // leave it where the operator moved it.
    if (visible && !isVisible()) {
        PlaceOnScreen();
    }
    QWidget::setVisible(visible);
}

QMargins CRuntimeView::FrameMargins() const {
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    // Before the first showing geometry and frameGeometry are equal and the margins are null; then
    // a 4-pixel border with the style's title bar on top is assumed.
    if (!known.isNull()) {
        return known;
    }
    constexpr int kBorder = 4;
    return {kBorder, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + kBorder, kBorder, kBorder};
}

void CRuntimeView::PlaceOnScreen() {
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
    if (screen == nullptr) {
        return;
    }
    const QMargins margins = FrameMargins();
    QRect frame = geometry().marginsAdded(margins);
    // Centred only the first time; later showings keep the last position and are only pulled
    // inside the screen.
    if (!placed_) {
        frame.moveCenter(owner != nullptr ? owner->frameGeometry().center() : screen->availableGeometry().center());
        placed_ = true;
    }
    // The 300 x 250 client minimum grown by the frame, so a shrunk frame still leaves that much
    // inside.
    const QSize minimum = minimumSize().grownBy(margins);
    setGeometry(FitInside(frame, screen->availableGeometry(), minimum).marginsRemoved(margins));
}

QRect FitInside(const QRect& frame, const QRect& available, const QSize& minimum) {
    const QSize size(std::max(std::min(frame.width(), available.width()), minimum.width()),
                     std::max(std::min(frame.height(), available.height()), minimum.height()));
    // right() + 1 is the first column past the area. Example: area 0..1919, frame left 1500, width
    // 800 gives min(1500, 1120) = 1120; a frame 2000 wide gets width 1920 and left 0 through the
    // outer max.
    const int left = std::max(std::min(frame.left(), available.right() + 1 - size.width()), available.left());
    const int top = std::max(std::min(frame.top(), available.bottom() + 1 - size.height()), available.top());
    return {QPoint(left, top), size};
}

void CRuntimeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit visibilityChanged(true);
}

void CRuntimeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}

}  // namespace kb70::gui
