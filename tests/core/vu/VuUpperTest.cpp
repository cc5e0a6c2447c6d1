// The upper instructions, main and extended tables: golden bit patterns in and out for the
// float rules (clamp, one rounding to nearest, the MAC field rule, the status rebuild), every
// table entry once with plain operands, the conversions, ABS and CLIP at their boundaries, the
// entries that do nothing, and the flag histories over several instructions. Every row runs on
// both units and in both float environments; fs is VF1, ft VF2 and fd VF3 unless a row says
// otherwise.
#include "VuArithmeticSupport.h"
#include "VuWords.h"
#include "core/vu/VuPipelines.h"

namespace
{
using namespace VuArithmetic;
using VuWords::W;
using VuWords::X;
using VuWords::XYZ;
using VuWords::XYZW;
using VuWords::Y;
using VuWords::Z;

// Builds a main-table word. The parameters run fd, ft, fs so that a row can override just the
// destination, while VuWords::upper takes ft, fs, fd; swapping two of them here would still
// compile, since all are u32, and would make the rows read or write the wrong register. A mask of
// 0 is legal and names no field.
constexpr u32 mainWord(u32 op, u32 dest = XYZW, u32 fd = 3, u32 ft = 2, u32 fs = 1)
{
    return VuWords::upper(op, dest, ft, fs, fd);
}
// code: bits 6-10 and 0-5, the entry and its table.
constexpr u32 extWord(u32 code, u32 dest = XYZW, u32 ft = 2, u32 fs = 1)
{
    // There is no fd parameter because an extended word spends bits 6-10, where fd would sit, on
    // the entry number. Results go to ACC or to ft instead, which is why the conversion and ABS
    // rows give ft's number as their outReg.
    return VuWords::upperExt(code, dest, ft, fs);
}

// Main table.
enum : u32 {
    // The broadcast groups take four consecutive codes and the low two bits pick ft's field: ADDx
    // is 0x00, ADDy 0x01, ADDz 0x02, ADDw 0x03. Naming the x form is enough for the boundary rows;
    // the wiring table below spells out the other codes.
    ADDx = 0x00,
    SUBx = 0x04,
    MADDx = 0x08,
    MSUBx = 0x0c,
    MULx = 0x18,
    MAXi = 0x1d,
    ADDi = 0x22,
    ADD = 0x28,
    MADD = 0x29,
    MUL = 0x2a,
    MAX = 0x2b,
    SUB = 0x2c,
    MSUB = 0x2d,
    OPMSUB = 0x2e,
    MINI = 0x2f,
};
// Extended tables: entry << 6 | 0x3c + table.
enum : u32 {
    // Worked through for one value: 0x23e (ADDAi) is 8 << 6 | 0x3e, so entry 8 of the table
    // reached through 0x3e. Adding 0x40 moves one entry down the same table, adding 1 moves to the
    // next table at the same entry.
    ADDAx = 0x03c,
    MADDAx = 0x0bc,
    ITOF0 = 0x13c,
    ITOF4 = 0x13d,
    ITOF12 = 0x13e,
    ITOF15 = 0x13f,
    FTOI0 = 0x17c,
    FTOI4 = 0x17d,
    FTOI12 = 0x17e,
    FTOI15 = 0x17f,
    MULAx = 0x1bc,
    ABS = 0x1fd,
    CLIP = 0x1ff,
    ADDAi = 0x23e,
    SUBA = 0x2fc,
    // MULA's code plus one entry step: 0x2be is entry 10 of its table, and 0x40 more makes entry
    // 11.
    OPMULA = 0x2be + 0x40,
};
// Pins the sum above to the literal used for OPMULA in the wiring table, so that the two spellings
// can't drift apart.
static_assert(OPMULA == 0x2fe);

// Zero can serve as "nothing" because VF0 is constant: no row can expect a change there, not even
// one whose word names fd 0 or ft 0.
const u32 none = 0;   // no VF register changes
// Lies outside the VF numbers 0-31, so it can't be mistaken for a register index. It must be
// tested before outReg is used to index VF. The markers for ACC are made with the same number, 40.
const u32 toAcc = 40; // the row's out is ACC

// A lane of fd (VF3) that the row leaves.
constexpr u32 fdKept(u32 lane)
{
    // Rows leave VF3 out of their setup, so a field the mask excludes must still hold its marker
    // afterwards. Using the marker instead of 0 makes a stray write of zero visible.
    return marker(3, lane);
}
// ACC's starting value for rows that don't read it. Such a row needs no expectation for ACC: the
// expected state keeps these four markers unless outReg is toAcc.
const Vec accKept = B(marker(40, 0), marker(40, 1), marker(40, 2), marker(40, 3));

// One instruction with the state before it and the state it must leave. Rows are initialised by
// position, and many neighbouring members are plain u32, so a new member in the middle would
// silently shift the meaning of the existing rows.
struct UpperCase {
    const char* why;
    u32 word;
    Vec fs, ft, acc; // VF1, VF2, ACC before
    // Raw bit patterns, not numbers: the row with I = 0x7fffffff depends on a pattern that a
    // conversion from float could not be trusted to carry through.
    u32 i, q;
    // Working flags before the instruction. MAC has one bit per field and kind: Z in bits 0-3, S
    // in 4-7, U in 8-11, O in 12-15, with x as the highest bit of each four and w as the lowest.
    // Status has the same kinds in bits 0-3 and their sticky copies in bits 6-9.
    u32 mac, status;
    u32 outReg; // the VF register the row changes, toAcc, or none
    // The complete register, kept fields included, because all four lanes are written into the
    // expected state. A row with outReg none leaves it empty and it is not read.
    Vec out;
    // Example from the fd 0 row: (1, -1, 2, 0) + (-1, -1, 3, 0) is (0, -2, 5, 0). Z in x and w
    // gives 0x9, S in y gives 0x40, so MAC is 0x0049; status has Z and S, 0x003.
    u32 macOut, statusOut;
    // Whether the ADDi game fix is on for the row. Rows also switch it on where it must make no
    // difference: with the operands exchanged, and for ADDAi.
    bool hack;
};

// Hands runRow three steps: load the inputs, turn that state into the expected one, and execute.
// The second step touches just what the instruction should change, so any other difference, such
// as a modified source register, also counts as a failure.
void runUpperCase(const UpperCase& c)
{
    SCOPED_TRACE(c.why);
    // Has to be alive for the whole runRow call, since the instruction executes inside it; the
    // scope ends with the row, so the setting can't leak into the next one.
    const ScopedAddSubHack hack(c.hack);
    runRow(
        [&](VuCoreState& vu) {
            fill(vu.VF[1], c.fs);
            fill(vu.VF[2], c.ft);
            fill(vu.ACC, c.acc);
            vu.VI[REG_I].UL = c.i;
            vu.VI[REG_Q].UL = c.q;
            // The flags go into the working words and not into the MAC and status registers,
            // because the handlers build on the working words: a row expecting status bits 0-3 to
            // move into 6-9 finds its old bits here.
            vu.nextMacFlags = c.mac;
            vu.nextStatusFlags = c.status;
        },
        [&](VuCoreState& vu) {
            // toAcc comes first because 40 is no valid VF index. With none, neither branch runs
            // and the registers must come out exactly as they went in.
            if (c.outReg == toAcc)
                fill(vu.ACC, c.out);
            else if (c.outReg != none)
                fill(vu.VF[c.outReg], c.out);
            // Written for each row, also when the instruction leaves the flags alone. A MAX, MINI
            // or conversion row therefore has to repeat its starting flags as the expected ones,
            // as 0x1234 and 0x567 do.
            vu.nextMacFlags = c.macOut;
            vu.nextStatusFlags = c.statusOut;
            // The word is recorded even by an instruction that does nothing else, so it belongs to
            // the expected state of all rows.
            vu.currentWord = c.word;
        },
        [&](const Unit& unit) { runUpper(unit, c.word); });
}

// The products of these two differ enough to expose a swapped field in the outer product: with ACC
// at 100, OPMSUB gives 100 - 2 x 7 = 86, 100 - 3 x 5 = 85 and 100 - 1 x 6 = 94, and OPMULA on its
// own gives 14, 15 and 6.
const Vec fsPlain = V(1, 2, 3, 4);
const Vec ftPlain = V(5, 6, 7, 8);

// clang-format off
const UpperCase floatRuleCases[] = {
    {"a denormal operand is the zero of its sign: 1 + denormal is 1, -denormal + denormal is +0",
     mainWord(ADD), B(one, minusDenormal, two, 0x40400000), B(denormal, denormal, 0, 0), accKept, 0, 0,
     0, 0, 3, B(one, 0, two, 0x40400000), 0x0004, 0x001, false},
    {"+inf + +inf: the largest value with O, and Z stays set from the field's previous zero",
     mainWord(ADDx, X), B(inf, 0, 0, 0), B(inf, 0, 0, 0), accKept, 0, 0,
     0x0008, 0, 3, B(fmax, fdKept(1), fdKept(2), fdKept(3)), 0x8008, 0x009, false},
    {"+inf + +inf after a non-zero result: O without Z",
     mainWord(ADDx, X), B(inf, 0, 0, 0), B(inf, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(fmax, fdKept(1), fdKept(2), fdKept(3)), 0x8000, 0x008, false},
    {"-max - max overflows to -max with O and S",
     mainWord(SUB, X), B(minusFmax, 0, 0, 0), B(fmax, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(minusFmax, fdKept(1), fdKept(2), fdKept(3)), 0x8080, 0x00a, false},
    {"a NaN with the sign bit acts as -3.4028235e38: times 0.5",
     mainWord(MUL, X), B(minusNan, 0, 0, 0), B(0x3f000000, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(0xfeffffff, fdKept(1), fdKept(2), fdKept(3)), 0x0080, 0x002, false},
    {"x - x is +0: Z without S",
     mainWord(SUB, X), B(0xc0200000, 0, 0, 0), B(0xc0200000, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(0, fdKept(1), fdKept(2), fdKept(3)), 0x0008, 0x001, false},
    {"-0 x 5 is -0 with Z and S",
     mainWord(MUL, X), B(minusZero, 0, 0, 0), V(5, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(minusZero, fdKept(1), fdKept(2), fdKept(3)), 0x0088, 0x003, false},
    {"1e-30 x 1e-30 rounds to zero below the denormals: Z without U",
     mainWord(MUL, X), B(0x0da24260, 0, 0, 0), B(0x0da24260, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(0, fdKept(1), fdKept(2), fdKept(3)), 0x0008, 0x001, false},
    {"a difference in the denormal range stores +0 with Z and U (flushing to zero would lose U)",
     mainWord(SUB, X), B(0x00800001, 0, 0, 0), B(0x00800000, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(0, fdKept(1), fdKept(2), fdKept(3)), 0x0808, 0x005, false},
    {"-2^-70 x 2^-70 is a negative denormal: -0 with Z, S and U",
     mainWord(MUL, X), B(0x9c800000, 0, 0, 0), B(0x1c800000, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(minusZero, fdKept(1), fdKept(2), fdKept(3)), 0x0888, 0x007, false},
    {"1 + 0.75 ulp rounds to nearest (chopping would keep 1.0)",
     mainWord(ADD, X), B(one, 0, 0, 0), B(0x33c00000, 0, 0, 0), accKept, 0, 0,
     0, 0, 3, B(0x3f800001, fdKept(1), fdKept(2), fdKept(3)), 0, 0, false},
    {"MADD 2 x 2e38 - 3e38: the product is not rounded first, so nothing overflows",
     mainWord(MADDx, X), B(two, 0, 0, 0), B(0x7f167699, 0, 0, 0), B(0xff61b1e6, 0, 0, 0), 0, 0,
     0, 0, 3, B(0x7e967698, fdKept(1), fdKept(2), fdKept(3)), 0, 0, false},
    {"MADD (1 + 2^-12)^2 - 1 keeps the 2^-24 a rounded product would lose",
     mainWord(MADD, X), B(0x3f800800, 0, 0, 0), B(0x3f800800, 0, 0, 0), B(minusOne, 0, 0, 0), 0, 0,
     0, 0, 3, B(0x3a000400, fdKept(1), fdKept(2), fdKept(3)), 0, 0, false},
    {"MSUB 1 - (1 + 2^-12)^2 with one rounding",
     mainWord(MSUB, X), B(0x3f800800, 0, 0, 0), B(0x3f800800, 0, 0, 0), B(one, 0, 0, 0), 0, 0,
     0, 0, 3, B(0xba000400, fdKept(1), fdKept(2), fdKept(3)), 0x0080, 0x002, false},
    {"an empty mask clears all 16 MAC bits; status bits 0-3 move into 6-9",
     mainWord(ADD, 0), fsPlain, ftPlain, accKept, 0, 0,
     0xffff, 0x00f, none, {}, 0, 0x3c0, false},
    {"from status 0x3C0 positive results leave 0x000: the sticky bits are replaced",
     mainWord(ADD), V(1, 1, 1, 1), V(1, 1, 1, 1), accKept, 0, 0,
     0, 0x3c0, 3, V(2, 2, 2, 2), 0, 0x000, false},
    {"from status 0xFFF they leave 0xFF0: the divide bits pass",
     mainWord(ADD), V(1, 1, 1, 1), V(1, 1, 1, 1), accKept, 0, 0,
     0, 0xfff, 3, V(2, 2, 2, 2), 0, 0xff0, false},
    {"a clear mask bit keeps fd's field and clears the field's MAC bits",
     mainWord(ADD, X | Z), V(1, 1, 1, 1), V(-1, 5, -3, 5), accKept, 0, 0,
     0xffff, 0, 3, B(0, fdKept(1), bitsOf(-2), fdKept(3)), 0x0028, 0x003, false},
    {"fd 0 is a scratch destination: VF0 stays while the flags change",
     mainWord(ADD, XYZW, 0), V(1, -1, 2, 0), V(-1, -1, 3, 0), accKept, 0, 0,
     0, 0, none, {}, 0x0049, 0x003, false},
    {"ADDx with fd = ft adds the old ft.x in every field",
     mainWord(ADDx, XYZW, 2), fsPlain, V(10, 20, 30, 40), accKept, 0, 0,
     0, 0, 2, V(11, 12, 13, 14), 0, 0, false},
    {"OPMSUB with fd = fs and a mask of x only: x, y, z from the old fs; w and its MAC bits stay",
     mainWord(OPMSUB, X, 1), fsPlain, ftPlain, V(100, 100, 100, 100), 0, 0,
     0x8889, 0, 1, V(86, 85, 94, 4), 0x0001, 0x001, false},
    {"MAX on sign-magnitude patterns: +0 over -0, 0x7fffffff over 1.0, -1 over -2; no flag changes",
     mainWord(MAX), B(0, minusZero, 0x7fffffff, minusOne), B(minusZero, 0, one, 0xc0000000), accKept, 0, 0,
     0x1234, 0x567, 3, B(0, 0, 0x7fffffff, minusOne), 0x1234, 0x567, false},
    {"MINI: -0 under +0, 1.0 under 0x7fffffff, -2 under -1",
     mainWord(MINI), B(0, minusZero, 0x7fffffff, minusOne), B(minusZero, 0, one, 0xc0000000), accKept, 0, 0,
     0x1234, 0x567, 3, B(minusZero, minusZero, one, 0xc0000000), 0x1234, 0x567, false},
    {"MAX does not clamp: a NaN pattern and a denormal come back as they are",
     mainWord(MAX, X | Y), B(nan, denormal, 0, 0), B(one, 0, 0, 0), accKept, 0, 0,
     0x1234, 0x567, 3, B(nan, denormal, fdKept(2), fdKept(3)), 0x1234, 0x567, false},
    {"MINI with fd 0 does nothing at all",
     mainWord(MINI, XYZW, 0), fsPlain, ftPlain, accKept, 0, 0,
     0x1234, 0x567, none, {}, 0x1234, 0x567, false},
    {"MAXi with I = 0x7fffffff stores it in every written field",
     mainWord(MAXi, XYZ), B(fmax, minusInf, 0, one), ftPlain, accKept, 0x7fffffff, 0,
     0x1234, 0x567, 3, B(0x7fffffff, 0x7fffffff, 0x7fffffff, fdKept(3)), 0x1234, 0x567, false},
    {"ADDi under the game fix: 0x4b1ed4a8 + 0x43a02666 is 0x4b1ed5e7 with the y bits clear",
     mainWord(ADDi, Y), B(0, 0x4b1ed4a8, 0, 0), ftPlain, accKept, 0x43a02666, 0,
     0xffff, 0, 3, B(fdKept(0), 0x4b1ed5e7, fdKept(2), fdKept(3)), 0, 0, true},
    {"ADDi without the game fix rounds the same sum to 0x4b1ed5e8",
     mainWord(ADDi, Y), B(0, 0x4b1ed4a8, 0, 0), ftPlain, accKept, 0x43a02666, 0,
     0xffff, 0, 3, B(fdKept(0), 0x4b1ed5e8, fdKept(2), fdKept(3)), 0, 0, false},
    {"the game fix knows only that operand order",
     mainWord(ADDi, Y), B(0, 0x43a02666, 0, 0), ftPlain, accKept, 0x4b1ed4a8, 0,
     0xffff, 0, 3, B(fdKept(0), 0x4b1ed5e8, fdKept(2), fdKept(3)), 0, 0, true},
};

// Boundary rows for results in ACC or ft. Two traces: 0x477fffff is (2^24 - 1) x 2^-8, so FTOI15
// multiplies it by 2^15 to 2^31 - 128, the largest result that fits; and the empty-mask OPMULA
// starts from MAC 0x0001, keeps that w bit since it writes only x, y and z, and so reports Z in
// the status although none of its products is zero.
const UpperCase extendedCases[] = {
    {"ADDAx with an empty mask: ACC stays, all MAC bits clear, status bits 0-3 into 6-9",
     extWord(ADDAx, 0), fsPlain, ftPlain, accKept, 0, 0,
     0xffff, 0x00f, none, {}, 0, 0x3c0, false},
    {"MADDAx with ACC.x = +inf: the ACC operand is clamped first, 1 x 1 added stays at max, no O",
     extWord(MADDAx, X), B(one, 0, 0, 0), B(one, 0, 0, 0), B(inf, one, one, one), 0, 0,
     0, 0, toAcc, B(fmax, one, one, one), 0, 0, false},
    {"MULAx max x 2 overflows into ACC.x with O; Z stays set",
     extWord(MULAx, X), B(fmax, 0, 0, 0), B(two, 0, 0, 0), accKept, 0, 0,
     0x0008, 0, toAcc, B(fmax, marker(40, 1), marker(40, 2), marker(40, 3)), 0x8008, 0x009, false},
    {"MULAx max x -2 gives -max with O and S; Z stays clear",
     extWord(MULAx, X), B(fmax, 0, 0, 0), B(0xc0000000, 0, 0, 0), accKept, 0, 0,
     0, 0, toAcc, B(minusFmax, marker(40, 1), marker(40, 2), marker(40, 3)), 0x8080, 0x00a, false},
    {"SUBA with fs = ft gives +0 in every field, Z set, S clear",
     extWord(SUBA), V(1, -2, 3, -4), V(1, -2, 3, -4), accKept, 0, 0,
     0, 0, toAcc, V(0, 0, 0, 0), 0x000f, 0x001, false},
    {"ADDAi has no game fix case",
     extWord(ADDAi, X), B(0x4b1ed4a8, 0, 0, 0), ftPlain, accKept, 0x43a02666, 0,
     0, 0, toAcc, B(0x4b1ed5e8, marker(40, 1), marker(40, 2), marker(40, 3)), 0, 0, true},
    {"OPMULA with an empty mask still writes x, y, z; a Z bit left in w sets status Z",
     extWord(OPMULA, 0), fsPlain, ftPlain, V(100, 100, 100, 100), 0, 0,
     0x0001, 0, toAcc, V(14, 15, 6, 100), 0x0001, 0x001, false},
    {"ITOF0: -2^31, 2^31 - 1 rounded up, 2^24 + 1 and 2^24 + 3 to the even neighbour",
     extWord(ITOF0), B(0x80000000, 0x7fffffff, 16777217, 16777219), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0xcf000000, 0x4f000000, 0x4b800000, 0x4b800002), 0x1234, 0x567, false},
    {"ITOF4: 1 is 0.0625, 0 is +0, -16 is -1, 2^31 - 1 rounds to 2^27",
     extWord(ITOF4), B(1, 0, 0xfffffff0, 0x7fffffff), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0x3d800000, 0, minusOne, 0x4d000000), 0x1234, 0x567, false},
    {"ITOF12: 0 is +0, 4096 is 1, -1 is -2^-12, 3 is 3 x 2^-12",
     extWord(ITOF12), B(0, 4096, 0xffffffff, 3), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0, one, 0xb9800000, 0x3a400000), 0x1234, 0x567, false},
    {"ITOF15: -1 is -2^-15, 32768 is 1, 1 is 2^-15, -2^31 is -65536",
     extWord(ITOF15), B(0xffffffff, 32768, 1, 0x80000000), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0xb8000000, one, 0x38000000, 0xc7800000), 0x1234, 0x567, false},
    {"ITOF4 with ft = fs converts field by field in place; the mask holds",
     extWord(ITOF4, X | W, 1), B(16, 7, 8, 32), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 1, B(one, 7, 8, two), 0x1234, 0x567, false},
    {"FTOI0: -1.5 truncates to -1; 2^31 - 128 fits; +-2^31 give 0x80000000",
     extWord(FTOI0), B(bitsOf(-1.5f), 0x4effffff, 0x4f000000, 0xcf000000), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0xffffffff, 0x7fffff80, 0x80000000, 0x80000000), 0x1234, 0x567, false},
    {"FTOI0: 3e9 gives 0x80000000; a denormal, -0 and -0.75 give 0",
     extWord(FTOI0), B(0x4f32d05e, denormal, minusZero, bitsOf(-0.75f)), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0x80000000, 0, 0, 0), 0x1234, 0x567, false},
    {"FTOI4: 1.99 gives 31, a NaN 0x80000000, -1.99 gives -31, 0.0625 gives 1",
     extWord(FTOI4), B(0x3ffeb852, nan, 0xbffeb852, 0x3d800000), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(31, 0x80000000, 0xffffffe1, 1), 0x1234, 0x567, false},
    {"FTOI12: +-inf give 0x80000000 for both signs; 1 + ulp truncates to 4096",
     extWord(FTOI12), B(inf, one, minusInf, 0x3f800001), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0x80000000, 4096, 0x80000000, 4096), 0x1234, 0x567, false},
    {"FTOI15: the largest single below 65536 gives 2^31 - 128; +-65536 give 0x80000000",
     extWord(FTOI15), B(0x477fffff, 0x47800000, 0xc7800000, 0xc77fffff), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0x7fffff80, 0x80000000, 0x80000000, 0x80000080), 0x1234, 0x567, false},
    {"FTOI0 writes only the masked field",
     extWord(FTOI0, Y), V(1, 7, 1, 1), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(bitsOf(5), 7, bitsOf(7), bitsOf(8)), 0x1234, 0x567, false},
    {"ITOF4 with ft = 0 changes nothing",
     extWord(ITOF4, XYZW, 0), fsPlain, ftPlain, accKept, 0, 0,
     0x1234, 0x567, none, {}, 0x1234, 0x567, false},
    {"FTOI4 with ft = 0 changes nothing",
     extWord(FTOI4, XYZW, 0), fsPlain, ftPlain, accKept, 0, 0,
     0x1234, 0x567, none, {}, 0x1234, 0x567, false},
    {"ABS with ft = 0 changes nothing",
     extWord(ABS, XYZW, 0), B(minusOne, minusOne, minusOne, minusOne), ftPlain, accKept, 0, 0,
     0x1234, 0x567, none, {}, 0x1234, 0x567, false},
    {"ABS of -0, -inf, a negative denormal and -2.5: +0, max, +0, 2.5",
     extWord(ABS), B(minusZero, minusInf, minusDenormal, bitsOf(-2.5f)), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(0, fmax, 0, bitsOf(2.5f)), 0x1234, 0x567, false},
    {"ABS of NaNs and maxima of both signs is max",
     extWord(ABS), B(nan, minusNan, fmax, minusFmax), ftPlain, accKept, 0, 0,
     0x1234, 0x567, 2, B(fmax, fmax, fmax, fmax), 0x1234, 0x567, false},
};

// Every arithmetic entry once, on fs (1, 2, 3, 4), ft (0.5, 1.5, 2.5, 3.5), ACC (10, 20, 30,
// 40), I = 2 and Q = 3, from MAC 0x1234 and status 0x567; MAX and MINI change no flag.
struct WiringCase {
    // Becomes the row's trace text, so a failure names the instruction.
    const char* mnemonic;
    u32 word;
    Vec out; // fd, or ACC for the extended tables
    // The common part of the status is 0x5e0: from 0x567 the low bits 7 move up to 0x1c0 and the
    // bits 0x420 pass through. The new Z, S, U and O are added to that. SUBy shows it: 1 - 1.5 is
    // negative in x alone, so MAC is 0x0080 and status 0x5e0 + 2 = 0x5e2.
    u32 macOut, statusOut;
};

// In code order from 0x00 to 0x2f without a gap. The operands are chosen so that neighbouring
// entries differ in their results, which catches a handler in the wrong slot. SUBq is the densest
// row: 1, 2, 3, 4 minus 3 gives -2, -1, 0, 1, so S in x and y is 0xc0, Z in z is 0x02, and the
// status gains Z and S to become 0x5e3.
const WiringCase mainTableCases[] = {
    {"ADDx", mainWord(0x00), V(1.5f, 2.5f, 3.5f, 4.5f), 0x0000, 0x5e0},
    {"ADDy", mainWord(0x01), V(2.5f, 3.5f, 4.5f, 5.5f), 0x0000, 0x5e0},
    {"ADDz", mainWord(0x02), V(3.5f, 4.5f, 5.5f, 6.5f), 0x0000, 0x5e0},
    {"ADDw", mainWord(0x03), V(4.5f, 5.5f, 6.5f, 7.5f), 0x0000, 0x5e0},
    {"SUBx", mainWord(0x04), V(0.5f, 1.5f, 2.5f, 3.5f), 0x0000, 0x5e0},
    {"SUBy", mainWord(0x05), V(-0.5f, 0.5f, 1.5f, 2.5f), 0x0080, 0x5e2},
    {"SUBz", mainWord(0x06), V(-1.5f, -0.5f, 0.5f, 1.5f), 0x00c0, 0x5e2},
    {"SUBw", mainWord(0x07), V(-2.5f, -1.5f, -0.5f, 0.5f), 0x00e0, 0x5e2},
    {"MADDx", mainWord(0x08), V(10.5f, 21.0f, 31.5f, 42.0f), 0x0000, 0x5e0},
    {"MADDy", mainWord(0x09), V(11.5f, 23.0f, 34.5f, 46.0f), 0x0000, 0x5e0},
    {"MADDz", mainWord(0x0a), V(12.5f, 25.0f, 37.5f, 50.0f), 0x0000, 0x5e0},
    {"MADDw", mainWord(0x0b), V(13.5f, 27.0f, 40.5f, 54.0f), 0x0000, 0x5e0},
    {"MSUBx", mainWord(0x0c), V(9.5f, 19.0f, 28.5f, 38.0f), 0x0000, 0x5e0},
    {"MSUBy", mainWord(0x0d), V(8.5f, 17.0f, 25.5f, 34.0f), 0x0000, 0x5e0},
    {"MSUBz", mainWord(0x0e), V(7.5f, 15.0f, 22.5f, 30.0f), 0x0000, 0x5e0},
    {"MSUBw", mainWord(0x0f), V(6.5f, 13.0f, 19.5f, 26.0f), 0x0000, 0x5e0},
    {"MAXx", mainWord(0x10), V(1.0f, 2.0f, 3.0f, 4.0f), 0x1234, 0x567},
    {"MAXy", mainWord(0x11), V(1.5f, 2.0f, 3.0f, 4.0f), 0x1234, 0x567},
    {"MAXz", mainWord(0x12), V(2.5f, 2.5f, 3.0f, 4.0f), 0x1234, 0x567},
    {"MAXw", mainWord(0x13), V(3.5f, 3.5f, 3.5f, 4.0f), 0x1234, 0x567},
    {"MINIx", mainWord(0x14), V(0.5f, 0.5f, 0.5f, 0.5f), 0x1234, 0x567},
    {"MINIy", mainWord(0x15), V(1.0f, 1.5f, 1.5f, 1.5f), 0x1234, 0x567},
    {"MINIz", mainWord(0x16), V(1.0f, 2.0f, 2.5f, 2.5f), 0x1234, 0x567},
    {"MINIw", mainWord(0x17), V(1.0f, 2.0f, 3.0f, 3.5f), 0x1234, 0x567},
    {"MULx", mainWord(0x18), V(0.5f, 1.0f, 1.5f, 2.0f), 0x0000, 0x5e0},
    {"MULy", mainWord(0x19), V(1.5f, 3.0f, 4.5f, 6.0f), 0x0000, 0x5e0},
    {"MULz", mainWord(0x1a), V(2.5f, 5.0f, 7.5f, 10.0f), 0x0000, 0x5e0},
    {"MULw", mainWord(0x1b), V(3.5f, 7.0f, 10.5f, 14.0f), 0x0000, 0x5e0},
    {"MULq", mainWord(0x1c), V(3.0f, 6.0f, 9.0f, 12.0f), 0x0000, 0x5e0},
    {"MAXi", mainWord(0x1d), V(2.0f, 2.0f, 3.0f, 4.0f), 0x1234, 0x567},
    {"MULi", mainWord(0x1e), V(2.0f, 4.0f, 6.0f, 8.0f), 0x0000, 0x5e0},
    {"MINIi", mainWord(0x1f), V(1.0f, 2.0f, 2.0f, 2.0f), 0x1234, 0x567},
    {"ADDq", mainWord(0x20), V(4.0f, 5.0f, 6.0f, 7.0f), 0x0000, 0x5e0},
    {"MADDq", mainWord(0x21), V(13.0f, 26.0f, 39.0f, 52.0f), 0x0000, 0x5e0},
    {"ADDi", mainWord(0x22), V(3.0f, 4.0f, 5.0f, 6.0f), 0x0000, 0x5e0},
    {"MADDi", mainWord(0x23), V(12.0f, 24.0f, 36.0f, 48.0f), 0x0000, 0x5e0},
    {"SUBq", mainWord(0x24), V(-2.0f, -1.0f, 0.0f, 1.0f), 0x00c2, 0x5e3},
    {"MSUBq", mainWord(0x25), V(7.0f, 14.0f, 21.0f, 28.0f), 0x0000, 0x5e0},
    {"SUBi", mainWord(0x26), V(-1.0f, 0.0f, 1.0f, 2.0f), 0x0084, 0x5e3},
    {"MSUBi", mainWord(0x27), V(8.0f, 16.0f, 24.0f, 32.0f), 0x0000, 0x5e0},
    {"ADD", mainWord(0x28), V(1.5f, 3.5f, 5.5f, 7.5f), 0x0000, 0x5e0},
    {"MADD", mainWord(0x29), V(10.5f, 23.0f, 37.5f, 54.0f), 0x0000, 0x5e0},
    {"MUL", mainWord(0x2a), V(0.5f, 3.0f, 7.5f, 14.0f), 0x0000, 0x5e0},
    {"MAX", mainWord(0x2b), V(1.0f, 2.0f, 3.0f, 4.0f), 0x1234, 0x567},
    {"SUB", mainWord(0x2c), V(0.5f, 0.5f, 0.5f, 0.5f), 0x0000, 0x5e0},
    {"MSUB", mainWord(0x2d), V(9.5f, 17.0f, 22.5f, 26.0f), 0x0000, 0x5e0},
    // x = ACC.x - fs.y ft.z, y = ACC.y - fs.z ft.x, z = ACC.z - fs.x ft.y; the w MAC bits of
    // 0x1234 (S and O) stay and count.
    {"OPMSUB", mainWord(0x2e), B(bitsOf(5.0f), bitsOf(18.5f), bitsOf(28.5f), fdKept(3)), 0x1010, 0x5ea},
    {"MINI", mainWord(0x2f), V(0.5f, 1.5f, 2.5f, 3.5f), 0x1234, 0x567},
};

// The same operands and expectations as the main table, with the result in ACC. The MADDA and
// MSUBA forms read ACC and overwrite it, so x goes from 10 to 10 + 1 x 0.5 = 10.5. OPMULA leaves
// ACC.w at its input of 40, where a fresh marker would be wrong because the shared setup loads ACC
// with numbers.
const WiringCase extendedTableCases[] = {
    {"ADDAx", extWord(0x03c), V(1.5f, 2.5f, 3.5f, 4.5f), 0x0000, 0x5e0},
    {"SUBAx", extWord(0x07c), V(0.5f, 1.5f, 2.5f, 3.5f), 0x0000, 0x5e0},
    {"MADDAx", extWord(0x0bc), V(10.5f, 21.0f, 31.5f, 42.0f), 0x0000, 0x5e0},
    {"MSUBAx", extWord(0x0fc), V(9.5f, 19.0f, 28.5f, 38.0f), 0x0000, 0x5e0},
    {"MULAx", extWord(0x1bc), V(0.5f, 1.0f, 1.5f, 2.0f), 0x0000, 0x5e0},
    {"ADDAy", extWord(0x03d), V(2.5f, 3.5f, 4.5f, 5.5f), 0x0000, 0x5e0},
    {"SUBAy", extWord(0x07d), V(-0.5f, 0.5f, 1.5f, 2.5f), 0x0080, 0x5e2},
    {"MADDAy", extWord(0x0bd), V(11.5f, 23.0f, 34.5f, 46.0f), 0x0000, 0x5e0},
    {"MSUBAy", extWord(0x0fd), V(8.5f, 17.0f, 25.5f, 34.0f), 0x0000, 0x5e0},
    {"MULAy", extWord(0x1bd), V(1.5f, 3.0f, 4.5f, 6.0f), 0x0000, 0x5e0},
    {"ADDAz", extWord(0x03e), V(3.5f, 4.5f, 5.5f, 6.5f), 0x0000, 0x5e0},
    {"SUBAz", extWord(0x07e), V(-1.5f, -0.5f, 0.5f, 1.5f), 0x00c0, 0x5e2},
    {"MADDAz", extWord(0x0be), V(12.5f, 25.0f, 37.5f, 50.0f), 0x0000, 0x5e0},
    {"MSUBAz", extWord(0x0fe), V(7.5f, 15.0f, 22.5f, 30.0f), 0x0000, 0x5e0},
    {"MULAz", extWord(0x1be), V(2.5f, 5.0f, 7.5f, 10.0f), 0x0000, 0x5e0},
    {"ADDAw", extWord(0x03f), V(4.5f, 5.5f, 6.5f, 7.5f), 0x0000, 0x5e0},
    {"SUBAw", extWord(0x07f), V(-2.5f, -1.5f, -0.5f, 0.5f), 0x00e0, 0x5e2},
    {"MADDAw", extWord(0x0bf), V(13.5f, 27.0f, 40.5f, 54.0f), 0x0000, 0x5e0},
    {"MSUBAw", extWord(0x0ff), V(6.5f, 13.0f, 19.5f, 26.0f), 0x0000, 0x5e0},
    {"MULAw", extWord(0x1bf), V(3.5f, 7.0f, 10.5f, 14.0f), 0x0000, 0x5e0},
    {"MULAq", extWord(0x1fc), V(3.0f, 6.0f, 9.0f, 12.0f), 0x0000, 0x5e0},
    {"MULAi", extWord(0x1fe), V(2.0f, 4.0f, 6.0f, 8.0f), 0x0000, 0x5e0},
    {"ADDAq", extWord(0x23c), V(4.0f, 5.0f, 6.0f, 7.0f), 0x0000, 0x5e0},
    {"MADDAq", extWord(0x23d), V(13.0f, 26.0f, 39.0f, 52.0f), 0x0000, 0x5e0},
    {"ADDAi", extWord(0x23e), V(3.0f, 4.0f, 5.0f, 6.0f), 0x0000, 0x5e0},
    {"MADDAi", extWord(0x23f), V(12.0f, 24.0f, 36.0f, 48.0f), 0x0000, 0x5e0},
    {"SUBAq", extWord(0x27c), V(-2.0f, -1.0f, 0.0f, 1.0f), 0x00c2, 0x5e3},
    {"MSUBAq", extWord(0x27d), V(7.0f, 14.0f, 21.0f, 28.0f), 0x0000, 0x5e0},
    {"SUBAi", extWord(0x27e), V(-1.0f, 0.0f, 1.0f, 2.0f), 0x0084, 0x5e3},
    {"MSUBAi", extWord(0x27f), V(8.0f, 16.0f, 24.0f, 32.0f), 0x0000, 0x5e0},
    {"ADDA", extWord(0x2bc), V(1.5f, 3.5f, 5.5f, 7.5f), 0x0000, 0x5e0},
    {"MADDA", extWord(0x2bd), V(10.5f, 23.0f, 37.5f, 54.0f), 0x0000, 0x5e0},
    {"MULA", extWord(0x2be), V(0.5f, 3.0f, 7.5f, 14.0f), 0x0000, 0x5e0},
    {"SUBA", extWord(0x2fc), V(0.5f, 0.5f, 0.5f, 0.5f), 0x0000, 0x5e0},
    {"MSUBA", extWord(0x2fd), V(9.5f, 17.0f, 22.5f, 26.0f), 0x0000, 0x5e0},
    {"OPMULA", extWord(0x2fe), V(5.0f, 1.5f, 1.5f, 40.0f), 0x1010, 0x5ea},
};
// clang-format on

void runWiringCase(const WiringCase& c, u32 outReg)
{
    const UpperCase row = {c.mnemonic,
                           c.word,
                           V(1, 2, 3, 4),
                           V(0.5f, 1.5f, 2.5f, 3.5f),
                           V(10, 20, 30, 40),
                           bitsOf(2),
                           bitsOf(3),
                           0x1234,
                           0x567,
                           outReg,
                           c.out,
                           c.macOut,
                           c.statusOut,
                           false};
    runUpperCase(row);
}

// The rows mix arithmetic with MAX and MINI so that the clamping rule and its exception stand side
// by side: a NaN pattern passes through MAX unchanged but acts as a signed maximum in MUL.
TEST(VuUpperInstructions, FloatRulesAsBitPatterns)
{
    for (const UpperCase& c : floatRuleCases)
        runUpperCase(c);
}

TEST(VuUpperInstructions, ExtendedTablesAtTheirBoundaries)
{
    for (const UpperCase& c : extendedCases)
        runUpperCase(c);
}

TEST(VuUpperInstructions, EveryMainTableEntry)
{
    // 3 is the fd that mainWord uses by default; the two have to agree, since outReg is not taken
    // from the word.
    for (const WiringCase& c : mainTableCases)
        runWiringCase(c, 3);
}

TEST(VuUpperInstructions, EveryExtendedArithmeticEntry)
{
    // The extended arithmetic words name no destination register, so toAcc applies to the whole
    // table.
    for (const WiringCase& c : extendedTableCases)
        runWiringCase(c, toAcc);
}

// One CLIP judgement. The six new bits are, from bit 0 up: x above, x below, y above, y below, z
// above, z below. fs.w is not judged, which is why some rows can put 100 there with w = 2.
struct ClipCase {
    const char* why;
    // Part of the word but expected to have no effect; one row passes 0 and wants the same 0x19 as
    // the row before it.
    u32 dest;
    Vec fs;
    // A bit pattern, and its sign is irrelevant because its magnitude is what counts: -2 sets the
    // limits +2 and -2.
    u32 w; // ft.w
    // Both are 24-bit words holding four judgements of six bits, the newest lowest. From 0xffffff
    // a shift by 6 and a cut to 24 bits gives 0xffffc0, and x above w adds 1: 0xffffc1.
    u32 history, clipOut;
};

// clang-format off
const ClipCase clipCases[] = {
    {"components equal to +-|w| are inside", XYZW, V(2, -2, 0, 100), bitsOf(-2), 0, 0},
    {"x above +w, y below -w, z above +w: bits 0, 3 and 4", XYZW, V(2.5f, -2.5f, 3, 100), bitsOf(-2), 0, 0x19},
    {"the dest mask is ignored", 0, V(2.5f, -2.5f, 3, 100), bitsOf(-2), 0, 0x19},
    {"w = 0: +-1e-30 are outside, a denormal clamps to +0 and is not",
     XYZW, B(0x0da24260, 0x8da24260, denormal, 0), 0, 0, 0x09},
    {"a denormal w is 0 as well", XYZW, B(0x0da24260, denormal, minusDenormal, 0), denormal, 0, 0x01},
    {"infinities and NaNs are judged as +-max against w = 1", XYZW, B(inf, minusInf, nan, 0), one, 0, 0x19},
    {"with w = +inf, both clamped to max, nothing is outside", XYZW, B(inf, minusInf, one, 0), inf, 0, 0},
    {"+0 and -0 against w = -0 are equal", XYZW, B(0, minusZero, 0, 0), minusZero, 0, 0},
    {"from 0xffffff the history moves up and drops its oldest judgement", XYZW, V(2, 0, 0, 0), one,
     0xffffff, 0xffffc1},
    {"from 0xfc0000 only the new judgement is left", XYZW, V(2, 0, 0, 0), one, 0xfc0000, 0x000001},
};
// clang-format on

TEST(VuUpperInstructions, ClipJudgesAgainstTheMagnitudeOfW)
{
    for (const ClipCase& c : clipCases) {
        SCOPED_TRACE(c.why);
        const u32 word = extWord(CLIP, c.dest);
        runRow(
            [&](VuCoreState& vu) {
                fill(vu.VF[1], c.fs);
                // Sets just the w lane. The other three keep what the register already held, so a
                // CLIP that compared field by field with ft would be noticed.
                vu.VF[2].UL[3] = c.w;
                vu.nextClipFlags = c.history;
                // CLIP must leave MAC and status alone. With non-zero values here, a handler that
                // cleared or rebuilt them would fail the comparison.
                vu.nextMacFlags = 0x1234;
                vu.nextStatusFlags = 0x567;
            },
            [&](VuCoreState& vu) {
                vu.nextClipFlags = c.clipOut;
                // Unlike MAC and status, the clip result appears in its register as soon as the
                // handler has run, so both copies are expected here without any pipeline step.
                vu.VI[REG_CLIP].UL = c.clipOut;
                vu.currentWord = word;
            },
            [&](const Unit& unit) { runUpper(unit, word); });
    }
}

// Each judgement sets one bit: x above, y below, z above, z below, y above.
TEST(VuUpperInstructions, FiveClipsKeepTheLastFour)
{
    // ft.w is 1 in this test, so a component of 2 or -2 is outside and 0 is inside. Each vector
    // thus contributes exactly one bit: 0x01, 0x02, 0x04, 0x08 and 0x10 in turn.
    const Vec judged[5] = {V(2, 0, 0, 0), V(-2, 0, 0, 0), V(0, 2, 0, 0), V(0, -2, 0, 0), V(0, 0, 2, 0)};
    // Each value is the previous one shifted up by 6 plus the new bit: 0x1 becomes 0x40 + 0x2 =
    // 0x42, then 0x1080 + 0x4 = 0x1084. At the fifth step 0x42108 shifts to 0x1084200, bit 24
    // falls off with the first judgement, and 0x84200 + 0x10 is left.
    const u32 after[5] = {0x1, 0x42, 0x1084, 0x42108, 0x84210};
    const u32 word = extWord(CLIP);
    runRow([&](VuCoreState& vu) { fill(vu.VF[2], V(0, 0, 0, 1)); },
           [&](VuCoreState& vu) {
               // The run loads VF1 anew before each CLIP, so the expected state has to end with
               // the last vector as well as the last history.
               fill(vu.VF[1], judged[4]);
               vu.nextClipFlags = after[4];
               vu.VI[REG_CLIP].UL = after[4];
               vu.currentWord = word;
           },
           [&](const Unit& unit) {
               for (int n = 0; n < 5; ++n) {
                   fill(unit.state.VF[1], judged[n]);
                   // A value that reaches the clip register otherwise is no part of the history.
                   unit.state.VI[REG_CLIP].UL = 0xabcdef;
                   // The instructions must run one after another on the same state, since each
                   // builds on the history the previous one left. The junk just written to the
                   // register must vanish: a handler that shifted the register instead of the
                   // working word would carry bits of 0xabcdef into the result.
                   runUpper(unit, word);
                   // Checked after each step because the expected state describes only the end, by
                   // which time the first judgement has already been dropped.
                   EXPECT_EQ(unit.state.nextClipFlags, after[n]) << "after CLIP " << n + 1;
                   EXPECT_EQ(unit.state.VI[REG_CLIP].UL, after[n]) << "after CLIP " << n + 1;
               }
           });
}

// A zero, then two non-zero results: ZS follows the previous instruction's Z only.
TEST(VuUpperInstructions, StickyStatusBitsFollowThePreviousResult)
{
    // With x = 3 this stores 0 in VF3. The next word writes to VF4, so the zero is still there to
    // be compared at the end.
    const u32 zero = mainWord(SUB, X, 3, 1, 1);    // VF1.x - VF1.x
    const u32 nonZero = mainWord(ADD, X, 4, 1, 1); // VF1.x + VF1.x
    runRow([&](VuCoreState& vu) { fill(vu.VF[1], V(3, 0, 0, 0)); },
           [&](VuCoreState& vu) {
               // Both words mask x alone, so only lane 0 is replaced; the other lanes of VF3 and
               // VF4 must keep their contents.
               vu.VF[3].UL[0] = 0;
               vu.VF[4].UL[0] = bitsOf(6);
               vu.nextMacFlags = 0;
               vu.nextStatusFlags = 0;
               vu.currentWord = nonZero;
           },
           [&](const Unit& unit) {
               // The status goes 0x000, 0x001, 0x040, 0x000. The zero sets Z in bit 0; the first
               // sum clears bit 0 and moves the old one to bit 6; the second sum finds bit 0 clear
               // and so writes bit 6 as clear too. Two non-zero results are needed, because after
               // one alone a bit that accumulates would look the same.
               runUpper(unit, zero);
               EXPECT_EQ(unit.state.nextStatusFlags, 0x001u);
               runUpper(unit, nonZero);
               EXPECT_EQ(unit.state.nextStatusFlags, 0x040u) << "ZS holds the zero before";
               runUpper(unit, nonZero);
               EXPECT_EQ(unit.state.nextStatusFlags, 0x000u) << "and is replaced, not kept";
           });
}

// Main 48-59, NOP, the empty entry 10 of table 63 and entries 12-31 of every table.
TEST(VuUpperInstructions, UnassignedEntriesAndNopChangeNothing)
{
    // Collects 94 words: 12 main codes, NOP, one empty entry, and 20 entries in each of the four
    // extended tables.
    std::vector<u32> words;
    // Stops before 60 because 0x3c to 0x3f are not instructions of their own but lead to the
    // extended tables, which the loop below covers.
    for (u32 op = 48; op < 60; ++op)
        words.push_back(mainWord(op));
    // NOP, the same code 0x2ff that the test programs use for their upper halves.
    words.push_back(extWord(11 << 6 | 0x3f));
    words.push_back(extWord(10 << 6 | 0x3f));
    for (u32 table = 0; table < 4; ++table) {
        // The entry number has five bits, so 31 is the last one that can be encoded.
        for (u32 entry = 12; entry < 32; ++entry)
            words.push_back(extWord(entry << 6 | (0x3c + table)));
    }
    for (u32 word : words) {
        SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << word);
        runRow(
            [&](VuCoreState& vu) {
                // Distinct non-zero flags, so that clearing them, moving status bits into the
                // sticky ones or shifting the clip history would each show. The words also carry a
                // full mask and real register numbers, which would expose a stray write to VF or
                // ACC.
                vu.nextMacFlags = 0x1234;
                vu.nextStatusFlags = 0x567;
                vu.nextClipFlags = 0x89abc;
            },
            [&](VuCoreState& vu) { vu.currentWord = word; }, [&](const Unit& unit) { runUpper(unit, word); });
    }
}

// In micro mode a handler changes only the working words; the registers get them when the FMAC
// entry the step issues completes.
TEST(VuUpperInstructions, FlagsReachTheRegistersThroughTheFmacPipeline)
{
    const u32 zero = mainWord(SUB, X, 3, 1, 1);
    runRow(
        [&](VuCoreState& vu) {
            fill(vu.VF[1], V(3, 0, 0, 0));
            // No CLIP runs here. The value is there to show that the pipeline publishes the
            // working clip word together with MAC and status.
            vu.nextClipFlags = 0x41;
        },
        [&](VuCoreState& vu) {
            vu.VF[3].UL[0] = 0;
            vu.nextMacFlags = 0x0008;
            vu.nextStatusFlags = 0x001;
            vu.VI[REG_MAC].UL = 0x0008;
            vu.VI[REG_STATUS].UL = 0x001;
            vu.VI[REG_CLIP].UL = 0x41;
            vu.currentWord = zero;
            // The clock starts at 0 and the run advances it by one latency.
            vu.cycleCount = vuFmacLatency;
            // The slot keeps its contents after it has completed, so the expected state needs them
            // too: register 3 and mask X as passed to the issue, the latency, and the three flag
            // words as they stood when the entry was made.
            vu.fmacPipe[0] = {0, 3, X, 0, vuFmacLatency, 0x0008, 0x001, 0x41};
        },
        [&](const Unit& unit) {
            // Read from the running unit instead of assuming 0, so the check holds whatever the
            // register contained at the start.
            const u32 macBefore = unit.state.VI[REG_MAC].UL;
            runUpper(unit, zero);
            EXPECT_EQ(unit.state.VI[REG_MAC].UL, macBefore) << "not before the pipeline publishes";
            // Must follow runUpper: the call gets no flags as arguments and the entry has to hold
            // the ones just computed. Issued earlier, it would carry the old MAC and status into
            // the registers.
            vuFmacIssue(unit.state, 3, X);
            // Moves the clock to the point where the entry is due; vuFmacTest then publishes its
            // flags. Both steps are done by hand because runUpper executes the upper instruction
            // without stepping the unit.
            unit.state.cycleCount += vuFmacLatency;
            vuFmacTest(unit.state);
        });
}

} // namespace
