// The GS thread "DURO": drains the ring of GsRing.h and calls the GS plugin, which it alone opens,
// feeds, freezes and closes. A VM worker thread: suspended, paused and resumed with the machine,
// it serves those requests at every vsync and whenever the ring runs empty.
#pragma once

#include <atomic>
#include <functional>

#include "SystemBase/VmThread.h"
#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"
#include "core/gs/GsRing.h"
#include "plugins/PluginInterface.h"

// A freeze of the GS plugin queued on the ring: result 1 when the plugin's freeze entry
// succeeded, 0 when it failed.
struct GsFreezeRequest {
    PluginFreezeData* data;
    s32 result;
};

// The GS thread closes and freezes the GS plugin through the plugin manager, which installs
// these.
extern void (*gsPluginCloseHook)();
extern bool (*gsPluginFreezeHook)(int mode, PluginFreezeData* data);

class GsRingThread : public VmThreadBase
{
public:
    GsRingThread();
    ~GsRingThread() override;

    bool IsPluginOpened() const { return m_pluginOpened.load(); }
    bool IsBusy() const { return m_ringBusy.load(); }
    // An exception the thread left for the core thread.
    bool HasPending() const;
    // Waits for the plugin-open signal of the current resume; false on time-out.
    bool WaitPluginOpen(u32 milliseconds);

    // Shared with the producer side (GsRing.cpp).
    std::atomic<u32> m_readPos{0};
    std::atomic<u32> m_writePos{0};
    std::atomic<bool> m_ringBusy{false};
    std::atomic<bool> m_spaceSignal{false};
    std::atomic<s32> m_spaceRemaining{0};
    Threading::Semaphore m_spaceSemaphore;
    std::atomic<s32> m_queuedVsyncs{0};
    std::atomic<bool> m_vsyncListener{false};
    Threading::Semaphore m_vsyncSemaphore;
    Threading::Mutex m_busyMain;
    Threading::Mutex m_busyWeak;
    Threading::Mutex m_mirrorMutex;
    Threading::Semaphore m_openSemaphore;
    std::atomic<bool> m_pluginOpened{false};
    // Written by the producer, and zeroed by a wake from the VU1 thread's waits too.
    std::atomic<u32> m_wakeTally{0};
    u32 m_packetStart = 0, m_packetLength = 0, m_packetData = 0;
    // The hard reset's discard, which the GS thread performs between two commands.
    std::atomic<bool> m_discardWanted{false};
    Threading::Semaphore m_discardDone;

    // Executes the command at pos; returns its length in slots (0: a VU1 packet whose run has not
    // ended, only without the GS thread). With output false the transfers are dropped:
    // PathPackets and Vu1Packets only release their counts, vsyncs do nothing.
    u32 ExecuteCommand(u32 pos, bool output);
    // Read position = write position; no queued vsync, no listener.
    void Discard();
    void ServeDiscard();
    // Advances the read position past a step and signals a producer short of space.
    void Advance(u32 step);
    // Ring empty: what a waiting producer listens for.
    void SignalEmpty();

protected:
    void ResetForStart() override;
    void OnLeaveThread() override;
    void RunTask() override;
    void BeforeResume() override;
    void EnteredSuspend() override;
    void EnteredPause() override {}
    void AfterResume(bool wasSuspended) override;

private:
    void OpenPlugin();
    void ClosePlugin();
    void TakeBusy();
    void ReleaseBusy();
    void VsyncStep(u32 pos, bool output);
    bool Vu1PacketStep(u32 path, bool output);

    bool m_holdsMain = false;
    bool m_holdsWeak = false;
    bool m_skipping = false;
    u32 m_frameCount = 0;
};

extern GsRingThread gsRingThread;

// The plugin manager's view of the GS thread.
void gsThreadResume();
void gsThreadSuspend();
void gsThreadCancel();
bool gsThreadIsCurrent();
bool gsThreadPluginOpened();
// Rethrows the exception the GS thread left for the core thread, if any.
void gsThreadRethrowPending();

// Resumes the GS thread and waits until it has opened the GS plugin: 2 s, then 12 s more, then
// Exception::PluginOpenError.
void gsRingAwaitPluginOpen();
// How gsRingAwaitPluginOpen waits for the open signal (ms; false on time-out); tests put a clock
// of their own in.
extern bool (*gsPluginOpenWait)(u32 milliseconds);
void gsRingSendFreeze(int mode, GsFreezeRequest* request);
