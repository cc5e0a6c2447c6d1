// Stand-in for what the register allocator asks of the superVU recompiler: which unit's VF
// registers and accumulator it is translating. The superVU recompiler replaces this file.
#pragma once

#include "core/vu/VuCore.h"

// VU0 or VU1; the recompiler sets it before it translates a program of that unit.
inline VuCoreState* vuRecCurrentUnit = &VU0;
