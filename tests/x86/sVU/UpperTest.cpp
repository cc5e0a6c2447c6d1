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

// Engine differences by specification, compared around:
// - superVU computes MADD, MSUB, OPMSUB and their A forms as a product rounded to single and then
//   a sum (16.110, skeleton step 7); the interpreter rounds once: held to one ulp.
// - superVU writes MAC bits 8-15 and status U and O as 0 (16.110, flag words): MAC is compared in
//   bits 0-7.
// - the sticky status bits: superVU keeps the previous ones and raises ZS and SS with Z and S
//   (16.110, status flag); the interpreter moves the previous Z, S, U, O into them. Status is
//   compared in Z and S.
// - FTOI of a positive value past 2^31 gives 0x7FFFFFFF here (16.110, FTOI's positive-overflow
//   fix), 0x80000000 on the interpreter: the FTOI operands stay below 2^10 (times 32768 at most).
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
