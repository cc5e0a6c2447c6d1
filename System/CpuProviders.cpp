#include "System/CpuProviders.h"

#include <exception>

#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"
#include "x86/ee/EeRecompilerStandIn.h"
#include "x86/iop/IopRecompiler.h"

std::atomic<bool> sysCodeCacheFlushPending{false};

namespace
{
u32 twoThirds(u32 size)
{
    return size * 2u / 3u;
}
} // namespace

void sysFlushAllCodeCaches()
{
    if (SysCpuProviderPack* pack = sysGetCpuProviderPack()) sysSelectCpuProviders(*pack);
    eeCpu->ResetState();
    iopCpu->ResetState();
}

void sysShrinkCodeCaches()
{
    const bool onFaultPath = pageFaultOnHandlerPath();
    if (eeCpu) {
        eeCpu->SetCacheSize(twoThirds(eeCpu->GetCacheSize()));
        if (!onFaultPath) eeCpu->ResetState();
    }
    if (iopCpu) {
        iopCpu->SetCacheSize(twoThirds(iopCpu->GetCacheSize()));
        if (!onFaultPath) iopCpu->ResetState();
    }
    if (onFaultPath) sysCodeCacheFlushPending.store(true);
}

void sysShrinkCodeCachesOnPressure(u32)
{
    sysShrinkCodeCaches();
}

namespace
{
SysCpuProviderPack* applicationPack;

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
    reserveRecompiler(eeRecompilerCpu, m_eeFailure, L"EE Recompiler Reservation Failed:\n");
    reserveRecompiler(iopRecompilerCpu, m_iopFailure, L"IOP Recompiler Reservation Failed:\n");
}

SysCpuProviderPack::~SysCpuProviderPack()
{
    CleanupMess();
    if (applicationPack == this) applicationPack = nullptr;
}

void SysCpuProviderPack::CleanupMess() noexcept
{
    try {
        iopRecompilerCpu.ReleaseMemory();
        eeRecompilerCpu.ReleaseMemory();
    } catch (Exception::BaseException& ex) {
        MainConsole.WriteError("Unhandled BaseException in %s (ignored!):",
                               "SysCpuProviderPack::CleanupMess");
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
    } catch (std::exception& ex) {
        MainConsole.WriteError("Unhandled std::exception in %s (ignored!):",
                               "SysCpuProviderPack::CleanupMess");
        MainConsole.WriteError("%s", ex.what());
    }
}

bool SysCpuProviderPack::HasReservationFailure(const RecompilerConfig& options) const
{
    return (options.EnableEE && m_eeFailure) || (options.EnableIOP && m_iopFailure);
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
    iopCpu = options.EnableIOP && !pack.IopFailure() ? &iopRecompilerCpu : &iopInterpreterCpu;
}
