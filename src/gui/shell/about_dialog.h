#pragma once
// CAboutDlg, the About box ("About VA_Zodararer"): the large picture, the
// title "DA Zoderarud IVO", the version text, a notice, the small logo near
// the lower right and the label "ServiceMode", shown while the box's
// service-mode flag is set. A double-click on the small logo with the left
// button while Ctrl and Shift are held (and no other button) sets the flag;
// any other double-click in the box clears it. The caller takes the flag back
// when the box closes, however it is closed. User-interface thread.

#include <QDialog>
#include <QLabel>
#include <QMouseEvent>

namespace kb70::gui {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // The held buttons and keys that switch service mode on.
    static constexpr Qt::MouseButtons kServiceButtons = Qt::LeftButton;
    static constexpr Qt::KeyboardModifiers kServiceKeys = Qt::ControlModifier | Qt::ShiftModifier;

    explicit CAboutDlg(bool service_mode, QWidget* parent = nullptr);

    bool ServiceMode() const { return service_mode_; }
    QLabel& ServiceLabel() { return *service_label_; }
    QLabel& SmallLogo() { return *logo_; }

    // The double-click rule: true when the buttons and keys held are exactly
    // the service combination and the point (in the box's coordinates) lies
    // on the small logo.
    bool IsServiceDoubleClick(const QPoint& point, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool service_mode_;
    QLabel* logo_;
    QLabel* service_label_;
};

// The notice text of the box.
QString AboutNoticeText();

}  // namespace kb70::gui
