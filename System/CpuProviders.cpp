/*
 * Chooses the engine that executes each guest processor and manages the memory and translation
 * caches behind the engines. Building a pack makes the reservations and records the failures; once
 * installed, the pack is what sysFlushAllCodeCaches selects from, using coreConfig, before it
 * resets the chosen engines. The selection lives in global pointers such as eeCpu and vu0Provider,
 * which the shrink functions also work through.
 */
#include "System/CpuProviders.h"

#include <exception>
#include <stdexcept>

#include "Utilities/Console.h"
#include "Utilities/DestructorGuard.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/StringHelpers.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"
#include "core/vu/VuProvider.h"
#include "core/memory/EeDataCache.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/iop/IopRecompiler.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/sVU/SuperVuProvider.h"
#include "x86/unpack/VifUnpackRecompiler.h"

std::atomic<bool> sysCodeCacheFlushPending{false};

namespace
{
SysCpuProviderPack* applicationPack;

u32 twoThirds(u32 size)
{
    // Rounds down, so repeated shrinks go 64, 42, 28. The product is formed in 32 bits, so the
    // size must stay below 0x80000000.
    return size * 2u / 3u;
}
} // namespace

void sysFlushAllCodeCaches()
{
    SysCpuProviderPack* pack = sysGetCpuProviderPack();
    // Selection precedes the resets, so that they reach the engines about to run. Without a pack
    // the current pointers are kept.
    if (pack) sysSelectCpuProviders(*pack);
    eeCpu->ResetState();
    iopCpu->ResetState();
    // The EE recompiler translates COP2 instructions with microVU0's code.
    if (pack && coreConfig.Cpu.Recompiler.EnableEE && !pack->EeFailure())
        if (VuCpuProvider* microVu0 = pack->VuProviders().microVu0.Provider()) microVu0->Reset();
    vu0Provider->Reset();
    vu1Provider->Reset();
    vifUnpackCacheReset(0);
    vifUnpackCacheReset(1);
}

void sysShrinkCodeCaches()
{
    const bool onFaultPath = pageFaultOnHandlerPath();
    // Memory pressure can arise before engines have been selected, hence the null checks here and
    // below.
    if (eeCpu) {
        eeCpu->SetCacheSize(twoThirds(eeCpu->GetCacheSize()));
        if (!onFaultPath) eeCpu->ResetState();
    }
    for (VuCpuProvider* vu : {vu0Provider, vu1Provider}) {
        if (!vu) continue;
        vu->SetCacheReserveMb(twoThirds(vu->CacheReserveMb()));
        if (!onFaultPath) vu->Reset();
    }
    if (iopCpu) {
        iopCpu->SetCacheSize(twoThirds(iopCpu->GetCacheSize()));
        if (!onFaultPath) iopCpu->ResetState();
    }
    // Raised after all sizes are lowered, so a core thread that sees it flushes with the new sizes
    // in place.
    if (onFaultPath) sysCodeCacheFlushPending.store(true);
}

// The byte count is ignored: each call shrinks by the same ratio, however much memory was wanted.
void sysShrinkCodeCachesOnPressure(u32)
{
    sysShrinkCodeCaches();
}

// ---------------------------------------------------------------------------------------
// VU engines

VuProviderSlot::VuProviderSlot(std::unique_ptr<VuCpuProvider> provider) : m_provider(std::move(provider))
{
    try {
        m_provider->Reserve();
    } catch (Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"CPU provider error:\n\t%s", ex.DiagnosticText().wc_str());
        // The caught exception ends with its handler, so a copy is kept for Failure(). Dropping
        // the provider afterwards makes Provider() null, which is how the selection recognises an
        // unusable engine.
        m_failure.reset(static_cast<Exception::RuntimeError*>(ex.MakeCopy()));
        m_provider.reset();
    } catch (std::runtime_error& ex) {
        MainConsole.WriteError(L"CPU provider error (STL Exception)\n\tDetails:%s",
                               utf8ToWxString(ex.what()).wc_str());
        m_failure.reset(new Exception::RuntimeError(ex));
        m_provider.reset();
    }
}

VuProviderSlot::~VuProviderSlot()
{
    // Null after a failed reservation, so Shutdown is called only on an engine that reserved. The
    // guard keeps exceptions from leaving the destructor.
    if (m_provider)
        runDestructorGuarded(L"VuProviderSlot::~VuProviderSlot", [this] { m_provider->Shutdown(); });
}

// Each slot reserves as it is constructed and absorbs a runtime error itself, so one failing
// engine does not prevent the others from being made.
VuProviderSet::VuProviderSet()
    : superVu0(std::make_unique<SuperVu0Provider>()), superVu1(std::make_unique<SuperVu1Provider>()),
      microVu0(std::make_unique<MicroVu0Provider>()), microVu1(std::make_unique<MicroVu1Provider>()),
      intVu0(std::make_unique<IntVu0Provider>()), intVu1(std::make_unique<IntVu1Provider>())
{
}

// ---------------------------------------------------------------------------------------
// The pack

namespace
{
// The recompiler's reservation; on failure its exception is kept and its memory released.
template <typename Provider>
void reserveRecompiler(const Provider& provider, std::unique_ptr<Exception::RuntimeError>& failure,
                       const wxChar* errorLine)
{
    try {
        provider.ReserveMemory();
    } catch (Exception::RuntimeError& ex) {
        failure.reset(static_cast<Exception::RuntimeError*>(ex.MakeCopy()));
        MainConsole.WriteError(L"%s%s", errorLine, ex.DiagnosticText().wc_str());
        provider.ReleaseMemory();
    }
}
} // namespace

SysCpuProviderPack::SysCpuProviderPack()
{
    MainConsole.WriteLineColored(Color_StrongBlue, "Reserving memory for recompilers...");
    ScopedConsoleIndent indent;
    m_vuProviders = std::make_unique<VuProviderSet>();
    reserveRecompiler(eeRecompilerCpu, m_eeFailure, L"EE Recompiler Reservation Failed:\n");
    reserveRecompiler(iopRecompilerCpu, m_iopFailure, L"IOP Recompiler Reservation Failed:\n");
    vifUnpackCacheReserve(0);
    vifUnpackCacheReserve(1);
    // Published only after both unpack caches are reserved, so that nobody reaches the engine
    // through this pointer without them.
    vifUnpackEngine = &vifUnpackRecompilerEngine;
}

SysCpuProviderPack::~SysCpuProviderPack()
{
    // Runs before the members are destroyed: the EE and IOP recompilers give up their memory
    // first, and the VU engines shut down after that.
    CleanupMess();
    if (applicationPack == this) applicationPack = nullptr;
}

void SysCpuProviderPack::CleanupMess() noexcept
{
    runDestructorGuarded(L"SysCpuProviderPack::CleanupMess", [] {
        iopRecompilerCpu.ReleaseMemory();
        eeRecompilerCpu.ReleaseMemory();
        // Withdrawn before the caches go, and only if it still points to this engine; another
        // engine installed since then stays.
        if (vifUnpackEngine == &vifUnpackRecompilerEngine) vifUnpackEngine = nullptr;
        vifUnpackCacheRelease(0);
        vifUnpackCacheRelease(1);
    });
}

bool SysCpuProviderPack::HasReservationFailure(const RecompilerConfig& options) const
{
    const VuProviderSet& vu = *m_vuProviders;
    // Only the VU recompiler that the options pick is examined. With UseMicroVU0 set, a failed
    // superVu0 does not matter, and with EnableVU0 off neither one does.
    const bool vu0Missing = !(options.UseMicroVU0 ? vu.microVu0 : vu.superVu0).Provider();
    const bool vu1Missing = !(options.UseMicroVU1 ? vu.microVu1 : vu.superVu1).Provider();
    return (options.EnableEE && m_eeFailure) || (options.EnableIOP && m_iopFailure) ||
           (options.EnableVU0 && vu0Missing) || (options.EnableVU1 && vu1Missing);
}

void sysSetCpuProviderPack(SysCpuProviderPack* pack)
{
    applicationPack = pack;
}

SysCpuProviderPack* sysGetCpuProviderPack()
{
    return applicationPack;
}

void sysSelectCpuProviders(SysCpuProviderPack& pack)
{
    const RecompilerConfig& options = coreConfig.Cpu.Recompiler;
    eeCpu = options.EnableEE && !pack.EeFailure() ? &eeRecompilerCpu : &eeInterpreterCpu;
    // The recompiler emulates no data cache.
    eeRecompilerInUse = eeCpu == &eeRecompilerCpu;
    iopCpu = options.EnableIOP && !pack.IopFailure() ? &iopRecompilerCpu : &iopInterpreterCpu;
    const VuProviderSet& vu = pack.VuProviders();
    // The interpreters are set first as the fallback; the last two lines replace them only where a
    // recompiler is both enabled and present.
    vu0Provider = vu.intVu0.Provider();
    vu1Provider = vu.intVu1.Provider();
    // A recompiler that could not reserve leaves its unit on the interpreter.
    VuCpuProvider* vu0Rec = (options.UseMicroVU0 ? vu.microVu0 : vu.superVu0).Provider();
    VuCpuProvider* vu1Rec = (options.UseMicroVU1 ? vu.microVu1 : vu.superVu1).Provider();
    if (options.EnableVU0 && vu0Rec) vu0Provider = vu0Rec;
    if (options.EnableVU1 && vu1Rec) vu1Provider = vu1Rec;
}
