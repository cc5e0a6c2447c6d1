// One instruction pair of a vector unit: fetch at TPC, the flag bits of the upper word, the
// register-usage analysis with its stalls, the upper and then the lower operation (each blind to
// the other's results), the pipelines, and the countdowns of a taken branch and of the end of
// the program. The caller masks TPC before and adds one cycle after.
#pragma once

#include "core/vu/VuCore.h"

// The upper word's flag bits.
static const u32 vuIBit = 1u << 31;
static const u32 vuEBit = 1u << 30;
static const u32 vuMBit = 1u << 29;
static const u32 vuDBit = 1u << 28;
static const u32 vuTBit = 1u << 27;

void vuStepVU0(VuCoreState& vu);
void vuStepVU1(VuCoreState& vu);
