// IOP DMA: the completions the SPU2 plugin signals for channels 4 and 7.
#pragma once

// The SPU2 plugin calls these when a transfer of core 0 (channel 4) or core 1 (channel 7) has
// finished: the plugin's own interrupt entry first, then the channel's busy bit is cleared and
// its completion raised.
void iopDma4Done();
void iopDma7Done();
