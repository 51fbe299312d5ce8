/*
 * Watches drag and drop events for the whole application and sends those carrying a local file
 * over any child control of one window to that window's drop handler. The filter is installed in
 * the constructor and removed in the destructor, so the redirection lasts exactly as long as this
 * object, which the window owns as a child.
 */
#include "gui/shell/file_drops.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace kb70::gui {

LocalFileDrops::LocalFileDrops(QWidget& window, std::function<void(QDropEvent*)> open)
    : QObject(&window),
      window_(window),
      open_(std::move(open)) {
    QCoreApplication::instance()->installEventFilter(this);
}

LocalFileDrops::~LocalFileDrops() { QCoreApplication::instance()->removeEventFilter(this); }

bool LocalFileDrops::CarriesLocalFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    // Only the first URL is checked, so a drag whose first item is a web link is not taken even if
    // later items are files.
    return !urls.isEmpty() && urls.constFirst().isLocalFile();
}

bool LocalFileDrops::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // The window itself is passed over so that its own dragEnterEvent and dropEvent handle it, and
    // the handler is not called twice for one drop.
    if (widget == nullptr || widget == &window_ || widget->window() != &window_) {
        return false;  // the window's own drops, and other windows', go their usual way
    }
    auto* drop = static_cast<QDropEvent*>(event);
    if (!CarriesLocalFile(drop->mimeData())) {
        return false;
    }
    // Returning true keeps the control from also getting the event, so the Notes box does not
    // paste the file's URL text.
    if (type == QEvent::Drop) {
        open_(drop);
    } else {
        drop->acceptProposedAction();
    }
    return true;
}

}  // namespace kb70::gui
