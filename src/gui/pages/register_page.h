#pragma once
// CRegisterPage, the common ground of the Regulator and Fan pages: numeric
// fields bound one to one to float or loop-time registers of the record,
// with the page's load and write steps. A load shows every field (temperatures
// in the display unit, loop times as seconds); the write step, run on every
// change of a field's text, writes the edited field's value clamped into its
// range, and every other field that holds a valid number, back into the
// record (another marked field leaves its register as it is); the page then
// marks the document modified; leaving a field loads the page again.
// User-interface thread.

#include <vector>

#include "gui/pages/page.h"

namespace kb70::gui {

class CRegisterPage : public CPage {
    Q_OBJECT

public:
    using CPage::CPage;

    // The field bound to register `number`, or nullptr.
    CFloatEdit* Field(int number) const;

protected:
    enum class FieldKind {
        AsStored,     // a float register shown as stored
        Temperature,  // a float register in deg C, shown in the display unit
        LoopTime,     // a count of samples, shown as seconds (count x ts)
    };

    // Creates the field of register `number` with its range (RegisterEditRange,
    // loop times 0 to kLoopTimeMaxSeconds), named `name` for tests and
    // accessibility; its edits run the write step, leaving it loads the page.
    CFloatEdit* AddField(const char* name, int number, FieldKind kind, QWidget* parent);

    // Every field from the record.
    void ShowFields();
    // `edited` (may be null) clamped into its range, and every other field
    // with a valid number, into the record; `edited` announces its mark in the
    // status bar. Loop times are written only while the sampling time is
    // usable (SampleTimeUsable).
    void WriteFields(CFloatEdit* edited);

private:
    struct Bound {
        CFloatEdit* edit;
        int number;
        FieldKind kind;
    };
    void OnFieldEdited(CFloatEdit* edit);

    std::vector<Bound> fields_;
};

}  // namespace kb70::gui
