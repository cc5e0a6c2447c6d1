/*
 * Drains the packet ring on the GS thread and turns each queued command into a call on the GS
 * plugin. RunTask sleeps on an event semaphore, then holds two busy mutexes while it executes
 * commands one at a time, moving the read position only after a command is done. Producers share
 * the ring positions, the space and vsync signals and the busy mutexes with this thread. The
 * plugin opens when the thread resumes from a suspend and closes on suspend or when the thread
 * leaves. Commands can also be executed on another thread; path counts are then still released,
 * but the plugin is not called.
 */
#include "core/gs/GsThread.h"

#include <cstring>

#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginDesc.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/PluginErrors.h"
#include "Utilities/Console.h"
#include "core/cdvd/BootInfo.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"

// Both hooks are null until installed, so their callers test them first.
void (*gsPluginCloseHook)();
bool (*gsPluginFreezeHook)(int mode, PluginFreezeData* data);

GsRingThread gsRingThread;

static_assert(sizeof(void*) == 4, "a freeze request's address travels in one ring word");

namespace
{

void gsIrqNothing() {}

bool waitForOpenSignal(u32 milliseconds)
{
    return gsRingThread.WaitPluginOpen(milliseconds);
}

GifPathBuffer& pathOf(u32 index)
{
    // An index above 2 falls back to the last path buffer, so a stray path word in a packet cannot
    // index past the array.
    return gifUnit.path[index < 3 ? index : 2];
}

} // namespace

bool (*gsPluginOpenWait)(u32 milliseconds) = waitForOpenSignal;

GsRingThread::GsRingThread()
{
    SetName(L"DURO");
}

GsRingThread::~GsRingThread()
{
    // A program that ends with the thread still running must not leave it on a dead object.
    if (IsRunning()) Cancel(true);
}

bool GsRingThread::WaitPluginOpen(u32 milliseconds)
{
    return m_openSemaphore.WaitWithoutYield(wxTimeSpan::Milliseconds(milliseconds));
}

bool GsRingThread::HasPending() const
{
    return m_pending.load() != nullptr;
}

void GsRingThread::ResetForStart()
{
    // Only a thread that has not started may have its ring positions and signals zeroed; on a
    // running one this would pull the ring away from under the producer and RunTask.
    if (m_state.load() != VmThreadState::NotStarted) return;
    m_pluginOpened.store(false);
    m_readPos.store(0);
    m_writePos.store(0);
    m_ringBusy.store(false);
    m_packetStart = m_packetLength = m_packetData = 0;
    m_spaceSignal.store(false);
    m_spaceRemaining.store(0);
    m_queuedVsyncs.store(0);
    m_vsyncListener.store(false);
    m_wakeTally.store(0);
    m_discardWanted.store(false);
    m_discardDone.Reset();
    m_skipping = false;
    m_frameCount = 0;
    VmThreadBase::ResetForStart();
}

void GsRingThread::BeforeResume()
{
    // A following wait sees only the open of this resume.
    m_openSemaphore.Reset();
}

void GsRingThread::AfterResume(bool wasSuspended)
{
    // A pause leaves the plugin open, so only a resume from suspend has to open it again.
    if (wasSuspended) OpenPlugin();
}

void GsRingThread::EnteredSuspend()
{
    ClosePlugin();
}

void GsRingThread::OnLeaveThread()
{
    try {
        ClosePlugin();
    } catch (...) {
        // The thread ends whatever the close did; the base's leaving work must still run.
    }
    // The thread can end in the middle of a command, so the busy mutexes are given back here;
    // otherwise a producer blocked on one would never go on.
    ReleaseBusy();
    VmThreadBase::OnLeaveThread();
}

void GsRingThread::ClosePlugin()
{
    // The exchange lets the close hook run at most once per open, although both suspending and
    // leaving the thread come through here.
    if (m_pluginOpened.exchange(false) && gsPluginCloseHook) gsPluginCloseHook();
}

void GsRingThread::OpenPlugin()
{
    if (m_pluginOpened.load()) return;
    {
        // The mirror is filled before the plugin gets its address, so the plugin starts with the
        // current register values. The mutex keeps other users of the mirror from seeing a
        // half-made copy.
        Threading::ScopedMutexLock lock(m_mirrorMutex);
        std::memcpy(gsPrivRegsMirror, gsPrivRegs, sizeof(gsPrivRegsMirror));
    }
    if (GSsetBaseMem) GSsetBaseMem(gsPrivRegsMirror);
    if (GSirqCallback) GSirqCallback(gsIrqNothing);
    // Stays 0 when the plugin has neither open entry, which then counts as a successful open.
    s32 result = 0;
    if (GSopen2)
        result = GSopen2(gsDisplayHandle, renderswitch ? 5 : 1);
    else if (GSopen)
        result = GSopen(gsDisplayHandle, "LUDRA", renderswitch ? 2 : 1);
    const GsConfig& gs = coreConfig.Gs;
    if (renderswitch) {
        MainConsole.WithIndent(2).WriteLine("Forced software switch enabled.");
        if (gs.VsyncEnable && !gs.ManagedVsync) {
            if (GSsetVsync) GSsetVsync(0);
            MainConsole.WithIndent(2).WriteLine("Vsync temporarily disabled");
        }
    } else if (GSsetVsync) {
        GSsetVsync(gs.FrameLimitEnable && gs.VsyncEnable);
    }
    // A failed open leaves before the opened flag is set and the semaphore posted, so a waiter is
    // not told that the plugin is ready.
    if (result != 0) {
        if (diagConsoleEnabled) DiagConsole.WriteLine("GSopen Failed: return code: 0x%x", result);
        throw Exception::PluginOpenError(PluginId_GS);
    }
    m_pluginOpened.store(true);
    // The CRC before the signal: the opener then finds the plugin's calls done, in their order.
    if (GSsetGameCRC) GSsetGameCRC(static_cast<int>(bootElfCrc), 0);
    m_openSemaphore.Post();
}

void GsRingThread::TakeBusy()
{
    // The order is main before weak, and ReleaseBusy undoes it in reverse. The two flags record
    // what is held at any moment, so a release is correct even while Vu1PacketStep has given up
    // the weak mutex.
    m_busyMain.Acquire();
    m_holdsMain = true;
    m_busyWeak.Acquire();
    m_holdsWeak = true;
    m_ringBusy.store(true);
}

void GsRingThread::ReleaseBusy()
{
    m_ringBusy.store(false);
    if (m_holdsWeak) {
        m_holdsWeak = false;
        m_busyWeak.Release();
    }
    if (m_holdsMain) {
        m_holdsMain = false;
        m_busyMain.Release();
    }
}

void GsRingThread::Discard()
{
    // Skips to the write position without executing anything, so the pending counts of dropped
    // path packets are not lowered here.
    m_readPos.store(m_writePos.load());
    m_queuedVsyncs.store(0);
    m_vsyncListener.store(false);
}

void GsRingThread::ServeDiscard()
{
    // Runs between two commands on the GS thread, so no packet is dropped while it is being
    // executed. The post comes last: whoever waits for it finds the ring already empty.
    if (!m_discardWanted.exchange(false)) return;
    Discard();
    m_discardDone.Post();
}

void GsRingThread::Advance(u32 step)
{
    // The mask wraps the position: a vsync of 17 slots at 0x7fff8 leads to 0x80009, which becomes
    // slot 9.
    m_readPos.store((m_readPos.load() + step) & gsRingMask);
    // fetch_sub yields the value before the subtraction: with 17 slots remaining, a step of 17
    // brings the count to 0 and the next step posts. The exchange makes sure that one request gets
    // one post.
    if (m_spaceSignal.load() && m_spaceRemaining.fetch_sub(static_cast<s32>(step)) <= 0 &&
        m_spaceSignal.exchange(false))
        m_spaceSemaphore.Post();
}

void GsRingThread::SignalEmpty()
{
    // An empty ring has all the space there is, so a producer still waiting is released whatever
    // its remaining count says.
    if (m_spaceSignal.exchange(false)) {
        m_spaceRemaining.store(0);
        m_spaceSemaphore.Post();
    }
    if (m_vsyncListener.exchange(false)) m_vsyncSemaphore.Post();
}

namespace
{

// The plugin is called only once it is open, and only on this thread.
bool pluginLive()
{
    // The thread test matters when commands are consumed without the GS thread: the plugin must
    // not be entered from there.
    return gsRingThread.IsPluginOpened() && gsRingThread.IsCurrentThread();
}

void transfer(u32 path, const u8* bytes, u32 size)
{
    // The inspector sees the span even when no plugin is open. Sizes are in bytes, while the
    // plugin counts quadwords: 64 bytes are passed on as 4.
    if (GsRingTap::inspector) GsRingTap::inspector(path, bytes, size);
    if (size && GSgifTransfer && pluginLive()) GSgifTransfer(bytes, size / 16);
}

} // namespace

void GsRingThread::VsyncStep(u32 pos, bool output)
{
    if (!output) return;
    {
        Threading::ScopedMutexLock lock(m_mirrorMutex);
        // The packet may run over the end of the ring, so each slot index is masked separately
        // instead of copying the block in one go.
        for (u32 i = 0; i < 15; ++i)
            std::memcpy(gsPrivRegsMirror + i * 16, &gsRingBuffer[(pos + 1 + i) & gsRingMask], 16);
        // The 16th data slot holds single registers rather than a quadword of the display area, so
        // its four words go to their own offsets in the mirror.
        const GsRingPacket& last = gsRingBuffer[(pos + 16) & gsRingMask];
        std::memcpy(gsPrivRegsMirror + gsRegCsr, &last.command, 4);
        std::memcpy(gsPrivRegsMirror + gsRegImr, &last.a, 4);
        std::memcpy(gsPrivRegsMirror + gsRegSiglblid, &last.b, 4);
        std::memcpy(gsPrivRegsMirror + gsRegSiglblid + 4, &last.c, 4);
    }
    const bool live = pluginLive();
    const u32 csr = gsRingBuffer[(pos + 16) & gsRingMask].command;
    // Bit 13 of CSR is the field bit, taken from the packet so that it belongs to the queued vsync
    // and not to the present moment.
    if (live && GSvsync) GSvsync(csr & 0x2000);

    const GsConfig& gs = coreConfig.Gs;
    if (gs.FrameSkipEnable) {
        // The current phase is passed on first and counted afterwards. With FramesToDraw 2 and
        // FramesToSkip 1, two vsyncs pass false, the second flips the phase, the third passes true
        // and flips it back.
        if (live && GSsetFrameSkip) GSsetFrameSkip(m_skipping);
        if (++m_frameCount >= (m_skipping ? gs.FramesToSkip : gs.FramesToDraw)) {
            m_skipping = !m_skipping;
            m_frameCount = 0;
        }
    } else if (m_skipping) {
        // Skipping was switched off in the middle of a skip phase, so the plugin is told once to
        // draw again.
        if (live && GSsetFrameSkip) GSsetFrameSkip(0);
        m_skipping = false;
    }
    if (live && !GSopen2 && PADupdate) PADupdate(0);

    // The count drops before the listener is woken, so a producer that wakes up already sees the
    // free place.
    m_queuedVsyncs.fetch_sub(1);
    if (m_vsyncListener.exchange(false)) m_vsyncSemaphore.Post();
}

bool GsRingThread::Vu1PacketStep(u32 path, bool output)
{
    GifPathBuffer& p = pathOf(path);
    const bool threaded = IsCurrentThread();
    if (threaded) {
        // The weak mutex is let go while this thread depends on the VU1 thread, so a waiter on it
        // can proceed; the main mutex stays held, as the ring is still busy.
        mtvuWakeUp();
        m_holdsWeak = false;
        m_busyWeak.Release();
    }
    // A run too long for the path buffer comes as continuation spans before its last one, and the
    // VU1 thread waits for their space before it can end the run: they are taken as they come.
    bool ended = false, posted = false;
    for (;;) {
        while (!ended) {
            GsPacketSpan span;
            {
                // The lock covers only the pop; the transfer runs outside it, so the VU1 thread
                // can queue further spans meanwhile.
                Threading::ScopedMutexLock lock(p.queueMutex);
                if (p.gsPackQueue.empty()) break;
                span = p.gsPackQueue.front();
                p.gsPackQueue.pop_front();
            }
            if (span.size && output) transfer(p.pathIndex, p.buffer + span.offset, span.size);
            // Comes after the transfer, because released space may be written again. Skipped bytes
            // are part of the span's claim and go back with it.
            p.ReleasePending(span.size + span.skip);
            ended = !span.continued;
        }
        if (ended || !threaded) break;
        if (posted) {
            MainConsole.WriteError("MTVU: Expected gsPackQueue to have elements!");
            break;
        }
        // Once the signal has been taken, the queue is drained one more time, since the last span
        // may have arrived just before it.
        posted = mtvuTryWaitPacketReady(1);
    }
    if (threaded) {
        // Each run takes one ready signal. If the last span was found before the signal was tried,
        // it is still due and is taken here, so that it does not count for the next run.
        if (!posted) mtvuWaitPacketReady();
        m_busyWeak.Acquire();
        m_holdsWeak = true;
    }
    // False means that the run is unfinished and the command must stay at the read position. Spans
    // already popped are done, and the next call goes on with those that follow.
    return ended || threaded;
}

u32 GsRingThread::ExecuteCommand(u32 pos, bool output)
{
    const GsRingPacket& packet = gsRingBuffer[pos];
    const bool live = output && pluginLive();
    switch (packet.command) {
    case GsRingCommand::Vsync:
        VsyncStep(pos, output);
        return 17;
    case GsRingCommand::FrameSkip:
        if (live && GSsetFrameSkip) GSsetFrameSkip(0);
        break;
    case GsRingCommand::Freeze: {
        GsFreezeRequest* request = reinterpret_cast<GsFreezeRequest*>(static_cast<uptr>(packet.b));
        // The plugin is frozen on this thread only; a dropped freeze reports failure.
        request->result =
            live && gsPluginFreezeHook && gsPluginFreezeHook(static_cast<int>(packet.a), request->data);
        break;
    }
    case GsRingCommand::Reset:
        if (live && GSreset) GSreset();
        break;
    case GsRingCommand::SoftReset:
        if (live && GSgifSoftReset) GSgifSoftReset(packet.a);
        break;
    case GsRingCommand::GameCrc:
        if (live && GSsetGameCRC) GSsetGameCRC(static_cast<int>(packet.a), 0);
        break;
    case GsRingCommand::PathPacket: {
        GifPathBuffer& p = pathOf(packet.c);
        if (packet.a != ~0u && output) transfer(p.pathIndex, p.buffer + packet.a, packet.b);
        // The count is lowered even when nothing was transferred, or a producer waiting for room
        // in the path would stay stuck.
        p.ReleasePending(packet.b);
        break;
    }
    case GsRingCommand::Vu1Packet:
        // Without the GS thread a run the VU1 thread has not ended yet stays queued.
        return Vu1PacketStep(packet.c, output) ? 1 : 0;
    default:
        // The video-mode notice and anything unknown.
        break;
    }
    return 1;
}

void GsRingThread::RunTask()
{
    for (;;) {
        m_eventSem.WaitWithoutYield();
        // State requests are served before the busy mutexes are taken, so a suspended or paused
        // thread does not hold them.
        ServiceStateRequests();
        TakeBusy();
        for (;;) {
            ServeDiscard();
            const u32 read = m_readPos.load();
            if (read == m_writePos.load()) break;
            // Dropped output still releases what the path buffers wait for.
            const bool output = !coreConfig.Gs.DisableOutput;
            // Noted before Advance, which hands the slot back to the producer; reading the command
            // afterwards could find a newer packet.
            const bool vsync = gsRingBuffer[read].command == GsRingCommand::Vsync;
            Advance(ExecuteCommand(read, output));
            if (vsync && output) {
                ReleaseBusy();
                ServiceStateRequests();
                TakeBusy();
            }
        }
        // Busy is cleared before the signals go out, so a woken producer does not find the thread
        // still marked as busy.
        ReleaseBusy();
        SignalEmpty();
    }
}

// ---------------------------------------------------------------------------------------
// The plugin manager's side

void gsThreadResume()
{
    gsRingThread.Resume();
}

void gsThreadSuspend()
{
    gsRingThread.Suspend(true);
}

void gsThreadCancel()
{
    gsRingThread.Cancel(true);
}

bool gsThreadIsCurrent()
{
    return gsRingThread.IsCurrentThread();
}

bool gsThreadPluginOpened()
{
    return gsRingThread.IsPluginOpened();
}

void gsThreadRethrowPending()
{
    gsRingThread.RethrowPending();
}

void gsRingAwaitPluginOpen()
{
    if (gsRingThread.IsPluginOpened()) return;
    gsRingThread.Resume();
    if (!gsPluginOpenWait(2000)) {
        // An exception left by the thread is raised after 2 seconds instead of after the full 14.
        gsRingThread.RethrowPending();
        if (!gsPluginOpenWait(12000)) {
            gsRingThread.RethrowPending();
            throw Exception::PluginOpenError(PluginId_GS)
                .SetDiagnosticAndUserText(
                    L"The DURO thread has become unresponsive while waiting for the GS plugin to open.");
        }
    }
    gsRingThread.RethrowPending();
}

void gsRingSendFreeze(int mode, GsFreezeRequest* request)
{
    // Only the address is queued, so the caller must keep the request alive until the GS thread
    // has written its result.
    gsRingSendSimple(GsRingCommand::Freeze, static_cast<u32>(mode),
                     static_cast<u32>(reinterpret_cast<uptr>(request)), 0);
}
