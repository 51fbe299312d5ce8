#pragma once
// Sensor calibration arithmetic and conversions: the three-point Steinhart-Hart
// solution and its inverse, the summary text of an entry, long/short layout
// conversion, the calibration dialog's fields as a plain struct, the six
// coefficient-block values a sensor's selected entry sends to the board, and
// the user sensor record CSensorClass of the settings file.
// All functions are pure (no shared state) and may be called from any thread.

#include <array>
#include <cstdint>
#include <string>

#include "params/record.h"

namespace kb70 {

class ArchiveReader;
class ArchiveWriter;

struct SteinhartAbc {
    float A = 0;
    float B = 0;
    float C = 0;
};

// Steinhart-Hart coefficients through three (kelvin, ohm) points. Logarithms
// and their cubes in single precision, the rest in double, each result stored
// as float; a coefficient that is not finite becomes 0.
SteinhartAbc SteinhartCoefficients(float t1, float r1, float t2, float r2, float t3, float r3);

// Temperature (kelvin) of each resistance under A, B, C; not finite -> 0.
std::array<float, 3> SteinhartTemperatures(float a, float b, float c, float r1, float r2, float r3);

// The coefficients of an NTC entry's points (TLow, RLow, TMid, RMid, THigh, RHigh).
SteinhartAbc EntryCoefficients(const SensorEntryLong& e);
SteinhartAbc EntryCoefficients(const SensorEntryShort& e);

// The sensor page's summary text of entry `index` ("[1] NTC type A\n\nGain\t1...").
std::string EntrySummary(int index, const SensorEntryLong& e);
std::string EntrySummary(int index, const SensorEntryShort& e);

// Layout conversion: to long sets Aux1 10 and Aux2 128; to short drops them.
SensorEntryLong ToLongEntry(const SensorEntryShort& e);
SensorEntryShort ToShortEntry(const SensorEntryLong& e);

// The calibration dialog's fields.
struct SensorEditFields {
    std::string Name;
    double Gain = 0;
    double Offset = 0;
    int ModeSelection = 0;  // 0 "NTC Stainhart mode", 1 "PT mode"
    double TLow = 0;
    double RLow = 0;
    double TMid = 0;
    double RMid = 0;
    double THigh = 0;
    double RHigh = 0;
    double A = 0;  // "coff A"
    double B = 0;  // "coff B"
    double Ro = 0;
};

SensorEditFields EntryToEditFields(const SensorEntryLong& e);
// Writes the fields into e (Name cut to 255 characters); Aux1/Aux2 stay. The
// whole Mode word is replaced by 0x04, 0x10 or 0.
void EditFieldsToEntry(const SensorEditFields& f, SensorEntryLong& e);

// The six values a sensor's selected entry sends for the registers
// b, b+1, b+2, b+20, b+21, b+22: NTC -> A, B, C, RHigh, RMid, RLow;
// PT -> TLow, RLow, 0, TMid, 0, 0; neither -> zeros.
using CoefficientBlock = std::array<float, 6>;
CoefficientBlock SensorCoefficientBlock(const SensorEntryLong& e);
CoefficientBlock SensorCoefficientBlock(const SensorEntryShort& e);

// The reverse, as an upload stores a block read from the board into an entry
// whose Mode is already set: NTC takes the three resistances and computes the
// temperatures; PT takes A (b), B (b+1), Ro (b+20) and zeroes the rest;
// neither zeroes all six values.
void ApplyCoefficientBlock(SensorEntryLong& e, const CoefficientBlock& block);
void ApplyCoefficientBlock(SensorEntryShort& e, const CoefficientBlock& block);

// Register numbers of sensor n (1-4).
struct SensorRegisterSet {
    int Gain;      // 35, 37, 39, 41
    int Offset;    // 36, 38, 40, 42
    int Mode;      // 55, 56, 57, 58
    int CoefBase;  // 59, 62, 65, 68
    // The block in sending order: b, b+1, b+2, b+20, b+21, b+22.
    std::array<int, 6> Block() const {
        return {CoefBase, CoefBase + 1, CoefBase + 2, CoefBase + 20, CoefBase + 21, CoefBase + 22};
    }
};
// Sensor numbers outside 1-4 are clamped into 1-4.
SensorRegisterSet SensorRegisters(int sensor);

// Sensor n's (1-4) selected entry, in the long layout (sensors 2-4 through ToLongEntry).
SensorEntryLong SelectedEntryLong(const VHFile1& record, int sensor);
// Stores a long entry as sensor n's selected entry (sensors 2-4 through ToShortEntry).
void SetSelectedEntryLong(VHFile1& record, int sensor, const SensorEntryLong& e);
// Sensor n's SelectedEntry field.
int32_t& SelectedEntryOf(VHFile1& record, int sensor);
int32_t SelectedEntryOf(const VHFile1& record, int sensor);

// The user sensor record of the settings file.
class CSensorClass {
public:
    static constexpr int32_t kSignature = 0x1122;
    static constexpr int kDataCount = 11;

    std::string Name = "empty";  // UTF-8
    int32_t SensorMode = 0;
    int32_t PotGain = 0;
    int32_t PotOffset = 0;
    std::array<float, kDataCount> Data{};

    void WriteArchive(ArchiveWriter& out) const;
    // Resets to the defaults, then reads. A wrong signature leaves the defaults
    // and returns true; false means the stream ended early or announced more
    // values than it holds, and the record is left at its defaults.
    bool ReadArchive(ArchiveReader& in);

    friend bool operator==(const CSensorClass&, const CSensorClass&) = default;
};

}  // namespace kb70
