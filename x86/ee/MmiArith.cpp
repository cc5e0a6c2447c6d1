// The MMI parallel additions and subtractions (wrapping, signed and unsigned saturation), the
// compares, the signed minimum and maximum and the absolute values. Where SSE2 has the lane
// operation it is one instruction; the word saturations, which SSE2 lacks, come from compares,
// shifts and masks.
#include "Mmi.h"

#include "RecRoutines.h"

using namespace recMmi;
using namespace xSimd;

namespace
{

void plainCommutative(const xSimdOp& o)
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    commutative(o, r.d, r.s, r.t);
    unmarkNeededXMMregs();
}

void plainOrdered(const xSimdOp& o, bool greaterFirst, EeInterpretFn* fallback)
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    const bool needs = orderedNeedsScratch(r.d, r.s, r.t, greaterFirst);
    Scratch t(needs ? 1 : 0, fallback);
    if (!t.Ok()) return;
    ordered(o, r.d, r.s, r.t, needs ? t[0] : -1);
    t.Done();
}

// PADDH, PADDW and PADDUW with an r0 source: a copy of the other one, or zero.
bool addShortcut(const Regs& r)
{
    const int rs = recRs(), rt = recRt();
    if (rs && rt) return false;
    if (!rs && !rt)
        clear(r.d);
    else if (!rs)
        copy(r.d, r.t);
    else
        copy(r.d, r.s);
    return true;
}

void addWrapping(const xSimdOp& o)
{
    if (!recRd()) return;
    const Regs r = operands(flagsRsRt());
    if (!addShortcut(r)) commutative(o, r.d, r.s, r.t);
    unmarkNeededXMMregs();
}

void minMaxWord(bool isMax, EeInterpretFn* fallback)
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    if (r.s == r.t) {
        copy(r.d, r.s);
        unmarkNeededXMMregs();
        return;
    }
    if (hasSse41()) {
        commutative(isMax ? PMAXSD : PMINSD, r.d, r.s, r.t);
        unmarkNeededXMMregs();
        return;
    }
    Scratch t(r.d == r.t ? 2 : 1, fallback);
    if (!t.Ok()) return;
    const int t0 = t[0];
    // t0: the lanes that take rs.
    if (isMax) {
        copy(t0, r.s);
        op(PCMPGTD, t0, r.t);
    } else {
        copy(t0, r.t);
        op(PCMPGTD, t0, r.s);
    }
    if (r.d == r.s) {
        op(PAND, r.d, t0);
        logic(LogicAndNot, t0, r.t, r.t);
    } else if (r.d == r.t) {
        const int t1 = t[1];
        copy(t1, r.t);
        copy(r.d, r.s);
        op(PAND, r.d, t0);
        op(PANDN, t0, t1);
    } else {
        copy(r.d, r.s);
        op(PAND, r.d, t0);
        logic(LogicAndNot, t0, r.t, r.t);
    }
    op(POR, r.d, t0);
    t.Done();
}

void absolute(bool words, EeInterpretFn* fallback)
{
    if (!recRd()) return;
    const Regs r = operands(0x90);
    Scratch t(hasSsse3() ? 1 : 2, fallback);
    if (!t.Ok()) return;
    const int t0 = t[0];
    const xSimdOp& cmpeq = words ? PCMPEQD : PCMPEQW;
    const u8 top = words ? 31 : 15;
    // The lanes of rt that hold the most negative value, whose absolute value wraps.
    op(cmpeq, t0, t0);
    shift(words ? PSLL.D : PSLL.W, t0, top);
    op(cmpeq, t0, r.t);
    if (hasSsse3()) {
        op(words ? PABSD : PABSW, r.d, r.t);
    } else {
        const int t1 = t[1];
        copy(t1, r.t);
        copy(r.d, r.t);
        shift(words ? PSRA.D : PSRA.W, t1, top);
        op(PXOR, r.d, t1);
        op(words ? PSUBD : PSUBW, r.d, t1);
    }
    op(PXOR, r.d, t0);
    t.Done();
}

} // namespace

void recPADDB()
{
    plainCommutative(PADDB);
}
void recPADDH()
{
    addWrapping(PADDW);
}
void recPADDW()
{
    addWrapping(PADDD);
}
void recPSUBB()
{
    plainOrdered(PSUBB, false, EeInterp::PSUBB);
}
void recPSUBH()
{
    plainOrdered(PSUBW, false, EeInterp::PSUBH);
}
void recPSUBW()
{
    plainOrdered(PSUBD, false, EeInterp::PSUBW);
}
void recPADDSB()
{
    plainCommutative(PADDSB);
}
void recPADDSH()
{
    plainCommutative(PADDSW);
}
void recPSUBSB()
{
    plainOrdered(PSUBSB, false, EeInterp::PSUBSB);
}
void recPSUBSH()
{
    plainOrdered(PSUBSW, false, EeInterp::PSUBSH);
}
void recPADDUB()
{
    if (!recRd()) return;
    if (!recRt()) {
        const Regs r = operands(0x50);
        copy(r.d, r.s);
        unmarkNeededXMMregs();
        return;
    }
    plainCommutative(PADDUSB);
}
void recPADDUH()
{
    plainCommutative(PADDUSW);
}
void recPSUBUB()
{
    plainOrdered(PSUBUSB, false, EeInterp::PSUBUB);
}
void recPSUBUH()
{
    plainOrdered(PSUBUSW, false, EeInterp::PSUBUH);
}
void recPCEQB()
{
    plainCommutative(PCMPEQB);
}
void recPCEQH()
{
    plainCommutative(PCMPEQW);
}
void recPCEQW()
{
    plainCommutative(PCMPEQD);
}
void recPCGTB()
{
    plainOrdered(PCMPGTB, true, EeInterp::PCGTB);
}
void recPCGTH()
{
    plainOrdered(PCMPGTW, true, EeInterp::PCGTH);
}
void recPCGTW()
{
    plainOrdered(PCMPGTD, true, EeInterp::PCGTW);
}
void recPMINH()
{
    plainCommutative(PMINSW);
}
void recPMAXH()
{
    plainCommutative(PMAXSW);
}
void recPMINW()
{
    minMaxWord(false, EeInterp::PMINW);
}
void recPMAXW()
{
    minMaxWord(true, EeInterp::PMAXW);
}
void recPABSH()
{
    absolute(false, EeInterp::PABSH);
}
void recPABSW()
{
    absolute(true, EeInterp::PABSW);
}

void recPADDSW()
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    Scratch t(3, EeInterp::PADDSW);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1], t2 = t[2];
    copy(t0, r.s);
    copy(t1, r.t);
    commutative(PADDD, r.d, r.s, r.t);
    // Overflow: the operands' signs agree and the sum's differs.
    op(PXOR, t0, t1);
    op(PXOR, t1, r.d);
    op(PANDN, t0, t1);
    shift(PSRA.D, t0, 31);
    op(PCMPEQD, t1, t1);
    op(PXOR, t0, t1);
    shift(PSLL.D, t1, 31);
    // An overflowed sum that wrapped negative saturates to 0x7FFFFFFF, one that wrapped
    // positive to 0x80000000.
    copy(t2, r.d);
    shift(PSRA.D, t2, 31);
    op(PXOR, t1, t2);
    op(PAND, r.d, t0);
    op(PANDN, t0, t1);
    op(POR, r.d, t0);
    t.Done();
}

void recPSUBSW()
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    Scratch t(3, EeInterp::PSUBSW);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1], t2 = t[2];
    copy(t0, r.s);
    copy(t1, r.t);
    shift(PSRL.D, t0, 31);
    shift(PSRL.D, t1, 31);
    ordered(PSUBD, r.d, r.s, r.t, orderedNeedsScratch(r.d, r.s, r.t, false) ? t2 : -1);
    copy(t2, r.d);
    shift(PSRL.D, t2, 31);
    // No overflow where rs and rt have one sign, or the difference has rs's.
    op(PCMPEQD, t1, t0);
    op(PCMPEQD, t2, t0);
    op(POR, t2, t1);
    // The saturated value: 0x7FFFFFFF for a non-negative rs, 0x80000000 for a negative one.
    op(PCMPEQD, t1, t1);
    shift(PSRL.D, t1, 1);
    op(PADDD, t1, t0);
    op(PAND, r.d, t2);
    op(PANDN, t2, t1);
    op(POR, r.d, t2);
    t.Done();
}

void recPADDUW()
{
    if (!recRd()) return;
    const Regs r = operands(flagsRsRt());
    if (addShortcut(r)) {
        unmarkNeededXMMregs();
        return;
    }
    Scratch t(2, EeInterp::PADDUW);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1];
    op(PCMPEQB, t0, t0);
    shift(PSLL.D, t0, 31);
    copy(t1, t0);
    op(PXOR, t0, r.s);
    commutative(PADDD, r.d, r.s, r.t);
    // With the sign bits flipped a signed compare is an unsigned one: rs above the sum means
    // the addition carried out.
    op(PXOR, t1, r.d);
    op(PCMPGTD, t0, t1);
    op(POR, r.d, t0);
    t.Done();
}

void recPSUBUW()
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    Scratch t(2, EeInterp::PSUBUW);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1];
    op(PCMPEQB, t0, t0);
    shift(PSLL.D, t0, 31);
    if (r.d == r.s) {
        copy(t1, t0);
        op(PXOR, t0, r.s);
        op(PXOR, t1, r.t);
        op(PSUBD, r.d, r.t);
    } else if (r.d == r.t) {
        copy(t1, r.t);
        copy(r.d, r.s);
        op(PSUBD, r.d, t1);
        op(PXOR, t1, t0);
        op(PXOR, t0, r.s);
    } else {
        copy(r.d, r.s);
        op(PSUBD, r.d, r.t);
        copy(t1, t0);
        op(PXOR, t0, r.s);
        op(PXOR, t1, r.t);
    }
    // The difference where rs is above rt (unsigned), else 0.
    op(PCMPGTD, t0, t1);
    op(PAND, r.d, t0);
    t.Done();
}

void recPADSBH()
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    if (r.s == r.t) {
        copy(r.d, r.s);
        op(PADDW, r.d, r.d);
        bytesRight(r.d, 8);
        bytesLeft(r.d, 8);
        unmarkNeededXMMregs();
        return;
    }
    Scratch t(1, EeInterp::PADSBH);
    if (!t.Ok()) return;
    const int t0 = t[0];
    copy(t0, r.t);
    if (r.d == r.s) {
        op(PADDW, t0, r.s);
        op(PSUBW, r.d, r.t);
    } else {
        const bool dIsT = r.d == r.t;
        copy(r.d, r.s);
        op(PSUBW, r.d, dIsT ? t0 : r.t);
        op(PADDW, t0, r.s);
    }
    // The sums' upper four halfwords become D's upper half.
    bytesRight(t0, 8);
    movlhps(r.d, t0);
    t.Done();
}
