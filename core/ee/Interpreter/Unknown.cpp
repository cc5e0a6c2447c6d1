// Words that no table knows. None raises a reserved-instruction exception: the EE goes on, and
// the coprocessor and MMI classes leave a warning behind.
#include "Utilities/Console.h"
#include "core/ee/Interpreter/EeInterpOps.h"

namespace EeInterp
{

void Unknown() {}

void MMI_Unknown()
{
    MainConsole.WriteWarning("Unknown MMI opcode called");
}

void COP0_Unknown()
{
    MainConsole.WriteWarning("Unknown COP0 opcode called");
}

void COP1_Unknown()
{
    MainConsole.WriteWarning("Unknown FPU/COP1 opcode called");
}

} // namespace EeInterp
