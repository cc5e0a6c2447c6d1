/*
 * Connects the emulator's VU provider interface to the recompiler's unit records. Reserve sets a
 * unit up, Reset makes it ready to run by restarting it, Execute runs it and Shutdown releases it.
 * The reservation count guards these steps, so repeated calls of Reserve or Shutdown do nothing.
 */
#include "x86/microVU/MicroVuProvider.h"

#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "x86/microVU/MicroVuUnit.h"

MicroVuProviderBase::MicroVuProviderBase(u32 index, MicroVuUnit& unit) : m_unit(unit)
{
    isInterpreter = 0;
    vuIndex = static_cast<s32>(index);
    lastRunCycle = 0;
}

// Shutdown does nothing if the unit was already released or never reserved.
MicroVuProviderBase::~MicroVuProviderBase()
{
    Shutdown();
}

void MicroVuProviderBase::Reserve()
{
    if (reservationCount.exchange(1) != 0) return;
    try {
        mvuUnitInit(m_unit, static_cast<u32>(vuIndex));
    } catch (...) {
        // Frees what was set up before the failure and clears the count, so a later Reserve can
        // try again.
        mvuUnitRelease(m_unit);
        reservationCount.exchange(0);
        throw;
    }
}

void MicroVuProviderBase::Shutdown()
{
    if (reservationCount.exchange(0) != 1) return;
    if (vuIndex) mtvuWaitIdle();
    mvuUnitRelease(m_unit);
}

void MicroVuProviderBase::Reset()
{
    if (reservationCount.load() == 0) return;
    if (vuIndex) mtvuWaitIdle();
    mvuUnitRestart(m_unit, true);
}

void MicroVuProviderBase::Execute(s32 cycles)
{
    mvuExecute(m_unit, cycles);
}

// The address and size are ignored: any change makes the unit look its programs up again by
// comparison.
void MicroVuProviderBase::Clear(u32, u32)
{
    mvuUnitForget(m_unit);
}

u32 MicroVuProviderBase::CacheReserveMb() const
{
    return m_unit.cacheMb;
}

void MicroVuProviderBase::SetCacheReserveMb(u32 mb)
{
    mvuSetCacheReserveMb(m_unit, mb);
}

MicroVu0Provider::MicroVu0Provider() : MicroVuProviderBase(0, mvuUnit0) {}

MicroVu1Provider::MicroVu1Provider() : MicroVuProviderBase(1, mvuUnit1) {}

void MicroVu1Provider::Reserve()
{
    // Throws on failure, so the thread is not started for a unit that could not be set up.
    MicroVuProviderBase::Reserve();
    static bool vu1ThreadStarted = false;
    if (vu1ThreadStarted) return;
    vu1ThreadStarted = true;
    vu1Worker.Start();
}

void MicroVu1Provider::ResumeXGkick()
{
    // No translator leaves VU1 code at an XGKICK, so there is never a continuation to enter.
    if (!(vpuStat() & vpuStatVu1Running) || !m_unit.kickResumeAt || !m_unit.kickResumeRoutine) return;
    reinterpret_cast<void (*)()>(m_unit.kickResumeRoutine)();
}
