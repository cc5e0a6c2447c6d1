// The upper generators: the arithmetic family in its vector, broadcast, Q and I forms with their
// accumulator forms, the MAC and status flag emitter, MAX and MINI, ABS, the conversions, CLIP
// and the outer-product halves. eax is scratch; results are computed in scratch registers and
// merged into the destination under the dest mask.
#include <cstring>

#include "Utilities/Console.h"
#include "core/vu/VuFields.h"
#include "x86/sVU/SuperVu.h"
#include "x86/sVU/SuperVuLanes.h"
#include "x86emitter/HostCpu.h"

namespace
{
// Generated code reads these by address with MOVAPS and packed memory operands, which fault unless
// the address is a multiple of 16.
struct alignas(16) Quad {
    u32 w[4];
};
// Flips a sign with XOR, forces it with OR, and equals the value CVTTPS2DQ gives for a lane that
// does not fit.
const Quad signMask{{0x80000000, 0x80000000, 0x80000000, 0x80000000}};
const Quad absAll{{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}};
// With keyExponent this turns a float lane, copied into both words of a double, into a sort key:
// the low word keeps the whole pattern, the high word only the sign. 1.0 becomes
// 0x400000003f800000 and -1.0 becomes 0xc0000000bf800000. The fixed exponent makes each key a
// normal double, so patterns that x86 takes for a NaN or a denormal float still compare by their
// bits.
const Quad keyMask{{0xffffffff, 0x80000000, 0xffffffff, 0x80000000}};
const Quad keyExponent{{0, 0x40000000, 0, 0x40000000}};
const Quad plusOne{{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}};
// VF0, which no register need hold.
const Quad vf0{{0, 0, 0, 0x3f800000}};
const Quad minusOne{{0xbf800000, 0xbf800000, 0xbf800000, 0xbf800000}};
// Powers of two for 0, 4, 12 and 15 fraction bits: 1, 2^-4, 2^-12 and 2^-15.
const Quad itofScale[4] = {{{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}},
                           {{0x3d800000, 0x3d800000, 0x3d800000, 0x3d800000}},
                           {{0x39800000, 0x39800000, 0x39800000, 0x39800000}},
                           {{0x38000000, 0x38000000, 0x38000000, 0x38000000}}};
// The inverse factors of itofScale: 1, 16, 4096 and 32768.
const Quad ftoiScale[4] = {{{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}},
                           {{0x41800000, 0x41800000, 0x41800000, 0x41800000}},
                           {{0x45800000, 0x45800000, 0x45800000, 0x45800000}},
                           {{0x47000000, 0x47000000, 0x47000000, 0x47000000}}};
// The largest finite floats; MIN with this one and then MAX with minusMax brings infinities back
// into range.
const Quad plusMax{{0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff}};
const Quad minusMax{{0xff7fffff, 0xff7fffff, 0xff7fffff, 0xff7fffff}};
// Save slots of borrowed registers, used in nesting order (a generator may borrow while the flag
// emitter borrows too).
alignas(16) Quad borrowSlots[8];
// Counts the borrows open while code is being generated, not while it runs. The slot address is
// fixed into the emitted store and load.
int borrowDepth;

// The index wraps at eight, so no more than eight borrows may be open at once. They must close in
// reverse order, because a pop only lowers the depth.
Quad* pushBorrowSlot()
{
    return &borrowSlots[borrowDepth++ & 7];
}
void popBorrowSlot()
{
    --borrowDepth;
}

xHostRegXMM xmm(int i)
{
    return xHostRegXMM(i);
}
void movaps(int d, int s)
{
    xMovapsRegReg(xSimd::MOVAPS, xmm(d), xmm(s));
}
// The emitted instruction refers to q by address, so q must live as long as the generated code;
// the constants above have static storage.
void withConst(const xSimdOp& op, int reg, const Quad& q)
{
    xSimdRegMem(op, xmm(reg), xMemOperand(&q));
}
// Read while translating: the setting decides which code is emitted, and a later change does not
// alter code that already exists.
bool overflow()
{
    return svuGen.config.rec.vuOverflow;
}
bool extraOverflow()
{
    return svuGen.config.rec.vuOverflow && svuGen.config.rec.vuExtraOverflow;
}

// A scratch register other than the ones named; borrowed (saved to a slot) when none is free.
struct Scratch {
    // Stays -1 until a register is found; the destructor then has nothing to release.
    int reg = -1;
    bool borrowed = false;
    Quad* slot = nullptr;
    Scratch(u32 info, std::initializer_list<int> avoid)
    {
        // The allocator is asked first, since a register it hands out needs no save and restore in
        // the generated code.
        reg = svuAllocExtraTemp(info);
        for (int a : avoid)
            if (reg == a) reg = -1;
        if (reg >= 0) return;
        // Takes the first of XMM0 to XMM7 that is neither named by the caller nor the
        // instruction's own temp. Its run-time content may belong to a cached VF register, so a
        // store to the slot is emitted before the caller can overwrite it.
        for (int i = 0; i < 8; ++i) {
            bool clash = false;
            for (int a : avoid)
                clash |= i == a;
            if (clash || i == svuInfoTemp(info)) continue;
            reg = i;
            borrowed = true;
            slot = pushBorrowSlot();
            xMovPackedStore(xSimd::MOVAPS, xMemOperand(slot), xmm(reg));
            return;
        }
    }
    // Emits code as well: the reload lands where the C++ scope ends, so the scope has to enclose
    // the last emitted use of the register. An allocated register is just marked free again.
    ~Scratch()
    {
        if (borrowed) {
            xMovPackedLoad(xSimd::MOVAPS, xmm(reg), xMemOperand(slot));
            popBorrowSlot();
        } else if (reg >= 0)
            xmmSlots[reg].inuse = 0;
    }
};

// ---------------------------------------------------------------------------------------
// Flags

void genFlags(VuCoreState& vu, int reg, u32 info)
{
    const int m = vuDest(vu.currentWord);
    const int temp = svuInfoTemp(info);
    // When no flags are wanted, the clamp is all that is left to do, and only under the extra
    // overflow setting.
    if (!(info & svuInfoFlags)) {
        if (extraOverflow()) {
            // If the result sits in temp itself, temp cannot serve as the clamp's scratch, so the
            // variant working through eax is taken.
            if (reg != temp)
                svuClampWithTemp[m](reg, temp);
            else
                svuClampInPlaceEax[m](reg);
        }
        return;
    }
    // Index 0 is the address this instruction writes and index 2 the one holding the previous
    // value, which also stands in when there is no address to write.
    u32 statusDest = svuFlagAddr(0, REG_STATUS);
    if (!statusDest) statusDest = svuFlagAddr(2, REG_STATUS);
    u32 macDest = svuFlagAddr(0, REG_MAC);
    if (!macDest) {
        MainConsole.WriteLine("VU ALLOCATION WARNING: Using Mac Flag Previous Address!");
        macDest = svuFlagAddr(2, REG_MAC);
    }
    const u32 prevStatus = svuFlagAddr(2, REG_STATUS);
    const int mac = grabX86reg(-1, x86TypeTemp, 0, regModeWrite);
    const int stat = grabX86reg(-1, x86TypeTemp, 1, regModeWrite);
    int t = temp;
    bool borrowed = false, allocated = false;
    Quad* flagSlot = nullptr;
    // The compare below destroys t, so a result held in temp needs another register. If none is
    // free, XMM0 or XMM1 is saved and borrowed, whichever is not reg.
    if (reg == temp) {
        t = svuAllocExtraTemp(info);
        allocated = t >= 0;
        if (t < 0) {
            t = reg == 0 ? 1 : 0;
            borrowed = true;
            flagSlot = pushBorrowSlot();
            xMovPackedStore(xSimd::MOVAPS, xMemOperand(flagSlot), xmm(t));
        }
    }
    // Reverses the lanes so that MOVMSKPS delivers x in bit 3 and w in bit 0, the bit order of the
    // dest mask and of the MAC word.
    xShufpsRegReg(xmm(reg), xmm(reg), 0x1b);
    xMovRegMem(xHostReg32(stat), xMem32(reinterpret_cast<const void*>(uptr(prevStatus))));
    // Clears the four current flags in bits 0 to 3 and keeps bits 4 to 11, among them the sticky
    // flags, which must accumulate over instructions.
    xAluRegImm(xAND, xHostReg16(stat), 0x0ff0);
    // The lanes are reversed now, so the clamp needs the mask reversed too: xz, 1010, becomes
    // 0101.
    const int reversed = (m >> 3 & 1) | (m >> 1 & 2) | (m << 1 & 4) | (m << 3 & 8);
    // The clamp precedes the tests, so the flags describe the value that is kept.
    if (overflow()) svuClampWithTemp[reversed](reg, t);
    xSimdRegReg(xSimd::XOR.PS, xmm(t), xmm(t));
    // The compare takes -0 as equal to 0, so both set the zero flag. eax receives the zero mask.
    xCmppsRegRegPred(xCmpEQ, xmm(t), xmm(reg));
    xSimdRegReg(xSimd::MOVMSKPS, eax, xmm(t));
    // Keeps the bits of the nonzero lanes only, so -0 raises no sign flag.
    xSimdRegReg(xSimd::ANDNPS, xmm(t), xmm(reg));
    xSimdRegReg(xSimd::MOVMSKPS, xHostReg32(mac), xmm(t));
    // Drops the lanes that are not written. The jump uses the flags of this AND, so nothing that
    // changes them may be emitted in between.
    xAluRegImm(xAND, xHostReg16(mac), m);
    xEmitByte(0x74); // JZ L1
    xEmitByte(0);
    u8* l1 = xEmitCursor;
    // Bit 1 is the current sign flag and bit 7 its sticky copy.
    xAluRegImm(xOR, xHostReg16(stat), 0x82);
    xShiftRegImm(xSHL, xHostReg16(mac), 4);
    u8* l2a = nullptr;
    // A single written lane that is negative cannot also be zero, so the zero test is jumped over.
    // With several lanes both tests are needed.
    if (m == 8 || m == 4 || m == 2 || m == 1) {
        xEmitByte(0xeb); // JMP L2
        xEmitByte(0);
        l2a = xEmitCursor;
    }
    xSetJump8(l1 - 1);
    // This AND must precede the OR into mac, since the zero mask still includes lanes that are not
    // written.
    xAluRegImm(xAND, ax, m);
    xEmitByte(0x74); // JZ L2
    xEmitByte(0);
    u8* l2b = xEmitCursor;
    // Bit 0 is the current zero flag and bit 6 its sticky copy.
    xAluRegImm(xOR, xHostReg16(stat), 0x41);
    xAluRegReg(xOR, xHostReg32(mac), eax);
    if (l2a) xSetJump8(l2a - 1);
    xSetJump8(l2b - 1);
    // The reload stands after the common jump target, so each path through the tests restores the
    // borrowed register.
    if (borrowed) {
        xMovPackedLoad(xSimd::MOVAPS, xmm(t), xMemOperand(flagSlot));
        popBorrowSlot();
    } else if (allocated)
        xmmSlots[t].inuse = 0;
    // Puts the lanes back in order. A result in temp has no reader after the flags and stays
    // reversed.
    if (reg != temp) xShufpsRegReg(xmm(reg), xmm(reg), 0x1b);
    xMovMemReg(xMem16(reinterpret_cast<const void*>(uptr(macDest))), xHostReg16(mac));
    xMovMemReg(xMem16(reinterpret_cast<const void*>(uptr(statusDest))), xHostReg16(stat));
    releaseX86slot(mac);
    releaseX86slot(stat);
}

// ---------------------------------------------------------------------------------------
// The exact add: the VU aligns the operand with the smaller exponent by dropping its bits below
// the one guard bit instead of keeping them for the rounding, which some games depend on. With
// d = exp(a) - exp(b): d >= 25, b keeps its sign only; 0 < d < 25, b loses its low d - 1 bits;
// the same for a with -d.

alignas(16) Quad exactA, exactB, exactMaskA, exactMaskB;
// The shifts take their count from cl, yet ecx may hold a value the allocator still counts on, so
// generated code parks it here around the exact add.
u32 exactSavedEcx;

// A scratch x86 register other than ecx, which the shifts need for their count.
int grabNotEcx()
{
    const int r = grabX86reg(-1, x86TypeTemp, 0, regModeWrite);
    // The first register stays held while the second is grabbed, so the second cannot be ecx
    // again.
    if (r != ecx.Id) return r;
    const int other = grabX86reg(-1, x86TypeTemp, 1, regModeWrite);
    releaseX86slot(r);
    return other;
}

// With ecx = d: writes the mask of b's lane (d > 0) or a's lane (d < 0), each all ones when d
// is 0. The jumps stay short: no clamp lies between them.
template <typename ToA, typename ToB> void exponentRules(const xHostReg32& r, ToA&& maskA, ToB&& maskB)
{
    xAluRegImm(xCMP, ecx, 25);
    xPendingJump8 big(xCondGE);
    xAluRegImm(xCMP, ecx, 0);
    xPendingJump8 positive(xCondG);
    xPendingJump8 equal(xCondE);
    xAluRegImm(xCMP, ecx, -25);
    xPendingJump8 small(xCondLE);
    // -25 < d < 0
    xUnaryReg(xNEG, ecx);
    xIncDecReg(xDEC, ecx);
    xMovRegImm(r, -1);
    xShiftRegCL(xSHL, r);
    maskA();
    xPendingJump8 done1(xCondAlways);
    big.SetTarget();
    xMovRegImm(r, s32(0x80000000));
    maskB();
    xPendingJump8 done2(xCondAlways);
    positive.SetTarget();
    xIncDecReg(xDEC, ecx);
    xMovRegImm(r, -1);
    xShiftRegCL(xSHL, r);
    maskB();
    xPendingJump8 done3(xCondAlways);
    small.SetTarget();
    xMovRegImm(r, s32(0x80000000));
    maskA();
    done1.SetTarget();
    done2.SetTarget();
    done3.SetTarget();
    equal.SetTarget();
}

// ADDq/ADDi writing x only: a = Fs.x in d, b = the scalar at q; d's other lanes are kept.
void exactAddScalar(int d, int s, u32 q)
{
    const xHostReg32 r(grabNotEcx());
    // A register-to-register MOVSS replaces lane x alone; d's y, z and w go into exactA with it
    // and return through the AND below.
    xMovssRegReg(xmm(d), xmm(s));
    xMovMemReg(xMem32(&exactSavedEcx), ecx);
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&exactA), xmm(d));
    xMovdRegXmm(ecx, xmm(d));
    xShiftRegImm(xSHR, ecx, 23);
    xMovRegMem(r, xMem32(reinterpret_cast<const void*>(uptr(q))));
    xMovMemReg(xMem32(&exactB), r);
    xShiftRegImm(xSHR, r, 23);
    // The shift by 23 leaves the sign above the exponent; masking with 0xff removes it, so the
    // difference lies between -255 and 255.
    xAluRegImm(xAND, ecx, 0xff);
    xAluRegImm(xAND, r, 0xff);
    xAluRegReg(xSUB, ecx, r);
    // d's lane x becomes a's mask (its other lanes all ones); b's mask is applied in place.
    auto maskA = [&] {
        // PCMPEQB of a register with itself gives all ones. The two PINSRW then place the 32-bit
        // mask into lane x, low half first, as each inserts 16 bits.
        xSimdRegReg(xSimd::PCMPEQB, xmm(d), xmm(d));
        xPinsrwXmmReg(xmm(d), r, 0);
        xShiftRegImm(xSHR, r, 16);
        xPinsrwXmmReg(xmm(d), r, 1);
    };
    auto maskB = [&] {
        xAluMemReg(xAND, xMem32(&exactB), r);
        // d still holds a here; all ones make the AND with exactA below return a unchanged.
        xSimdRegReg(xSimd::PCMPEQB, xmm(d), xmm(d));
    };
    exponentRules(r, maskA, maskB);
    // With equal exponents d still holds a, and ANDing it with its own copy changes nothing, so
    // that case needs no mask.
    xSimdRegMem(xSimd::AND.PS, xmm(d), xMemOperand(&exactA));
    // The scalar add leaves d's y, z and w alone.
    xSimdRegMem(xSimd::ADD.SS, xmm(d), xMemOperand(&exactB));
    xMovRegMem(ecx, xMem32(&exactSavedEcx));
    releaseX86slot(r.Id);
}

// ADDq/ADDi writing one lane other than x: all four lanes of a = the broadcast scalar (in temp)
// and b = Fs, then the written lane merged into d. s is used as scratch and restored.
void exactAddVector(int d, int s, int temp, u32 q, int m)
{
    const xHostReg32 r(grabNotEcx());
    xMovssRegMem(xmm(temp), xMemOperand(uptr(q)));
    xShufpsRegReg(xmm(temp), xmm(temp), 0);
    xMovMemReg(xMem32(&exactSavedEcx), ecx);
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&exactA), xmm(temp));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&exactB), xmm(s));
    // The masks start as all ones, because lanes with equal exponents write neither of them.
    xSimdRegReg(xSimd::PCMPEQB, xmm(temp), xmm(temp));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&exactMaskA), xmm(temp));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&exactMaskB), xmm(temp));
    xMovPackedLoad(xSimd::MOVAPS, xmm(temp), xMemOperand(&exactA));
    // Shifting left by 1 drops the sign and right by 24 leaves the bare exponent in each lane.
    // This destroys both operands, which are reloaded from memory for the add.
    xSimdShiftImmXMM(xSimd::PSLL.D, xmm(temp), 1);
    xSimdShiftImmXMM(xSimd::PSLL.D, xmm(s), 1);
    xSimdShiftImmXMM(xSimd::PSRL.D, xmm(temp), 24);
    xSimdShiftImmXMM(xSimd::PSRL.D, xmm(s), 24);
    xSimdRegReg(xSimd::PSUBD, xmm(temp), xmm(s));
    for (int i = 0; i < 4; ++i) {
        // Takes the low word of lane i. The difference lies between -255 and 255, so 16 bits hold
        // it and the sign extension restores it.
        xPextrwRegXmm(ecx, xmm(temp), u8(2 * i));
        xMOVSX(ecx, cx);
        exponentRules(
            r, [&] { xMovMemReg(xMem32(&exactMaskA.w[i]), r); },
            [&] { xMovMemReg(xMem32(&exactMaskB.w[i]), r); });
    }
    xMovPackedLoad(xSimd::MOVAPS, xmm(temp), xMemOperand(&exactA));
    xMovPackedLoad(xSimd::MOVAPS, xmm(s), xMemOperand(&exactB));
    xSimdRegMem(xSimd::AND.PS, xmm(temp), xMemOperand(&exactMaskA));
    xSimdRegMem(xSimd::AND.PS, xmm(s), xMemOperand(&exactMaskB));
    xSimdRegReg(xSimd::ADD.PS, xmm(temp), xmm(s));
    // s may be the cached register of Fs, so its unmasked value is put back after the add.
    xMovPackedLoad(xSimd::MOVAPS, xmm(s), xMemOperand(&exactB));
    xMovRegMem(ecx, xMem32(&exactSavedEcx));
    releaseX86slot(r.Id);
    svuMergeRegs(d, temp, m);
}

// Whether ADDq/ADDi take the exact add: the game fix, one written lane, and a destination that
// is neither the source nor the scratch register.
bool exactAddApplies(u32 info, int m, int dst, u32 fs)
{
    // With fs = 0 the source is loaded into a scratch register, so what the info names as S does
    // not matter.
    return svuGen.config.fixes.VuAddSubHack && (m == 8 || m == 4 || m == 2 || m == 1) &&
           (fs == 0 || dst != svuInfoS(info)) && dst != svuInfoTemp(info);
}

// ---------------------------------------------------------------------------------------
// The arithmetic family

enum class Op { Add, Sub, Mul, Madd, Msub };
enum class Form { Vector, Bc, Q, I };

// Where the operation writes: D (TEMP when Fd is 0) or, for the A forms, ACC.
int destination(VuCoreState& vu, u32 info, bool acc)
{
    if (acc) return svuInfoAcc(info);
    // VF0 is constant, so a result for it goes to temp, where the flags can still be taken from
    // it.
    return vuFd(vu.currentWord) ? svuInfoD(info) : svuInfoTemp(info);
}

// Emits one arithmetic instruction: clamps the inputs, brings operand B into a register, computes
// all four lanes in scratch, merges those in the dest mask into dst and passes dst to genFlags.
// Shortcuts replace operations whose result is known from the register numbers.
void arith(VuCoreState& vu, u32 info, Op op, Form form, bool acc)
{
    const u32 code = vu.currentWord;
    const int m = vuDest(code);
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info), a = svuInfoAcc(info);
    const int dst = destination(vu, info, acc);
    const int bc = int(code & 3);
    const u32 fs = vuFs(code), ft = vuFt(code);

    // No lane is written, but the flag words may still be due: with an empty mask genFlags stores
    // a MAC of 0 and clears the four current status flags.
    if (m == 0 && (op == Op::Add || op == Op::Sub)) {
        genFlags(vu, dst, info);
        return;
    }
    // Input clamps.
    if (extraOverflow() && fs) svuClampSource(s, temp, m);
    // This clamp of Fs does not depend on the overflow settings; vuSignOverflow merely picks the
    // variant.
    if (form == Form::Bc && (op == Op::Mul || op == Op::Madd) && fs) {
        if (svuGen.config.rec.vuSignOverflow)
            svuClampSignWithTemp[m](s, temp);
        else
            svuClampWithTemp[m](s, temp);
    }
    if (extraOverflow() && form == Form::Vector && ft) svuClampSource(t, temp, m);
    if (extraOverflow() && (form == Form::Q || form == Form::I))
        svuClampMemScalar(svuFlagAddr(1, form == Form::Q ? REG_Q : REG_I));
    if (extraOverflow() && (op == Op::Madd || op == Op::Msub)) svuClampSource(a, temp, m);

    if (op == Op::Add && !acc && (form == Form::Q || form == Form::I) && exactAddApplies(info, m, dst, fs)) {
        const u32 q = svuFlagAddr(1, form == Form::Q ? REG_Q : REG_I);
        Scratch zero(info, {s, t, a, dst, temp});
        int src = s;
        // VF0 need not be in a register, so its constant is loaded into the scratch one.
        if (fs == 0) {
            src = zero.reg;
            xMovPackedLoad(xSimd::MOVAPS, xmm(src), xMemOperand(&vf0));
        }
        if (m == 8)
            exactAddScalar(dst, src, q);
        else
            exactAddVector(dst, src, temp, q, m);
        genFlags(vu, dst, info);
        return;
    }

    // The result is formed in a scratch register, never an operand, then merged.
    Scratch res(info, {s, t, a, dst, temp});
    const int r = res.reg == dst ? temp : res.reg;
    int b = t;
    if (form == Form::Vector && ft == 0) {
        b = temp;
        xMovPackedLoad(xSimd::MOVAPS, xmm(temp), xMemOperand(&vf0));
    } else if (form != Form::Vector) {
        b = temp;
        if (form == Form::Bc && ft == 0) {
            // The w of VF0 is 1 and its other lanes are 0.
            xMovPackedLoad(xSimd::MOVAPS, xmm(temp), xMemOperand(bc == 3 ? &plusOne : &vf0));
            if (bc != 3) xSimdRegReg(xSimd::XOR.PS, xmm(temp), xmm(temp));
        } else if (form == Form::Bc) {
            // Multiplying by 0x55 repeats the two-bit lane number for all four lanes: bc = 2 gives
            // 0xaa, which puts z everywhere.
            xSimdRegRegImm(xSimd::PSHUFD, xmm(temp), xmm(t), u8(bc * 0x55));
            // r holds nothing yet and can serve as the clamp's scratch while temp holds the
            // operand.
            if (extraOverflow() && ft) svuClampSource(temp, r, 15);
        } else {
            xSimdRegMem(xSimdOp{0xf3, 0x10}, xmm(temp),
                        xMemOperand(uptr(svuFlagAddr(1, form == Form::Q ? REG_Q : REG_I))));
            xShufpsRegReg(xmm(temp), xmm(temp), 0);
        }
    }
    const bool vf0Broadcast = form == Form::Bc && ft == 0;
    // A register minus itself is 0 on the VU even for patterns x86 takes as infinity or NaN, where
    // SUBPS would give a NaN.
    if (op == Op::Sub && form == Form::Vector && fs == ft) {
        // Adding 0 is replaced by a copy of Fs, which keeps its bit pattern.
        xSimdRegReg(xSimd::XOR.PS, xmm(r), xmm(r));
    } else if (vf0Broadcast && bc != 3 && op == Op::Add) {
        if (fs == 0)
            xMovPackedLoad(xSimd::MOVAPS, xmm(r), xMemOperand(&vf0));
        else
            movaps(r, s);
    } else if (vf0Broadcast && bc != 3 && op == Op::Mul) {
        // A product with 0 is emitted as plain zero, since MULPS would turn infinity times 0 into
        // a NaN.
        xSimdRegReg(xSimd::XOR.PS, xmm(r), xmm(r));
    } else if (vf0Broadcast && bc != 3 && op == Op::Madd) {
        // The product is 0, so the result is the accumulator itself.
        movaps(r, a);
    } else {
        if (fs == 0)
            xMovPackedLoad(xSimd::MOVAPS, xmm(r), xMemOperand(&vf0));
        else
            movaps(r, s);
        switch (op) {
        case Op::Add:
            xSimdRegReg(xSimd::ADD.PS, xmm(r), xmm(b));
            break;
        case Op::Sub:
            xSimdRegReg(xSimd::SUB.PS, xmm(r), xmm(b));
            break;
        case Op::Mul:
            xSimdRegReg(xSimd::MUL.PS, xmm(r), xmm(b));
            break;
        case Op::Madd:
        case Op::Msub:
            xSimdRegReg(xSimd::MUL.PS, xmm(r), xmm(b));
            // An infinite product added to an accumulator of the opposite infinity would give a
            // NaN, so the product is clamped before the add.
            if (extraOverflow()) svuClampResultInPlace(r, 15);
            // ACC - product as ACC + (-product): the negation is exact.
            if (op == Op::Msub) withConst(xSimd::XOR.PS, r, signMask);
            xSimdRegReg(xSimd::ADD.PS, xmm(r), xmm(a));
            break;
        }
    }
    // The merge comes after the last use of b: dst may be temp, which can hold that operand.
    // genFlags follows, since it clamps dst in place and tests what was merged.
    if (dst != r) svuMergeRegs(dst, r, m);
    genFlags(vu, dst, info);
}

// Fixes the operation, the form and the target at compile time, so that each combination is a
// plain function with the signature the tables hold.
template <Op op, Form form, bool acc> void arithGen(VuCoreState& vu, u32 info)
{
    arith(vu, info, op, form, acc);
}

// ---------------------------------------------------------------------------------------
// MAX and MINI: ordered by bit pattern through doubles whose high words carry the sign.

void maxMini(VuCoreState& vu, u32 info, bool isMax, Form form)
{
    const u32 code = vu.currentWord;
    const int m = vuDest(code);
    // No flags: with Fd = 0 the result has no reader.
    if (m == 0 || vuFd(code) == 0) return;
    int s = svuInfoS(info);
    const int t = svuInfoT(info), temp = svuInfoTemp(info);
    const int d = svuInfoD(info);
    // The destination is written half by half: a source in it is copied first.
    Scratch sCopy(info, {s, t, d, temp});
    if (vuFs(code) == 0) {
        xMovPackedLoad(xSimd::MOVAPS, xmm(sCopy.reg), xMemOperand(&vf0));
        s = sCopy.reg;
    } else if (d == s) {
        movaps(sCopy.reg, s);
        s = sCopy.reg;
    }
    Scratch bReg(info, {s, t, d, temp, sCopy.reg});
    // B gets a register of its own, so writing x and y into d leaves z and w of the operand intact
    // even when d is also Ft.
    const int bsrc = bReg.reg;
    // The B operand's source lanes in bsrc.
    if ((form == Form::Vector || form == Form::Bc) && vuFt(code) == 0) {
        xMovPackedLoad(xSimd::MOVAPS, xmm(bsrc), xMemOperand(&vf0));
        if (form == Form::Bc) xSimdRegRegImm(xSimd::PSHUFD, xmm(bsrc), xmm(bsrc), u8((code & 3) * 0x55));
    } else if (form == Form::Vector) {
        movaps(bsrc, t);
    } else if (form == Form::Bc) {
        xSimdRegRegImm(xSimd::PSHUFD, xmm(bsrc), xmm(t), u8((code & 3) * 0x55));
    } else {
        xSimdRegMem(xSimdOp{0xf3, 0x10}, xmm(bsrc), xMemOperand(uptr(svuFlagAddr(1, REG_I))));
        xShufpsRegReg(xmm(bsrc), xmm(bsrc), 0);
    }
    const xSimdOp pick = isMax ? xSimd::MAX.PD : xSimd::MIN.PD;
    for (int half = 0; half < 2; ++half) {
        // The mask has x and y in its upper two bits and z and w in its lower two; within a half,
        // 2 means the first lane and 1 the second.
        const int lanes = half ? (m & 3) : (m >> 2);
        if (!lanes) continue;
        // 0x50 spreads the lanes to x, x, y, y and 0xfa to z, z, w, w, so each double has the same
        // lane in its low and high word.
        const u8 spread = half ? 0xfa : 0x50;
        xSimdRegRegImm(xSimd::PSHUFD, xmm(temp), xmm(s), spread);
        withConst(xSimd::PAND, temp, keyMask);
        withConst(xSimd::POR, temp, keyExponent);
        // The second operand: d is free to hold it only when d is neither source.
        Scratch other(info, {s, t, d, temp, bsrc, sCopy.reg});
        xSimdRegRegImm(xSimd::PSHUFD, xmm(other.reg), xmm(bsrc), spread);
        withConst(xSimd::PAND, other.reg, keyMask);
        withConst(xSimd::POR, other.reg, keyExponent);
        xSimdRegReg(pick, xmm(temp), xmm(other.reg));
        // Gathers words 0 and 2, the low words of the two doubles, where the full float patterns
        // are.
        xSimdRegRegImm(xSimd::PSHUFD, xmm(temp), xmm(temp), 0x88);
        // Lanes 0 and 1 of temp hold this half's results.
        if (half == 0) {
            if (lanes == 3)
                xSimdRegReg(xSimdOp{0xf2, 0x10}, xmm(d), xmm(temp));
            else if (lanes == 2)
                xSimdRegReg(xSimdOp{0xf3, 0x10}, xmm(d), xmm(temp));
            else {
                // For y alone, d's old x is first put into temp, so the 64-bit move writes it back
                // unchanged.
                xSimdRegReg(xSimdOp{0xf3, 0x10}, xmm(temp), xmm(d));
                xSimdRegReg(xSimdOp{0xf2, 0x10}, xmm(d), xmm(temp));
            }
        } else {
            if (lanes == 3) {
                // Keeps x and y of d and fills z and w from lanes 0 and 1 of temp.
                xShufpsRegReg(xmm(d), xmm(temp), 0x44);
            } else if (lanes == 2) {
                // z only: temp = (z', w of d).
                xShufpsRegReg(xmm(temp), xmm(d), 0xf0);
                xShufpsRegReg(xmm(d), xmm(temp), 0x84);
            } else {
                // For w alone, temp becomes (z', w', z of d, z of d); the second shuffle then
                // takes d's x and y, the old z from lane 2 and w' from lane 1.
                xShufpsRegReg(xmm(temp), xmm(d), 0xa4);
                xShufpsRegReg(xmm(d), xmm(temp), 0x64);
            }
        }
    }
}

template <bool isMax, Form form> void maxMiniGen(VuCoreState& vu, u32 info)
{
    maxMini(vu, info, isMax, form);
}

// ---------------------------------------------------------------------------------------
// ABS, ITOF, FTOI

// dst = VF[fs], from its register or, for VF0, the constant.
void loadSource(int dst, int s, u32 fs)
{
    if (fs == 0)
        xMovPackedLoad(xSimd::MOVAPS, xmm(dst), xMemOperand(&vf0));
    else
        movaps(dst, s);
}

// The result goes to Ft, not Fd. It is formed in temp and merged, so lanes outside the mask
// survive; no flags are set, so Ft = 0 or an empty mask needs no code.
void svuRecU_ABS(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int m = vuDest(code);
    if (vuFt(code) == 0 || m == 0) return;
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    loadSource(temp, s, vuFs(code));
    withConst(xSimd::AND.PS, temp, absAll);
    svuMergeRegs(t, temp, m);
}

// Converts integers with 0, 4, 12 or 15 fraction bits for scale 0 to 3. With scale 1 the integer
// 24 becomes 24.0 and then 24 / 16 = 1.5.
template <int scale> void svuRecU_ITOF(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int m = vuDest(code);
    if (vuFt(code) == 0 || m == 0) return;
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    loadSource(temp, s, vuFs(code));
    xSimdRegReg(xSimdOp{0x00, 0x5b}, xmm(temp), xmm(temp)); // CVTDQ2PS
    if (scale) withConst(xSimd::MUL.PS, temp, itofScale[scale]);
    if (overflow()) {
        withConst(xSimd::MIN.PS, temp, plusMax);
        withConst(xSimd::MAX.PS, temp, minusMax);
    }
    svuMergeRegs(t, temp, m);
    xmmSlots[t].mode |= regModeWrite;
}

// Scales, truncates toward zero and saturates. With scale 1, 1.5 becomes 24. Out of range, 3e9
// ends as 0x7fffffff and -3e9 as 0x80000000.
template <int scale> void svuRecU_FTOI(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int m = vuDest(code);
    if (vuFt(code) == 0 || m == 0) return;
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    Scratch r(info, {s, t, temp});
    Scratch s2(info, {s, t, temp, r.reg});
    loadSource(r.reg, s, vuFs(code));
    if (scale) withConst(xSimd::MUL.PS, r.reg, ftoiScale[scale]);
    if (overflow()) {
        // MINPS returns its second operand when the first is a NaN, so such a pattern becomes the
        // largest float here and overflows in the conversion.
        withConst(xSimd::MIN.PS, r.reg, plusMax);
        withConst(xSimd::MAX.PS, r.reg, minusMax);
    }
    xSimdRegReg(xSimdOp{0xf3, 0x5b}, xmm(r.reg), xmm(r.reg)); // CVTTPS2DQ
    // A positive value that overflowed came out as 0x80000000: one less makes it 0x7FFFFFFF.
    loadSource(temp, s, vuFs(code));
    // With the sign inverted, the arithmetic shift gives -1 for positive sources and 0 for
    // negative ones. The sign is taken from the source, since the converted value has lost it.
    withConst(xSimd::PXOR, temp, signMask);
    xSimdShiftImmXMM(xSimd::PSRA.D, xmm(temp), 31);
    movaps(s2.reg, r.reg);
    // Finds the lanes that came out as 0x80000000. The AND leaves -1 only where the source was
    // positive too, so negative overflow keeps the smallest integer.
    withConst(xSimd::PCMPEQD, s2.reg, signMask);
    xSimdRegReg(xSimd::AND.PS, xmm(temp), xmm(s2.reg));
    xSimdRegReg(xSimd::PADDD, xmm(r.reg), xmm(temp));
    svuMergeRegs(t, r.reg, m);
}

// ---------------------------------------------------------------------------------------
// CLIP: Fs.xyz against |Ft.w|; the clip word keeps four judgements of six bits.

void svuRecU_CLIP(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const u32 dest = svuFlagAddr(0, REG_CLIP);
    if (!dest) {
        MainConsole.WriteLine("skipping vu clip");
        return;
    }
    const u32 prev = svuFlagAddr(2, REG_CLIP);
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    const int dx = svuInfoD(info), ax = svuInfoAcc(info);
    // When the new word goes to another address, the previous one is stored into VI[REG_CLIP],
    // which then shows the state before this instruction.
    if (dest != u32(reinterpret_cast<uptr>(&vu.VI[REG_CLIP]))) {
        xMovRegMem(eax, xMem32(reinterpret_cast<const void*>(uptr(prev))));
        xMovMemReg(xMem32(&vu.VI[REG_CLIP]), eax);
    }
    // Byte registers are requested because the judgement is assembled with 8-bit operations.
    const int r1 = grabX86reg(-1, x86TypeTemp, 0, regModeWrite | regModeByte);
    const int r2 = grabX86reg(-1, x86TypeTemp, 1, regModeWrite | regModeByte);
    // CLIP writes neither Fd nor ACC, so their registers serve as scratch once released. The name
    // ax stands for an XMM number here and hides the x86 register; al and eax below are still the
    // real ones.
    if (xmmSlots[dx].inuse) releaseXMMslot(dx);
    if (xmmSlots[ax].inuse) releaseXMMslot(ax);
    if (vuFt(code)) {
        xSimdRegRegImm(xSimd::PSHUFD, xmm(temp), xmm(t), 0xff);
        withConst(xSimd::AND.PS, temp, absAll);
        movaps(dx, temp);
        // Setting the sign bit of |w| gives -|w|, the lower bound.
        withConst(xSimd::OR.PS, dx, signMask);
    } else {
        xMovPackedLoad(xSimd::MOVAPS, xmm(temp), xMemOperand(&plusOne));
        xMovPackedLoad(xSimd::MOVAPS, xmm(dx), xMemOperand(&minusOne));
    }
    xMovRegMem(eax, xMem32(reinterpret_cast<const void*>(uptr(prev))));
    // Not (-|w| <= s) marks the lanes below the lower bound, and |w| < s in the next line those
    // above the upper one.
    xCmppsRegRegPred(xCmpNLE, xmm(dx), xmm(s));
    xCmppsRegRegPred(xCmpLT, xmm(temp), xmm(s));
    xShiftRegImm(xSHL, eax, 6);
    movaps(ax, temp);
    // Interleaving yields above x, below x, above y, below y, so MOVMSKPS returns four flags
    // already in clip order; the high halves do the same for z and w.
    xSimdRegReg(xSimd::UNPCKLPS, xmm(temp), xmm(dx));
    xSimdRegReg(xSimd::UNPCKHPS, xmm(ax), xmm(dx));
    xSimdRegReg(xSimd::MOVMSKPS, xHostReg32(r2), xmm(temp));
    xSimdRegReg(xSimd::MOVMSKPS, xHostReg32(r1), xmm(ax));
    // Drops the two w flags, which the clip word does not have.
    xAluRegImm(xAND, xHostReg8(r1), 3);
    xShiftRegImm(xSHL, xHostReg8(r1), 4);
    xAluRegReg(xOR, al, xHostReg8(r1));
    xAluRegImm(xAND, xHostReg8(r2), 0x0f);
    xAluRegReg(xOR, al, xHostReg8(r2));
    // Four judgements of six bits make 24; the oldest one, shifted above them, falls away.
    xAluRegImm(xAND, eax, 0x00ffffff);
    xMovMemReg(xMem32(reinterpret_cast<const void*>(uptr(dest))), eax);
    releaseX86slot(r1);
    releaseX86slot(r2);
}

// ---------------------------------------------------------------------------------------
// OPMULA and OPMSUB: x, y, z of the cross-product halves, w kept.

template <bool msub> void svuRecU_OP(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info), a = svuInfoAcc(info);
    const int dst = msub ? destination(vu, info, false) : a;
    if (extraOverflow()) {
        // 14 is the mask of x, y and z, the lanes that take part.
        svuClampSource(s, temp, 14);
        svuClampSource(t, temp, 14);
    }
    // Fs is copied before Ft is shuffled in place, so both may be the same register.
    movaps(temp, s);
    // 0xd2 orders Ft as z, x, y and 0xc9 orders the copy of Fs as y, z, x; w stays in place in
    // both.
    xShufpsRegReg(xmm(t), xmm(t), 0xd2);
    xShufpsRegReg(xmm(temp), xmm(temp), 0xc9);
    xSimdRegReg(xSimd::MUL.PS, xmm(temp), xmm(t));
    if (msub) {
        withConst(xSimd::XOR.PS, temp, signMask);
        xSimdRegReg(xSimd::ADD.PS, xmm(temp), xmm(a));
    }
    // Ft was rotated in its own register; this second rotation completes the turn and restores x,
    // y, z.
    xShufpsRegReg(xmm(t), xmm(t), 0xc9);
    // If dst is temp, the product is already there for the flags.
    if (dst != temp) svuMergeRegs(dst, temp, 14);
    genFlags(vu, dst, info);
}

void svuRecU_NOP(VuCoreState&, u32) {}

// Fills the two dispatch tables. The low two bits of the instruction are part of the index, so
// four neighbouring entries, or the four rows of the second table, can share a broadcast
// generator, which reads the lane from the word itself. Entries that get no value here keep what
// they held.
void fillUpperTables()
{
    SvuTranslator* u = svuUpperTable;
    u[0] = u[1] = u[2] = u[3] = arithGen<Op::Add, Form::Bc, false>;
    u[4] = u[5] = u[6] = u[7] = arithGen<Op::Sub, Form::Bc, false>;
    u[8] = u[9] = u[10] = u[11] = arithGen<Op::Madd, Form::Bc, false>;
    u[12] = u[13] = u[14] = u[15] = arithGen<Op::Msub, Form::Bc, false>;
    u[16] = u[17] = u[18] = u[19] = maxMiniGen<true, Form::Bc>;
    u[20] = u[21] = u[22] = u[23] = maxMiniGen<false, Form::Bc>;
    u[24] = u[25] = u[26] = u[27] = arithGen<Op::Mul, Form::Bc, false>;
    u[28] = arithGen<Op::Mul, Form::Q, false>;
    u[29] = maxMiniGen<true, Form::I>;
    u[30] = arithGen<Op::Mul, Form::I, false>;
    u[31] = maxMiniGen<false, Form::I>;
    u[32] = arithGen<Op::Add, Form::Q, false>;
    u[33] = arithGen<Op::Madd, Form::Q, false>;
    u[34] = arithGen<Op::Add, Form::I, false>;
    u[35] = arithGen<Op::Madd, Form::I, false>;
    u[36] = arithGen<Op::Sub, Form::Q, false>;
    u[37] = arithGen<Op::Msub, Form::Q, false>;
    u[38] = arithGen<Op::Sub, Form::I, false>;
    u[39] = arithGen<Op::Msub, Form::I, false>;
    u[40] = arithGen<Op::Add, Form::Vector, false>;
    u[41] = arithGen<Op::Madd, Form::Vector, false>;
    u[42] = arithGen<Op::Mul, Form::Vector, false>;
    u[43] = maxMiniGen<true, Form::Vector>;
    u[44] = arithGen<Op::Sub, Form::Vector, false>;
    u[45] = arithGen<Op::Msub, Form::Vector, false>;
    u[46] = svuRecU_OP<true>;
    u[47] = maxMiniGen<false, Form::Vector>;
    auto& fd = svuUpperFdTable;
    for (int bc = 0; bc < 4; ++bc) {
        fd[bc][0] = arithGen<Op::Add, Form::Bc, true>;
        fd[bc][1] = arithGen<Op::Sub, Form::Bc, true>;
        fd[bc][2] = arithGen<Op::Madd, Form::Bc, true>;
        fd[bc][3] = arithGen<Op::Msub, Form::Bc, true>;
        fd[bc][6] = arithGen<Op::Mul, Form::Bc, true>;
    }
    // In columns 4 and 5 the row selects the fixed-point scale instead of a broadcast lane.
    fd[0][4] = svuRecU_ITOF<0>;
    fd[1][4] = svuRecU_ITOF<1>;
    fd[2][4] = svuRecU_ITOF<2>;
    fd[3][4] = svuRecU_ITOF<3>;
    fd[0][5] = svuRecU_FTOI<0>;
    fd[1][5] = svuRecU_FTOI<1>;
    fd[2][5] = svuRecU_FTOI<2>;
    fd[3][5] = svuRecU_FTOI<3>;
    // From column 7 on, the row selects the operation or the operand form.
    fd[0][7] = arithGen<Op::Mul, Form::Q, true>;
    fd[1][7] = svuRecU_ABS;
    fd[2][7] = arithGen<Op::Mul, Form::I, true>;
    fd[3][7] = svuRecU_CLIP;
    fd[0][8] = arithGen<Op::Add, Form::Q, true>;
    fd[1][8] = arithGen<Op::Madd, Form::Q, true>;
    fd[2][8] = arithGen<Op::Add, Form::I, true>;
    fd[3][8] = arithGen<Op::Madd, Form::I, true>;
    fd[0][9] = arithGen<Op::Sub, Form::Q, true>;
    fd[1][9] = arithGen<Op::Msub, Form::Q, true>;
    fd[2][9] = arithGen<Op::Sub, Form::I, true>;
    fd[3][9] = arithGen<Op::Msub, Form::I, true>;
    fd[0][10] = arithGen<Op::Add, Form::Vector, true>;
    fd[1][10] = arithGen<Op::Madd, Form::Vector, true>;
    fd[2][10] = arithGen<Op::Mul, Form::Vector, true>;
    fd[0][11] = arithGen<Op::Sub, Form::Vector, true>;
    fd[1][11] = arithGen<Op::Msub, Form::Vector, true>;
    fd[2][11] = svuRecU_OP<false>;
    fd[3][11] = svuRecU_NOP;
}
} // namespace

// The one function here visible outside; it must run before a translator is looked up in either
// table.
void svuFillUpperTables()
{
    fillUpperTables();
}
