// The fences of the random guest rounds: host memory that a processor's guest has no way to
// reach, taken after the round's machine is prepared.
#pragma once

#include <vector>

#include "core/base/EeRegisters.h"
#include "core/memory/EeMemory.h"
#include "tests/core/RandomGuest.h"

// The BIOS images, which the guest only reads, and the area that DMA reads of unmapped
// addresses come from, which stays zero.
inline std::vector<RandomGuestFence> randomGuestReadOnlyFences()
{
    std::vector<RandomGuestFence> fences;
    for (EeMemoryAreaIndex area : {eeAreaRom, eeAreaRom1, eeAreaRom2, eeAreaErom, eeAreaDmaZeroRead})
        fences.push_back({eeMemoryAreas[area].name, eeMemoryArea(area), eeMemoryAreas[area].size});
    return fences;
}

// What only the EE reaches: its main RAM, its scratchpad and its registers; for the processors
// that cannot reach them while the EE does not run.
inline std::vector<RandomGuestFence> randomGuestEeOnlyFences()
{
    std::vector<RandomGuestFence> fences = randomGuestReadOnlyFences();
    for (EeMemoryAreaIndex area : {eeAreaMainRam, eeAreaScratchpad})
        fences.push_back({eeMemoryAreas[area].name, eeMemoryArea(area), eeMemoryAreas[area].size});
    fences.push_back({"the EE's general registers", cpuRegs.gpr, sizeof(cpuRegs.gpr)});
    fences.push_back({"the EE's FPU registers", &eeFloatRegs, sizeof(eeFloatRegs)});
    return fences;
}
