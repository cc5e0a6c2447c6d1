// Conditional traps, system calls and breakpoints: guest exceptions that the guest kernel
// handles, entered with EPC at the instruction itself.
#include "Utilities/Console.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"

namespace EeInterp
{

namespace
{

void raiseAtInstruction(u32 code)
{
    cpuRegs.pc -= 4;
    cpuException(code, cpuRegs.inDelaySlot);
}

void trapIf(bool condition)
{
    if (!condition) return;
    MainConsole.WriteWarning("Trap exception at 0x%08x", cpuRegs.pc - 4);
    raiseAtInstruction(eeExcTrap);
}

// The immediate forms compare against the immediate sign-extended to 64 bits, also when the
// comparison is unsigned.
s64 immediate()
{
    return opSimm();
}

} // namespace

void TGE()
{
    trapIf(gprS64(opRs()) >= gprS64(opRt()));
}
void TGEU()
{
    trapIf(gprU64(opRs()) >= gprU64(opRt()));
}
void TLT()
{
    trapIf(gprS64(opRs()) < gprS64(opRt()));
}
void TLTU()
{
    trapIf(gprU64(opRs()) < gprU64(opRt()));
}
void TEQ()
{
    trapIf(gprU64(opRs()) == gprU64(opRt()));
}
void TNE()
{
    trapIf(gprU64(opRs()) != gprU64(opRt()));
}
void TGEI()
{
    trapIf(gprS64(opRs()) >= immediate());
}
void TGEIU()
{
    trapIf(gprU64(opRs()) >= static_cast<u64>(immediate()));
}
void TLTI()
{
    trapIf(gprS64(opRs()) < immediate());
}
void TLTIU()
{
    trapIf(gprU64(opRs()) < static_cast<u64>(immediate()));
}
void TEQI()
{
    trapIf(gprS64(opRs()) == immediate());
}
void TNEI()
{
    trapIf(gprS64(opRs()) != immediate());
}

void SYSCALL()
{
    eeSyscallHook();
    raiseAtInstruction(eeExcSyscall);
}
void BREAK()
{
    raiseAtInstruction(eeExcBreak);
}

} // namespace EeInterp
