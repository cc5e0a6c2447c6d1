// Words that no table knows: reported once per translation, with no code; the guest gets no
// exception.
#include "RecRoutines.h"

#include "Utilities/Console.h"
#include "core/base/EeRegisters.h"

void recUnknown()
{
    MainConsole.WriteError("EE: Unrecognized op %x", cpuRegs.code);
}

void recMMI_Unknown()
{
    MainConsole.WriteError("EE: Unrecognized MMI op %x", cpuRegs.code);
}

void recCOP0_Unknown()
{
    MainConsole.WriteError("EE: Unrecognized COP0 op %x", cpuRegs.code);
}

void recCOP1_Unknown()
{
    MainConsole.WriteError("EE: Unrecognized FPU/COP1 op %x", cpuRegs.code);
}
