/*
 * Supplies the shared page behaviour: a loading counter that handlers check, access to the
 * document and the settings through the PageHost, temperature conversion in the host's unit, and a
 * reload when the page becomes the visible tab.
 */
#include "gui/pages/page.h"

#include <QShowEvent>

#include "params/document.h"
#include "runtime/readouts.h"

namespace kb70::gui {

CPage::CPage(QWidget* parent) : QWidget(parent) {}

void CPage::Load() {
    if (host_ == nullptr) {
        return;
    }
    // A counter rather than a flag, so that a Load run from inside another load keeps Loading()
    // true until the outer one ends.
    ++loading_;
    LoadFromRecord();
    --loading_;
}

void CPage::LoadWhenLeft(CFloatEdit& field, bool always) {
    // editingFinished fires on Enter or loss of focus. The field is captured by reference, so it
    // must outlive this connection.
    connect(&field, &QLineEdit::editingFinished, this, [this, &field, always] {
        if (always || field.Marked()) {
            Load();
        }
    });
}

CZO_ZivarerizDoc& CPage::Document() const { return host_->Document(); }

VHFile1& CPage::Record() const { return host_->Document().Record(); }

void CPage::MarkModified() const { host_->MarkModified(); }

// With no host, deg C is assumed.
bool CPage::Celsius() const { return host_ == nullptr || host_->Celsius(); }

float CPage::ToDisplay(float celsius) const { return ToDisplayTemperature(celsius, Celsius()); }

float CPage::FromDisplay(float display) const { return FromDisplayTemperature(display, Celsius()); }

QString CPage::UnitText() const { return TemperatureUnitText(Celsius()); }

void CPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Becoming the visible tab, not a window coming back from the task bar.
    if (!event->spontaneous()) {
        OnPageShown();
    }
}

QString TemperatureUnitText(bool celsius) { return celsius ? QStringLiteral("°C") : QStringLiteral("°F"); }

}  // namespace kb70::gui
