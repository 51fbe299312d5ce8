#pragma once
// The board's register table as data: one row per register the program knows
// (0-42 and 45-105), with its name, value type, unit, default, the lowest board
// parameter-format level that has it, and whether the record holds it as a
// field or derives it from a sensor's selected calibration entry.
// Transfer, document file, report, diff and the board simulator read this one
// table instead of repeating register lists. Pure data and functions: callable
// from any thread; the record accessors follow the record's own rule (only the
// thread that owns the record may touch it).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kb70 {

class VHFile1;

enum class RegisterType {
    Float,     // IEEE 754 single precision
    Unsigned,  // unsigned 32-bit integer
    Bits,      // unsigned 32-bit word read as bit fields
};

enum class RegisterSource {
    Field,        // a field of its own in the record
    SensorEntry,  // produced from / decoded into a sensor's selected entry
};

// What a sensor-derived register carries of its sensor's selected entry.
enum class SensorRole { None, Gain, Offset, Mode, CoefA, CoefB, CoefC, RHigh, RMid, RLow };

struct RegisterInfo {
    int Number;
    std::string_view Name;
    RegisterType Type;
    std::string_view Unit;     // UTF-8, empty when the value has no unit
    float DefaultFloat;        // default of a Float field register
    uint32_t DefaultUnsigned;  // default of an Unsigned or Bits field register
    int MinLevel;              // lowest FormatLevel() of a board that has it
    RegisterSource Source;
    int Sensor;       // 1-4 for sensor-derived registers, else 0
    SensorRole Role;  // role within the sensor, None for fields

    bool IsFloat() const { return Type == RegisterType::Float; }
};

// The number of registers the program knows (0-42 and 45-105).
inline constexpr std::size_t kRegisterCount = 104;

// All rows, in register-number order.
std::span<const RegisterInfo> RegisterTable();

// The row of a register, or nullptr for a number the program does not know (43, 44, <0, >105).
const RegisterInfo* FindRegister(int number);

// The row with this exact name, or nullptr.
const RegisterInfo* FindRegisterByName(std::string_view name);

// True when a board of the given format level (-1 to 7) has the register.
// Level -1 has only the registers every board has.
bool RegisterExistsAtLevel(const RegisterInfo& info, int level);

// The 68 field-backed registers in the order the record stores them
// (0-34, 53, 54, 45-52, 71-78, 91, 92, 96, 93, 94, 95, 97, 98, 99-105).
std::span<const int> RecordFieldOrder();

// Field accessors. The getters return 0 for a register that is not a field of
// that kind; the setters then change nothing and return false. Unsigned covers
// both the Unsigned and the Bits types.
float GetRegisterFloat(const VHFile1& record, int number);
uint32_t GetRegisterUnsigned(const VHFile1& record, int number);
bool SetRegisterFloat(VHFile1& record, int number, float value);
bool SetRegisterUnsigned(VHFile1& record, int number, uint32_t value);

// The 32 stored bits of any field register (a float as its IEEE bits), for
// comparing and copying without caring about the type. nullopt when the
// register is not a record field.
std::optional<uint32_t> GetRegisterBits(const VHFile1& record, int number);
bool SetRegisterBits(VHFile1& record, int number, uint32_t bits);

// Register numbers by name.
namespace reg {
inline constexpr int SetPoint = 0;
inline constexpr int Kp = 1;
inline constexpr int Ki = 2;
inline constexpr int Kd = 3;
inline constexpr int KTr = 4;
inline constexpr int KTe = 5;
inline constexpr int MaxPower = 6;
inline constexpr int OutDeadBand = 7;
inline constexpr int IntegralLimit = 8;
inline constexpr int SampleTime = 9;
inline constexpr int GainCool = 10;
inline constexpr int GainHeat = 11;
inline constexpr int Decay = 12;
inline constexpr int RegFlags = 13;
inline constexpr int AlgoDeadBand = 14;
inline constexpr int AlgoHysteresis = 15;
inline constexpr int Fan1Mode = 16;
inline constexpr int Fan1SetPoint = 17;
inline constexpr int Fan1DeadBand = 18;
inline constexpr int Fan1LowHyst = 19;
inline constexpr int Fan1HighHyst = 20;
inline constexpr int Fan1LowSpeed = 21;
inline constexpr int Fan1HighSpeed = 22;
inline constexpr int Fan2Mode = 23;
inline constexpr int Fan2SetPoint = 24;
inline constexpr int Fan2DeadBand = 25;
inline constexpr int Fan2LowHyst = 26;
inline constexpr int Fan2HighHyst = 27;
inline constexpr int Fan2LowSpeed = 28;
inline constexpr int Fan2HighSpeed = 29;
inline constexpr int Spare30 = 30;
inline constexpr int Spare31 = 31;
inline constexpr int Spare32 = 32;
inline constexpr int Spare33 = 33;
inline constexpr int Spare34 = 34;
inline constexpr int Sensor1Gain = 35;
inline constexpr int Sensor1Offset = 36;
inline constexpr int Sensor2Gain = 37;
inline constexpr int Sensor2Offset = 38;
inline constexpr int Sensor3Gain = 39;
inline constexpr int Sensor3Offset = 40;
inline constexpr int Sensor4Gain = 41;
inline constexpr int Sensor4Offset = 42;
inline constexpr int VinOver = 45;
inline constexpr int VinUnder = 46;
inline constexpr int IoutOver = 47;
inline constexpr int IoutUnder = 48;
inline constexpr int Fan1CurrentOver = 49;
inline constexpr int Fan1CurrentUnder = 50;
inline constexpr int Fan2CurrentOver = 51;
inline constexpr int Fan2CurrentUnder = 52;
inline constexpr int VintOver = 53;
inline constexpr int VintUnder = 54;
inline constexpr int Sensor1Mode = 55;
inline constexpr int Sensor2Mode = 56;
inline constexpr int Sensor3Mode = 57;
inline constexpr int Sensor4Mode = 58;
inline constexpr int Sensor1CoefA = 59;
inline constexpr int Sensor1CoefB = 60;
inline constexpr int Sensor1CoefC = 61;
inline constexpr int Sensor2CoefA = 62;
inline constexpr int Sensor2CoefB = 63;
inline constexpr int Sensor2CoefC = 64;
inline constexpr int Sensor3CoefA = 65;
inline constexpr int Sensor3CoefB = 66;
inline constexpr int Sensor3CoefC = 67;
inline constexpr int Sensor4CoefA = 68;
inline constexpr int Sensor4CoefB = 69;
inline constexpr int Sensor4CoefC = 70;
inline constexpr int T1High = 71;
inline constexpr int T1Low = 72;
inline constexpr int T2High = 73;
inline constexpr int T2Low = 74;
inline constexpr int T3High = 75;
inline constexpr int T3Low = 76;
inline constexpr int T4High = 77;
inline constexpr int T4Low = 78;
inline constexpr int Sensor1RHigh = 79;
inline constexpr int Sensor1RMid = 80;
inline constexpr int Sensor1RLow = 81;
inline constexpr int Sensor2RHigh = 82;
inline constexpr int Sensor2RMid = 83;
inline constexpr int Sensor2RLow = 84;
inline constexpr int Sensor3RHigh = 85;
inline constexpr int Sensor3RMid = 86;
inline constexpr int Sensor3RLow = 87;
inline constexpr int Sensor4RHigh = 88;
inline constexpr int Sensor4RMid = 89;
inline constexpr int Sensor4RLow = 90;
inline constexpr int AlarmMask1 = 91;
inline constexpr int AlarmMask2 = 92;
inline constexpr int SetPoint2 = 93;
inline constexpr int LoopTimeHigh = 94;
inline constexpr int LoopTimeLow = 95;
inline constexpr int Spare96 = 96;
inline constexpr int MainCurrentGain = 97;
inline constexpr int MaxEffect = 98;
inline constexpr int ComboDeltaT = 99;
inline constexpr int ComboA = 100;
inline constexpr int ComboB = 101;
inline constexpr int ComboC = 102;
inline constexpr int ComboD = 103;
inline constexpr int ComboE = 104;
inline constexpr int ComboF = 105;
}  // namespace reg

// Board format levels at which optional registers appear.
inline constexpr int kLevelMaxEffect = 5;  // register 98
inline constexpr int kLevelCombo = 6;      // registers 97 and 99-105

// RegFlags (register 13).
inline constexpr uint32_t kRegModeMask = 0x0F;  // regulator mode, RegulatorMode
inline constexpr uint32_t kRegTrExternal = 0x10;
inline constexpr uint32_t kRegTcPowerInternal = 0x20;
inline constexpr uint32_t kRegTransferBit = 0x40;  // first write of a download only, never stored
inline constexpr uint32_t kRegAutostart = 0x80;
inline constexpr uint32_t kRegLoopMode = 0x100;  // alternate between SetPoint and SetPoint2
inline constexpr uint32_t kRegInvertOutput = 0x200;
inline constexpr uint32_t kRegEffectLimit = 0x400;  // "Max effect out"
inline constexpr uint32_t kRegCombo = 0x800;        // extra regulator mode COMBO

enum RegulatorMode : uint32_t {
    kRegulatorOff = 0,
    kRegulatorPower = 1,
    kRegulatorAlgo = 2,
    kRegulatorP = 3,
    kRegulatorPI = 4,
    kRegulatorPD = 5,
    kRegulatorPID = 6,
};

// P, PI, PD and PID: the modes that work with kP, kI and kD.
constexpr bool IsGainMode(uint32_t mode) { return mode >= kRegulatorP && mode <= kRegulatorPID; }

// Fan1Mode / Fan2Mode (registers 16 and 23).
inline constexpr uint32_t kFanModeMask = 0x0F;
inline constexpr uint32_t kFanInputMask = 0xF0;  // temperature input: 0 T1 .. 3 T4
inline constexpr int kFanInputShift = 4;

enum FanMode : uint32_t {
    kFanOff = 0,
    kFanAlwaysOn = 1,
    kFanCool = 2,
    kFanHeat = 3,
    kFanCoolAndHeat = 4,
    kFanAlgo = 5,
    kFanAlgoHeat = 6,  // fan 2 only
};

// Sensor entry Mode and registers 55-58.
inline constexpr uint32_t kSensorModeNtc = 0x04;   // tested first
inline constexpr uint32_t kSensorModeSent = 0x08;  // added to register 55 when sent
inline constexpr uint32_t kSensorModePt = 0x10;

// AlarmMask1 (register 91): one enable bit per limit.
inline constexpr uint32_t kAlarmVinOver = 1u << 0;
inline constexpr uint32_t kAlarmVinUnder = 1u << 1;
inline constexpr uint32_t kAlarmVintOver = 1u << 2;
inline constexpr uint32_t kAlarmVintUnder = 1u << 3;
inline constexpr uint32_t kAlarmIoutOver = 1u << 4;
inline constexpr uint32_t kAlarmIoutUnder = 1u << 5;
inline constexpr uint32_t kAlarmFan1CurrentOver = 1u << 6;
inline constexpr uint32_t kAlarmFan1CurrentUnder = 1u << 7;
inline constexpr uint32_t kAlarmFan2CurrentOver = 1u << 8;
inline constexpr uint32_t kAlarmFan2CurrentUnder = 1u << 9;

// AlarmMask2 (register 92).
inline constexpr uint32_t kAlarmT1High = 1u << 0;
inline constexpr uint32_t kAlarmT1Low = 1u << 1;
inline constexpr uint32_t kAlarmT2High = 1u << 2;
inline constexpr uint32_t kAlarmT2Low = 1u << 3;
inline constexpr uint32_t kAlarmT3High = 1u << 4;
inline constexpr uint32_t kAlarmT3Low = 1u << 5;
inline constexpr uint32_t kAlarmT4High = 1u << 6;
inline constexpr uint32_t kAlarmT4Low = 1u << 7;

}  // namespace kb70
