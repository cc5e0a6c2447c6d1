/*
 * Answers the front end's calls about the running machine by passing each one on to the GS, VU1,
 * video or memory-card code, keeping no state of its own.
 */
#include "System/RunningMachine.h"

#include "core/ee/EeVsync.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/gs/GsThread.h"
#include "core/iop/Sio.h"
#include "core/mtvu/Vu1Worker.h"

u64 sysGsThreadCpuTime()
{
    return gsRingThread.GetCpuTime();
}

u64 sysVu1ThreadCpuTime()
{
    return vu1Worker.GetCpuTime();
}

void sysWaitForGsThread()
{
    gsRingWaitGs(true);
}

bool sysVideoModeIsNtsc()
{
    return eeVideoMode == 0;
}

u64 sysGsSmode2()
{
    return gsReg64(gsRegSmode2);
}

void sysForceEjectMemoryCards()
{
    sioForceEjectAll();
}
