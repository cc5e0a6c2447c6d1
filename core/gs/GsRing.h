// The producer side of the GS thread's ring: 16-byte packets that the core thread queues for the
// GS thread "DURO" (GIF packets, vsyncs with the display registers, frame skipping, resets, the
// game CRC, freezes), and the waits for the GS thread to catch up. The GS thread itself is in
// GsThread.h; the VU1 thread's side of VU1 packets is in Vu1Worker.h.
#pragma once

#include <functional>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/TestRecording.h"
#include "core/mtvu/Vu1Worker.h"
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

// The ring as tests see it. Only while TestRecording::enabled: every packet the producers sent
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
