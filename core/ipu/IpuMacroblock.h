// IDEC and BDEC: the macroblock pipelines of the IPU. IDEC decodes an intra slice into RGB
// pixels, macroblock after macroblock until the slice ends; BDEC decodes one macroblock into
// 16-bit samples. Both resume from ipuCommandState wherever the input or the output FIFO made
// them stop, and both end with the start-code test and the IPU_TOP load.
#pragma once

#include "Utilities/Dependencies.h"

// True when the command has finished (the caller completes it), false when it stopped.
bool ipuIdecRun();
bool ipuBdecRun();
