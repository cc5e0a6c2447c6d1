// The console log sources of the emulated units: switchable channels for the text that guest
// programs print. Every source starts switched off; the front end switches them.
#pragma once

#include "Utilities/LogSource.h"

// "EE Console": the game's own console output (the program-output port and the kernel's
// print calls).
extern LogSource EEout;
// "IOP Console": the IOP's console output port and its print calls.
extern LogSource consoleLogIopOut;
// "DECI2 Console": the kernel's debug-console calls.
extern LogSource consoleLogDeci2;
// "EE Counters": the trace of the EE counters and the vsync edges.
extern LogSource traceEeCounters;
