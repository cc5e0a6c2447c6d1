// The commands waiting in the VU1 thread's ring, decoded, for tests that run the EE side without
// starting the thread: what the core thread queued, in order, by kind.
#pragma once

#include <cstring>
#include <vector>

#include "core/mtvu/Vu1Worker.h"

namespace MtvuQueued
{
// mtvuWaitIdle calls so far in the test program.
inline int waitIdleCalls = 0;
inline const bool waitIdleCounted = (
    mtvuWaitIdleHook = [] { ++waitIdleCalls; }, true);

struct Write {
    bool micro;
    u32 offset;
    std::vector<u8> bytes;
};
struct VifCopy {
    bool row;
    u32 values[4];
};
struct Execute {
    u32 address, top, itop;
};
struct VifUnpack {
    u32 cycle, mode, num, mask, itop, top;
    std::vector<u8> data;
};
struct Commands {
    std::vector<Write> writes;
    std::vector<VifCopy> vifCopies;
    std::vector<Execute> executes;
    std::vector<VifUnpack> vifUnpacks;
    u32 count = 0;
};

// Decodes from the read position to the write position without consuming anything.
inline Commands queued()
{
    Commands out;
    const u32* ring = vu1Worker.ring;
    u32 r = vu1Worker.readPos.load();
    const u32 w = vu1Worker.writePos.load();
    while (r != w) {
        const u32* p = ring + r;
        u32 n = 0;
        switch (static_cast<Vu1WorkerCmd>(p[0])) {
        case Vu1WorkerCmd::Execute:
            out.executes.push_back({p[1], p[2], p[3]});
            n = 4;
            break;
        case Vu1WorkerCmd::WriteMicro:
        case Vu1WorkerCmd::WriteData: {
            const u8* bytes = reinterpret_cast<const u8*>(p + 3);
            out.writes.push_back(
                {p[0] == u32(Vu1WorkerCmd::WriteMicro), p[1], std::vector<u8>(bytes, bytes + p[2])});
            n = 3 + (p[2] + 3) / 4;
            break;
        }
        case Vu1WorkerCmd::VifCol:
        case Vu1WorkerCmd::VifRow: {
            VifCopy c{p[0] == u32(Vu1WorkerCmd::VifRow), {}};
            std::memcpy(c.values, p + 1, 16);
            out.vifCopies.push_back(c);
            n = 5;
            break;
        }
        case Vu1WorkerCmd::VifUnpack: {
            const u8* bytes = reinterpret_cast<const u8*>(p + 16);
            out.vifUnpacks.push_back(
                {p[9], p[10], p[11], p[12], p[13], p[14], std::vector<u8>(bytes, bytes + p[15])});
            n = 16 + (p[15] + 3) / 4;
            break;
        }
        case Vu1WorkerCmd::RingWrap:
            r = 0;
            ++out.count;
            continue;
        }
        ++out.count;
        r = (r + n) & mtvuRingMask;
    }
    return out;
}

// Forgets what is queued (the thread not started): the ring empty where it stands.
inline void drop()
{
    vu1Worker.readPos.store(vu1Worker.writePos.load());
}
} // namespace MtvuQueued
