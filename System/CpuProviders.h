// The CPU execution engines the machine runs on: clearing their translation caches, and
// shrinking the caches when the host runs short of memory.
#pragma once

#include <atomic>
#include <memory>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Exceptions.h"

// Reselects the engines (when the application's pack is installed) and clears every translation cache; only
// while the core thread is held or not started.
void sysFlushAllCodeCaches();

// The memory-pressure callback: each engine's code cache (EE, VU0, VU1, IOP) to two thirds of its
// size, each engine reset. On the fault handler's path the faulting thread may be inside an engine, so only
// the sizes are lowered there and the reset is left to the core thread (sysCodeCacheFlushPending).
void sysShrinkCodeCaches();
// The form that the commit routine calls.
void sysShrinkCodeCachesOnPressure(u32 bytes);

// Set by a shrink on the fault path; the core thread flushes at its next held point.
extern std::atomic<bool> sysCodeCacheFlushPending;

class VuCpuProvider;

// One VU engine: made and reserved with the pack. An engine whose reservation failed is deleted
// at once and its failure kept, so that its unit runs on another engine for the run.
class VuProviderSlot
{
public:
    explicit VuProviderSlot(std::unique_ptr<VuCpuProvider> provider);
    // Shuts the engine down; what goes wrong is written and swallowed.
    virtual ~VuProviderSlot();
    DeclareNoncopyableObject(VuProviderSlot);

    // Null when the reservation failed.
    VuCpuProvider* Provider() const { return m_provider.get(); }
    const Exception::RuntimeError* Failure() const { return m_failure.get(); }

private:
    // Deleted after the failure.
    std::unique_ptr<VuCpuProvider> m_provider;
    std::unique_ptr<Exception::RuntimeError> m_failure;
};

// The six VU engines, made and reserved in member order and shut down in the reverse one.
class VuProviderSet
{
public:
    VuProviderSet();
    virtual ~VuProviderSet() = default;
    DeclareNoncopyableObject(VuProviderSet);

    VuProviderSlot superVu0;
    VuProviderSlot superVu1;
    VuProviderSlot microVu0;
    VuProviderSlot microVu1;
    VuProviderSlot intVu0;
    VuProviderSlot intVu1;
};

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
    // Each VU recompiler's engine (null when it failed to reserve) and its failure.
    const VuProviderSet& VuProviders() const { return *m_vuProviders; }

protected:
    // Releases the recompilers' memory and the unpack caches; what goes wrong is written and
    // swallowed.
    void CleanupMess() noexcept;

    // Deleted in the reverse order: the VU engines, then the IOP failure, then the EE one.
    std::unique_ptr<Exception::RuntimeError> m_eeFailure;
    std::unique_ptr<Exception::RuntimeError> m_iopFailure;
    std::unique_ptr<VuProviderSet> m_vuProviders;
};

// The application's pack, which sysFlushAllCodeCaches selects from; null until it is installed.
void sysSetCpuProviderPack(SysCpuProviderPack* pack);
SysCpuProviderPack* sysGetCpuProviderPack();
// Sets eeCpu, iopCpu, vu0Provider and vu1Provider from coreConfig's recompiler options; a VU
// recompiler that failed to reserve leaves its unit on the interpreter.
void sysSelectCpuProviders(SysCpuProviderPack& pack);
