/*
 * Executes the upper-word operations of both vector units: arithmetic, minimum and maximum,
 * conversions, ABS and CLIP. Each handler is a thin wrapper that fixes the formula, the second
 * operand and the destination as template arguments of a few shared bodies, leaving register
 * numbers and field mask to be decoded at run time. The arithmetic bodies normally clamp their
 * inputs, compute in double, round to single, and update MAC field by field and status last. The
 * low six bits of currentWord pick an entry of the unit's main table, and four of those entries
 * lead on to an extension table.
 */
#include "core/vu/VuUpper.h"

#include "SystemBase/CoreConfig.h"
#include "core/vu/VuFields.h"
#include "core/vu/VuFloat.h"

namespace
{

// Bit 3 x ... bit 0 w.
bool written(u32 dest, u32 field)
{
    // dest 0b1010 selects x (8 >> 0) and z (8 >> 2).
    return dest & (8u >> field);
}
// Field x sits highest in each group of four MAC bits.
u32 shiftOf(u32 field)
{
    return 3 - field;
}

double clamped(u32 bits)
{
    return vuFloatClamp(bits);
}

enum class Formula { Add, Sub, Mul, Madd, Msub };

// The product is exact in double, so the multiply-add forms round only their final sum.
template <Formula F> double combine(double acc, double a, double b)
{
    switch (F) {
    case Formula::Add:
        return a + b;
    case Formula::Sub:
        return a - b;
    case Formula::Mul:
        // Two 24-bit significands multiply into at most 48 bits, and a double keeps 53.
        return a * b;
    case Formula::Madd:
        return acc + a * b;
    case Formula::Msub:
        return acc - a * b;
    }
    return 0;
}

// The other formulas get 0.0 for acc, so ACC is neither read nor clamped for them.
constexpr bool readsAcc(Formula f)
{
    return f == Formula::Madd || f == Formula::Msub;
}

// The second operand: ft field by field, one field of ft for every field, or I or Q.
enum class Second { Vector, X, Y, Z, W, I, Q };

constexpr bool broadcast(Second s)
{
    return s == Second::X || s == Second::Y || s == Second::Z || s == Second::W;
}
// Relies on X, Y, Z and W standing together in that order: Z gives 3 - 1 = 2, the index of z in
// UL. Valid only when broadcast(s) holds; Vector would wrap below zero.
constexpr u32 broadcastField(Second s)
{
    return static_cast<u32>(s) - static_cast<u32>(Second::X);
}

enum class Target { Fd, Acc };
enum class Hack { Off, AddSub };

// Only fd, fs, ft and the mask are decoded: the form and the unit are the template's. fd 0 is
// a scratch vector, so its flags still change while VF00 keeps its value. A broadcast field is
// read before any field is written, so fd may name ft.
template <VuCoreState& vu, Formula Op, Second From, Target To, Hack H = Hack::Off> void arithmetic()
{
    const u32 w = vu.currentWord;
    VuVector scratch;
    // out may be the same register as fs or ft, and MADDA reads the ACC it writes. Field f is
    // computed from the old field f before it is stored, so the order of the fields does not
    // matter.
    VuVector& out = To == Target::Acc ? vu.ACC : (vuFd(w) ? vu.VF[vuFd(w)] : scratch);
    const VuVector& fs = vu.VF[vuFs(w)];
    const VuVector& ft = vu.VF[vuFt(w)];
    const u32 dest = vuDest(w);
    u32 bc = 0;
    if (broadcast(From)) bc = vuFloatClampBits(ft.UL[broadcastField(From)]);
    const bool hack = H == Hack::AddSub && coreConfig.Gamefixes.VuAddSubHack;
    for (u32 f = 0; f < 4; ++f) {
        const u32 shift = shiftOf(f);
        if (!written(dest, f)) {
            // An unselected field keeps its value but has its MAC bits cleared, so the status
            // taken after the loop reflects only the fields this operation wrote.
            vuClearMacField(vu, shift);
            continue;
        }
        u32 second = bc;
        if (From == Second::Vector) second = ft.UL[f];
        if (From == Second::I) second = vu.VI[REG_I].UL;
        if (From == Second::Q) second = vu.VI[REG_Q].UL;
        u32 result;
        if (hack) {
            // Takes the raw patterns of fs and the second operand, with no clamp here, and does
            // not consult Op, so only an Add handler may pass Hack::AddSub.
            result = bitCast<u32>(vuFloatAddHack(fs.UL[f], second));
        } else {
            const double acc = readsAcc(Op) ? clamped(vu.ACC.UL[f]) : 0.0;
            result = vuRoundToSingle(combine<Op>(acc, clamped(fs.UL[f]), clamped(second)));
        }
        // The field receives the helper's return value, not result directly, so the flags and the
        // stored pattern come from the same call.
        out.UL[f] = vuUpdateMacField(vu, shift, result);
    }
    vuUpdateStatusFromMac(vu);
}

// x = y * z, y = z * x, z = x * y of fs and ft, all six read first; dest is not consulted and
// w, value and MAC bits, stays as it was.
template <VuCoreState& vu, Target To> void outerProduct()
{
    const u32 w = vu.currentWord;
    // Unlike in arithmetic, each result mixes fields: y needs ft.x and z needs fs.x, so writing x
    // first into a register shared with ft or fs would spoil them.
    double fs[3], ft[3];
    for (u32 f = 0; f < 3; ++f) {
        fs[f] = clamped(vu.VF[vuFs(w)].UL[f]);
        ft[f] = clamped(vu.VF[vuFt(w)].UL[f]);
    }
    VuVector scratch;
    VuVector& out = To == Target::Acc ? vu.ACC : (vuFd(w) ? vu.VF[vuFd(w)] : scratch);
    for (u32 f = 0; f < 3; ++f) {
        // f = 2 gives z = fs[0] * ft[1]. OPMULA of a, b followed by OPMSUB of b, a yields the
        // cross product: for a = (1, 0, 0) and b = (0, 1, 0), ACC.z becomes 1 * 1 and fd.z becomes
        // 1 - 0 * 0 = 1.
        const double product = fs[(f + 1) % 3] * ft[(f + 2) % 3];
        const double result = To == Target::Acc ? product : clamped(vu.ACC.UL[f]) - product;
        out.UL[f] = vuUpdateMacField(vu, shiftOf(f), vuRoundToSingle(result));
    }
    vuUpdateStatusFromMac(vu);
}

enum class Pick { Min, Max };

// Raw patterns, no clamp and no flags; with fd 0 nothing at all happens.
template <VuCoreState& vu, Pick P, Second From> void minMax()
{
    const u32 w = vu.currentWord;
    if (vuFd(w) == 0) return;
    VuVector& out = vu.VF[vuFd(w)];
    const VuVector& fs = vu.VF[vuFs(w)];
    const VuVector& ft = vu.VF[vuFt(w)];
    const u32 dest = vuDest(w);
    u32 bc = 0;
    if (broadcast(From)) bc = ft.UL[broadcastField(From)];
    for (u32 f = 0; f < 4; ++f) {
        if (!written(dest, f)) continue;
        u32 second = bc;
        if (From == Second::Vector) second = ft.UL[f];
        if (From == Second::I) second = vu.VI[REG_I].UL;
        out.UL[f] = P == Pick::Max ? vuFloatMaxBits(fs.UL[f], second) : vuFloatMinBits(fs.UL[f], second);
    }
}

// ITOF, FTOI and ABS: ft = op(fs) field by field, nothing at all with ft 0, no flags.
template <VuCoreState& vu, typename Op> void convert(Op op)
{
    const u32 w = vu.currentWord;
    if (vuFt(w) == 0) return;
    VuVector& ft = vu.VF[vuFt(w)];
    const VuVector& fs = vu.VF[vuFs(w)];
    const u32 dest = vuDest(w);
    for (u32 f = 0; f < 4; ++f) {
        if (written(dest, f)) ft.UL[f] = op(fs.UL[f]);
    }
}

// Fraction is the number of fraction bits in the fixed-point format: 4 gives 16, 12 gives 4096, 15
// gives 32768.
template <int Fraction> constexpr double scaleOf()
{
    return static_cast<double>(1u << Fraction);
}

// Scaling by a power of two is exact; the one rounding is to single.
template <VuCoreState& vu, int Fraction> void itof()
{
    convert<vu>([](u32 bits) {
        // ITOF4 of 24 is 24 / 16 = 1.5. An s32 can need up to 31 significant bits, which a double
        // holds and a single does not, hence the rounding at the end.
        return vuRoundToSingle(static_cast<double>(static_cast<s32>(bits)) / scaleOf<Fraction>());
    });
}

// Out of the signed range is 0x80000000 for either sign. The range is tested on the exponent
// before the conversion, which C++ leaves undefined there: from 2^(31 - Fraction) up the
// scaled magnitude is 2^31 or more (and -2^31 itself is 0x80000000 anyway).
template <VuCoreState& vu, int Fraction> void ftoi()
{
    convert<vu>([](u32 bits) {
        const u32 value = vuFloatClampBits(bits);
        // The bound is an exponent field in its place at bit 23. For FTOI4 it is 127 + 27 = 154,
        // that is 2^27, and 2^27 * 16 = 2^31.
        if (VuFloat::exponent(value) >= (127u + 31 - Fraction) << 23) return 0x80000000u;
        // The conversion truncates toward zero: FTOI4 turns 1.99 (31.84 scaled) into 31 and -1.99
        // into -31.
        return static_cast<u32>(static_cast<s32>(bitCast<float>(value) * scaleOf<Fraction>()));
    });
}

template <VuCoreState& vu> void vuOpABS()
{
    // The sign bit is dropped after the clamp, so the magnitude stored is that of the clamped
    // value: -2.5 becomes 2.5.
    convert<vu>([](u32 bits) { return vuFloatClampBits(bits) & VuFloat::magnitudeBits; });
}

// Judges fs.xyz against |ft.w| into the newest six bits of a four-deep history; the history is
// nextClipFlags, and VI[REG_CLIP] gets the new word at once.
template <VuCoreState& vu> void vuOpCLIP()
{
    const u32 w = vu.currentWord;
    const VuVector& fs = vu.VF[vuFs(w)];
    const float limit = bitCast<float>(vuFloatClampBits(vu.VF[vuFt(w)].UL[3]) & VuFloat::magnitudeBits);
    u32 clip = vu.nextClipFlags << 6;
    for (u32 f = 0; f < 3; ++f) {
        const float value = vuFloatClamp(fs.UL[f]);
        // Each axis has a bit for above and then one for below: x 0 and 1, y 2 and 3, z 4 and 5.
        // With limit 3, fs = (5, -7, 0) adds 1 and 8, so an earlier history of 0x01 becomes 0x49.
        // A value equal to the limit sets neither bit.
        if (value > limit) clip |= 1u << (2 * f);
        if (value < -limit) clip |= 2u << (2 * f);
    }
    // Four groups of six bits are kept. The shift pushed the oldest judgement into bits 24-29,
    // which are dropped here.
    clip &= 0xffffff;
    vu.nextClipFlags = clip;
    vu.VI[REG_CLIP].UL = clip;
}

// Touches nothing, flags included, so MAC and status keep what the previous operation left.
template <VuCoreState& vu> void vuOpNOP() {}
// Every unassigned entry.
template <VuCoreState& vu> void vuOpUndefined() {}

using F = Formula;
using S = Second;
using T = Target;

// One handler per table entry, bound to its unit by the template argument.
// clang-format off
template <VuCoreState& vu> void vuOpADDx() { arithmetic<vu, F::Add, S::X, T::Fd>(); }
template <VuCoreState& vu> void vuOpADDy() { arithmetic<vu, F::Add, S::Y, T::Fd>(); }
template <VuCoreState& vu> void vuOpADDz() { arithmetic<vu, F::Add, S::Z, T::Fd>(); }
template <VuCoreState& vu> void vuOpADDw() { arithmetic<vu, F::Add, S::W, T::Fd>(); }
template <VuCoreState& vu> void vuOpSUBx() { arithmetic<vu, F::Sub, S::X, T::Fd>(); }
template <VuCoreState& vu> void vuOpSUBy() { arithmetic<vu, F::Sub, S::Y, T::Fd>(); }
template <VuCoreState& vu> void vuOpSUBz() { arithmetic<vu, F::Sub, S::Z, T::Fd>(); }
template <VuCoreState& vu> void vuOpSUBw() { arithmetic<vu, F::Sub, S::W, T::Fd>(); }
template <VuCoreState& vu> void vuOpMADDx() { arithmetic<vu, F::Madd, S::X, T::Fd>(); }
template <VuCoreState& vu> void vuOpMADDy() { arithmetic<vu, F::Madd, S::Y, T::Fd>(); }
template <VuCoreState& vu> void vuOpMADDz() { arithmetic<vu, F::Madd, S::Z, T::Fd>(); }
template <VuCoreState& vu> void vuOpMADDw() { arithmetic<vu, F::Madd, S::W, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUBx() { arithmetic<vu, F::Msub, S::X, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUBy() { arithmetic<vu, F::Msub, S::Y, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUBz() { arithmetic<vu, F::Msub, S::Z, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUBw() { arithmetic<vu, F::Msub, S::W, T::Fd>(); }
// These go through minMax, so unlike their neighbours they leave MAC and status as they were.
template <VuCoreState& vu> void vuOpMAXx() { minMax<vu, Pick::Max, S::X>(); }
template <VuCoreState& vu> void vuOpMAXy() { minMax<vu, Pick::Max, S::Y>(); }
template <VuCoreState& vu> void vuOpMAXz() { minMax<vu, Pick::Max, S::Z>(); }
template <VuCoreState& vu> void vuOpMAXw() { minMax<vu, Pick::Max, S::W>(); }
template <VuCoreState& vu> void vuOpMINIx() { minMax<vu, Pick::Min, S::X>(); }
template <VuCoreState& vu> void vuOpMINIy() { minMax<vu, Pick::Min, S::Y>(); }
template <VuCoreState& vu> void vuOpMINIz() { minMax<vu, Pick::Min, S::Z>(); }
template <VuCoreState& vu> void vuOpMINIw() { minMax<vu, Pick::Min, S::W>(); }
template <VuCoreState& vu> void vuOpMULx() { arithmetic<vu, F::Mul, S::X, T::Fd>(); }
template <VuCoreState& vu> void vuOpMULy() { arithmetic<vu, F::Mul, S::Y, T::Fd>(); }
template <VuCoreState& vu> void vuOpMULz() { arithmetic<vu, F::Mul, S::Z, T::Fd>(); }
template <VuCoreState& vu> void vuOpMULw() { arithmetic<vu, F::Mul, S::W, T::Fd>(); }
template <VuCoreState& vu> void vuOpMULq() { arithmetic<vu, F::Mul, S::Q, T::Fd>(); }
template <VuCoreState& vu> void vuOpMAXi() { minMax<vu, Pick::Max, S::I>(); }
template <VuCoreState& vu> void vuOpMULi() { arithmetic<vu, F::Mul, S::I, T::Fd>(); }
template <VuCoreState& vu> void vuOpMINIi() { minMax<vu, Pick::Min, S::I>(); }
template <VuCoreState& vu> void vuOpADDq() { arithmetic<vu, F::Add, S::Q, T::Fd>(); }
template <VuCoreState& vu> void vuOpMADDq() { arithmetic<vu, F::Madd, S::Q, T::Fd>(); }
// The only entry that can take the alternative adder, and only with the game fix on; ADDq, ADDAi
// and SUBi keep the usual clamp and rounding.
template <VuCoreState& vu> void vuOpADDi() { arithmetic<vu, F::Add, S::I, T::Fd, Hack::AddSub>(); }
template <VuCoreState& vu> void vuOpMADDi() { arithmetic<vu, F::Madd, S::I, T::Fd>(); }
template <VuCoreState& vu> void vuOpSUBq() { arithmetic<vu, F::Sub, S::Q, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUBq() { arithmetic<vu, F::Msub, S::Q, T::Fd>(); }
template <VuCoreState& vu> void vuOpSUBi() { arithmetic<vu, F::Sub, S::I, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUBi() { arithmetic<vu, F::Msub, S::I, T::Fd>(); }
template <VuCoreState& vu> void vuOpADD() { arithmetic<vu, F::Add, S::Vector, T::Fd>(); }
template <VuCoreState& vu> void vuOpMADD() { arithmetic<vu, F::Madd, S::Vector, T::Fd>(); }
template <VuCoreState& vu> void vuOpMUL() { arithmetic<vu, F::Mul, S::Vector, T::Fd>(); }
template <VuCoreState& vu> void vuOpMAX() { minMax<vu, Pick::Max, S::Vector>(); }
template <VuCoreState& vu> void vuOpSUB() { arithmetic<vu, F::Sub, S::Vector, T::Fd>(); }
template <VuCoreState& vu> void vuOpMSUB() { arithmetic<vu, F::Msub, S::Vector, T::Fd>(); }
template <VuCoreState& vu> void vuOpOPMSUB() { outerProduct<vu, T::Fd>(); }
template <VuCoreState& vu> void vuOpMINI() { minMax<vu, Pick::Min, S::Vector>(); }

// With Target::Acc the result goes to ACC and fd is never looked at; in these words bits 6-10
// choose the table entry.
template <VuCoreState& vu> void vuOpADDAx() { arithmetic<vu, F::Add, S::X, T::Acc>(); }
template <VuCoreState& vu> void vuOpADDAy() { arithmetic<vu, F::Add, S::Y, T::Acc>(); }
template <VuCoreState& vu> void vuOpADDAz() { arithmetic<vu, F::Add, S::Z, T::Acc>(); }
template <VuCoreState& vu> void vuOpADDAw() { arithmetic<vu, F::Add, S::W, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBAx() { arithmetic<vu, F::Sub, S::X, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBAy() { arithmetic<vu, F::Sub, S::Y, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBAz() { arithmetic<vu, F::Sub, S::Z, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBAw() { arithmetic<vu, F::Sub, S::W, T::Acc>(); }
// MADDA and MSUBA both read and replace ACC, so a run of them accumulates: MULAx, MADDAy, MADDAz
// and a closing MADDw sum four products, as in a matrix by vector transform. ACC is rounded to
// single at each step.
template <VuCoreState& vu> void vuOpMADDAx() { arithmetic<vu, F::Madd, S::X, T::Acc>(); }
template <VuCoreState& vu> void vuOpMADDAy() { arithmetic<vu, F::Madd, S::Y, T::Acc>(); }
template <VuCoreState& vu> void vuOpMADDAz() { arithmetic<vu, F::Madd, S::Z, T::Acc>(); }
template <VuCoreState& vu> void vuOpMADDAw() { arithmetic<vu, F::Madd, S::W, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBAx() { arithmetic<vu, F::Msub, S::X, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBAy() { arithmetic<vu, F::Msub, S::Y, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBAz() { arithmetic<vu, F::Msub, S::Z, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBAw() { arithmetic<vu, F::Msub, S::W, T::Acc>(); }
template <VuCoreState& vu> void vuOpITOF0() { itof<vu, 0>(); }
template <VuCoreState& vu> void vuOpITOF4() { itof<vu, 4>(); }
template <VuCoreState& vu> void vuOpITOF12() { itof<vu, 12>(); }
template <VuCoreState& vu> void vuOpITOF15() { itof<vu, 15>(); }
template <VuCoreState& vu> void vuOpFTOI0() { ftoi<vu, 0>(); }
template <VuCoreState& vu> void vuOpFTOI4() { ftoi<vu, 4>(); }
template <VuCoreState& vu> void vuOpFTOI12() { ftoi<vu, 12>(); }
template <VuCoreState& vu> void vuOpFTOI15() { ftoi<vu, 15>(); }
template <VuCoreState& vu> void vuOpMULAx() { arithmetic<vu, F::Mul, S::X, T::Acc>(); }
template <VuCoreState& vu> void vuOpMULAy() { arithmetic<vu, F::Mul, S::Y, T::Acc>(); }
template <VuCoreState& vu> void vuOpMULAz() { arithmetic<vu, F::Mul, S::Z, T::Acc>(); }
template <VuCoreState& vu> void vuOpMULAw() { arithmetic<vu, F::Mul, S::W, T::Acc>(); }
template <VuCoreState& vu> void vuOpMULAq() { arithmetic<vu, F::Mul, S::Q, T::Acc>(); }
template <VuCoreState& vu> void vuOpMULAi() { arithmetic<vu, F::Mul, S::I, T::Acc>(); }
template <VuCoreState& vu> void vuOpADDAq() { arithmetic<vu, F::Add, S::Q, T::Acc>(); }
template <VuCoreState& vu> void vuOpMADDAq() { arithmetic<vu, F::Madd, S::Q, T::Acc>(); }
template <VuCoreState& vu> void vuOpADDAi() { arithmetic<vu, F::Add, S::I, T::Acc>(); }
template <VuCoreState& vu> void vuOpMADDAi() { arithmetic<vu, F::Madd, S::I, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBAq() { arithmetic<vu, F::Sub, S::Q, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBAq() { arithmetic<vu, F::Msub, S::Q, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBAi() { arithmetic<vu, F::Sub, S::I, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBAi() { arithmetic<vu, F::Msub, S::I, T::Acc>(); }
template <VuCoreState& vu> void vuOpADDA() { arithmetic<vu, F::Add, S::Vector, T::Acc>(); }
template <VuCoreState& vu> void vuOpMADDA() { arithmetic<vu, F::Madd, S::Vector, T::Acc>(); }
template <VuCoreState& vu> void vuOpMULA() { arithmetic<vu, F::Mul, S::Vector, T::Acc>(); }
template <VuCoreState& vu> void vuOpSUBA() { arithmetic<vu, F::Sub, S::Vector, T::Acc>(); }
template <VuCoreState& vu> void vuOpMSUBA() { arithmetic<vu, F::Msub, S::Vector, T::Acc>(); }
template <VuCoreState& vu> void vuOpOPMULA() { outerProduct<vu, T::Acc>(); }
// clang-format on

template <VuCoreState& vu> const VuUpperTables& upperTablesOf()
{
    // Looked up when the handler runs, because the dispatcher is itself an entry of the table it
    // needs, and that table is still being built when the entry is made.
    return &vu == &VU0 ? vu0UpperTables : vu1UpperTables;
}

// Entries 60-63 of the main table.
template <VuCoreState& vu, int table> void vuUpperExtDispatch()
{
    // A word with 0x3d in its low six bits and 7 in bits 6-10 goes through main[0x3d] to
    // ext[1][7], which is ABS. currentWord must still hold the upper word, as it is read a second
    // time.
    upperTablesOf<vu>().ext[table][(vu.currentWord >> 6) & 31]();
}

// Builds the tables of one unit at compile time from handlers listed in opcode order. Gaps get
// vuOpUndefined and no entry is left null, so a caller can use any masked index without a check.
template <VuCoreState& vu> constexpr VuUpperTables makeUpperTables()
{
    VuUpperTables t{};
    // clang-format off
    const VuOpFn main[48] = {
        vuOpADDx<vu>,  vuOpADDy<vu>,  vuOpADDz<vu>,  vuOpADDw<vu>,    // 0x00
        vuOpSUBx<vu>,  vuOpSUBy<vu>,  vuOpSUBz<vu>,  vuOpSUBw<vu>,
        vuOpMADDx<vu>, vuOpMADDy<vu>, vuOpMADDz<vu>, vuOpMADDw<vu>,   // 0x08
        vuOpMSUBx<vu>, vuOpMSUBy<vu>, vuOpMSUBz<vu>, vuOpMSUBw<vu>,
        vuOpMAXx<vu>,  vuOpMAXy<vu>,  vuOpMAXz<vu>,  vuOpMAXw<vu>,    // 0x10
        vuOpMINIx<vu>, vuOpMINIy<vu>, vuOpMINIz<vu>, vuOpMINIw<vu>,
        vuOpMULx<vu>,  vuOpMULy<vu>,  vuOpMULz<vu>,  vuOpMULw<vu>,    // 0x18
        vuOpMULq<vu>,  vuOpMAXi<vu>,  vuOpMULi<vu>,  vuOpMINIi<vu>,
        vuOpADDq<vu>,  vuOpMADDq<vu>, vuOpADDi<vu>,  vuOpMADDi<vu>,   // 0x20
        vuOpSUBq<vu>,  vuOpMSUBq<vu>, vuOpSUBi<vu>,  vuOpMSUBi<vu>,
        vuOpADD<vu>,   vuOpMADD<vu>,  vuOpMUL<vu>,   vuOpMAX<vu>,     // 0x28
        vuOpSUB<vu>,   vuOpMSUB<vu>,  vuOpOPMSUB<vu>, vuOpMINI<vu>,
    };
    // Rows by bits 6-10, one column per table.
    const VuOpFn ext[12][4] = {
        {vuOpADDAx<vu>,  vuOpADDAy<vu>,  vuOpADDAz<vu>,  vuOpADDAw<vu>},
        {vuOpSUBAx<vu>,  vuOpSUBAy<vu>,  vuOpSUBAz<vu>,  vuOpSUBAw<vu>},
        {vuOpMADDAx<vu>, vuOpMADDAy<vu>, vuOpMADDAz<vu>, vuOpMADDAw<vu>},
        {vuOpMSUBAx<vu>, vuOpMSUBAy<vu>, vuOpMSUBAz<vu>, vuOpMSUBAw<vu>},
        {vuOpITOF0<vu>,  vuOpITOF4<vu>,  vuOpITOF12<vu>, vuOpITOF15<vu>},
        {vuOpFTOI0<vu>,  vuOpFTOI4<vu>,  vuOpFTOI12<vu>, vuOpFTOI15<vu>},
        {vuOpMULAx<vu>,  vuOpMULAy<vu>,  vuOpMULAz<vu>,  vuOpMULAw<vu>},
        {vuOpMULAq<vu>,  vuOpABS<vu>,    vuOpMULAi<vu>,  vuOpCLIP<vu>},
        {vuOpADDAq<vu>,  vuOpMADDAq<vu>, vuOpADDAi<vu>,  vuOpMADDAi<vu>},
        {vuOpSUBAq<vu>,  vuOpMSUBAq<vu>, vuOpSUBAi<vu>,  vuOpMSUBAi<vu>},
        {vuOpADDA<vu>,   vuOpMADDA<vu>,  vuOpMULA<vu>,   vuOpUndefined<vu>},
        {vuOpSUBA<vu>,   vuOpMSUBA<vu>,  vuOpOPMULA<vu>, vuOpNOP<vu>},
    };
    // clang-format on
    for (int i = 0; i < 64; ++i)
        t.main[i] = i < 48 ? main[i] : vuOpUndefined<vu>;
    // The literal above is laid out by row, and the indices swap here: ext[7][3], CLIP, lands in
    // t.ext[3][7]. Entries 12-31 of each table are undefined.
    for (int table = 0; table < 4; ++table) {
        for (int i = 0; i < 32; ++i)
            t.ext[table][i] = i < 12 ? ext[i][table] : vuOpUndefined<vu>;
    }
    // These must follow the fill loop, which has put vuOpUndefined in entries 48-63.
    t.main[0x3c] = vuUpperExtDispatch<vu, 0>;
    t.main[0x3d] = vuUpperExtDispatch<vu, 1>;
    t.main[0x3e] = vuUpperExtDispatch<vu, 2>;
    t.main[0x3f] = vuUpperExtDispatch<vu, 3>;
    return t;
}

} // namespace

// Each unit needs its own copy because a handler is bound to its unit and takes no argument. Being
// constexpr, the tables are ready before any dynamic initializer runs.
constexpr VuUpperTables vu0UpperTables = makeUpperTables<VU0>();
constexpr VuUpperTables vu1UpperTables = makeUpperTables<VU1>();
