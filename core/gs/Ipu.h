// Stand-in for the IPU state that the EE's register pages read: the input FIFO's fill, the
// bit-stream window and the decoder's coded-block pattern, and the continuation of a pending
// command. The IPU of the GS data paths replaces it.
#pragma once

#include "Utilities/Dependencies.h"

struct IpuStandInState {
    u32 inputQwc;   // queued input quadwords
    u32 bitPointer; // 7 bits
    u32 fillCount;  // bit-stream window fill
    u32 cbp;        // 6 bits
    int runCommandCalls;
};
inline IpuStandInState ipuState;

// Continues the IPU's pending command.
inline void ipuRunCommand()
{
    ++ipuState.runCommandCalls;
}
