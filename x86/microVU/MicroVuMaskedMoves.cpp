/*
 * Emits the SSE code for masked loads and stores, overflow clamps, arithmetic and MIN/MAX in the
 * VU recompiler. Settings and SSE4.1 support are tested while code is generated, so each choice is
 * fixed in the emitted block. The arithmetic emitters are reached as function pointers, singly or
 * through two tables; the clamped ones meet in one routine that clamps the operands and the result
 * as the unit's settings ask. The emitted code reads the vectors of mVUconstants in place. Scratch
 * registers come from the caller, from the unit's register cache, or by saving one to memory.
 */
#include "x86/microVU/MicroVuMaskedMoves.h"

#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

// clang-format off
const MvuConstants mVUconstants = {
    {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    {0x80000000, 0x80000000, 0x80000000, 0x80000000},
    {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF},
    {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF},
    {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF},
    {0x7F7FFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF},
    {0xFF7FFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000},
    {0x00000000, 0x40000000, 0x00000000, 0x40000000},
    {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000},
    {0x3F490FDB, 0x3F490FDB, 0x3F490FDB, 0x3F490FDB},
    {{0x3F7FFFF5, 0x3F7FFFF5, 0x3F7FFFF5, 0x3F7FFFF5},
     {0xBEAAA61C, 0xBEAAA61C, 0xBEAAA61C, 0xBEAAA61C},
     {0x3E4C40A6, 0x3E4C40A6, 0x3E4C40A6, 0x3E4C40A6},
     {0xBE0E6C63, 0xBE0E6C63, 0xBE0E6C63, 0xBE0E6C63},
     {0x3DC577DF, 0x3DC577DF, 0x3DC577DF, 0x3DC577DF},
     {0xBD6501C4, 0xBD6501C4, 0xBD6501C4, 0xBD6501C4},
     {0x3CB31652, 0x3CB31652, 0x3CB31652, 0x3CB31652},
     {0xBB84D7E7, 0xBB84D7E7, 0xBB84D7E7, 0xBB84D7E7}},
    {{0xBE2AAAA4, 0xBE2AAAA4, 0xBE2AAAA4, 0xBE2AAAA4},
     {0x3C08873E, 0x3C08873E, 0x3C08873E, 0x3C08873E},
     {0xB94FB21F, 0xB94FB21F, 0xB94FB21F, 0xB94FB21F},
     {0x362E9C14, 0x362E9C14, 0x362E9C14, 0x362E9C14}},
    {{0x3E7FFFA8, 0x3E7FFFA8, 0x3E7FFFA8, 0x3E7FFFA8},
     {0x3D0007F4, 0x3D0007F4, 0x3D0007F4, 0x3D0007F4},
     {0x3B29D3FF, 0x3B29D3FF, 0x3B29D3FF, 0x3B29D3FF},
     {0x3933E553, 0x3933E553, 0x3933E553, 0x3933E553},
     {0x36B63510, 0x36B63510, 0x36B63510, 0x36B63510},
     {0x353961AC, 0x353961AC, 0x353961AC, 0x353961AC}},
};
// clang-format on

namespace
{
bool hostHasSse41()
{
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

// The MOVLPS load opcode with a register as its source is MOVHLPS: src's lanes 2 and 3 land in
// dst's lanes 0 and 1, and dst's upper half stays.
void movhlps(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    xSimdRegRegOpcodeOnly(xSimd::MOVLPS, dst, src);
}

void pshufd(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, dst, src, imm);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Loads, stores and broadcasts

namespace
{
xMemOperand at(const xMemOperand& mem, s32 offset)
{
    xMemOperand m = mem;
    m.Displacement += offset;
    return m;
}

void movlpsStore(const xMemOperand& mem, const xHostRegXMM& r)
{
    xSimdMemRegStore(xSimd::MOVLPS, mem, r);
}
void movhpsStore(const xMemOperand& mem, const xHostRegXMM& r)
{
    xSimdMemRegStore(xSimd::MOVHPS, mem, r);
}
void extractps(const xMemOperand& mem, const xHostRegXMM& r, u8 lane)
{
    xSimdRegMemImm(xSimd::EXTRACTPS, r, mem, lane);
}

// Lane 2 or 3 of r to its word of memory; without SSE4.1 r is shuffled first.
void storeHighLane(const xHostRegXMM& r, const xMemOperand& m, u8 lane, bool sse41)
{
    if (sse41) {
        extractps(at(m, 4 * lane), r, lane);
        return;
    }
    // Both shuffles bring the wanted lane down to lane 0, where MOVSS takes it, and overwrite r's
    // old lane 0. The callers therefore store x, and y where the mask has it, before they come
    // here.
    if (lane == 2)
        movhlps(r, r);
    else
        pshufd(r, r, 0xFF);
    xMovssMemReg(at(m, 4 * lane), r);
}
} // namespace

void mVUloadRegMasked(const xHostRegXMM& reg, const xMemOperand& mem, int mask)
{
    switch (mask) {
    case vuMaskX:
        xMovssRegMem(reg, mem);
        break;
    case vuMaskY:
        xMovssRegMem(reg, at(mem, 4));
        break;
    case vuMaskZ:
        xMovssRegMem(reg, at(mem, 8));
        break;
    case vuMaskW:
        xMovssRegMem(reg, at(mem, 12));
        break;
    default:
        xMovPackedLoad(xSimd::MOVAPS, reg, mem);
        break;
    }
}

void mVUsaveRegMasked(const xHostRegXMM& r, const xMemOperand& m, int mask)
{
    const bool sse41 = hostHasSse41();
    switch (mask) {
    case 8:
        xMovssMemReg(m, r);
        break;
    case 4:
        xMovssMemReg(at(m, 4), r);
        break;
    case 2:
        xMovssMemReg(at(m, 8), r);
        break;
    case 1:
        xMovssMemReg(at(m, 12), r);
        break;
    case 12:
        movlpsStore(m, r);
        break;
    case 3:
        movhpsStore(at(m, 8), r);
        break;
    case 10: // xz
        xMovssMemReg(m, r);
        storeHighLane(r, m, 2, sse41);
        break;
    case 9: // xw
        xMovssMemReg(m, r);
        storeHighLane(r, m, 3, sse41);
        break;
    case 6: // yz
        pshufd(r, r, 0xC9);
        movlpsStore(at(m, 4), r);
        break;
    case 5: // yw
        if (sse41) {
            extractps(at(m, 4), r, 1);
            extractps(at(m, 12), r, 3);
        } else {
            pshufd(r, r, 0xE1);
            xMovssMemReg(at(m, 4), r);
            pshufd(r, r, 0xFF);
            xMovssMemReg(at(m, 12), r);
        }
        break;
    case 11: // xzw
        xMovssMemReg(m, r);
        movhpsStore(at(m, 8), r);
        break;
    case 13: // xyw
        if (sse41) {
            movlpsStore(m, r);
            extractps(at(m, 12), r, 3);
        } else {
            // 0x4B reorders x, y, z, w to w, z, x, y: MOVHPS then writes x and y from the upper
            // half, and MOVSS writes w from lane 0.
            pshufd(r, r, 0x4B);
            movhpsStore(m, r);
            xMovssMemReg(at(m, 12), r);
        }
        break;
    case 14: // xyz
        movlpsStore(m, r);
        storeHighLane(r, m, 2, sse41);
        break;
    case 7: // yzw
        if (sse41) {
            movhpsStore(at(m, 8), r);
            extractps(at(m, 4), r, 1);
        } else {
            pshufd(r, r, 0x93);
            movhpsStore(at(m, 4), r);
            xMovssMemReg(at(m, 12), r);
        }
        break;
    default:
        xMovPackedStore(xSimd::MOVAPS, m, r);
        break;
    }
}

void mVUbroadcastLane(const xHostRegXMM& dst, const xHostRegXMM& src, int component)
{
    static const u8 spread[4] = {0x00, 0x55, 0xAA, 0xFF};
    pshufd(dst, src, spread[component & 3]);
}

// ---------------------------------------------------------------------------------------
// Clamps

namespace
{
// The operand refers to the array itself, not to a copy, so the array must outlive the generated
// code, as the members of mVUconstants do.
xMemOperand constant(const u32 (&lanes)[4])
{
    return xMemOperand(lanes);
}

// MIN then MAX against the largest finite values: an infinity becomes the finite bound of its
// sign, and a NaN the upper bound (MIN returns its memory operand when either input is NaN).
void minMaxPair(const xHostRegXMM& reg, bool single)
{
    xSimdRegMem(single ? xSimd::MIN.SS : xSimd::MIN.PS, reg, constant(mVUconstants.plusMax));
    xSimdRegMem(single ? xSimd::MAX.SS : xSimd::MAX.PS, reg, constant(mVUconstants.minusMax));
}
} // namespace

void mVUclampPlain(const MicroVuUnit& unit, const xHostRegXMM& reg, int mask, bool clampExtra)
{
    const RecompilerConfig& o = unit.compileConfig.rec;
    if ((o.vuExtraOverflow && clampExtra) || (!o.vuExtraOverflow && o.vuOverflow))
        minMaxPair(reg, mvuSingleLane(mask));
}

void mVUclampSigned(MicroVuUnit& unit, const xHostRegXMM& reg, const xHostRegXMM& temp, int mask,
                    bool clampExtra)
{
    const RecompilerConfig& o = unit.compileConfig.rec;
    // Without the sign setting this is the plain clamp, which turns a negative NaN positive. In
    // extra mode a call without clampExtra goes there too, and the plain clamp then emits nothing.
    if (!o.vuSignOverflow || (o.vuExtraOverflow && !clampExtra)) {
        mVUclampPlain(unit, reg, mask, clampExtra);
        return;
    }
    const bool single = mvuSingleLane(mask);
    if (hostHasSse41()) {
        // As signed integers every positive pattern above the largest finite float is cut to
        // it; as unsigned, every negative one.
        xSimdRegMem(xSimd::PMINSD, reg,
                    constant(single ? mVUconstants.signedBoundScalar : mVUconstants.signedBoundPacked));
        // 0x7F800000 became 0x7F7FFFFF in the step above, and 0xFFC00000 becomes 0xFF7FFFFF here,
        // so a NaN keeps its sign. The scalar bounds hold 0x7FFFFFFF and 0xFFFFFFFF in lanes 1 to
        // 3, which leave those lanes unchanged.
        xSimdRegMem(xSimd::PMINUD, reg,
                    constant(single ? mVUconstants.unsignedBoundScalar : mVUconstants.unsignedBoundPacked));
        return;
    }
    const bool borrowed = temp.IsEmpty();
    // The modulo wraps from xmm7 to xmm0, so t always differs from reg. The register cache is not
    // told of the loan, so t must be reloaded from clampTemp before this sequence ends.
    const xHostRegXMM t = borrowed ? xHostRegXMM((reg.Id + 1) % 8) : temp;
    if (borrowed) xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.clampTemp), t);
    xMovapsRegReg(xSimd::MOVAPS, t, reg);
    // Only the sign bits survive in t. The OR after the clamp restores them: a negative NaN, which
    // MIN turns into 0x7F7FFFFF, ends as 0xFF7FFFFF.
    xSimdRegMem(xSimd::AND.PS, t, constant(mVUconstants.signMask));
    minMaxPair(reg, single);
    xSimdRegReg(xSimd::OR.PS, reg, t);
    if (borrowed) xMovPackedLoad(xSimd::MOVAPS, t, xMemOperand(unit.clampTemp));
}

// ---------------------------------------------------------------------------------------
// Clamped arithmetic

namespace
{
void clampedOp(MicroVuUnit& unit, const xSimdOp& op, bool single, const xHostRegXMM& dst,
               const xHostRegXMM& src, const xHostRegXMM& temp1)
{
    const RecompilerConfig& o = unit.compileConfig.rec;
    const int mask = single ? vuMaskX : vuMaskXYZW;
    // The clamps work in the operands' own registers, so in extra mode src can come back changed
    // as well as dst.
    if (o.vuExtraOverflow) {
        mVUclampSigned(unit, dst, temp1, mask, true);
        mVUclampSigned(unit, src, temp1, mask, true);
    }
    xSimdRegReg(op, dst, src);
    // With the sign setting on, dst keeps the instruction's raw result; no clamp is emitted after
    // it.
    if (o.vuExtraOverflow && !o.vuSignOverflow) minMaxPair(dst, single);
}
} // namespace

namespace
{
// A member is one SSE instruction: prefix 0xF3 is the scalar form, 0 the packed one.
template <u8 Prefix, u8 Opcode>
void clampedMember(MicroVuUnit& u, const xHostRegXMM& d, const xHostRegXMM& s, const xHostRegXMM& t1,
                   const xHostRegXMM&)
{
    clampedOp(u, xSimdOp{Prefix, Opcode}, Prefix == 0xF3, d, s, t1);
}

// The game fix is looked up at each translation, and its path needs no temporaries. It touches the
// scalar form only: mVUaddIPS is the ordinary packed add whatever the fix says.
void addIScalar(MicroVuUnit& u, const xHostRegXMM& d, const xHostRegXMM& s, const xHostRegXMM& t1,
                const xHostRegXMM& t2)
{
    if (u.compileConfig.fixes.VuAddSubHack)
        mVUaddSubHackAdd(d, s);
    else
        mVUaddSS(u, d, s, t1, t2);
}

template <bool IsMin>
void minMaxPacked(MicroVuUnit& u, const xHostRegXMM& d, const xHostRegXMM& s, const xHostRegXMM& t1,
                  const xHostRegXMM& t2)
{
    mVUexactMinMaxPS(u, d, s, t1, t2, IsMin);
}

template <bool IsMin>
void minMaxScalar(MicroVuUnit& u, const xHostRegXMM& d, const xHostRegXMM& s, const xHostRegXMM& t1,
                  const xHostRegXMM&)
{
    mVUexactMinMaxSS(u, d, s, t1, IsMin);
}
} // namespace

const MvuOpEmitter mVUdivSS = clampedMember<0xF3, 0x5E>;
const MvuOpEmitter mVUmulSS = clampedMember<0xF3, 0x59>;
const MvuOpEmitter mVUmulPS = clampedMember<0x00, 0x59>;
const MvuOpEmitter mVUsubSS = clampedMember<0xF3, 0x5C>;
const MvuOpEmitter mVUsubPS = clampedMember<0x00, 0x5C>;
const MvuOpEmitter mVUaddSS = clampedMember<0xF3, 0x58>;
const MvuOpEmitter mVUaddPS = clampedMember<0x00, 0x58>;
const MvuOpEmitter mVUaddISS = addIScalar;
const MvuOpEmitter mVUaddIPS = clampedMember<0x00, 0x58>;

// The tables copy the pointers defined above, so they must stay below them: initialization that is
// not done at compile time runs in order of definition within a source file.
const MvuOpEmitter mVUopTablePS[6] = {mVUaddPS,           mVUsubPS, mVUmulPS, minMaxPacked<false>,
                                      minMaxPacked<true>, mVUaddIPS};
const MvuOpEmitter mVUopTableSS[6] = {mVUaddSS,           mVUsubSS, mVUmulSS, minMaxScalar<false>,
                                      minMaxScalar<true>, mVUaddISS};

void mVUaddSubHackAdd(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    xMovdRegXmm(eax, dst);
    xMovdRegXmm(ecx, src);
    xSHR(eax, 23);
    xSHR(ecx, 23);
    xAND(eax, 0xFF);
    xAND(ecx, 0xFF);
    // ecx becomes src's exponent minus dst's. With dst 2^30 and src 1.0 it is 127 - 157 = -30, so
    // the first jump is taken and src is cut to its sign. With the operands swapped it is 30,
    // neither jump is taken and dst is cut instead.
    xSUB(ecx, eax);
    xCMP(ecx, -25);
    xPendingJump8 dstFarAbove(xCondLE);
    xCMP(ecx, 25);
    xPendingJump8 plainAdd(xCondL);
    // The mask has all bits set in lanes 1 to 3, so only lane 0 loses its exponent and mantissa.
    xSimdRegMem(xSimd::PAND, dst, constant(mVUconstants.lane0SignOnly));
    xPendingJump8 toAdd(xCondAlways);
    dstFarAbove.SetTarget();
    xSimdRegMem(xSimd::PAND, src, constant(mVUconstants.lane0SignOnly));
    plainAdd.SetTarget();
    toAdd.SetTarget();
    xSimdRegReg(xSimd::ADD.SS, dst, src);
}

// ---------------------------------------------------------------------------------------
// MIN and MAX in the VU's order

void mVUexactMinMaxSS(MicroVuUnit& unit, const xHostRegXMM& to, const xHostRegXMM& from,
                      const xHostRegXMM& temp, bool isMin)
{
    const bool own = temp.IsEmpty();
    const xHostRegXMM t = own ? unit.regCache->acquireReg(-1, -1, 0, false) : temp;
    // Each half becomes a double whose low word is the float's bits and whose high word its
    // sign with a fixed exponent, so the doubles order as the VU orders the floats.
    xShufpsRegReg(to, from, 0);
    // The shuffle left to's lane 0 twice, then from's twice. With both masks applied, 1.0
    // (0x3F800000) becomes the double 0x400000003F800000 and -1.0 becomes 0xC0000000BF800000.
    // These doubles are all finite and normal, so float patterns of NaNs and denormals are ordered
    // like the rest.
    xSimdRegMem(xSimd::PAND, to, constant(mVUconstants.minMaxKeyMask));
    xSimdRegMem(xSimd::POR, to, constant(mVUconstants.minMaxExponent));
    // from's double moves to the low half of t, so MIN or MAX leaves the winner's original float
    // bits in lane 0 of to.
    pshufd(t, to, 0xEE);
    xSimdRegReg(isMin ? xSimd::MIN.PD : xSimd::MAX.PD, to, t);
    if (own) unit.regCache->clearNeeded(t);
}

void mVUexactMinMaxPS(MicroVuUnit& unit, const xHostRegXMM& to, const xHostRegXMM& from,
                      const xHostRegXMM& temp1, const xHostRegXMM& temp2, bool isMin)
{
    const bool own1 = temp1.IsEmpty(), own2 = temp2.IsEmpty();
    const xHostRegXMM t1 = own1 ? unit.regCache->acquireReg(-1, -1, 0, false) : temp1;
    const xHostRegXMM t2 = own2 ? unit.regCache->acquireReg(-1, -1, 0, false) : temp2;
    // key(v) = v ^ ((v >> 31 arithmetic) >> 1 logical): a negative float's magnitude bits are
    // inverted, so the keys compare as signed integers in the VU's order.
    auto key = [](const xHostRegXMM& k, const xHostRegXMM& v) {
        // For -2.0 (0xC0000000) the key is 0xBFFFFFFF and for -1.0 (0xBF800000) it is 0xC07FFFFF,
        // the greater signed integer. A positive v gets a zero mask and is its own key.
        xMovapsRegReg(xSimd::MOVAPS, k, v);
        xSimdShiftImmXMM(xSimd::PSRA.D, k, 31);
        xSimdShiftImmXMM(xSimd::PSRL.D, k, 1);
        xSimdRegReg(xSimd::PXOR, k, v);
    };
    key(t1, to);
    key(t2, from);
    // c receives the mask of lanes where to wins: from's key greater for MIN, to's key greater for
    // MAX. Equal keys mean equal bits, so a tie can take from without changing the result.
    const xHostRegXMM c = isMin ? t2 : t1;
    if (isMin)
        xSimdRegReg(xSimd::PCMPGTD, t2, t1);
    else
        xSimdRegReg(xSimd::PCMPGTD, t1, t2);
    xSimdRegReg(xSimd::PAND, to, c);
    // from is read here after to has been masked, so the two must be different registers. c now
    // holds from's bits in the lanes where to did not win, and zero elsewhere.
    xSimdRegReg(xSimd::PANDN, c, from);
    xSimdRegReg(xSimd::POR, to, c);
    if (own2) unit.regCache->clearNeeded(t2);
    if (own1) unit.regCache->clearNeeded(t1);
}
