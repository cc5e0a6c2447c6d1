// What the COP2 tests share: every SPECIAL1 and SPECIAL2 routine in the order of the words at
// cop2_ops in tests/guest/cop2.S, with what it publishes at once; and a fixture that loads that program,
// gives VU0 a known state and steps the EE interpreter one instruction at a time.
#pragma once

#include <cstring>

#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/Vtlb.h"
#include "core/vu/Cop2.h"
#include "core/vu/Cop2Macro.h"
#include "core/vu/VuCore.h"
#include "tests/core/ee/EeTestSupport.h"

namespace Cop2Test
{

// What a routine makes visible in VU0's control registers as soon as it ends.
enum class Publishes {
    MacAndStatus, // the FMAC families
    QAndStatus,   // DIV, SQRT, RSQRT
    Nothing,      // the rest of the 118: the handler alone
    WordOnly,     // WAITQ, NOP: not even the handler
    NotMacro,     // the calls, transfers and branches
};

struct Routine {
    EeInterpretFn* fn;
    const char* name;
    Publishes publishes;
};

using P = Publishes;
// clang-format off
inline const Routine routines[] = {
    {Cop2::VADDx, "VADDx", P::MacAndStatus}, {Cop2::VADDy, "VADDy", P::MacAndStatus},
    {Cop2::VADDz, "VADDz", P::MacAndStatus}, {Cop2::VADDw, "VADDw", P::MacAndStatus},
    {Cop2::VSUBx, "VSUBx", P::MacAndStatus}, {Cop2::VSUBy, "VSUBy", P::MacAndStatus},
    {Cop2::VSUBz, "VSUBz", P::MacAndStatus}, {Cop2::VSUBw, "VSUBw", P::MacAndStatus},
    {Cop2::VMADDx, "VMADDx", P::MacAndStatus}, {Cop2::VMADDy, "VMADDy", P::MacAndStatus},
    {Cop2::VMADDz, "VMADDz", P::MacAndStatus}, {Cop2::VMADDw, "VMADDw", P::MacAndStatus},
    {Cop2::VMSUBx, "VMSUBx", P::MacAndStatus}, {Cop2::VMSUBy, "VMSUBy", P::MacAndStatus},
    {Cop2::VMSUBz, "VMSUBz", P::MacAndStatus}, {Cop2::VMSUBw, "VMSUBw", P::MacAndStatus},
    {Cop2::VMAXx, "VMAXx", P::Nothing}, {Cop2::VMAXy, "VMAXy", P::Nothing},
    {Cop2::VMAXz, "VMAXz", P::Nothing}, {Cop2::VMAXw, "VMAXw", P::Nothing},
    {Cop2::VMINIx, "VMINIx", P::Nothing}, {Cop2::VMINIy, "VMINIy", P::Nothing},
    {Cop2::VMINIz, "VMINIz", P::Nothing}, {Cop2::VMINIw, "VMINIw", P::Nothing},
    {Cop2::VMULx, "VMULx", P::MacAndStatus}, {Cop2::VMULy, "VMULy", P::MacAndStatus},
    {Cop2::VMULz, "VMULz", P::MacAndStatus}, {Cop2::VMULw, "VMULw", P::MacAndStatus},
    {Cop2::VMULq, "VMULq", P::MacAndStatus}, {Cop2::VMAXi, "VMAXi", P::Nothing},
    {Cop2::VMULi, "VMULi", P::MacAndStatus}, {Cop2::VMINIi, "VMINIi", P::Nothing},
    {Cop2::VADDq, "VADDq", P::MacAndStatus}, {Cop2::VMADDq, "VMADDq", P::MacAndStatus},
    {Cop2::VADDi, "VADDi", P::MacAndStatus}, {Cop2::VMADDi, "VMADDi", P::MacAndStatus},
    {Cop2::VSUBq, "VSUBq", P::MacAndStatus}, {Cop2::VMSUBq, "VMSUBq", P::MacAndStatus},
    {Cop2::VSUBi, "VSUBi", P::MacAndStatus}, {Cop2::VMSUBi, "VMSUBi", P::MacAndStatus},
    {Cop2::VADD, "VADD", P::MacAndStatus}, {Cop2::VMADD, "VMADD", P::MacAndStatus},
    {Cop2::VMUL, "VMUL", P::MacAndStatus}, {Cop2::VMAX, "VMAX", P::Nothing},
    {Cop2::VSUB, "VSUB", P::MacAndStatus}, {Cop2::VMSUB, "VMSUB", P::MacAndStatus},
    {Cop2::VOPMSUB, "VOPMSUB", P::MacAndStatus}, {Cop2::VMINI, "VMINI", P::Nothing},
    {Cop2::VIADD, "VIADD", P::Nothing}, {Cop2::VISUB, "VISUB", P::Nothing},
    {Cop2::VIADDI, "VIADDI", P::Nothing}, {Cop2::VIAND, "VIAND", P::Nothing},
    {Cop2::VIOR, "VIOR", P::Nothing},
    {Cop2::VCALLMS, "VCALLMS", P::NotMacro}, {Cop2::VCALLMSR, "VCALLMSR", P::NotMacro},

    {Cop2::VADDAx, "VADDAx", P::MacAndStatus}, {Cop2::VADDAy, "VADDAy", P::MacAndStatus},
    {Cop2::VADDAz, "VADDAz", P::MacAndStatus}, {Cop2::VADDAw, "VADDAw", P::MacAndStatus},
    {Cop2::VSUBAx, "VSUBAx", P::MacAndStatus}, {Cop2::VSUBAy, "VSUBAy", P::MacAndStatus},
    {Cop2::VSUBAz, "VSUBAz", P::MacAndStatus}, {Cop2::VSUBAw, "VSUBAw", P::MacAndStatus},
    {Cop2::VMADDAx, "VMADDAx", P::MacAndStatus}, {Cop2::VMADDAy, "VMADDAy", P::MacAndStatus},
    {Cop2::VMADDAz, "VMADDAz", P::MacAndStatus}, {Cop2::VMADDAw, "VMADDAw", P::MacAndStatus},
    {Cop2::VMSUBAx, "VMSUBAx", P::MacAndStatus}, {Cop2::VMSUBAy, "VMSUBAy", P::MacAndStatus},
    {Cop2::VMSUBAz, "VMSUBAz", P::MacAndStatus}, {Cop2::VMSUBAw, "VMSUBAw", P::MacAndStatus},
    {Cop2::VITOF0, "VITOF0", P::Nothing}, {Cop2::VITOF4, "VITOF4", P::Nothing},
    {Cop2::VITOF12, "VITOF12", P::Nothing}, {Cop2::VITOF15, "VITOF15", P::Nothing},
    {Cop2::VFTOI0, "VFTOI0", P::Nothing}, {Cop2::VFTOI4, "VFTOI4", P::Nothing},
    {Cop2::VFTOI12, "VFTOI12", P::Nothing}, {Cop2::VFTOI15, "VFTOI15", P::Nothing},
    {Cop2::VMULAx, "VMULAx", P::MacAndStatus}, {Cop2::VMULAy, "VMULAy", P::MacAndStatus},
    {Cop2::VMULAz, "VMULAz", P::MacAndStatus}, {Cop2::VMULAw, "VMULAw", P::MacAndStatus},
    {Cop2::VMULAq, "VMULAq", P::MacAndStatus}, {Cop2::VABS, "VABS", P::Nothing},
    {Cop2::VMULAi, "VMULAi", P::MacAndStatus}, {Cop2::VCLIPw, "VCLIPw", P::Nothing},
    {Cop2::VADDAq, "VADDAq", P::MacAndStatus}, {Cop2::VMADDAq, "VMADDAq", P::MacAndStatus},
    {Cop2::VADDAi, "VADDAi", P::MacAndStatus}, {Cop2::VMADDAi, "VMADDAi", P::MacAndStatus},
    {Cop2::VSUBAq, "VSUBAq", P::MacAndStatus}, {Cop2::VMSUBAq, "VMSUBAq", P::MacAndStatus},
    {Cop2::VSUBAi, "VSUBAi", P::MacAndStatus}, {Cop2::VMSUBAi, "VMSUBAi", P::MacAndStatus},
    {Cop2::VADDA, "VADDA", P::MacAndStatus}, {Cop2::VMADDA, "VMADDA", P::MacAndStatus},
    {Cop2::VMULA, "VMULA", P::MacAndStatus},
    {Cop2::VSUBA, "VSUBA", P::MacAndStatus}, {Cop2::VMSUBA, "VMSUBA", P::MacAndStatus},
    {Cop2::VOPMULA, "VOPMULA", P::MacAndStatus}, {Cop2::VNOP, "VNOP", P::WordOnly},
    {Cop2::VMOVE, "VMOVE", P::Nothing}, {Cop2::VMR32, "VMR32", P::Nothing},
    {Cop2::VLQI, "VLQI", P::Nothing}, {Cop2::VSQI, "VSQI", P::Nothing},
    {Cop2::VLQD, "VLQD", P::Nothing}, {Cop2::VSQD, "VSQD", P::Nothing},
    {Cop2::VDIV, "VDIV", P::QAndStatus}, {Cop2::VSQRT, "VSQRT", P::QAndStatus},
    {Cop2::VRSQRT, "VRSQRT", P::QAndStatus}, {Cop2::VWAITQ, "VWAITQ", P::WordOnly},
    {Cop2::VMTIR, "VMTIR", P::Nothing}, {Cop2::VMFIR, "VMFIR", P::Nothing},
    {Cop2::VILWR, "VILWR", P::Nothing}, {Cop2::VISWR, "VISWR", P::Nothing},
    {Cop2::VRNEXT, "VRNEXT", P::Nothing}, {Cop2::VRGET, "VRGET", P::Nothing},
    {Cop2::VRINIT, "VRINIT", P::Nothing}, {Cop2::VRXOR, "VRXOR", P::Nothing},
};
// The words at cop2_bc2_ops.
inline const Routine bc2Routines[] = {
    {Cop2::BC2F, "BC2F", P::NotMacro}, {Cop2::BC2T, "BC2T", P::NotMacro},
    {Cop2::BC2FL, "BC2FL", P::NotMacro}, {Cop2::BC2TL, "BC2TL", P::NotMacro},
};
// The words at cop2_transfer_ops.
inline const Routine transferRoutines[] = {
    {Cop2::QMFC2, "QMFC2", P::NotMacro}, {Cop2::CFC2, "CFC2", P::NotMacro},
    {Cop2::QMTC2, "QMTC2", P::NotMacro}, {Cop2::CTC2, "CTC2", P::NotMacro},
};
// clang-format on
static_assert(sizeof(routines) / sizeof(routines[0]) == 120);

inline bool isMacro(const Routine& r)
{
    return r.publishes != Publishes::NotMacro;
}

// A marker for each lane and slot, so that whatever a row does not name must stay.
inline u32 vfMarker(u32 reg, u32 lane)
{
    return 0x3e000000 | reg << 8 | lane;
}
inline u32 viMarker(u32 reg)
{
    return 0x5a00 + reg;
}

class Cop2GuestTest : public EeGuestTest
{
protected:
    void SetUp() override
    {
        EeGuestTest::SetUp();
        ASSERT_NE(VU0.dataMem, nullptr) << "the runner's machine has its VU memory";
    }

    // Loads cop2.S with pc at label. VU0 and VU1: VF markers (VF00 as reset leaves it), VI 1-15
    // markers, the control registers, ACC and the working words zero.
    void Prepare(const char* label)
    {
        PrepareSnippet("cop2", label);
        vuResetRegisterFiles();
        for (VuCoreState* vu : {&VU0, &VU1}) {
            for (u32 r = 1; r < 32; ++r) {
                for (u32 f = 0; f < 4; ++f)
                    vu->VF[r].UL[f] = vfMarker(r, f);
            }
            for (u32 r = 1; r < 16; ++r)
                vu->VI[r].UL = viMarker(r);
            vu->nextMacFlags = vu->nextStatusFlags = vu->nextClipFlags = 0;
        }
    }

    // The word at label + 4 * index, as the assembler encoded it.
    u32 Word(const char* label, u32 index = 0) { return eeRead32(Symbol("cop2", label) + 4 * index); }

    void Step(int instructions = 1)
    {
        for (int i = 0; i < instructions; ++i)
            eeInterpretOne();
    }
};

} // namespace Cop2Test
