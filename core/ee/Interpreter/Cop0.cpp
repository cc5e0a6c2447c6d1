// COP0 moves, BC0 branches, TLB and interrupt-enable instructions. They are not built yet:
// each behaves as the COP0 class's unknown row.
#include "core/ee/Interpreter/EeInterpOps.h"

namespace EeInterp
{

void MFC0()
{
    COP0_Unknown();
}
void MTC0()
{
    COP0_Unknown();
}
void BC0F()
{
    COP0_Unknown();
}
void BC0T()
{
    COP0_Unknown();
}
void BC0FL()
{
    COP0_Unknown();
}
void BC0TL()
{
    COP0_Unknown();
}
void TLBR()
{
    COP0_Unknown();
}
void TLBWI()
{
    COP0_Unknown();
}
void TLBWR()
{
    COP0_Unknown();
}
void TLBP()
{
    COP0_Unknown();
}
void ERET()
{
    COP0_Unknown();
}
void EI()
{
    COP0_Unknown();
}
void DI()
{
    COP0_Unknown();
}

} // namespace EeInterp
