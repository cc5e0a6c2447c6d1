// The upper generators against the VU interpreter: every entry of the upper and FD tables over
// dest masks, the four clamp settings and both host kinds, on seeded moderate vectors, under a
// round-to-nearest VU MXCSR; VF, ACC and the MAC, status and clip flags compared. The twice-rounded
// family (MADD, MSUB, OPMSUB and their A forms) is held to one ulp; and the hand rows.
#include <xmmintrin.h>

#include <cstring>
#include <random>

#include "EmitterTestSupport.h"
#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

// Where superVU and the interpreter part by design, and how the comparison steps around it:
// - superVU computes MADD, MSUB, OPMSUB and their A forms as a product rounded to single and then
//   a sum; the interpreter rounds once: held to one ulp.
// - superVU writes MAC bits 8-15 and status U and O as 0: MAC is compared in bits 0-7.
// - the sticky status bits: superVU keeps the previous ones and raises ZS and SS with Z and S;
//   the interpreter moves the previous Z, S, U, O into them. Status is compared in Z and S.
// - FTOI of a positive value past 2^31 saturates to 0x7FFFFFFF here and gives 0x80000000 on the
//   interpreter: the FTOI operands stay below 2^10 (times 32768 at most).
bool twiceRounded(const std::string& name)
{
    return name.rfind("MADD", 0) == 0 || name.rfind("MSUB", 0) == 0 || name == "OPMSUB";
}

u32 moderate(std::mt19937& rng, u32 span = 41)
{
    const u32 exponent = 127 - 20 + rng() % span;
    return (rng() & 0x80000000u) | exponent << 23 | (rng() & 0x7fffff);
}

struct Snapshot {
    VuVector vf[32];
    VuVector acc;
    u32 status, mac, clip;
};

class SvuUpper : public SvuFixture
{
protected:
    Snapshot RunOn(VuCpuProvider& engine, u32 word, u32 seed, bool ints, bool small)
    {
        wipe(1);
        std::mt19937 rng(seed);
        for (int r = 1; r < 8; ++r)
            for (u32& w : VU1.VF[r].UL)
                w = ints ? rng() % 200000 - 100000 : moderate(rng, small ? 31 : 41);
        for (u32& w : VU1.ACC.UL)
            w = moderate(rng);
        VU1.VI[REG_I].UL = moderate(rng);
        VU1.VI[REG_Q].UL = moderate(rng);
        VU1.VI[REG_STATUS].UL = 0;
        program(1, 0,
                {pair(lnop(), word), pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop()),
                 pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
        run(1, engine);
        Snapshot s;
        std::memcpy(s.vf, VU1.VF, sizeof(s.vf));
        s.acc = VU1.ACC;
        s.status = VU1.VI[REG_STATUS].UL;
        s.mac = VU1.VI[REG_MAC].UL;
        s.clip = VU1.VI[REG_CLIP].UL;
        return s;
    }
    ScopedNearestMxcsr nearest;
};

bool closeEnough(u32 a, u32 b, bool ulp)
{
    if (a == b) return true;
    if (!ulp) return false;
    const s64 d = s64(s32(a)) - s64(s32(b));
    return d == 1 || d == -1;
}

TEST_F(SvuUpper, EveryUpperEntryAgreesWithTheInterpreter)
{
    const std::vector<std::string> allMasks = {"ADD", "MUL", "MADD", "MAX", "FTOI0", "ITOF0", "ABS"};
    auto body = [&](bool sse41) {
        for (int clamps = 0; clamps < 4; ++clamps) {
            coreConfig.Cpu.Recompiler.vuOverflow = clamps & 1;
            coreConfig.Cpu.Recompiler.vuExtraOverflow = (clamps >> 1) & 1;
            coreConfig.Cpu.Recompiler.vuSignOverflow = clamps == 3;
            svu(1).Reset();
            for (const Row& row : upperRows) {
                const std::string name = row.name;
                const bool fd = row.base >= 0x3c;
                std::vector<u32> masks = {X, Y, XYZW, X | Z | W};
                if (std::find(allMasks.begin(), allMasks.end(), name) != allMasks.end() ||
                    name.rfind("FTOI", 0) == 0 || name.rfind("ITOF", 0) == 0)
                    masks = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
                if (name == "CLIP" || name.rfind("OPM", 0) == 0) masks = {XYZ};
                for (u32 mask : masks) {
                    const u32 word = fd ? upper(row.name, {mask, 3, 1}) : upper(row.name, {mask, 2, 1, 3});
                    const u32 seed = 0x5e0000u + row.base * 16 + mask;
                    const bool ints = name.rfind("ITOF", 0) == 0;
                    const bool small = name.rfind("FTOI", 0) == 0;
                    const Snapshot want = RunOn(interpreter(1), word, seed, ints, small);
                    const Snapshot got = RunOn(svu(1), word, seed, ints, small);
                    const bool ulp = twiceRounded(name);
                    SCOPED_TRACE(name + " mask " + std::to_string(mask) + " clamps " +
                                 std::to_string(clamps) + (sse41 ? " SSE4.1" : ""));
                    for (int r = 1; r < 8; ++r)
                        for (int l = 0; l < 4; ++l)
                            EXPECT_TRUE(closeEnough(want.vf[r].UL[l], got.vf[r].UL[l], ulp))
                                << "VF" << r << " lane " << l << ": " << std::hex << want.vf[r].UL[l] << " "
                                << got.vf[r].UL[l];
                    for (int l = 0; l < 4; ++l)
                        EXPECT_TRUE(closeEnough(want.acc.UL[l], got.acc.UL[l], ulp)) << "ACC lane " << l;
                    EXPECT_EQ(want.mac & 0xff, got.mac & 0xff) << "MAC";
                    EXPECT_EQ(want.status & 3, got.status & 3) << "status";
                    EXPECT_EQ(want.clip, got.clip) << "clip";
                    if (HasFailure()) return;
                }
            }
        }
    };
    {
        ScopedHostWithout without(x86Feature_SSE41);
        body(false);
    }
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    body(true);
}
} // namespace

namespace
{
using namespace SvuTest;

class SvuUpperHand : public SvuFixture
{
protected:
    // The upper words as pairs, then NOPs until every flag is published, then an end.
    void Run(const std::vector<u32>& uppers)
    {
        std::vector<Pair> pairs;
        for (u32 u : uppers)
            pairs.push_back(pair(lnop(), u));
        for (int i = 0; i < 4; ++i)
            pairs.push_back(pair(lnop(), unop()));
        pairs.push_back(pair(lnop(), unop(), eBit));
        pairs.push_back(pair(lnop(), unop()));
        program(1, 0, pairs);
        VU1.VI[REG_TPC].UL = 0;
        run(1, svu(1));
    }
    ScopedNearestMxcsr nearest;
};

const u32 one = 0x3f800000, inf = 0x7f800000, minusZero = 0x80000000;

TEST_F(SvuUpperHand, FlagsOfAnEmptyMaskAVf0DestinationAndMinusZero)
{
    // Mask 0 with the update bit: MAC 0, status keeps bits 4-11 only.
    VU1.VI[REG_STATUS].UL = 0xfff;
    VU1.VI[REG_MAC].UL = 0xffff;
    Run({upper("ADD", {0, 2, 1, 3})});
    EXPECT_EQ(0u, VU1.VI[REG_MAC].UL);
    EXPECT_EQ(0xff0u, VU1.VI[REG_STATUS].UL);
    // Fd = 0: VF0 stays, the flags come from the result: z zero, y negative.
    wipe(1);
    VU1.VF[1] = VuVector{{one, 0xc0000000, 0, 0x40400000}};
    Run({upper("ADD", {XYZW, 2, 1, 0})});
    EXPECT_EQ(0x3f800000u, VU1.VF[0].UL[3]);
    EXPECT_EQ(0x42u, VU1.VI[REG_MAC].UL);
    EXPECT_EQ(0xc3u, VU1.VI[REG_STATUS].UL);
    // -0.0 + -0.0 = -0.0: Z, not S.
    wipe(1);
    VU1.VF[1].UL[0] = VU1.VF[2].UL[0] = minusZero;
    Run({upper("ADD", {X, 2, 1, 3})});
    EXPECT_EQ(minusZero, VU1.VF[3].UL[0]);
    EXPECT_EQ(0x8u, VU1.VI[REG_MAC].UL);
    EXPECT_EQ(0x41u, VU1.VI[REG_STATUS].UL);
}

TEST_F(SvuUpperHand, BroadcastsOfVf0AndTheConversionAndOrderingEdges)
{
    // MULx with Ft = 0 writes zeros; MULw copies S, clamped first whatever the settings say.
    VU1.VF[1] = VuVector{{inf, 0x40000000, 0x40400000, 0x40800000}};
    Run({upper("MULx", {XYZW, 0, 1, 3}), upper("MULw", {XYZW, 0, 1, 4})});
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(0u, VU1.VF[3].UL[l]) << l;
    EXPECT_EQ(0x7f7fffffu, VU1.VF[4].UL[0]);
    EXPECT_EQ(0x40800000u, VU1.VF[4].UL[3]);
    // FTOI0 saturates both ways.
    wipe(1);
    VU1.VF[1] = VuVector{{0x4f32d05e, 0xcf32d05e, 0, 0}}; // 3e9, -3e9
    Run({upper("FTOI0", {X | Y, 3, 1})});
    EXPECT_EQ(0x7fffffffu, VU1.VF[3].UL[0]);
    EXPECT_EQ(0x80000000u, VU1.VF[3].UL[1]);
    // MAX orders by bits: +0 over -0, the NaN pattern over 1.0.
    wipe(1);
    VU1.VF[1] = VuVector{{minusZero, 0x7fc00000, 0, 0}};
    VU1.VF[2] = VuVector{{0, one, 0, 0}};
    Run({upper("MAX", {X | Y, 2, 1, 3})});
    EXPECT_EQ(0u, VU1.VF[3].UL[0]);
    EXPECT_EQ(0x7fc00000u, VU1.VF[3].UL[1]);
}

TEST_F(SvuUpperHand, ClipAgainstVf0KeepsFourJudgementsOfSixBits)
{
    // VF1 = (2, -2, 0.5) against ±1.0: +x and -y, judgement 0x09.
    VU1.VF[1] = VuVector{{0x40000000, 0xc0000000, 0x3f000000, 0}};
    VU1.VI[REG_CLIP].UL = 0xabcdef;
    const u32 clip = upper("CLIP", {XYZ, 0, 1});
    Run({clip});
    EXPECT_EQ(((0xabcdefu << 6) | 0x09) & 0xffffff, VU1.VI[REG_CLIP].UL);
    wipe(1);
    VU1.VF[1] = VuVector{{0x40000000, 0xc0000000, 0x3f000000, 0}};
    VU1.VI[REG_CLIP].UL = 0xabcdef;
    Run({clip, clip, clip, clip});
    EXPECT_EQ(0x249249u, VU1.VI[REG_CLIP].UL);
}
} // namespace

namespace
{
using namespace SvuTest;

// The exact add of ADDq and ADDi under the game fix, worked by hand under round-to-nearest:
// d = exp(Fs) - exp(scalar); the operand with the smaller exponent keeps its bits down to one
// below the other's last place (none of them from d = 25 on, only its sign), so no sticky bit
// takes part in the rounding.
struct ExactAddRow {
    int d;
    u32 fs, scalar, plain, exact;
    const char* why;
};
const ExactAddRow exactAddRows[] = {
    {30, 0x3f800000, 0xb0ffffff, 0x3f800000, 0x3f800000, "the scalar keeps its sign only"},
    {25, 0x3f800000, 0xb37fffff, 0x3f7fffff, 0x3f800000, "first d where the scalar is only its sign"},
    {24, 0x3f800000, 0xb3ffffff, 0x3f7ffffe, 0x3f7fffff, "23 low bits dropped: 1 - 2^-24 stays"},
    {24, 0x3f800000, 0x33ffffff, 0x3f800001, 0x3f800000, "same signs: 1 + 2^-24 is a tie to even"},
    {2, 0x3f800000, 0xbeffffff, 0x3f000000, 0x3f000001, "one low bit dropped, no tie any more"},
    {1, 0x3f800000, 0xbf7fffff, 0x33800000, 0x33800000, "nothing dropped"},
    {0, 0x3fffffff, 0xbf800001, 0x3f7ffffc, 0x3f7ffffc, "equal exponents: a plain add"},
    {-1, 0xbf7fffff, 0x3f800000, 0x33800000, 0x33800000, "nothing dropped"},
    {-2, 0xbeffffff, 0x3f800000, 0x3f000000, 0x3f000001, "Fs loses one low bit"},
    {-24, 0xb3ffffff, 0x3f800000, 0x3f7ffffe, 0x3f7fffff, "Fs loses 23 low bits"},
    {-25, 0xb37fffff, 0x3f800000, 0x3f7fffff, 0x3f800000, "Fs keeps its sign only"},
    {-30, 0xb0ffffff, 0x3f800000, 0x3f800000, 0x3f800000, "Fs keeps its sign only"},
};

TEST_F(SvuUpperHand, TheExactAddDropsTheLowBitsOfTheSmallerOperand)
{
    const VuVector before{{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
    const VuVector source{{0x40a00000, 0x40c00000, 0x40e00000, 0x41000000}}; // 5, 6, 7, 8
    auto body = [&](bool sse41) {
        for (const char* name : {"ADDq", "ADDi"})
            for (int hack = 0; hack < 2; ++hack)
                for (int lane = 0; lane < 4; ++lane)
                    for (const ExactAddRow& row : exactAddRows) {
                        SCOPED_TRACE(std::string(name) + " lane " + std::to_string(lane) + " d " +
                                     std::to_string(row.d) + (hack ? " fixed: " : " plain: ") + row.why +
                                     (sse41 ? " SSE4.1" : ""));
                        wipe(1);
                        coreConfig.Gamefixes.VuAddSubHack = hack;
                        svu(1).Reset();
                        VU1.VF[1] = source;
                        VU1.VF[1].UL[lane] = row.fs;
                        VU1.VF[3] = before;
                        VU1.VI[name[3] == 'q' ? REG_Q : REG_I].UL = row.scalar;
                        // The next pair doubles VF1 from the register the add read (doubling a normal
                        // number adds one to its exponent).
                        Run({upper(name, {8u >> lane, 0, 1, 3}), upper("ADD", {XYZW, 1, 1, 4})});
                        for (int l = 0; l < 4; ++l) {
                            const u32 fs = l == lane ? row.fs : source.UL[l];
                            EXPECT_EQ(l == lane ? (hack ? row.exact : row.plain) : before.UL[l],
                                      VU1.VF[3].UL[l])
                                << "VF3 lane " << l;
                            EXPECT_EQ(fs, VU1.VF[1].UL[l]) << "VF1 lane " << l;
                            EXPECT_EQ(fs + 0x800000, VU1.VF[4].UL[l]) << "VF4 lane " << l;
                        }
                        if (HasFailure()) return;
                    }
    };
    {
        ScopedHostWithout without(x86Feature_SSE41);
        body(false);
    }
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    body(true);
}

TEST_F(SvuUpperHand, TheExactAddTakesOneLaneOnlyAndNeverTheSourceAsDestination)
{
    // Row d = 24: the plain sum is 3F7FFFFE, the exact one 3F7FFFFF.
    struct Case {
        u32 dest, fs, fd, want;
        const char* why;
    } cases[] = {
        {X, 1, 1, 0x3f7ffffe, "the destination is the source"},
        {X | Y, 1, 3, 0x3f7ffffe, "two lanes written"},
        {XYZW, 1, 3, 0x3f7ffffe, "all lanes written"},
        {W, 0, 3, 0x3f7fffff, "VF0's w (1.0) as Fs takes the exact add"},
    };
    coreConfig.Gamefixes.VuAddSubHack = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        wipe(1);
        svu(1).Reset();
        VU1.VF[1] = VuVector{{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}};
        VU1.VI[REG_Q].UL = 0xb3ffffff;
        Run({upper("ADDq", {c.dest, 0, c.fs, c.fd})});
        for (int l = 0; l < 4; ++l)
            if (c.dest & (8u >> l)) EXPECT_EQ(c.want, VU1.VF[c.fd].UL[l]) << l;
    }
}
} // namespace

namespace
{
using namespace SvuTest;

// Which operand an infinity or a NaN is clamped in under each clamp setting, worked by hand:
// every clamp sends +-Inf to +-FLT_MAX and a NaN to +FLT_MAX, or to the FLT_MAX of its sign in the
// input clamps under the sign setting. VF1 is Fs, VF2 Ft; the value read is lane x of VF3 (or of
// ACC for OPMULA). The columns: none, overflow, overflow + extra, extra alone, overflow + extra +
// sign, overflow + sign, sign alone.
const u32 fmax = 0x7f7fffff, fmin = 0xff7fffff, pinf = 0x7f800000, nnan = 0xffc00000, half = 0x3f000000,
          halfMax = 0x7effffff;
struct ClampRow {
    const char* why;
    const char* op;
    u32 fs, ft, acc, scalar; // lane x of VF1, the broadcast or lane x of VF2, lane x of ACC, I or Q
    bool twoOps;             // a second flag writer follows, so the first updates no flags
    u32 want[7];
};
const ClampRow clampRows[] = {
    {"MULbc clamps S whatever the settings",
     "MULx",
     pinf,
     half,
     0,
     0,
     false,
     {halfMax, halfMax, halfMax, halfMax, halfMax, halfMax, halfMax}},
    {"a vector MUL clamps S only as an input",
     "MUL",
     pinf,
     half,
     0,
     0,
     false,
     {pinf, fmax, halfMax, pinf, halfMax, fmax, pinf}},
    {"S as an input against the result clamp",
     "ADD",
     pinf,
     fmin,
     0,
     0,
     false,
     {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"T as an input", "ADD", fmin, pinf, 0, 0, false, {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"T's broadcast lane as an input", "ADDw", fmin, pinf, 0, 0, false, {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"I in memory as an input", "ADDi", fmin, 0, 0, pinf, false, {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"Q in memory as an input", "ADDq", fmin, 0, 0, pinf, false, {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"ACC as an input", "MADD", fmin, 0x3f800000, pinf, 0, false, {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"the product of MADD", "MADD", fmax, 0x40000000, fmin, 0, false, {pinf, fmax, 0, pinf, 0, fmax, pinf}},
    {"the result with the flag update",
     "ADD",
     fmax,
     fmax,
     0,
     0,
     false,
     {pinf, fmax, fmax, pinf, fmax, fmax, pinf}},
    {"the result without the flag update",
     "ADD",
     fmax,
     fmax,
     0,
     0,
     true,
     {pinf, pinf, fmax, pinf, fmax, pinf, pinf}},
    {"-NaN: input clamps keep its sign, the result clamp does not",
     "ADD",
     nnan,
     fmax,
     0,
     0,
     false,
     {nnan, fmax, fmax, nnan, 0, fmax, nnan}},
    {"-NaN: the S clamp of MULbc keeps its sign",
     "MULx",
     nnan,
     half,
     0,
     0,
     false,
     {halfMax, halfMax, halfMax, halfMax, 0xfeffffff, 0xfeffffff, 0xfeffffff}},
    {"the OPMULA sources", "OPMULA", 0, 0, 0, 0, false, {pinf, fmax, halfMax, pinf, halfMax, fmax, pinf}},
};

TEST_F(SvuUpperHand, EachClampSettingReachesItsOperands)
{
    const u32 settings[7][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};
    auto body = [&](bool sse41) {
        for (int k = 0; k < 7; ++k)
            for (const ClampRow& row : clampRows) {
                SCOPED_TRACE(std::string(row.why) + ", setting " + std::to_string(k) +
                             (sse41 ? " SSE4.1" : ""));
                wipe(1);
                coreConfig.Cpu.Recompiler.vuOverflow = settings[k][0];
                coreConfig.Cpu.Recompiler.vuExtraOverflow = settings[k][1];
                coreConfig.Cpu.Recompiler.vuSignOverflow = settings[k][2];
                svu(1).Reset();
                const std::string op = row.op;
                const bool opmula = op == "OPMULA";
                VU1.VF[1] = VuVector{{row.fs, 0x3f800000, 0x3f800000, 0x3f800000}};
                VU1.VF[2] = VuVector{{row.ft, 0x3f800000, 0x3f800000, row.ft}};
                VU1.ACC = VuVector{{row.acc, 0, 0, 0}};
                // OPMULA's x is Fs.y * Ft.z.
                if (opmula) {
                    VU1.VF[1].UL[1] = pinf;
                    VU1.VF[2].UL[2] = half;
                }
                VU1.VI[REG_I].UL = VU1.VI[REG_Q].UL = row.scalar;
                std::vector<u32> uppers = {upper(row.op, {opmula ? XYZ : X, 2, 1, 3})};
                if (row.twoOps) uppers.push_back(upper("ADD", {X, 2, 2, 4}));
                Run(uppers);
                EXPECT_EQ(row.want[k], opmula ? VU1.ACC.UL[0] : VU1.VF[3].UL[0]) << std::hex << row.want[k];
            }
    };
    {
        ScopedHostWithout without(x86Feature_SSE41);
        body(false);
    }
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    body(true);
}
} // namespace
