// The handlers of the scheduled events that the event test runs. The SIF ends are the event
// test's own; the VIF's DMA and VU-end events (0, 1, 17, 18) are the VIF's, the others (the GIF
// continuation of event 2 among them) are steps of the GS data paths.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/gs/GifDma.h"
#include "core/ipu/IpuDma.h"
#include "core/spr/SprDma.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifMfifo.h"

// Called with the event number before each handler the event test runs; none by default.
inline void (*eeEventHandlerHook)(u32 event);

void sif0DmaInterrupt(); // event 5
void sif1DmaInterrupt(); // event 6
