// The opcode tables, the translation-time constants, and the translators of arithmetic, logic,
// shifts, multiply and divide, the HI/LO moves and COP0. Every variant works on the words of
// iopRegs in memory; eax, ecx and edx are the only scratch registers.
#include "IopRecompiler.h"

#include <optional>

#include "Utilities/Console.h"
#include "core/base/IopEvents.h"
#include "x86emitter/x86emitter.h"

// Bit r of iopConstMask says that the value of register r is known while translating, and
// iopConstValues[r] counts only then. Bit r of iopConstStoredMask says that iopRegs already holds
// that value; until then the word in memory is stale.
u32 iopConstMask;
u32 iopConstStoredMask;
u32 iopConstValues[32];

xMemOperand iopRecGprMem(int r)
{
    return xMemOperand(&iopRegs.gpr[r]);
}

namespace
{

xMem32 gpr(int r)
{
    return xMem32(&iopRegs.gpr[r]);
}
xMem32 hiMem()
{
    return xMem32(&iopRegs.hi);
}
xMem32 loMem()
{
    return xMem32(&iopRegs.lo);
}

// Host copies of IOP registers: written back and kept for sources, dropped for destinations.
void writeBack(int r)
{
    retireX86reg(x86TypeIopGpr, r, 1);
}
void dropDest(int r)
{
    retireX86reg(x86TypeIopGpr, r, 2);
}

} // namespace

// Stores a known value once; the register stays known, so later instructions can still fold it.
// Register 0 is never written.
void iopRecFlushConst(int r)
{
    if (r == 0 || !iopConstKnown(r) || ((iopConstStoredMask >> r) & 1)) return;
    xMovMemImm(gpr(r), (s32)iopConstValues[r]);
    iopConstStoredMask |= 1u << r;
}

void iopRecFlushAllConsts()
{
    // Stops as soon as the two masks agree, since no known value is then left to store.
    for (int r = 1; r < 32 && iopConstStoredMask != iopConstMask; ++r)
        iopRecFlushConst(r);
}

void iopRecFlushUnused()
{
    // At the end of the block there is no following entry, so the current instruction's own entry
    // is used.
    const EeInstInfo* next = iopRecPc < iopRecBlockEnd ? eeCurInstInfo + 1 : eeCurInstInfo;
    for (int r = 0; r < 34; ++r) {
        // A register still marked as used keeps its unsaved value; the others are brought up to
        // date in memory here, and a known one stays known.
        if (next->gpr[r] & instInfoUsed) continue;
        if (r < 32 && iopConstKnown(r))
            iopRecFlushConst(r);
        else if (r < 32)
            writeBack(r);
    }
}

// A register that is not known is read from memory, so a newer host copy must have been written
// back before this is called.
void iopRecLoadGpr(const xHostReg32& reg, int r)
{
    if (iopConstKnown(r))
        xMovRegImm(reg, (s32)iopConstValues[r]);
    else
        xMovRegMem(reg, iopRecGprMem(r));
}

// Afterwards the word in iopRegs is current, whether the value was a constant or sat in a host
// register.
void iopRecPrepareSource(int r)
{
    if (r == 0) return;
    if (iopConstKnown(r))
        iopRecFlushConst(r);
    else
        retireX86reg(x86TypeIopGpr, r, 0);
}

// The old value is discarded without being stored. When the destination is also a source, the
// source must be taken before this call, or an unsaved constant is lost.
void iopRecPrepareDest(int r)
{
    iopConstForget(r);
    if (r) dropDest(r);
}

namespace
{

// --- the four templates --------------------------------------------------------------------

struct RdRsRt {
    void (*both)(int rd, u32 s, u32 t);
    void (*rsKnown)(int rd, u32 c, int rt);
    void (*rtKnown)(int rd, int rs, u32 c);
    void (*none)(int rd, int rs, int rt);
};

void emitRdRsRt(const RdRsRt& v)
{
    const int rd = iopRd(), rs = iopRs(), rt = iopRt();
    if (rd == 0) return;
    // Sources are written back before the destination is dropped: with rd equal to rs, the host
    // copy may be the only current value, and the emitted code reads memory.
    writeBack(rs);
    writeBack(rt);
    dropDest(rd);
    if (iopConstKnown(rs) && iopConstKnown(rt)) {
        // Copied before iopConstSet, because rd may be one of the sources. For rd = rs with rs = 5
        // and rt = 3, the addition would otherwise see 0 + 3.
        const u32 s = iopConstValues[rs], t = iopConstValues[rt];
        iopConstSet(rd, 0);
        v.both(rd, s, t);
        return;
    }
    if (iopConstKnown(rs))
        v.rsKnown(rd, iopConstValues[rs], rt);
    else if (iopConstKnown(rt))
        v.rtKnown(rd, rs, iopConstValues[rt]);
    else
        v.none(rd, rs, rt);
    // Forgotten only now, since the tests above need the marks of rs and rt and either may be rd.
    iopConstForget(rd);
}

struct RtRsImm {
    u32 (*fold)(u32 s, u32 code);
    void (*variable)(int rt, int rs, u32 code);
};

void emitRtRsImm(const RtRsImm& v)
{
    const int rt = iopRt(), rs = iopRs();
    if (rt == 0) {
        // An upper half of 0x2400 is ADDIU with rs and rt both 0. It changes no register, and is
        // the one write to register 0 that gets an action here.
        if ((iopRegs.code >> 16) == 0x2400) iopRecImportHook();
        return;
    }
    writeBack(rs);
    dropDest(rt);
    if (iopConstKnown(rs)) {
        // The fold is evaluated before rt is set, so rt may be the same register as rs.
        iopConstSet(rt, v.fold(iopConstValues[rs], iopRegs.code));
        return;
    }
    v.variable(rt, rs, iopRegs.code);
    iopConstForget(rt);
}

struct RdRtSa {
    u32 (*fold)(u32 t, u32 sa);
    xShiftOp op;
};

// n must be 0 to 31. A zero shift is a plain move, or no code at all when both registers are the
// same; otherwise a shift in place works directly on memory.
void emitShiftImm(int rd, int rt, u32 n, const xShiftOp& op)
{
    if (n == 0) {
        if (rt != rd) {
            xMovRegMem(eax, gpr(rt));
            xMovMemReg(gpr(rd), eax);
        }
    } else if (rt == rd) {
        op(xMemSized(gpr(rd)), (u8)n);
    } else {
        xMovRegMem(eax, gpr(rt));
        op(eax, (u8)n);
        xMovMemReg(gpr(rd), eax);
    }
}

void emitRdRtSa(const RdRtSa& v)
{
    const int rd = iopRd(), rt = iopRt();
    if (rd == 0) return;
    writeBack(rt);
    dropDest(rd);
    if (iopConstKnown(rt)) {
        iopConstSet(rd, v.fold(iopConstValues[rt], iopSa()));
        return;
    }
    emitShiftImm(rd, rt, iopSa(), v.op);
    iopConstForget(rd);
}

// --- ADD, SUB and the logic operations -------------------------------------------------------

// rd = o + c, the shared form of ADD, ADDI and SUB with a known operand.
void emitAddConst(int rd, int o, u32 c)
{
    if (o == 0) {
        xMovMemImm(gpr(rd), (s32)c);
    } else if (o == rd) {
        if (c) xAluMemImm(xADD, gpr(rd), (s32)c);
    } else {
        xMovRegMem(eax, gpr(o));
        if (c) xAluRegImm(xADD, eax, (s32)c);
        xMovMemReg(gpr(rd), eax);
    }
}

// Register 0 is left out of the sum: with one nonzero register this is a move, with none it stores
// zero.
void addNone(int rd, int rs, int rt)
{
    if (rs && rt) {
        xMovRegMem(eax, gpr(rs));
        xAluRegMem(xADD, eax, gpr(rt));
    } else if (rs || rt) {
        xMovRegMem(eax, gpr(rs ? rs : rt));
    } else {
        xAluRegReg(xXOR, eax, eax);
    }
    xMovMemReg(gpr(rd), eax);
}

const RdRsRt addVariants = {
    [](int rd, u32 s, u32 t) { iopConstValues[rd] = s + t; },
    [](int rd, u32 c, int rt) { emitAddConst(rd, rt, c); },
    [](int rd, int rs, u32 c) { emitAddConst(rd, rs, c); },
    addNone,
};

const RdRsRt subVariants = {
    [](int rd, u32 s, u32 t) { iopConstValues[rd] = s - t; },
    [](int rd, u32 c, int rt) {
        xMovRegImm(eax, (s32)c);
        xAluRegMem(xSUB, eax, gpr(rt));
        xMovMemReg(gpr(rd), eax);
    },
    [](int rd, int rs, u32 c) { emitAddConst(rd, rs, 0u - c); },
    [](int rd, int rs, int rt) {
        // When rd is the left operand the subtraction is done in memory. When rd is rt, the other
        // branch is right, as it reads rt before it writes rd.
        if (rd == rs) {
            xMovRegMem(eax, gpr(rt));
            xAluMemReg(xSUB, gpr(rd), eax);
        } else {
            xMovRegMem(eax, gpr(rs));
            xAluRegMem(xSUB, eax, gpr(rt));
            xMovMemReg(gpr(rd), eax);
        }
    },
};

enum class Logic { And, Or, Xor, Nor };

u32 foldLogic(Logic k, u32 a, u32 b)
{
    switch (k) {
    case Logic::And:
        return a & b;
    case Logic::Or:
        return a | b;
    case Logic::Xor:
        return a ^ b;
    default:
        return ~(a | b);
    }
}

// NOR gets the OR instruction; the callers add the NOT.
const xAluOp& logicOp(Logic k)
{
    return k == Logic::And ? xAND : k == Logic::Xor ? xXOR : xOR;
}

// rd = o op c for the logic operations (the rows with one known operand).
void emitLogicConst(Logic k, int rd, int o, u32 c)
{
    // AND stands apart because the code at the end leaves the operation out for c = 0. That is
    // right for OR and XOR, which then change nothing, but AND with 0 must give 0.
    if (k == Logic::And) {
        if (c == 0) {
            xMovMemImm(gpr(rd), 0);
        } else if (o == rd) {
            xAluMemImm(xAND, gpr(rd), (s32)c);
        } else {
            xMovRegMem(eax, gpr(o));
            xAluRegImm(xAND, eax, (s32)c);
            xMovMemReg(gpr(rd), eax);
        }
        return;
    }
    // XOR with all ones is the same as NOT, which needs no immediate.
    if (k == Logic::Xor && c == 0xffffffff) {
        if (o == rd) {
            xUnaryMem(xNOT, gpr(rd));
        } else {
            xMovRegMem(eax, gpr(o));
            xUnaryReg(xNOT, eax);
            xMovMemReg(gpr(rd), eax);
        }
        return;
    }
    const xAluOp& op = logicOp(k);
    const bool invert = k == Logic::Nor;
    if (o == rd) {
        if (c) op(xMemSized(gpr(rd)), (s32)c);
        if (invert) xUnaryMem(xNOT, gpr(rd));
    } else {
        xMovRegMem(eax, gpr(o));
        if (c) op(eax, (s32)c);
        if (invert) xUnaryReg(xNOT, eax);
        xMovMemReg(gpr(rd), eax);
    }
}

void emitLogicNone(Logic k, int rd, int rs, int rt)
{
    const xAluOp& op = logicOp(k);
    // These operations are commutative, so whichever source is also rd can be the memory operand,
    // with the other one in eax. This also holds when all three are the same register.
    if (rd == rs || rd == rt) {
        xMovRegMem(eax, gpr(rd == rs ? rt : rs));
        op(xMemOperand(gpr(rd)), eax);
        if (k == Logic::Nor) xUnaryMem(xNOT, gpr(rd));
    } else {
        xMovRegMem(eax, gpr(rs));
        op(eax, xMemOperand(gpr(rt)));
        if (k == Logic::Nor) xUnaryReg(xNOT, eax);
        xMovMemReg(gpr(rd), eax);
    }
}

template <Logic K>
const RdRsRt logicVariants = {
    [](int rd, u32 s, u32 t) { iopConstValues[rd] = foldLogic(K, s, t); },
    [](int rd, u32 c, int rt) { emitLogicConst(K, rd, rt, c); },
    [](int rd, int rs, u32 c) { emitLogicConst(K, rd, rs, c); },
    [](int rd, int rs, int rt) { emitLogicNone(K, rd, rs, rt); },
};

// --- SLT, SLTU ---------------------------------------------------------------------------------

template <bool Signed> bool less(u32 a, u32 b)
{
    return Signed ? (s32)a < (s32)b : a < b;
}

template <bool Signed> void sltConst(int rd, int o, u32 c, bool oIsLeft)
{
    // Cleared before the CMP, because XOR changes the flags; SETcc then writes only al and the
    // upper 24 bits are already zero.
    xAluRegReg(xXOR, eax, eax);
    // CMP with an immediate puts the register on the left, so a constant left operand needs the
    // mirrored condition. For 5 < rt with rt = 7 the code compares 7 with 5 and tests "greater",
    // giving 1; equal values give 0 either way.
    xAluMemImm(xCMP, gpr(o), (s32)c);
    // o < c when o is the left operand, c < o (o > c) otherwise.
    const xCondition cc = oIsLeft ? (Signed ? xCondL : xCondB) : (Signed ? xCondG : xCondA);
    xSetccReg(cc, al);
    xMovMemReg(gpr(rd), eax);
}

template <bool Signed>
const RdRsRt sltVariants = {
    [](int rd, u32 s, u32 t) { iopConstValues[rd] = less<Signed>(s, t) ? 1 : 0; },
    [](int rd, u32 c, int rt) { sltConst<Signed>(rd, rt, c, false); },
    [](int rd, int rs, u32 c) { sltConst<Signed>(rd, rs, c, true); },
    [](int rd, int rs, int rt) {
        xMovRegMem(eax, gpr(rs));
        xAluRegMem(xCMP, eax, gpr(rt));
        if (Signed) {
            xSetccReg(xCondL, al);
            // eax held rs during the compare and could not be cleared first, so the bits above al
            // are removed afterwards.
            xAluRegImm(xAND, eax, 0xff);
        } else {
            // The borrow of the CMP is rs < rt unsigned. For 2 and 3 it is set, SBB gives
            // 0xFFFFFFFF and NEG turns that into 1; without a borrow both give 0.
            xAluRegReg(xSBB, eax, eax);
            xUnaryReg(xNEG, eax);
        }
        xMovMemReg(gpr(rd), eax);
    },
};

// --- variable shifts ---------------------------------------------------------------------------

enum class Shift { Left, Right, Arith };

u32 foldShift(Shift k, u32 v, u32 n)
{
    // Only the low five bits count, so an amount of 33 shifts by 1. The emitted shifts by cl need
    // no mask, since the processor applies the same one to 32-bit operands.
    n &= 31;
    return k == Shift::Left ? v << n : k == Shift::Right ? v >> n : (u32)((s32)v >> n);
}

const xShiftOp& shiftOp(Shift k)
{
    return k == Shift::Left ? xSHL : k == Shift::Right ? xSHR : xSAR;
}

template <Shift K>
const RdRsRt shiftVariants = {
    [](int rd, u32 s, u32 t) { iopConstValues[rd] = foldShift(K, t, s); },
    [](int rd, u32 c, int rt) { emitShiftImm(rd, rt, c & 31, shiftOp(K)); },
    [](int rd, int rs, u32 c) {
        xMovRegImm(eax, (s32)c);
        xMovRegMem(ecx, gpr(rs));
        shiftOp(K)(eax, cl);
        xMovMemReg(gpr(rd), eax);
    },
    [](int rd, int rs, int rt) {
        xMovRegMem(eax, gpr(rt));
        xMovRegMem(ecx, gpr(rs));
        shiftOp(K)(eax, cl);
        xMovMemReg(gpr(rd), eax);
    },
};

void recSLLV()
{
    emitRdRsRt(shiftVariants<Shift::Left>);
}
void recSRLV()
{
    emitRdRsRt(shiftVariants<Shift::Right>);
}
void recSRAV()
{
    emitRdRsRt(shiftVariants<Shift::Arith>);
}

void recSLL()
{
    emitRdRtSa({[](u32 t, u32 sa) { return t << sa; }, xSHL});
}
void recSRL()
{
    emitRdRtSa({[](u32 t, u32 sa) { return t >> sa; }, xSHR});
}
void recSRA()
{
    emitRdRtSa({[](u32 t, u32 sa) { return (u32)((s32)t >> sa); }, xSAR});
}

void recADD()
{
    emitRdRsRt(addVariants);
}
void recSUB()
{
    emitRdRsRt(subVariants);
}
void recAND()
{
    emitRdRsRt(logicVariants<Logic::And>);
}
void recOR()
{
    emitRdRsRt(logicVariants<Logic::Or>);
}
void recXOR()
{
    emitRdRsRt(logicVariants<Logic::Xor>);
}
void recNOR()
{
    emitRdRsRt(logicVariants<Logic::Nor>);
}
void recSLT()
{
    emitRdRsRt(sltVariants<true>);
}
void recSLTU()
{
    emitRdRsRt(sltVariants<false>);
}

// --- immediate forms -----------------------------------------------------------------------

void recADDI()
{
    // The immediate is sign-extended: 0xFFFF adds 0xFFFFFFFF, which is -1.
    emitRtRsImm({[](u32 s, u32 code) { return s + iopSimm(code); },
                 [](int rt, int rs, u32 code) { emitAddConst(rt, rs, iopSimm(code)); }});
}

template <bool Signed> void sltImm()
{
    // The unsigned compare uses the sign-extended immediate too, so 0xFFFF stands for 0xFFFFFFFF
    // there.
    emitRtRsImm({[](u32 s, u32 code) { return less<Signed>(s, iopSimm(code)) ? 1u : 0u; },
                 [](int rt, int rs, u32 code) { sltConst<Signed>(rt, rs, iopSimm(code), true); }});
}

template <Logic K> void logicImm()
{
    // Logic immediates are zero-extended, so an AND with one clears the upper half of the result.
    emitRtRsImm({[](u32 s, u32 code) { return foldLogic(K, s, iopImm(code)); },
                 [](int rt, int rs, u32 code) { emitLogicConst(K, rt, rs, iopImm(code)); }});
}

void recLUI()
{
    const int rt = iopRt();
    if (rt == 0) return;
    iopRecPrepareDest(rt);
    // No code is emitted for the value; it is stored when something flushes it. An immediate of
    // 0x1234 gives 0x12340000.
    iopConstSet(rt, iopImm() << 16);
}

// --- multiply and divide -------------------------------------------------------------------

void storeHiLo()
{
    xMovMemReg(loMem(), eax);
    xMovMemReg(hiMem(), edx);
}

template <bool Signed> void recMult()
{
    iopRecCyclePenalty = 7;
    const int rs = iopRs(), rt = iopRt();
    writeBack(rs);
    writeBack(rt);
    const xUnaryOp& mul = Signed ? xIMUL : xMUL;
    if (iopConstKnown(rs) && iopConstKnown(rt)) {
        // Widened to 64 bits before multiplying, so that the upper half is kept. Signed -2 times 3
        // gives LO 0xFFFFFFFA and HI 0xFFFFFFFF.
        const u64 product = Signed ? (u64)((s64)(s32)iopConstValues[rs] * (s32)iopConstValues[rt])
                                   : (u64)iopConstValues[rs] * iopConstValues[rt];
        xMovMemImm(loMem(), (s32)(u32)product);
        xMovMemImm(hiMem(), (s32)(u32)(product >> 32));
    } else if (iopConstKnown(rs) || iopConstKnown(rt)) {
        const bool rsKnown = iopConstKnown(rs);
        xMovRegImm(eax, (s32)iopConstValues[rsKnown ? rs : rt]);
        // The one-operand form multiplies eax and leaves the product in edx:eax, which storeHiLo
        // expects. The order of the factors does not matter, so the known one goes to eax.
        mul(xMemSized(gpr(rsKnown ? rt : rs)));
        storeHiLo();
    } else {
        xMovRegMem(eax, gpr(rs));
        mul(xMemSized(gpr(rt)));
        storeHiLo();
    }
}

// Divides eax by ecx into LO and HI. A zero divisor skips the division and keeps HI and LO; the
// signed 0x80000000 / -1 that faults on the host gives what the guest gets, LO 0x80000000, HI 0.
template <bool Signed> void emitDivideByEcx()
{
    xTestRegReg(ecx, ecx);
    xPendingJump8 zero(xCondE);
    // The jump past the division exists only in the signed form, yet its target lies after the
    // shared store of HI and LO, so it has to outlive the branch that emits it.
    std::optional<xPendingJump8> overflowDone;
    if (Signed) {
        xAluRegImm(xCMP, ecx, -1);
        xPendingJump8 notMinusOne(xCondNE);
        xAluRegImm(xCMP, eax, (s32)0x80000000);
        xPendingJump8 notMin(xCondNE);
        xMovMemReg(loMem(), eax);
        xMovMemImm(hiMem(), 0);
        overflowDone.emplace(xCondAlways);
        notMinusOne.SetTarget();
        notMin.SetTarget();
        // IDIV divides edx:eax, so the sign of eax is spread into edx; the unsigned form clears
        // edx for the same reason.
        xEmitByte(0x99); // cdq
        xUnaryReg(xIDIV, ecx);
    } else {
        xAluRegReg(xXOR, edx, edx);
        xUnaryReg(xDIV, ecx);
    }
    storeHiLo();
    zero.SetTarget();
    if (overflowDone) overflowDone->SetTarget();
}

template <bool Signed> void recDiv()
{
    // Set before the early returns, so a divide that emits no code still carries the penalty.
    iopRecCyclePenalty = 40;
    const int rs = iopRs(), rt = iopRt();
    writeBack(rs);
    writeBack(rt);
    const bool sKnown = iopConstKnown(rs), tKnown = iopConstKnown(rt);
    // Read whether known or not, and used below only where the matching flag is set.
    const u32 s = iopConstValues[rs], t = iopConstValues[rt];
    if (sKnown && tKnown) {
        // A known zero divisor emits nothing, which leaves HI and LO as they were.
        if (t == 0) return;
        u32 q, r;
        // The translator divides on the host itself here, so it has to avoid the same overflowing
        // pair as the emitted code. Other signed quotients round toward zero: -7 / 2 gives LO -3
        // and HI -1.
        if (Signed && s == 0x80000000 && t == 0xffffffff) {
            q = 0x80000000, r = 0;
        } else if (Signed) {
            q = (u32)((s32)s / (s32)t), r = (u32)((s32)s % (s32)t);
        } else {
            q = s / t, r = s % t;
        }
        xMovMemImm(loMem(), (s32)q);
        xMovMemImm(hiMem(), (s32)r);
    } else if (sKnown) {
        if (s == 0) {
            xMovMemImm(hiMem(), 0);
            xMovMemImm(loMem(), 0);
            return;
        }
        xMovRegMem(ecx, gpr(rt));
        xMovRegImm(eax, (s32)s);
        emitDivideByEcx<Signed>();
    } else if (tKnown) {
        if (t == 0) return;
        xMovRegMem(eax, gpr(rs));
        xMovRegImm(ecx, (s32)t);
        emitDivideByEcx<Signed>();
    } else {
        xMovRegMem(ecx, gpr(rt));
        xMovRegMem(eax, gpr(rs));
        emitDivideByEcx<Signed>();
    }
}

void recMFHI()
{
    const int rd = iopRd();
    if (!rd) return;
    iopRecPrepareDest(rd);
    xMovRegMem(eax, hiMem());
    xMovMemReg(gpr(rd), eax);
}
void recMFLO()
{
    const int rd = iopRd();
    if (!rd) return;
    iopRecPrepareDest(rd);
    xMovRegMem(eax, loMem());
    xMovMemReg(gpr(rd), eax);
}
// A known value is written as an immediate without storing the source register itself; otherwise
// the source is first made current in memory.
void moveTo(u32* field)
{
    const int rs = iopRs();
    if (iopConstKnown(rs)) {
        xMovMemImm(xMem32(field), (s32)iopConstValues[rs]);
    } else {
        iopRecPrepareSource(rs);
        xMovRegMem(eax, gpr(rs));
        xMovMemReg(xMemOperand(field), eax);
    }
}
void recMTHI()
{
    moveTo(&iopRegs.hi);
}
void recMTLO()
{
    moveTo(&iopRegs.lo);
}

// --- COP0 ----------------------------------------------------------------------------------

void recMFC0()
{
    const int rt = iopRt();
    if (!rt) return;
    iopRecPrepareDest(rt);
    xMovRegMem(eax, xMemOperand(&iopRegs.cp0[iopRd()]));
    xMovMemReg(gpr(rt), eax);
}
void recMTC0()
{
    const int rt = iopRt();
    u32* field = &iopRegs.cp0[iopRd()];
    if (iopConstKnown(rt)) {
        xMovMemImm(xMem32(field), (s32)iopConstValues[rt]);
    } else {
        iopRecPrepareSource(rt);
        xMovRegMem(eax, gpr(rt));
        xMovMemReg(xMemOperand(field), eax);
    }
}

// The code emitted by recRFE calls this and not iopTestIrq directly, so that the test runs under
// recGuarded.
IOPREC_FASTCALL void testIrqSafely()
{
    recGuarded(iopTestIrq);
}

void recRFE()
{
    u32* status = &iopRegs.cp0[iopCop0Status];
    xMovRegMem(eax, xMemOperand(status));
    xMovRegReg(ecx, eax);
    // Bits 2 to 5 of the status move down to bits 0 to 3, while bits 4 and up keep their values.
    // For 0x14, eax keeps 0x10 and ecx becomes 5, so the new status is 0x15.
    xAluRegImm(xAND, eax, (s32)0xfffffff0);
    xAluRegImm(xAND, ecx, 0x3c);
    xShiftRegImm(xSHR, ecx, 2);
    xAluRegReg(xOR, eax, ecx);
    xMovMemReg(xMemOperand(status), eax);
    // The new status is already in iopRegs here, because the interrupt test must see the enable
    // bits just restored.
    iopRecFlushForCall(0);
    xCallTo((const void*)testIrqSafely);
}

// Runs while translating: it reports the word and emits no code for it.
void psxUNK()
{
    MainConsole.WriteLine("psxUNK: %8.8x", iopRegs.code);
}

// --- the tables ------------------------------------------------------------------------------

IopRecHandler specialTable[64];
IopRecHandler regimmTable[32];
IopRecHandler cop0Table[32];

void recSPECIAL()
{
    specialTable[iopFunct()]();
}
void recREGIMM()
{
    regimmTable[iopRt()]();
}
void recCOP0()
{
    cop0Table[iopRs()]();
}

} // namespace

IopRecHandler iopRecOpTable[64];

namespace
{
// Runs during static initialisation. Every slot gets psxUNK first, so an encoding not listed below
// is reported and does not call a null pointer.
const bool tablesBuilt = [] {
    for (auto& e : iopRecOpTable)
        e = psxUNK;
    for (auto& e : specialTable)
        e = psxUNK;
    for (auto& e : regimmTable)
        e = psxUNK;
    for (auto& e : cop0Table)
        e = psxUNK;
    IopRecHandler* op = iopRecOpTable;
    op[0] = recSPECIAL, op[1] = recREGIMM, op[2] = iopRecJ, op[3] = iopRecJAL;
    op[4] = iopRecBEQ, op[5] = iopRecBNE, op[6] = iopRecBLEZ, op[7] = iopRecBGTZ;
    // ADDI and ADDIU share one translator, as do ADD with ADDU and SUB with SUBU below, so the
    // trapping forms raise no overflow exception.
    op[8] = recADDI, op[9] = recADDI, op[10] = sltImm<true>, op[11] = sltImm<false>;
    op[12] = logicImm<Logic::And>, op[13] = logicImm<Logic::Or>, op[14] = logicImm<Logic::Xor>,
    op[15] = recLUI;
    op[16] = recCOP0;
    op[32] = iopRecLB, op[33] = iopRecLH, op[34] = iopRecLWL, op[35] = iopRecLW;
    op[36] = iopRecLBU, op[37] = iopRecLHU, op[38] = iopRecLWR;
    op[40] = iopRecSB, op[41] = iopRecSH, op[42] = iopRecSWL, op[43] = iopRecSW, op[46] = iopRecSWR;
    IopRecHandler* sp = specialTable;
    sp[0] = recSLL, sp[2] = recSRL, sp[3] = recSRA, sp[4] = recSLLV, sp[6] = recSRLV, sp[7] = recSRAV;
    sp[8] = iopRecJR, sp[9] = iopRecJALR, sp[12] = iopRecSYSCALL, sp[13] = iopRecBREAK;
    sp[16] = recMFHI, sp[17] = recMTHI, sp[18] = recMFLO, sp[19] = recMTLO;
    sp[24] = recMult<true>, sp[25] = recMult<false>, sp[26] = recDiv<true>, sp[27] = recDiv<false>;
    sp[32] = recADD, sp[33] = recADD, sp[34] = recSUB, sp[35] = recSUB;
    sp[36] = recAND, sp[37] = recOR, sp[38] = recXOR, sp[39] = recNOR, sp[42] = recSLT, sp[43] = recSLTU;
    regimmTable[0] = iopRecBLTZ, regimmTable[1] = iopRecBGEZ;
    regimmTable[16] = iopRecBLTZAL, regimmTable[17] = iopRecBGEZAL;
    cop0Table[0] = recMFC0, cop0Table[2] = recMFC0, cop0Table[4] = recMTC0, cop0Table[6] = recMTC0;
    cop0Table[16] = recRFE;
    return true;
}();
} // namespace
