// The overflow clamps under the five settings rows, the add/sub game fix's addition and MIN/MAX
// in the VU's order, run on special values with SSE4.1 and without.
#include <gtest/gtest.h>

#include <memory>

#include "MicroVuTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/vu/VuFloat.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

namespace
{
// The largest finite single of each sign, exponent field 0xFE with a full mantissa. The two differ
// only in the sign bit, so OR-ing 0x80000000 into plusMax gives minusMax, which is what the
// sign-keeping results below rely on.
const u32 plusMax = 0x7F7FFFFF, minusMax = 0xFF7FFFFF;

// The special values and what each clamp makes of them.
struct Special {
    const char* name;
    u32 bits;
    // x86 MINPS returns its second operand when either one is a NaN. With the limit as second
    // operand, 0xFFC00000 MIN plusMax gives plusMax, and the MAX with minusMax then leaves it
    // there, so the NaN's sign is lost.
    u32 plain;   // MIN/MAX: a NaN of either sign becomes +max
    // The sign bit survives here: 0xFFC00000 ends as 0xFF7FFFFF instead of 0x7F7FFFFF. Infinities,
    // zeros, denormals and finite values come out the same as in the plain column, so only
    // negative NaNs tell the two kinds apart.
    u32 signed_; // sign-keeping
};
// clang-format off
const Special specials[] = {
    {"+inf", 0x7F800000, plusMax, plusMax},
    {"-inf", 0xFF800000, minusMax, minusMax},
    {"+NaN", 0x7FC00000, plusMax, plusMax},
    {"-NaN", 0xFFC00000, plusMax, minusMax},
    {"FFFFFFFF", 0xFFFFFFFF, plusMax, minusMax},
    {"-0", 0x80000000, 0x80000000, 0x80000000},
    {"denormal", 0x00000001, 0x00000001, 0x00000001},
    {"-denormal", 0x807FFFFF, 0x807FFFFF, 0x807FFFFF},
    {"+FLT_MAX", plusMax, plusMax, plusMax},
    {"-FLT_MAX", minusMax, minusMax, minusMax},
    {"1.5", 0x3FC00000, 0x3FC00000, 0x3FC00000},
};
// clang-format on

enum class Kind { None, Plain, Signed };

struct SettingsRow {
    const char* why;
    // Passed in this order to ScopedRecompilerOptions. In the table, extra moves the clamp from
    // every request to those made with clampExtra set, and sign matters only to sign-keeping
    // requests, which otherwise get the plain result.
    bool overflow, extra, sign;
    // What a plain request and a sign-keeping request give, clampExtra clear / set.
    Kind plainClear, plainSet, signedClear, signedSet;
};
// clang-format off
const SettingsRow settingsRows[] = {
    {"nothing on", false, false, false, Kind::None, Kind::None, Kind::None, Kind::None},
    {"overflow", true, false, false, Kind::Plain, Kind::Plain, Kind::Plain, Kind::Plain},
    {"overflow and sign", true, false, true, Kind::Plain, Kind::Plain, Kind::Signed, Kind::Signed},
    {"extra", true, true, false, Kind::None, Kind::Plain, Kind::None, Kind::Plain},
    {"extra and sign", true, true, true, Kind::None, Kind::Plain, Kind::None, Kind::Signed},
};
// clang-format on

using ClampFixture = MicroVu0CacheFixture;

// Kind::None expects the input bits back unchanged, NaN payload included. For "-NaN" the three
// kinds give 0xFFC00000, 0x7F7FFFFF and 0xFF7FFFFF.
u32 expectedLane(Kind kind, const Special& s)
{
    return kind == Kind::None ? s.bits : kind == Kind::Plain ? s.plain : s.signed_;
}

using ClampTest = ClampFixture;

// Emits and runs one clamp for each combination of settings row, SSE4.1 use, special value,
// request kind, clampExtra and lane mask, then compares all four lanes with the kind the row
// predicts. A case where no clamp is due is checked too: its value must pass through untouched.
TEST_F(ClampTest, SpecialValuesUnderEverySettingsRow)
{
    const bool hasSse41 = (x86Host.FeatureBits & x86Feature_SSE41) != 0;
    for (const SettingsRow& row : settingsRows) {
        ScopedRecompilerOptions options(row.overflow, row.extra, row.sign);
        for (bool sse41 : {true, false}) {
            // The emitted code is really executed, so the SSE4.1 pass must be skipped on a host
            // that lacks those instructions. The other pass hides the feature bit and can run on
            // either kind of host.
            if (sse41 && !hasSse41) continue;
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            for (const Special& s : specials) {
                for (bool signedRequest : {false, true}) {
                    for (bool clampExtra : {false, true}) {
                        // Mask 15 asks for the packed clamp and 4, a single lane, for the scalar
                        // one. The scalar form works on lane 0 of the host register whichever VU
                        // lane the mask names.
                        for (int mask : {15, 4}) {
                            SCOPED_TRACE(testing::Message()
                                         << row.why << ", sse41 " << sse41 << ", " << s.name << ", signed "
                                         << signedRequest << ", extra " << clampExtra << ", mask " << mask);
                            static Quad value, borrowed;
                            // Every lane differs, so a borrowed register that is restored only in
                            // part, or with its lanes moved, cannot compare equal.
                            const Quad marker{{0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0}};
                            value = Quad{{s.bits, s.bits, s.bits, s.bits}};
                            runEmitted([&] {
                                // The value goes in xmm3 and the marker in xmm4, the register
                                // directly above it. Both are stored after the clamp, so one run
                                // shows the clamped result and whether the neighbour came back
                                // intact.
                                xMovPackedLoad(xSimd::MOVAPS, xmm3, xMemOperand(value.w));
                                xMovPackedLoad(xSimd::MOVAPS, xmm4, xMemOperand(marker.w));
                                if (signedRequest)
                                    mVUclampSigned(mvuUnit0, xmm3, xHostRegXMM::Empty(), mask, clampExtra);
                                else
                                    mVUclampPlain(mvuUnit0, xmm3, mask, clampExtra);
                                xMovPackedStore(xSimd::MOVAPS, xMemOperand(value.w), xmm3);
                                xMovPackedStore(xSimd::MOVAPS, xMemOperand(borrowed.w), xmm4);
                            });
                            const Kind kind = signedRequest ? (clampExtra ? row.signedSet : row.signedClear)
                                                            : (clampExtra ? row.plainSet : row.plainClear);
                            for (int lane = 0; lane < 4; ++lane) {
                                // The scalar clamp touches lane 0 only.
                                const Kind laneKind = (mask == 15 || lane == 0) ? kind : Kind::None;
                                // The comparison is on integers, not floats: as floats a NaN would
                                // differ from itself and -0 would equal +0, which would hide or
                                // invent failures.
                                EXPECT_EQ(expectedLane(laneKind, s), value.w[lane]) << "lane " << lane;
                            }
                            // The register above the clamped one is borrowed without SSE4.1.
                            EXPECT_EQ(marker, borrowed);
                        }
                    }
                }
            }
        }
    }
}

// Compares machine code instead of results, because a needless save and restore of a borrowed
// register would leave the same values behind. Any extra instruction makes the two byte strings
// differ.
TEST_F(ClampTest, AGivenTemporaryIsUsedInsteadOfBorrowing)
{
    // The "overflow and sign" row: a sign-keeping request clamps here even with clampExtra false.
    // SSE4.1 is hidden next because the form without it is the one that needs a temporary.
    ScopedRecompilerOptions options(true, false, true);
    ScopedHostWithout noSse41(x86Feature_SSE41);
    const Bytes code = emitBytes([] { mVUclampSigned(mvuUnit0, xmm2, xmm6, 15, false); });
    const Bytes expected = emitBytes([] {
        // The sign has to be copied out before MIN, which replaces a NaN with +max. For
        // 0xFFC00000, xmm6 keeps 0x80000000, xmm2 becomes 0x7F7FFFFF through MIN and MAX, and the
        // OR gives 0xFF7FFFFF.
        xMovapsRegReg(xSimd::MOVAPS, xmm6, xmm2);
        xSimdRegMem(xSimd::AND.PS, xmm6, xMemOperand(mVUconstants.signMask));
        xSimdRegMem(xSimd::MIN.PS, xmm2, xMemOperand(mVUconstants.plusMax));
        xSimdRegMem(xSimd::MAX.PS, xmm2, xMemOperand(mVUconstants.minusMax));
        xSimdRegReg(xSimd::OR.PS, xmm2, xmm6);
    });
    EXPECT_EQ(hexBytes(expected), hexBytes(code));
}

// ---------------------------------------------------------------------------------------
// The add/sub game fix

struct HackRow {
    int difference; // exponent of src minus exponent of dst
    u32 result;     // under round-up, worked by hand: dst 1.0, src 2^difference
};
// The rows sit on both sides of the limit: at a distance of 24 the smaller operand still takes
// part and pushes the rounding up, at 25 it is replaced by zero. Rounding up makes the two
// visible, since under round-to-nearest 1 + 2^-24 would also give 1.0.
const HackRow hackRows[] = {
    {-25, 0x3F800000}, // src becomes +0: 1.0 exactly, where rounding up would give the next float
    {-24, 0x3F800001}, // a plain add: 1 + 2^-24 rounds up
    {0, 0x40000000},   // 1 + 1
    {24, 0x4B800001},  // 2^24 + 1 rounds up to 2^24 + 2
    {25, 0x4C000000},  // dst becomes +0: 2^25 exactly
};

TEST(MicroVuAddSubHack, ExponentDifferences)
{
    for (const HackRow& row : hackRows) {
        // Static storage lets the lambda below, which captures nothing, name these operands and
        // the saved MXCSR.
        static Quad dst, src;
        // 0x1F80 is the usual MXCSR with all exceptions masked; 0x4000 added to it selects
        // rounding towards plus infinity.
        static u32 roundUp = 0x5F80, saved;
        dst = Quad{{0x3F800000, 0x11111111, 0x22222222, 0x33333333}};
        // Builds 2^difference by writing the biased exponent over a zero mantissa: -25 gives 102
        // << 23 = 0x33000000, and 24 gives 151 << 23 = 0x4B800000.
        src = Quad{{static_cast<u32>(127 + row.difference) << 23, 0x44444444, 0x55555555, 0x66666666}};
        runEmitted([] {
            xPushReg(ebx);
            // STMXCSR and LDMXCSR share the opcode 0F AE and are told apart by the reg field of
            // the ModRM byte, 3 and 2. The xHostReg32 arguments only fill that field; neither ebx
            // nor edx is accessed.
            xSimdRegMem(xSimdOp{0x00, 0xAE}, xHostReg32(3), xMemOperand(&saved));   // STMXCSR
            xSimdRegMem(xSimdOp{0x00, 0xAE}, xHostReg32(2), xMemOperand(&roundUp)); // LDMXCSR
            xMovPackedLoad(xSimd::MOVAPS, xmm1, xMemOperand(dst.w));
            xMovPackedLoad(xSimd::MOVAPS, xmm2, xMemOperand(src.w));
            mVUaddSubHackAdd(xmm1, xmm2);
            xMovPackedStore(xSimd::MOVAPS, xMemOperand(dst.w), xmm1);
            // The caller's MXCSR must be back before the emitted code returns, or the C++ code
            // after it would go on rounding up.
            xSimdRegMem(xSimdOp{0x00, 0xAE}, xHostReg32(2), xMemOperand(&saved));
            xPopReg(ebx);
        });
        EXPECT_EQ(row.result, dst.w[0]) << "difference " << row.difference;
        // Lanes 1-3 of dst are not touched.
        EXPECT_EQ(0x11111111u, dst.w[1]);
        EXPECT_EQ(0x33333333u, dst.w[3]);
    }
}

// ---------------------------------------------------------------------------------------
// MIN and MAX

const u32 orderValues[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000,
                           0x7FC00000, 0xFFC00000, 0xFFFFFFFF, 0x7FFFFFFF, 0x00000001, 0x80000001,
                           0x7F7FFFFF, 0xFF7FFFFF, 0x40000000, 0xC0400000};

using MinMaxTest = ClampFixture;

// Each value is paired with every other and itself in the packed form, and the expected bits come
// from vuFloatMinBits and vuFloatMaxBits instead of a table. The scalar form meets only the first
// value of each group of four.
TEST_F(MinMaxTest, SpecialPairsInTheVuOrder)
{
    for (bool isMin : {false, true}) {
        for (u32 a : orderValues) {
            // Four pairs at a time in the packed form, one in the scalar form.
            for (size_t j = 0; j < std::size(orderValues); j += 4) {
                static Quad to, from, scalarTo, scalarFrom;
                for (int lane = 0; lane < 4; ++lane) {
                    to.w[lane] = a;
                    // j advances by four and lane adds up to three, so the length of orderValues
                    // must stay a multiple of four or this reads past its end.
                    from.w[lane] = orderValues[j + lane];
                }
                scalarTo = Quad{{a, 1, 2, 3}};
                scalarFrom = Quad{{orderValues[j], 4, 5, 6}};
                // Each pass holds two cache slots and does not give them back, so the cache is
                // emptied before the next. Holding them keeps the temporaries that the packed form
                // takes for itself off those two slots.
                m_cache.resetCache();
                runEmitted([&] {
                    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(to.w));
                    xMovPackedLoad(xSimd::MOVAPS, xmm1, xMemOperand(from.w));
                    // Temporaries from the cache for the packed form, given for the scalar one.
                    m_cache.acquireReg(-1, -1, 0, false);
                    m_cache.acquireReg(-1, -1, 0, false);
                    mVUexactMinMaxPS(mvuUnit0, xmm0, xmm1, xHostRegXMM::Empty(), xHostRegXMM::Empty(), isMin);
                    xMovPackedStore(xSimd::MOVAPS, xMemOperand(to.w), xmm0);
                    xMovPackedLoad(xSimd::MOVAPS, xmm4, xMemOperand(scalarTo.w));
                    xMovPackedLoad(xSimd::MOVAPS, xmm5, xMemOperand(scalarFrom.w));
                    mVUexactMinMaxSS(mvuUnit0, xmm4, xmm5, xmm6, isMin);
                    xMovPackedStore(xSimd::MOVAPS, xMemOperand(scalarTo.w), xmm4);
                });
                for (int lane = 0; lane < 4; ++lane) {
                    const u32 b = orderValues[j + lane];
                    EXPECT_EQ(isMin ? vuFloatMinBits(a, b) : vuFloatMaxBits(a, b), to.w[lane])
                        << std::hex << (isMin ? "min " : "max ") << a << ", " << b;
                }
                const u32 b = orderValues[j];
                EXPECT_EQ(isMin ? vuFloatMinBits(a, b) : vuFloatMaxBits(a, b), scalarTo.w[0])
                    << std::hex << "scalar " << (isMin ? "min " : "max ") << a << ", " << b;
            }
        }
    }
}

// Nothing is run here: registers are handed out while code is emitted, so emitting is enough to
// test the bookkeeping. The Empty arguments make both forms take their own temporaries, and a slot
// still marked needed afterwards would be a leak.
TEST_F(MinMaxTest, TheOwnTemporariesAreReleased)
{
    emitBytes([this] {
        mVUexactMinMaxPS(mvuUnit0, xmm0, xmm1, xHostRegXMM::Empty(), xHostRegXMM::Empty(), true);
        mVUexactMinMaxSS(mvuUnit0, xmm0, xmm1, xHostRegXMM::Empty(), false);
    });
    for (int i = 0; i < mVUxmmCache::slotCount; ++i)
        EXPECT_FALSE(m_cache.Slot(i).needed) << "slot " << i;
}

// ---------------------------------------------------------------------------------------
// The op tables

struct OpRow {
    const char* why;
    // Index into mVUopTablePS and mVUopTableSS. The rows use 0 for add, 1 for subtract, 2 for
    // multiply, 3 for MAX, 4 for MINI and 5 for the add of I.
    int opType;
    bool extra;
    // Operands and result as raw bits. In the product row 2^127 times 2^127 overflows to +inf, and
    // the clamp on the result brings it to 0x7F7FFFFF; the MAX row expects its NaN back unclamped.
    u32 a, b, result;
};
// clang-format off
const OpRow opRows[] = {
    {"add", 0, false, 0x3F800000, 0x40000000, 0x40400000},
    {"subtract", 1, false, 0x3F800000, 0x40000000, 0xBF800000},
    {"multiply", 2, false, 0x40000000, 0x40400000, 0x40C00000},
    {"MAX orders -0 below +0", 3, false, 0x80000000, 0x00000000, 0x00000000},
    {"MINI orders -0 below +0", 4, false, 0x80000000, 0x00000000, 0x80000000},
    {"add of I is an add", 5, false, 0x3F800000, 0x3F800000, 0x40000000},
    {"extra clamps +inf before the add", 0, true, 0x7F800000, 0xBF800000, 0x7F7FFFFF},
    {"extra clamps the product", 2, true, 0x7F000000, 0x7F000000, 0x7F7FFFFF},
    {"MAX ignores the clamps", 3, true, 0x7FC00000, 0x00000000, 0x7FC00000},
};
// clang-format on

using OpTableTest = ClampFixture;

TEST_F(OpTableTest, PackedAndScalarForms)
{
    for (const OpRow& row : opRows) {
        // Overflow clamping is on in every row and sign keeping off, so extra is the only setting
        // that varies.
        ScopedRecompilerOptions options(true, row.extra, false);
        for (bool packed : {true, false}) {
            static Quad a, b;
            a = Quad{{row.a, row.a, row.a, 0x12345678}};
            b = Quad{{row.b, row.b, row.b, 0x12345678}};
            m_cache.resetCache();
            runEmitted([&] {
                xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(a.w));
                xMovPackedLoad(xSimd::MOVAPS, xmm1, xMemOperand(b.w));
                (packed ? mVUopTablePS : mVUopTableSS)[row.opType](mvuUnit0, xmm0, xmm1, xmm2, xmm3);
                xMovPackedStore(xSimd::MOVAPS, xMemOperand(a.w), xmm0);
            });
            EXPECT_EQ(row.result, a.w[0]) << row.why << (packed ? " packed" : " scalar");
            // Lane 2 shows that the packed form worked beyond lane 0; the scalar form is checked
            // on lane 0 alone.
            if (packed) EXPECT_EQ(row.result, a.w[2]) << row.why;
        }
    }
}

// The clamps follow the settings the unit took when its compile started: VU1 compiles on its own
// thread while the core thread may replace the global configuration.
TEST(ClampSettings, EachUnitFollowsTheSettingsItsCompileTookAndNotTheGlobalOnes)
{
    ScopedRecompilerOptions options(false, false, false);
    // Changes only VU1's own copy of the settings. The same request then has to emit nothing for
    // VU0 and something for VU1, which it could not do if both read one shared configuration.
    mvuUnit1.compileConfig.rec.vuOverflow = true;
    const Bytes unit0 = emitBytes([] { mVUclampPlain(mvuUnit0, xmm3, vuMaskXYZW, false); });
    const Bytes unit1 = emitBytes([] { mVUclampPlain(mvuUnit1, xmm3, vuMaskXYZW, false); });
    EXPECT_TRUE(unit0.empty()) << "VU0's settings clamp nothing";
    EXPECT_FALSE(unit1.empty()) << "VU1's settings clamp";

    // Turns on the strongest mode globally after VU0 took its settings. VU0's clamp must still
    // emit no bytes, because its compileConfig has not been taken again.
    coreConfig.Cpu.Recompiler.SetVuClampMode(VuClampMode::ExtraPreserveSign);
    EXPECT_TRUE(emitBytes([] { mVUclampPlain(mvuUnit0, xmm3, vuMaskXYZW, false); }).empty())
        << "a change of the global settings reaches no compile in progress";
}
} // namespace
