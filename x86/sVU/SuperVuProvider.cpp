/*
 * Forwards the provider calls of one VU to the superVU functions, passing the unit number fixed at
 * construction. Execute does nothing while its unit lacks a program table or a code cursor. The
 * VU1 provider lets the worker go idle before Shutdown and Reset, since both change state it may
 * still be using.
 */
#include "x86/sVU/SuperVuProvider.h"

#include "Utilities/Console.h"
#include "core/mtvu/Vu1Worker.h"
#include "x86/sVU/SuperVu.h"

SuperVuProviderBase::SuperVuProviderBase(int unit)
{
    isInterpreter = 0;
    vuIndex = unit;
    lastRunCycle = 0;
}

void SuperVuProviderBase::Reserve()
{
    // The count is raised after the reserve and dropped before the shutdown.
    svuReserve(vuIndex);
    reservationCount.exchange(1);
}

void SuperVuProviderBase::Shutdown()
{
    reservationCount.exchange(0);
    svuShutdown(vuIndex);
}

void SuperVuProviderBase::Reset()
{
    svuReset(vuIndex);
}

void SuperVuProviderBase::Clear(u32 address, u32 size)
{
    svuClear(vuIndex, address, size);
}

void SuperVu0Provider::Execute(s32 cycles)
{
    if (!svuUnits[0].programByPc || !svuUnits[0].codeCursor) return;
    svuVu0Execute(u32(cycles));
}

void SuperVu1Provider::Shutdown()
{
    mtvuWaitIdle();
    SuperVuProviderBase::Shutdown();
}

void SuperVu1Provider::Reset()
{
    mtvuWaitIdle();
    SuperVuProviderBase::Reset();
}

void SuperVu1Provider::Execute(s32 cycles)
{
    if (!svuUnits[1].programByPc || !svuUnits[1].codeCursor) return;
    svuVu1Execute(u32(cycles));
}

void SuperVu1Provider::ResumeXGkick()
{
    MainConsole.WriteWarning("ResumeXGkick() Not implemented!");
}
