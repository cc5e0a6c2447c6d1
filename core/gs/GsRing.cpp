#include "core/gs/GsRing.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include <emmintrin.h>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Threading.h"
#include "core/cdvd/BootInfo.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsThread.h"

alignas(16) GsRingPacket gsRingBuffer[gsRingSlots];

namespace
{

GsRingThread& ring = gsRingThread;

// Without a GS thread, the threads that wait for the ring execute it, one at a time.
std::mutex drainLock;
// The VU1 thread waits too.
std::mutex recordLock;

void record(const GsRingPacket& p)
{
    if (!TestRecording::enabled) return;
    std::lock_guard<std::mutex> lock(recordLock);
    GsRingTap::packets.push_back(p);
}

u32 freeSlots()
{
    const u32 read = ring.m_readPos.load(), write = ring.m_writePos.load();
    return write < read ? read - write : read - write + gsRingSlots;
}

bool ringEmpty()
{
    return ring.m_readPos.load() == ring.m_writePos.load();
}

// The GS thread executes what is queued only while it exists and is not held for good.
bool consumerRuns()
{
    return ring.IsRunning() && ring.GetExecutionState() != VmThreadState::NotStarted;
}

// The GS thread's loop, played by the calling thread while there is no GS thread.
u32 drainHere(u32 limit)
{
    std::lock_guard<std::mutex> lock(drainLock);
    u32 executed = 0;
    while (executed < limit && !ringEmpty()) {
        const u32 step = ring.ExecuteCommand(ring.m_readPos.load(), !coreConfig.Gs.DisableOutput);
        if (step == 0) break;
        ring.Advance(step);
        ++executed;
    }
    return executed;
}

void wakeForTally(u32 units)
{
    if (coreConfig.Gs.SynchronousDURO || ring.IsBusy()) return;
    ring.m_wakeTally += units;
    if (ring.m_wakeTally.load() > gsRingWakeThreshold) gsRingWake();
}

void publish(u32 nextWrite)
{
    ring.m_writePos.store(nextWrite & gsRingMask);
}

} // namespace

void gsRingWake()
{
    if (!ring.IsBusy()) ring.EventSemaphore().Post();
    ring.m_wakeTally = 0;
}

bool gsThreadExists()
{
    return consumerRuns();
}

bool gsRingHasPendingException()
{
    return ring.HasPending();
}

void gsRingReserve(u32 n)
{
    for (;;) {
        const u32 free = freeSlots();
        if (free > n) return;
        if (!consumerRuns()) {
            if (drainHere(~0u) == 0) std::this_thread::yield();
            continue;
        }
        const u32 want = std::max((gsRingSlots - free) / 4, n + 1);
        if (want <= 128) {
            gsRingWake();
            while (freeSlots() <= n && consumerRuns())
                _mm_pause();
            continue;
        }
        ring.m_spaceRemaining.store(static_cast<s32>(want));
        do {
            ring.m_spaceSignal.store(true);
            gsRingWake();
            // A GS thread that ends meanwhile posts nothing: look again now and then.
            ring.m_spaceSemaphore.WaitWithoutYield(wxTimeSpan::Milliseconds(100));
        } while (freeSlots() <= n && consumerRuns());
    }
}

void gsRingSendSimple(u32 command, u32 a, u32 b, u32 c)
{
    gsRingReserve(1);
    const u32 write = ring.m_writePos.load();
    gsRingBuffer[write] = {command, a, b, c};
    publish(write + 1);
    record({command, a, b, c});
    if (coreConfig.Gs.SynchronousDURO)
        gsRingWaitGs(true);
    else
        ++ring.m_wakeTally;
}

void gsRingSendPathPacket(u32 offset, u32 size, u32 path)
{
    gsRingSendSimple(GsRingCommand::PathPacket, offset, size, path);
    wakeForTally(size / 16);
}

void gsRingSendVu1Packet(u32 path)
{
    gsRingSendSimple(GsRingCommand::Vu1Packet, 0, 0, path);
    wakeForTally(0);
}

void gsRingSendSkip(u32 path, u32 size)
{
    gifUnit.path[path < 3 ? path : 2].AddPending(size);
    gsRingSendPathPacket(~0u, size, path);
}

void gsRingSendGameCrc()
{
    gsRingSendSimple(GsRingCommand::GameCrc, bootElfCrc, 0, 0);
}

u32 gsRingPrepDataPacket(u32 command, u32 length)
{
    gsRingReserve(length + 1);
    const u32 write = ring.m_writePos.load();
    gsRingBuffer[write] = {command, length, 0, 0};
    ring.m_packetStart = write;
    ring.m_packetLength = length;
    ring.m_packetData = (write + 1) & gsRingMask;
    return ring.m_packetData;
}

void gsRingCommitPacket(u32 nextDataSlot)
{
    const u32 start = ring.m_packetStart;
    const u32 written = (nextDataSlot - start - 1) & gsRingMask;
    gsRingBuffer[start].a = written;
    const GsRingPacket header = gsRingBuffer[start];
    publish(nextDataSlot);
    record(header);
    if (coreConfig.Gs.SynchronousDURO)
        gsRingWaitGs(true);
    else
        wakeForTally(written);
}

void gsRingSendVsync()
{
    const u32 data = gsRingPrepDataPacket(GsRingCommand::Vsync, 16);
    for (u32 i = 0; i < 15; ++i)
        std::memcpy(&gsRingBuffer[(data + i) & gsRingMask], gsPrivRegs + i * 16, 16);
    GsRingPacket& last = gsRingBuffer[(data + 15) & gsRingMask];
    std::memcpy(&last.command, gsPrivRegs + gsRegCsr, 4);
    std::memcpy(&last.a, gsPrivRegs + gsRegImr, 4);
    std::memcpy(&last.b, gsPrivRegs + gsRegSiglblid, 4);
    std::memcpy(&last.c, gsPrivRegs + gsRegSiglblid + 4, 4);
    gsRingCommitPacket(data + 16);
    if (ring.m_wakeTally.load()) gsRingWake();

    const s32 queuedBefore = ring.m_queuedVsyncs.fetch_add(1);
    if (queuedBefore < static_cast<s32>(coreConfig.Gs.VsyncQueueSize)) return;
    if (!consumerRuns()) {
        drainHere(~0u);
        return;
    }
    ring.m_vsyncListener.store(true);
    // The GS thread may have taken the last vsync and passed its empty-ring step before the flag
    // was set: woken, it passes that step again and posts.
    gsRingWake();
    // A wait that must not end with the thread's cancellation (the ring state would be half-done).
    Threading::ScopedNoCancel noCancel;
    while (!ring.m_vsyncSemaphore.WaitWithoutYield(wxTimeSpan::Milliseconds(100)))
        if (!consumerRuns()) break;
}

void gsRingResetGs()
{
    if (consumerRuns()) {
        // The GS thread discards between two commands, so that no packet is left half-executed
        // and no count it still lowers is zeroed under it.
        ring.m_discardWanted.store(true);
        ring.EventSemaphore().Post();
        for (;;) {
            if (ring.m_discardDone.WaitWithoutYield(wxTimeSpan::Milliseconds(5))) break;
            // Held or asleep, the thread is outside its loop while the busy mutex is free.
            if (ring.m_busyMain.TryAcquire()) {
                const bool mine = ring.m_discardWanted.exchange(false);
                if (mine) ring.Discard();
                ring.m_busyMain.Release();
                if (!mine) ring.m_discardDone.WaitWithoutYield();
                break;
            }
        }
    } else {
        std::lock_guard<std::mutex> lock(drainLock);
        ring.Discard();
    }
    gsRingSendSimple(GsRingCommand::Reset, 0, 0, 0);
    gsRingSendSimple(GsRingCommand::FrameSkip, 0, 0, 0);
    gsRingWake();
}

void gsRingWaitGs(bool syncRegisters, bool weak, bool mtvu)
{
    record({GsRingCommand::WaitGs, syncRegisters, weak, mtvu});
    if (TestRecording::enabled) {
        std::lock_guard<std::mutex> lock(recordLock);
        GsRingTap::waitGsCalls.push_back(syncRegisters);
    }
    weak = weak || mtvu;
    const auto held = [] {
        const VmThreadState state = ring.GetExecutionState();
        return !ring.IsRunning() || state == VmThreadState::NotStarted || state == VmThreadState::Suspended;
    };
    if (!consumerRuns()) {
        // A full wait executes everything it can (a VU1 packet may still wait for the VU1
        // thread); a weak one returns once it has made some progress, and its caller looks again.
        if (drainHere(weak ? 1 : ~0u) == 0 && !ringEmpty()) std::this_thread::yield();
    } else if (!held()) {
        const u32 mtvuBefore = weak ? gifUnit.path[0].GetPendingMtvuPackets() : 0;
        if (mtvu || !ringEmpty()) {
            gsRingWake();
            ring.RethrowPending();
            for (;;) {
                Threading::Mutex& busy = weak ? ring.m_busyWeak : ring.m_busyMain;
                busy.Acquire();
                busy.Release();
                ring.RethrowPending();
                if (!mtvu && ringEmpty()) break;
                if (weak) {
                    const u32 now = gifUnit.path[0].GetPendingMtvuPackets();
                    if (now != mtvuBefore || now == 0) break;
                }
                if (held()) break;
            }
        }
    }
    if (syncRegisters) {
        Threading::ScopedMutexLock lock(ring.m_mirrorMutex);
        std::memcpy(gsPrivRegsMirror, gsPrivRegs, sizeof(gsPrivRegsMirror));
    }
}

namespace GsRingTap
{

u32 consume(u32 limit)
{
    return consumerRuns() ? 0 : drainHere(limit);
}

u32 unconsumed()
{
    std::lock_guard<std::mutex> lock(drainLock);
    u32 count = 0;
    for (u32 at = ring.m_readPos.load(), end = ring.m_writePos.load(); at != end; ++count) {
        const u32 command = gsRingBuffer[at].command;
        at = (at + (command == GsRingCommand::Vsync ? 17 : 1)) & gsRingMask;
    }
    return count;
}

void dropUnconsumed()
{
    if (consumerRuns()) return;
    std::lock_guard<std::mutex> lock(drainLock);
    ring.Discard();
}

} // namespace GsRingTap
