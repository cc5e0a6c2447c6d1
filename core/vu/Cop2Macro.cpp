#include "core/vu/Cop2Macro.h"

#include "core/base/EeRegisters.h"
#include "core/vu/VuLower.h"
#include "x86emitter/NearestRounding.h"

namespace
{

enum class Publish { Nothing, Fmac, Fdiv };

// Macro mode has no pipelines: what the FMAC and FDIV pipelines publish late in micro mode is
// visible as soon as the operation ends. The handler is reached through VU0's own tables, so
// the two modes cannot drift apart.
template <Publish P> void run(VuOpFn handler)
{
    const ScopedNearestRounding nearest;
    VU0.currentWord = cpuRegs.code;
    handler();
    if (P == Publish::Fmac) {
        VU0.VI[REG_MAC].UL = VU0.nextMacFlags;
        VU0.VI[REG_STATUS].UL = VU0.nextStatusFlags;
    }
    if (P == Publish::Fdiv) {
        VU0.VI[REG_Q].UL = VU0.divResult.UL[0];
        VU0.VI[REG_STATUS].UL = VU0.nextStatusFlags;
    }
}

// SPECIAL1 entry i is the upper main table's entry i below 48 and the lower op table's from 48.
template <u32 I> VuOpFn special1Handler()
{
    return I < 48 ? vu0UpperTables.main[I] : vu0LowerTables.op[I];
}
// SPECIAL2 index i is row i / 4 of table i % 4: rows 0-11 in the upper extended tables, the rest
// in the lower sub-tables.
template <u32 I> VuOpFn special2Handler()
{
    const u32 row = I >> 2, table = I & 3;
    return row < 12 ? vu0UpperTables.ext[table][row] : vu0LowerTables.sub[table][row];
}

template <u32 I> void fmac1()
{
    run<Publish::Fmac>(special1Handler<I>());
}
template <u32 I> void plain1()
{
    run<Publish::Nothing>(special1Handler<I>());
}
template <u32 I> void fmac2()
{
    run<Publish::Fmac>(special2Handler<I>());
}
template <u32 I> void plain2()
{
    run<Publish::Nothing>(special2Handler<I>());
}
template <u32 I> void fdiv2()
{
    run<Publish::Fdiv>(special2Handler<I>());
}
// WAITQ and NOP: Q is never late here, and there is nothing to do.
void wordOnly()
{
    VU0.currentWord = cpuRegs.code;
}

} // namespace

namespace Cop2
{
// clang-format off
void VADDx() { fmac1<0>(); }
void VADDy() { fmac1<1>(); }
void VADDz() { fmac1<2>(); }
void VADDw() { fmac1<3>(); }
void VSUBx() { fmac1<4>(); }
void VSUBy() { fmac1<5>(); }
void VSUBz() { fmac1<6>(); }
void VSUBw() { fmac1<7>(); }
void VMADDx() { fmac1<8>(); }
void VMADDy() { fmac1<9>(); }
void VMADDz() { fmac1<10>(); }
void VMADDw() { fmac1<11>(); }
void VMSUBx() { fmac1<12>(); }
void VMSUBy() { fmac1<13>(); }
void VMSUBz() { fmac1<14>(); }
void VMSUBw() { fmac1<15>(); }
void VMAXx() { plain1<16>(); }
void VMAXy() { plain1<17>(); }
void VMAXz() { plain1<18>(); }
void VMAXw() { plain1<19>(); }
void VMINIx() { plain1<20>(); }
void VMINIy() { plain1<21>(); }
void VMINIz() { plain1<22>(); }
void VMINIw() { plain1<23>(); }
void VMULx() { fmac1<24>(); }
void VMULy() { fmac1<25>(); }
void VMULz() { fmac1<26>(); }
void VMULw() { fmac1<27>(); }
void VMULq() { fmac1<28>(); }
void VMAXi() { plain1<29>(); }
void VMULi() { fmac1<30>(); }
void VMINIi() { plain1<31>(); }
void VADDq() { fmac1<32>(); }
void VMADDq() { fmac1<33>(); }
void VADDi() { fmac1<34>(); }
void VMADDi() { fmac1<35>(); }
void VSUBq() { fmac1<36>(); }
void VMSUBq() { fmac1<37>(); }
void VSUBi() { fmac1<38>(); }
void VMSUBi() { fmac1<39>(); }
void VADD() { fmac1<40>(); }
void VMADD() { fmac1<41>(); }
void VMUL() { fmac1<42>(); }
void VMAX() { plain1<43>(); }
void VSUB() { fmac1<44>(); }
void VMSUB() { fmac1<45>(); }
void VOPMSUB() { fmac1<46>(); }
void VMINI() { plain1<47>(); }
void VIADD() { plain1<48>(); }
void VISUB() { plain1<49>(); }
void VIADDI() { plain1<50>(); }
void VIAND() { plain1<52>(); }
void VIOR() { plain1<53>(); }

void VADDAx() { fmac2<0>(); }
void VADDAy() { fmac2<1>(); }
void VADDAz() { fmac2<2>(); }
void VADDAw() { fmac2<3>(); }
void VSUBAx() { fmac2<4>(); }
void VSUBAy() { fmac2<5>(); }
void VSUBAz() { fmac2<6>(); }
void VSUBAw() { fmac2<7>(); }
void VMADDAx() { fmac2<8>(); }
void VMADDAy() { fmac2<9>(); }
void VMADDAz() { fmac2<10>(); }
void VMADDAw() { fmac2<11>(); }
void VMSUBAx() { fmac2<12>(); }
void VMSUBAy() { fmac2<13>(); }
void VMSUBAz() { fmac2<14>(); }
void VMSUBAw() { fmac2<15>(); }
void VITOF0() { plain2<16>(); }
void VITOF4() { plain2<17>(); }
void VITOF12() { plain2<18>(); }
void VITOF15() { plain2<19>(); }
void VFTOI0() { plain2<20>(); }
void VFTOI4() { plain2<21>(); }
void VFTOI12() { plain2<22>(); }
void VFTOI15() { plain2<23>(); }
void VMULAx() { fmac2<24>(); }
void VMULAy() { fmac2<25>(); }
void VMULAz() { fmac2<26>(); }
void VMULAw() { fmac2<27>(); }
void VMULAq() { fmac2<28>(); }
void VABS() { plain2<29>(); }
void VMULAi() { fmac2<30>(); }
void VCLIPw() { plain2<31>(); } // the handler stores the clip word itself
void VADDAq() { fmac2<32>(); }
void VMADDAq() { fmac2<33>(); }
void VADDAi() { fmac2<34>(); }
void VMADDAi() { fmac2<35>(); }
void VSUBAq() { fmac2<36>(); }
void VMSUBAq() { fmac2<37>(); }
void VSUBAi() { fmac2<38>(); }
void VMSUBAi() { fmac2<39>(); }
void VADDA() { fmac2<40>(); }
void VMADDA() { fmac2<41>(); }
void VMULA() { fmac2<42>(); }
void VSUBA() { fmac2<44>(); }
void VMSUBA() { fmac2<45>(); }
void VOPMULA() { fmac2<46>(); }
void VNOP() { wordOnly(); }
void VMOVE() { plain2<48>(); }
void VMR32() { plain2<49>(); }
void VLQI() { plain2<52>(); }
void VSQI() { plain2<53>(); }
void VLQD() { plain2<54>(); }
void VSQD() { plain2<55>(); }
void VDIV() { fdiv2<56>(); }
void VSQRT() { fdiv2<57>(); }
void VRSQRT() { fdiv2<58>(); }
void VWAITQ() { wordOnly(); }
void VMTIR() { plain2<60>(); }
void VMFIR() { plain2<61>(); }
void VILWR() { plain2<62>(); }
void VISWR() { plain2<63>(); }
void VRNEXT() { plain2<64>(); }
void VRGET() { plain2<65>(); }
void VRINIT() { plain2<66>(); }
void VRXOR() { plain2<67>(); }
// clang-format on
} // namespace Cop2
