// The interpreter's FPU table (bit patterns in and out, FCR31 before and after, with fs = f1,
// ft = f2, fd = f3), shared with the translated FPU's tests, which run the rows where the
// recompiler's default path agrees and name the reason where it does not.
#pragma once

#include "Cop1Functions.h"
#include "Utilities/Dependencies.h"

namespace fpucases
{
using namespace Cop1Function;

// Bits 24 and 0 are set here and stay set in the rows' results, so a row's flags are what it adds
// to this value. The rows show the layout: O is 0x8000 with SO 0x10, U 0x4000 with SU 0x8, D
// 0x10000 with SD 0x20, I 0x20000 with SI 0x40, and C 0x800000. An overflowing ADD therefore ends
// at 0x01000001 + 0x8000 + 0x10 = 0x01008011.
const u32 base = 0x01000001;   // FCR31 after reset
// An ordinary finite pattern that no row computes as a result, so a stray write to fd or ACC
// shows. It also fills operands that must not matter: SQRT takes its operand from ft, so its rows
// put the marker in fs, while the CVT, MOV, ABS and NEG rows put it in ft.
const u32 marker = 0x12345678; // fd and ACC when the instruction leaves them

// Operands are bit patterns rather than float literals because the rows must tell +0 from -0 and
// keep NaN and denormal encodings, which a float comparison would blur. The exponent field is
// biased by 127: 0x40400000 has field 128 and fraction 0.5, so it is 1.5 * 2 = 3.
const u32 one = 0x3f800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;
// The sign is bit 31 alone, so a negative value is the positive pattern plus 0x80000000:
// 0xc0800000 is -4 where 0x40800000 is 4.
const u32 half = 0x3f000000, minusOne = 0xbf800000, minusFour = 0xc0800000;
// fmax is the largest finite single, one step below the infinity pattern. The arithmetic rows
// expect an infinity or NaN operand to count as Fmax: inf + minusFmax gives 0, and nan + 1 gives
// fmax. Instructions that copy or compare keep the raw bits: MOV returns inf, and MAX of nan and 1
// returns the nan pattern.
const u32 fmax = 0x7f7fffff, minusFmax = 0xff7fffff, inf = 0x7f800000, nan = 0x7fc00000;
// Its square, 1 + 2^-11 + 2^-24, tells one rounding from two. Just above 1 a single's last place
// is 2^-23, so rounding the product first meets an exact tie, goes to the even neighbour and loses
// the 2^-24: MADD with ACC = -1 gives 2^-11, 0x3a000000. MADDA adds before it rounds and keeps the
// term, giving 0x3a000400.
const u32 onePlus = 0x3f800800; // 1 + 2^-12

// COP1 words with fs = f1, ft = f2, fd = f3.
inline u32 singleOp(u32 function)
{
    // The top six bits hold the opcode (0x46000000 >> 26 is 17, COP1) and the next five the
    // format, 16 for single. ft goes in at bit 16, fs at bit 11 and fd at bit 6, so singleOp(8) is
    // 0x460208c8. The function has only the low six bits: a value above 63 would run into fd.
    return 0x46000000 | (2 << 16) | (1 << 11) | (3 << 6) | function;
}
// For instructions whose fs holds a 32-bit integer. A function number is looked up within its
// format, so CVT_S, function 32, must be built here, while CVT_W reads a single and is built by
// singleOp.
inline u32 wordOp(u32 function)
{
    // Format 20 in place of 16 turns 0x46000000 into 0x46800000, and CVT_S becomes 0x468208e0. The
    // number of f2 stays in the word although the conversion uses fs alone.
    return 0x46800000 | (2 << 16) | (1 << 11) | (3 << 6) | function;
}

// One row is one instruction run from a fixed state. Rows are filled by position and eight
// neighbouring fields are u32, so a swapped pair still compiles and shows only as a wrong case. A
// new field belongs at the end with a default, like the last one, or the existing rows have to
// change.
struct FpuCase {
    // Printed as the trace of a failure, so the text has to be enough to find the row.
    const char* why;
    // A complete word from singleOp or wordOp. Those fix the registers, so a row chooses values
    // but not register numbers.
    u32 word;
    // Loaded raw into f1, f2, ACC and FCR31, with no clamping on the way in. Starting fcr at
    // 0x0100c019, with O, U, SO and SU set, tells an instruction that leaves the flags alone (ADD
    // 1 + 2 ends at 0x0100c019 again) from one that clears O and U but keeps the sticky pair (MAX
    // ends at 0x01000019).
    u32 fs, ft, acc, fcr;   // in
    // All three are compared bit for bit in each row, so a result that goes to ACC needs the
    // marker in fd as well. fcrOut is the whole register, not just the new flags: SQRT of 4 starts
    // with D and SD set, 0x01010021, and must end at 0x01000021, with D gone and SD kept.
    u32 fd, accOut, fcrOut; // out
    // Why the translated FPU's default path gives another answer; null where it agrees.
    const char* recompilerDiffers = nullptr;
};

// Expected values are worked from the exact results: products of two singles are exact in
// double, and the cases marked "nearest" round differently toward zero.
const FpuCase fpuCases[] = {
    {"ADD 1 + 2", singleOp(ADD), one, two, marker, base, three, marker, base},
    {"ADD overflow clamps and sets O, SO", singleOp(ADD), fmax, fmax, marker, base, fmax, marker, 0x01008011,
     "the recompiler sets no O or U on this path"},
    {"ADD negative overflow", singleOp(ADD), minusFmax, minusFmax, marker, base, minusFmax, marker,
     0x01008011, "no O or U on the recompiler"},
    {"ADD uses Fmax for an infinity operand", singleOp(ADD), inf, minusFmax, marker, base, 0, marker, base,
     "without the extra option an infinity operand stays one for the host"},
    {"ADD uses Fmax for a NaN operand", singleOp(ADD), nan, one, marker, base, fmax, marker, base},
    {"ADD: a denormal operand is a zero of its sign", singleOp(ADD), 0x80000001, 0x80000000, marker, base,
     0x80000000, marker, base},
    {"ADD 1 + 1.5 * 2^-24 rounds to nearest", singleOp(ADD), one, 0x33c00000, marker, base, 0x3f800001,
     marker, base, "exponents 24 apart: the recompiler drops the smaller operand's fraction first"},
    {"ADD leaves O, U and the sticky flags", singleOp(ADD), one, two, marker, 0x0100c019, three, marker,
     0x0100c019},
    {"SUB 1 - 1 is +0", singleOp(SUB), one, one, marker, base, 0, marker, base},
    {"SUB overflow", singleOp(SUB), minusFmax, fmax, marker, base, minusFmax, marker, 0x01008011,
     "no O or U on the recompiler"},
    {"MUL 3 * 0.5", singleOp(MUL), three, half, marker, base, 0x3fc00000, marker, base},
    {"MUL to a denormal gives 0 and sets U, SU", singleOp(MUL), 0x00800000, half, marker, base, 0, marker,
     0x01004009, "no O or U on the recompiler"},
    {"MUL to a negative denormal gives -0", singleOp(MUL), 0x80800000, half, marker, base, 0x80000000, marker,
     0x01004009, "no O or U on the recompiler"},
    {"MUL 2^100 * 2^100 overflows", singleOp(MUL), 0x71800000, 0x71800000, marker, base, fmax, marker,
     0x01008011, "no O or U on the recompiler"},
    {"MUL that rounds to zero is no denormal: no flag", singleOp(MUL), 0x0d800000, 0x0d800000, marker, base,
     0, marker, base},
    {"ADDA overflow goes to ACC", singleOp(ADDA), fmax, fmax, marker, base, marker, fmax, 0x01008011,
     "no O or U on the recompiler"},
    {"SUBA 3 - 1", singleOp(SUBA), three, one, marker, base, marker, two, base},
    {"MULA underflow", singleOp(MULA), 0x00800000, half, marker, base, marker, 0, 0x01004009,
     "no O or U on the recompiler"},
    {"MADD rounds the product first: -1 + (1 + 2^-11)", singleOp(MADD), onePlus, onePlus, minusOne, base,
     0x3a000000, minusOne, base},
    {"MSUB rounds the product first: 1 - (1 + 2^-11)", singleOp(MSUB), onePlus, onePlus, one, base,
     0xba000000, one, base},
    {"MADD: the product's overflow is clamped silently", singleOp(MADD), fmax, two, minusFmax, base, 0,
     minusFmax, base, "the recompiler's product is an infinity unless the extra mode clamps it"},
    {"MADD: ACC is clamped", singleOp(MADD), one, one, inf, base, fmax, inf, base},
    {"MADD overflow of the sum", singleOp(MADD), fmax, one, fmax, base, fmax, fmax, 0x01008011,
     "no O or U on the recompiler"},
    {"MADDA rounds once: -1 + 1 + 2^-11 + 2^-24", singleOp(MADDA), onePlus, onePlus, minusOne, base, marker,
     0x3a000400, base, "the recompiler rounds the product first"},
    {"MSUBA rounds once: 1 - (1 + 2^-11 + 2^-24)", singleOp(MSUBA), onePlus, onePlus, one, base, marker,
     0xba000400, base, "the recompiler rounds the product first"},
    {"MADDA: Fmax * 2 - Fmax is Fmax", singleOp(MADDA), fmax, two, minusFmax, base, marker, fmax, base},
    {"DIV 0 / 0 sets I, SI", singleOp(DIV), 0, 0, marker, base, fmax, marker, 0x01020041},
    {"DIV -1 / +0 sets D, SD", singleOp(DIV), minusOne, 0, marker, base, minusFmax, marker, 0x01010021},
    {"DIV by a denormal divides by zero", singleOp(DIV), one, 0x00000001, marker, base, fmax, marker,
     0x01010021},
    {"DIV denormal / -0 is 0 / 0", singleOp(DIV), 0x80000001, 0x80000000, marker, base, fmax, marker,
     0x01020041},
    {"DIV overflow clamps without a flag", singleOp(DIV), fmax, half, marker, base, fmax, marker, base},
    {"DIV underflow clamps without a flag", singleOp(DIV), 0x00800000, two, marker, base, 0, marker, base},
    {"DIV 1 / 3 rounds to nearest", singleOp(DIV), one, three, marker, base, 0x3eaaaaab, marker, base},
    {"SQRT of -4 is 2 and sets I, SI", singleOp(SQRT), marker, minusFour, marker, base, two, marker,
     0x01020041},
    {"SQRT of -0", singleOp(SQRT), marker, 0x80000000, marker, base, 0x80000000, marker, base,
     "the recompiler's sign test makes -0 invalid, giving +0"},
    {"SQRT of a negative denormal is -0 without I", singleOp(SQRT), marker, 0x80000001, marker, base,
     0x80000000, marker, base, "the recompiler's sign test makes it invalid, giving +0"},
    {"SQRT clears D but not SD", singleOp(SQRT), marker, four, marker, 0x01010021, two, marker, 0x01000021},
    {"SQRT of a positive denormal", singleOp(SQRT), marker, 0x00000005, marker, base, 0, marker, base},
    {"SQRT of 2 rounds to nearest", singleOp(SQRT), marker, two, marker, base, 0x3fb504f3, marker, base},
    {"RSQRT 1 / sqrt 4", singleOp(RSQRT), one, four, marker, base, half, marker, base},
    {"RSQRT by zero sets D, SD", singleOp(RSQRT), one, 0, marker, base, fmax, marker, 0x01010021},
    {"RSQRT of -1 by +0", singleOp(RSQRT), minusOne, 0, marker, base, minusFmax, marker, 0x01010021},
    {"RSQRT by -0 divides by zero, no I", singleOp(RSQRT), one, 0x80000000, marker, base, minusFmax, marker,
     0x01010021, "the recompiler's sign test sets I, and the result takes fs's sign alone"},
    {"RSQRT of a negative root sets I, SI", singleOp(RSQRT), one, minusFour, marker, base, half, marker,
     0x01020041},
    {"RSQRT overflow clamps without a flag", singleOp(RSQRT), fmax, 0x00800000, marker, base, fmax, marker,
     base},
    {"CVT_S of -1", wordOp(32), 0xffffffff, marker, marker, base, minusOne, marker, base},
    {"CVT_S of 0x7fffffff rounds to nearest: 2^31", wordOp(32), 0x7fffffff, marker, marker, base, 0x4f000000,
     marker, base},
    {"CVT_S of -2^31", wordOp(32), 0x80000000, marker, marker, base, 0xcf000000, marker, base},
    {"CVT_S of 0", wordOp(32), 0, marker, marker, base, 0, marker, base},
    {"CVT_W of 2147483520", singleOp(CVTW), 0x4effffff, marker, marker, base, 0x7fffff80, marker, base},
    {"CVT_W of 2^31 saturates", singleOp(CVTW), 0x4f000000, marker, marker, base, 0x7fffffff, marker, base},
    {"CVT_W of -2^31", singleOp(CVTW), 0xcf000000, marker, marker, base, 0x80000000, marker, base},
    {"CVT_W of -3.7 truncates", singleOp(CVTW), 0xc06ccccd, marker, marker, base, 0xfffffffd, marker, base},
    {"CVT_W of a NaN pattern", singleOp(CVTW), nan, marker, marker, base, 0x7fffffff, marker, base},
    {"CVT_W of a negative NaN pattern", singleOp(CVTW), 0xffc00000, marker, marker, base, 0x80000000, marker,
     base},
    {"CVT_W of a denormal", singleOp(CVTW), 0x00000001, marker, marker, base, 0, marker, base},
    {"CVT_W of 2^30", singleOp(CVTW), 0x4e800000, marker, marker, base, 0x40000000, marker, base},
    {"MOV copies raw bits, no flag changes", singleOp(MOV), inf, marker, marker, 0x0100c019, inf, marker,
     0x0100c019},
    {"ABS clears O and U", singleOp(ABS), 0xff800000, marker, marker, 0x0100c019, inf, marker, 0x01000019,
     "the recompiler's ABS clamps and touches no flag"},
    {"NEG of +0", singleOp(NEG), 0, marker, marker, 0x0100c019, 0x80000000, marker, 0x01000019,
     "the recompiler's NEG touches no flag"},
    {"MAX 1, 2 clears O and U", singleOp(MAX), one, two, marker, 0x0100c019, two, marker, 0x01000019,
     "the recompiler's MIN and MAX touch no flag"},
    {"MAX -0, +0: fs wins the tie", singleOp(MAX), 0x80000000, 0, marker, base, 0x80000000, marker, base},
    {"MAX NaN, 1: unordered gives fs", singleOp(MAX), nan, one, marker, base, nan, marker, base,
     "the recompiler clamps a NaN operand of MIN and MAX"},
    {"MAX 1, NaN: unordered gives fs", singleOp(MAX), one, nan, marker, base, one, marker, base,
     "the recompiler clamps a NaN operand of MIN and MAX"},
    {"MAX +0, denormal: the denormal is larger", singleOp(MAX), 0, 0x00000001, marker, base, 0x00000001,
     marker, base, "denormals are zero under the recompiler's setting"},
    {"MIN 1, 2", singleOp(MIN), one, two, marker, base, one, marker, base},
    {"MIN 2, 1", singleOp(MIN), two, one, marker, 0x0100c019, one, marker, 0x01000019,
     "the recompiler's MIN and MAX touch no flag"},
    {"MIN denormal, +0: the zero is smaller", singleOp(MIN), 0x00000001, 0, marker, base, 0, marker, base,
     "denormals are zero under the recompiler's setting"},
    {"C_EQ of +0 and -0 sets C", singleOp(CEQ), 0, 0x80000000, marker, base, marker, marker, 0x01800001},
    {"C_EQ 1, 2 clears C", singleOp(CEQ), one, two, marker, 0x01800001, marker, marker, base},
    {"C_EQ denormal, +0 differ", singleOp(CEQ), 0x00000001, 0, marker, 0x01800001, marker, marker, base,
     "denormals are zero under the recompiler's setting"},
    {"C_LT 1, 2", singleOp(CLT), one, two, marker, base, marker, marker, 0x01800001},
    {"C_LT 2, 1", singleOp(CLT), two, one, marker, 0x01800001, marker, marker, base},
    {"C_LT unordered", singleOp(CLT), nan, one, marker, 0x01800001, marker, marker, base},
    {"C_LE 2, 2", singleOp(CLE), two, two, marker, base, marker, marker, 0x01800001},
    {"C_LE unordered", singleOp(CLE), nan, nan, marker, 0x01800001, marker, marker, base,
     "the recompiler clamps both NaNs to the maximum, which is equal to itself"},
    {"C_F clears C", singleOp(CF), one, one, marker, 0x01800001, marker, marker, base},
};

} // namespace fpucases
