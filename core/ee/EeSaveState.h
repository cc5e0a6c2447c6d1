// The EE core's savestate sections. Each is written and read by the same function, in the order
// its blocks are stored.
#pragma once

class StateBuffer;

// "cpuRegs": the EE register file, the IOP register file, the FPU registers and the TLB.
void eeCpuRegsSectionFreeze(StateBuffer& state);
// "Cycles": the IOP synchronisation, both event deadlines and the lazy counters' marks.
void eeCyclesSectionFreeze(StateBuffer& state);
// "deci2": the registered Deci2 request block and handler and the last request's text.
void eeDeci2SectionFreeze(StateBuffer& state);
// After the last section of a loaded state: the data cache emptied, the TLB's mappings made
// again, the vsync timing recomputed from the loaded video mode.
void eeStateLoaded();
