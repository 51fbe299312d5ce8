#pragma once
// Text of the board's runtime stream lines, without the line end:
//   form 6: "[6 " 4 hex integers, 18 decimal reals (the 18th is the fan 1
//           current, which the PC drops; infinities as the largest float of
//           their sign, NaN as 0) "]"
//   form 7: "[7 " 4 hex integers, 19 IEEE words (8 hex digits of the float
//           bits), 2 hex words, optionally 2 IEEE words (27 values) and a
//           hex byte (28 values) "]"
// and deliberately invalid variants for fault tests. Pure functions.

#include <string>

#include "sim/thermal_model.h"

namespace kb70::sim {

std::string FormatForm6(const RuntimeSample& s);
// values: 25, 27 or 28; anything else is treated as 25.
std::string FormatForm7(const RuntimeSample& s, int values);

// An invalid variant of a valid line; kind cycles through a comma for a
// separator, a wrong form digit, a line cut short and a missing "]".
std::string GarbleRuntimeLine(const std::string& line, unsigned kind);

}  // namespace kb70::sim
