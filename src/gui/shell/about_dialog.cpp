/*
 * Shows the About box: the splash picture on the left, and title, version and notice on the right
 * above a bottom row with a "ServiceMode" label and the small logo. Service mode starts from the
 * constructor's flag and only controls whether that label is shown. A left double-click on the
 * dialog recomputes it through IsServiceDoubleClick, which checks buttons, Ctrl/Shift state and
 * the logo's area. Object names on the version, logo and label let them be looked up by name.
 */
#include "gui/shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/identity.h"
#include "gui/resources/artwork.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

QString AboutNoticeText() {
    return QStringLiteral(
        "Configuration and monitoring tool for the KB70\n"
        "thermoelectric (Peltier) regulator board.\n\n"
        "Parameters sent to the board take effect at once.\n"
        "Check set points and alarm limits before you send them,\n"
        "and keep a copy of a working parameter set as a file.");
}

CAboutDlg::CAboutDlg(bool service_mode, QWidget* parent)
    : QDialog(parent),
      service_mode_(service_mode),
      logo_(new QLabel(this)),
      service_label_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("About VA_Zodararer"));
    // Removes the title bar's context help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* picture = new QLabel(this);
    picture->setPixmap(SplashPicture());
    picture->setFixedSize(kSplashSize);

    auto* title = new QLabel(QStringLiteral("DA Zoderarud IVO"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // The title is 1.4 times the default point size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto* version = new QLabel(ToQString(kVersionText), this);
    version->setObjectName(QStringLiteral("VersionText"));
    version->setAlignment(Qt::AlignCenter);

    auto* notice = new QLabel(AboutNoticeText(), this);
    notice->setAlignment(Qt::AlignCenter);

    service_label_->setText(QStringLiteral("ServiceMode"));
    service_label_->setObjectName(QStringLiteral("ServiceMode"));
    service_label_->setVisible(service_mode_);

    logo_->setPixmap(LogoPicture());
    logo_->setObjectName(QStringLiteral("SmallLogo"));
    // The logo is fixed to its picture's size, so the hit rectangle used by IsServiceDoubleClick
    // matches the drawn logo.
    logo_->setFixedSize(LogoPicture().size());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* right = new QGridLayout;
    right->addWidget(title, 0, 0, 1, 2);
    right->addWidget(version, 1, 0, 1, 2);
    right->setRowMinimumHeight(2, 12);
    right->addWidget(notice, 3, 0, 1, 2);
    // The stretch in row 4 pushes the label and logo row down to the buttons.
    right->setRowStretch(4, 1);
    right->addWidget(service_label_, 5, 0, Qt::AlignLeft | Qt::AlignBottom);
    right->addWidget(logo_, 5, 1, Qt::AlignRight | Qt::AlignBottom);
    right->addWidget(buttons, 6, 0, 1, 2);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addSpacing(12);
    layout->addLayout(right, 1);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CAboutDlg::IsServiceDoubleClick(const QPoint& point, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) const {
    // Only Ctrl and Shift are compared, so Alt or other modifiers held at the same time do not
    // matter.
    const Qt::KeyboardModifiers held = keys & (Qt::ControlModifier | Qt::ShiftModifier);
    // The logo's rectangle is mapped into dialog coordinates, the same coordinates in which
    // mouseDoubleClickEvent passes the point.
    const QRect logo(logo_->mapTo(this, QPoint(0, 0)), logo_->size());
    return buttons == kServiceButtons && held == kServiceKeys && logo.contains(point);
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseDoubleClickEvent(event);
        return;
    }
    // Any left double-click reaching the dialog sets the mode to whether it matched, so a
    // non-matching one turns service mode off and hides the label again.
    service_mode_ = IsServiceDoubleClick(event->position().toPoint(), event->buttons(), event->modifiers());
    service_label_->setVisible(service_mode_);
    event->accept();
}

}  // namespace kb70::gui
