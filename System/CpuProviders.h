// The CPU execution engines the machine runs on: clearing their translation caches, and
// shrinking the caches when the host runs short of memory.
#pragma once

#include <atomic>
#include <memory>

#include "System/CoreConfig.h"
#include "Utilities/Exceptions.h"

// Reselects the engines (when the application's pack is installed) and clears every translation cache; only
// while the core thread is held or not started.
void sysFlushAllCodeCaches();

// The memory-pressure callback: each engine's code cache to two thirds of its size, each engine
// reset. On the fault handler's path the faulting thread may be inside an engine, so only the
// sizes are lowered there and the reset is left to the core thread (sysCodeCacheFlushPending).
void sysShrinkCodeCaches();
// The form that the commit routine calls.
void sysShrinkCodeCachesOnPressure(u32 bytes);

// Set by a shrink on the fault path; the core thread flushes at its next held point.
extern std::atomic<bool> sysCodeCacheFlushPending;

// The CPU implementations the machine may run on, with the recompilers' reservations made once
// at start-up. A recompiler that failed to reserve stays unavailable for the run.
class SysCpuProviderPack
{
public:
    SysCpuProviderPack();
    virtual ~SysCpuProviderPack();

    // True when a processor whose recompiler the options enable cannot use it.
    bool HasReservationFailure(const RecompilerConfig& options) const;
    const Exception::RuntimeError* EeFailure() const { return m_eeFailure.get(); }
    const Exception::RuntimeError* IopFailure() const { return m_iopFailure.get(); }

protected:
    // Releases the recompilers' memory; what goes wrong is written and swallowed.
    void CleanupMess() noexcept;

    std::unique_ptr<Exception::RuntimeError> m_eeFailure;
    std::unique_ptr<Exception::RuntimeError> m_iopFailure;
};

// The application's pack, which sysFlushAllCodeCaches selects from; null until it is installed.
void sysSetCpuProviderPack(SysCpuProviderPack* pack);
SysCpuProviderPack* sysGetCpuProviderPack();
// Sets eeCpu and iopCpu from coreConfig's recompiler options.
void sysSelectCpuProviders(SysCpuProviderPack& pack);
