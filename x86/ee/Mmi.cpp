// The MMI recompilers' shared frame, and the 128-bit logic instructions, the parallel shifts and
// the leading-bit count.
#include "Mmi.h"

#include "RecRoutines.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "x86emitter/MmxState.h"

using namespace recMmi;
using namespace xSimd;

namespace recMmi
{

Regs operands(int flags)
{
    const int info = recTemplateMmi(flags);
    if (recMmiOperandsWatch) recMmiOperandsWatch(info);
    return Regs{(info >> 8) & 15, (info >> 12) & 15, (info >> 16) & 15, (info >> 20) & 15, (info >> 24) & 15};
}

int flagsRsRt()
{
    return recUsesWriteRd | (recRs() ? recUsesReadRs : 0) | (recRt() ? recUsesReadRt : 0);
}

void logic(Logic which, int dst, int src, int kindOf)
{
    const bool isFloat = xXmmDataType[kindOf] == xXmmFloat;
    switch (which) {
    case LogicAnd:
        op(isFloat ? AND.PS : PAND, dst, src);
        break;
    case LogicAndNot:
        op(isFloat ? ANDNPS : PANDN, dst, src);
        break;
    case LogicOr:
        op(isFloat ? OR.PS : POR, dst, src);
        break;
    case LogicXor:
        op(isFloat ? XOR.PS : PXOR, dst, src);
        break;
    }
}

void clear(int reg)
{
    logic(LogicXor, reg, reg, reg);
}

void commutative(const xSimdOp& o, int d, int s, int t)
{
    if (d == s) {
        op(o, d, t);
    } else if (d == t) {
        op(o, d, s);
    } else {
        copy(d, s);
        op(o, d, t);
    }
}

bool orderedNeedsScratch(int d, int s, int t, bool greaterFirst)
{
    return d == t && (greaterFirst || d != s);
}

void ordered(const xSimdOp& o, int d, int s, int t, int scratch)
{
    if (scratch >= 0) {
        copy(scratch, t);
        copy(d, s);
        op(o, d, scratch);
        return;
    }
    copy(d, s);
    op(o, d, t);
}

void signExtendPairs(int reg, int scratch)
{
    if (hasSse41()) {
        xPmovsxdqRegReg(x(reg), x(reg));
        return;
    }
    copy(scratch, reg);
    shift(PSRA.D, scratch, 31);
    op(PUNPCKLDQ, reg, scratch);
}

namespace
{
bool scratchFailureReported;
} // namespace

Scratch::Scratch(int count, EeInterpretFn* fallback) : m_regs{-1, -1, -1}, m_count(count), m_ok(true)
{
    pxAssert(count <= 3);
    for (int i = 0; i < count; ++i) {
        m_regs[i] = grabScratchXMMreg(-1, xXmmInteger);
        if (m_regs[i] < 0) {
            m_ok = false;
            break;
        }
    }
    if (m_ok) return;
    for (int& r : m_regs) {
        if (r >= 0) releaseXMMslot(r);
        r = -1;
    }
    if (!scratchFailureReported) {
        scratchFailureReported = true;
        MainConsole.WriteError(
            "EErec: no scratch XMM register for an MMI instruction; it runs on the interpreter");
    }
#ifndef NDEBUG
    pxFail("MMI instruction without a scratch XMM register");
#endif
    // Registers that the template handed out for writing only hold nothing yet: they go
    // without a store, and the interpreter routine writes them.
    for (XmmSlot& slot : xmmSlots) {
        if (slot.inuse && slot.needed && slot.type == xmmTypeGpr && !(slot.mode & regModeRead))
            slot.inuse = 0;
    }
    interpret(fallback, false);
}

Scratch::~Scratch()
{
    for (int r : m_regs) {
        if (r >= 0) releaseXMMslot(r);
    }
}

void Scratch::Done()
{
    for (int& r : m_regs) {
        if (r >= 0) releaseXMMslot(r);
        r = -1;
    }
    unmarkNeededXMMregs();
}

void interpret(EeInterpretFn* routine, bool rewritesRd)
{
    const int rd = recRd();
    if (rewritesRd && rd != 0) {
        // A source that is rd reaches the routine through cpuRegs: its known value goes there
        // before the mark is dropped.
        if (rd == recRs() || rd == recRt()) recFlushGpr(rd);
        eeConstMask &= ~(1u << rd);
        eeConstStoredMask &= ~(1u << rd);
        retireXMMregGPR(rd, XmmRetire::Release);
        retireMMXreg(rd, 2);
    }
    recFlushForCall(recFlushAll);
    xCallTo(reinterpret_cast<const void*>(routine));
}

} // namespace recMmi

namespace
{

void logicCommutative(Logic which)
{
    if (!recRd()) return;
    const Regs r = operands(0xD0);
    if (r.d == r.s) {
        logic(which, r.d, r.t, r.t);
    } else if (r.d == r.t) {
        logic(which, r.d, r.s, r.s);
    } else {
        copy(r.d, r.s);
        logic(which, r.d, r.t, r.t);
    }
    unmarkNeededXMMregs();
}

// D = rs OR rt for every aliasing, r0 sources left out; false when both are r0 (nothing done).
// first: the source copied to a distinct D before the OR.
bool orInto(const Regs& r, int first)
{
    const bool rs = recRs() != 0, rt = recRt() != 0;
    if (!rs && !rt) return false;
    if (!rs) {
        copy(r.d, r.t);
    } else if (!rt) {
        copy(r.d, r.s);
    } else if (r.d == r.s) {
        logic(LogicOr, r.d, r.t, r.t);
    } else if (r.d == r.t) {
        logic(LogicOr, r.d, r.s, r.s);
    } else {
        const int second = first == r.s ? r.t : r.s;
        copy(r.d, first);
        if (r.s != r.t) logic(LogicOr, r.d, second, second);
    }
    return true;
}

void shiftBySa(const xSimdShiftOp& o, bool halfwords)
{
    if (!recRd()) return;
    const Regs r = operands(0x90);
    // The halfword shifts use the low four bits: bit 10 of the word is ignored.
    const u8 count = ((cpuRegs.code >> 6) & 31) & (halfwords ? 15 : 31);
    copy(r.d, r.t);
    if (count) shift(o, r.d, count);
    unmarkNeededXMMregs();
}

void shiftVariable(const xSimdShiftOp& o, EeInterpretFn* fallback)
{
    if (!recRd()) return;
    const int rs = recRs(), rt = recRt();
    const Regs r = operands(flagsRsRt());
    if (!rt) {
        clear(r.d);
        unmarkNeededXMMregs();
        return;
    }
    if (!rs) {
        Scratch t(hasSse41() ? 0 : 1, fallback);
        if (!t.Ok()) return;
        opImm(PSHUFD, r.d, r.t, 0x88);
        signExtendPairs(r.d, t[0]);
        t.Done();
        return;
    }
    Scratch t(2, fallback);
    if (!t.Ok()) return;
    const int t0 = t[0], t1 = t[1];
    // The low five bits of rs.w0 and rs.w2, one per 64-bit lane.
    copy(t0, r.s);
    shift(PSLL.Q, t0, 59);
    shift(PSRL.Q, t0, 59);
    movhlps(t1, r.t);
    copy(r.d, r.t);
    op(o, r.d, t0);
    movhlps(t0, t0);
    op(o, t1, t0);
    op(PUNPCKLDQ, r.d, t1);
    // The logical shift's result is sign-extended too.
    signExtendPairs(r.d, t0);
    t.Done();
}

// The number of bits below bit 31 that equal it.
u32 leadingSignBits(u32 v)
{
    if (v == 0) return 31;
    u32 count = 0;
    u32 f = v << 1;
    while (((f ^ v) & 0x80000000u) == 0 && count < 31) {
        ++count;
        f <<= 1;
    }
    return count;
}

void emitLeadingSignBits()
{
    xMovRegImm(ecx, 31);
    xTestRegReg(eax, eax);
    xPendingJump8 positive(xCondNS);
    xUnaryReg(xNOT, eax);
    positive.SetTarget();
    xBsrRegReg(eax, eax);
    xPendingJump8 zero(xCondE);
    xAluRegReg(xSUB, ecx, eax);
    xIncDecReg(xDEC, ecx);
    zero.SetTarget();
}

void releaseRdCopies(int rd)
{
    retireXMMregGPR(rd, XmmRetire::Release);
    retireMMXreg(rd, 2);
}

} // namespace

void recPAND()
{
    logicCommutative(LogicAnd);
}

void recPXOR()
{
    logicCommutative(LogicXor);
}

void recPOR()
{
    if (!recRd()) return;
    const Regs r = operands(flagsRsRt());
    if (!orInto(r, r.t)) clear(r.d);
    unmarkNeededXMMregs();
}

void recPNOR()
{
    if (!recRd()) return;
    const int rs = recRs(), rt = recRt();
    const Regs r = operands(flagsRsRt());
    if (!rs && !rt) {
        op(PCMPEQD, r.d, r.d);
        unmarkNeededXMMregs();
        return;
    }
    const int only = !rs ? r.t : !rt ? r.s : -1;
    if (only >= 0 && only != r.d) {
        op(PCMPEQD, r.d, r.d);
        logic(LogicXor, r.d, only, only);
        unmarkNeededXMMregs();
        return;
    }
    // The inverting mask in a register of its own: D is the only source, or holds the OR.
    Scratch t(1, EeInterp::PNOR);
    if (!t.Ok()) return;
    orInto(r, r.s);
    op(PCMPEQD, t[0], t[0]);
    op(PXOR, r.d, t[0]);
    t.Done();
}

void recPSLLH()
{
    shiftBySa(PSLL.W, true);
}
void recPSRLH()
{
    shiftBySa(PSRL.W, true);
}
void recPSRAH()
{
    shiftBySa(PSRA.W, true);
}
void recPSLLW()
{
    shiftBySa(PSLL.D, false);
}
void recPSRLW()
{
    shiftBySa(PSRL.D, false);
}
void recPSRAW()
{
    shiftBySa(PSRA.D, false);
}

void recPSLLVW()
{
    shiftVariable(PSLL.D, EeInterp::PSLLVW);
}
void recPSRLVW()
{
    shiftVariable(PSRL.D, EeInterp::PSRLVW);
}
void recPSRAVW()
{
    shiftVariable(PSRA.D, EeInterp::PSRAVW);
}

void recPLZCW()
{
    const int rd = recRd(), rs = recRs();
    if (!rd) return;
    if (recGprKnown(rs)) {
        const u64 v = eeConstValues[rs]._u64[0];
        releaseRdCopies(rd);
        recSetConst(rd, (u64(leadingSignBits(u32(v >> 32))) << 32) | leadingSignBits(u32(v)));
        return;
    }
    eeConstMask &= ~(1u << rd);
    eeConstStoredMask &= ~(1u << rd);
    // ecx is the count's register here: a value the x86 allocator keeps there goes home first.
    if (x86Slots[ecx.Id].inuse) releaseX86slot(ecx.Id);
    const int xs = findXMMreg(rs, xmmTypeGpr, regModeRead);
    const int ms = xs < 0 ? findMMXreg(rs, regModeRead) : -1;
    if (xs >= 0) {
        xMovdRegXmm(eax, x(xs));
    } else if (ms >= 0) {
        setMMXused();
        xSimdRegRegOpcodeOnly(0x7E, xHostRegMMX(ms), eax); // MOVD r32, mm
    } else {
        xMovRegMem(eax, xMemOperand(&cpuRegs.gpr[rs]._u32[0]));
    }
    // When rd is rs the register that held rs still holds it: nothing takes it before the
    // second word is read.
    releaseRdCopies(rd);
    emitLeadingSignBits();
    xMovMemReg(xMemOperand(&cpuRegs.gpr[rd]._u32[0]), ecx);
    if (xs >= 0) {
        opImm(PSHUFD, xs, xs, 0xE1);
        xMovdRegXmm(eax, x(xs));
        opImm(PSHUFD, xs, xs, 0xE1);
    } else if (ms >= 0) {
        setMMXused();
        xPshufwSwapHalves(xHostRegMMX(ms), xHostRegMMX(ms));
        xSimdRegRegOpcodeOnly(0x7E, xHostRegMMX(ms), eax);
        xPshufwSwapHalves(xHostRegMMX(ms), xHostRegMMX(ms));
    } else {
        xMovRegMem(eax, xMemOperand(&cpuRegs.gpr[rs]._u32[1]));
    }
    emitLeadingSignBits();
    xMovMemReg(xMemOperand(&cpuRegs.gpr[rd]._u32[1]), ecx);
    eeConstMask &= ~(1u << rd);
}
