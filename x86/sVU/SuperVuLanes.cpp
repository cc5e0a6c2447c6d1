// The small emitters superVU's generators share: the masked register merge, the lane moves, the
// three clamp tables with their dispatchers, the clamp of a float in memory and the extra scratch
// register. Masks are in dest-field order (x = 8, y = 4, z = 2, w = 1); host lane 0 is x.
#include "x86/sVU/SuperVuLanes.h"

#include "x86/sVU/SuperVu.h"
#include "x86/regalloc/RegAlloc.h"
#include "x86emitter/HostCpu.h"

namespace
{
// The quads serve as memory operands of packed SSE instructions such as MINPS and ANDPS, which
// fault on an address that is not 16-byte aligned.
struct alignas(16) Quad {
    u32 w[4];
};

struct alignas(16) SvuLaneConstants {
    Quad plusMax{{0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff}};
    Quad minusMax{{0xff7fffff, 0xff7fffff, 0xff7fffff, 0xff7fffff}};
    Quad signMask{{0x80000000, 0x80000000, 0x80000000, 0x80000000}};
    // Indexed by dest mask. An unselected lane holds the largest signed (signUpper) or unsigned
    // (signLower) integer, so the integer minimum leaves that lane as it is.
    Quad signUpper[16];
    Quad signLower[16];
    SvuLaneConstants()
    {
        for (int mask = 0; mask < 16; ++mask)
            for (int lane = 0; lane < 4; ++lane) {
                // Mask bit 8 is lane 0. For mask 8, signUpper becomes {0x7f7fffff, 0x7fffffff,
                // 0x7fffffff, 0x7fffffff}: x is limited to the largest float and the rest pass
                // through.
                const bool selected = mask & (8 >> lane);
                signUpper[mask].w[lane] = selected ? 0x7f7fffff : 0x7fffffff;
                signLower[mask].w[lane] = selected ? 0xff7fffff : 0xffffffff;
            }
    }
};
// Emitted instructions hold the addresses of these constants, so the object has to stay in place
// for as long as generated code can run.
const SvuLaneConstants constants;

xHostRegXMM xmm(int i)
{
    return xHostRegXMM(i);
}

bool sse41()
{
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

// The register form copies lane 0 alone and keeps d's other three lanes; the merges and restores
// below rely on that.
void movss(int d, int s)
{
    xSimdRegReg(xSimdOp{0xf3, 0x10}, xmm(d), xmm(s));
}
void movsd(int d, int s)
{
    xSimdRegReg(xSimdOp{0xf2, 0x10}, xmm(d), xmm(s));
}
// With two registers, the MOVLPS opcode is MOVHLPS: s's lanes z and w land in d's x and y, and d's
// upper half stays.
void movhlps(int d, int s)
{
    xSimdRegRegOpcodeOnly(xSimd::MOVLPS, xmm(d), xmm(s));
}
void movaps(int d, int s)
{
    xMovapsRegReg(xSimd::MOVAPS, xmm(d), xmm(s));
}
void shufps(int d, int s, u8 imm)
{
    xShufpsRegReg(xmm(d), xmm(s), imm);
}
void pshuflw(int d, int s, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFLW, xmm(d), xmm(s), imm);
}
void pshufd(int d, int s, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, xmm(d), xmm(s), imm);
}
void withConst(const xSimdOp& op, int reg, const Quad& value)
{
    xSimdRegMem(op, xmm(reg), xMemOperand(&value));
}
void movdEaxFrom(int reg)
{
    xSimdRegReg(xSimd::op66(0x7e), xmm(reg), eax);
}
// MOVD clears lanes 1-3 of its target, so use it on a temporary and carry lane 0 over with movss.
void movdFromEax(int reg)
{
    xSimdRegReg(xSimd::op66(0x6e), xmm(reg), eax);
}

// MINPS returns its second operand when a lane is NaN, so a NaN of either sign becomes +max here;
// -Inf passes the minimum and becomes -max in the maximum. The clamps that must keep a NaN's sign
// restore it separately.
void clampPacked(int reg)
{
    withConst(xSimd::MIN.PS, reg, constants.plusMax);
    withConst(xSimd::MAX.PS, reg, constants.minusMax);
}
void clampScalar(int reg)
{
    withConst(xSimd::MIN.SS, reg, constants.plusMax);
    withConst(xSimd::MAX.SS, reg, constants.minusMax);
}

// Swaps lane 0 with lane `lane` (1-3); each is its own inverse.
void swapWithX(int reg, int lane)
{
    // 0x4e exchanges the low two word pairs (lanes 0 and 1); 0xc6 picks lanes 2,1,0,3 and 0x27
    // picks 3,1,2,0. Lane 0 matches no test and emits nothing.
    if (lane == 1) pshuflw(reg, reg, 0x4e);
    if (lane == 2) shufps(reg, reg, 0xc6);
    if (lane == 3) shufps(reg, reg, 0x27);
}

// The lane that a three-lane mask leaves out.
int unselectedLane(int mask)
{
    for (int lane = 0; lane < 4; ++lane)
        if (!(mask & (8 >> lane))) return lane;
    // Reached for mask 15 alone; the callers ask after threeLanes, so they get a lane from 0 to 3.
    return -1;
}

bool threeLanes(int mask)
{
    return mask == 7 || mask == 11 || mask == 13 || mask == 14;
}

// Each selected lane rotated into x and clamped there, then one SHUFPS back to the order.
void clampLaneByLane(int reg, int mask)
{
    int pos[4] = {0, 1, 2, 3}; // where each original lane is now
    int at[4] = {0, 1, 2, 3};  // which original lane each position holds
    for (int lane = 0; lane < 4; ++lane) {
        if (!(mask & (8 >> lane))) continue;
        const int p = pos[lane];
        if (p != 0) {
            swapWithX(reg, p);
            // The bookkeeping must mirror the emitted swap exactly, since the final shuffle is
            // built from pos.
            std::swap(at[0], at[p]);
            pos[at[0]] = 0;
            pos[at[p]] = p;
        }
        clampScalar(reg);
    }
    // True when no swap was emitted, as for mask 8, where x is clamped where it stands.
    if (pos[0] == 0 && pos[1] == 1 && pos[2] == 2 && pos[3] == 3) return;
    shufps(reg, reg, u8(pos[0] | pos[1] << 2 | pos[2] << 4 | pos[3] << 6));
}

void putBackLaneX(int reg)
{
    if (sse41()) {
        xSimd66RegRegImm0(xSimd::PINSRD, xmm(reg), eax);
    } else {
        // Without PINSRD the lane goes back as two 16-bit halves, low half first; the shift
        // destroys eax.
        xPinsrwXmmReg(xmm(reg), eax, 0);
        xShiftRegImm(xSHR, eax, 16);
        xPinsrwXmmReg(xmm(reg), eax, 1);
    }
}

// For three lanes, the one to be spared is brought to x, where MOVD can save it in eax; the packed
// clamp then runs over everything and the saved bits overwrite its effect. Single lanes and pairs
// are clamped one at a time and leave eax alone.
template <int mask> void clampInPlaceEax(int reg)
{
    if (mask == 15) {
        clampPacked(reg);
    } else if (threeLanes(mask)) {
        const int out = unselectedLane(mask);
        swapWithX(reg, out);
        movdEaxFrom(reg);
        clampPacked(reg);
        putBackLaneX(reg);
        swapWithX(reg, out);
    } else {
        clampLaneByLane(reg, mask);
    }
}

// The listed masks clamp the whole register and then recover the unselected lanes from t, which
// saves the lane swaps. The remaining masks fall back to the in-place form and leave t untouched.
template <int mask> void clampWithTemp(int reg, int t)
{
    switch (mask) {
    case 3:
        movsd(t, reg);
        clampPacked(reg);
        movsd(reg, t);
        break;
    case 7:
        movss(t, reg);
        clampPacked(reg);
        movss(reg, t);
        break;
    case 11:
        movaps(t, reg);
        clampPacked(reg);
        // t now has the clamped x beside the original y, so one MOVSD puts both in place.
        movss(t, reg);
        movsd(reg, t);
        break;
    case 12:
        movhlps(t, reg);
        clampPacked(reg);
        xSimdRegReg(xSimd::PUNPCKLQDQ, xmm(reg), xmm(t));
        break;
    case 13:
        movaps(t, reg);
        clampPacked(reg);
        // t becomes {clamped z, clamped w, old z, old w}. Selector 0x64 then takes old z and
        // clamped w; for mask 14, 0xc4 takes clamped z and old w.
        movhlps(t, reg);
        shufps(reg, t, 0x64);
        break;
    case 14:
        movaps(t, reg);
        clampPacked(reg);
        movhlps(t, reg);
        shufps(reg, t, 0xc4);
        break;
    default:
        clampInPlaceEax<mask>(reg);
        break;
    }
}

template <int mask> void clampSignWithTemp(int reg, int t)
{
    if (sse41()) {
        // As signed integers, +Inf and positive NaNs exceed 0x7f7fffff while negative floats lie
        // below it; as unsigned integers, -Inf and negative NaNs exceed 0xff7fffff while positive
        // floats lie below it. Two minimums therefore clamp both ends and keep the sign, without t
        // or eax.
        withConst(xSimd::PMINSD, reg, constants.signUpper[mask]);
        withConst(xSimd::PMINUD, reg, constants.signLower[mask]);
        return;
    }
    if (threeLanes(mask)) {
        const int out = unselectedLane(mask);
        // PSHUFD for z and w: the same lane exchange as the SHUFPS forms.
        const u8 shuffle[4] = {0, 0x4e, 0xc6, 0x27};
        auto swap = [&] {
            if (out == 1) pshuflw(reg, reg, 0x4e);
            if (out >= 2) pshufd(reg, reg, shuffle[out]);
        };
        swap();
        movdEaxFrom(reg);
        // The signs are copied after the swap, so that they line up with the lanes when they are
        // ORed back. A negative NaN clamps to +max, and its sign bit turns that into -max.
        movaps(t, reg);
        withConst(xSimd::AND.PS, t, constants.signMask);
        clampPacked(reg);
        xSimdRegReg(xSimd::OR.PS, xmm(reg), xmm(t));
        // The spared lane returns from eax last, since the packed clamp may have changed it.
        movdFromEax(t);
        movss(reg, t);
        swap();
        return;
    }
    movaps(t, reg);
    withConst(xSimd::AND.PS, t, constants.signMask);
    // Lanes outside the mask come back unchanged and in order, so ORing their own sign into them
    // has no effect.
    clampInPlaceEax<mask>(reg);
    xSimdRegReg(xSimd::OR.PS, xmm(reg), xmm(t));
}

template <int... m> constexpr std::array<SvuClampInPlace, 16> inPlaceTable(std::integer_sequence<int, m...>)
{
    // m runs from 0 to 14 and fills entries 1 to 15; entry 0 is a placeholder that withEmptyZero
    // replaces, so any mask & 15 can be called without a null test.
    return {{nullptr, clampInPlaceEax<m + 1>...}};
}
template <int... m> constexpr std::array<SvuClampWithTemp, 16> withTempTable(std::integer_sequence<int, m...>)
{
    return {{nullptr, clampWithTemp<m + 1>...}};
}
template <int... m> constexpr std::array<SvuClampWithTemp, 16> signTable(std::integer_sequence<int, m...>)
{
    return {{nullptr, clampSignWithTemp<m + 1>...}};
}
void noClamp(int) {}
void noClampTemp(int, int) {}
} // namespace

namespace
{
std::array<SvuClampInPlace, 16> withEmptyZero(std::array<SvuClampInPlace, 16> t)
{
    t[0] = noClamp;
    return t;
}
std::array<SvuClampWithTemp, 16> withEmptyZero(std::array<SvuClampWithTemp, 16> t)
{
    t[0] = noClampTemp;
    return t;
}
} // namespace

const std::array<SvuClampInPlace, 16> svuClampInPlaceEax =
    withEmptyZero(inPlaceTable(std::make_integer_sequence<int, 15>()));
const std::array<SvuClampWithTemp, 16> svuClampWithTemp =
    withEmptyZero(withTempTable(std::make_integer_sequence<int, 15>()));
const std::array<SvuClampWithTemp, 16> svuClampSignWithTemp =
    withEmptyZero(signTable(std::make_integer_sequence<int, 15>()));

void svuMergeRegs(int d, int s, int mask)
{
    if (d == s || mask == 0) return;
    if (sse41() && mask != 8 && mask != 15) {
        // BLENDPS numbers lanes from bit 0, the reverse of the mask: mask 12 (x, y) becomes 3 and
        // mask 1 (w) becomes 8. Masks 8 and 15 go to the plain moves below.
        const u8 imm = u8((mask >> 3 & 1) | (mask >> 1 & 2) | (mask << 1 & 4) | (mask << 3 & 8));
        xSimdRegRegImm(xSimd::BLENDPS, xmm(d), xmm(s), imm);
        return;
    }
    // Without BLENDPS, cases 1, 2, 4, 7, 13 and 14 build part of the result in s, so a caller that
    // still needs s must pass a copy.
    switch (mask) {
    case 1:
        movhlps(s, d);
        shufps(d, s, 0xc4);
        break;
    case 2:
        movhlps(s, d);
        shufps(d, s, 0x64);
        break;
    case 3:
        shufps(d, s, 0xe4);
        break;
    case 4:
        movss(s, d);
        movsd(d, s);
        break;
    case 5:
        // Gathers {d.x, d.z, s.y, s.w}, then reorders it to {d.x, s.y, d.z, s.w}. Cases 6, 9 and
        // 10 work the same way with other selectors.
        shufps(d, s, 0xd8);
        shufps(d, d, 0xd8);
        break;
    case 6:
        shufps(d, s, 0x9c);
        shufps(d, d, 0x78);
        break;
    case 7:
        movss(s, d);
        movaps(d, s);
        break;
    case 8:
        movss(d, s);
        break;
    case 9:
        shufps(d, s, 0xc9);
        shufps(d, d, 0xd2);
        break;
    case 10:
        shufps(d, s, 0x8d);
        shufps(d, d, 0x72);
        break;
    case 11:
        movss(d, s);
        shufps(d, s, 0xe4);
        break;
    case 12:
        movsd(d, s);
        break;
    case 13:
        movhlps(d, s);
        shufps(s, d, 0x64);
        movaps(d, s);
        break;
    case 14:
        movhlps(d, s);
        shufps(s, d, 0xc4);
        movaps(d, s);
        break;
    default:
        movaps(d, s);
        break;
    }
}

void svuMoveLaneToX(int dst, int src, int lane)
{
    switch (lane) {
    case 0:
        if (dst != src) movss(dst, src);
        break;
    case 1:
        if (sse41())
            xSimdRegRegImm(xSimd::INSERTPS, xmm(dst), xmm(src), 0x40);
        else
            pshuflw(dst, src, 0xee);
        break;
    case 2:
        if (sse41())
            xSimdRegRegImm(xSimd::INSERTPS, xmm(dst), xmm(src), 0x80);
        else
            movhlps(dst, src);
        break;
    default:
        if (sse41()) {
            xSimdRegRegImm(xSimd::INSERTPS, xmm(dst), xmm(src), 0xc0);
        } else {
            // Brings z and w down to x and y; the PSHUFLW then copies y, which is the old w, into
            // x.
            movhlps(dst, src);
            pshuflw(dst, dst, 0xee);
        }
        break;
    }
}

void svuBroadcastLane(int dst, int src, int lane)
{
    static const u8 imm[4] = {0x00, 0x55, 0xaa, 0xff};
    pshufd(dst, src, imm[lane & 3]);
}

namespace
{
// The first lane of y, z, w that the instruction writes, else x.
int writtenLane(const VuCoreState& vu)
{
    const u32 dest = (vu.currentWord >> 21) & 15;
    if (dest & 4) return 1;
    if (dest & 2) return 2;
    if (dest & 1) return 3;
    return 0;
}
} // namespace

void svuMoveWrittenLaneToX(const VuCoreState& vu, int dst, int src)
{
    svuMoveLaneToX(dst, src, writtenLane(vu));
}

void svuExchangeXLane(int reg, int lane)
{
    swapWithX(reg, lane);
}

void svuExchangeXWrittenLane(const VuCoreState& vu, int reg)
{
    swapWithX(reg, writtenLane(vu));
}

void svuClampResultInPlace(int reg, int mask)
{
    // The setting is read while code is being emitted, so a finished block keeps the clamping it
    // was built with.
    if (svuGen.config.rec.vuOverflow) svuClampInPlaceEax[mask & 15](reg);
}

void svuClampSource(int reg, int temp, int mask)
{
    if (!svuGen.config.rec.vuOverflow) return;
    if (svuGen.config.rec.vuSignOverflow)
        svuClampSignWithTemp[mask & 15](reg, temp);
    else
        svuClampWithTemp[mask & 15](reg, temp);
}

void svuClampMemScalar(u32 address)
{
    if (!svuGen.config.rec.vuOverflow) return;
    const xMem32 word(reinterpret_cast<const void*>(uptr(address)));
    // Signed: +Inf and every positive NaN become +max.
    xAluMemImm(xCMP, word, 0x7f800000);
    xEmitByte(0x7c); // JL over
    xEmitByte(0);
    u8* over = xEmitCursor;
    xMovMemImm(word, 0x7f7fffff);
    // The short displacement counts from the byte after itself, which is where over points.
    over[-1] = u8(xEmitCursor - over);
    // Unsigned: -Inf and every negative NaN become -max.
    xAluMemImm(xCMP, word, s32(0xff800000));
    xEmitByte(0x72); // JB over
    xEmitByte(0);
    over = xEmitCursor;
    xMovMemImm(word, s32(0xff7fffff));
    over[-1] = u8(xEmitCursor - over);
}

int svuAllocExtraTemp(u32 info)
{
    auto take = []() -> int {
        // Without this test the request would go to the allocator even with no slot free.
        if (!anyFreeXMMslot()) return -1;
        const int i = getFreeXMMreg();
        if (i < 0) return -1;
        xmmSlots[i] = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, xmmLruClock++};
        xXmmDataType[i] = xXmmFloat;
        return i;
    };
    const int temp = int((info >> 24) & 15);
    const int first = take();
    // When the first register is TEMP itself, it stays claimed while a second is taken, so that
    // the second cannot be the same one; then it is released, even if the second attempt gave -1.
    // The caller clears inuse on the returned slot when done.
    if (first != temp) return first;
    const int second = take();
    xmmSlots[first].inuse = 0;
    return second;
}
