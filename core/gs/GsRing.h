// Stand-in for the GS and VU1 threads, with what the EE core asks of them. Neither thread
// exists yet: the ring records the packets the core thread queues, in order, so that what the
// EE side sends can be seen, and waits and VU1-thread copies are recorded. GIF packets wait in
// a queue for a consumer that plays the GS thread's part: tests drive it, a wait for the GS
// thread runs it until nothing it may take is left, and a weak wait lets it take one packet. The
// GS data paths replace it.
#pragma once

#include <functional>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"
#include "core/vif/VifState.h"

// Commands of the 16-byte ring packets that the EE side sends.
namespace GsRingCommand
{
enum : u32 {
    FrameSkip = 4,
    Reset = 6,
    SetFrameLimit = 8,
    GameCrc = 9,     // the booted game's CRC, then two zero words
    PathPacket = 10, // byte offset (all ones: nothing to transfer), byte size, path index
    Vu1Packet = 11,  // path index in the last word
    Vsync = 0x100,   // the recording's own tag for gsRingSendVsync
    WaitGs = 0x101,  // the recording's own tag for gsRingWaitGs: syncRegs, weak, mtvu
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
// VU1 runs queued: start address (all ones: continue at TPC), TOP, ITOP.
struct MtvuExecute {
    u32 address, top, itop;
};
inline std::vector<MtvuExecute> mtvuExecutes;
// VIF1 unpacks queued to the VU1 thread: the registers it copies and the data, in order.
struct MtvuVifUnpack {
    u32 cycle, mode, num, mask, itop, top;
    std::vector<u8> data;
};
inline std::vector<MtvuVifUnpack> mtvuVifUnpacks;
// The register-copy option of each gsRingWaitGs.
inline std::vector<bool> waitGsCalls;

// What the consumer hands over, as the GS thread would give it to the plugin: the path and the
// bytes of one span (none for a skip).
using GsTransferInspector = std::function<void(u32 path, const u8* bytes, u32 size)>;
inline GsTransferInspector inspector;

// Runs the consumer over the GIF packets queued so far, oldest first, releasing the path
// buffers' pending counts; stops after at most limit packets, or at a VU1 packet whose span the
// VU1 thread has not queued yet. Returns how many packets it took.
u32 consume(u32 limit = ~0u);
// GIF packets queued and not consumed yet.
u32 unconsumed();
// Forgets the unconsumed packets without releasing anything (a hard GIF reset empties the
// counts itself).
void dropUnconsumed();
} // namespace GsRingStandIn

// Waits until the VU1 thread has drained its ring.
inline void mtvuWaitIdle()
{
    ++GsRingStandIn::mtvuWaitIdleCalls;
}

inline void mtvuQueueMicroWrite(u32 offset, const void* bytes, u32 size)
{
    const u8* p = static_cast<const u8*>(bytes);
    if (StandInRecord::enabled)
        GsRingStandIn::mtvuWrites.push_back({true, offset, std::vector<u8>(p, p + size)});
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
    if (StandInRecord::enabled)
        GsRingStandIn::mtvuVifCopies.push_back({true, {row[0], row[1], row[2], row[3]}});
}
inline void mtvuQueueVifCol(const u32* col)
{
    if (StandInRecord::enabled)
        GsRingStandIn::mtvuVifCopies.push_back({false, {col[0], col[1], col[2], col[3]}});
}

// Queue a VU1 run to the VU1 thread.
inline void mtvuQueueExecute(u32 address, u32 top, u32 itop)
{
    if (StandInRecord::enabled) GsRingStandIn::mtvuExecutes.push_back({address, top, itop});
}

// Queue a VIF1 unpack whose data has all arrived.
inline void mtvuQueueVifUnpack(const VifRegisterBlock& regs, const void* data, u32 bytes)
{
    const u8* p = static_cast<const u8*>(data);
    if (StandInRecord::enabled)
        GsRingStandIn::mtvuVifUnpacks.push_back(
            {regs.cycle, regs.mode, regs.num, regs.mask, regs.itop, regs.top, std::vector<u8>(p, p + bytes)});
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
    GsRingStandIn::dropUnconsumed();
    gsRingSendSimple(GsRingCommand::Reset, 0, 0, 0);
    gsRingSendSimple(GsRingCommand::FrameSkip, 0, 0, 0);
}

// A GIF packet of the given path buffer: the GS thread transfers the span and then lowers the
// path's pending count by size; an offset of all ones only lowers the count.
void gsRingSendPathPacket(u32 offset, u32 size, u32 path);
// Path 1 in MTVU mode: the GS thread takes the oldest span that the VU1 thread queued.
void gsRingSendVu1Packet(u32 path);
// Space of a path buffer that is given up unread: raises the pending count by size and queues a
// packet that only releases it.
void gsRingSendSkip(u32 path, u32 size);

// Waits until the GS thread has drained its ring (and synchronised the GS registers). weak: the
// wait also ends when path 1's pending MTVU packet count has changed; mtvu: the VU1 thread
// waits for room in path 1.
void gsRingWaitGs(bool syncRegisters, bool weak = false, bool mtvu = false);

// True while the GS thread holds an exception for the core thread.
inline bool gsRingHasPendingException()
{
    return false;
}
