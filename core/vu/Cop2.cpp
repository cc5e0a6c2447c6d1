#include "core/vu/Cop2.h"

#include "Utilities/Console.h"
#include "core/ee/Interpreter/CopBranch.h"
#include "core/memory/Vtlb.h"
#include "core/vif/VifState.h"
#include "core/vu/Cop2Macro.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"

using namespace EeInterp;

namespace
{

u32 ftOf()
{
    return (cpuRegs.code >> 16) & 31;
}

bool vu1Busy()
{
    return vif1Regs().stat & VifStat::VEW;
}

// A taken branch says so: macro-mode code that branches on VU1 is rare enough to be worth a line.
template <NotTaken Otherwise> void branchOnVu1(bool taken)
{
    if (taken) MainConsole.WriteLine("VU0 Macro Branch");
    branchOnCondition<Otherwise>(taken);
}

// A program still running finishes first (the EE is not charged for it); VEW is left clear even
// while the new program runs on in the EE's event tests.
void callMicro(u32 address)
{
    vu0WaitFinish();
    vu0ExecMicro(static_cast<s32>(address));
    vif0Regs().stat &= ~VifStat::VEW;
}

u32 quadAddress()
{
    return effectiveAddress() & ~0xfu;
}

} // namespace

namespace Cop2
{

void BC2F()
{
    branchOnVu1<NotTaken::FallThrough>(!vu1Busy());
}
void BC2T()
{
    branchOnVu1<NotTaken::FallThrough>(vu1Busy());
}
void BC2FL()
{
    branchOnVu1<NotTaken::SkipSlot>(!vu1Busy());
}
void BC2TL()
{
    branchOnVu1<NotTaken::SkipSlot>(vu1Busy());
}

// Bits 6-20 in 8-byte units.
void VCALLMS()
{
    callMicro(((cpuRegs.code >> 6) & 0x7fff) * 8);
}
void VCALLMSR()
{
    callMicro((VU0.VI[REG_CMSAR0].UL & 0xffff) * 8);
}

} // namespace Cop2

void cop2Ignore() {}

void LQC2()
{
    VuVector discarded;
    const u32 ft = ftOf();
    eeRead128(quadAddress(), ft ? &VU0.VF[ft].UQ : &discarded.UQ);
}

void SQC2()
{
    eeWrite128(quadAddress(), &VU0.VF[ftOf()].UQ);
}

void cop2DispatchBc2()
{
    cop2DecodeBc2[(cpuRegs.code >> 16) & 0x1f]();
}
void cop2DispatchSpecial1()
{
    cop2DecodeSpecial1[cpuRegs.code & 0x3f]();
}
void cop2DispatchSpecial2()
{
    cop2DecodeSpecial2[((cpuRegs.code >> 4) & 0x7c) | (cpuRegs.code & 3)]();
}

using namespace Cop2;

namespace
{
constexpr EeInterpretFn* none = cop2Ignore;
constexpr EeInterpretFn* s1 = cop2DispatchSpecial1;
constexpr EeInterpretFn* s2 = cop2DispatchSpecial2;
} // namespace

// clang-format off
EeInterpretFn* const cop2DecodeMain[32] = {
    none, none, none, none, none, none, none, none,
    cop2DispatchBc2, none, none, none, none, none, none, none,
    s1, s1, s1, s1, s1, s1, s1, s1,
    s1, s1, s1, s1, s1, s1, s1, s1,
};

EeInterpretFn* const cop2DecodeBc2[32] = {
    BC2F, BC2T, BC2FL, BC2TL, none, none, none, none,
    none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none,
};

EeInterpretFn* const cop2DecodeSpecial1[64] = {
    VADDx,   VADDy,    VADDz,  VADDw,  VSUBx,  VSUBy,  VSUBz,   VSUBw,
    VMADDx,  VMADDy,   VMADDz, VMADDw, VMSUBx, VMSUBy, VMSUBz,  VMSUBw,
    VMAXx,   VMAXy,    VMAXz,  VMAXw,  VMINIx, VMINIy, VMINIz,  VMINIw,
    VMULx,   VMULy,    VMULz,  VMULw,  VMULq,  VMAXi,  VMULi,   VMINIi,
    VADDq,   VMADDq,   VADDi,  VMADDi, VSUBq,  VMSUBq, VSUBi,   VMSUBi,
    VADD,    VMADD,    VMUL,   VMAX,   VSUB,   VMSUB,  VOPMSUB, VMINI,
    VIADD,   VISUB,    VIADDI, none,   VIAND,  VIOR,   none,    none,
    VCALLMS, VCALLMSR, none,   none,   s2,     s2,     s2,      s2,
};

EeInterpretFn* const cop2DecodeSpecial2[128] = {
    VADDAx,  VADDAy,  VADDAz,  VADDAw,
    VSUBAx,  VSUBAy,  VSUBAz,  VSUBAw,
    VMADDAx, VMADDAy, VMADDAz, VMADDAw,
    VMSUBAx, VMSUBAy, VMSUBAz, VMSUBAw,
    VITOF0,  VITOF4,  VITOF12, VITOF15,
    VFTOI0,  VFTOI4,  VFTOI12, VFTOI15,
    VMULAx,  VMULAy,  VMULAz,  VMULAw,
    VMULAq,  VABS,    VMULAi,  VCLIPw,
    VADDAq,  VMADDAq, VADDAi,  VMADDAi,
    VSUBAq,  VMSUBAq, VSUBAi,  VMSUBAi,
    VADDA,   VMADDA,  VMULA,   none,
    VSUBA,   VMSUBA,  VOPMULA, VNOP,
    VMOVE,   VMR32,   none,    none,
    VLQI,    VSQI,    VLQD,    VSQD,
    VDIV,    VSQRT,   VRSQRT,  VWAITQ,
    VMTIR,   VMFIR,   VILWR,   VISWR,
    VRNEXT,  VRGET,   VRINIT,  VRXOR,
    none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none, none, none,
};
// clang-format on
