/*
 * Produces the text lines of DiffDocuments from two records and their channel tables. DiffWriter
 * is the one sink: each typed method compares a field pair and appends a "label field: a -> b"
 * line only on a difference, so equal documents yield an empty vector. DiffTable and the two
 * DiffEntry overloads walk the sensor tables, and DiffEntryCommon covers the fields both entry
 * layouts share. DiffDocuments calls them in a fixed sequence, so the output order is stable from
 * run to run.
 */
#include "params/diff.h"

#include <bit>
#include <cstdio>
#include <string_view>
#include <utility>

#include "params/channels.h"
#include "params/number_text.h"
#include "params/record.h"
#include "params/registers.h"

namespace kb70 {

namespace {

// Decimal first, then eight upper-case hex digits, so flag words can be read bit by bit: 128
// becomes "128 (0x00000080)".
std::string UnsignedText(uint32_t value) { return std::to_string(value) + " (" + FormatHex(value, 8, true) + ")"; }

// Two floats that differ in their bits: %g each, with the bits when %g alone
// would show the same text on both sides.
std::pair<std::string, std::string> FloatTexts(float a, float b) {
    std::string ta = FormatGeneral(a);
    std::string tb = FormatGeneral(b);
    // Equal texts arise when the bits differ below %g's six significant digits, or for two NaNs
    // with different bit patterns that both print as "nan"; only then are the bit patterns
    // appended, so the line never reads "x -> x".
    if (ta == tb) {
        ta += " (" + FormatHex(std::bit_cast<uint32_t>(a), 8, true) + ")";
        tb += " (" + FormatHex(std::bit_cast<uint32_t>(b), 8, true) + ")";
    }
    return {ta, tb};
}

// Writes a line for a field whose two values differ. The line's label is the
// owner's label and the field's name; it is put together only for a field
// that differs, since most fields of two documents are equal.
class DiffWriter {
public:
    explicit DiffWriter(std::vector<std::string>& out) : out_(out) {}

    void Text(std::string_view label, std::string_view field, std::string_view a, std::string_view b) {
        // Compared byte for byte; both sides are quoted and escaped, so newlines or control
        // characters in user text cannot break the one-line format.
        if (a != b) {
            Line(label, field, QuotedText(a), QuotedText(b));
        }
    }
    void Float(std::string_view label, std::string_view field, float a, float b) {
        // Compared by bit pattern rather than with ==, so 0 and -0 count as different while a NaN
        // matches an identical NaN; a plain == would report every NaN field on every diff.
        if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b)) {
            return;
        }
        const auto [ta, tb] = FloatTexts(a, b);
        Line(label, field, ta, tb);
    }
    void Unsigned(std::string_view label, std::string_view field, uint32_t a, uint32_t b) {
        if (a != b) {
            Line(label, field, UnsignedText(a), UnsignedText(b));
        }
    }
    // The int64_t parameters take the int32_t counts and the 0/1 enable flag alike.
    void Signed(std::string_view label, std::string_view field, int64_t a, int64_t b) {
        if (a != b) {
            Line(label, field, std::to_string(a), std::to_string(b));
        }
    }

private:
    void Line(std::string_view label, std::string_view field, const std::string& a, const std::string& b) {
        std::string line;
        // The 6 extra bytes are the ": " and " -> " separators, so the single allocation holds the
        // finished line.
        line.reserve(label.size() + field.size() + a.size() + b.size() + 6);
        line.append(label).append(field).append(": ").append(a).append(" -> ").append(b);
        out_.push_back(std::move(line));
    }

    std::vector<std::string>& out_;
};

// The fields both entry layouts share.
template <class Entry>
void DiffEntryCommon(DiffWriter& w, const std::string& label, const Entry& a, const Entry& b) {
    // Field names start with a space because labels such as "Sensor 2 entry 5" end without a
    // separator.
    w.Text(label, " Name", a.Name.View(), b.Name.View());
    w.Unsigned(label, " Mode", a.Mode, b.Mode);
    w.Float(label, " Gain", a.Gain, b.Gain);
    w.Float(label, " Offset", a.Offset, b.Offset);
    w.Float(label, " TLow", a.TLow, b.TLow);
    w.Float(label, " RLow", a.RLow, b.RLow);
    w.Float(label, " TMid", a.TMid, b.TMid);
    w.Float(label, " RMid", a.RMid, b.RMid);
    w.Float(label, " THigh", a.THigh, b.THigh);
    w.Float(label, " RHigh", a.RHigh, b.RHigh);
}

void DiffEntry(DiffWriter& w, const std::string& label, const SensorEntryLong& a, const SensorEntryLong& b) {
    DiffEntryCommon(w, label, a, b);
    // Aux1 and Aux2 exist only in the long layout, which sensor 1 uses.
    w.Signed(label, " Aux1", a.Aux1, b.Aux1);
    w.Signed(label, " Aux2", a.Aux2, b.Aux2);
}

void DiffEntry(DiffWriter& w, const std::string& label, const SensorEntryShort& a, const SensorEntryShort& b) {
    DiffEntryCommon(w, label, a, b);
}

template <class Entry>
void DiffTable(DiffWriter& w, int sensor, const SensorTable<Entry>& a, const SensorTable<Entry>& b) {
    // Sensor numbers arrive 1-based from DiffDocuments, while entry indices below stay 0-based.
    const std::string label = "Sensor " + std::to_string(sensor);
    // SelectedEntry is compared as stored, even when it is out of range, not through
    // SelectedIndex.
    w.Signed(label, " SelectedEntry", a.SelectedEntry, b.SelectedEntry);
    for (int i = 0; i < kSensorEntryCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // All 32 entries are compared, not just the selected one; this is how the registers held
        // in the selected entries are covered.
        DiffEntry(w, label + " entry " + std::to_string(i), a.Entries[index], b.Entries[index]);
    }
}

}  // namespace

std::vector<std::string> DiffDocuments(const VHFile1& a, const ChannelTable& channelsA, const VHFile1& b,
                                       const ChannelTable& channelsB) {
    std::vector<std::string> out;
    DiffWriter w(out);

    for (const RegisterInfo& info : RegisterTable()) {
        // Registers whose source is not a record field are skipped; the ones stored in sensor
        // entries come out through DiffTable instead.
        if (info.Source != RegisterSource::Field) {
            continue;
        }
        // "Register N " fits the string's own buffer: nothing is allocated for
        // a register that does not differ.
        const std::string label = "Register " + std::to_string(info.Number) + " ";
        // The register's type picks the comparison: floats by bits and %g text, the rest as
        // unsigned with hex.
        if (info.IsFloat()) {
            w.Float(label, info.Name, GetRegisterFloat(a, info.Number), GetRegisterFloat(b, info.Number));
        } else {
            w.Unsigned(label, info.Name, GetRegisterUnsigned(a, info.Number), GetRegisterUnsigned(b, info.Number));
        }
    }

    DiffTable(w, 1, a.Sensor1, b.Sensor1);
    DiffTable(w, 2, a.Sensor2, b.Sensor2);
    DiffTable(w, 3, a.Sensor3, b.Sensor3);
    DiffTable(w, 4, a.Sensor4, b.Sensor4);

    // The empty field name gives "Comment: ..." directly.
    w.Text("Comment", "", a.Comment, b.Comment);

    for (int i = 0; i < kChannelCount; ++i) {
        const ChannelSetting& ca = channelsA[i];
        const ChannelSetting& cb = channelsB[i];
        const std::string label =
            "Channel " + std::to_string(i) + " " + std::string(kChannelInfo[static_cast<std::size_t>(i)].Name);
        // Enabled is compared as 0 or 1, giving lines like "enabled: 0 -> 1".
        w.Signed(label, " enabled", ca.Enabled ? 1 : 0, cb.Enabled ? 1 : 0);
        w.Float(label, " Min", ca.Min, cb.Min);
        w.Float(label, " Max", ca.Max, cb.Max);
    }
    return out;
}

}  // namespace kb70
