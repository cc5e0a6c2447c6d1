// The merge, lane moves and clamps run on planted registers against a lane model written here:
// every mask, with and without SSE4.1.
#include <xmmintrin.h>

#include <cfloat>
#include <cstring>
#include <functional>

#include "EmitterTestSupport.h"
#include "SuperVuTestSupport.h"
#include "x86/sVU/SuperVuLanes.h"

namespace
{
using namespace SvuTest;

// Checks the SIMD lane emitters by running what they emit on known register contents and comparing
// the result bit for bit with expectations computed in plain C++. A test plants a register image,
// keeps a copy, hands runOn a lambda that calls the emitter, then reads the changed image back.
// Lane numbers and mask bits run in opposite directions, which selects translates for the
// expectations. The emitters depend on global state, namely the host's feature bits, the compile
// settings and the xmm slots, so tests set these before emitting.
struct alignas(16) Regs {
    u32 x[8][4];
    u32 eax;
};

// Loads xmm0-7 and eax from regs, runs body, stores them back.
void runOn(Regs& regs, const std::function<void()>& body)
{
    ExecBuffer buffer;
    u8* start = buffer.BeginWrite();
    for (int i = 0; i < 8; ++i)
        xMovPackedLoad(xSimd::MOVAPS, xHostRegXMM(i), xMemOperand(&regs.x[i]));
    xMovRegMem(eax, xMem32(&regs.eax));
    // The body runs here, while code is being written: it must emit instructions between the loads
    // and the stores, not do the work itself. Whatever it reads from the settings therefore has to
    // be set before runOn is called.
    body();
    for (int i = 0; i < 8; ++i)
        xMovPackedStore(xSimd::MOVAPS, xMemOperand(&regs.x[i]), xHostRegXMM(i));
    xMovMemReg(xMem32(&regs.eax), eax);
    xRet();
    buffer.Seal();
    // Without flush-to-zero and denormals-are-zero, so that a denormal lane keeps its bits.
    const u32 savedCsr = _mm_getcsr();
    _mm_setcsr(0x1f80);
    buffer.At<void (*)()>(start)();
    // MXCSR belongs to the thread, so the caller's value has to come back before any further
    // floating-point code.
    _mm_setcsr(savedCsr);
}

// Gives all 32 lanes different values, so a lane taken from the wrong register or position shows:
// x[2][1] is 0x30000211 and x[7][3] is 0x80000411. No value has an all-ones exponent, so a clamp
// has no reason to alter one. The lanes of xmm7 are denormals.
Regs planted()
{
    Regs r;
    for (int i = 0; i < 8; ++i)
        for (int l = 0; l < 4; ++l)
            r.x[i][l] = 0x10000000u * (i + 1) + 0x100u * (l + 1) + 0x11;
    r.eax = 0x5a5a5a5a;
    return r;
}

// Bit 3 of the mask is lane x and bit 0 is lane w: mask 10 selects lanes 0 and 2.
bool selects(int mask, int lane)
{
    return mask & (8 >> lane);
}

// Both host kinds: without SSE4.1, then with it (skipped visibly where the host lacks it).
#define ON_BOTH_HOSTS(fn)                                                                                    \
    do {                                                                                                     \
        {                                                                                                    \
            ScopedHostWithout without(x86Feature_SSE41);                                                     \
            fn(false);                                                                                       \
        }                                                                                                    \
        if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";             \
        fn(true);                                                                                            \
    } while (0)

class SvuLanes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.Identify();
        saved = svuGen.config;
    }
    // The emitters are called outside a compile: the tests set the compile settings themselves.
    void TearDown() override { svuGen.config = saved; }
    // The settings are global, so they are put back after each test, also one that fails or skips.
    RecCompileConfig saved;
};

TEST_F(SvuLanes, TheMergeTakesTheMasksLanesAndKeepsTheOthers)
{
    auto body = [](bool sse41) {
        for (int mask = 0; mask < 16; ++mask) {
            Regs r = planted();
            const Regs before = r;
            runOn(r, [mask] { svuMergeRegs(2, 5, mask); });
            // With mask 8, lane 0 must become 0x60000111 from xmm5 while lanes 1 to 3 stay those
            // of xmm2.
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(selects(mask, lane) ? before.x[5][lane] : before.x[2][lane], r.x[2][lane])
                    << "mask " << mask << " lane " << lane << (sse41 ? " SSE4.1" : "");
            // Masks 1, 2, 4, 7, 13 and 14 without SSE4.1 work through src.
            const bool srcChanges =
                !sse41 && (mask == 1 || mask == 2 || mask == 4 || mask == 7 || mask == 13 || mask == 14);
            // Checked both ways: src must change for the listed masks and survive all others. A
            // new merge sequence that spares or destroys src for another mask needs this list
            // changed, as do callers relying on it.
            EXPECT_EQ(srcChanges, std::memcmp(before.x[5], r.x[5], 16) != 0) << "mask " << mask;
            for (int other : {0, 1, 3, 4, 6, 7})
                EXPECT_EQ(0, std::memcmp(before.x[other], r.x[other], 16)) << "mask " << mask;
        }
    };
    // GTEST_SKIP returns from the test, so anything placed after this line would not run on a host
    // without SSE4.1.
    ON_BOTH_HOSTS(body);
}

bool hasBlendps(const Bytes& code)
{
    // Adding to i instead of subtracting from the unsigned size keeps code shorter than four
    // bytes, even empty code, from wrapping the bound.
    for (size_t i = 0; i + 3 < code.size(); ++i)
        if (code[i] == 0x66 && code[i + 1] == 0x0f && code[i + 2] == 0x3a && code[i + 3] == 0x0c) return true;
    return false;
}

TEST_F(SvuLanes, TheMergeUsesBlendpsOnlyWhereTheTableDoesNotServe)
{
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    for (int mask = 0; mask < 16; ++mask) {
        const Bytes code = emitBytes([mask] { svuMergeRegs(1, 2, mask); });
        EXPECT_EQ(mask != 0 && mask != 8 && mask != 15, hasBlendps(code)) << "mask " << mask;
        EXPECT_TRUE(emitBytes([mask] { svuMergeRegs(3, 3, mask); }).empty()) << "dest = src";
    }
    // Stronger than the loop's check for mask 0, which would also accept other instructions.
    EXPECT_TRUE(emitBytes([] { svuMergeRegs(1, 2, 0); }).empty());
}

TEST_F(SvuLanes, LaneMovesBroadcastsAndExchanges)
{
    auto body = [](bool sse41) {
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(std::string("lane ") + std::to_string(lane) + (sse41 ? " SSE4.1" : ""));
            Regs r = planted();
            const Regs before = r;
            runOn(r, [lane] { svuMoveLaneToX(1, 4, lane); });
            // Only lane x is promised; the test leaves the other lanes of the destination open.
            EXPECT_EQ(before.x[4][lane], r.x[1][0]);
            r = planted();
            runOn(r, [lane] { svuBroadcastLane(1, 4, lane); });
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(before.x[4][lane], r.x[1][l]);
            r = planted();
            runOn(r, [lane] { svuExchangeXLane(3, lane); });
            EXPECT_EQ(before.x[3][lane], r.x[3][0]);
            EXPECT_EQ(before.x[3][0], r.x[3][lane]);
            // Runs on the exchanged registers without planting again. The first exchange is
            // checked only in lane x and the chosen lane, so this is what shows that the remaining
            // lanes come back too.
            runOn(r, [lane] { svuExchangeXLane(3, lane); });
            EXPECT_EQ(0, std::memcmp(before.x[3], r.x[3], 16)) << "its own inverse";
        }
        // The written lane: y, z, w in that order, else x.
        const int lanes[16] = {0, 3, 2, 2, 1, 1, 1, 1, 0, 3, 2, 2, 1, 1, 1, 1};
        for (u32 dest = 0; dest < 16; ++dest) {
            VuCoreState vu{};
            // The dest mask sits in bits 21 to 24 of the instruction word, x highest. Dest 9 (x
            // and w) picks lane 3, since x counts only when no other lane is written.
            vu.currentWord = dest << 21;
            Regs r = planted();
            const Regs before = r;
            runOn(r, [&vu] { svuMoveWrittenLaneToX(vu, 1, 4); });
            EXPECT_EQ(before.x[4][lanes[dest]], r.x[1][0]) << "dest " << dest;
            r = planted();
            runOn(r, [&vu] { svuExchangeXWrittenLane(vu, 2); });
            EXPECT_EQ(before.x[2][lanes[dest]], r.x[2][0]) << "dest " << dest;
        }
    };
    ON_BOTH_HOSTS(body);
}

// The first four have an all-ones exponent and must be clamped; the other five, negative zero and
// a denormal among them, must pass with their bits unchanged.
const u32 values[] = {0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000, 0x80000000,
                      0x00000001, 0x7f7fffff, 0xff7fffff, 0x3f800000};

// A NaN of either sign becomes the positive maximum, and only negative infinity the negative one:
// 0xffc00000 gives 0x7f7fffff.
u32 plainClamp(u32 v)
{
    if ((v & 0x7f800000) == 0x7f800000) return (v & 0x7fffff) || !(v >> 31) ? 0x7f7fffff : 0xff7fffff;
    return v;
}
// The sign bit alone decides, for NaNs too: 0xffc00000 gives 0xff7fffff.
u32 signClamp(u32 v)
{
    if ((v & 0x7f800000) == 0x7f800000) return v >> 31 ? 0xff7fffff : 0x7f7fffff;
    return v;
}

TEST_F(SvuLanes, EveryClampTableClampsTheMasksLanesAndLeavesTheOthersBitForBit)
{
    auto body = [](bool sse41) {
        for (int table = 0; table < 3; ++table)
            for (int mask = 0; mask < 16; ++mask)
                for (size_t first = 0; first < std::size(values); ++first) {
                    Regs r = planted();
                    // The window slides by one value per round and wraps, so every value visits
                    // every lane: with first = 8 the lanes hold values 8, 0, 1 and 2.
                    for (int l = 0; l < 4; ++l)
                        r.x[6][l] = values[(first + l) % std::size(values)];
                    const Regs before = r;
                    runOn(r, [table, mask] {
                        if (table == 0) svuClampInPlaceEax[mask](6);
                        if (table == 1) svuClampWithTemp[mask](6, 7);
                        if (table == 2) svuClampSignWithTemp[mask](6, 7);
                    });
                    for (int l = 0; l < 4; ++l) {
                        const u32 v = before.x[6][l];
                        const u32 want = !selects(mask, l) ? v : table == 2 ? signClamp(v) : plainClamp(v);
                        EXPECT_EQ(want, r.x[6][l]) << "table " << table << " mask " << mask << " lane " << l
                                                   << (sse41 ? " SSE4.1" : "");
                    }
                    // Stops before xmm7, which two of the tables receive as their temp and may
                    // overwrite.
                    for (int other = 0; other < 6; ++other)
                        EXPECT_EQ(0, std::memcmp(before.x[other], r.x[other], 16));
                }
    };
    ON_BOTH_HOSTS(body);
}

TEST_F(SvuLanes, TheThreeLaneClampsUseEaxOrOnlyTheTempsLaneX)
{
    auto body = [](bool) {
        Regs r = planted();
        Regs before = r;
        runOn(r, [] { svuClampInPlaceEax[7](6); });
        // The in-place clamp for y, z and w destroys eax, so a caller must not keep a live value
        // there.
        EXPECT_NE(before.eax, r.eax);
        r = planted();
        runOn(r, [] { svuClampWithTemp[7](6, 7); });
        EXPECT_EQ(before.eax, r.eax);
        EXPECT_EQ(0, std::memcmp(&before.x[7][1], &r.x[7][1], 12)) << "only lane x of temp";
        // The temp's lane x ends up holding the register's original x, the lane that mask 7 must
        // not clamp.
        EXPECT_EQ(before.x[6][0], r.x[7][0]);
    };
    ON_BOTH_HOSTS(body);
}

TEST_F(SvuLanes, TheMemoryClampCutsInfinitiesAndNaNsToTheMaximumOfTheirSign)
{
    struct Row {
        u32 in, out;
    };
    // NaNs keep their sign here, unlike in plainClamp: 0xffc00000 becomes 0xff7fffff.
    const Row rows[] = {{0x7f7fffff, 0x7f7fffff}, {0xff7fffff, 0xff7fffff}, {0x7f800000, 0x7f7fffff},
                        {0xff800000, 0xff7fffff}, {0x7fc00000, 0x7f7fffff}, {0xffc00000, 0xff7fffff},
                        {0x3f800000, 0x3f800000}};
    for (bool overflow : {false, true})
        for (const Row& row : rows) {
            svuGen.config.rec.vuOverflow = overflow;
            // Static, so the lambda can name it without a capture. Its address is passed as 32
            // bits and must fit in them.
            static u32 word;
            word = row.in;
            Regs r = planted();
            runOn(r, [] { svuClampMemScalar(u32(reinterpret_cast<uptr>(&word))); });
            EXPECT_EQ(overflow ? row.out : row.in, word) << std::hex << row.in;
        }
}

TEST_F(SvuLanes, TheDispatchersFollowTheSettings)
{
    struct Row {
        bool overflow, sign;
        u32 sourceOut; // of FFC00000 through svuClampSource
        u32 resultOut; // through svuClampResultInPlace
    };
    // The sign setting reaches only the source clamp: with both settings on, the negative NaN
    // gives 0xff7fffff as a source but still 0x7f7fffff as a result.
    const Row rows[] = {{false, false, 0xffc00000, 0xffc00000},
                        {true, false, 0x7f7fffff, 0x7f7fffff},
                        {true, true, 0xff7fffff, 0x7f7fffff}};
    for (const Row& row : rows) {
        svuGen.config.rec.vuOverflow = row.overflow;
        svuGen.config.rec.vuSignOverflow = row.sign;
        Regs r = planted();
        r.x[6][0] = r.x[5][0] = 0xffc00000;
        runOn(r, [] {
            svuClampSource(6, 7, 8);
            svuClampResultInPlace(5, 8);
        });
        EXPECT_EQ(row.sourceOut, r.x[6][0]);
        EXPECT_EQ(row.resultOut, r.x[5][0]);
    }
}

TEST_F(SvuLanes, AnExtraTempIsNeverTheTempAndNoneWhenAllAreBusy)
{
    std::memset(xmmSlots, 0, sizeof(xmmSlots));
    // The temp's register number, here 3, is carried from bit 24 of info upwards.
    const u32 info = 3u << 24;
    const int extra = svuAllocExtraTemp(info);
    EXPECT_GE(extra, 0);
    EXPECT_NE(3, extra);
    for (XmmSlot& s : xmmSlots)
        s = XmmSlot{1, 1, xmmTypeVF, regModeRead, 1, 0, 0};
    EXPECT_EQ(-1, svuAllocExtraTemp(info));
    // The slots are global, so the busy marks must not reach later tests.
    std::memset(xmmSlots, 0, sizeof(xmmSlots));
}
} // namespace
