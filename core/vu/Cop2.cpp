#include "core/vu/Cop2.h"

#include "Utilities/Console.h"
#include "core/ee/Interpreter/CopBranch.h"
#include "core/memory/Vtlb.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifState.h"
#include "core/vu/Cop2Macro.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"

using namespace EeInterp;

namespace
{

// A wait for VU0 that a stop request leaves unwinds through here. The instruction is to run
// again on resume, from its branch when it sits in a delay slot, as an exception's return
// address is chosen; the cleared mark keeps the branch from moving pc on to its target.
template <typename Wait> void waitOrRepeat(Wait wait)
{
    try {
        wait();
    } catch (...) {
        const u32 self = cpuRegs.pc - 4;
        cpuRegs.pc = cpuRegs.inDelaySlot ? self - 4 : self;
        cpuRegs.inDelaySlot = 0;
        throw;
    }
}

// The I bit of a transfer: VU0 first runs on to its end or past an M bit, and the EE pays for it.
void interlock()
{
    if (cpuRegs.code & 1) waitOrRepeat(vu0RunToMBit);
}

// Only the four enable bits are stored; breaks are not carried out, resets are.
void writeFbrst(u32 value)
{
    VU0.VI[REG_FBRST].UL = value & 0xc0c;
    if (value & 0x001) MainConsole.WriteError("fixme: VU0 Force Break");
    if (value & 0x002) vu0ForceReset();
    if (value & 0x100) MainConsole.WriteError("fixme: VU1 Force Break");
    if (value & 0x200) vu1ForceReset();
}

// A byte address as written, unlike the CMSAR0 of VCALLMSR. VIF1 then goes on as after any VU1
// program; with the VU1 thread the program is only queued and VIF1 finds VU1 stopped.
void writeCmsar1(u32 value)
{
    if (vpuStat() & vpuStatVu1Running) return;
    vu1StartMicro(static_cast<s32>(value & 0xffff));
    vif1VuEndEvent();
}

bool vu1Busy()
{
    return vif1Regs().stat & VifStat::VEW;
}

// Every taken branch writes its line.
template <NotTaken Otherwise> void branchOnVu1(bool taken)
{
    if (taken) MainConsole.WriteLine("VU0 Macro Branch");
    branchOnCondition<Otherwise>(taken);
}

// A program still running finishes first (the EE is not charged for it); VEW is left clear even
// while the new program runs on in the EE's event tests.
void callMicro(u32 address)
{
    waitOrRepeat(vu0WaitFinish);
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

void QMFC2()
{
    interlock();
    if (const u32 rt = opFt()) cpuRegs.gpr[rt] = VU0.VF[opFs()].UQ;
}

void QMTC2()
{
    interlock();
    if (const u32 fs = opFs()) VU0.VF[fs].UQ = cpuRegs.gpr[opFt()];
}

// Any VI slot as stored, sign-extended to 64 bits; the upper doubleword stays.
void CFC2()
{
    interlock();
    const u32 rt = opFt();
    if (!rt) return;
    const u32 value = VU0.VI[opFs()].UL;
    cpuRegs.gpr[rt]._u32[0] = value;
    cpuRegs.gpr[rt]._u32[1] = (value & 0x80000000) ? 0xffffffff : 0;
}

// STATUS and CLIP are written without their working words, so the next flag-setting or CLIP
// instruction goes on from those; the integer registers take all 32 bits.
void CTC2()
{
    interlock();
    const u32 value = cpuRegs.gpr[opFt()]._u32[0];
    switch (const u32 fs = opFs()) {
    case 0:
    case REG_MAC:
    case REG_TPC:
    case REG_VPU_STAT:
        break;
    case REG_FBRST:
        writeFbrst(value);
        break;
    case REG_CMSAR1:
        writeCmsar1(value);
        break;
    default:
        VU0.VI[fs].UL = value;
        break;
    }
}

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
    const u32 ft = opFt();
    eeRead128(quadAddress(), ft ? &VU0.VF[ft].UQ : &discarded.UQ);
}

void SQC2()
{
    eeWrite128(quadAddress(), &VU0.VF[opFt()].UQ);
}

void cop2DispatchBc2()
{
    cop2DecodeBc2[opRt()]();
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
    none, QMFC2, CFC2, none, none, QMTC2, CTC2, none,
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
