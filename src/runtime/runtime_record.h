#pragma once
// RuntimeRecord is the board's newest runtime sample, and DecodeRuntimeLine
// parses one streamed line of form 6 (decimal reals) or form 7 (reals as
// IEEE 754 bit patterns in hexadecimal) into it.
//
// The decoder is a pure function: it keeps no state between lines and touches
// nothing but the record it is given. RuntimeMonitor calls it on the serial
// reader thread under its lock; tests and tools may call it from anywhere.
// It never reads past the given text (a string_view, not NUL-terminated),
// whatever the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kb70 {

// Fields in the order the board sends them; real fields are single precision.
// Every valid line overwrites the record in place, field by field.
struct RuntimeRecord {
    uint32_t gTsCnt = 0;      // the board's sample counter
    uint32_t g_error = 0;     // error and status word
    uint8_t g_pwm_mode = 0;   // output mode byte (logged, not interpreted)
    uint8_t fgtFLAG = 0;      // flag byte (logged, not interpreted)
    float fgTc = 0;           // main power output, % ("Main")
    float fgF1Tc = 0;         // fan 1 output ("Fan1", V)
    float fgF2Tc = 0;         // fan 2 output ("Fan2", V)
    float fgTa1 = 0;          // temperature sensor 1, deg C
    float fgTa2 = 0;          // temperature sensor 2, deg C
    float fgTa3 = 0;          // temperature sensor 3, deg C
    float fgTa4 = 0;          // temperature sensor 4 (FET), deg C
    float fgTrExt = 0;        // external control input ("Uext.ctrl", V)
    float fgTr = 0;           // set point 1, deg C ("Sp1")
    float frTa = 0;           // regulator sensor 1 actual value, deg C ("Tr1")
    float frTe = 0;           // deviation Sp1 - Tr1 ("e")
    float frTp = 0;           // proportional part ("P")
    float frTi = 0;           // integral part ("I")
    float frTd = 0;           // derivative part ("D")
    float frTLPr = 0;         // filtered set point 1 ("Sp1f")
    float g_vin = 0;          // supply voltage, V
    float g_curr = 0;         // main output current, A
    float F1_curr = 0;        // fan 1 current (form 7 only)
    float F2_curr = 0;        // fan 2 current (form 7 only)
    uint32_t g_aux1 = 0;      // further word of form 7, stored only
    uint32_t g_aux2 = 0;      // further word of form 7, stored only
    float g_effect_w = -1;    // output effect, W; -1 when absent
    float g_effect_pct = -1;  // output effect, %; -1 when absent
    uint8_t g_combo = 0;      // combined heat/cool mode: bit 0 valid, 1 on, 2 heating

    friend bool operator==(const RuntimeRecord&, const RuntimeRecord&) = default;
};

// Parses `text` (no line end) into `record`. True for a valid line of form 6
// or 7. Fields read before a failing check keep their new values; characters
// after the closing "]" are ignored.
bool DecodeRuntimeLine(std::string_view text, RuntimeRecord& record);

// The two number readers of the runtime stream, starting at `pos` in `text`.
// Both skip leading white space and, when no digit follows, give 0 and leave
// `pos` where it was (skipped blanks count as not read).
//
// Hexadecimal: optional sign, optional "0x"/"0X", hex digits of either case.
// Too large a value gives 0xFFFFFFFF; a minus sign gives the two's complement.
uint32_t ReadHexInteger(std::string_view text, std::size_t& pos);

// Decimal real: optional sign, digits with an optional point and fraction, an
// optional exponent; rounded to single precision (overflow gives infinity,
// underflow zero). Independent of the process locale.
float ReadDecimalReal(std::string_view text, std::size_t& pos);

// A hexadecimal integer taken as the bit pattern of a single-precision real.
float ReadIeeeWord(std::string_view text, std::size_t& pos);

}  // namespace kb70
