#pragma once
// LocalFileDrops hands a local file dragged onto any control of a window to
// the window's own drop handling, which opens it as a document: a file
// dropped on the Notes box or a number field opens like a drop anywhere else,
// instead of being pasted there as its "file:///..." text. Other drags (plain text onto
// the Notes box) are left to the control they land on.
//
// An application-wide event filter (drag events go straight to the control
// under the pointer). User-interface thread; one per window, owned by it.

#include <QObject>
#include <QWidget>

#include <functional>

class QDropEvent;
class QMimeData;

namespace kb70::gui {

class LocalFileDrops final : public QObject {
    Q_OBJECT

public:
    // `open` is the window's handling of a drop on itself.
    LocalFileDrops(QWidget& window, std::function<void(QDropEvent*)> open);
    ~LocalFileDrops() override;

    // Whether a drag carries a local file (its first URL).
    static bool CarriesLocalFile(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::function<void(QDropEvent*)> open_;
};

}  // namespace kb70::gui
