// The MMI instructions that rearrange lanes: packs, the 5-bit colour pack and extend, the
// extends that interleave halves of rs and rt, the interleaves, the doubleword and halfword
// copies, the fixed shuffles, and the funnel shift QFSRV, which goes through memory because its
// byte count is only known when it runs.
#include "Mmi.h"

#include "RecRoutines.h"

using namespace recMmi;
using namespace xSimd;

namespace
{

// 0x0000FFFF in every word, for PINTEH.
alignas(16) const u32 lowHalfwordMask[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
// rt in the low 16 bytes, rs in the high 16 bytes; QFSRV reads its result from SA bytes in.
alignas(16) u8 funnelArea[32];

// unpack: PUNPCKL* or PUNPCKH*; zeroShift: the right shift that keeps rt's lanes zero-extended
// when rs is r0.
void extend(const xSimdOp& unpack, const xSimdShiftOp& zeroShift, u8 zeroCount, EeInterpretFn* fallback)
{
    if (!recRd()) return;
    if (!recRs()) {
        const Regs r = operands(0x90);
        op(unpack, r.d, r.t);
        shift(zeroShift, r.d, zeroCount);
        unmarkNeededXMMregs();
        return;
    }
    const Regs r = operands(0xD0);
    const bool dIsOnlyS = r.d == r.s && r.d != r.t;
    Scratch t(dIsOnlyS ? 1 : 0, fallback);
    if (!t.Ok()) return;
    if (r.d == r.t) {
        op(unpack, r.d, r.s);
    } else if (dIsOnlyS) {
        copy(t[0], r.s);
        copy(r.d, r.t);
        op(unpack, r.d, t[0]);
    } else {
        copy(r.d, r.t);
        op(unpack, r.d, r.s);
    }
    t.Done();
}

// The four halfwords of each 64-bit half of a shuffled by imm.
void shuffleHalfwords(u8 imm)
{
    if (!recRd()) return;
    const Regs r = operands(0x90);
    opImm(PSHUFLW, r.d, r.t, imm);
    opImm(PSHUFHW, r.d, r.d, imm);
    unmarkNeededXMMregs();
}

void shuffleWords(u8 imm)
{
    if (!recRd()) return;
    const Regs r = operands(0x90);
    opImm(PSHUFD, r.d, r.t, imm);
    unmarkNeededXMMregs();
}

} // namespace

void recPEXTLB()
{
    extend(PUNPCKLBW, PSRL.W, 8, EeInterp::PEXTLB);
}
void recPEXTLH()
{
    extend(PUNPCKLWD, PSRL.D, 16, EeInterp::PEXTLH);
}
void recPEXTLW()
{
    extend(PUNPCKLDQ, PSRL.Q, 32, EeInterp::PEXTLW);
}
void recPEXTUB()
{
    extend(PUNPCKHBW, PSRL.W, 8, EeInterp::PEXTUB);
}
void recPEXTUH()
{
    extend(PUNPCKHWD, PSRL.D, 16, EeInterp::PEXTUH);
}
void recPEXTUW()
{
    extend(PUNPCKHDQ, PSRL.Q, 32, EeInterp::PEXTUW);
}

void recPPACB()
{
    if (!recRd()) return;
    if (recRs()) {
        const Regs r = operands(0xD0);
        Scratch t(1, EeInterp::PPACB);
        if (!t.Ok()) return;
        const int t0 = t[0];
        copy(t0, r.s);
        copy(r.d, r.t);
        // Every halfword keeps its even byte, zero-extended, so that no lane saturates.
        shift(PSLL.W, t0, 8);
        shift(PSLL.W, r.d, 8);
        shift(PSRL.W, t0, 8);
        shift(PSRL.W, r.d, 8);
        op(PACKUSWB, r.d, t0);
        t.Done();
        return;
    }
    const Regs r = operands(0x90);
    if (anyFreeXMMslot()) {
        Scratch t(1, EeInterp::PPACB);
        if (!t.Ok()) return;
        const int t0 = t[0];
        copy(r.d, r.t);
        shift(PSLL.W, r.d, 8);
        op(PXOR, t0, t0);
        shift(PSRL.W, r.d, 8);
        op(PACKUSWB, r.d, t0);
        t.Done();
        return;
    }
    copy(r.d, r.t);
    shift(PSLL.W, r.d, 8);
    shift(PSRL.W, r.d, 8);
    op(PACKUSWB, r.d, r.d);
    bytesRight(r.d, 8);
    unmarkNeededXMMregs();
}

void recPPACH()
{
    if (!recRd()) return;
    if (!recRs()) {
        const Regs r = operands(0x90);
        opImm(PSHUFLW, r.d, r.t, 0x88);
        opImm(PSHUFHW, r.d, r.d, 0x88);
        bytesLeft(r.d, 4);
        bytesRight(r.d, 8);
        unmarkNeededXMMregs();
        return;
    }
    const Regs r = operands(0xD0);
    Scratch t(1, EeInterp::PPACH);
    if (!t.Ok()) return;
    const int t0 = t[0];
    // Each 64-bit half holds its two even halfwords twice; four bytes down, its low
    // doubleword holds the four even halfwords of the register.
    opImm(PSHUFLW, t0, r.s, 0x88);
    opImm(PSHUFLW, r.d, r.t, 0x88);
    opImm(PSHUFHW, t0, t0, 0x88);
    opImm(PSHUFHW, r.d, r.d, 0x88);
    bytesRight(t0, 4);
    bytesRight(r.d, 4);
    op(PUNPCKLQDQ, r.d, t0);
    t.Done();
}

void recPPACW()
{
    if (!recRd()) return;
    if (!recRs()) {
        const Regs r = operands(0x90);
        opImm(PSHUFD, r.d, r.t, 0x88);
        bytesRight(r.d, 8);
        unmarkNeededXMMregs();
        return;
    }
    const Regs r = operands(0xD0);
    Scratch t(1, EeInterp::PPACW);
    if (!t.Ok()) return;
    const int t0 = t[0];
    if (r.d == r.t) {
        opImm(PSHUFD, t0, r.s, 0x88);
        opImm(PSHUFD, r.d, r.d, 0x88);
        op(PUNPCKLQDQ, r.d, t0);
        t.Done();
        return;
    }
    opImm(PSHUFD, t0, r.t, 0x88);
    opImm(PSHUFD, r.d, r.s, 0x88);
    op(PUNPCKLQDQ, t0, r.d);
    // The result is in t0, which becomes rd's register; D's old contents are dead.
    xmmSlots[t0] = xmmSlots[r.d];
    xmmSlots[t0].mode |= regModeWrite;
    xXmmDataType[t0] = xXmmInteger;
    xmmSlots[r.d].inuse = 0;
    t.Keep(0);
    t.Done();
}

void recPPAC5()
{
    if (!recRd()) return;
    const Regs r = operands(0x90);
    Scratch t(2, EeInterp::PPAC5);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1];
    // t0: bits 19-23 at 10-14 (with bits 9-18 below them) and the top bit at 15.
    copy(t0, r.t);
    copy(t1, r.t);
    shift(PSLL.D, t0, 8);
    shift(PSRL.D, t1, 31);
    shift(PSRL.D, t0, 17);
    shift(PSLL.D, t1, 15);
    op(POR, t0, t1);
    // D: bits 3-7 at 0-4 and bits 11-15 at 5-9 (with higher bits above).
    copy(t1, r.t);
    copy(r.d, r.t);
    shift(PSLL.D, r.d, 24);
    shift(PSRL.D, t1, 11);
    shift(PSRL.D, r.d, 27);
    shift(PSLL.D, t1, 5);
    op(POR, r.d, t1);
    // Bits 0-9 from D, 10-15 from t0.
    op(PCMPEQD, t1, t1);
    shift(PSRL.D, t1, 22);
    op(PAND, r.d, t1);
    op(PANDN, t1, t0);
    op(POR, r.d, t1);
    t.Done();
}

void recPEXT5()
{
    if (!recRd()) return;
    const Regs r = operands(0x90);
    Scratch t(2, EeInterp::PEXT5);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1];
    // t0: bits 5-9 at 0-4, bit 15 at 20.
    copy(t0, r.t);
    copy(t1, r.t);
    shift(PSLL.D, t0, 22);
    shift(PSRL.W, t1, 15);
    shift(PSRL.D, t0, 27);
    shift(PSLL.D, t1, 20);
    op(POR, t0, t1);
    // D: bits 0-4 at 0-4, bits 10-14 at 16-20.
    copy(t1, r.t);
    copy(r.d, r.t);
    shift(PSLL.D, r.d, 27);
    shift(PSLL.D, t1, 17);
    shift(PSRL.D, r.d, 27);
    shift(PSRL.W, t1, 11);
    op(POR, r.d, t1);
    // Each field to the top five bits of its byte.
    shift(PSLL.W, r.d, 3);
    shift(PSLL.W, t0, 11);
    op(POR, r.d, t0);
    t.Done();
}

void recPINTH()
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    if (r.d != r.s) {
        movlhps(r.d, r.t);
        op(PUNPCKHWD, r.d, r.s);
        unmarkNeededXMMregs();
        return;
    }
    Scratch t(1, EeInterp::PINTH);
    if (!t.Ok()) return;
    movhlps(t[0], r.s);
    if (r.d != r.t) movq(r.d, r.t);
    op(PUNPCKLWD, r.d, t[0]);
    t.Done();
}

void recPINTEH()
{
    if (!recRd()) return;
    const int rs = recRs(), rt = recRt();
    const Regs r = operands(flagsRsRt());
    if (!rs || !rt || r.s == r.t) {
        if (!rs && !rt) {
            clear(r.d);
        } else if (!rs) {
            copy(r.d, r.t);
            xSimdRegMem(PAND, x(r.d), xMemOperand(lowHalfwordMask));
        } else if (!rt) {
            copy(r.d, r.s);
            shift(PSLL.D, r.d, 16);
        } else {
            opImm(PSHUFLW, r.d, r.s, 0xA0);
            opImm(PSHUFHW, r.d, r.d, 0xA0);
        }
        unmarkNeededXMMregs();
        return;
    }
    Scratch t(1, EeInterp::PINTEH);
    if (!t.Ok()) return;
    const int t0 = t[0];
    if (r.d == r.t) {
        shift(PSLL.D, r.d, 16);
        copy(t0, r.s);
        shift(PSRL.D, r.d, 16);
        shift(PSLL.D, t0, 16);
        op(POR, r.d, t0);
    } else {
        copy(r.d, r.s);
        copy(t0, r.t);
        shift(PSLL.D, t0, 16);
        shift(PSLL.D, r.d, 16);
        shift(PSRL.D, t0, 16);
        op(POR, r.d, t0);
    }
    t.Done();
}

void recPCPYLD()
{
    if (!recRd()) return;
    if (!recRs()) {
        const Regs r = operands(0x90);
        movq(r.d, r.t);
    } else {
        const Regs r = operands(0xD0);
        if (r.d == r.t) {
            op(PUNPCKLQDQ, r.d, r.s);
        } else if (r.d == r.s) {
            op(PUNPCKLQDQ, r.d, r.t);
            opImm(PSHUFD, r.d, r.d, 0x4E);
        } else if (r.s == r.t) {
            opImm(PSHUFD, r.d, r.s, 0x44);
        } else {
            movq(r.d, r.t);
            op(PUNPCKLQDQ, r.d, r.s);
        }
    }
    unmarkNeededXMMregs();
}

void recPCPYUD()
{
    if (!recRd()) return;
    if (!recRt()) {
        const Regs r = operands(0x50);
        movhlps(r.d, r.s);
        movq(r.d, r.d);
    } else {
        const Regs r = operands(0xD0);
        if (r.d == r.s) {
            op(PUNPCKHQDQ, r.d, r.t);
        } else if (r.d == r.t) {
            op(PUNPCKHQDQ, r.d, r.s);
            opImm(PSHUFD, r.d, r.d, 0x4E);
        } else if (r.s == r.t) {
            opImm(PSHUFD, r.d, r.s, 0xEE);
        } else {
            copy(r.d, r.s);
            op(PUNPCKHQDQ, r.d, r.t);
        }
    }
    unmarkNeededXMMregs();
}

void recPCPYH()
{
    shuffleHalfwords(0x00);
}
void recPEXCH()
{
    shuffleHalfwords(0xD8);
}
void recPEXEH()
{
    shuffleHalfwords(0xC6);
}
void recPREVH()
{
    shuffleHalfwords(0x1B);
}
void recPEXCW()
{
    shuffleWords(0xD8);
}
void recPEXEW()
{
    shuffleWords(0xC6);
}
void recPROT3W()
{
    shuffleWords(0xC9);
}

void recQFSRV()
{
    const int rd = recRd(), rs = recRs(), rt = recRt();
    if (!rd) return;
    // A loaded state can hold any SA: only its low four bits count, as on the interpreter.
    const auto loadShift = [] {
        xMovRegMem(eax, xMemOperand(&cpuRegs.sa));
        xAluRegImm(xAND, eax, 15);
    };
    if (rs == rt + 1) {
        // In cpuRegs register rt + 1 lies right above rt: the pair is in memory already.
        recFlushGpr(rs);
        recFlushGpr(rt);
        const Regs r = operands(0x10);
        loadShift();
        xMovPackedLoad(MOVUPS, x(r.d), xMemOperand(eax + &cpuRegs.gpr[rt]));
        unmarkNeededXMMregs();
        return;
    }
    const Regs r = operands(0xD0);
    loadShift();
    xMovPackedStore(MOVAPS, xMemOperand(funnelArea), x(r.t));
    xMovPackedStore(MOVAPS, xMemOperand(funnelArea + 16), x(r.s));
    xMovPackedLoad(MOVUPS, x(r.d), xMemOperand(eax + funnelArea));
    unmarkNeededXMMregs();
}
