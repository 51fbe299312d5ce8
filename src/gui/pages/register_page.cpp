/*
 * Binds numeric edit fields to register numbers of the record and converts values in both
 * directions. AddField creates each field, sets its range and records the binding in fields_.
 * ShowFields turns each register into display form by its kind, and WriteFields turns the texts
 * back into registers. Each user edit reaches OnFieldEdited, which writes every field and marks
 * the document modified unless a load is under way.
 */
#include "gui/pages/register_page.h"

#include "params/document.h"
#include "params/register_range.h"
#include "params/registers.h"
#include "params/regulator_fields.h"

namespace kb70::gui {

// Linear search over the bindings that returns the first field bound to `number`; a register with
// no field gives nullptr.
CFloatEdit* CRegisterPage::Field(int number) const {
    for (const Bound& f : fields_) {
        if (f.number == number) {
            return f.edit;
        }
    }
    return nullptr;
}

CFloatEdit* CRegisterPage::AddField(const char* name, int number, FieldKind kind, QWidget* parent) {
    auto* edit = new CFloatEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(QLatin1String(name));
    // Loop times always get the fixed 0 to kLoopTimeMaxSeconds range. Other fields get a range
    // only when RegisterEditRange has one for the register; otherwise no range is set.
    if (kind == FieldKind::LoopTime) {
        edit->SetRange(0.0f, kLoopTimeMaxSeconds);
    } else if (const std::optional<RegisterRange> range = RegisterEditRange(number)) {
        edit->SetRange(range->low, range->high);
    }
    // Wide enough for "-00000.00" plus 12 px, so every field has the same width whatever it holds.
    edit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-00000.00")) + 12);
    fields_.push_back({edit, number, kind});
    // The lambda captures `edit`, so the handler knows which field changed and WriteFields can
    // clamp that one instead of skipping it.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { OnFieldEdited(edit); });
    // The `true` here is what makes leaving the field reload the page.
    LoadWhenLeft(*edit, true);
    return edit;
}

void CRegisterPage::ShowFields() {
    const VHFile1& record = Record();
    for (const Bound& f : fields_) {
        switch (f.kind) {
        case FieldKind::AsStored:
            // AsStored floats are shown unchanged, Temperature floats go through ToDisplay, and
            // loop times are converted from a sample count to seconds using the record's
            // SampleTime.
            f.edit->ShowValue(GetRegisterFloat(record, f.number));
            break;
        case FieldKind::Temperature:
            f.edit->ShowValue(ToDisplay(GetRegisterFloat(record, f.number)));
            break;
        case FieldKind::LoopTime:
            f.edit->ShowValue(LoopTimeSeconds(GetRegisterUnsigned(record, f.number), record.SampleTime));
            break;
        }
    }
}

void CRegisterPage::WriteFields(CFloatEdit* edited) {
    VHFile1& record = Record();
    for (const Bound& f : fields_) {
        // The edited field stores its text clamped into the range; another
        // field that is marked (a value loaded from outside the range, or a
        // clamped text not yet left) keeps its register as it is.
        const std::optional<float> value =
            f.edit == edited ? std::optional<float>(f.edit->StoredValue()) : f.edit->CheckedValue(false);
        if (!value) {
            continue;
        }
        switch (f.kind) {
        case FieldKind::AsStored:
            SetRegisterFloat(record, f.number, *value);
            break;
        case FieldKind::Temperature:
            SetRegisterFloat(record, f.number, FromDisplay(*value));
            break;
        case FieldKind::LoopTime:
            // LoopTimeCount gives no value when the seconds cannot be converted, for example with
            // an unusable sampling time. The register then keeps its old count.
            if (const std::optional<uint32_t> count = LoopTimeCount(*value, record.SampleTime)) {
                SetRegisterUnsigned(record, f.number, *count);
            }
            break;
        }
    }
}

void CRegisterPage::OnFieldEdited(CFloatEdit* edit) {
    // Edits that arrive during a load are ignored, so nothing is written back and the document is
    // not marked modified.
    if (Loading()) {
        return;
    }
    WriteFields(edit);
    MarkModified();
}

}  // namespace kb70::gui
