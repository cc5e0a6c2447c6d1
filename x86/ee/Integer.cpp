// The integer instructions: the moves of the shift-amount register SA, the arithmetic and logic
// instructions with an immediate or three registers, and the shifts.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "Utilities/Assertions.h"
#include "x86/shared/RecSequences.h"
#include "x86emitter/x86emitter.h"

namespace
{
xMem32 saMem()
{
    return xMem32(&cpuRegs.sa);
}

u32 imm16()
{
    return cpuRegs.code & 0xffff;
}

// MTSAB (bytes, mask 15) and MTSAH (halfwords, mask 7, then doubled).
void moveToSa(u32 mask, int shift)
{
    // SA becomes ((rs ^ immediate) & mask) << shift. MTSAH with rs = 5 and immediate 3 gives 6
    // halfwords, stored as 12 bytes. With rs known at translation time the finished value is
    // stored directly.
    const int rs = recRs();
    const u32 imm = imm16() & mask;
    if (recGprKnown(rs)) {
        const u32 value = ((eeConstValues[rs]._u32[0] ^ imm16()) & mask) << shift;
        xMovMemImm(saMem(), static_cast<s32>(value));
        return;
    }
    recLoadGprToX86(rs, eax);
    xAluRegImm(xAND, eax, static_cast<s32>(mask));
    xAluRegImm(xXOR, eax, static_cast<s32>(imm));
    if (shift) xShiftRegImm(xSHL, eax, static_cast<u8>(shift));
    xMovMemReg(saMem(), eax);
}
} // namespace

void recMTSAB()
{
    moveToSa(15, 0);
}

void recMTSAH()
{
    moveToSa(7, 1);
}

void recMTSA()
{
    const int rs = recRs();
    if (recGprKnown(rs)) {
        xMovMemImm(saMem(), static_cast<s32>(eeConstValues[rs]._u32[0] & 15));
        return;
    }
    recLoadGprToX86(rs, eax);
    xMovMemReg(saMem(), eax);
    // The whole word is stored first and trimmed in memory, so SA keeps just the low four bits of
    // rs, as in the constant case above.
    xAluMemImm(xAND, saMem(), 15);
}

void recMFSA()
{
    const int rd = recRd();
    // Register 0 always reads as zero, so a write to it is dropped without emitting anything.
    if (rd == 0) return;
    recDropGprCopies(rd);
    // rd's value now comes from run time. A constant bit left set here would let later
    // instructions fold with the old value.
    eeConstMask &= ~(1u << rd);
    eeConstStoredMask &= ~(1u << rd);
    xMovRegMem(eax, saMem());
    xMovMemReg(xMemOperand(&cpuRegs.gpr[rd]._u32[0]), eax);
    xMovMemImm(xMem32(&cpuRegs.gpr[rd]._u32[1]), 0);
}

// --- arithmetic and logic ----------------------------------------------------------------
//
// Every emitter works on cpuRegs in memory through eax and edx (the templates have written the
// sources' cached copies back); 32-bit results are stored sign-extended, and only the low 64
// bits of the destination are written. The overflow-trapping forms are their unsigned twins:
// translated additions never trap.

namespace
{
xMemOperand lo(int r)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[0]);
}
xMemOperand hi(int r)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[1]);
}
xMemOperand word(int r, int w)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[w]);
}
// Returns a reference, so the fold lambdas both read their sources and write their result through
// it. It covers the low 64 bits; a source has to be known for the value to mean anything.
u64& constOf(int r)
{
    return eeConstValues[r]._u64[0];
}
u32 constWord(int r, int w)
{
    return eeConstValues[r]._u32[w];
}
// The high word of the 64-bit sign-extended immediate.
s32 simmHigh()
{
    return (cpuRegs.code & 0x8000) ? -1 : 0;
}
// Widens through s16, so 0xFFFF becomes 0xFFFFFFFFFFFFFFFF and 0x7FFF stays 0x7FFF.
u64 simm64()
{
    return static_cast<u64>(static_cast<s64>(static_cast<s16>(cpuRegs.code & 0xffff)));
}
// The form in which a 32-bit result is kept in a 64-bit register: 0x80000000 becomes
// 0xFFFFFFFF80000000.
u64 sext32(u32 v)
{
    return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}

// Copies the low 64 bits and overwrites eax and edx, so neither may hold anything still needed.
void copy64(int to, int from)
{
    xMovRegMem(eax, lo(from));
    xMovRegMem(edx, hi(from));
    xMovMemReg(lo(to), eax);
    xMovMemReg(hi(to), edx);
}

void storeZero64(int r)
{
    xMovMemImm(xMem32(lo(r)), 0);
    xMovMemImm(xMem32(hi(r)), 0);
}

// Logic kinds of the shared sequences.
enum { kindAnd = 0, kindOr = 1, kindXor = 2, kindNor = 3 };

// ANDI, ORI, XORI with rs variable.
void emitLogicImm(int kind)
{
    // The immediate is zero-extended, so its high word is 0: AND always clears rt's high word,
    // while OR and XOR carry over that of rs. This is why the high word is treated separately for
    // kindAnd throughout.
    const int rt = recRt(), rs = recRs();
    const s32 zimm = static_cast<s32>(cpuRegs.code & 0xffff);
    // With a zero immediate AND gives 0, while OR and XOR are a plain copy, or no code at all when
    // rt is rs.
    if (zimm == 0) {
        if (kind == kindAnd)
            storeZero64(rt);
        else if (rt != rs)
            copy64(rt, rs);
        return;
    }
    if (rt == rs) {
        // In place, OR and XOR leave the high word alone, as combining it with 0 changes nothing.
        emitLogicImmMem(kind, &cpuRegs.gpr[rt]._u32[0], zimm);
        if (kind == kindAnd) xMovMemImm(xMem32(hi(rt)), 0);
        return;
    }
    xMovRegMem(eax, lo(rs));
    if (kind != kindAnd) xMovRegMem(edx, hi(rs));
    emitLogicImmReg(kind, zimm);
    if (kind != kindAnd) xMovMemReg(hi(rt), edx);
    xMovMemReg(lo(rt), eax);
    if (kind == kindAnd) xMovMemImm(xMem32(hi(rt)), 0);
}

void emitAddImm(int)
{
    // A 32-bit addition: the high word of rs plays no part and is replaced by the sign of the sum.
    // 0x7FFFFFFF + 1 leaves 0x80000000 below and 0xFFFFFFFF above.
    const int rt = recRt(), rs = recRs();
    const s32 simm = static_cast<s32>(recSimm());
    if (rt == rs) {
        xAluMemImm(xADD, xMem32(lo(rt)), simm);
        emitStoreSignMask(&cpuRegs.gpr[rt]._u32[1]);
        return;
    }
    xMovRegMem(eax, lo(rs));
    // An immediate of 0 skips the addition but not the store, since the result still has to be the
    // sign-extended low word.
    if (simm != 0) xAluRegImm(xADD, eax, simm);
    recStoreEaxEdxSx(rt, false);
}

void emitDaddImm(int)
{
    const int rt = recRt(), rs = recRs();
    const s32 simm = static_cast<s32>(recSimm());
    if (rt == rs) {
        // ADC takes the carry of the ADD right before it, so nothing that changes the flags may
        // come between. Adding -1 to 0x100000000: the low word becomes 0xFFFFFFFF without carry,
        // the high word 1 + 0xFFFFFFFF = 0.
        xAluMemImm(xADD, xMem32(lo(rt)), simm);
        xAluMemImm(xADC, xMem32(hi(rt)), simmHigh());
        return;
    }
    xMovRegMem(eax, lo(rs));
    xMovRegMem(edx, hi(rs));
    if (simm != 0) {
        xAluRegImm(xADD, eax, simm);
        xAluRegImm(xADC, edx, simmHigh());
    }
    xMovMemReg(lo(rt), eax);
    xMovMemReg(hi(rt), edx);
}

// The set-on-less-than tail: eax holds 1; the high compare has set the flags. The high words
// compare signed (SLT) or unsigned (SLTU), the low words always unsigned. lowCompare emits the
// low compare; mirrored compares from the second operand's side (JG/JA to the store, JL/JB to
// the clearing, JA on the low words).
void emitSetLess(int rd, bool isSigned, bool mirrored, void (*lowCompare)(int), int arg)
{
    // The high words decide unless they are equal; then neither jump is taken and the low compare
    // decides. Both jumps read the same flags, as a conditional jump does not change them.
    const xCondition less = isSigned ? xCondL : xCondB, greater = isSigned ? xCondG : xCondA;
    xPendingJump8 toStore(mirrored ? greater : less);
    xPendingJump8 toClear(mirrored ? less : greater);
    // The low compare must leave eax alone, because the store path relies on the 1 loaded by the
    // caller.
    lowCompare(arg);
    // The low words carry no sign, even for SLT. Comparing 0x80000000 with 1 under equal high
    // words must say greater, which a signed compare would get wrong.
    xPendingJump8 toStoreLow(mirrored ? xCondA : xCondB);
    toClear.SetTarget();
    xAluRegReg(xXOR, eax, eax);
    toStore.SetTarget();
    toStoreLow.SetTarget();
    // The destination is written after the last compare, so rd may be one of the sources.
    xMovMemReg(lo(rd), eax);
    xMovMemImm(xMem32(hi(rd)), 0);
}

void emitSetLessImm(bool isSigned)
{
    const int rt = recRt(), rs = recRs();
    // The 1 is loaded before the compare so that only the failing path has to change eax.
    xMovRegImm(eax, 1);
    xAluMemImm(xCMP, xMem32(hi(rs)), simmHigh());
    // The lambda is passed as a plain function pointer and cannot capture, so rs travels as its
    // argument and the immediate is read again from the instruction.
    emitSetLess(
        rt, isSigned, false, [](int r) { xAluMemImm(xCMP, xMem32(lo(r)), static_cast<s32>(recSimm())); }, rs);
}

bool lessThan(u64 a, u64 b, bool isSigned)
{
    return isSigned ? static_cast<s64>(a) < static_cast<s64>(b) : a < b;
}
} // namespace

void recADDIU()
{
    // The fold adds as u32, so it wraps at 32 bits just as the emitted addition does, and
    // sign-extends afterwards.
    recTemplateRtRsImm([] { constOf(recRt()) = sext32(constWord(recRs(), 0) + recSimm()); }, emitAddImm);
}

void recADDI()
{
    recADDIU();
}

void recDADDIU()
{
    recTemplateRtRsImm([] { constOf(recRt()) = constOf(recRs()) + simm64(); }, emitDaddImm);
}

void recDADDI()
{
    recDADDIU();
}

void recANDI()
{
    // The low word of rs is enough: the zero-extended immediate clears everything above bit 15.
    recTemplateRtRsImm([] { constOf(recRt()) = constWord(recRs(), 0) & (cpuRegs.code & 0xffff); },
                       [](int) { emitLogicImm(kindAnd); });
}

void recORI()
{
    recTemplateRtRsImm([] { constOf(recRt()) = constOf(recRs()) | (cpuRegs.code & 0xffff); },
                       [](int) { emitLogicImm(kindOr); });
}

void recXORI()
{
    recTemplateRtRsImm([] { constOf(recRt()) = constOf(recRs()) ^ (cpuRegs.code & 0xffff); },
                       [](int) { emitLogicImm(kindXor); });
}

void recSLTI()
{
    recTemplateRtRsImm([] { constOf(recRt()) = lessThan(constOf(recRs()), simm64(), true); },
                       [](int) { emitSetLessImm(true); });
}

void recSLTIU()
{
    // The immediate is sign-extended first and compared unsigned afterwards, so 0xFFFF stands for
    // 2^64 - 1 and nearly every rs is below it.
    recTemplateRtRsImm([] { constOf(recRt()) = lessThan(constOf(recRs()), simm64(), false); },
                       [](int) { emitSetLessImm(false); });
}

// --- three registers ---------------------------------------------------------------------

namespace
{
// The variable source of a one-constant form, and the constant one.
int variableSource()
{
    // Meant for the forms where exactly one source is known: if that is rs, the variable one is
    // rt, and otherwise rs.
    return recGprKnown(recRs()) ? recRt() : recRs();
}
int constantSource()
{
    return recGprKnown(recRs()) ? recRs() : recRt();
}

void emitAdduConst(int)
{
    // Addition commutes, so one emitter serves either source being the constant.
    const int rd = recRd(), x = variableSource();
    const u32 c = constWord(constantSource(), 0);
    xMovRegMem(eax, lo(x));
    if (c != 0) xAluRegImm(xADD, eax, static_cast<s32>(c));
    // The second argument is true when rd's low word already holds the sum, that is, when 0 is
    // added in place. The call is still made, because the high word must become the sign of the
    // low one.
    recStoreEaxEdxSx(rd, x == rd && c == 0);
}

void emitAddu(int)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    xMovRegMem(eax, lo(rs));
    // Doubles eax instead of reading the same memory word twice.
    if (rs == rt)
        xAluRegReg(xADD, eax, eax);
    else
        xAluRegMem(xADD, eax, lo(rt));
    recStoreEaxEdxSx(rd, false);
}

void emitSubu(int)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    // A register minus itself is 0 whatever it holds, so no load is needed.
    if (rs == rt) {
        storeZero64(rd);
        return;
    }
    xMovRegMem(eax, lo(rs));
    xAluRegMem(xSUB, eax, lo(rt));
    recStoreEaxEdxSx(rd, false);
}

void emitSubuRtConst(int)
{
    const int rd = recRd(), rs = recRs();
    const u32 c = constWord(recRt(), 0);
    xMovRegMem(eax, lo(rs));
    if (c != 0) xAluRegImm(xSUB, eax, static_cast<s32>(c));
    // Subtracting 0 in place leaves the low word as it is; only the sign extension remains to be
    // done.
    recStoreEaxEdxSx(rd, rd == rs && c == 0);
}

void emitSubuRsConst(int)
{
    // Subtraction does not commute, so the constant is loaded first and the variable taken from
    // it.
    xMovRegImm(eax, static_cast<s32>(constWord(recRs(), 0)));
    xAluRegMem(xSUB, eax, lo(recRt()));
    recStoreEaxEdxSx(recRd(), false);
}

void emitDaddu(int)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    // a becomes the source that is also rd, if there is one, and b the other. With rd = 3, rs = 5,
    // rt = 3, a is 3 and b is 5, so register 5 is added to register 3 in memory.
    const int a = rd == rt ? rt : rs, b = a == rt ? rs : rt;
    xMovRegMem(eax, lo(b));
    if (rd == rs && rs == rt) {
        // rd, rs and rt are one register, so the value doubles: SHLD moves the top bit of the old
        // low word, held in eax, into the high word. Low 0x80000000 with high 0 becomes low 0 with
        // high 1.
        xShldMemReg1(hi(rd), eax);
        xShiftMemImm(xSHL, xMem32(lo(rd)), 1);
        return;
    }
    xMovRegMem(edx, hi(b));
    if (a == rd) {
        // The low words must be added first, as ADC needs their carry.
        xAluMemReg(xADD, lo(rd), eax);
        xAluMemReg(xADC, hi(rd), edx);
        return;
    }
    if (a == b) {
        xAluRegReg(xADD, eax, eax);
        xAluRegReg(xADC, edx, edx);
    } else {
        xAluRegMem(xADD, eax, lo(a));
        xAluRegMem(xADC, edx, hi(a));
    }
    xMovMemReg(lo(rd), eax);
    xMovMemReg(hi(rd), edx);
}

void emitDadduConst(int)
{
    const int rd = recRd(), x = variableSource(), k = constantSource();
    const u64 c = constOf(k);
    if (x == rd) {
        // Adding 0 in place changes nothing in a 64-bit sum, so unlike the 32-bit form it needs no
        // code.
        if (c == 0) return;
        xAluMemImm(xADD, xMem32(lo(rd)), static_cast<s32>(constWord(k, 0)));
        xAluMemImm(xADC, xMem32(hi(rd)), static_cast<s32>(constWord(k, 1)));
        return;
    }
    xMovRegMem(eax, lo(x));
    xMovRegMem(edx, hi(x));
    if (c != 0) {
        xAluRegImm(xADD, eax, static_cast<s32>(constWord(k, 0)));
        xAluRegImm(xADC, edx, static_cast<s32>(constWord(k, 1)));
    }
    xMovMemReg(lo(rd), eax);
    xMovMemReg(hi(rd), edx);
}

void emitDsubu(int)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    if (rs == rt) {
        storeZero64(rd);
        return;
    }
    // With rd equal to rs the subtraction runs directly on memory.
    if (rd == rs) {
        xMovRegMem(eax, lo(rt));
        xMovRegMem(edx, hi(rt));
        xAluMemReg(xSUB, lo(rd), eax);
        xAluMemReg(xSBB, hi(rd), edx);
        return;
    }
    // Also right when rd is rt: both words of rt are read before either result is stored.
    xMovRegMem(eax, lo(rs));
    xMovRegMem(edx, hi(rs));
    xAluRegMem(xSUB, eax, lo(rt));
    xAluRegMem(xSBB, edx, hi(rt));
    xMovMemReg(lo(rd), eax);
    xMovMemReg(hi(rd), edx);
}

void emitDsubuRtConst(int)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    // The constant is split into words, and SBB passes the borrow of the low word on to the high
    // one.
    const s32 cl = static_cast<s32>(constWord(rt, 0)), ch = static_cast<s32>(constWord(rt, 1));
    if (rd == rs) {
        xAluMemImm(xSUB, xMem32(lo(rd)), cl);
        xAluMemImm(xSBB, xMem32(hi(rd)), ch);
        return;
    }
    xMovRegMem(eax, lo(rs));
    xMovRegMem(edx, hi(rs));
    if (constOf(rt) != 0) {
        xAluRegImm(xSUB, eax, cl);
        xAluRegImm(xSBB, edx, ch);
    }
    xMovMemReg(lo(rd), eax);
    xMovMemReg(hi(rd), edx);
}

void emitDsubuRsConst(int)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    // 0 - rt in place is a 64-bit negation. NEG sets the carry when the low word is not zero, ADC
    // adds it to the high word, and the second NEG finishes. For 1: low 0xFFFFFFFF with carry,
    // high 0 + 1 = 1, negated to 0xFFFFFFFF, which is -1.
    if (constOf(rs) == 0 && rd == rt) {
        xUnaryMem(xNEG, xMem32(lo(rd)));
        xAluMemImm(xADC, xMem32(hi(rd)), 0);
        xUnaryMem(xNEG, xMem32(hi(rd)));
        return;
    }
    xMovRegImm(eax, static_cast<s32>(constWord(rs, 0)));
    xMovRegImm(edx, static_cast<s32>(constWord(rs, 1)));
    xAluRegMem(xSUB, eax, lo(rt));
    xAluRegMem(xSBB, edx, hi(rt));
    xMovMemReg(lo(rd), eax);
    xMovMemReg(hi(rd), edx);
}

// AND, OR, XOR, NOR with both sources variable, word by word.
void emitLogic(int kind)
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    // As in emitDaddu, s is the source that shares rd, if any, so the result can be formed in
    // memory. NOR is emitted as OR followed by NOT.
    const int s = rd == rt ? rt : rs, t = s == rt ? rs : rt;
    const xAluGroupIndex op = kind == kindAnd   ? xAluGroupIndex(xAND)
                              : kind == kindXor ? xAluGroupIndex(xXOR)
                                                : xAluGroupIndex(xOR);
    for (int w = 0; w < 2; ++w) {
        // A value XORed with itself is 0, so both words are stored without a load.
        if (kind == kindXor && s == t) {
            xMovMemImm(xMem32(word(rd, w)), 0);
        } else if (s == rd) {
            // With one register as both sources, AND and OR leave it as it is, and for NOR the NOT
            // alone remains.
            if (t != s) {
                xMovRegMem(eax, word(t, w));
                xAluMemReg(op, word(rd, w), eax);
            }
            if (kind == kindNor) xUnaryMem(xNOT, xMem32(word(rd, w)));
        } else {
            xMovRegMem(eax, word(s, w));
            if (t != s) xAluRegMem(op, eax, word(t, w));
            if (kind == kindNor) xUnaryReg(xNOT, eax);
            xMovMemReg(word(rd, w), eax);
        }
    }
}

// The same with one constant source, word by word.
void emitLogicConst(int kind)
{
    const int rd = recRd(), x = variableSource(), k = constantSource();
    for (int w = 0; w < 2; ++w) {
        // Each word is judged by its own half of the constant. AND with 0x00000000FFFFFFFF in
        // place emits nothing for the low word and a store of 0 for the high one.
        const u32 b = constWord(k, w);
        if (kind == kindAnd && b == 0) {
            xMovMemImm(xMem32(word(rd, w)), 0);
            continue;
        }
        if (kind == kindOr && b == 0xffffffff) {
            xMovMemImm(xMem32(word(rd, w)), -1);
            continue;
        }
        // The constant changes nothing: AND with all ones, OR and XOR (and NOR's OR) with 0.
        const bool neutral = kind == kindAnd ? b == 0xffffffff : b == 0;
        if (x == rd) {
            if (!neutral) emitLogicImmMem(kind, &cpuRegs.gpr[rd]._u32[w], static_cast<s32>(b));
            if (kind == kindNor) xUnaryMem(xNOT, xMem32(word(rd, w)));
        } else {
            // A neutral constant still needs the load and store here, because rd is a different
            // register and must receive the value.
            xMovRegMem(eax, word(x, w));
            if (!neutral) emitLogicImmReg(kind, static_cast<s32>(b));
            if (kind == kindNor) xUnaryReg(xNOT, eax);
            xMovMemReg(word(rd, w), eax);
        }
    }
}

void emitSetLessRegs(bool isSigned)
{
    const int rs = recRs();
    xMovRegImm(eax, 1);
    // edx serves the compares, since eax already carries the answer.
    xMovRegMem(edx, hi(rs));
    xAluRegMem(xCMP, edx, hi(recRt()));
    emitSetLess(
        recRd(), isSigned, false,
        [](int) {
            xMovRegMem(edx, lo(recRs()));
            xAluRegMem(xCMP, edx, lo(recRt()));
        },
        0);
}

void emitSetLessRtConst(bool isSigned)
{
    const int rs = recRs(), rt = recRt();
    xMovRegImm(eax, 1);
    xAluMemImm(xCMP, xMem32(hi(rs)), static_cast<s32>(constWord(rt, 1)));
    emitSetLess(
        recRd(), isSigned, false,
        [](int) { xAluMemImm(xCMP, xMem32(lo(recRs())), static_cast<s32>(constWord(recRt(), 0))); }, 0);
}

// From rt's side: rs < rt exactly when rt > rs.
void emitSetLessRsConst(bool isSigned)
{
    const int rs = recRs(), rt = recRt();
    xMovRegImm(eax, 1);
    // The operands are mirrored, since CMP takes its immediate on the right. With rs = 5 and rt =
    // 9 the high words are equal, 9 is above 5 on the low words, and the 1 in eax is stored.
    xAluMemImm(xCMP, xMem32(hi(rt)), static_cast<s32>(constWord(rs, 1)));
    emitSetLess(
        recRd(), isSigned, true,
        [](int) { xAluMemImm(xCMP, xMem32(lo(recRt())), static_cast<s32>(constWord(recRs(), 0))); }, 0);
}

const int threeRegFlags = recUsesReadRs | recUsesReadRt | recUsesWriteRd;

// fold computes the result at translation time when both sources are known; the other three emit
// code for rs known, rt known, or neither.
void threeRegs(void (*fold)(), RecEmitFn rsConst, RecEmitFn rtConst, RecEmitFn noConst)
{
    recTemplateRdRsRt(fold, rsConst, rtConst, noConst, threeRegFlags);
}
} // namespace

void recADDU()
{
    threeRegs([] { constOf(recRd()) = sext32(constWord(recRs(), 0) + constWord(recRt(), 0)); }, emitAdduConst,
              emitAdduConst, emitAddu);
}

void recADD()
{
    recADDU();
}

void recSUBU()
{
    // The two one-constant forms need separate emitters here, as the operands of a subtraction
    // cannot change places.
    threeRegs([] { constOf(recRd()) = sext32(constWord(recRs(), 0) - constWord(recRt(), 0)); },
              emitSubuRsConst, emitSubuRtConst, emitSubu);
}

void recSUB()
{
    recSUBU();
}

void recDADDU()
{
    threeRegs([] { constOf(recRd()) = constOf(recRs()) + constOf(recRt()); }, emitDadduConst, emitDadduConst,
              emitDaddu);
}

void recDADD()
{
    recDADDU();
}

void recDSUBU()
{
    threeRegs([] { constOf(recRd()) = constOf(recRs()) - constOf(recRt()); }, emitDsubuRsConst,
              emitDsubuRtConst, emitDsubu);
}

void recDSUB()
{
    recDSUBU();
}

void recAND()
{
    threeRegs([] { constOf(recRd()) = constOf(recRs()) & constOf(recRt()); },
              [](int) { emitLogicConst(kindAnd); }, [](int) { emitLogicConst(kindAnd); },
              [](int) { emitLogic(kindAnd); });
}

void recOR()
{
    threeRegs([] { constOf(recRd()) = constOf(recRs()) | constOf(recRt()); },
              [](int) { emitLogicConst(kindOr); }, [](int) { emitLogicConst(kindOr); },
              [](int) { emitLogic(kindOr); });
}

void recXOR()
{
    threeRegs([] { constOf(recRd()) = constOf(recRs()) ^ constOf(recRt()); },
              [](int) { emitLogicConst(kindXor); }, [](int) { emitLogicConst(kindXor); },
              [](int) { emitLogic(kindXor); });
}

void recNOR()
{
    threeRegs([] { constOf(recRd()) = ~(constOf(recRs()) | constOf(recRt())); },
              [](int) { emitLogicConst(kindNor); }, [](int) { emitLogicConst(kindNor); },
              [](int) { emitLogic(kindNor); });
}

void recSLT()
{
    threeRegs([] { constOf(recRd()) = lessThan(constOf(recRs()), constOf(recRt()), true); },
              [](int) { emitSetLessRsConst(true); }, [](int) { emitSetLessRtConst(true); },
              [](int) { emitSetLessRegs(true); });
}

void recSLTU()
{
    threeRegs([] { constOf(recRd()) = lessThan(constOf(recRs()), constOf(recRt()), false); },
              [](int) { emitSetLessRsConst(false); }, [](int) { emitSetLessRtConst(false); },
              [](int) { emitSetLessRegs(false); });
}

// --- shifts ------------------------------------------------------------------------------
//
// The 32-bit shifts, and the 64-bit ones by 32 or more, work on memory through eax, ecx and
// edx; the other 64-bit shifts work on MMX registers, where the host has 64-bit shifts, and
// leave the result in rd's MMX register.

namespace
{
u32 saField()
{
    return (cpuRegs.code >> 6) & 31;
}

enum ShiftKind { shiftLeft, shiftRightLogical, shiftRightArithmetic };

xAluGroupIndex x86Shift(ShiftKind kind)
{
    return kind == shiftLeft           ? xAluGroupIndex(xSHL)
           : kind == shiftRightLogical ? xAluGroupIndex(xSHR)
                                       : xAluGroupIndex(xSAR);
}

u64 fold32(ShiftKind kind, u32 v, u32 n)
{
    // n must be below 32, as C++ leaves larger shifts undefined; the callers pass a five-bit
    // count. A logical right shift by 0 can still give a negative result, since 0x80000000 is
    // sign-extended afterwards.
    const u32 r = kind == shiftLeft           ? v << n
                  : kind == shiftRightLogical ? v >> n
                                              : static_cast<u32>(static_cast<s32>(v) >> n);
    return sext32(r);
}

u64 fold64(ShiftKind kind, u64 v, u32 n)
{
    // n may be up to 63: a five-bit field plus 32, or six bits of a register.
    return kind == shiftLeft           ? v << n
           : kind == shiftRightLogical ? v >> n
                                       : static_cast<u64>(static_cast<s64>(v) >> n);
}

// rd := rt's low word shifted by a known count, sign-extended.
void emitShift32ByImm(ShiftKind kind, u32 count)
{
    xMovRegMem(eax, lo(recRt()));
    // A shift by 0 still stores, which truncates rt to 32 bits and sign-extends it into rd.
    if (count != 0) xShiftRegImm(x86Shift(kind), eax, static_cast<u8>(count));
    recStoreEaxEdxSx(recRd(), false);
}

// The count in ecx from rs's low word.
void emitShift32ByRs(ShiftKind kind)
{
    const int rt = recRt();
    // Serves a known rt as well as a variable one. A known value is taken from the constant table
    // instead of memory.
    if (recGprKnown(rt)) {
        xMovRegMem(ecx, lo(recRs()));
        xMovRegImm(eax, static_cast<s32>(constWord(rt, 0)));
    } else {
        xMovRegMem(eax, lo(rt));
        xMovRegMem(ecx, lo(recRs()));
    }
    xAluRegImm(xAND, ecx, 31);
    xShiftRegCL(x86Shift(kind), eax);
    recStoreEaxEdxSx(recRd(), false);
}

// 64-bit shifts by 32 + amount: word moves.
void emitShiftWords(ShiftKind kind, u32 amount)
{
    const int rd = recRd(), rt = recRt();
    // amount is the count beyond 32. DSLL32 by 4 of a low word 1 gives a high word of 0x10 and a
    // low word of 0. The source is in eax before anything is stored, so rd may be rt.
    if (kind == shiftLeft) {
        xMovRegMem(eax, lo(rt));
        if (amount) xShiftRegImm(xSHL, eax, static_cast<u8>(amount));
        xMovMemImm(xMem32(lo(rd)), 0);
        xMovMemReg(hi(rd), eax);
    } else if (kind == shiftRightLogical) {
        xMovRegMem(eax, hi(rt));
        if (amount) xShiftRegImm(xSHR, eax, static_cast<u8>(amount));
        xMovMemReg(lo(rd), eax);
        xMovMemImm(xMem32(hi(rd)), 0);
    } else {
        xMovRegMem(eax, hi(rt));
        xEmitByte(0x99); // CDQ: the sign word before the shift
        if (amount) xShiftRegImm(xSAR, eax, static_cast<u8>(amount));
        xMovMemReg(lo(rd), eax);
        xMovMemReg(hi(rd), edx);
    }
}

// The caller must give the slot back with releaseMMXslot once its code is emitted.
int mmxScratch()
{
    const int i = grabMMXreg(mmxCodeScratch, 0);
    pxAssert(i >= 0);
    return i;
}

const xSimdShiftOp& mmxShiftOp(ShiftKind kind)
{
    // MMX has no 64-bit arithmetic right shift, so callers must handle shiftRightArithmetic
    // themselves before coming here.
    return kind == shiftLeft ? xSimd::PSLL.Q : xSimd::PSRL.Q;
}

// 64-bit shifts below 32 on MMX registers.
void emitShift64ByImm(ShiftKind kind, u32 amount)
{
    const int rd = recRd(), rt = recRt();
    // Both registers are marked before either is grabbed, so that grabbing one does not evict the
    // other.
    markNeededMMXreg(rt);
    markNeededMMXreg(rd);
    const int t = grabMMXreg(rt, regModeRead);
    const int d = grabMMXreg(rd, regModeWrite);
    pxAssert(t >= 0 && d >= 0);
    setMMXused();
    if (t != d) xMovqMmxMmx(xHostRegMMX(d), xHostRegMMX(t));
    if (kind != shiftRightArithmetic) {
        xSimdShiftImmMMX(mmxShiftOp(kind), xHostRegMMX(d), static_cast<u8>(amount));
    } else if (amount != 0) {
        // The low word from the logical 64-bit shift, the high word from the arithmetic shift
        // of rt's high word.
        const int s = mmxScratch();
        // s must be copied from t before d is shifted, because t and d are the same register when
        // rd is rt. Example: 0x8000000000000010 by 4 gives 0x0800000000000001 from the logical
        // shift and 0xF8000000 from the high word's arithmetic one, joined to 0xF800000000000001.
        xMovqMmxMmx(xHostRegMMX(s), xHostRegMMX(t));
        xSimdShiftImmMMX(xSimd::PSRA.D, xHostRegMMX(s), static_cast<u8>(amount));
        xSimdShiftImmMMX(xSimd::PSRL.Q, xHostRegMMX(d), static_cast<u8>(amount));
        // PUNPCKHDQ brings the shifted high word down to the low lane, and PUNPCKLDQ then puts it
        // above the low word of d.
        xSimdRegRegNoPrefix(xSimd::PUNPCKHDQ, xHostRegMMX(s), xHostRegMMX(s));
        xSimdRegRegNoPrefix(xSimd::PUNPCKLDQ, xHostRegMMX(d), xHostRegMMX(s));
        releaseMMXslot(s);
    }
    unmarkNeededMMXregs();
}

void emitShift64ByKnownCount(ShiftKind kind, u32 n)
{
    // Counts from 32 up become word moves with the remainder; 35 is passed on as 3.
    if (n >= 32)
        emitShiftWords(kind, n - 32);
    else
        emitShift64ByImm(kind, n);
}

// 64-bit shifts by rs's low six bits, on MMX registers.
void emitShift64ByRs(ShiftKind kind)
{
    const int rd = recRd(), rt = recRt(), rs = recRs();
    markNeededMMXreg(rd);
    int t0 = -1, t1 = -1;
    if (kind == shiftRightArithmetic) {
        t0 = mmxScratch();
        t1 = mmxScratch();
    }
    const int d = grabMMXreg(rd, regModeWrite);
    const int s = mmxScratch();
    pxAssert(d >= 0);
    setMMXused();
    xMovRegMem(eax, lo(rs));
    // An MMX shift by more than 63 gives 0 instead of wrapping, so the count must be cut to six
    // bits here.
    xAluRegImm(xAND, eax, 63);
    xSimdRegRegOpcodeOnly(0x6E, xHostRegMMX(s), eax); // MOVD mm, r32
    if (recGprKnown(rt)) {
        // The constant is written to memory first, because MMX has no load from an immediate.
        storeConstGPR(rt);
        xMovqMmxMem(xHostRegMMX(d), xMemOperand(&cpuRegs.gpr[rt]._u64[0]));
    } else {
        markNeededMMXreg(rt);
        const int t = grabMMXreg(rt, regModeRead);
        pxAssert(t >= 0);
        if (t != d) xMovqMmxMmx(xHostRegMMX(d), xHostRegMMX(t));
    }
    if (kind != shiftRightArithmetic) {
        xSimdRegRegNoPrefix(mmxShiftOp(kind), xHostRegMMX(d), xHostRegMMX(s));
    } else {
        // t0 := 64 copies of the sign, shifted left by 64 - n into the bits the logical shift
        // cleared (a shift by 64 gives 0, so n = 0 leaves rt as it is).
        xSimdRegRegNoPrefix(xSimd::PXOR, xHostRegMMX(t0), xHostRegMMX(t0));
        // Compares 0 > d in each 32-bit lane, so the high lane becomes all ones for a negative
        // value. This must come before the logical shift, which would move the sign away.
        xSimdRegRegNoPrefix(xSimd::PCMPGTD, xHostRegMMX(t0), xHostRegMMX(d));
        xSimdRegRegNoPrefix(xSimd::PUNPCKHDQ, xHostRegMMX(t0), xHostRegMMX(t0));
        xMovRegImm(eax, 64);
        xSimdRegRegOpcodeOnly(0x6E, xHostRegMMX(t1), eax);
        // Holds 64 - n, from 1 to 64. For a negative rt and n = 4 the mask is shifted left by 60
        // to 0xF000000000000000, which is ORed over the four cleared bits.
        xSimdRegRegNoPrefix(xSimd::PSUBD, xHostRegMMX(t1), xHostRegMMX(s));
        xSimdRegRegNoPrefix(xSimd::PSRL.Q, xHostRegMMX(d), xHostRegMMX(s));
        xSimdRegRegNoPrefix(xSimd::PSLL.Q, xHostRegMMX(t0), xHostRegMMX(t1));
        xSimdRegRegNoPrefix(xSimd::POR, xHostRegMMX(d), xHostRegMMX(t0));
        releaseMMXslot(t0);
        releaseMMXslot(t1);
    }
    releaseMMXslot(s);
    unmarkNeededMMXregs();
}

// The shift's form from its function field: bits 0-1 the direction (0 left, 2 logical right,
// 3 arithmetic right), 0x14 and up 64 bits wide, 0x3C and up by 32 more.
ShiftKind shiftKind()
{
    // Example: 0x3F has low bits 3 and is at least 0x3C, so it is an arithmetic right shift, 64
    // bits wide, with 32 added to the count.
    const u32 funct = cpuRegs.code & 3;
    return funct == 0 ? shiftLeft : funct == 2 ? shiftRightLogical : shiftRightArithmetic;
}
bool shiftIsWide()
{
    return (cpuRegs.code & 0x3f) >= 0x14;
}
u32 shiftExtra()
{
    return (cpuRegs.code & 0x3f) >= 0x3c ? 32 : 0;
}
u32 rsCount()
{
    // Valid only with rs known. The mask applies the count rule of the instruction's width, six
    // bits for the wide forms and five otherwise.
    return constWord(recRs(), 0) & (shiftIsWide() ? 63 : 31);
}

void foldBySa()
{
    const u32 n = saField() + shiftExtra();
    constOf(recRd()) = shiftIsWide() ? fold64(shiftKind(), constOf(recRt()), n)
                                     : fold32(shiftKind(), constWord(recRt(), 0), n);
}

void emitBySa(int)
{
    if (!shiftIsWide())
        emitShift32ByImm(shiftKind(), saField());
    else if (shiftExtra())
        emitShiftWords(shiftKind(), saField());
    else
        emitShift64ByImm(shiftKind(), saField());
}

void foldByRs()
{
    constOf(recRd()) = shiftIsWide() ? fold64(shiftKind(), constOf(recRt()), rsCount())
                                     : fold32(shiftKind(), constWord(recRt(), 0), rsCount());
}

void emitByKnownRs(int)
{
    if (shiftIsWide())
        emitShift64ByKnownCount(shiftKind(), rsCount());
    else
        emitShift32ByImm(shiftKind(), rsCount());
}

void emitByRs(int)
{
    if (shiftIsWide())
        emitShift64ByRs(shiftKind());
    else
        emitShift32ByRs(shiftKind());
}

void shiftBySa()
{
    recTemplateRdRtSa(foldBySa, emitBySa);
}

void shiftByRs()
{
    // The rt-known and no-constant cases share emitByRs, because the emitters below it check rt
    // themselves. A known rs makes it a shift by a fixed count.
    recTemplateRdRsRt(foldByRs, emitByKnownRs, emitByRs, emitByRs, threeRegFlags);
}
} // namespace

void recSLL()
{
    // The shift entry points share two bodies, because kind, width and extra 32 are read back from
    // the instruction word.
    shiftBySa();
}
void recSRL()
{
    shiftBySa();
}
void recSRA()
{
    shiftBySa();
}
void recDSLL()
{
    shiftBySa();
}
void recDSRL()
{
    shiftBySa();
}
void recDSRA()
{
    shiftBySa();
}
void recDSLL32()
{
    shiftBySa();
}
void recDSRL32()
{
    shiftBySa();
}
void recDSRA32()
{
    shiftBySa();
}
void recSLLV()
{
    shiftByRs();
}
void recSRLV()
{
    shiftByRs();
}
void recSRAV()
{
    shiftByRs();
}
void recDSLLV()
{
    shiftByRs();
}
void recDSRLV()
{
    shiftByRs();
}
void recDSRAV()
{
    shiftByRs();
}

// --- LUI and the conditional moves -------------------------------------------------------

void recLUI()
{
    const int rt = recRt();
    if (rt == 0) return;
    eeConstMask &= ~(1u << rt);
    // A copy an MMI instruction left in an XMM register keeps the upper 64 bits in memory.
    const int x = findXMMreg(rt, xmmTypeGpr, regModeWrite);
    if (x >= 0) {
        // LUI replaces the low 64 bits only, so the upper half is saved from the XMM copy and the
        // slot is freed without writing the low half back.
        xSimdMemRegStore(xSimd::MOVHPS, xMemOperand(&cpuRegs.gpr[rt]._u64[1]), xHostRegXMM(x));
        xmmSlots[x].inuse = 0;
    }
    // The shifted immediate is a 32-bit result and is sign-extended: 0x8000 gives
    // 0xFFFFFFFF80000000.
    recSetConst(rt, sext32((cpuRegs.code & 0xffff) << 16));
}

namespace
{
// MOVN moves when rt is not zero, MOVZ (function 0x0A) when it is.
bool movesOnZero()
{
    return (cpuRegs.code & 0x3f) == 0x0a;
}

void emitMoveOverTest(void (*move)())
{
    const int rt = recRt();
    // ORing both words tests all 64 bits at once: the result is zero exactly when rt is.
    xMovRegMem(eax, lo(rt));
    xAluRegMem(xOR, eax, hi(rt));
    xPendingJump8 over(movesOnZero() ? xCondNE : xCondE);
    // The move is emitted between the jump and its target and may be skipped at run time, so it
    // should do nothing but emit code; a change to the translator's own state would hold on both
    // paths.
    move();
    over.SetTarget();
}

void conditionalMove()
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    // Moving a register to itself has no effect whether the condition holds or not.
    if (rs == rd) return;
    if (recGprKnown(rt)) {
        // With rt known the condition is settled now: either the instruction emits nothing, or it
        // goes on below as an unconditional move.
        if ((constOf(rt) == 0) != movesOnZero()) return;
    } else if (rd != 0) {
        // The move may not happen: rd's value must be in memory.
        storeConstGPR(rd);
        // Example: rd is known to be 5 and rt is variable. Afterwards rd may be 5 or the value of
        // rs, so it can no longer count as a constant or live in a cached register.
        eeConstMask &= ~(1u << rd);
        eeConstStoredMask &= ~(1u << rd);
        retireXMMregGPR(rd, XmmRetire::Release);
        retireMMXreg(rd, 0);
    }
    // The fold and the plain copy64 form are for a known rt, and the early return above has
    // already excluded the case where the move does not happen.
    recTemplateRdRsRt([] { constOf(recRd()) = constOf(recRs()); },
                      [](int) {
                          emitMoveOverTest([] {
                              const int rd = recRd(), rs = recRs();
                              xMovMemImm(xMem32(lo(rd)), static_cast<s32>(constWord(rs, 0)));
                              xMovMemImm(xMem32(hi(rd)), static_cast<s32>(constWord(rs, 1)));
                          });
                      },
                      [](int) { copy64(recRd(), recRs()); },
                      [](int) { emitMoveOverTest([] { copy64(recRd(), recRs()); }); },
                      recUsesReadRs | recUsesReadRd | recUsesWriteRd);
}
} // namespace

void recMOVZ()
{
    conditionalMove();
}

void recMOVN()
{
    conditionalMove();
}
