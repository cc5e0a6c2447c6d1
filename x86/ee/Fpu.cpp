// The FPU (COP1) on the default path: single precision on lane 0 of XMM registers, with the
// console's operand alignment in additions and the clamps the recompiler options ask for, since
// the console knows no infinities or NaNs. FPU registers and ACC stay in XMM registers between
// instructions; FCR31 is read and written in memory only.
#include "Fpu.h"

#include <functional>

#include "RecRoutines.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "x86emitter/x86emitter.h"

// Lane 0 keeps its sign bit under AND.PS, and the all-ones upper lanes leave the rest of the
// register as it was. With XOR.PS, as in emitNEG, the upper lanes are inverted, which is harmless
// only because the values here live in lane 0.
alignas(16) const u32 fpuSignOnlyMask[4] = {0x80000000, 0xffffffff, 0xffffffff, 0xffffffff};
alignas(16) const u32 fpuMagnitudeMask[4] = {0x7fffffff, 0xffffffff, 0xffffffff, 0xffffffff};
// The largest finite single and, below, its negative: the two limits that the clamps put in place
// of infinities and NaNs.
alignas(16) const u32 fpuMaxFloat[4] = {0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff};
alignas(16) const u32 fpuMinFloat[4] = {0xff7fffff, 0xff7fffff, 0xff7fffff, 0xff7fffff};
// Kept apart from scratchSaveAreas, so that fpuSignKeepingClamp can borrow a register while a
// FpuScratchXmm holds another one. One area is enough, since it is in use only within a single
// clamp.
alignas(16) u128 fpuClampSaveArea;
// This word and the next are filled during translation but read by the emitted LDMXCSR when the
// block runs, so they need a fixed address and cannot be locals.
u32 fpuRoundNearestMxcsr;
u32 fpuRoundDownMxcsr;

namespace
{

// The borrowed registers of FpuScratchXmm, one area per nesting level of one instruction.
alignas(16) u128 scratchSaveAreas[4];
// Counts the areas in use at translation time. It works as a stack: borrowed registers must be
// given back in the reverse order of taking them, which C++ scopes ensure.
int scratchSaveDepth;

xHostRegXMM xmm(int i)
{
    pxAssert(i >= 0 && i < 8);
    return xHostRegXMM(i);
}

xMemOperand fcr31()
{
    return xMemOperand(&eeFloatRegs.fprc[31]);
}

bool overflowOption()
{
    return recCompileConfig.rec.fpuOverflow;
}
bool extraOption()
{
    return recCompileConfig.rec.fpuExtraOverflow;
}

void movss(int d, int s)
{
    if (d != s) xMovssRegReg(xmm(d), xmm(s));
}

} // namespace

// Called from emitted code with the raw bits of fs and ft. Zero means no match and tells the
// caller to multiply normally. The test is not symmetric: 0.25 must be fs and pi must be ft.
u32 EEREC_FASTCALL fpuMulHackCheck(u32 s, u32 t)
{
    // 0.25 * pi as one game's code expects it, one unit in the last place below the product.
    return (s == 0x3e800000 && t == 0x40490fdb) ? 0x3f490fda : 0;
}

// Takes a free XMM register or, when there is none, borrows one outside the avoid list and emits
// code to save it. Entries of -1 in that list, for operands without a register, match nothing. A
// null failure text makes the fallback silent.
FpuScratchXmm::FpuScratchXmm(const char* failure, std::initializer_list<int> avoid) : reg(-1), m_saveDepth(-1)
{
    reg = grabScratchXMMreg(-1, xXmmFloat);
    if (reg >= 0) return;
    if (failure) MainConsole.WriteError("%s", failure);
    for (int r = 0; r < 8 && reg < 0; ++r) {
        bool taken = false;
        for (int a : avoid)
            taken |= a == r;
        if (!taken) reg = r;
    }
    pxAssert(reg >= 0 && scratchSaveDepth < 4);
    m_saveDepth = scratchSaveDepth++;
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&scratchSaveAreas[m_saveDepth]), xmm(reg));
}

// Emits the restore of a borrowed register at the point where the C++ scope ends. Every emitted
// path must therefore have rejoined by then, and a result must not be left in the scratch
// register.
FpuScratchXmm::~FpuScratchXmm()
{
    if (m_saveDepth < 0) {
        releaseXMMslot(reg);
        return;
    }
    xMovPackedLoad(xSimd::MOVAPS, xmm(reg), xMemOperand(&scratchSaveAreas[m_saveDepth]));
    --scratchSaveDepth;
}

FpuScratchX86::FpuScratchX86(const char* failure, int wanted) : reg(eax), m_allocated(false)
{
    // A number no other temporary holds, or the allocator would hand that one out again.
    int n = 0;
    // Each candidate number is checked against every slot again: with temporaries 0 and 1 in use,
    // n goes from 0 to 1 to 2 and stops there.
    for (bool clash = true; clash; n += clash) {
        clash = false;
        for (const X86Slot& slot : x86Slots)
            clash |= slot.inuse && slot.type == x86TypeTemp && slot.reg == n;
    }
    const int r = grabX86reg(wanted, x86TypeTemp, n, 0);
    // A grab that succeeds but yields a register other than the wanted one counts as a failure,
    // because callers such as fpuEmitAddSub emit code that names the register directly.
    if (r >= 0 && (wanted < 0 || r == wanted)) {
        reg = xHostReg32(r);
        m_allocated = true;
        return;
    }
    MainConsole.WriteError("%s", failure);
    if (r >= 0) releaseX86slot(r);
    reg = wanted >= 0 ? xHostReg32(wanted) : eax;
}

FpuScratchX86::~FpuScratchX86()
{
    if (m_allocated) releaseX86slot(reg.Id);
}

void fpuLoadFpr(int r, int fpr)
{
    xMovssRegMem(xmm(r), xMemOperand(&eeFloatRegs.fpr[fpr]));
}

// The emitted AND overwrites the host flags, as does the OR of fpuFcrOr, so a jump that depends on
// an earlier compare has to be emitted before either of them.
void fpuFcrAnd(u32 mask)
{
    xAluMemImm(xAND, xMem32(fcr31()), static_cast<s32>(mask));
}

void fpuFcrOr(u32 bits)
{
    xAluMemImm(xOR, xMem32(fcr31()), static_cast<s32>(bits));
}

void xLdmxcsr(const void* word)
{
    // LDMXCSR is 0F AE with 2 in the reg field of its ModRM byte. Passing edx only supplies that
    // number; the register itself is not touched.
    xEmitOpcode0F(0xAE);
    xEmitModRmMemReg(xMemOperand(word), edx); // /2
}

// MINSS first: it answers its second operand for a NaN, so every NaN becomes the maximum.
void fpuClamp(int reg)
{
    if (!overflowOption()) return;
    // Positive infinity becomes 0x7f7fffff here; negative infinity passes and is raised to
    // 0xff7fffff by the next line. With the two swapped, a NaN would end as the minimum instead,
    // since MAXSS also answers its second operand.
    xSimdRegMem(xSimd::MIN.SS, xmm(reg), xMemOperand(fpuMaxFloat));
    xSimdRegMem(xSimd::MAX.SS, xmm(reg), xMemOperand(fpuMinFloat));
}

// Clamps like fpuClamp, but a NaN keeps its sign, and no option is consulted. The sign is copied
// before the clamp and put back with OR: 0xffc00000 becomes 0x7f7fffff under MIN.SS and then
// 0xff7fffff. For ordinary values the OR changes nothing.
void fpuSignKeepingClamp(int reg)
{
    int t = grabScratchXMMreg(-1, xXmmFloat);
    const bool borrowed = t < 0;
    if (borrowed) {
        MainConsole.WriteError("%s", "fpuFloat2() allocation error");
        // Register 0 serves unless it is the one being clamped; the code saves it first and
        // reloads it at the end.
        t = reg == 0 ? 1 : 0;
        xMovPackedStore(xSimd::MOVAPS, xMemOperand(&fpuClampSaveArea), xmm(t));
    }
    xMovssRegReg(xmm(t), xmm(reg));
    xSimdRegMem(xSimd::AND.PS, xmm(t), xMemOperand(fpuSignOnlyMask));
    xSimdRegMem(xSimd::MIN.SS, xmm(reg), xMemOperand(fpuMaxFloat));
    xSimdRegMem(xSimd::MAX.SS, xmm(reg), xMemOperand(fpuMinFloat));
    xSimdRegReg(xSimd::OR.PS, xmm(reg), xmm(t));
    if (borrowed)
        xMovPackedLoad(xSimd::MOVAPS, xmm(t), xMemOperand(&fpuClampSaveArea));
    else
        releaseXMMslot(t);
}

void fpuFloat2(int reg)
{
    if (overflowOption()) fpuSignKeepingClamp(reg);
}

// The console's adder drops the bits of the smaller operand that fall beyond the larger one's
// precision (one guard bit kept) before it adds; the exponent fields are compared raw.
void fpuEmitAddSub(int regd, int regt, bool subtract)
{
    static const char failure[] = "FPU: ADD/SUB Allocation Error!";
    // The count has to be in ecx, because the variable shifts below take their amount from cl.
    FpuScratchX86 count(failure, ecx.Id);
    FpuScratchX86 other(failure);
    FpuScratchXmm mask(failure, {regd, regt});
    const xSimdOp& op = subtract ? xSimd::SUB.SS : xSimd::ADD.SS;
    const xHostReg32 r2 = other.reg;
    const xHostRegXMM d = xmm(regd), t = xmm(regt), m = xmm(mask.reg);

    // The raw bits are shifted and masked down to the exponent field, without the sign: 1.0 is
    // 0x3f800000 and gives 127. After the subtraction ecx holds d's exponent minus t's.
    xMovdRegXmm(ecx, d);
    xMovdRegXmm(r2, t);
    xSHR(ecx, 23);
    xSHR(r2, 23);
    xAND(ecx, 0xff);
    xAND(r2, 0xff);
    xSUB(ecx, r2);
    // From 25 steps on, the smaller operand counts as a signed zero. At 24 the mask is 0xff800000,
    // which still keeps sign and exponent whole; one more shift would cut into the exponent field.
    xCMP(ecx, 25);
    xPendingJump8 tIsZero(xCondGE);
    xCMP(ecx, 0);
    // This jump and the next both read the flags of the one compare with 0, so nothing that alters
    // flags may be emitted between them.
    xPendingJump8 tIsSmaller(xCondG);
    xPendingJump8 same(xCondE);
    xCMP(ecx, -25);
    xPendingJump8 dIsZero(xCondLE);

    // d is 1 to 24 steps smaller: its lowest -diff - 1 bits go, in place.
    xNEG(ecx);
    xDEC(ecx);
    // For a difference of -5, ecx is now 4 and the mask becomes 0xfffffff0, so four bits of d are
    // dropped. For -1 the shift is 0 and nothing is lost, which is the guard bit.
    xMovRegImm(r2, -1);
    xSHL(r2, cl);
    xMovdXmmReg(m, r2);
    xSimdRegReg(xSimd::AND.PS, d, m);
    xSimdRegReg(op, d, t);
    xPendingJump8 end1(xCondAlways);

    tIsZero.SetTarget();
    // Only the sign of t is kept, in a copy, because regt may be the register that caches a guest
    // value and must come out unchanged.
    xMovapsRegReg(xSimd::MOVAPS, m, t);
    xSimdRegMem(xSimd::AND.PS, m, xMemOperand(fpuSignOnlyMask));
    xSimdRegReg(op, d, m);
    xPendingJump8 end2(xCondAlways);

    // t is 1 to 24 steps smaller: its lowest diff - 1 bits go, in the copy only.
    tIsSmaller.SetTarget();
    xDEC(ecx);
    xMovRegImm(r2, -1);
    xSHL(r2, cl);
    xMovdXmmReg(m, r2);
    xSimdRegReg(xSimd::AND.PS, m, t);
    xSimdRegReg(op, d, m);
    xPendingJump8 end3(xCondAlways);

    same.SetTarget();
    xSimdRegReg(op, d, t);
    xPendingJump8 end4(xCondAlways);

    dIsZero.SetTarget();
    // Here d can be reduced to its sign in place, since the result replaces it anyway.
    xSimdRegMem(xSimd::AND.PS, d, xMemOperand(fpuSignOnlyMask));
    xSimdRegReg(op, d, t);

    end1.SetTarget();
    end2.SetTarget();
    end3.SetTarget();
    end4.SetTarget();
}

void fpuEmitAdd(int regd, int regt)
{
    fpuEmitAddSub(regd, regt, false);
}

void fpuEmitSub(int regd, int regt)
{
    fpuEmitAddSub(regd, regt, true);
}

// Emits a run-time test around the multiplication: fpuMulHackCheck sees the operands, and a
// nonzero answer goes to dest as the product; otherwise the code emitted by multiply runs. sReg
// and tReg must be given in instruction order, whichever of them is also dest.
void fpuEmitMulHack(int sReg, int tReg, int dest, const std::function<void()>& multiply)
{
    // The call takes ecx and edx and answers in eax.
    for (int i = ecx.Id; i <= edx.Id; ++i)
        if (x86Slots[i].inuse) releaseX86slot(i);
    xMovdRegXmm(ecx, xmm(sReg));
    xMovdRegXmm(edx, xmm(tReg));
    xCallTo(reinterpret_cast<const void*>(fpuMulHackCheck));
    xTestRegReg(eax, eax);
    xPendingJump normal(4, xCondE);
    xMovdXmmReg(xmm(dest), eax);
    xPendingJump end(4, xCondAlways);
    normal.SetTarget();
    multiply();
    end.SetTarget();
}

// swapped says that regd holds ft and regt holds fs. The product does not depend on that, but the
// check does, so the operands are put back in instruction order for it.
void fpuEmitMul(int regd, int regt, bool swapped)
{
    const auto multiply = [=] { xSimdRegReg(xSimd::MUL.SS, xmm(regd), xmm(regt)); };
    if (recCompileConfig.fixes.FpuMulHack)
        fpuEmitMulHack(swapped ? regt : regd, swapped ? regd : regt, regd, multiply);
    else
        multiply();
}

// The rounding the instruction needs instead of the setting in force; true when code to
// switch was emitted (the caller then restores the setting).
bool fpuSwitchRounding(bool down)
{
    const u32 setting = fpuMxcsrActive.bitmask;
    const u32 field = (setting >> SseMxcsr::RoundShift) & 3;
    if (down) {
        if (field == SseRound_NegativeInfinity) return false;
        // Only the rounding field is replaced; the other control bits stay as they are in the
        // active setting.
        fpuRoundDownMxcsr =
            (setting & ~(3u << SseMxcsr::RoundShift)) | (SseRound_NegativeInfinity << SseMxcsr::RoundShift);
        xLdmxcsr(&fpuRoundDownMxcsr);
        return true;
    }
    if (field == SseRound_Nearest) return false;
    // Round-to-nearest is encoded as 0, so clearing the field is enough.
    fpuRoundNearestMxcsr = setting & ~(3u << SseMxcsr::RoundShift);
    xLdmxcsr(&fpuRoundNearestMxcsr);
    return true;
}

void fpuRestoreRounding(bool switched)
{
    if (switched) xLdmxcsr(&fpuMxcsrActive.bitmask);
}

// z := whether lane 0 of reg equals 0.0 (both signed zeros), as the Z flag clear.
void fpuTestZero(int z, int reg, const xHostReg32& r)
{
    // The comparison needs a zeroed z, and leaves all ones in lane 0 on equality. A NaN compares
    // unequal and so counts as nonzero.
    xSimdRegReg(xSimd::XOR.PS, xmm(z), xmm(z));
    xCmpeqssRegReg(xmm(z), xmm(reg));
    xSimdRegReg(xSimd::MOVMSKPS, r, xmm(z));
    // Drops the other lanes' bits and sets the host flags for the caller's jump: condition E means
    // that reg is not zero.
    xAND(r, 1);
}

// The sign bit decides, so -0 too: I and SI set and the magnitude taken.
void fpuEmitInvalidIfNegative(int reg, const xHostReg32& k)
{
    xSimdRegReg(xSimd::MOVMSKPS, k, xmm(reg));
    xAND(k, 1);
    xPendingJump8 positive(xCondE);
    fpuFcrOr(fcrSetInvalid);
    xSimdRegMem(xSimd::AND.PS, xmm(reg), xMemOperand(fpuMagnitudeMask));
    positive.SetTarget();
}

// 0/0 is an invalid operation, anything else over zero a division by zero.
void fpuFlagZeroDivisor(int z, int dividend, const xHostReg32& r)
{
    // Emitted only on the path where the divisor has been found to be zero, so testing the
    // dividend is enough to tell the two cases apart. z is reused and loses the divisor's result.
    fpuTestZero(z, dividend, r);
    xPendingJump8 notBoth(xCondE);
    fpuFcrOr(fcrSetInvalid);
    xPendingJump8 done(xCondAlways);
    notBoth.SetTarget();
    fpuFcrOr(fcrSetDivide);
    done.SetTarget();
}

// ---------------------------------------------------------------------------------------
// Arithmetic

namespace
{

typedef void (*FpuPairEmitter)(int regd, int regt);

void mulPlain(int d, int t)
{
    fpuEmitMul(d, t, false);
}
void mulSwapped(int d, int t)
{
    fpuEmitMul(d, t, true);
}

const FpuPairEmitter fpuCommutativeEmitters[4] = {fpuEmitAdd, mulPlain, xOpMAXSS, xOpMINSS};
// Only the multiplication differs from the table above, because its game fix distinguishes fs from
// ft.
const FpuPairEmitter fpuCommutativeEmittersSwapped[4] = {fpuEmitAdd, mulSwapped, xOpMAXSS, xOpMINSS};

// Indexes into both emitter tables; the order must stay the same in all three places.
enum : int { opAdd = 0, opMul = 1, opMax = 2, opMin = 3 };

// Brings one operand into regd and the other into second, then lets the chosen emitter compute
// regd op second. At least one operand must already be in a register. The result is not clamped
// here; callers that need it do so with the returned register.
int recCommutativeOp(int info, int regd, int op)
{
    const FpuOperands o(info);
    FpuScratchXmm t(nullptr, {o.s, o.t, o.d, o.acc, regd});
    const FpuPairEmitter* table = fpuCommutativeEmitters;
    int second;
    if (o.s >= 0 && o.t >= 0) {
        // Copying fs into regd would destroy ft, so ft stays where it is and the operands change
        // places.
        if (regd == o.t) {
            second = o.s;
            table = fpuCommutativeEmittersSwapped;
        } else {
            movss(regd, o.s);
            second = o.t;
        }
    } else if (o.s >= 0) {
        if (regd == o.s) {
            fpuLoadFpr(t.reg, fpuFt());
            second = t.reg;
        } else {
            // Loading ft straight into the destination saves a copy of fs, at the price of swapped
            // operands.
            fpuLoadFpr(regd, fpuFt());
            second = o.s;
            table = fpuCommutativeEmittersSwapped;
        }
    } else {
        pxAssert(o.t >= 0);
        if (regd == o.t) {
            fpuLoadFpr(t.reg, fpuFs());
            second = t.reg;
            table = fpuCommutativeEmittersSwapped;
        } else {
            fpuLoadFpr(regd, fpuFs());
            second = o.t;
        }
    }
    // MAX and MIN get no clamp on their result, so their operands are clamped even without the
    // extra option. fpuFloat2 still emits nothing unless the overflow option is on.
    if (extraOption() || op == opMax || op == opMin) {
        fpuFloat2(regd);
        fpuFloat2(second);
    }
    table[op](regd, second);
    return regd;
}

// fs into regd and ft where it can be read, for the operations whose order matters; the
// second operand's register is the answer. t receives a copy of ft first when regd is ft's.
int placeOrdered(const FpuOperands& o, int regd, int t)
{
    if (o.s >= 0 && o.t >= 0) {
        if (regd == o.t) {
            // The order of the two copies matters. With fs in 2, ft in 3 and regd 3, register 3 is
            // first saved to t, then overwritten from 2, and t is the answer.
            movss(t, o.t);
            movss(regd, o.s);
            return t;
        }
        movss(regd, o.s);
        return o.t;
    }
    if (o.s >= 0) {
        movss(regd, o.s);
        fpuLoadFpr(t, fpuFt());
        return t;
    }
    pxAssert(o.t >= 0);
    if (regd == o.t) {
        movss(t, o.t);
        fpuLoadFpr(regd, fpuFs());
        return t;
    }
    fpuLoadFpr(regd, fpuFs());
    return o.t;
}

void recSubHelper(int regd, int regt)
{
    if (extraOption()) {
        fpuFloat2(regd);
        fpuFloat2(regt);
    }
    fpuEmitSub(regd, regt);
}

void recSubWorker(int info, int regd)
{
    const FpuOperands o(info);
    FpuScratchXmm t(nullptr, {o.s, o.t, o.d, o.acc, regd});
    recSubHelper(regd, placeOrdered(o, regd, t.reg));
    fpuClamp(regd);
}

// Divides regd by regt, with the zero test made at run time. A zero divisor sets flags and gives
// the largest float with the sign of the quotient; any other goes through DIVSS and the clamps.
void recDivHelper(int regd, int regt)
{
    static const char failure[] = "FPU: DIV Allocation Error!";
    FpuScratchXmm z(failure, {regd, regt});
    FpuScratchX86 r(failure);
    fpuFcrAnd(fcrClearInvalidDivide);
    fpuTestZero(z.reg, regt, r.reg);
    xPendingJump normal(4, xCondE);

    fpuFlagZeroDivisor(z.reg, regd, r.reg);
    // The flags had to be settled first, because this overwrites the dividend. For -3 over +0 the
    // XOR gives 0xc0400000, the AND 0x80000000 and the OR 0xff7fffff. The value is finite, so this
    // path skips the clamp.
    xSimdRegReg(xSimd::XOR.PS, xmm(regd), xmm(regt));
    xSimdRegMem(xSimd::AND.PS, xmm(regd), xMemOperand(fpuSignOnlyMask));
    xSimdRegMem(xSimd::OR.PS, xmm(regd), xMemOperand(fpuMaxFloat));
    xPendingJump end(4, xCondAlways);

    normal.SetTarget();
    if (extraOption()) {
        fpuFloat2(regd);
        fpuFloat2(regt);
    }
    xSimdRegReg(xSimd::DIV.SS, xmm(regd), xmm(regt));
    fpuClamp(regd);
    end.SetTarget();
}

// Divides regd by the root of regt and overwrites both, so regt must be a scratch copy. For 2 and
// -4, regt becomes 4 with the invalid flags set, its root is 2 and the result is 1.
void recRsqrtHelper(int regd, int regt)
{
    static const char failure[] = "FPU: RSQRT Allocation Error!";
    FpuScratchXmm z(failure, {regd, regt});
    FpuScratchX86 r(failure);
    fpuFcrAnd(fcrClearInvalidDivide);
    fpuEmitInvalidIfNegative(regt, r.reg);

    fpuTestZero(z.reg, regt, r.reg);
    xPendingJump8 normal(xCondE);
    fpuFlagZeroDivisor(z.reg, regd, r.reg);
    // The dividend's sign alone decides: regt has already been reduced to its magnitude, so no XOR
    // is needed as in recDivHelper.
    xSimdRegMem(xSimd::AND.PS, xmm(regd), xMemOperand(fpuSignOnlyMask));
    xSimdRegMem(xSimd::OR.PS, xmm(regd), xMemOperand(fpuMaxFloat));
    xPendingJump end(4, xCondAlways);

    normal.SetTarget();
    // An upper bound is sufficient because regt cannot be negative at this point.
    if (extraOption()) xSimdRegMem(xSimd::MIN.SS, xmm(regt), xMemOperand(fpuMaxFloat));
    if (extraOption()) fpuFloat2(regd);
    xSimdRegReg(xSimd::SQRTSS, xmm(regt), xmm(regt));
    xSimdRegReg(xSimd::DIV.SS, xmm(regd), xmm(regt));
    fpuClamp(regd);
    end.SetTarget();
}

void emitADD(int info)
{
    fpuClamp(recCommutativeOp(info, FpuOperands(info).d, opAdd));
}
void emitADDA(int info)
{
    fpuClamp(recCommutativeOp(info, FpuOperands(info).accDest(), opAdd));
}
void emitMUL(int info)
{
    fpuClamp(recCommutativeOp(info, FpuOperands(info).d, opMul));
}
void emitMULA(int info)
{
    fpuClamp(recCommutativeOp(info, FpuOperands(info).accDest(), opMul));
}
// The result is one of the two operands, which recCommutativeOp has already clamped if the option
// asks for it, so no clamp follows.
void emitMAX(int info)
{
    recCommutativeOp(info, FpuOperands(info).d, opMax);
}
void emitMIN(int info)
{
    recCommutativeOp(info, FpuOperands(info).d, opMin);
}
void emitSUB(int info)
{
    recSubWorker(info, FpuOperands(info).d);
}
void emitSUBA(int info)
{
    recSubWorker(info, FpuOperands(info).accDest());
}

void emitDIV(int info)
{
    const FpuOperands o(info);
    FpuScratchXmm t(nullptr, {o.s, o.t, o.d, o.acc});
    // The game fix selects rounding down instead of to nearest. The restore is emitted after
    // recDivHelper's branches have rejoined, so that both paths leave with the active setting back
    // in force.
    const bool switched = fpuSwitchRounding(recCompileConfig.fixes.FpuNegDivHack);
    recDivHelper(o.d, placeOrdered(o, o.d, t.reg));
    fpuRestoreRounding(switched);
}

void emitSQRT(int info)
{
    const FpuOperands o(info);
    const bool switched = fpuSwitchRounding(false);
    if (o.t >= 0)
        movss(o.d, o.t);
    else
        fpuLoadFpr(o.d, fpuFt());
    {
        // The inner scope gives the integer register back as soon as the sign test is done; the
        // rest needs only o.d.
        FpuScratchX86 r("FPU: SQRT Allocation Error!");
        fpuFcrAnd(fcrClearInvalidDivide);
        fpuEmitInvalidIfNegative(o.d, r.reg);
    }
    // The sign bit is clear by now, so the upper bound alone catches positive infinity and NaN.
    if (overflowOption()) xSimdRegMem(xSimd::MIN.SS, xmm(o.d), xMemOperand(fpuMaxFloat));
    xSimdRegReg(xSimd::SQRTSS, xmm(o.d), xmm(o.d));
    if (extraOption()) fpuClamp(o.d);
    fpuRestoreRounding(switched);
}

void emitRSQRT(int info)
{
    const FpuOperands o(info);
    FpuScratchXmm t(nullptr, {o.s, o.t, o.d, o.acc});
    // ft is copied before o.d is written, because o.d may be ft's register. The copy is made in
    // every case, since recRsqrtHelper changes its divisor.
    if (o.t >= 0)
        movss(t.reg, o.t);
    else
        fpuLoadFpr(t.reg, fpuFt());
    if (o.s >= 0)
        movss(o.d, o.s);
    else
        fpuLoadFpr(o.d, fpuFs());
    recRsqrtHelper(o.d, t.reg);
}

// ---------------------------------------------------------------------------------------
// Multiply-accumulate: no game fix, no flag; the extra mode clamps factors, product and ACC.

void maddWorker(int info, int dest, bool accForm, bool subtract)
{
    const FpuOperands o(info);
    FpuScratchXmm t(nullptr, {o.s, o.t, o.d, o.acc, dest});
    // The product is built in the destination, except when that is ACC: ACC is still needed as an
    // operand then, so the product goes to the scratch register.
    const int p = accForm ? t.reg : dest;
    const bool extra = overflowOption() && extraOption();
    int second;
    if (o.s >= 0 && o.t >= 0) {
        // When p already holds one factor, the other is multiplied into it, whichever it is; the
        // order does not matter because no game fix is applied here.
        if (p == o.s) {
            second = o.t;
        } else if (p == o.t) {
            second = o.s;
        } else {
            movss(p, o.s);
            second = o.t;
        }
    } else if (o.s >= 0 && p != o.s) {
        fpuLoadFpr(p, fpuFt());
        second = o.s;
    } else if (o.t >= 0 && p != o.t) {
        fpuLoadFpr(p, fpuFs());
        second = o.t;
    } else {
        // Never with the template's records; kept correct for a failed allocation.
        pxAssert(!accForm);
        fpuLoadFpr(p, fpuFs());
        fpuLoadFpr(t.reg, fpuFt());
        second = t.reg;
    }
    if (extra) {
        fpuFloat2(p);
        fpuFloat2(second);
    }
    xSimdRegReg(xSimd::MUL.SS, xmm(p), xmm(second));

    int acc = o.acc;
    if (acc < 0) {
        // Only without an ACC register: its value is read from memory into t.
        pxAssert(!accForm && second != t.reg);
        // t is free for this, as the product is in dest whenever ACC is not the destination.
        xMovssRegMem(xmm(t.reg), xMemOperand(&eeFloatRegs.acc));
        acc = t.reg;
    }
    if (!accForm && !subtract) {
        if (extra) {
            fpuClamp(p);
            fpuClamp(acc);
        }
        fpuEmitAdd(p, acc);
    } else if (!accForm) {
        // The subtraction is ACC minus product, and dest holds the product, so it cannot be the
        // left operand. With ACC 10 and factors 2 and 3, t takes 10, becomes 4, and is then copied
        // to dest. ACC's own register is left out of the subtraction.
        movss(t.reg, acc);
        if (extra) {
            fpuClamp(p);
            fpuClamp(t.reg);
        }
        fpuEmitSub(t.reg, p);
        movss(dest, t.reg);
    } else {
        if (extra) {
            fpuClamp(acc);
            fpuClamp(t.reg);
        }
        // ACC is both left operand and destination, so the result is formed in place and dest
        // equals acc.
        fpuEmitAddSub(acc, t.reg, subtract);
    }
    fpuClamp(dest);
}

} // namespace

// Whether this is the ACC form is decided by comparing registers, not by the opcode: if dest is
// the register recorded for ACC, the product must go elsewhere.
void recMaddWorker(int info, int dest)
{
    maddWorker(info, dest, dest == FpuOperands(info).acc, false);
}

void recMsubWorker(int info, int dest)
{
    maddWorker(info, dest, dest == FpuOperands(info).acc, true);
}

namespace
{

void emitMADD(int info)
{
    recMaddWorker(info, FpuOperands(info).d);
}
void emitMADDA(int info)
{
    recMaddWorker(info, FpuOperands(info).accDest());
}
void emitMSUB(int info)
{
    recMsubWorker(info, FpuOperands(info).d);
}
void emitMSUBA(int info)
{
    recMsubWorker(info, FpuOperands(info).accDest());
}

// ---------------------------------------------------------------------------------------
// Compares: the operands are clamped whatever the options say, so that no NaN is left and
// every comparison is ordered.

void compareClamp(int reg)
{
    // With the game fix only the lower bound is applied. MAXSS answers its second operand for a
    // NaN, so a NaN becomes the most negative float, while a positive infinity stays.
    if (recCompileConfig.fixes.FpuCompareHack)
        xSimdRegMem(xSimd::MAX.SS, xmm(reg), xMemOperand(fpuMinFloat));
    else
        fpuSignKeepingClamp(reg);
}

// Compares fs with ft and writes the outcome to the condition bit of FCR31. set is the host
// condition for fs on the left; reversed is the one that means the same with ft on the left.
void emitCompare(int info, xCondition set, xCondition reversed)
{
    const FpuOperands o(info);
    xCondition cond = set;
    if (o.s >= 0 && o.t >= 0) {
        compareClamp(o.s);
        compareClamp(o.t);
        xSimdRegReg(xSimd::UCOMISS, xmm(o.s), xmm(o.t));
    } else if (o.s >= 0) {
        compareClamp(o.s);
        const int t = grabScratchXMMreg(-1, xXmmFloat);
        if (t >= 0) {
            fpuLoadFpr(t, fpuFt());
            compareClamp(t);
            xSimdRegReg(xSimd::UCOMISS, xmm(o.s), xmm(t));
            releaseXMMslot(t);
        } else {
            xSimdRegMem(xSimd::UCOMISS, xmm(o.s), xMemOperand(&eeFloatRegs.fpr[fpuFt()]));
        }
    } else {
        pxAssert(o.t >= 0);
        compareClamp(o.t);
        const int t = grabScratchXMMreg(-1, xXmmFloat);
        if (t >= 0) {
            fpuLoadFpr(t, fpuFs());
            compareClamp(t);
            xSimdRegReg(xSimd::UCOMISS, xmm(t), xmm(o.t));
            releaseXMMslot(t);
        } else {
            // UCOMISS accepts memory only as its right operand, so ft is on the left here. For fs
            // 1 and ft 2, less-than is now seen as 2 above 1, hence the reversed condition.
            xSimdRegMem(xSimd::UCOMISS, xmm(o.t), xMemOperand(&eeFloatRegs.fpr[fpuFs()]));
            cond = reversed;
        }
    }
    // The jump has to come before the FCR31 updates, which overwrite the flags of the comparison.
    xPendingJump8 setC(cond);
    fpuFcrAnd(fcrClearCondition);
    xPendingJump8 end(xCondAlways);
    setC.SetTarget();
    fpuFcrOr(fcrCondition);
    end.SetTarget();
}

// UCOMISS reports order through the carry and zero flags, like an unsigned integer compare, so
// below and above are the right conditions, not less and greater.
void recC_LT_xmm(int info)
{
    emitCompare(info, xCondB, xCondA);
}
void recC_LE_xmm(int info)
{
    emitCompare(info, xCondBE, xCondAE);
}
void recC_EQ_xmm(int info)
{
    emitCompare(info, xCondE, xCondE);
}

// ---------------------------------------------------------------------------------------
// Register moves (default path)

void emitMOV(int info)
{
    const FpuOperands o(info);
    if (o.s >= 0)
        movss(o.d, o.s);
    else
        fpuLoadFpr(o.d, fpuFs());
}

void emitNEG(int info)
{
    emitMOV(info);
    xSimdRegMem(xSimd::XOR.PS, xmm(FpuOperands(info).d), xMemOperand(fpuSignOnlyMask));
    fpuClamp(FpuOperands(info).d);
}

void emitABS(int info)
{
    emitMOV(info);
    const int d = FpuOperands(info).d;
    xSimdRegMem(xSimd::AND.PS, xmm(d), xMemOperand(fpuMagnitudeMask));
    if (overflowOption()) xSimdRegMem(xSimd::MIN.SS, xmm(d), xMemOperand(fpuMaxFloat));
}

// CVTSI2SS takes its integer from memory or a general register, not from an XMM register. For a
// cached value the packed CVTDQ2PS is used, and only its lane 0 matters.
const xSimdOp cvtsi2ss{0xF3, 0x2A}, cvtdq2ps{0x00, 0x5B};

void emitCVT_S(int info)
{
    const FpuOperands o(info);
    // The memory copy is current unless the register is newer or is the destination itself.
    if (o.s < 0 || (o.s != o.d && !o.sWritten))
        xSimdRegMem(cvtsi2ss, xmm(o.d), xMemOperand(&eeFloatRegs.fpr[fpuFs()]));
    else
        xSimdRegReg(cvtdq2ps, xmm(o.d), xmm(o.s));
}

// Use flags of recTemplateCop1.
enum : int {
    // The flags must agree with what the emitters read and write. usesFsFtAcc is for forms that
    // only write ACC, usesFsFtAccFd for those that read ACC and write fd, and usesFsFtAccAcc for
    // those that both read and write ACC.
    usesFsFd = 0x50,
    usesFtFd = 0x90,
    usesFsFtFd = 0xD0,
    usesFsFtAcc = 0x4C0,
    usesFsFtAccFd = 0x2D0,
    usesFsFtAccAcc = 0x6C0,
    usesFsFt = 0xC0,
};

// The option picks the emitter at each translation; the use flags are the same.
void fpuEntry(RecEmitFn defaultEmitter, RecEmitFn fullEmitter, int flags)
{
    recTemplateCop1(recCompileConfig.rec.fpuFullMode ? fullEmitter : defaultEmitter, flags);
}

} // namespace

// clang-format off
void recADD_S() { fpuEntry(emitADD, fpuFullEmitters.add, usesFsFtFd); }
void recADDA_S() { fpuEntry(emitADDA, fpuFullEmitters.adda, usesFsFtAcc); }
void recSUB_S() { fpuEntry(emitSUB, fpuFullEmitters.sub, usesFsFtFd); }
void recSUBA_S() { fpuEntry(emitSUBA, fpuFullEmitters.suba, usesFsFtAcc); }
void recMUL_S() { fpuEntry(emitMUL, fpuFullEmitters.mul, usesFsFtFd); }
void recMULA_S() { fpuEntry(emitMULA, fpuFullEmitters.mula, usesFsFtAcc); }
void recMAX_S() { fpuEntry(emitMAX, fpuFullEmitters.max, usesFsFtFd); }
void recMIN_S() { fpuEntry(emitMIN, fpuFullEmitters.min, usesFsFtFd); }
void recDIV_S() { fpuEntry(emitDIV, fpuFullEmitters.div, usesFsFtFd); }
void recSQRT_S() { fpuEntry(emitSQRT, fpuFullEmitters.sqrt, usesFtFd); }
void recRSQRT_S() { fpuEntry(emitRSQRT, fpuFullEmitters.rsqrt, usesFsFtFd); }
void recMADD_S() { fpuEntry(emitMADD, fpuFullEmitters.madd, usesFsFtAccFd); }
void recMSUB_S() { fpuEntry(emitMSUB, fpuFullEmitters.msub, usesFsFtAccFd); }
void recMADDA_S() { fpuEntry(emitMADDA, fpuFullEmitters.madda, usesFsFtAccAcc); }
void recMSUBA_S() { fpuEntry(emitMSUBA, fpuFullEmitters.msuba, usesFsFtAccAcc); }
void recC_LT() { fpuEntry(recC_LT_xmm, fpuFullEmitters.cLt, usesFsFt); }
void recC_LE() { fpuEntry(recC_LE_xmm, fpuFullEmitters.cLe, usesFsFt); }
void recC_EQ() { fpuEntry(recC_EQ_xmm, fpuFullEmitters.cEq, usesFsFt); }
void recMOV_S() { fpuEntry(emitMOV, fpuFullEmitters.mov, usesFsFd); }
void recNEG_S() { fpuEntry(emitNEG, fpuFullEmitters.neg, usesFsFd); }
void recABS_S() { fpuEntry(emitABS, fpuFullEmitters.abs, usesFsFd); }
// Both choices are the same emitter, so the full-precision option makes no difference to this
// conversion.
void recCVT_S() { fpuEntry(emitCVT_S, emitCVT_S, usesFsFd); }
// clang-format on

void recC_F()
{
    // This comparison is false for every pair of operands, so neither is read or clamped.
    fpuFcrAnd(fcrClearCondition);
}

namespace
{
void recFpuBranchTest()
{
    recFlushDeadRegs();
    xMovRegMem(eax, fcr31());
    // The test comes last because the conditional jump emitted by fpuBranch reads its flags.
    xTestRegImm(eax, static_cast<s32>(fcrCondition));
}

void fpuBranch(bool onTrue, bool likely)
{
    recFpuBranchTest();
    // The jump leads past the taken branch, so its sense is inverted: for a branch on true it is
    // JE, which fires when the condition bit is clear. Its displacement is emitted as 0, and its
    // address goes to recBranchImmFinish.
    s32* const skip = onTrue ? xJeRel32(0) : xJneRel32(0);
    recBranchImmFinish(reinterpret_cast<u32*>(skip), likely);
}
} // namespace

void recBC1T()
{
    fpuBranch(true, false);
}
void recBC1F()
{
    fpuBranch(false, false);
}
// The likely forms differ only in the flag passed on; in MIPS, a likely branch that is not taken
// skips its delay slot.
void recBC1TL()
{
    fpuBranch(true, true);
}
void recBC1FL()
{
    fpuBranch(false, true);
}

// ---------------------------------------------------------------------------------------
// Transfers and the float-to-integer conversion: routines of their own, one translation
// under both settings of the full-precision option except CVT_W's.

namespace
{
const xSimdOp cvttss2si{0xF3, 0x2C};

xMemOperand gprWord(int r, int word)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[word]);
}

// Must be called when a register receives a value known only at run time; otherwise later
// instructions would be translated with the old constant.
void forgetKnown(int r)
{
    eeConstMask &= ~(1u << r);
    eeConstStoredMask &= ~(1u << r);
}

// The register edx, which the allocator may have handed out, for this instruction's use.
void claimEdx()
{
    if (x86Slots[edx.Id].inuse) releaseX86slot(edx.Id);
}

// Truncation toward zero; the host's 0x80000000 (NaN, out of range, and -2^31 itself) becomes
// the saturated value of the source's sign. Shared by both paths; clamp only on the default.
void emitCvtW(bool clampFirst)
{
    // The source is read completely before fd's register is retired further down, because fs and
    // fd may be the same register.
    const int fs = fpuFs(), fd = fpuFd();
    claimEdx();
    const int x = findXMMreg(fs, xmmTypeFpr, regModeRead);
    if (x >= 0) {
        if (clampFirst) fpuFloat2(x);
        xSimdRegReg(cvttss2si, eax, xmm(x));
        xSimdRegReg(xSimd::MOVMSKPS, edx, xmm(x));
        xAND(edx, 1);
    } else {
        // No clamp is needed for a memory source: infinities and NaNs convert to 0x80000000 like
        // any value out of range, and the sign then picks the limit.
        xSimdRegMem(cvttss2si, eax, xMemOperand(&eeFloatRegs.fpr[fs]));
        xMovRegMem(edx, xMemOperand(&eeFloatRegs.fpr[fs]));
        xSHR(edx, 31);
    }
    // The result goes straight to memory: fd's register copy is stale from here.
    retireXMMregFPU(fd, XmmRetire::Free);
    // Turns the sign into the limit: 0 gives 0x7fffffff and 1 gives 0x80000000. The addition must
    // precede the compare, whose flags CMOV reads. For 3e9 the host answers 0x80000000, the sign
    // is 0 and the result is 0x7fffffff; -2^31 comes out unchanged.
    xADD(edx, 0x7fffffff);
    xCMP(eax, static_cast<s32>(0x80000000));
    xCmoveRegReg(eax, edx);
    xMovMemReg(xMemOperand(&eeFloatRegs.fpr[fd]), eax);
}
} // namespace

void fpuEmitFullCvtW()
{
    emitCvtW(false);
}

void recCVT_W()
{
    if (recCompileConfig.rec.fpuFullMode) {
        fpuEmitFullCvtW();
        return;
    }
    emitCvtW(overflowOption() && extraOption());
}

// Copies the low word of rt unchanged, without converting it. The source is looked for as a known
// constant, then in an XMM register, an MMX register and memory; the result goes to fs's XMM
// register if it has one, otherwise to memory.
void recMTC1()
{
    const int rt = recRt(), fs = fpuFs();
    if (recGprKnown(rt)) {
        // The constant is written to memory, so a cached copy of fs would be stale and is retired
        // first.
        retireXMMregFPU(fs, XmmRetire::Release);
        xMovMemImm(xMem32(xMemOperand(&eeFloatRegs.fpr[fs])), static_cast<s32>(eeConstValues[rt]._u32[0]));
        return;
    }
    const int x = findXMMreg(rt, xmmTypeGpr, regModeRead);
    if (x >= 0) {
        const int y = findXMMreg(fs, xmmTypeFpr, regModeWrite);
        if (y >= 0)
            movss(y, x);
        else
            xMovssMemReg(xMemOperand(&eeFloatRegs.fpr[fs]), xmm(x));
        return;
    }
    const int m = findMMXreg(rt, regModeRead);
    if (m >= 0) {
        setMMXused();
        const int y = findXMMreg(fs, xmmTypeFpr, regModeWrite);
        if (y >= 0)
            xMovq2dq(xmm(y), xHostRegMMX(m));
        else
            xMovdMemMmx(xMemOperand(&eeFloatRegs.fpr[fs]), xHostRegMMX(m));
        return;
    }
    const int y = findXMMreg(fs, xmmTypeFpr, regModeWrite);
    if (y >= 0) {
        xMovssRegMem(xmm(y), gprWord(rt, 0));
    } else {
        xMovRegMem(eax, gprWord(rt, 0));
        xMovMemReg(xMemOperand(&eeFloatRegs.fpr[fs]), eax);
    }
}

void recMFC1()
{
    const int rt = recRt(), fs = fpuFs();
    // Register 0 always reads as zero, so a write to it is dropped.
    if (rt == 0) return;
    forgetKnown(rt);
    const int x = findXMMreg(fs, xmmTypeFpr, regModeRead);
    if (x >= 0) {
        retireXMMregGPR(rt, XmmRetire::Free);
        const int m = findMMXreg(rt, regModeWrite);
        if (m >= 0) {
            xMovdq2q(xHostRegMMX(m), xmm(x));
            storeMMXgprPair(rt, m);
        } else {
            storeXMMtoGPRsignExt(&cpuRegs.gpr[rt], x);
        }
        return;
    }
    // FPU registers are never cached in MMX registers; were one, its newer value goes home
    // first, so that the load below reads it.
    pxAssert(findMMXreg(mmxCodeFpr + fs, 0) < 0);
    retireMMXreg(mmxCodeFpr + fs, 0);
    for (int i = 0; i < 8; ++i) {
        XmmSlot& slot = xmmSlots[i];
        if (!slot.inuse || slot.type != xmmTypeGpr || slot.reg != rt) continue;
        // The instruction replaces only the low 64 bits of the 128-bit register. If the cached
        // copy is newer than memory, its upper half is saved here, while the lower half can be
        // lost because the result overwrites it.
        if (slot.mode & regModeWrite) xSimdMemRegStore(xSimd::MOVHPS, gprWord(rt, 2), xmm(i));
        slot.inuse = 0;
    }
    recDropGprCopies(rt);
    claimEdx();
    xMovRegMem(eax, xMemOperand(&eeFloatRegs.fpr[fs]));
    recStoreEaxEdxSx(rt, false);
}

void recCTC1()
{
    const int rt = recRt();
    // A transfer to any control register other than 31 emits nothing.
    if (fpuFs() != 31) return;
    const xMemOperand fcr = xMemOperand(&eeFloatRegs.fprc[31]);
    if (recGprKnown(rt)) {
        xMovMemImm(xMem32(fcr), static_cast<s32>(eeConstValues[rt]._u32[0]));
        return;
    }
    const int x = findXMMreg(rt, xmmTypeGpr, regModeRead);
    if (x >= 0) {
        // Both stores write the same 32 bits; the tracked data type only selects the integer or
        // the float form of the instruction.
        if (xXmmDataType[x] == xXmmInteger)
            xMovdMemXmm(fcr, xmm(x));
        else
            xMovssMemReg(fcr, xmm(x));
        return;
    }
    const int m = findMMXreg(rt, regModeRead);
    if (m >= 0) {
        setMMXused();
        xMovdMemMmx(fcr, xHostRegMMX(m));
        return;
    }
    // Any cached value of rt goes home before the load below takes it from memory.
    retireXMMregGPR(rt, XmmRetire::WriteBack);
    retireMMXreg(rt, 1);
    xMovRegMem(eax, gprWord(rt, 0));
    xMovMemReg(fcr, eax);
}

void recCFC1()
{
    const int rt = recRt(), fs = fpuFs();
    // Any control register except 0 and 31 leaves rt as it was.
    if (rt == 0 || (fs != 0 && fs != 31)) return;
    forgetKnown(rt);
    claimEdx();
    xMovRegMem(eax, xMemOperand(&eeFloatRegs.fprc[fs]));
    recDropGprCopies(rt);
    if (fs == 31) {
        // C, I, D, O, U and the sticky bits; bits 24 and 0 read as 1.
        xAND(eax, 0x0083c078);
        // The fixed bits are applied to the value read, not to the stored one. A stored 0
        // therefore reads as 0x01000001, and a stored 0xffffffff as 0x0183c079.
        xOR(eax, 0x01000001);
    }
    recStoreEaxEdxSx(rt, false);
}
