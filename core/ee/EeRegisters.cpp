/*
 * Storage for the EE's register state, each object aligned to 16 bytes.
 */
#include "core/ee/EeRegisters.h"

alignas(16) EeCpuRegisters cpuRegs;
alignas(16) EeFloatRegisters eeFloatRegs;
alignas(16) EeTlbEntry eeTlb[eeTlbEntryCount];
alignas(16) u128 eeDiscardReg;
