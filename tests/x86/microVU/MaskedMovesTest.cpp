// Loads and stores under a VU destination mask, executed on both kinds of host: with SSE4.1 and
// with the bit cleared (the SSE2 sequences).
#include <gtest/gtest.h>

#include "MicroVuTestSupport.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86emitter/HostCpu.h"

namespace
{
bool hostHasSse41()
{
    // FeatureBits is filled by Identify, so the call must come before the test of the bit.
    x86Host.Identify();
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Loads and stores of a VU register under a mask

namespace
{
// A VU register between two guard vectors, so that a store outside its 16 bytes shows.
struct alignas(16) GuardedVector {
    // Each array is 16 bytes long, so value lies at offset 16 of an aligned object and meets the
    // alignment that MOVAPS demands.
    u32 before[4];
    u32 value[4];
    u32 after[4];
};

u32 randomWord(u32& seed)
{
    // A fixed recurrence in wrapping 32-bit arithmetic, so a failing round comes out the same on
    // the next run.
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

bool singleLane(int mask)
{
    // Mask bits run from x at 8 down to w at 1. Masks 0 and 15 are not single lanes and take the
    // whole-vector path.
    return mask == 8 || mask == 4 || mask == 2 || mask == 1;
}
int laneOf(int mask)
{
    // Valid only for masks that singleLane accepts; anything else falls through to 3.
    return mask == 8 ? 0 : mask == 4 ? 1 : mask == 2 ? 2 : 3;
}

void checkLoadsAndStores(bool sse41)
{
    u32 seed = 0x5eed0000u + sse41;
    for (const xHostRegXMM reg : {xmm0, xmm3, xmm7}) {
        for (int mask = 0; mask < 16; ++mask) {
            SCOPED_TRACE(testing::Message() << "sse41 " << sse41 << " xmm" << reg.Id << " mask " << mask);
            // Static storage lets the lambdas name these objects without capturing them, and keeps
            // their addresses fixed for the emitted code.
            static Quad registerIn, registerOut;
            static GuardedVector memory;
            for (int i = 0; i < 4; ++i) {
                registerIn.w[i] = randomWord(seed);
                memory.before[i] = randomWord(seed);
                memory.value[i] = randomWord(seed);
                memory.after[i] = randomWord(seed);
            }
            // Taken before either run, as the reference for the loaded value, the lanes a store
            // must leave alone, and the guards.
            const GuardedVector memoryIn = memory;

            runEmitted([reg, mask] {
                mVUloadRegMasked(reg, xMemOperand(memory.value), mask);
                xMovPackedStore(xSimd::MOVAPS, xMemOperand(registerOut.w), reg);
            });
            for (int lane = 0; lane < 4; ++lane) {
                // A single lane arrives in lane 0 with zeros above; anything else is all 128 bits.
                const u32 expected =
                    singleLane(mask) ? (lane == 0 ? memoryIn.value[laneOf(mask)] : 0) : memoryIn.value[lane];
                EXPECT_EQ(expected, registerOut.w[lane]) << "load lane " << lane;
            }

            // The register is loaded afresh inside this run, so the store does not depend on what
            // the load test left in it.
            runEmitted([reg, mask] {
                xMovPackedLoad(xSimd::MOVAPS, reg, xMemOperand(registerIn.w));
                mVUsaveRegMasked(reg, xMemOperand(memory.value), mask);
            });
            // Mask 0 stores all four lanes just as 15 does; it does not mean an empty store.
            const bool all = mask == 0 || mask == 15;
            for (int lane = 0; lane < 4; ++lane) {
                const bool selected = all || (mask & (8 >> lane));
                // Stores mirror the loads: a single-lane mask takes its value from lane 0 of the
                // register, so mask 2 writes w[0] to value[2]. Other masks take each lane from its
                // own place.
                const u32 source = singleLane(mask) ? registerIn.w[0] : registerIn.w[lane];
                EXPECT_EQ(selected ? source : memoryIn.value[lane], memory.value[lane])
                    << "store lane " << lane;
            }
            EXPECT_EQ(0, std::memcmp(memory.before, memoryIn.before, 16));
            EXPECT_EQ(0, std::memcmp(memory.after, memoryIn.after, 16));
        }
    }
}
} // namespace

TEST(MicroVuLoadSaveMasked, EveryMaskWithSse41)
{
    if (!hostHasSse41()) GTEST_SKIP() << "the host has no SSE4.1";
    checkLoadsAndStores(true);
}

TEST(MicroVuLoadSaveMasked, EveryMaskWithSse2Only)
{
    ScopedHostWithout noSse41(x86Feature_SSE41);
    checkLoadsAndStores(false);
}

TEST(MicroVuLoadSaveMasked, StoreEncodingsAgainstTheAssembler)
{
    // The rows whose two forms differ, and the permuting yz store.
    const xMemOperand m(ecx);
    // Some SSE2 forms rearrange xmm2 itself, so its old lane order is gone after the store. For
    // mask 6, shuffle 0xc9 brings y and z into the low half, which movlps then writes at offset 4.
    std::vector<GasCase> sse2 = {
        {"movss [ecx], xmm2\nmovhlps xmm2, xmm2\nmovss [ecx+8], xmm2",
         [m] { mVUsaveRegMasked(xmm2, m, 10); }},
        {"pshufd xmm2, xmm2, 0xc9\nmovlps [ecx+4], xmm2", [m] { mVUsaveRegMasked(xmm2, m, 6); }},
        {"pshufd xmm2, xmm2, 0x4b\nmovhps [ecx], xmm2\nmovss [ecx+12], xmm2",
         [m] { mVUsaveRegMasked(xmm2, m, 13); }},
        {"pshufd xmm2, xmm2, 0x93\nmovhps [ecx+4], xmm2\nmovss [ecx+12], xmm2",
         [m] { mVUsaveRegMasked(xmm2, m, 7); }},
        {"movaps [ecx], xmm2", [m] { mVUsaveRegMasked(xmm2, m, 15); }},
        {"movss xmm2, [ecx+12]", [m] { mVUloadRegMasked(xmm2, m, 1); }},
        {"pshufd xmm1, xmm4, 0xaa", [] { mVUbroadcastLane(xmm1, xmm4, 2); }},
    };
    {
        // The inner scope ends the override before the SSE4.1 rows below are emitted.
        ScopedHostWithout noSse41(x86Feature_SSE41);
        expectMatchesGnuAs(sse2);
    }
    // A plain return and not a skip, since the SSE2 rows have already been checked by then.
    if (!hostHasSse41()) return;
    // These forms only read xmm2: extractps writes a lane straight to memory where the SSE2 rows
    // shuffle first.
    expectMatchesGnuAs({
        {"movss [ecx], xmm2\nextractps [ecx+8], xmm2, 2", [m] { mVUsaveRegMasked(xmm2, m, 10); }},
        {"extractps [ecx+4], xmm2, 1\nextractps [ecx+12], xmm2, 3", [m] { mVUsaveRegMasked(xmm2, m, 5); }},
        {"movhps [ecx+8], xmm2\nextractps [ecx+4], xmm2, 1", [m] { mVUsaveRegMasked(xmm2, m, 7); }},
    });
}
