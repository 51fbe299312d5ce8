/*
 * Builds the placeholder tab as one centred, greyed-out label naming the page, laid out vertically
 * and owned by the page through Qt parenting.
 */
#include "gui/pages/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kb70::gui {

PlaceholderPage::PlaceholderPage(const QString& name, QWidget* parent) : CPage(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("The %1 page is not available in this version.").arg(name), this);
    note->setAlignment(Qt::AlignCenter);
    note->setEnabled(false);
    layout->addWidget(note);
}

}  // namespace kb70::gui
