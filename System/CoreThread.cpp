/*
 * Runs the guest machine on its own thread and applies, while that thread is held, what other
 * threads have asked for. Requesters hold the thread and then set reset flags or copy in settings.
 * RunTask alternates between ServiceStateRequests, which hands those flags to ApplyPendingChanges
 * after a hold, and RunCpu, which executes guest code until the CPU loop returns. Plugins follow
 * the same cycle: initialised in Start, closed on suspend, opened on resume, shut down when the
 * thread leaves.
 */
#include "System/CoreThread.h"

#include <xmmintrin.h>

#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "System/Patch.h"
#include "System/SaveState.h"
#include "SystemBase/StateBuffer.h"
#include "core/memory/VmMemory.h"
#include "Utilities/PageFaultSource.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeVsync.h"
#include "core/ee/R5900Exceptions.h"
#include "core/gs/GsRing.h"
#include "core/gs/GsThread.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCore.h"
#include "core/memory/MemoryMap.h"
#include "x86/unpack/VifUnpackRecompiler.h"
#include "x86emitter/HostCpu.h"

namespace
{
SysCoreThread* theCoreThread;
} // namespace

void (*vmStartedExecutingHook)() = nullptr;

SysCoreThread* GetSysCoreThread()
{
    return theCoreThread;
}

// The reset flags all start true, so the first ApplyPendingChanges flushes the engines and resets
// the CPU whatever the requesters did before.
SysCoreThread::SysCoreThread()
    : m_resetRecompilers(true), m_resetProfilers(true), m_resetVsyncTimers(true), m_resetVirtualMachine(true),
      m_hasActiveMachine(false), m_savedMxcsr(0)
{
    SetName(L"EE Core");
    theCoreThread = this;
    eeSetCoreThreadLink(this);
    sstateInstallFrame();
}

SysCoreThread::~SysCoreThread()
{
    m_hasActiveMachine = false;
    // The thread has to end while this object's members still exist, because OnLeaveThread uses
    // them.
    koThread::Cancel(true);
    // An instance constructed later has already replaced the link; destroying the older one must
    // not clear it.
    if (theCoreThread == this) {
        theCoreThread = nullptr;
        eeSetCoreThreadLink(nullptr);
    }
}

void SysCoreThread::Start()
{
    if (!GetCorePlugins().AllPluginsLoaded()) return;
    GetCorePlugins().Init();
    VmThreadBase::Start();
}

bool SysCoreThread::Cancel(const wxTimeSpan& timeout)
{
    m_hasActiveMachine = false;
    return koThread::Cancel(timeout);
}

void SysCoreThread::Cancel(bool)
{
    m_hasActiveMachine = false;
    koThread::Cancel(true);
}

void SysCoreThread::SetBootElfPath(const wxString& path)
{
    m_bootElfPath = path;
    iopHostSetRoot(path.ToUTF8().data());
}

bool SysCoreThread::HasPendingStateChange() const
{
    // The state is read once, so that both comparisons judge the same value even if it changes
    // meanwhile.
    const VmThreadState state = GetExecutionState();
    return !m_hasActiveMachine || gsRingHasPendingException() || state == VmThreadState::Suspending ||
           state == VmThreadState::Pausing;
}

void SysCoreThread::RequestVmReset()
{
    // The hold comes first: the flags have no lock and may be written only once the thread has
    // stopped running the machine.
    Suspend(true);
    m_resetVirtualMachine = true;
    m_hasActiveMachine = false;
}

void SysCoreThread::ResetVm()
{
    // Guest code must be stopped before its memory is decommitted. ApplyPendingChanges commits the
    // memory again at the next resume.
    RequestVmReset();
    sysGetVmMemory().DecommitAll();
    sysFlushAllCodeCaches();
}

void SysCoreThread::ApplyConfig(const CoreConfig& config)
{
    if (CoreConfig::Equals(config, coreConfig)) return;
    // Relies on the order of VmThreadState: a state that sorts after Paused counts as not held,
    // and the new settings are then dropped without a message.
    if (IsRunning() && GetExecutionState() > VmThreadState::Paused) return;

    // OR-ed in: a second change before the next resume must not undo the first one's flush.
    const bool recompilers = config.Cpu.sseMXCSR.bitmask != coreConfig.Cpu.sseMXCSR.bitmask ||
                             config.Cpu.sseVUMXCSR.bitmask != coreConfig.Cpu.sseVUMXCSR.bitmask ||
                             !(config.Cpu.Recompiler == coreConfig.Cpu.Recompiler) ||
                             !(config.Gamefixes == coreConfig.Gamefixes) ||
                             !(config.Speedhacks == coreConfig.Speedhacks);
    m_resetRecompilers = m_resetRecompilers || recompilers;
    m_resetProfilers = m_resetProfilers || config.Profiler != coreConfig.Profiler;
    m_resetVsyncTimers = m_resetVsyncTimers || !config.Gs.Equals(coreConfig.Gs);
    // Copied last, since the comparisons above need the old settings.
    coreConfig.CopyFrom(config);
}

void SysCoreThread::RestoreStateFromBuffer(SafeArray<u8>& buffer)
{
    if (IsRunning() && GetExecutionState() > VmThreadState::Paused) return;
    // Before the first start and after a VM shutdown the guest memory is not committed.
    sysGetVmMemory().CommitAll();
    StateBufferLoader state(buffer);
    try {
        state.SerializeMainMemory();
        state.SerializeBios();
        state.SerializeInternals();
        state.SerializePlugins();
    } catch (...) {
        // Partly overwritten, the machine is no longer worth continuing.
        if (state.GetPosition() > 0) {
            // Reached only when loading had already moved through the buffer. A failure at
            // position 0 leaves both flags, and with them the held machine, as they were.
            m_resetVirtualMachine = true;
            m_hasActiveMachine = false;
        }
        throw;
    }
    // The loaded state takes the place of a pending VM reset; with the flag left true, the next
    // ApplyPendingChanges would run DoCpuReset over it. If no machine was active, BeforeResume
    // still requests the recompiler flush.
    m_resetVirtualMachine = false;
}

void SysCoreThread::GameStarted()
{
    gsRingSendSimple(GsRingCommand::GameCrc, bootElfCrc, 0, 0);
    if (coreConfig.EnablePatches) patchesApply(0);
    if (coreConfig.EnableCheats) cheatsApply(0);
}

void SysCoreThread::ApplyVsyncPatches()
{
    if (coreConfig.EnablePatches) patchesApply(1);
    if (coreConfig.EnableCheats) cheatsApply(1);
}

void SysCoreThread::DoCpuReset()
{
    // A machine run without the CPU providers still needs the unpack loop's routines.
    vifUnpackEnsureEngine();
    eeCoreReset();
}

void SysCoreThread::RunCpu()
{
    // Set before the hook, so that a front end asking IsMachineActive from it already gets true.
    m_hasActiveMachine = true;
    if (vmStartedExecutingHook) vmStartedExecutingHook();
    eeCpu->RunLoop();
}

bool SysCoreThread::RunCpuUntilEeFault(wxString& message)
{
    try {
        // The qualified call bypasses overrides, so a derived RunCpu can use this method without
        // calling itself. Exceptions other than EE faults pass through to the caller.
        SysCoreThread::RunCpu();
        return true;
    } catch (const BaseR5900Exception& ex) {
        message = ex.MessageWithPc();
        return false;
    }
}

void SysCoreThread::RunTask()
{
    // The fault handler needs its own stack, whatever depth the guest's work has reached.
    PageFaultThreadScope faultScope;
    m_eventSem.WaitWithoutYield();
    // Keeps the host's floating-point control word before ApplyPendingChanges loads the guest's;
    // OnLeaveThread puts it back.
    m_savedMxcsr = _mm_getcsr();
    // Guest memory faults are dispatched by the process's fault handler; a fault that no
    // listener takes ends the process there, as any other crash would.
    for (;;) {
        ServiceStateRequests();
        RunCpu();
    }
}

bool SysCoreThread::ServiceStateRequests()
{
    // Comes before the base class's handling: an exception raised here skips both the hold and the
    // pending changes.
    gsThreadRethrowPending();
    if (!VmThreadBase::ServiceStateRequests()) return false;
    ApplyPendingChanges();
    return true;
}

void SysCoreThread::BeforeResume()
{
    // The two lines form a chain: a pending VM reset means no active machine, and no active
    // machine means stale translations, so the flush is requested too.
    if (m_resetVirtualMachine) m_hasActiveMachine = false;
    if (!m_hasActiveMachine) m_resetRecompilers = true;
}

void SysCoreThread::EnteredSuspend()
{
    GetCorePlugins().Close();
}

void SysCoreThread::AfterResume(bool)
{
    GetCorePlugins().Open();
}

void SysCoreThread::ApplyPendingChanges()
{
    // Memory comes first, since ResetVm may have decommitted it and the steps below reset a
    // machine that lives in it.
    sysGetVmMemory().CommitAll();
    // A shrink on the fault path lowered the cache sizes and left the reset of the engines here.
    if (sysCodeCacheFlushPending.exchange(false)) m_resetRecompilers = true;
    if (m_resetVirtualMachine || m_resetRecompilers || m_resetProfilers) {
        sysFlushAllCodeCaches();
        eeHwBindPage0F();
        SseMxcsr fpu = coreConfig.Cpu.sseMXCSR;
        SseMxcsr vu = coreConfig.Cpu.sseVUMXCSR;
        mxcsrApplyState(fpu, vu);
        // Cleared only after the work is done, so an exception on the way leaves the request
        // standing for the next resume.
        m_resetRecompilers = false;
        m_resetProfilers = false;
    }
    if (m_resetVirtualMachine) {
        DoCpuReset();
        m_resetVirtualMachine = false;
        // The timer block below therefore runs only in a pass without a VM reset.
        m_resetVsyncTimers = false;
    }
    if (m_resetVsyncTimers) {
        UpdateVSyncRate();
        frameLimitStart = eeFrameLimitClock.now();
        m_resetVsyncTimers = false;
    }
}

void SysCoreThread::OnLeaveThread()
{
    // From here HasPendingStateChange reports true. The flags make a later start begin with a full
    // reset, the VU thread goes idle before the plugins it may need are closed, and Close precedes
    // Shutdown.
    m_state.store(VmThreadState::Suspending);
    m_hasActiveMachine = false;
    m_resetVirtualMachine = true;
    mtvuWaitIdle();
    GetCorePlugins().Close();
    GetCorePlugins().Shutdown();
    _mm_setcsr(m_savedMxcsr);
    VmThreadBase::OnLeaveThread();
}
