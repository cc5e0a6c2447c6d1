// SYSCALL and BREAK raise their exception from the block and go on where the guest's handler
// is; the traps run on their interpreter routines and end the block.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "core/ee/EeOpcodes.h"
#include "x86emitter/x86emitter.h"

namespace
{
void systemCall()
{
    recFlushForCall(recFlushAll);
    // The row's own routine, so that a table copy with another routine is followed.
    recEmitGuardedCall(eeGetCurrentOpcode()->interpret);
    xAluMemImm(xCMP, xMem32(&cpuRegs.pc), static_cast<s32>(recCompilePc));
    xPendingJump8 stayed(xCondE);
    xAluMemImm(xADD, xMem32(&cpuRegs.cycle), static_cast<s32>(recBlockCyclesMin1()));
    xJumpTo(xCondAlways, eeRecStubDispatch);
    stayed.SetTarget();
}

void trap()
{
    recCallInterpreter(eeGetCurrentOpcode()->interpret);
}
} // namespace

void recSYSCALL()
{
    systemCall();
}
void recBREAK()
{
    systemCall();
}

void recTGE()
{
    trap();
}
void recTGEU()
{
    trap();
}
void recTLT()
{
    trap();
}
void recTLTU()
{
    trap();
}
void recTEQ()
{
    trap();
}
void recTNE()
{
    trap();
}
void recTGEI()
{
    trap();
}
void recTGEIU()
{
    trap();
}
void recTLTI()
{
    trap();
}
void recTLTIU()
{
    trap();
}
void recTEQI()
{
    trap();
}
void recTNEI()
{
    trap();
}

void recInterpretFallback()
{
    recCallInterpreter(eeGetCurrentOpcode()->interpret);
}
