// The producer side of the GS thread's ring: 16-byte packets that the core thread queues for the
// GS thread "DURO" (GIF packets, vsyncs with the display registers, frame skipping, resets, the
// game CRC, freezes), and the waits for the GS thread to catch up. The GS thread itself is in
// GsThread.h.
//
// Until the VU1 thread exists its calls below stay stand-ins that record what the EE side queued.
#pragma once

#include <functional>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"
#include "core/vif/VifState.h"

// Word 0 of a ring slot.
namespace GsRingCommand
{
enum : u32 {
    Vsync = 3,         // length 16, then 15 display quadwords and CSR, IMR, SIGID, LBLID
    FrameSkip = 4,     // 0, 0, 0
    Freeze = 5,        // mode, GsFreezeRequest pointer
    Reset = 6,         // 0, 0, 0
    SoftReset = 7,     // mask
    SetFrameLimit = 8, // the video-mode notice: vsync rate, low word of the frame-limit period
    GameCrc = 9,       // the booted game's CRC, then two zero words
    PathPacket = 10,   // byte offset (all ones: nothing to transfer), byte size, path index
    Vu1Packet = 11,    // path index in the last word
    WaitGs = 0x101,    // only in the tap's record: a gsRingWaitGs with syncRegs, weak, mtvu
};
}

struct GsRingPacket {
    u32 command;
    u32 a, b, c;
};
static_assert(sizeof(GsRingPacket) == 16, "a ring slot is 16 bytes");

static const u32 gsRingSlots = 0x80000;
static const u32 gsRingMask = gsRingSlots - 1;
// Above this many queued units the producer wakes an idle GS thread.
static const u32 gsRingWakeThreshold = 8192;

extern GsRingPacket gsRingBuffer[gsRingSlots];

// Returns when more than n slots are free.
void gsRingReserve(u32 n);
void gsRingSendSimple(u32 command, u32 a, u32 b, u32 c);
// A GIF packet of the given path buffer: the GS thread transfers the span and then lowers the
// path's pending count by size; an offset of all ones only lowers the count.
void gsRingSendPathPacket(u32 offset, u32 size, u32 path);
// Path 1 in MTVU mode: the GS thread takes the oldest VU1 run that the VU1 thread queued in the
// path's gsPackQueue, with the continuation spans of a long run up to its last one.
void gsRingSendVu1Packet(u32 path);
// Space of a path buffer that is given up unread: raises the pending count by size and queues a
// packet that only releases it.
void gsRingSendSkip(u32 path, u32 size);
void gsRingSendGameCrc();
// A data packet: the header slot, then length slots that the caller writes from
// gsRingPrepDataPacket's return on (wrapping with gsRingMask); the commit publishes it.
u32 gsRingPrepDataPacket(u32 command, u32 length);
void gsRingCommitPacket(u32 nextDataSlot);
// The display registers travel with it; blocks while VsyncQueueSize vsyncs wait for the GS thread.
void gsRingSendVsync();
// Drops everything queued, then queues a GS reset and FrameSkip(0).
void gsRingResetGs();
// Posts the GS thread's event semaphore unless it is busy.
void gsRingWake();
// Waits until the GS thread has drained its ring (and synchronised the GS registers). weak: the
// wait also ends when path 1's pending MTVU packet count has changed or is 0; mtvu: the VU1
// thread waits for room in path 1, whatever the ring holds.
void gsRingWaitGs(bool syncRegisters, bool weak = false, bool mtvu = false);

// Whether the GS thread exists (it executes what is queued); without it whoever waits for the
// ring executes what it holds.
bool gsThreadExists();
// True while the GS thread holds an exception for the core thread.
bool gsRingHasPendingException();

// The ring as tests see it. Only while StandInRecord::enabled: every packet the producers sent
// (vsyncs as their header slot) and every gsRingWaitGs. While no GS thread runs, the test plays
// the GS thread's part with consume.
namespace GsRingTap
{
inline std::vector<GsRingPacket> packets;
// The register-copy option of each gsRingWaitGs.
inline std::vector<bool> waitGsCalls;

// Sees what the GS thread hands the plugin: the path and the bytes of one span (none for a skip).
using GsTransferInspector = std::function<void(u32 path, const u8* bytes, u32 size)>;
inline GsTransferInspector inspector;

// Without a GS thread: executes up to limit commands on the calling thread, oldest first; stops
// at a VU1 packet whose run the VU1 thread has not queued yet. Returns how many it executed.
u32 consume(u32 limit = ~0u);
// GIF packets queued and not consumed yet.
u32 unconsumed();
// Forgets what is queued without releasing anything (a hard GIF reset empties the counts itself).
void dropUnconsumed();
} // namespace GsRingTap

// Stand-ins for the VU1 thread: the EE side's calls record what they would queue.
namespace GsRingStandIn
{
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
} // namespace GsRingStandIn

// What the GS thread needs of the VU1 thread for a Vu1Packet (stand-ins: tests post them).
// Posts the VU1 thread's event semaphore when it may be asleep.
void mtvuWakeUp();
// Posted once per finished VU1 run; the GS thread waits on it before it takes the run's spans.
void mtvuPostPacketReady();
void mtvuWaitPacketReady();
// Waits on the packet-ready semaphore for at most ms; false on time-out.
bool mtvuTryWaitPacketReady(u32 ms);
// Semaphore posts and whether it is idle with commands queued: what the wake-up looks at.
extern int mtvuEventPosts;
extern bool mtvuIdleWithWork;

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
