// The parallel MMI instructions: the 128-bit registers as 16 bytes, 8 halfwords, 4 words or 2
// doublewords (lane 0 least significant), and HI/LO as two 64-bit pipelines each. Lanes are
// read and written through byte copies, and every lane result is computed in unsigned or wider
// arithmetic, so that wrapping, saturation and shifts by the full width are stated explicitly.
// When rd is r0 the rd result is dropped, but HI and LO are still written.
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"

namespace EeInterp
{

namespace
{

template <typename T> T lane(const u128& v, int i)
{
    T x;
    std::memcpy(&x, reinterpret_cast<const u8*>(&v) + i * sizeof(T), sizeof(T));
    return x;
}
// The lane type is the value's, so that compare masks are written as unsigned lanes.
template <typename T> void setLane(u128& v, int i, T x)
{
    std::memcpy(reinterpret_cast<u8*>(&v) + i * sizeof(T), &x, sizeof(T));
}
template <typename T> constexpr int lanes = 16 / sizeof(T);

u128 rs()
{
    return cpuRegs.gpr[opRs()];
}
u128 rt()
{
    return cpuRegs.gpr[opRt()];
}
u128 rd()
{
    return cpuRegs.gpr[opRd()];
}
void writeRd(const u128& value)
{
    if (opRd()) cpuRegs.gpr[opRd()] = value;
}

template <typename T> using Unsigned = std::make_unsigned_t<T>;

// rd lane i = op(rs lane i, rt lane i), for lanes of type T.
template <typename T, typename Op> void laneWise(Op op)
{
    const u128 a = rs(), b = rt();
    u128 r;
    for (int i = 0; i < lanes<T>; ++i)
        setLane(r, i, op(lane<T>(a, i), lane<T>(b, i)));
    writeRd(r);
}

// rd lane i = op(rt lane i).
template <typename T, typename Op> void laneWiseRt(Op op)
{
    const u128 b = rt();
    u128 r;
    for (int i = 0; i < lanes<T>; ++i)
        setLane(r, i, op(lane<T>(b, i)));
    writeRd(r);
}

template <typename U> U wrapAdd(U a, U b)
{
    return static_cast<U>(static_cast<u64>(a) + b);
}
template <typename U> U wrapSub(U a, U b)
{
    return static_cast<U>(static_cast<u64>(a) - b);
}

template <typename S> S saturate(s64 value)
{
    if (value > std::numeric_limits<S>::max()) return std::numeric_limits<S>::max();
    if (value < std::numeric_limits<S>::min()) return std::numeric_limits<S>::min();
    return static_cast<S>(value);
}
template <typename S> S addSigned(S a, S b)
{
    return saturate<S>(static_cast<s64>(a) + b);
}
template <typename S> S subSigned(S a, S b)
{
    return saturate<S>(static_cast<s64>(a) - b);
}
template <typename U> U addUnsigned(U a, U b)
{
    const u64 sum = static_cast<u64>(a) + b;
    return sum > std::numeric_limits<U>::max() ? std::numeric_limits<U>::max() : static_cast<U>(sum);
}
template <typename U> U subUnsigned(U a, U b)
{
    return a > b ? static_cast<U>(a - b) : 0;
}

template <typename U> U allOnesIf(bool condition)
{
    return condition ? std::numeric_limits<U>::max() : 0;
}
template <typename S> Unsigned<S> greaterSigned(S a, S b)
{
    return allOnesIf<Unsigned<S>>(a > b);
}
template <typename U> U equalLanes(U a, U b)
{
    return allOnesIf<U>(a == b);
}
template <typename S> S maxSigned(S a, S b)
{
    return a > b ? a : b;
}
template <typename S> S minSigned(S a, S b)
{
    return a < b ? a : b;
}
// The most negative value has no positive counterpart and gives the most positive one.
template <typename S> S absSaturated(S x)
{
    return saturate<S>(x < 0 ? -static_cast<s64>(x) : x);
}

template <typename U> U shiftLeft(U x, u32 s)
{
    return static_cast<U>(static_cast<u64>(x) << s);
}
template <typename U> U shiftRightLogical(U x, u32 s)
{
    return static_cast<U>(x >> s);
}
// Sign bits come in from the top; s is below the lane width.
template <typename U> U shiftRightArithmetic(U x, u32 s)
{
    const U shifted = static_cast<U>(x >> s);
    const bool negative = (x >> (sizeof(U) * 8 - 1)) != 0;
    return negative ? static_cast<U>(shifted | ~(std::numeric_limits<U>::max() >> s)) : shifted;
}

template <typename U, U (*Shift)(U, u32)> void shiftImmediate(u32 mask)
{
    const u32 s = opSa() & mask;
    laneWiseRt<U>([s](U x) { return Shift(x, s); });
}

// Words 0 and 2 of rt shifted by the same words of rs, each result sign-extended into its
// doubleword.
template <u32 (*Shift)(u32, u32)> void shiftVariable()
{
    const u128 a = rs(), b = rt();
    u128 r;
    for (int k = 0; k < 2; ++k)
        r._u64[k] = signExtend32(Shift(lane<u32>(b, 2 * k), lane<u32>(a, 2 * k) & 31));
    writeRd(r);
}

u64 shl64(u64 x, u32 s)
{
    return s >= 64 ? 0 : x << s;
}
u64 shr64(u64 x, u32 s)
{
    return s >= 64 ? 0 : x >> s;
}

// A permutation: rd lane i = (rt if fromRt[i] else rs) lane index[i].
template <typename T> struct Pick {
    bool fromRt;
    int index;
};
template <typename T, int N> void permute(const Pick<T> (&picks)[N])
{
    static_assert(N == lanes<T>, "one pick per lane");
    const u128 a = rs(), b = rt();
    u128 r;
    for (int i = 0; i < N; ++i)
        setLane<T>(r, i, lane<T>(picks[i].fromRt ? b : a, picks[i].index));
    writeRd(r);
}

// The eight 32-bit slots of the halfword multiplies, in the order of the products p0..p7.
u32& slot(int j)
{
    u128& reg = (j / 2) % 2 ? cpuRegs.hi : cpuRegs.lo;
    return reg._u32[j % 2 + 2 * (j / 4)];
}
// Words 0-3 = the even slots (LO.w0, HI.w0, LO.w2, HI.w2), or the odd ones.
u128 slotWords(int odd)
{
    u128 r;
    for (int i = 0; i < 4; ++i)
        r._u32[i] = slot(2 * i + odd);
    return r;
}
void writeRdFromSlots()
{
    writeRd(slotWords(0));
}
s32 halfwordProduct(const u128& a, const u128& b, int i)
{
    return static_cast<s32>(lane<s16>(a, i)) * lane<s16>(b, i);
}

enum class Accumulate { None, Add, Sub };

template <Accumulate A> void halfwordMultiply()
{
    const u128 a = rs(), b = rt();
    for (int j = 0; j < 8; ++j) {
        const u32 p = static_cast<u32>(halfwordProduct(a, b, j));
        u32& s = slot(j);
        s = A == Accumulate::None ? p : A == Accumulate::Add ? s + p : s - p;
    }
    writeRdFromSlots();
}

// Pairs of products: the even slot takes their sum or difference, the odd slot the odd product
// (complemented when subtracting).
template <bool Subtract> void halfwordPairs()
{
    const u128 a = rs(), b = rt();
    for (int pair = 0; pair < 4; ++pair) {
        const u32 even = static_cast<u32>(halfwordProduct(a, b, 2 * pair));
        const u32 odd = static_cast<u32>(halfwordProduct(a, b, 2 * pair + 1));
        slot(2 * pair) = Subtract ? odd - even : odd + even;
        slot(2 * pair + 1) = Subtract ? ~odd : odd;
    }
    writeRdFromSlots();
}

// Words 0 and 2 into the pipelines 0 and 1; rd gets the whole 64-bit results.
template <bool IsSigned, Accumulate A> void wordMultiply()
{
    const u128 a = rs(), b = rt();
    u128 r;
    for (int k = 0; k < 2; ++k) {
        const int i = 2 * k;
        const u64 product = IsSigned ? static_cast<u64>(static_cast<s64>(lane<s32>(a, i)) * lane<s32>(b, i))
                                     : static_cast<u64>(lane<u32>(a, i)) * lane<u32>(b, i);
        const u64 acc = (static_cast<u64>(cpuRegs.hi._u32[i]) << 32) | cpuRegs.lo._u32[i];
        const u64 result = A == Accumulate::None  ? product
                           : A == Accumulate::Add ? acc + product
                                                  : acc - product;
        cpuRegs.lo._u64[k] = signExtend32(static_cast<u32>(result));
        cpuRegs.hi._u64[k] = signExtend32(static_cast<u32>(result >> 32));
        r._u64[k] = result;
    }
    writeRd(r);
}

struct Division {
    u32 quotient, remainder;
};
// Never faults: division by zero and INT_MIN / -1 have results of their own.
Division divideSigned(s32 dividend, s32 divisor)
{
    if (divisor == 0) return {dividend < 0 ? 1u : 0xffffffffu, static_cast<u32>(dividend)};
    if (dividend == std::numeric_limits<s32>::min() && divisor == -1) return {0x80000000u, 0};
    return {static_cast<u32>(dividend / divisor), static_cast<u32>(dividend % divisor)};
}
Division divideUnsigned(u32 dividend, u32 divisor)
{
    if (divisor == 0) return {0xffffffffu, dividend};
    return {dividend / divisor, dividend % divisor};
}

template <bool IsSigned> void wordDivide()
{
    const u128 a = rs(), b = rt();
    for (int k = 0; k < 2; ++k) {
        const int i = 2 * k;
        const Division d = IsSigned ? divideSigned(lane<s32>(a, i), lane<s32>(b, i))
                                    : divideUnsigned(lane<u32>(a, i), lane<u32>(b, i));
        cpuRegs.lo._u64[k] = signExtend32(d.quotient);
        cpuRegs.hi._u64[k] = signExtend32(d.remainder);
    }
}

s64 asSigned(u64 x)
{
    return bitCast<s64>(x);
}
s32 asSigned(u32 x)
{
    return bitCast<s32>(x);
}

u32 pack5(u32 x)
{
    return ((x >> 3) & 0x1f) | (((x >> 11) & 0x1f) << 5) | (((x >> 19) & 0x1f) << 10) | ((x >> 31) << 15);
}
u32 extend5(u32 x)
{
    return ((x & 0x1f) << 3) | (((x >> 5) & 0x1f) << 11) | (((x >> 10) & 0x1f) << 19) |
           (((x >> 15) & 1) << 31);
}

// Leading bits equal to the sign bit, not counting the sign bit itself.
u32 leadingSignBits(u32 x)
{
    if (x & 0x80000000) x = ~x;
    u32 count = 0;
    for (u32 bit = 0x40000000; bit && !(x & bit); bit >>= 1)
        ++count;
    return count;
}

} // namespace

void PADDB()
{
    laneWise<u8>(wrapAdd<u8>);
}
void PADDH()
{
    laneWise<u16>(wrapAdd<u16>);
}
void PADDW()
{
    laneWise<u32>(wrapAdd<u32>);
}
void PSUBB()
{
    laneWise<u8>(wrapSub<u8>);
}
void PSUBH()
{
    laneWise<u16>(wrapSub<u16>);
}
void PSUBW()
{
    laneWise<u32>(wrapSub<u32>);
}
void PADSBH()
{
    const u128 a = rs(), b = rt();
    u128 r;
    for (int i = 0; i < 8; ++i) {
        const u16 x = lane<u16>(a, i), y = lane<u16>(b, i);
        setLane<u16>(r, i, i < 4 ? wrapSub(x, y) : wrapAdd(x, y));
    }
    writeRd(r);
}
void PADDSB()
{
    laneWise<s8>(addSigned<s8>);
}
void PADDSH()
{
    laneWise<s16>(addSigned<s16>);
}
void PADDSW()
{
    laneWise<s32>(addSigned<s32>);
}
void PSUBSB()
{
    laneWise<s8>(subSigned<s8>);
}
void PSUBSH()
{
    laneWise<s16>(subSigned<s16>);
}
void PSUBSW()
{
    laneWise<s32>(subSigned<s32>);
}
void PADDUB()
{
    laneWise<u8>(addUnsigned<u8>);
}
void PADDUH()
{
    laneWise<u16>(addUnsigned<u16>);
}
void PADDUW()
{
    laneWise<u32>(addUnsigned<u32>);
}
void PSUBUB()
{
    laneWise<u8>(subUnsigned<u8>);
}
void PSUBUH()
{
    laneWise<u16>(subUnsigned<u16>);
}
void PSUBUW()
{
    laneWise<u32>(subUnsigned<u32>);
}

void PCGTB()
{
    laneWise<s8>(greaterSigned<s8>);
}
void PCGTH()
{
    laneWise<s16>(greaterSigned<s16>);
}
void PCGTW()
{
    laneWise<s32>(greaterSigned<s32>);
}
void PCEQB()
{
    laneWise<u8>(equalLanes<u8>);
}
void PCEQH()
{
    laneWise<u16>(equalLanes<u16>);
}
void PCEQW()
{
    laneWise<u32>(equalLanes<u32>);
}
void PMAXH()
{
    laneWise<s16>(maxSigned<s16>);
}
void PMAXW()
{
    laneWise<s32>(maxSigned<s32>);
}
void PMINH()
{
    laneWise<s16>(minSigned<s16>);
}
void PMINW()
{
    laneWise<s32>(minSigned<s32>);
}
void PABSH()
{
    laneWiseRt<s16>(absSaturated<s16>);
}
void PABSW()
{
    laneWiseRt<s32>(absSaturated<s32>);
}

void PAND()
{
    laneWise<u64>([](u64 a, u64 b) { return a & b; });
}
void POR()
{
    laneWise<u64>([](u64 a, u64 b) { return a | b; });
}
void PXOR()
{
    laneWise<u64>([](u64 a, u64 b) { return a ^ b; });
}
void PNOR()
{
    laneWise<u64>([](u64 a, u64 b) { return ~(a | b); });
}

void PSLLH()
{
    shiftImmediate<u16, shiftLeft<u16>>(15);
}
void PSRLH()
{
    shiftImmediate<u16, shiftRightLogical<u16>>(15);
}
void PSRAH()
{
    shiftImmediate<u16, shiftRightArithmetic<u16>>(15);
}
void PSLLW()
{
    shiftImmediate<u32, shiftLeft<u32>>(31);
}
void PSRLW()
{
    shiftImmediate<u32, shiftRightLogical<u32>>(31);
}
void PSRAW()
{
    shiftImmediate<u32, shiftRightArithmetic<u32>>(31);
}
void PSLLVW()
{
    shiftVariable<shiftLeft<u32>>();
}
void PSRLVW()
{
    shiftVariable<shiftRightLogical<u32>>();
}
void PSRAVW()
{
    shiftVariable<shiftRightArithmetic<u32>>();
}

// rs:rt as one 256-bit value shifted right by SA bytes; SA holds 0-15.
void QFSRV()
{
    const u128 a = rs(), b = rt();
    const u32 s = 8 * (cpuRegs.sa & 15);
    u128 r = b;
    if (s != 0 && s < 64) {
        r._u64[0] = (b._u64[0] >> s) | shl64(b._u64[1], 64 - s);
        r._u64[1] = (b._u64[1] >> s) | shl64(a._u64[0], 64 - s);
    } else if (s >= 64) {
        const u32 t = s - 64;
        r._u64[0] = shr64(b._u64[1], t) | shl64(a._u64[0], 128 - s);
        r._u64[1] = shr64(a._u64[0], t) | shl64(a._u64[1], 128 - s);
    }
    writeRd(r);
}

void PPACB()
{
    permute<u8>({{true, 0},
                 {true, 2},
                 {true, 4},
                 {true, 6},
                 {true, 8},
                 {true, 10},
                 {true, 12},
                 {true, 14},
                 {false, 0},
                 {false, 2},
                 {false, 4},
                 {false, 6},
                 {false, 8},
                 {false, 10},
                 {false, 12},
                 {false, 14}});
}
void PPACH()
{
    permute<u16>(
        {{true, 0}, {true, 2}, {true, 4}, {true, 6}, {false, 0}, {false, 2}, {false, 4}, {false, 6}});
}
void PPACW()
{
    permute<u32>({{true, 0}, {true, 2}, {false, 0}, {false, 2}});
}
void PEXTLB()
{
    permute<u8>({{true, 0},
                 {false, 0},
                 {true, 1},
                 {false, 1},
                 {true, 2},
                 {false, 2},
                 {true, 3},
                 {false, 3},
                 {true, 4},
                 {false, 4},
                 {true, 5},
                 {false, 5},
                 {true, 6},
                 {false, 6},
                 {true, 7},
                 {false, 7}});
}
void PEXTLH()
{
    permute<u16>(
        {{true, 0}, {false, 0}, {true, 1}, {false, 1}, {true, 2}, {false, 2}, {true, 3}, {false, 3}});
}
void PEXTLW()
{
    permute<u32>({{true, 0}, {false, 0}, {true, 1}, {false, 1}});
}
void PEXTUB()
{
    permute<u8>({{true, 8},
                 {false, 8},
                 {true, 9},
                 {false, 9},
                 {true, 10},
                 {false, 10},
                 {true, 11},
                 {false, 11},
                 {true, 12},
                 {false, 12},
                 {true, 13},
                 {false, 13},
                 {true, 14},
                 {false, 14},
                 {true, 15},
                 {false, 15}});
}
void PEXTUH()
{
    permute<u16>(
        {{true, 4}, {false, 4}, {true, 5}, {false, 5}, {true, 6}, {false, 6}, {true, 7}, {false, 7}});
}
void PEXTUW()
{
    permute<u32>({{true, 2}, {false, 2}, {true, 3}, {false, 3}});
}
void PINTH()
{
    permute<u16>(
        {{true, 0}, {false, 4}, {true, 1}, {false, 5}, {true, 2}, {false, 6}, {true, 3}, {false, 7}});
}
void PINTEH()
{
    permute<u16>(
        {{true, 0}, {false, 0}, {true, 2}, {false, 2}, {true, 4}, {false, 4}, {true, 6}, {false, 6}});
}
void PCPYLD()
{
    permute<u64>({{true, 0}, {false, 0}});
}
void PCPYUD()
{
    permute<u64>({{false, 1}, {true, 1}});
}
void PCPYH()
{
    permute<u16>({{true, 0}, {true, 0}, {true, 0}, {true, 0}, {true, 4}, {true, 4}, {true, 4}, {true, 4}});
}
void PEXCH()
{
    permute<u16>({{true, 0}, {true, 2}, {true, 1}, {true, 3}, {true, 4}, {true, 6}, {true, 5}, {true, 7}});
}
void PEXCW()
{
    permute<u32>({{true, 0}, {true, 2}, {true, 1}, {true, 3}});
}
void PEXEH()
{
    permute<u16>({{true, 2}, {true, 1}, {true, 0}, {true, 3}, {true, 6}, {true, 5}, {true, 4}, {true, 7}});
}
void PEXEW()
{
    permute<u32>({{true, 2}, {true, 1}, {true, 0}, {true, 3}});
}
void PREVH()
{
    permute<u16>({{true, 3}, {true, 2}, {true, 1}, {true, 0}, {true, 7}, {true, 6}, {true, 5}, {true, 4}});
}
void PROT3W()
{
    permute<u32>({{true, 1}, {true, 2}, {true, 0}, {true, 3}});
}
void PPAC5()
{
    laneWiseRt<u32>(pack5);
}
void PEXT5()
{
    laneWiseRt<u32>(extend5);
}

// Only words 0 and 1 are counted; words 2 and 3 of rd stay.
void PLZCW()
{
    const u128 a = rs();
    u128 r = rd();
    for (int i = 0; i < 2; ++i)
        r._u32[i] = leadingSignBits(lane<u32>(a, i));
    writeRd(r);
}

void PMULTH()
{
    halfwordMultiply<Accumulate::None>();
}
void PMADDH()
{
    halfwordMultiply<Accumulate::Add>();
}
void PMSUBH()
{
    halfwordMultiply<Accumulate::Sub>();
}
void PHMADH()
{
    halfwordPairs<false>();
}
void PHMSBH()
{
    halfwordPairs<true>();
}

void PMULTW()
{
    wordMultiply<true, Accumulate::None>();
}
void PMULTUW()
{
    wordMultiply<false, Accumulate::None>();
}
void PMADDW()
{
    wordMultiply<true, Accumulate::Add>();
}
void PMADDUW()
{
    wordMultiply<false, Accumulate::Add>();
}
void PMSUBW()
{
    wordMultiply<true, Accumulate::Sub>();
}

void PDIVW()
{
    wordDivide<true>();
}
void PDIVUW()
{
    wordDivide<false>();
}
// Every word of rs by the low halfword of rt; quotients and remainders stay 32-bit words.
void PDIVBW()
{
    const u128 a = rs();
    const s32 divisor = lane<s16>(rt(), 0);
    for (int i = 0; i < 4; ++i) {
        const Division d = divideSigned(lane<s32>(a, i), divisor);
        cpuRegs.lo._u32[i] = d.quotient;
        cpuRegs.hi._u32[i] = d.remainder;
    }
}

void PMFHI()
{
    writeRd(cpuRegs.hi);
}
void PMFLO()
{
    writeRd(cpuRegs.lo);
}
void PMTHI()
{
    cpuRegs.hi = rs();
}
void PMTLO()
{
    cpuRegs.lo = rs();
}

// The format in sa; formats 5-31 leave rd as it was.
void PMFHL()
{
    const u128& hi = cpuRegs.hi;
    const u128& lo = cpuRegs.lo;
    u128 r = rd();
    switch (opSa()) {
    case 0: // LW
        r = slotWords(0);
        break;
    case 1: // UW
        r = slotWords(1);
        break;
    case 2: // SLW: each pipeline's 64-bit HI:LO word pair, saturated to 32 bits
        for (int k = 0; k < 2; ++k) {
            const u64 value = (static_cast<u64>(hi._u32[2 * k]) << 32) | lo._u32[2 * k];
            r._u64[k] = signExtend32(static_cast<u32>(saturate<s32>(asSigned(value))));
        }
        break;
    case 3: // LH: the low halfword of every slot
        for (int j = 0; j < 8; ++j)
            setLane<u16>(r, j, static_cast<u16>(slot(j)));
        break;
    case 4: // SH: every slot saturated to a halfword
        for (int j = 0; j < 8; ++j)
            setLane<s16>(r, j, saturate<s16>(asSigned(slot(j))));
        break;
    default:
        return;
    }
    writeRd(r);
}

// Only format 0 (LW) exists, the inverse of PMFHL.LW: the odd slots stay.
void PMTHL()
{
    if (opSa() != 0) return;
    const u128 a = rs();
    for (int i = 0; i < 4; ++i)
        slot(2 * i) = a._u32[i];
}

} // namespace EeInterp
