#pragma once
// The page contract of the main view: every tab of the main form (Base,
// Runtime, Alarm, Fan, Sensor, Regulator) is a CPage.
//
// How a page works:
//  - Construction: the view creates each page once, in tab order, from the
//    page table (page_set.h), as a child of the tab control, then calls
//    SetView(host) before anything else. Build the controls with Qt layouts
//    in the constructor; touch no record there.
//  - Loading: Load() copies the record into the controls. The view calls it
//    on every whole-record change (New, Open, upload, Revert), after the unit
//    or the service mode changed, and the page calls it itself when it
//    becomes the visible tab. Implement LoadFromRecord(): read the record
//    through Record() (temperatures through ToDisplay()), set enable states,
//    unit labels (UnitText()) and the controls. Change signals that the
//    controls raise while it runs are to be ignored: check Loading() in the
//    handlers (or listen to the "edited"/"activated"/"clicked" signals, which
//    programmatic changes do not raise).
//  - Editing: a change handler reads the control, writes the value into the
//    record at once (temperatures through FromDisplay()) and calls
//    MarkModified(). There is no OK or Apply step. A page keeps no copy of
//    the record. Numeric fields carry their range (CFloatEdit::SetRange, in
//    the unit shown), are filled with ShowValue() and read with
//    StoredValue(): the typed number clamped into the range (0, clamped, for
//    a text that is no number) goes into the record at each keystroke, and a
//    text outside the range or no number is marked meanwhile; LoadWhenLeft()
//    shows the record's value when the operator leaves the field.
//  - Service mode: SetServiceMode() hands the page the view's flag before
//    each load the view triggers; pages read it with ServiceMode().
//  - The view's commands that belong to one page reach it through the hooks
//    below (chart samples for the Runtime page, Copy and Paste for the Sensor
//    page); the other pages ignore them.
//
// User-interface thread only.

#include <QString>
#include <QWidget>

#include "gui/widgets/float_edit.h"
#include "runtime/runtime_record.h"

namespace kb70 {
class CZO_ZivarerizDoc;
class VHFile1;
struct GlobalSettings;
}  // namespace kb70

namespace kb70::gui {

// What a page may ask of the main view. ZOV_AvadezudiVido implements it;
// tests pass their own.
class PageHost {
public:
    virtual ~PageHost() = default;
    // The document whose record the pages edit.
    virtual CZO_ZivarerizDoc& Document() = 0;
    // Sets the document's modified flag and rewrites the window title.
    virtual void MarkModified() = 0;
    // CELSIUS: temperatures shown in deg C when true, in deg F otherwise.
    virtual bool Celsius() const = 0;
    // The global settings (pen size and colours for the Runtime page).
    virtual const GlobalSettings& Settings() const = 0;
    // The chart period of the board's connection, which clocks the chart
    // samples (125 to 64000 ms; the Runtime page's period buttons).
    virtual void SetChartPeriod(int milliseconds) = 0;
};

// The tabs in order.
enum class PageIndex : int { Base = 0, Runtime = 1, Alarm = 2, Fan = 3, Sensor = 4, Regulator = 5 };
inline constexpr int kPageCount = 6;

class CPage : public QWidget {
    Q_OBJECT

public:
    explicit CPage(QWidget* parent = nullptr);

    // The back pointer to the view; set once, right after construction.
    void SetView(PageHost* host) { host_ = host; }
    PageHost* View() const { return host_; }

    // Copies the record into the controls (LoadFromRecord with Loading() set).
    // Does nothing before SetView.
    void Load();

    // The view's service-mode flag, copied in before the loads it triggers.
    void SetServiceMode(bool on) { service_mode_ = on; }
    bool ServiceMode() const { return service_mode_; }

    // --- hooks of the view's commands ------------------------------------
    // One strip chart sample (Runtime page), at most once per chart tick.
    virtual void AddChartSample(const RuntimeRecord&) {}
    // Edit Copy and Paste (Sensor page, whichever page is shown); false when
    // the page does not take them.
    virtual bool EditCopy() { return false; }
    virtual bool EditPaste() { return false; }

protected:
    virtual void LoadFromRecord() = 0;
    // The page became the visible tab: loads; Base also takes the focus.
    virtual void OnPageShown() { Load(); }

    bool Loading() const { return loading_ > 0; }
    // Loads the page when the operator leaves the field (focus elsewhere,
    // Enter): every time, or only while the field is marked.
    void LoadWhenLeft(CFloatEdit& field, bool always);
    CZO_ZivarerizDoc& Document() const;
    VHFile1& Record() const;
    void MarkModified() const;
    bool Celsius() const;
    // Stored deg C to the display unit and back (exactly 0 passes unchanged).
    float ToDisplay(float celsius) const;
    float FromDisplay(float display) const;
    // "°C" or "°F".
    QString UnitText() const;

    void showEvent(QShowEvent* event) override;

private:
    PageHost* host_ = nullptr;
    bool service_mode_ = false;
    int loading_ = 0;
};

// "°C" or "°F" for the CELSIUS setting.
QString TemperatureUnitText(bool celsius);

}  // namespace kb70::gui
