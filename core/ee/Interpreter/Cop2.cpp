// The COP2 row: VU0 macro-mode instructions, dispatched on by the rs field.
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/vu/Cop2.h"

namespace EeInterp
{

void COP2()
{
    cop2DecodeMain[opRs()]();
}

} // namespace EeInterp
