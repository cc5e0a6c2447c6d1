// Stand-in for the GIF unit of the GS data paths: path 3's state, its buffer and the queued GS
// SIGNAL, with what the EE's register pages, FIFO window and DMA handlers ask of them. Until the
// GIF exists, each operation records what it was given. The GS data paths replace it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/memory/EeHwRegImage.h"

// Who fed the GIF last.
enum GifTransferKind : u32 {
    GifTransferNone = 0,
    GifTransferFifo = 0x602,
};

// Path 3's states; 4 is "waiting after the end of a packet".
enum GifPathState : u32 {
    GifPathIdle = 0,
    GifPathWaitingAfterEop = 4,
};

struct GifQueuedSignal {
    u32 data;
    u32 mask;
    bool queued;
};

struct GifPathBuffer {
    std::vector<u8> bytes;
    // Appends data to the path's buffer.
    void CopyIn(const void* data, u32 size)
    {
        const u8* p = static_cast<const u8*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

struct GifUnit {
    GifQueuedSignal signal = {};
    GifPathBuffer path3;
    u32 path3State = GifPathIdle;
    bool path3Finished = true; // the current path-3 packet has ended
    u32 transferCycles = 0;
    u32 lastTransferKind = GifTransferNone;

    // Stand-in observation points.
    int processPathsCalls = 0;
    int softResets = 0;
    int hardResets = 0;
    // What ProcessPaths sets path 3's state to; tests choose it.
    u32 path3StateAfterProcess = GifPathIdle;

    // Runs the GIF path arbitration.
    void ProcessPaths()
    {
        ++processPathsCalls;
        path3State = path3StateAfterProcess;
    }
    // Resets GIF_CTRL, GIF_MODE, GIF_STAT, the queued SIGNAL and the paths' states; soft keeps
    // the buffers and queues.
    void ResetState(bool soft);
};
inline GifUnit gifUnit;

inline void GifUnit::ResetState(bool soft)
{
    if (soft) {
        ++softResets;
    } else {
        ++hardResets;
        path3.bytes.clear();
    }
    *eeHwRegWord(0x10003000) = 0; // GIF_CTRL
    *eeHwRegWord(0x10003010) = 0; // GIF_MODE
    *eeHwRegWord(0x10003020) = 0; // GIF_STAT
    signal = {};
    path3State = GifPathIdle;
    path3Finished = true;
    transferCycles = 0;
}

// Stand-in answer of whether path 3 may transfer now.
inline bool gifCanDoPath3 = true;
inline bool CanDoPath3()
{
    return gifCanDoPath3;
}
