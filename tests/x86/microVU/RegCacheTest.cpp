// The register cache on scripted acquire and release sequences of both units: the code each step
// emits (against GNU as), the slot table after it, and the VU registers in memory once the code
// has run. A three-instruction sequence is checked through objdump for loads and stores saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "MicroVuTestSupport.h"
#include "Utilities/Console.h"
#include "core/vu/VuCore.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86emitter/HostCpu.h"

namespace
{
u32 bitsOf(float f)
{
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

void plantRegisters(VuCoreState& vu)
{
    for (int r = 0; r < 32; ++r)
        for (int lane = 0; lane < 4; ++lane)
            vu.VF[r].UL[lane] = bitsOf(static_cast<float>(r * 10 + lane + 1));
    vu.VF[0] = VuVector{{0, 0, 0, 0x3F800000}};
    vu.ACC = VuVector{{bitsOf(-1), bitsOf(-2), bitsOf(-3), bitsOf(-4)}};
    vu.VI[REG_I].UL = bitsOf(0.5f);
}

std::string addr(const void* p, int offset = 0)
{
    char text[32];
    std::snprintf(text, sizeof(text), "[%#x]", static_cast<unsigned>(reinterpret_cast<uptr>(p)) + offset);
    return text;
}

struct SlotWant {
    int slot, cachedReg, dirtyMask;
    bool needed;
};

void expectSlots(const mVUxmmCache& cache, std::initializer_list<SlotWant> wants)
{
    for (int i = 0; i < mVUxmmCache::slotCount; ++i) {
        const mVUxmmSlot& s = cache.Slot(i);
        const SlotWant* want = nullptr;
        for (const SlotWant& w : wants)
            if (w.slot == i) want = &w;
        if (!want) {
            EXPECT_TRUE(s.cachedReg < 0 && !s.needed && s.dirtyMask == 0)
                << "slot " << i << " should be empty";
            continue;
        }
        EXPECT_EQ(want->cachedReg, s.cachedReg) << "slot " << i;
        EXPECT_EQ(want->dirtyMask, s.dirtyMask) << "slot " << i;
        EXPECT_EQ(want->needed, s.needed) << "slot " << i;
    }
}

class RegCacheTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        x86Host.Identify();
        plantRegisters(Vu());
    }
    VuCoreState& Vu() const { return GetParam() ? VU1 : VU0; }
};

// Each row's code is emitted in order on one cache; the checks after the emit see the table.
TEST_P(RegCacheTest, ScriptedSequence)
{
    VuCoreState& vu = Vu();
    mVUxmmCache cache(GetParam());
    const auto vf = [&vu](int r, int offset = 0) { return addr(&vu.VF[r], offset); };
    std::vector<GasCase> script = {
        // VF0's x, y and z are zero: nothing is read. The lone partial write has no other copy:
        // it is stored at once and the slot emptied.
        {"pxor xmm0, xmm0\nmovlps " + vf(5) + ", xmm0\nextractps " + vf(5, 8) + ", xmm0, 2",
         [&] {
             EXPECT_EQ(0, cache.acquireReg(0, 5, 14, false).Id);
             expectSlots(cache, {{0, 5, 14, true}});
             cache.clearNeeded(xmm0);
             expectSlots(cache, {});
         }},
        // With w VF0 is read from memory; the single lane lands in lane 0.
        {"movss xmm0, " + vf(0, 12),
         [&] {
             EXPECT_EQ(0, cache.acquireReg(0, 6, 1, false).Id);
             expectSlots(cache, {{0, 6, 1, true}});
         }},
        {"movss " + vf(6, 12) + ", xmm0",
         [&] {
             cache.clearNeeded(xmm0);
             expectSlots(cache, {});
         }},
        // A private copy (written as VF0) is never stored.
        {"movaps xmm0, " + vf(2),
         [&] {
             EXPECT_EQ(0, cache.acquireReg(2, 0, 15, false).Id);
             cache.clearNeeded(xmm0);
             expectSlots(cache, {});
         }},
        // A full write stays cached and dirty; the next reader gets the same register unloaded.
        {"movaps xmm0, " + vf(1) + "\naddps xmm0, xmm0",
         [&] {
             const xHostRegXMM r = cache.acquireReg(1, 1, 15, false);
             xSimdRegReg(xSimd::ADD.PS, r, r);
             cache.clearNeeded(r);
             expectSlots(cache, {{0, 1, 15, false}});
         }},
        {"",
         [&] {
             EXPECT_EQ(0, cache.acquireReg(1, -1, 0, false).Id);
             cache.clearNeeded(xmm0);
             expectSlots(cache, {{0, 1, 15, false}});
         }},
        // A clone of a clean copy for a yz write, merged back into that copy on release.
        {"movaps xmm1, " + vf(3) + "\nmovaps xmm2, xmm1\naddps xmm2, xmm2",
         [&] {
             EXPECT_EQ(1, cache.acquireReg(3, -1, 0, false).Id);
             cache.clearNeeded(xmm1);
             const xHostRegXMM r = cache.acquireReg(3, 3, 6, true);
             EXPECT_EQ(2, r.Id);
             xSimdRegReg(xSimd::ADD.PS, r, r);
             expectSlots(cache, {{0, 1, 15, false}, {1, 3, 0, false}, {2, 3, 6, true}});
         }},
        {"blendps xmm1, xmm2, 6",
         [&] {
             cache.clearNeeded(xmm2);
             expectSlots(cache, {{0, 1, 15, false}, {1, 3, 15, false}});
         }},
        // A clone with mask y puts y into lane 0; the cached copy stays.
        {"movaps xmm2, " + vf(6) + "\npshufd xmm3, xmm2, 1",
         [&] {
             EXPECT_EQ(2, cache.acquireReg(6, -1, 0, false).Id);
             cache.clearNeeded(xmm2);
             EXPECT_EQ(3, cache.acquireReg(6, 7, 4, true).Id);
             expectSlots(cache, {{0, 1, 15, false}, {1, 3, 15, false}, {2, 6, 0, false}, {3, 7, 4, true}});
         }},
        {"movss " + vf(7, 4) + ", xmm3",
         [&] {
             cache.clearNeeded(xmm3);
             expectSlots(cache, {{0, 1, 15, false}, {1, 3, 15, false}, {2, 6, 0, false}});
         }},
        // I for a single lane is one MOVSS; read only it is broadcast.
        {"movss xmm3, " + addr(&vu.VI[REG_I]) + "\nmovss " + vf(8, 4) + ", xmm3",
         [&] {
             EXPECT_EQ(3, cache.acquireReg(mvuCacheI, 8, 4, false).Id);
             cache.clearNeeded(xmm3);
         }},
        {"movss xmm3, " + addr(&vu.VI[REG_I]) + "\nshufps xmm3, xmm3, 0",
         [&] {
             EXPECT_EQ(3, cache.acquireReg(mvuCacheI, -1, 0, false).Id);
             cache.clearNeeded(xmm3);
             cache.dropCachedI();
             expectSlots(cache, {{0, 1, 15, false}, {1, 3, 15, false}, {2, 6, 0, false}});
         }},
        // ACC for a single-lane write: lane z into lane 0.
        {"movss xmm3, " + addr(&vu.ACC, 8) + "\nmovss " + addr(&vu.ACC, 8) + ", xmm3",
         [&] {
             EXPECT_EQ(3, cache.acquireReg(mvuCacheAcc, mvuCacheAcc, 2, false).Id);
             cache.clearNeeded(xmm3);
             expectSlots(cache, {{0, 1, 15, false}, {1, 3, 15, false}, {2, 6, 0, false}});
         }},
        // The flush stores each dirty register once and leaves every slot empty.
        {"movaps " + vf(1) + ", xmm0\nmovaps " + vf(3) + ", xmm1",
         [&] {
             cache.writeBackAll();
             expectSlots(cache, {});
         }},
    };
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the merge rows are the SSE4.1 forms";
    expectMatchesGnuAs(script);
}

TEST_P(RegCacheTest, ScriptedSequenceRuns)
{
    VuCoreState& vu = Vu();
    const VuCoreState before = vu;
    mVUxmmCache cache(GetParam());
    static Quad vf1Deferred;
    runEmitted([&] {
        cache.acquireReg(0, 5, 14, false);
        cache.clearNeeded(xmm0);
        const xHostRegXMM a = cache.acquireReg(1, 1, 15, false);
        xSimdRegReg(xSimd::ADD.PS, a, a);
        cache.clearNeeded(a);
        cache.clearNeeded(cache.acquireReg(3, -1, 0, false));
        const xHostRegXMM c = cache.acquireReg(3, 3, 6, true);
        xSimdRegReg(xSimd::ADD.PS, c, c);
        cache.clearNeeded(c);
        const xHostRegXMM y = cache.acquireReg(4, 4, 4, false);
        xSimdRegReg(xSimd::ADD.SS, y, y);
        cache.clearNeeded(y);
        // VF1's store is still deferred here.
        xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(&vu.VF[1]));
        xMovPackedStore(xSimd::MOVAPS, xMemOperand(vf1Deferred.w), xmm7);
        cache.writeBackAll();
    });
    const auto f = [](const VuVector& v, int lane) {
        float x;
        std::memcpy(&x, &v.UL[lane], 4);
        return x;
    };
    EXPECT_EQ(0, std::memcmp(vf1Deferred.w, before.VF[1].UL, 16));
    EXPECT_EQ((Quad{{0, 0, 0, before.VF[5].UL[3]}}),
              (Quad{{vu.VF[5].UL[0], vu.VF[5].UL[1], vu.VF[5].UL[2], vu.VF[5].UL[3]}}));
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(2 * f(before.VF[1], lane), f(vu.VF[1], lane)) << lane;
        const bool yz = lane == 1 || lane == 2;
        EXPECT_EQ((yz ? 2 : 1) * f(before.VF[3], lane), f(vu.VF[3], lane)) << lane;
        EXPECT_EQ((lane == 1 ? 2 : 1) * f(before.VF[4], lane), f(vu.VF[4], lane)) << lane;
    }
    EXPECT_EQ(0, std::memcmp(&vu.VF[0], &before.VF[0], 16));
    EXPECT_EQ(0, std::memcmp(&vu.VF[6], &before.VF[6], 26 * 16));
}

TEST_P(RegCacheTest, OnEqualAgesTheHighestSlotIsEvicted)
{
    mVUxmmCache cache(GetParam());
    emitBytes([&] {
        for (int r = 1; r <= 7; ++r)
            cache.clearNeeded(cache.acquireReg(r, r, 15, false));
        // Stores every slot without a later acquire: all seven are clean with the same age.
        for (int i = 0; i < mVUxmmCache::slotCount; ++i)
            cache.writeBackReg(xHostRegXMM(i));
        EXPECT_EQ(6, cache.pickFreeSlot());
        EXPECT_EQ(6, cache.acquireReg(9, -1, 0, false).Id);
        // Ages now differ: the oldest not-needed slot goes.
        EXPECT_EQ(5, cache.pickFreeSlot());
    });
}

// An instruction with an empty dest writes nothing: its slot must not pass for a clean copy of
// the register, or the next reader in the block would get the instruction's result.
TEST_P(RegCacheTest, AWriteOfNoLaneLeavesATemporary)
{
    mVUxmmCache cache(GetParam());
    emitBytes([&] {
        const xHostRegXMM cached = cache.acquireReg(3, -1, 0, false);
        cache.clearNeeded(cache.acquireReg(3, 4, 0, false)); // found, not cloned
        cache.clearNeeded(cache.acquireReg(5, 6, 0, true));  // loaded
        cache.clearNeeded(cached);
        cache.clearNeeded(cache.acquireReg(1, -1, 0, false));
        cache.clearNeeded(cache.acquireReg(1, 2, 0, true)); // found, cloned
        for (int i = 0; i < mVUxmmCache::slotCount; ++i) {
            const int reg = cache.Slot(i).cachedReg;
            EXPECT_TRUE(reg < 0 || reg == 1) << "slot " << i << " holds " << reg;
        }
    });
}

TEST_P(RegCacheTest, AnEighthRegisterIsAnAssertion)
{
    mVUxmmCache cache(GetParam());
    AssertionRecorder assertions;
    emitBytes([&] {
        for (int r = 1; r <= 7; ++r)
            cache.acquireReg(r, -1, 0, false);
        EXPECT_EQ(0, assertions.Count());
        EXPECT_EQ(-1, cache.pickLruSlot(0));
        cache.pickFreeSlot();
    });
    EXPECT_EQ(1, assertions.Count());
}

TEST_P(RegCacheTest, StalePartialCopiesAreReported)
{
    mVUxmmCache cache(GetParam());
    ConsoleLineRecorder lines;
    const bool saved = diagConsoleEnabled;
    diagConsoleEnabled = true;
    emitBytes([&] {
        // Two partial writers of VF2 at once: releasing one merges into the other and reports it.
        const xHostRegXMM a = cache.acquireReg(2, 2, 8, false);
        const xHostRegXMM b = cache.acquireReg(-1, 2, 4, false);
        (void)b;
        cache.clearNeeded(a);
    });
    diagConsoleEnabled = saved;
    const auto recorded = lines.Lines();
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ(L"microVU Error: clearNeeded() [2]", recorded[0].text);
}

TEST_P(RegCacheTest, ThreeInstructionsLoadAndStoreEachRegisterOnce)
{
    VuCoreState& vu = Vu();
    const VuCoreState before = vu;
    mVUxmmCache cache(GetParam());
    const auto sequence = [&] {
        // VF1 = VF2 + VF3
        xHostRegXMM s = cache.acquireReg(2, 1, 15, true);
        xHostRegXMM t = cache.acquireReg(3, -1, 0, false);
        xSimdRegReg(xSimd::ADD.PS, s, t);
        cache.clearNeeded(t);
        cache.clearNeeded(s);
        // VF4 = VF1 x VF1
        s = cache.acquireReg(1, 4, 15, true);
        t = cache.acquireReg(1, -1, 0, false);
        xSimdRegReg(xSimd::MUL.PS, s, t);
        cache.clearNeeded(t);
        cache.clearNeeded(s);
        // VF5 = VF4 - VF1
        s = cache.acquireReg(4, 5, 15, true);
        t = cache.acquireReg(1, -1, 0, false);
        xSimdRegReg(xSimd::SUB.PS, s, t);
        cache.clearNeeded(t);
        cache.clearNeeded(s);
        cache.writeBackAll();
    };
    const std::vector<std::string> lines = disassembleWithObjdump(emitBytes(sequence));
    const auto count = [&lines](const std::string& needle) {
        return std::count_if(lines.begin(), lines.end(),
                             [&needle](const std::string& l) { return l.find(needle) != std::string::npos; });
    };
    const auto home = [&vu](int r) {
        char text[24];
        std::snprintf(text, sizeof(text), "ds:0x%x",
                      static_cast<unsigned>(reinterpret_cast<uptr>(&vu.VF[r])));
        return std::string(text);
    };
    std::string listing;
    for (const std::string& l : lines)
        listing += l + "\n";
    SCOPED_TRACE(listing);
    EXPECT_EQ(1, count("movaps xmm0,XMMWORD PTR " + home(2)));
    EXPECT_EQ(1, count("movaps xmm1,XMMWORD PTR " + home(3)));
    EXPECT_EQ(1, count(home(2)));
    EXPECT_EQ(1, count(home(3)));
    // VF1 is never read back; each result is stored once.
    EXPECT_EQ(1, count("movaps XMMWORD PTR " + home(1) + ","));
    EXPECT_EQ(1, count(home(1)));
    EXPECT_EQ(1, count("movaps XMMWORD PTR " + home(4) + ","));
    EXPECT_EQ(1, count(home(4)));
    EXPECT_EQ(1, count("movaps XMMWORD PTR " + home(5) + ","));
    EXPECT_EQ(1, count(home(5)));

    cache.resetCache();
    runEmitted(sequence);
    const auto f = [](const VuVector& v, int lane) {
        float x;
        std::memcpy(&x, &v.UL[lane], 4);
        return x;
    };
    for (int lane = 0; lane < 4; ++lane) {
        const float v1 = f(before.VF[2], lane) + f(before.VF[3], lane);
        EXPECT_EQ(v1, f(vu.VF[1], lane));
        EXPECT_EQ(v1 * v1, f(vu.VF[4], lane));
        EXPECT_EQ(v1 * v1 - v1, f(vu.VF[5], lane));
    }
}

INSTANTIATE_TEST_SUITE_P(BothUnits, RegCacheTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "VU" + std::to_string(info.param);
                         });
} // namespace
