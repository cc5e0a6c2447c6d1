// The FPU (COP1) instructions. They are not built yet: each behaves as the COP1 class's
// unknown row.
#include "core/ee/Interpreter/EeInterpOps.h"

namespace EeInterp
{

void LWC1()
{
    COP1_Unknown();
}
void SWC1()
{
    COP1_Unknown();
}
void MFC1()
{
    COP1_Unknown();
}
void CFC1()
{
    COP1_Unknown();
}
void MTC1()
{
    COP1_Unknown();
}
void CTC1()
{
    COP1_Unknown();
}
void BC1F()
{
    COP1_Unknown();
}
void BC1T()
{
    COP1_Unknown();
}
void BC1FL()
{
    COP1_Unknown();
}
void BC1TL()
{
    COP1_Unknown();
}
void ADD_S()
{
    COP1_Unknown();
}
void SUB_S()
{
    COP1_Unknown();
}
void MUL_S()
{
    COP1_Unknown();
}
void DIV_S()
{
    COP1_Unknown();
}
void SQRT_S()
{
    COP1_Unknown();
}
void ABS_S()
{
    COP1_Unknown();
}
void MOV_S()
{
    COP1_Unknown();
}
void NEG_S()
{
    COP1_Unknown();
}
void RSQRT_S()
{
    COP1_Unknown();
}
void ADDA_S()
{
    COP1_Unknown();
}
void SUBA_S()
{
    COP1_Unknown();
}
void MULA_S()
{
    COP1_Unknown();
}
void MADD_S()
{
    COP1_Unknown();
}
void MSUB_S()
{
    COP1_Unknown();
}
void MADDA_S()
{
    COP1_Unknown();
}
void MSUBA_S()
{
    COP1_Unknown();
}
void CVT_W()
{
    COP1_Unknown();
}
void MAX_S()
{
    COP1_Unknown();
}
void MIN_S()
{
    COP1_Unknown();
}
void C_F()
{
    COP1_Unknown();
}
void C_EQ()
{
    COP1_Unknown();
}
void C_LT()
{
    COP1_Unknown();
}
void C_LE()
{
    COP1_Unknown();
}
void CVT_S()
{
    COP1_Unknown();
}

} // namespace EeInterp
