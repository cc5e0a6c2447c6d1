// The upper (FMAC) translators: every mnemonic on both units against the interpreter's handler on
// the same registers, under the five clamp settings rows, with SSE4.1 and without; short
// sequences that share the register cache; the analysis records and the flag-scan mark; the
// unassigned encodings; and the hand rows where the recompiler differs from the interpreter by
// design (FTOI saturation, CLIP of a NaN, the clamp column, the add/sub game fix, the chop MXCSR).
//
// Operands come from an exact pool (at most 11 significant bits, exponents within +-6): every
// product is exact in single and every sum exact in double, so that both engines round once and
// agree under round-to-nearest.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "MicroVuTestSupport.h"
#include "TranslatorHarness.h"
#include "tests/core/vu/VuArithmeticSupport.h"
#include "tests/core/vu/VuRandomProgram.h"
#include "tests/core/vu/VuWords.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86/microVU/MicroVuUpper.h"
#include "x86emitter/NearestRounding.h"

namespace
{
using VuArithmetic::B;
using VuArithmetic::Vec;

// ---------------------------------------------------------------------------------------
// The mnemonics, as the instruction set names them

// clang-format off
const char* const mainNames[48] = {
    "ADDx", "ADDy", "ADDz", "ADDw", "SUBx", "SUBy", "SUBz", "SUBw",
    "MADDx", "MADDy", "MADDz", "MADDw", "MSUBx", "MSUBy", "MSUBz", "MSUBw",
    "MAXx", "MAXy", "MAXz", "MAXw", "MINIx", "MINIy", "MINIz", "MINIw",
    "MULx", "MULy", "MULz", "MULw", "MULq", "MAXi", "MULi", "MINIi",
    "ADDq", "MADDq", "ADDi", "MADDi", "SUBq", "MSUBq", "SUBi", "MSUBi",
    "ADD", "MADD", "MUL", "MAX", "SUB", "MSUB", "OPMSUB", "MINI",
};
// By bits 10-6, one column per table 0x3C-0x3F; null is unassigned.
const char* const fdNames[12][4] = {
    {"ADDAx", "ADDAy", "ADDAz", "ADDAw"},     {"SUBAx", "SUBAy", "SUBAz", "SUBAw"},
    {"MADDAx", "MADDAy", "MADDAz", "MADDAw"}, {"MSUBAx", "MSUBAy", "MSUBAz", "MSUBAw"},
    {"ITOF0", "ITOF4", "ITOF12", "ITOF15"},   {"FTOI0", "FTOI4", "FTOI12", "FTOI15"},
    {"MULAx", "MULAy", "MULAz", "MULAw"},     {"MULAq", "ABS", "MULAi", "CLIP"},
    {"ADDAq", "MADDAq", "ADDAi", "MADDAi"},   {"SUBAq", "MSUBAq", "SUBAi", "MSUBAi"},
    {"ADDA", "MADDA", "MULA", nullptr},       {"SUBA", "MSUBA", "OPMULA", "NOP"},
};
// clang-format on

enum class Kind { Arith, MinMax, Outer, Itof, Ftoi, Abs, Clip, Nop };

// One op of the tables above. wordOf turns the code into an instruction word, and kind picks the
// ops that need their own operands, dests or expected flags in the tests.
struct Mnemonic {
    std::string name;
    u32 code; // bits 5-0, or bits 10-0 of the FD forms
    bool fd;  // the FD forms have no fd field
    Kind kind;
    bool usesQ, usesI;
};

// Sorts by name, so the spelling in the tables decides how an op is tested. Whatever matches no
// test falls through to Arith, which therefore holds the ADD, SUB, MUL, MADD and MSUB families
// with their ACC, q and i forms.
Kind kindOf(const std::string& n)
{
    // rfind with start position 0 can only match at the beginning of the string, which makes these
    // prefix tests.
    if (n.rfind("MAX", 0) == 0 || n.rfind("MINI", 0) == 0) return Kind::MinMax;
    // Catches both OPMULA and OPMSUB, which would otherwise end up in Arith and be run on dests
    // other than xyz.
    if (n.rfind("OPM", 0) == 0) return Kind::Outer;
    if (n.rfind("ITOF", 0) == 0) return Kind::Itof;
    if (n.rfind("FTOI", 0) == 0) return Kind::Ftoi;
    if (n == "ABS") return Kind::Abs;
    if (n == "CLIP") return Kind::Clip;
    if (n == "NOP") return Kind::Nop;
    return Kind::Arith;
}

// Builds 95 entries: the 48 main ops and the 47 assigned cells of the FD tables.
std::vector<Mnemonic> allMnemonics()
{
    std::vector<Mnemonic> list;
    auto add = [&list](const std::string& n, u32 code, bool fd) {
        list.push_back({n, code, fd, kindOf(n), n.back() == 'q', n.back() == 'i'});
    };
    for (u32 op = 0; op < 48; ++op)
        add(mainNames[op], op, false);
    // The row supplies bits 10-6 and the table bits 5-0. FTOI0 is row 5 of table 0x3C: 5 << 6 is
    // 0x140, and with 0x3C that gives 0x17C, the code the hand rows use.
    for (u32 row = 0; row < 12; ++row)
        for (u32 table = 0; table < 4; ++table)
            if (fdNames[row][table]) add(fdNames[row][table], row << 6 | (0x3C + table), true);
    return list;
}

// For an FD form the fd argument is dropped, because bits 10-6, where the register would go, are
// part of the opcode.
u32 wordOf(const Mnemonic& m, u32 dest, u32 ft, u32 fs, u32 fd)
{
    return m.fd ? VuWords::upperExt(m.code, dest, ft, fs) : VuWords::upper(m.code, dest, ft, fs, fd);
}

// ---------------------------------------------------------------------------------------
// Operands

// The five rows of the clamp settings: vuOverflow, vuExtraOverflow, vuSignOverflow.
struct ClampRow {
    bool overflow, extra, sign;
};
// The sequence test indexes this table with round % 5, so a row added here must be matched there.
// No row sets extra or sign without overflow.
const ClampRow clampRows[] = {
    {false, false, false}, {true, false, false}, {true, false, true}, {true, true, false}, {true, true, true},
};

// The dest field has x in bit 3 down to w in bit 0, so 12 is xy, 10 is xz and 5 is yw. Together
// with the single lanes, xyz and xyzw this covers one-lane, partial and full writes.
const u32 dests[] = {VuWords::X, VuWords::Y, VuWords::Z, VuWords::W, 12, VuWords::XYZ, VuWords::XYZW, 10, 5};

// Lets a loop skip its SSE4.1 half on a host that lacks the instructions; the half without them
// runs everywhere.
bool hostHasSse41()
{
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

// The internal status layout after an op whose MAC is mac: the sticky bits accumulate, Z and S
// are this op's, U and O are cleared, the FDIV bits stay.
u32 statusAfter(u32 status, u32 mac)
{
    // The mask clears bits 8-17, then the MAC goes in twice: at bits 0-7, where it adds to what
    // was there, and at bits 8-15, where it replaces. With status 0x00C4FF21 and MAC 0x40 the
    // steps give 0x00C40021, 0x00C40061 and 0x00C44061. The MAC must fit in 8 bits, or its upper
    // part would land in the field just cleared.
    return (status & 0xFFFC00FF) | mac | mac << 8;
}

// Puts the op, its word, the unit, the clamp row and the host mode in the failure text, which is
// enough to pick out the one case among thousands.
std::string describe(const Mnemonic& m, u32 word, int unit, const ClampRow& c, bool sse41)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s word %08X on VU%d, clamps %d%d%d, sse4.1 %d", m.name.c_str(), word,
                  unit, c.overflow, c.extra, c.sign, sse41);
    return text;
}

// A state of pool values: VF1-31, ACC, I and Q; VF0 is (0, 0, 0, 1).
void fillExact(VuCoreState& vu, std::mt19937& rng)
{
    VuArithmetic::prepare(vu);
    // Starts at 1 so that VF0 keeps the constant that prepare leaves in it.
    for (int r = 1; r < 32; ++r)
        for (u32& lane : vu.VF[r].UL)
            lane = VuRandomProgram::exactFloat(rng);
    for (u32& lane : vu.ACC.UL)
        lane = VuRandomProgram::exactFloat(rng);
    vu.VI[REG_I].UL = VuRandomProgram::exactFloat(rng);
    vu.VI[REG_Q].UL = VuRandomProgram::exactFloat(rng);
    // Random flag words rather than zeros: an op that must leave MAC or the clip history alone
    // would go unnoticed if it cleared a word that was already clear.
    vu.VI[REG_MAC].UL = rng() & 0xFFFF;
    vu.VI[REG_CLIP].UL = rng() & 0xFFFFFF;
    // Both copies of the clip history start out equal, so the old value does not depend on which
    // of them is read.
    vu.nextClipFlags = vu.VI[REG_CLIP].UL;
}

// One op of the table on the planted state: the interpreter's result with what differs by design
// put as the recompiler leaves it. The interpreter's flag words are its pipeline's: the
// recompiler writes MAC to VI[17] and the status to ebx, whose sticky bits accumulate; OPMULA and
// OPMSUB clear the MAC bits of w, which their dest leaves out.
struct Expected {
    VuCoreState state;
    u32 status;
};

// Runs the op in the harness's own state, so h.Vu() holds the interpreter's result afterwards. A
// caller has to copy the start state back before it runs the recompiled code. The flags argument
// is the analysis record's status mark.
Expected interpretWithFlags(TranslatorHarness& h, const Mnemonic& m, u32 word, const VuCoreState& before,
                            u32 statusIn, bool flags)
{
    VuCoreState& vu = h.Vu();
    std::memcpy(&vu, &before, sizeof(vu));
    h.Interpret(word);
    Expected e;
    std::memcpy(&e.state, &vu, sizeof(vu));
    // These four fields belong to the interpreter's bookkeeping. They go back to their starting
    // values because expectState ends with a byte comparison of the whole state, which would
    // otherwise fail on them.
    e.state.currentWord = before.currentWord;
    e.state.nextMacFlags = before.nextMacFlags;
    e.state.nextStatusFlags = before.nextStatusFlags;
    e.state.nextClipFlags = before.nextClipFlags;
    e.status = statusIn;
    // An op without a status update, such as MAX or ABS, keeps statusIn unchanged and gets no new
    // MAC value here.
    if (flags) {
        u32 mac = vu.nextMacFlags;
        // The upper byte of the MAC holds the overflow and underflow bits. A failure here means
        // that the operands left the exact pool, not that a translator is wrong.
        EXPECT_EQ(0u, mac & 0xFF00) << m.name << ": the pool reaches neither overflow nor underflow";
        // Bit 0 of each nibble is the w lane, so 0x1111 names w in all four flag groups: a MAC of
        // 0x83 becomes 0x82.
        if (m.kind == Kind::Outer) mac &= ~0x1111u;
        e.state.VI[REG_MAC].UL = mac & 0xFF;
        e.status = statusAfter(statusIn, mac & 0xFF);
    }
    return e;
}

// Compares lane by lane first so that a failure names the register and component, then checks
// everything else in one go.
void expectState(TranslatorHarness& h, const Expected& e, const std::string& what)
{
    const VuCoreState& got = h.Vu();
    for (int r = 0; r < 32; ++r)
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(e.state.VF[r].UL[l], got.VF[r].UL[l]) << what << ": VF" << r << "."
                                                            << "xyzw"[l];
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(e.state.ACC.UL[l], got.ACC.UL[l]) << what << ": ACC."
                                                    << "xyzw"[l];
    EXPECT_EQ(e.state.VI[REG_MAC].UL, got.VI[REG_MAC].UL) << what << ": MAC";
    EXPECT_EQ(e.state.VI[REG_CLIP].UL, got.VI[REG_CLIP].UL) << what << ": clip";
    EXPECT_EQ(e.status, h.statusOut) << std::hex << what << ": status";
    // Catches stray writes to fields that no line above names. It can compare raw bytes because
    // the expected state was itself made with memcpy, padding included.
    EXPECT_EQ(0, std::memcmp(&e.state, &got, sizeof(got))) << what << ": nothing else changes";
    // The generated code shares xmm7 with the op's own work, so a translator that shuffles it to
    // reach a Q instance has to put it back.
    EXPECT_EQ(h.qp, h.xmm7Out) << what << ": Q and P stay in xmm7";
    // This looks at the allocator and not at the machine state: an operand register that a
    // translator acquired and never gave back still has its needed mark.
    for (int i = 0; i < mVUxmmCache::slotCount; ++i)
        EXPECT_FALSE(h.Cache().Slot(i).needed) << what << ": every register is released";
}

// The Q instance the pair reads is lane qRead of xmm7, the other lanes hold other values.
void plantQ(TranslatorHarness& h, const VuCoreState& state, u32 qRead, std::mt19937& rng)
{
    // Lanes 0 and 1 both get pool values, so reading the wrong Q instance yields an ordinary
    // number that differs from the expected one. The chosen lane is then overwritten with the
    // value the interpreter reads from VI[REG_Q].
    h.qp = Quad{{VuRandomProgram::exactFloat(rng), VuRandomProgram::exactFloat(rng), rng(), rng()}};
    h.qp.w[qRead] = state.VI[REG_Q].UL;
}

// The parameter is the unit number, 0 or 1.
class UpperTest : public testing::TestWithParam<int>
{
};

// Each case goes through the same steps: fill a state, analyse the word, interpret it for the
// expected result, restore the state, run the recompiled code and compare. The analysis has to
// come before the interpretation because its status mark decides which flags are expected.
TEST_P(UpperTest, EveryMnemonicMatchesTheInterpreter)
{
    TranslatorHarness h(GetParam());
    // The seed is fixed for each unit, so the units draw different operands while a repeated run
    // draws the same ones again.
    std::mt19937 rng(0x5EED0000u + GetParam());
    const std::vector<Mnemonic> mnemonics = allMnemonics();
    for (const ClampRow& c : clampRows) {
        ScopedRecompilerOptions options(c.overflow, c.extra, c.sign);
        for (bool sse41 : {true, false}) {
            if (sse41 && !hostHasSse41()) continue;
            // A mask of 0 takes nothing away from the host. With the SSE4.1 bit hidden, the
            // translators have to choose their fallback sequences even on a newer processor.
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            for (const Mnemonic& m : mnemonics) {
                for (u32 dest : dests) {
                    // The outer products are defined for xyz only.
                    if (m.kind == Kind::Outer && dest != VuWords::XYZ) continue;
                    // Drawing from eight registers makes VF0 and overlaps such as fd equal to fs
                    // frequent; these are the cases where a translator could overwrite an operand
                    // too early.
                    const u32 fs = rng() % 8, ft = rng() % 8, fd = rng() % 8;
                    const u32 word = wordOf(m, dest, ft, fs, fd);
                    alignas(16) static VuCoreState before;
                    fillExact(before, rng);
                    // ITOF reads its operand as integers. Two lanes in three get a value from
                    // -0x100000 to 0xFFFFF, which a float holds exactly; the rest get any 32-bit
                    // pattern, so that rounding is covered as well. VF0 is left out because it is
                    // constant.
                    if (m.kind == Kind::Itof && fs != 0)
                        for (u32& lane : before.VF[fs].UL)
                            lane = rng() % 3 ? rng() % 0x200000 - 0x100000 : rng();
                    const u32 qRead = rng() & 1;
                    const std::string what = describe(m, word, GetParam(), c, sse41);

                    // Starts each case from an empty compile state, so that stalls and records of
                    // the previous op cannot reach this one.
                    h.Unit().compile = MvuCompileState{};
                    const MvuInstInfo& info = h.Analyze(word, 0, qRead);
                    // The mask lets bits 16 and 17 be set, which a flag update must clear, and
                    // bits 18, 19 and 22-25, which it must keep.
                    h.statusIn = rng() & 0x03CFFFFF;
                    const Expected e = interpretWithFlags(h, m, word, before, h.statusIn, info.sFlag.update);
                    // The interpreter has just written its result into this same state, so without
                    // the copy the recompiled op would start from its own answer.
                    std::memcpy(&h.Vu(), &before, sizeof(before));
                    plantQ(h, before, qRead, rng);
                    h.Run({word});
                    expectState(h, e, what);
                    // A full pass is 8390 cases on a host with SSE4.1: five clamp rows, two host
                    // modes, 93 ops on nine dests and two outer products on one. Stopping at the
                    // first failure keeps the one useful message readable.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// Three ops in one function share the register cache: a register written by one is read by the
// next from its host register, partial writes merge. Ops whose result the two engines round
// differently once the operands leave the pool (the multiply-adds, the conversions) stay out.
TEST_P(UpperTest, SequencesSharingTheRegisterCache)
{
    TranslatorHarness h(GetParam());
    std::mt19937 rng(0x5E900000u + GetParam());
    std::vector<Mnemonic> pool;
    for (const Mnemonic& m : allMnemonics()) {
        // Finds the multiply-adds by substring because their kind is Arith, the same as for the
        // plain ADD, SUB and MUL forms that stay in the pool.
        const bool product =
            m.name.find("MADD") != std::string::npos || m.name.find("MSUB") != std::string::npos;
        if ((m.kind == Kind::Arith && !product) || m.kind == Kind::MinMax || m.kind == Kind::Abs ||
            m.kind == Kind::Clip || m.kind == Kind::Nop)
            pool.push_back(m);
    }
    const int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        const ClampRow& c = clampRows[round % 5];
        ScopedRecompilerOptions options(c.overflow, c.extra, c.sign);
        // The clamp row changes every round and the host mode every five, so the pattern repeats
        // after ten rounds and each combination gets 40 of the 400.
        const bool sse41 = hostHasSse41() && (round / 5) % 2 == 0;
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        alignas(16) static VuCoreState before, expected;
        fillExact(before, rng);
        h.Unit().compile = MvuCompileState{};
        // One instance for the whole sequence, since xmm7 is planted once, before all three ops
        // run.
        const u32 qRead = rng() & 1;
        std::vector<u32> words;
        std::string what = "sequence";
        std::memcpy(&expected, &before, sizeof(before));
        u32 status = rng() & 0x03CFFFFF;
        h.statusIn = status;
        for (int k = 0; k < 3; ++k) {
            const Mnemonic& m = pool[rng() % pool.size()];
            // About one op in ten has an empty dest field. It writes no lane, and the values the
            // other ops hold in the cache must survive it.
            const u32 dest = rng() % 10 ? dests[rng() % std::size(dests)] : 0;
            // Three ops draw from only five registers, so that reads of a fresh result and
            // repeated partial writes turn up often.
            const u32 word = wordOf(m, dest, rng() % 5, rng() % 5, rng() % 5);
            words.push_back(word);
            char text[32];
            std::snprintf(text, sizeof(text), " %s %08X", m.name.c_str(), word);
            what += text;
            // Each op is analysed at its own position k, so the three keep separate records for
            // the single Run that follows.
            const MvuInstInfo& info = h.Analyze(word, static_cast<u32>(k), qRead);
            // Chains the expectation: every op is interpreted on the result and status of the one
            // before it, while the recompiled code gets only the first state and has to carry the
            // rest itself.
            const Expected e = interpretWithFlags(h, m, word, expected, status, info.sFlag.update);
            std::memcpy(&expected, &e.state, sizeof(expected));
            status = e.status;
        }
        what += ", clamps " + std::to_string(round % 5) + (sse41 ? ", sse4.1" : "");
        std::memcpy(&h.Vu(), &before, sizeof(before));
        plantQ(h, before, qRead, rng);
        h.Run(words);
        expectState(h, Expected{expected, status}, what);
        if (HasFailure()) return;
    }
}

// ---------------------------------------------------------------------------------------
// Hand rows

const u32 inf = 0x7F800000, half = 0x3F000000, one = 0x3F800000, fmax = 0x7F7FFFFF;

// A result worked out by hand, used where the interpreter cannot serve as the reference. In the
// MULx row with an infinite fs, the clamp turns 0x7F800000 into 0x7F7FFFFF, and half of that is
// 0x7EFFFFFF; without the clamp the result would stay infinite.
struct HandRow {
    const char* why;
    u32 word; // fs VF1, ft VF2, fd VF3 unless the word says otherwise
    Vec fs, ft, acc;
    u32 i;
    bool overflow, macroMode, addSubHack;
    u32 mxcsr;
    int reg; // the register whose lanes are checked: 3 fd, 2 ft, 32 ACC
    Vec result;
    u32 mask; // lanes of result that are checked, dest-field order
};

using VuWords::upper;
using VuWords::upperExt;
const u32 X = VuWords::X, Y = VuWords::Y, XYZW = VuWords::XYZW;

// clang-format off
const HandRow handRows[] = {
    {"FTOI0 saturates: 3e9, -3e9, -1.5 truncated, a positive NaN", upperExt(0x17C, XYZW, 2, 1),
     B(0x4F32D05E, 0xCF32D05E, 0xBFC00000, 0x7FC00000), {}, {}, 0, false, false, false, nearestMxcsr, 2,
     B(0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF), XYZW},
    {"FTOI4 scales by 16 before the truncation", upperExt(0x17D, XYZW, 2, 1),
     B(0x3FC00000, 0xBF000000, 0x3D800000, 0x4F000000), {}, {}, 0, false, false, false, nearestMxcsr, 2,
     B(24, 0xFFFFFFF8, 1, 0x7FFFFFFF), XYZW},
    {"MULx with dest x clamps fs only: ft.x infinity stays", upper(0x18, X, 2, 1, 3),
     B(half, 0, 0, 0), B(inf, 0, 0, 0), {}, 0, true, false, false, nearestMxcsr, 3, B(inf, 0, 0, 0), X},
    {"MULx with dest x clamps fs: an infinite fs becomes the largest value", upper(0x18, X, 2, 1, 3),
     B(inf, 0, 0, 0), B(half, 0, 0, 0), {}, 0, true, false, false, nearestMxcsr, 3, B(0x7EFFFFFF, 0, 0, 0), X},
    {"MUL.xyzw clamps ft and fs", upper(0x2A, XYZW, 2, 1, 3),
     B(half, half, inf, half), B(inf, inf, half, inf), {}, 0, true, false, false, nearestMxcsr, 3,
     B(0x7EFFFFFF, 0x7EFFFFFF, 0x7EFFFFFF, 0x7EFFFFFF), XYZW},
    {"MADDw in a micro program clamps fs only: ft.w infinity stays", upper(0x0B, X, 2, 1, 3),
     B(half, 0, 0, 0), B(0, 0, 0, inf), B(0, 0, 0, 0), 0, true, false, false, nearestMxcsr, 3, B(inf, 0, 0, 0), X},
    {"MADDw for the macro front clamps ft", upper(0x0B, X, 2, 1, 3),
     B(half, 0, 0, 0), B(0, 0, 0, inf), B(0, 0, 0, 0), 0, true, true, false, nearestMxcsr, 3,
     B(0x7EFFFFFF, 0, 0, 0), X},
    {"MADDw for the macro front clamps ACC", upper(0x0B, X, 2, 1, 3),
     B(0, 0, 0, 0), B(0, 0, 0, one), B(inf, 0, 0, 0), 0, true, true, false, nearestMxcsr, 3, B(fmax, 0, 0, 0), X},
    {"MADDw in a micro program leaves ACC unclamped", upper(0x0B, X, 2, 1, 3),
     B(0, 0, 0, 0), B(0, 0, 0, one), B(inf, 0, 0, 0), 0, true, false, false, nearestMxcsr, 3, B(inf, 0, 0, 0), X},
    {"MAX ignores the clamps: +inf against 1 stays +inf", upper(0x2B, XYZW, 2, 1, 3),
     B(inf, 0xFFC00000, 0x80000000, one), B(one, inf, 0, 0x7FC00000), {}, 0, true, false, false, nearestMxcsr, 3,
     B(inf, inf, 0, 0x7FC00000), XYZW},
    {"MINI orders a negative NaN below -inf, -0 below +0", upper(0x2F, XYZW, 2, 1, 3),
     B(0xFFC00000, 0x80000000, inf, one), B(0xFF800000, 0, one, one), {}, 0, true, false, false, nearestMxcsr, 3,
     B(0xFFC00000, 0x80000000, one, one), XYZW},
    {"ADDi with the game fix, one lane: 2^23 + -0.25 is 2^23 under chop", upper(0x22, X, 0, 1, 3),
     B(0x4B000000, 0, 0, 0), {}, {}, 0xBE800000, false, false, true, chopMxcsr, 3, B(0x4B000000, 0, 0, 0), X},
    {"ADDi with the game fix, four lanes: a plain ADDPS chops to 2^23 - 0.5", upper(0x22, XYZW, 0, 1, 3),
     B(0x4B000000, 0x4B000000, 0x4B000000, 0x4B000000), {}, {}, 0xBE800000, false, false, true, chopMxcsr, 3,
     B(0x4AFFFFFF, 0x4AFFFFFF, 0x4AFFFFFF, 0x4AFFFFFF), XYZW},
    {"ADDAi never takes the game fix", upperExt(0x23E, X, 0, 1),
     B(0x4B000000, 0, 0, 0), {}, {}, 0xBE800000, false, false, true, chopMxcsr, 32, B(0x4AFFFFFF, 0, 0, 0), X},
    {"chop: (1.5 + 2^-23)^2 keeps 1.5 units of the last place as 1", upper(0x2A, X, 2, 1, 3),
     B(0x3FC00001, 0, 0, 0), B(0x3FC00001, 0, 0, 0), {}, 0, false, false, false, chopMxcsr, 3,
     B(0x40100001, 0, 0, 0), X},
    {"chop: 1 + 0.75 units of the last place stays 1", upper(0x28, Y, 2, 1, 3),
     B(0, one, 0, 0), B(0, 0x33C00000, 0, 0), {}, 0, false, false, false, chopMxcsr, 3, B(0, one, 0, 0), Y},
};
// clang-format on

TEST_P(UpperTest, HandRows)
{
    TranslatorHarness h(GetParam());
    for (const HandRow& row : handRows) {
        for (bool sse41 : {true, false}) {
            if (sse41 && !hostHasSse41()) continue;
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            // The game fix, the clamp and macroMode all affect which code is emitted, so they have
            // to be in place before the word is analysed and run.
            VuArithmetic::ScopedAddSubHack hack(row.addSubHack);
            ScopedRecompilerOptions options(row.overflow, false, false);
            h.Unit().macroMode = row.macroMode;
            VuCoreState& vu = h.Vu();
            VuArithmetic::prepare(vu);
            VuArithmetic::fill(vu.VF[1], row.fs);
            VuArithmetic::fill(vu.VF[2], row.ft);
            VuArithmetic::fill(vu.ACC, row.acc);
            vu.VI[REG_I].UL = row.i;
            h.Unit().compile = MvuCompileState{};
            h.Analyze(row.word, 0, 0);
            // The rounding mode decides several rows. 2^23 - 0.25 lies between the floats 2^23 -
            // 0.5 and 2^23, so a plain add under chop gives 0x4AFFFFFF, while the rows that take
            // the game fix expect 0x4B000000.
            h.Run({row.word}, row.mxcsr);
            const VuVector& out = row.reg == 32 ? vu.ACC : vu.VF[row.reg];
            for (int l = 0; l < 4; ++l) {
                // Lane 0 is x, and x is bit 3 of a dest field, hence the shift of 8. Lanes outside
                // the mask are not compared.
                if (row.mask & (8 >> l)) {
                    EXPECT_EQ(row.result.l[l], out.UL[l])
                        << std::hex << row.why << ", sse4.1 " << sse41 << ": lane "
                        << "xyzw"[l];
                }
            }
        }
    }
    // macroMode is set by plain assignment and not through a scope object, so it is put back by
    // hand after the last row.
    h.Unit().macroMode = 0;
}

struct FlagRow {
    const char* why;
    u32 word;
    Vec fs, ft;
    // Sign bits in the upper nibble and zero bits in the lower one, each ordered x, y, z, w from
    // the top. In the MUL.xz row x is -2 and sets 0x80, z is 0 and sets 0x02, which makes 0x82; y
    // and w are negative too but lie outside dest.
    u32 mac;
};
// clang-format off
const FlagRow flagRows[] = {
    {"ADD.y with a negative result: the S bit of y only", upper(0x28, Y, 2, 1, 3),
     B(0, one, 0, 0), B(0, 0xC0000000, 0, 0), 0x40},
    {"SUB.xyzw of a register from itself: Z of all four, whatever it holds",
     upper(0x2C, XYZW, 2, 2, 3), {}, B(inf, 0xFFC00000, 0x80000000, one), 0x0F},
    {"SUBw.w to zero: the Z bit of w", upper(0x07, VuWords::W, 2, 1, 3), B(0, 0, 0, one), B(0, 0, 0, one), 0x01},
    {"MUL.xz: x negative, z zero; y and w left out", upper(0x2A, 10, 2, 1, 3),
     B(0xC0000000, 0xC0000000, 0, 0xC0000000), B(one, one, one, one), 0x82},
};
// clang-format on

TEST_P(UpperTest, MacAndStatusRows)
{
    TranslatorHarness h(GetParam());
    for (const FlagRow& row : flagRows) {
        VuCoreState& vu = h.Vu();
        VuArithmetic::prepare(vu);
        VuArithmetic::fill(vu.VF[1], row.fs);
        VuArithmetic::fill(vu.VF[2], row.ft);
        // Starts with every bit set, so a MAC that was merged into the old value instead of
        // replacing it fails the comparison.
        vu.VI[REG_MAC].UL = 0xFFFF;
        h.Unit().compile = MvuCompileState{};
        h.Analyze(row.word, 0, 0);
        // Old sticky bits and FDIV bits, and non-sticky bits that must go.
        h.statusIn = 0x00C4FF21;
        h.Run({row.word});
        EXPECT_EQ(row.mac, vu.VI[REG_MAC].UL) << row.why;
        EXPECT_EQ(statusAfter(0x00C4FF21, row.mac), h.statusOut) << std::hex << row.why;
    }
}

TEST_P(UpperTest, APairWithoutFlagMarksGetsNoFlagCode)
{
    TranslatorHarness h(GetParam());
    const u32 word = upper(0x28, XYZW, 2, 1, 3);
    VuArithmetic::prepare(h.Vu());
    h.Vu().VI[REG_MAC].UL = 0x1234;
    h.Unit().compile = MvuCompileState{};
    h.Analyze(word, 0, 0);
    // Analyze has just set the marks, so they can only be cleared after it and before the code is
    // generated.
    mvuCurrentInfo(h.Unit()).sFlag = {};
    mvuCurrentInfo(h.Unit()).mFlag = {};
    h.statusIn = 0x5678;
    h.Run({word});
    EXPECT_EQ(0x1234u, h.Vu().VI[REG_MAC].UL);
    EXPECT_EQ(0x5678u, h.statusOut);
    const Bytes code = h.Code(word);
    // 0F 50 is the opcode of MOVMSKPS, which collects the lane signs for the flags. The run above
    // would also pass if the flags were computed and then dropped; the byte search rules that out.
    EXPECT_EQ(std::string::npos, hexBytes(code).find("0F 50")) << "no MOVMSKPS: " << hexBytes(code);
}

// Each axis has a plus bit and a minus bit: x in 0x01 and 0x02, y in 0x04 and 0x08, z in 0x10 and
// 0x20. In the third row 0xFFFFFF shifted left by 6 is 0x3FFFFFC0, and cutting it to 24 bits
// leaves 0xFFFFC0.
struct ClipRow {
    const char* why;
    Vec fs;
    // Goes into VF2.w. Only its magnitude counts, which is why the first row can use -1 as the
    // bound 1.
    u32 w;
    u32 old, result;
};
// clang-format off
const ClipRow clipRows[] = {
    {"(2, -2, 0.5) against |-1|: +x and -y over the old value shifted by 6", B(0x40000000, 0xC0000000, half, inf),
     0xBF800000, 0x3F, 0x3F << 6 | 0x01 | 0x08},
    {"a NaN sets only its minus bit; on the boundary nothing is set", B(0x7FC00000, one, 0xBF800000, 0), one,
     0, 0x02},
    {"the history keeps 24 bits", B(0, 0, 0, 0), one, 0xFFFFFF, 0xFFFFC0},
};
// clang-format on

TEST_P(UpperTest, ClipRows)
{
    TranslatorHarness h(GetParam());
    for (const ClipRow& row : clipRows) {
        for (bool sse41 : {true, false}) {
            if (sse41 && !hostHasSse41()) continue;
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            VuCoreState& vu = h.Vu();
            VuArithmetic::prepare(vu);
            VuArithmetic::fill(vu.VF[1], row.fs);
            vu.VF[2].UL[3] = row.w;
            vu.VI[REG_CLIP].UL = row.old;
            const u32 word = upperExt(0x1FF, VuWords::XYZ, 2, 1);
            h.Unit().compile = MvuCompileState{};
            h.Analyze(word, 0, 0);
            h.Run({word});
            EXPECT_EQ(row.result, vu.VI[REG_CLIP].UL) << std::hex << row.why;
        }
    }
}

TEST_P(UpperTest, ConversionsAndAbsToVf0EmitNothing)
{
    TranslatorHarness h(GetParam());
    for (u32 code : {0x13Cu, 0x17Fu, 0x1FDu}) { // ITOF0, FTOI15, ABS
        // These ops write ft, which is 0 here. VF0 is constant and they set no flags, so nothing
        // is left to emit.
        const u32 word = upperExt(code, XYZW, 0, 1);
        h.Unit().compile = MvuCompileState{};
        h.Analyze(word, 0, 0);
        EXPECT_TRUE(h.Code(word).empty()) << std::hex << word;
    }
}

TEST_P(UpperTest, MaxAndMiniEmitTheSameCodeUnderEveryClampRow)
{
    TranslatorHarness h(GetParam());
    for (u32 word : {upper(0x2B, XYZW, 2, 1, 3), upper(0x14, X, 2, 1, 3), upper(0x1D, Y, 0, 1, 3)}) {
        h.Unit().compile = MvuCompileState{};
        h.Analyze(word, 0, 0);
        EXPECT_FALSE(mvuCurrentInfo(h.Unit()).sFlag.update);
        // The word is analysed once and only the code generation is repeated under each clamp row.
        // The first row, with all clamps off, supplies the reference.
        Bytes reference;
        for (const ClampRow& c : clampRows) {
            ScopedRecompilerOptions options(c.overflow, c.extra, c.sign);
            const Bytes code = h.Code(word);
            if (reference.empty()) reference = code;
            EXPECT_EQ(hexBytes(reference), hexBytes(code)) << std::hex << word;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The analysis pass and the flag scan

struct AnalysisRow {
    const char* why;
    u32 word;
    // Register number first, then x, y, z and w: 1 marks a lane that is read, 4 is the latency of
    // a lane that is written. For ADDy.xw the second operand is {2, 0, 1, 0, 0}, because a
    // broadcast reads its one component whatever the dest is.
    MvuVfUse in0, in1, out;
    bool status, clip, macWriter;
};
// clang-format off
const AnalysisRow analysisRows[] = {
    {"ADD.xyz: fs and ft on dest, fd written in 4", upper(0x28, VuWords::XYZ, 2, 1, 3),
     {1, 1, 1, 1, 0}, {2, 1, 1, 1, 0}, {3, 4, 4, 4, 0}, true, false, true},
    {"ADDy.xw: ft.y only", upper(0x01, 9, 2, 1, 3), {1, 1, 0, 0, 1}, {2, 0, 1, 0, 0}, {3, 4, 0, 0, 4}, true, false, true},
    {"MULi.z: no second register", upper(0x1E, VuWords::Z, 2, 1, 3), {1, 0, 0, 1, 0}, {}, {3, 0, 0, 4, 0}, true, false, true},
    {"MADDq.w", upper(0x21, VuWords::W, 2, 1, 3), {1, 0, 0, 0, 1}, {}, {3, 0, 0, 0, 4}, true, false, true},
    {"MAXw: no status", upper(0x13, XYZW, 2, 1, 3), {1, 1, 1, 1, 1}, {2, 0, 0, 0, 1}, {3, 4, 4, 4, 4}, false, false, false},
    {"MINI: no status", upper(0x2F, X, 2, 1, 3), {1, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {3, 4, 0, 0, 0}, false, false, false},
    {"ADDA: ACC is no recorded write", upperExt(0x2BC, XYZW, 2, 1), {1, 1, 1, 1, 1}, {2, 1, 1, 1, 1}, {}, true, false, true},
    {"MSUBAz: ACC again", upperExt(0x0FE, Y, 2, 1), {1, 0, 1, 0, 0}, {2, 0, 0, 1, 0}, {}, true, false, true},
    {"OPMULA.xyz", upperExt(0x2FE, VuWords::XYZ, 2, 1), {1, 1, 1, 1, 0}, {2, 1, 1, 1, 0}, {}, true, false, true},
    {"OPMSUB.xyz writes fd", upper(0x2E, VuWords::XYZ, 2, 1, 3), {1, 1, 1, 1, 0}, {2, 1, 1, 1, 0}, {3, 4, 4, 4, 0}, true, false, true},
    {"ABS writes ft, no flags", upperExt(0x1FD, Y, 2, 1), {1, 0, 1, 0, 0}, {}, {2, 0, 4, 0, 0}, false, false, false},
    {"ITOF4 writes ft", upperExt(0x13D, XYZW, 2, 1), {1, 1, 1, 1, 1}, {}, {2, 4, 4, 4, 4}, false, false, false},
    {"FTOI0 writes ft", upperExt(0x17C, X, 2, 1), {1, 1, 0, 0, 0}, {}, {2, 4, 0, 0, 0}, false, false, false},
    {"CLIP reads ft.w and marks the clip flag", upperExt(0x1FF, VuWords::XYZ, 2, 1), {1, 1, 1, 1, 0}, {2, 0, 0, 0, 1}, {},
     false, true, false},
    {"register 0 is never recorded", upper(0x28, XYZW, 0, 0, 0), {}, {}, {}, true, false, true},
    {"NOP records nothing", upperExt(0x2FF, XYZW, 2, 1), {}, {}, {}, false, false, false},
};
// clang-format on

bool sameUse(const MvuVfUse& a, const MvuVfUse& b)
{
    return a.reg == b.reg && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST_P(UpperTest, AnalysisRecordsAndTheFlagScanMark)
{
    TranslatorHarness h(GetParam());
    MicroVuUnit& unit = h.Unit();
    for (const AnalysisRow& row : analysisRows) {
        unit.compile = MvuCompileState{};
        // The passes are called directly here, so the position and the word have to be set by
        // hand. Word 1 is the upper half of the first pair.
        unit.compile.wordPc = 1;
        unit.code = row.word;
        mvuTranslateUpper(unit, mvuAnalysisPass);
        const MvuInstInfo& info = mvuCurrentInfo(unit);
        EXPECT_TRUE(sameUse(row.in0, info.upper.vfIn[0])) << row.why << ": first operand";
        EXPECT_TRUE(sameUse(row.in1, info.upper.vfIn[1])) << row.why << ": second operand";
        EXPECT_TRUE(sameUse(row.out, info.upper.vfOut)) << row.why << ": write";
        // The write is recorded twice, in the instruction's own record and in the cycle
        // bookkeeping of the compile state; the two have to agree on the register and on each
        // lane's latency.
        EXPECT_EQ(row.out.reg, unit.compile.cycleTemp.vfReg[0]) << row.why;
        const u8 lat[4] = {row.out.x, row.out.y, row.out.z, row.out.w};
        EXPECT_EQ(0, std::memcmp(lat, unit.compile.cycleTemp.vfLat[0], 4)) << row.why << ": latencies";
        EXPECT_EQ(row.status, info.sFlag.update) << row.why;
        EXPECT_EQ(row.clip, info.cFlag.update) << row.why;
        EXPECT_FALSE(info.mFlag.update) << row.why << ": MAC updates are for the flag preparation to mark";
        EXPECT_FALSE(info.badOpcode) << row.why;
        // Starting from 1 shows that the scan adds its mark to those already there: an op that
        // writes the MAC must give 9, which is 1 with 8 set, and any other op must leave 1.
        unit.compile.block.pState.exactFlags = 1;
        mvuTranslateUpper(unit, mvuFlagScanPass);
        EXPECT_EQ(row.macWriter ? 9 : 1, unit.compile.block.pState.exactFlags) << row.why << ": flag scan";
    }
}

TEST_P(UpperTest, ReadsStallOnTheComponentsTheyRead)
{
    TranslatorHarness h(GetParam());
    MicroVuUnit& unit = h.Unit();
    struct Row {
        u32 word;
        // The longest wait among the components read, not their sum: CLIP reads VF1.y, 3 cycles
        // away, and VF2.w, 2 away, and stalls for 3. ADD.x on the same two registers touches
        // neither and stalls for 0.
        u8 stall;
    };
    // VF1.y is 3 cycles away, VF2.w 2.
    for (const Row& row : {Row{upper(0x28, X, 2, 1, 3), 0}, Row{upper(0x28, Y, 2, 1, 3), 3},
                           Row{upper(0x03, X, 2, 4, 3), 2}, Row{upper(0x01, X, 1, 4, 3), 3},
                           Row{upper(0x02, XYZW, 2, 4, 3), 0}, Row{upperExt(0x1FF, VuWords::XYZ, 2, 1), 3}}) {
        unit.compile = MvuCompileState{};
        unit.compile.block.pState.vfStall[1][1] = 3;
        unit.compile.block.pState.vfStall[2][3] = 2;
        unit.compile.wordPc = 1;
        unit.code = row.word;
        mvuTranslateUpper(unit, mvuAnalysisPass);
        EXPECT_EQ(row.stall, mvuCurrentInfo(unit).stallCycles) << std::hex << row.word;
    }
}

TEST_P(UpperTest, UnassignedEncodingsAreUnknown)
{
    TranslatorHarness h(GetParam());
    MicroVuUnit& unit = h.Unit();
    std::vector<u32> words;
    // 0x3C-0x3F are missing from this range because they lead into the FD tables, which the next
    // loop covers.
    for (u32 op = 0x30; op <= 0x3B; ++op)
        words.push_back(upper(op, XYZW, 2, 1, 3));
    for (u32 table = 0; table < 4; ++table)
        for (u32 row = 12; row < 32; ++row)
            words.push_back(upperExt(row << 6 | (0x3C + table), XYZW, 2, 1));
    // The single hole inside the assigned rows, the null beside MULA in fdNames. With it the list
    // has 93 words.
    words.push_back(upperExt(10 << 6 | 0x3F, XYZW, 2, 1));
    for (u32 word : words) {
        unit.compile = MvuCompileState{};
        unit.compile.wordPc = 1;
        unit.code = word;
        mvuTranslateUpper(unit, mvuAnalysisPass);
        EXPECT_TRUE(mvuCurrentInfo(unit).badOpcode) << std::hex << word;
        // Created after the analysis pass, so the one line expected below has to come from
        // generating the code.
        ConsoleLineRecorder lines;
        EXPECT_TRUE(h.Code(word).empty()) << std::hex << word;
        // Has to be an ASSERT, because the comparison below reads the first recorded line and
        // there must be one.
        ASSERT_EQ(1u, lines.Lines().size()) << std::hex << word;
        char text[96];
        std::snprintf(text, sizeof(text), "microVU%d: Unknown Micro VU opcode called (%x) [0000]\n",
                      GetParam(), word);
        EXPECT_EQ(wxString::FromUTF8(text).ToStdWstring(), lines.Lines()[0].text);
    }
}

// ---------------------------------------------------------------------------------------
// Emitted code against GNU as

std::string address(const void* p)
{
    char text[24];
    // Writes the pointer as an absolute 32-bit memory operand in the form the expected listings
    // use, for example [0x1234].
    std::snprintf(text, sizeof(text), "[%#x]", static_cast<unsigned>(reinterpret_cast<uptr>(p)));
    return text;
}

TEST_P(UpperTest, TheEmittedCodeOfTheEdgeRows)
{
    TranslatorHarness h(GetParam());
    MicroVuUnit& unit = h.Unit();
    const VuCoreState& vu = h.Vu();
    const std::string mac = address(&vu.VI[REG_MAC].UL), sign = address(mVUconstants.signMask),
                      abs = address(mVUconstants.absMask), vf1 = address(&vu.VF[1]),
                      vf2w = address(&vu.VF[2].UL[3]);
    // Returns a function that emits one op when it is called later, so word and marks are captured
    // by value. The marks are applied between the analysis, which would overwrite them, and the
    // code pass, which reads them.
    const auto code = [&h, &unit](u32 word, const std::function<void(MvuInstInfo&)>& marks) {
        return [&h, &unit, word, marks] {
            unit.compile = MvuCompileState{};
            h.Analyze(word, 0, 0);
            marks(mvuCurrentInfo(unit));
            // With an empty cache the registers are handed out from xmm0 again and each operand is
            // loaded from memory, which the fixed register names in the listings depend on.
            h.Cache().resetCache();
            unit.compile.wordPc = 1;
            unit.code = word;
            mvuTranslateUpper(unit, mvuCodePass);
        };
    };
    const auto asHarness = [](MvuInstInfo&) {};
    // Splits the status slots so that the old value is read from ebp and the new one written to
    // esi. This brings in the copy and the masking of the target register, and leaves out the
    // store to VI[REG_MAC].
    const auto statusOnly = [](MvuInstInfo& info) {
        info.mFlag.update = false;
        info.sFlag.lastSlot = 1;
        info.sFlag.writeSlot = 2;
    };
    // Different slots for reading and writing show that the old history comes from clipSlots[1]
    // and that the result goes to clipSlots[2].
    const auto clipSlots = [](MvuInstInfo& info) {
        info.cFlag.lastSlot = 1;
        info.cFlag.writeSlot = 2;
    };
    // Expects the result in xmm2 with its lanes reversed, so that MOVMSKPS delivers x in bit 3 as
    // the MAC wants it. Signs go to eax, zero lanes to ecx. For four zeros eax is 0 and ecx is 15,
    // so the MAC is 0x0F and the status gains 0x0F and 0xF00.
    const std::string flagsFull =
        "movmskps eax, xmm2\nxorps xmm1, xmm1\ncmpeqps xmm1, xmm2\nmovmskps ecx, xmm1\n"
        "and eax, 15\nshl eax, 4\nand ecx, 15\nor eax, ecx\nmov " +
        mac + ", eax\nor ebx, eax\nshl eax, 8\nor ebx, eax";
    // In the FTOI0 listing CVTTPS2DQ returns 0x80000000 for anything out of range. The copy in
    // xmm1 becomes all ones where the source was positive and is kept only where that value came
    // back; adding it, as -1, turns 0x80000000 into 0x7FFFFFFF. Negative overflow already has the
    // right value and gets 0 added.
    expectMatchesGnuAs({
        // SUB of a register from itself: one PXOR, then the flags of four zeros.
        {"pxor xmm0, xmm0\npshufd xmm2, xmm0, 0x1b\nand ebx, 0xfffc00ff\n" + flagsFull,
         code(upper(0x2C, XYZW, 2, 2, 1), asHarness)},
        // Status only, one lane (y): no lane reversal, the slot registers of slots 1 and 2; the
        // one-lane result is stored at once.
        {"movss xmm0, dword ptr " + address(&vu.VF[2].UL[1]) + "\nmovss xmm1, dword ptr " +
             address(&vu.VF[1].UL[1]) +
             "\naddss xmm1, xmm0\nmov esi, ebp\nand esi, 0xfffc00ff\nmovmskps eax, xmm1\nxorps xmm0, xmm0\n"
             "cmpeqps xmm0, xmm1\nmovmskps ecx, xmm0\nand eax, 1\nshl eax, 6\nand ecx, 1\nor eax, ecx\n"
             "or esi, eax\nshl eax, 8\nor esi, eax\nmovss dword ptr " +
             address(&vu.VF[3].UL[1]) + ", xmm1",
         code(upper(0x28, Y, 2, 1, 3), statusOnly)},
        {"movaps xmm0, xmmword ptr " + vf1 +
             "\nmovaps xmm1, xmm0\ncvttps2dq xmm0, xmm0\npxor xmm1, xmmword ptr " + sign +
             "\npsrad xmm1, 31\nmovaps xmm2, xmm0\npcmpeqd xmm2, xmmword ptr " + sign +
             "\nandps xmm1, xmm2\npaddd xmm0, xmm1",
         code(upperExt(0x17C, XYZW, 2, 1), asHarness)},
        {"movaps xmm0, xmmword ptr " + vf1 + "\nmovss xmm1, dword ptr " + vf2w +
             "\npshufd xmm1, xmm1, 0\nmov eax, dword ptr " + address(&unit.clipSlots[1]) +
             "\nshl eax, 6\nandps xmm1, xmmword ptr " + abs + "\nmovaps xmm2, xmm1\npor xmm2, xmmword ptr " +
             sign +
             "\ncmpnleps xmm2, xmm0\ncmpltps xmm1, xmm0\nmovaps xmm0, xmm1\nunpcklps xmm1, xmm2\nunpckhps "
             "xmm0, xmm2\n"
             "movmskps ecx, xmm0\nand ecx, 3\nshl ecx, 4\nor eax, ecx\nmovmskps ecx, xmm1\nand ecx, 15\n"
             "or eax, ecx\nand eax, 0xffffff\nmov dword ptr " +
             address(&unit.clipSlots[2]) + ", eax",
         code(upperExt(0x1FF, VuWords::XYZ, 2, 1), clipSlots)},
    });
}

INSTANTIATE_TEST_SUITE_P(BothUnits, UpperTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             // Names the instances VU0 and VU1 in the test list instead of by
                             // their index.
                             return "VU" + std::to_string(info.param);
                         });
} // namespace
