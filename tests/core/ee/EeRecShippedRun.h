// The EE recompiler run on blocks as the program ships them, without PreBlockCheckEE's watch
// compiled into them: the run ends in the event test, whose stop test is the only place left
// to stop at. The general vector starts with eeShippedRunStopper, which the recompiler leaves to
// its interpreter routine (the event test comes due at once) and which changes nothing, so the
// run ends right after it when the guest entered the vector by its breakpoint.
#pragma once

#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/memory/EeDataCache.h"
#include "tests/tools/EeRunner.h"
#include "x86/ee/EeRecompiler.h"

// TNE r0, r0: never traps.
inline const u32 eeShippedRunStopper = 0x00000036;
inline const u32 eeShippedRunVector = 0x80000180;

namespace EeShippedRunDetail
{
class StopLink final : public EeCoreThreadLink
{
public:
    explicit StopLink(u32 cycles) : m_machine(eeCoreThreadLink()), m_start(cpuRegs.cycle), m_cycles(cycles)
    {
        eeSetCoreThreadLink(this);
    }
    ~StopLink() override { eeSetCoreThreadLink(&m_machine); }
    StopLink(const StopLink&) = delete;
    StopLink& operator=(const StopLink&) = delete;

    // Asked at each event test, which comes at least every few thousand cycles.
    bool HasPendingStateChange() const override
    {
        if ((cpuRegs.cop0.n.Cause & eeCauseCodeMask) == eeExcBreak && cpuRegs.pc == eeShippedRunVector + 4)
            stop = EeRunStop::Break;
        else if (cpuRegs.cycle - m_start >= m_cycles)
            stop = EeRunStop::Limit;
        else
            return false;
        stopped = true;
        return true;
    }
    wxString GetBootElfPath() const override { return m_machine.GetBootElfPath(); }
    void GameStarted() override { m_machine.GameStarted(); }
    void ApplyVsyncPatches() override { m_machine.ApplyVsyncPatches(); }

    mutable EeRunStop stop = EeRunStop::Limit;
    mutable bool stopped = false;

private:
    EeCoreThreadLink& m_machine;
    u32 m_start, m_cycles;
};
} // namespace EeShippedRunDetail

// Runs the recompiler from a fresh code cache with PreBlockCheckEE off until the guest stands at
// the stopper of the general vector after its breakpoint (pc is then set back to the vector,
// where the interpreter's run stops), or until about cycles EE cycles have passed. The code
// cache is reset again afterwards, so that watched runs compile their watch anew.
inline EeRunStop eeRecRunShipped(u32 cycles)
{
    if (!eeRecCodeCache) eeRecompilerCpu.ReserveMemory();
    const RecompilerConfig savedOptions = coreConfig.Cpu.Recompiler;
    const EeCpuProvider* const savedCpu = eeCpu;
    coreConfig.Cpu.Recompiler.PreBlockCheckEE = false;
    eeCpu = &eeRecompilerCpu;
    eeRecompilerInUse = true;
    const auto restore = [&] {
        coreConfig.Cpu.Recompiler = savedOptions;
        eeCpu = savedCpu;
        eeRecompilerInUse = savedCpu == &eeRecompilerCpu;
        eeRecompilerCpu.ResetState();
    };
    EeRunStop stop = EeRunStop::Limit;
    try {
        eeRecompilerCpu.ResetState();
        EeShippedRunDetail::StopLink link(cycles);
        // The loop also returns for the recompiler's own reasons (a reset); only the link ends the run.
        while (!link.stopped)
            eeRecompilerCpu.RunLoop();
        stop = link.stop;
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (stop == EeRunStop::Break) cpuRegs.pc = eeShippedRunVector;
    return stop;
}
