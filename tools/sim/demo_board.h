#pragma once
// The demo board ("--demo"): register values over the default image that make
// a fresh simulated board worth watching from its first runtime sample. The
// PID regulator runs (autostart) in loop mode between a set point below and
// one above the default ambient, with constants that settle within each
// phase of the plant model, and fan 1 in Algo mode on T1 moves through its
// off, low and high stages. Pure function, any thread.

#include <vector>

#include "sim/sim_options.h"

namespace kb70::sim {

// The presets, loop times in samples of the default image's sample time.
std::vector<RegisterPreset> DemoRegisters();

}  // namespace kb70::sim
