// Stand-in for the GS and VU1 threads, with what the EE core asks of them. Neither thread
// exists yet: the ring only records the packets the core thread queues, in order, so that what
// the EE side sends can be seen, there is nothing to wait for, and waits and VU1-thread copies
// are recorded. The GS data paths replace it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"

// Commands of the 16-byte ring packets that the EE side sends.
namespace GsRingCommand
{
enum : u32 {
    FrameSkip = 4,
    Reset = 6,
    SetFrameLimit = 8,
    Vsync = 0x100, // the recording's own tag for gsRingSendVsync
};
}

struct GsRingPacket {
    u32 command;
    u32 a, b, c;
};

namespace GsRingStandIn
{
inline std::vector<GsRingPacket> packets;
// MTVU writes into VU1 micro (micro true) or data memory, as queued.
struct MtvuWrite {
    bool micro;
    u32 offset;
    std::vector<u8> bytes;
};
inline std::vector<MtvuWrite> mtvuWrites;
inline int mtvuWaitIdleCalls;
// VIF1 row (row true) or column copies, as queued.
struct MtvuVifCopy {
    bool row;
    u32 values[4];
};
inline std::vector<MtvuVifCopy> mtvuVifCopies;
// The register-copy option of each gsRingWaitGs.
inline std::vector<bool> waitGsCalls;
} // namespace GsRingStandIn

// Waits until the VU1 thread has drained its ring.
inline void mtvuWaitIdle()
{
    ++GsRingStandIn::mtvuWaitIdleCalls;
}

inline void mtvuQueueMicroWrite(u32 offset, const void* bytes, u32 size)
{
    const u8* p = static_cast<const u8*>(bytes);
    if (StandInRecord::enabled) GsRingStandIn::mtvuWrites.push_back({true, offset, std::vector<u8>(p, p + size)});
}

inline void mtvuQueueDataWrite(u32 offset, const void* bytes, u32 size)
{
    const u8* p = static_cast<const u8*>(bytes);
    if (StandInRecord::enabled)
        GsRingStandIn::mtvuWrites.push_back({false, offset, std::vector<u8>(p, p + size)});
}

// Queue VIF1's row or column values to the VU1 thread.
inline void mtvuQueueVifRow(const u32* row)
{
    if (StandInRecord::enabled) GsRingStandIn::mtvuVifCopies.push_back({true, {row[0], row[1], row[2], row[3]}});
}
inline void mtvuQueueVifCol(const u32* col)
{
    if (StandInRecord::enabled) GsRingStandIn::mtvuVifCopies.push_back({false, {col[0], col[1], col[2], col[3]}});
}

inline bool gsThreadExists()
{
    return false;
}

// Queues one packet.
inline void gsRingSendSimple(u32 command, u32 a, u32 b, u32 c)
{
    if (StandInRecord::enabled) GsRingStandIn::packets.push_back({command, a, b, c});
}

// Queues a vsync packet (the GS registers travel with it).
inline void gsRingSendVsync()
{
    if (StandInRecord::enabled) GsRingStandIn::packets.push_back({GsRingCommand::Vsync, 0, 0, 0});
}

// Drops everything queued, then queues a GS reset and FrameSkip(0).
inline void gsRingResetGs()
{
    GsRingStandIn::packets.clear();
    gsRingSendSimple(GsRingCommand::Reset, 0, 0, 0);
    gsRingSendSimple(GsRingCommand::FrameSkip, 0, 0, 0);
}

// Waits until the GS thread has drained its ring (and synchronised the GS registers).
inline void gsRingWaitGs(bool syncRegisters)
{
    if (StandInRecord::enabled) GsRingStandIn::waitGsCalls.push_back(syncRegisters);
}

// True while the GS thread holds an exception for the core thread.
inline bool gsRingHasPendingException()
{
    return false;
}
