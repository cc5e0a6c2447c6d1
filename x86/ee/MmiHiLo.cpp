// The MMI instructions on HI and LO: the whole-register moves, PMFHL and PMTHL, the halfword
// multiplies and multiply-adds, the word multiplies (the signed ones need SSE4.1's PMULDQ and
// run on the interpreter without it) and the divides, which always run on the interpreter.
#include "Mmi.h"

#include "RecRoutines.h"
#include "Utilities/Console.h"

using namespace recMmi;
using namespace xSimd;

namespace
{

int sa()
{
    return (cpuRegs.code >> 6) & 31;
}

// rd when it is not r0, else the written flags alone.
int withRd(int flags, int rdFlags)
{
    return recRd() ? flags | rdFlags : flags;
}

// The word multiplies' flags: rd when not r0, the sources when neither is r0.
int wordMultiplyFlags(int base)
{
    int flags = withRd(base, recUsesWriteRd);
    if (recRs() && recRt()) flags |= recUsesReadRs | recUsesReadRt;
    return flags;
}

// HI holds the two 64-bit results v0 and v1: their low words, sign-extended, go to LO and
// their high words to HI.
void splitHi(const Regs& r, int scratch)
{
    if (hasSse41()) {
        opImm(PSHUFD, r.lo, r.hi, 0x88);
        opImm(PSHUFD, r.hi, r.hi, 0xDD);
        xPmovsxdqRegReg(x(r.lo), x(r.lo));
        xPmovsxdqRegReg(x(r.hi), x(r.hi));
        return;
    }
    opImm(PSHUFD, scratch, r.hi, 0xD8);
    copy(r.lo, scratch);
    copy(r.hi, scratch);
    shift(PSRA.D, scratch, 31);
    op(PUNPCKLDQ, r.lo, scratch);
    op(PUNPCKHDQ, r.hi, scratch);
}

// acc0 and acc1 (HI.w0 above LO.w0, HI.w2 above LO.w2) as the two 64-bit lanes of LO.
void gatherAccumulators(const Regs& r)
{
    shufps(r.lo, r.hi, 0x88);
    opImm(PSHUFD, r.lo, r.lo, 0xD8);
}

// The two products into x (D when rd is not r0, else HI), zero for an r0 source.
void wordProducts(const xSimdOp& multiply, const Regs& r, int x)
{
    if (recRs() && recRt())
        commutative(multiply, x, r.s, r.t);
    else
        op(PXOR, x, x);
}

// The SSE4.1 split from a register holding v0 and v1.
void splitFrom(const Regs& r, int v)
{
    opImm(PSHUFD, r.lo, v, 0x88);
    opImm(PSHUFD, r.hi, v, 0xDD);
    xPmovsxdqRegReg(x(r.lo), x(r.lo));
    xPmovsxdqRegReg(x(r.hi), x(r.hi));
}

enum SignedWordKind { WordMultiply, WordMultiplyAdd, WordMultiplySubtract };

void signedWord(SignedWordKind kind, EeInterpretFn* routine)
{
    if (!hasSse41()) {
        interpret(routine, true);
        return;
    }
    const Regs r = operands(wordMultiplyFlags(kind == WordMultiply ? 0x0C : 0x0F));
    const int v = recRd() ? r.d : r.hi;
    if (kind == WordMultiply && !(recRs() && recRt())) {
        if (recRd()) op(PXOR, r.d, r.d);
        op(PXOR, r.lo, r.lo);
        op(PXOR, r.hi, r.hi);
        unmarkNeededXMMregs();
        return;
    }
    if (kind != WordMultiply) gatherAccumulators(r);
    wordProducts(PMULDQ, r, v);
    if (kind == WordMultiplyAdd) {
        op(PADDQ, v, r.lo);
    } else if (kind == WordMultiplySubtract) {
        op(PSUBQ, r.lo, v);
        copy(v, r.lo);
    }
    splitFrom(r, v);
    unmarkNeededXMMregs();
}

void unsignedWord(bool accumulates, EeInterpretFn* fallback)
{
    const Regs r = operands(wordMultiplyFlags(accumulates ? 0x0F : 0x0C));
    Scratch t(hasSse41() ? 0 : 1, fallback);
    if (!t.Ok()) return;
    const int v = recRd() ? r.d : r.hi;
    if (!accumulates && !(recRs() && recRt())) {
        if (recRd()) op(PXOR, r.d, r.d);
        op(PXOR, r.lo, r.lo);
        op(PXOR, r.hi, r.hi);
        t.Done();
        return;
    }
    if (accumulates) gatherAccumulators(r);
    wordProducts(PMULUDQ, r, v);
    if (accumulates) op(PADDQ, v, r.lo);
    copy(r.hi, v);
    splitHi(r, t[0]);
    t.Done();
}

void halfwordMultiplyAdd(bool subtracts, EeInterpretFn* fallback)
{
    const Regs r = operands(withRd(0xCF, recUsesWriteRd));
    Scratch t(2, fallback);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1];
    const xSimdOp& accumulate = subtracts ? PSUBD : PADDD;
    if (recRd()) {
        copy(t0, r.s);
        copy(t1, r.s);
        op(PMULLW, t0, r.t);
        op(PMULHW, t1, r.t);
        copy(r.d, t0);
        op(PUNPCKLWD, t0, t1);
        op(PUNPCKHWD, r.d, t1);
        copy(t1, t0);
        op(PUNPCKLQDQ, t0, r.d);
        op(PUNPCKHQDQ, t1, r.d);
        op(accumulate, r.lo, t0);
        op(accumulate, r.hi, t1);
        opImm(PSHUFD, r.d, r.lo, 0x88);
        opImm(PSHUFD, t0, r.hi, 0x88);
        op(PUNPCKLDQ, r.d, t0);
    } else {
        // rs's halfwords zero-extended into words against rt's in both halves of a word:
        // PMADDWD gives one product per word.
        op(PXOR, t0, t0);
        opImm(PSHUFD, t1, r.s, 0xD8);
        op(PUNPCKLWD, t1, t0);
        opImm(PSHUFD, t0, r.t, 0xD8);
        op(PUNPCKLWD, t0, t0);
        op(PMADDWD, t0, t1);
        op(accumulate, r.lo, t0);
        op(PXOR, t0, t0);
        opImm(PSHUFD, t1, r.s, 0xD8);
        op(PUNPCKHWD, t1, t0);
        opImm(PSHUFD, t0, r.t, 0xD8);
        op(PUNPCKHWD, t0, t0);
        op(PMADDWD, t0, t1);
        op(accumulate, r.hi, t0);
    }
    t.Done();
}

// LO = a0, b0, a2, b2 and HI = a1, b1, a3, b3 from LO = a0-a3 and b = b0-b3.
void interleaveIntoLoHi(const Regs& r, int b)
{
    copy(r.hi, r.lo);
    shufps(r.lo, b, 0x88);
    shufps(r.lo, r.lo, 0xD8);
    shufps(r.hi, b, 0xDD);
    shufps(r.hi, r.hi, 0xD8);
}

} // namespace

void recPMFHI()
{
    if (!recRd()) return;
    const Regs r = operands(0x12);
    copy(r.d, r.hi);
    unmarkNeededXMMregs();
}

void recPMFLO()
{
    if (!recRd()) return;
    const Regs r = operands(0x11);
    copy(r.d, r.lo);
    unmarkNeededXMMregs();
}

void recPMTHI()
{
    const Regs r = operands(0x48);
    copy(r.hi, r.s);
    unmarkNeededXMMregs();
}

void recPMTLO()
{
    const Regs r = operands(0x44);
    copy(r.lo, r.s);
    unmarkNeededXMMregs();
}

void recPMFHL()
{
    if (!recRd()) return;
    const int format = sa();
    if (format == 2) {
        interpret(EeInterp::PMFHL, true);
        return;
    }
    if (format > 4) {
        MainConsole.WriteError("PMFHL??  *ludra head esplode!*");
        return;
    }
    const Regs r = operands(0x13);
    if (format == 4) {
        // Every word clamped to a signed halfword, then the halves back in order.
        copy(r.d, r.lo);
        op(PACKSSDW, r.d, r.hi);
        opImm(PSHUFD, r.d, r.d, 0xD8);
        unmarkNeededXMMregs();
        return;
    }
    Scratch t(1, EeInterp::PMFHL);
    if (!t.Ok()) return;
    const int t0 = t[0];
    if (format == 3) {
        opImm(PSHUFLW, t0, r.hi, 0x88);
        opImm(PSHUFLW, r.d, r.lo, 0x88);
        opImm(PSHUFHW, t0, t0, 0x88);
        opImm(PSHUFHW, r.d, r.d, 0x88);
        bytesRight(t0, 4);
        bytesRight(r.d, 4);
    } else {
        const u8 words = format == 0 ? 0x88 : 0xDD;
        opImm(PSHUFD, t0, r.hi, words);
        opImm(PSHUFD, r.d, r.lo, words);
    }
    op(PUNPCKLDQ, r.d, t0);
    t.Done();
}

void recPMTHL()
{
    if (sa() != 0) return;
    const Regs r = operands(0x4F);
    if (hasSse41()) {
        opImm(BLENDPS, r.lo, r.s, 0x05);
        shufps(r.hi, r.s, 0xDD);
        shufps(r.hi, r.hi, 0x72);
    } else {
        shufps(r.lo, r.s, 0x8D);
        shufps(r.hi, r.s, 0xDD);
        shufps(r.lo, r.lo, 0x72);
        shufps(r.hi, r.hi, 0x72);
    }
    unmarkNeededXMMregs();
}

void recPMULTH()
{
    const Regs r = operands(withRd(0xCC, recUsesWriteRd));
    Scratch t(1, EeInterp::PMULTH);
    if (!t.Ok()) return;
    const int t0 = t[0];
    // The low and high halves of the eight products, then p0-p3 in LO and p4-p7 in t0.
    copy(r.lo, r.s);
    copy(r.hi, r.s);
    op(PMULLW, r.lo, r.t);
    op(PMULHW, r.hi, r.t);
    copy(t0, r.lo);
    op(PUNPCKLWD, r.lo, r.hi);
    op(PUNPCKHWD, t0, r.hi);
    if (recRd()) {
        opImm(PSHUFD, r.d, r.lo, 0x88);
        opImm(PSHUFD, r.hi, t0, 0x88);
        op(PUNPCKLQDQ, r.d, r.hi);
    }
    copy(r.hi, r.lo);
    op(PUNPCKLQDQ, r.lo, t0);
    op(PUNPCKHQDQ, r.hi, t0);
    t.Done();
}

void recPMADDH()
{
    halfwordMultiplyAdd(false, EeInterp::PMADDH);
}

void recPMSUBH()
{
    halfwordMultiplyAdd(true, EeInterp::PMSUBH);
}

void recPHMADH()
{
    const Regs r = operands(withRd(0xCC, recUsesWriteRd));
    Scratch t(1, EeInterp::PHMADH);
    if (!t.Ok()) return;
    const int t0 = t[0];
    // u: the odd products alone.
    copy(t0, r.s);
    shift(PSRL.D, t0, 16);
    shift(PSLL.D, t0, 16);
    op(PMADDWD, t0, r.t);
    // s: both products of each word.
    const int sums = recRd() ? r.d : r.lo;
    if (sums == r.s) {
        op(PMADDWD, sums, r.t);
    } else if (sums == r.t) {
        op(PMADDWD, sums, r.s);
    } else {
        copy(sums, r.t);
        op(PMADDWD, sums, r.s);
    }
    if (sums == r.d) copy(r.lo, r.d);
    interleaveIntoLoHi(r, t0);
    t.Done();
}

void recPHMSBH()
{
    const Regs r = operands(withRd(0xCC, recUsesWriteRd));
    Scratch t(1, EeInterp::PHMSBH);
    if (!t.Ok()) return;
    const int t0 = t[0];
    // HI: the even products, LO: the odd ones, by masking the other halfword of rs.
    op(PCMPEQD, r.lo, r.lo);
    shift(PSRL.D, r.lo, 16);
    copy(r.hi, r.s);
    op(PAND, r.hi, r.lo);
    op(PMADDWD, r.hi, r.t);
    shift(PSLL.D, r.lo, 16);
    op(PAND, r.lo, r.s);
    op(PMADDWD, r.lo, r.t);
    copy(t0, r.lo);
    op(PSUBD, r.lo, r.hi);
    if (recRd()) copy(r.d, r.lo);
    op(PCMPEQD, r.hi, r.hi);
    op(PXOR, t0, r.hi);
    interleaveIntoLoHi(r, t0);
    t.Done();
}

void recPMULTUW()
{
    unsignedWord(false, EeInterp::PMULTUW);
}

void recPMADDUW()
{
    unsignedWord(true, EeInterp::PMADDUW);
}

void recPMULTW()
{
    signedWord(WordMultiply, EeInterp::PMULTW);
}

void recPMADDW()
{
    signedWord(WordMultiplyAdd, EeInterp::PMADDW);
}

void recPMSUBW()
{
    signedWord(WordMultiplySubtract, EeInterp::PMSUBW);
}

void recPDIVW()
{
    interpret(EeInterp::PDIVW, false);
}

void recPDIVUW()
{
    interpret(EeInterp::PDIVUW, false);
}

void recPDIVBW()
{
    interpret(EeInterp::PDIVBW, false);
}
