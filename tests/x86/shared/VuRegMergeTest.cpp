// The masked register merge the VU recompilers and the unpack generator share, executed on both
// kinds of host: with SSE4.1 and with the bit cleared (the SSE2 sequences).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "EmitterTestSupport.h"
#include "x86/shared/VuRegMerge.h"
#include "x86emitter/HostCpu.h"

namespace
{
struct alignas(16) Quad {
    u32 w[4];
};

bool hostHasSse41()
{
    x86Host.Identify();
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

using MergeFn = void(__attribute__((fastcall)) *)(Quad* dest, Quad* src);

// Loads dest and src, merges, stores both registers back.
struct MergeRun {
    Quad dest, src;
};

MergeRun runMerge(int mask, bool scalarSrc, xHostRegXMM d, xHostRegXMM s, const Quad& dest, const Quad& src)
{
    ExecBuffer buffer;
    u8* start = buffer.BeginWrite();
    xMovPackedLoad(xSimd::MOVAPS, d, xMemOperand(ecx));
    if (d != s) xMovPackedLoad(xSimd::MOVAPS, s, xMemOperand(edx));
    mVUstoreRegMasked(d, s, mask, scalarSrc);
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(ecx), d);
    if (d != s) xMovPackedStore(xSimd::MOVAPS, xMemOperand(edx), s);
    xRet();
    buffer.Seal();
    MergeRun run{dest, src};
    buffer.At<MergeFn>(start)(&run.dest, &run.src);
    return run;
}

const Quad destIn{{0xd0d0d0d0, 0xd1d1d1d1, 0xd2d2d2d2, 0xd3d3d3d3}};
const Quad srcIn{{0x50505050, 0x51515151, 0x52525252, 0x53535353}};

// Masks whose SSE2 sequences keep the source (x 8, xy 12, zw 3, xz 10, xw 9, yz 6, yw 5, xzw 11,
// xyzw 15); y, z, w, yzw, xyw and xyz change it.
bool sse2KeepsSource(int mask)
{
    switch (mask) {
    case 8:
    case 12:
    case 3:
    case 10:
    case 9:
    case 6:
    case 5:
    case 11:
    case 15:
        return true;
    default:
        return false;
    }
}

struct RegPair {
    xHostRegXMM d, s;
};
const RegPair pairs[] = {{xmm2, xmm5}, {xmm0, xmm1}, {xmm7, xmm0}, {xmm1, xmm6}};

void checkEveryMask(bool sse41)
{
    x86Host.Identify();
    for (const RegPair& p : pairs) {
        for (int mask = 0; mask < 16; ++mask) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " d xmm" << p.d.Id << " s xmm" << p.s.Id);
            const MergeRun run = runMerge(mask, false, p.d, p.s, destIn, srcIn);
            for (int lane = 0; lane < 4; ++lane) {
                const bool selected = mask & (8 >> lane);
                EXPECT_EQ(selected ? srcIn.w[lane] : destIn.w[lane], run.dest.w[lane]) << "lane " << lane;
            }
            // Only the SSE2 sequences may change the source, and only those that the table marks.
            if (mask == 0 || sse41 || sse2KeepsSource(mask))
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_EQ(srcIn.w[lane], run.src.w[lane]) << "lane " << lane;
        }
    }
}
} // namespace

TEST(VuRegMerge, EveryMaskWithSse41)
{
    if (!hostHasSse41()) GTEST_SKIP() << "the host has no SSE4.1";
    checkEveryMask(true);
}

TEST(VuRegMerge, EveryMaskWithSse2Only)
{
    ScopedHostWithout noSse41(x86Feature_SSE41);
    checkEveryMask(false);
}

TEST(VuRegMerge, Sse2SequencesChangeTheSourceOfTheDocumentedMasks)
{
    // The masks that the unpack generator copies its source for are exactly the changing ones.
    ScopedHostWithout noSse41(x86Feature_SSE41);
    for (int mask : {4, 2, 1, 7, 13, 14}) {
        const MergeRun run = runMerge(mask, false, xmm2, xmm5, destIn, srcIn);
        EXPECT_NE(0, std::memcmp(run.src.w, srcIn.w, 16)) << "mask " << mask;
    }
}

TEST(VuRegMerge, NothingForMaskZeroOrTheSameRegister)
{
    x86Host.Identify();
    for (bool sse41 : {true, false}) {
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        EXPECT_TRUE(emitBytes([] { mVUstoreRegMasked(xmm2, xmm5, 0); }).empty());
        for (int mask = 0; mask < 16; ++mask) {
            EXPECT_TRUE(emitBytes([mask] { mVUstoreRegMasked(xmm3, xmm3, mask); }).empty()) << mask;
            const MergeRun run = runMerge(mask, false, xmm3, xmm3, destIn, srcIn);
            EXPECT_EQ(0, std::memcmp(run.dest.w, destIn.w, 16)) << mask;
        }
    }
}

TEST(VuRegMerge, Sse41IsOneBlendExceptXAndXyzw)
{
    if (!hostHasSse41()) GTEST_SKIP() << "the host has no SSE4.1";
    std::vector<GasCase> cases;
    for (int mask = 1; mask < 16; ++mask) {
        // BLENDPS takes lane 0 (x) from its immediate's bit 0.
        const int imm = ((mask & 8) >> 3) | ((mask & 4) >> 1) | ((mask & 2) << 1) | ((mask & 1) << 3);
        char text[48];
        if (mask == 8)
            std::snprintf(text, sizeof(text), "movss xmm2, xmm5");
        else if (mask == 15)
            std::snprintf(text, sizeof(text), "movaps xmm2, xmm5");
        else
            std::snprintf(text, sizeof(text), "blendps xmm2, xmm5, %d", imm);
        cases.push_back({text, [mask] { mVUstoreRegMasked(xmm2, xmm5, mask); }});
    }
    // A scalar source: lane 0 is inserted into the single lane.
    cases.push_back({"insertps xmm2, xmm5, 0x10", [] { mVUstoreRegMasked(xmm2, xmm5, 4, true); }});
    cases.push_back({"insertps xmm2, xmm5, 0x20", [] { mVUstoreRegMasked(xmm2, xmm5, 2, true); }});
    cases.push_back({"insertps xmm2, xmm5, 0x30", [] { mVUstoreRegMasked(xmm2, xmm5, 1, true); }});
    expectMatchesGnuAs(cases);
}

TEST(VuRegMerge, ScalarSourceLaneZeroGoesToTheSingleLane)
{
    for (bool sse41 : {true, false}) {
        if (sse41 && !hostHasSse41()) continue;
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        for (int mask : {4, 2, 1}) {
            const MergeRun run = runMerge(mask, true, xmm4, xmm6, destIn, srcIn);
            for (int lane = 0; lane < 4; ++lane) {
                const bool selected = mask & (8 >> lane);
                EXPECT_EQ(selected ? srcIn.w[0] : destIn.w[lane], run.dest.w[lane])
                    << "sse41 " << sse41 << " mask " << mask << " lane " << lane;
            }
        }
    }
}
