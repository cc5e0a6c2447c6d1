// What guest programs cannot do to the host: a nearly full cache, a compile asked for from
// running code, a block cut by the length limit, flag placeholders without a flag word, branch
// states no block end knows, programs needing more static words than the area holds, an
// unaligned start; and seeded random programs on both units.
#include <xmmintrin.h>

#include <cstring>
#include <random>

#include "SuperVuTestSupport.h"
#include "SystemBase/CodeCacheReserve.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/vu/VuRandomMachine.h"

namespace
{
using namespace SvuTest;

class SvuMends : public SvuFixture
{
};

const std::vector<Pair> endAtOnce = {pair(lnop(), unop(), eBit), pair(lnop(), unop())};

TEST_F(SvuMends, ACompileNearTheCacheEndStartsAgainInAnEmptyCache)
{
    SvuUnitTables& t = svuUnits[1];
    program(1, 0, endAtOnce);
    t.codeCursor = t.codeReserve->GetPtr() + svuCacheBytes - 20 * 1024;
    ConsoleRecorder::Get().Clear();
    run(1, svu(1));
    EXPECT_TRUE(saw(L"SuperVU1: Recompiler cache reset..."));
    EXPECT_EQ(16u, VU1.VI[REG_TPC].UL);
    EXPECT_LT(t.codeCursor, t.codeReserve->GetPtr() + 4096) << "compiled at the cache's start";
}

TEST_F(SvuMends, AJumpNeedingACompileInANearlyFullCacheEndsTheRunAtItsTarget)
{
    for (int unit = 0; unit < 2; ++unit) {
        SvuUnitTables& t = svuUnits[unit];
        // 0: JR VI1 to 32, which ends.
        program(unit, 0, {pair(lower("JR", {0, 0, 1}), unop()), pair(lnop(), unop())});
        program(unit, 32, endAtOnce);
        VuCoreState& vu = VuTestProgram::unitState(unit);
        vu.VI[1].UL = 4;
        // Compile the jump's program, then leave little room behind it.
        svuCompileProgram(unit, 0);
        t.programByPc[0] = t.programs.back();
        t.codeCursor = t.codeReserve->GetPtr() + svuCacheBytes - 100 * 1024;
        vu.VI[REG_TPC].UL = 0;
        vpuStat() = svu(unit).RunningBit();
        svu(unit).Execute(1000);
        if (unit == 0) {
            EXPECT_EQ(32u, vu.VI[REG_TPC].UL) << "the run ends at the jump target";
            EXPECT_NE(0u, vpuStat() & vpuStatVu0Running);
            EXPECT_LT(t.codeCursor, t.codeReserve->GetPtr() + 4096) << "the cache was reset after the run";
            svu(unit).Execute(1000);
        }
        // VU1's Execute enters again at once.
        EXPECT_EQ(48u, vu.VI[REG_TPC].UL);
        EXPECT_EQ(0u, vpuStat() & svu(unit).RunningBit());
    }
}

TEST_F(SvuMends, ABlockCutByTheLengthLimitEndsTheRunAndTheNextOneGoesOn)
{
    for (u32 at = 0; at < 1946 * 8; at += 8)
        VuTestProgram::put(1, at, lnop(), unop());
    program(1, 1946 * 8, endAtOnce);
    ConsoleRecorder::Get().Clear();
    VU1.VI[REG_TPC].UL = 0;
    vpuStat() = vpuStatVu1Running;
    svu1().Execute(100000);
    EXPECT_TRUE(saw(L"VuRec base block doesn't terminate!"));
    // The cut block ran its 1946 pairs, the next program the last two.
    EXPECT_EQ(1948u * 8, VU1.VI[REG_TPC].UL);
    EXPECT_EQ(0u, vpuStat() & vpuStatVu1Running);
    EXPECT_EQ(1948u, VU1.cycleCount);
}

TEST_F(SvuMends, AFlagPlaceholderWhoseParentHasNoFlagWordReadsTheUnitsFlags)
{
    struct Row {
        u16 type;
        const wchar_t* line;
        int reg;
        u32 SvuGenState::*read;
    };
    const Row rows[] = {
        {svuStatusWrite, L"super StatusRead allocation error!", REG_STATUS, &SvuGenState::statusRead},
        {svuClipWrite, L"super ClipRead allocation error!", REG_CLIP, &SvuGenState::clipRead},
        {svuMacWrite, nullptr, REG_MAC, &SvuGenState::macRead}};
    for (const Row& r : rows) {
        program(1, 0, endAtOnce);
        svuBuildGraph(1, 0);
        // The parent at 0 writes no flag, yet a placeholder stands for one of its flags.
        SvuBlock* b = svuBlocks.front();
        b->type |= svuFlagSensitive;
        SvuInstr* x = new SvuInstr;
        x->type = r.type;
        x->parentPc = 0;
        b->instrs.insert(b->instrs.begin() + 1, x);
        SvuProgram p;
        SvuUnitTables& t = svuUnits[1];
        u8* const saved = xEmitCursor;
        xEmitCursor = t.codeCursor;
        ConsoleRecorder::Get().Clear();
        ASSERT_TRUE(svuRecompileBlocks(p));
        t.codeCursor = xEmitCursor;
        xEmitCursor = saved;
        if (r.line) EXPECT_TRUE(saw(r.line));
        EXPECT_EQ(u32(reinterpret_cast<uptr>(&VU1.VI[r.reg])), svuGen.*r.read);
        svuDeleteBlocks();
    }
}

TEST_F(SvuMends, BranchStatesNoBlockEndHandlesEndTheRunAfterTheBlock)
{
    struct Row {
        const char* what;
        std::vector<Pair> pairs;
        const wchar_t* line;
    };
    const Row rows[] = {
        {"JR in IBNE's delay slot",
         {pair(lower("IBNE", {0, 2, 1, 0, 2}), unop()), pair(lower("JR", {0, 0, 3}), unop())},
         L"Bad branch 11"},
        {"JALR after B",
         {pair(lower("B", {0, 0, 0, 0, 2}), unop()), pair(lower("JALR", {0, 4, 3}), unop())},
         L"Bad branch 7"},
    };
    for (int unit = 0; unit < 2; ++unit)
        for (const Row& r : rows) {
            wipe(unit);
            // VU1 runs on to its end: the next entry starts at the block's end, where an end waits.
            std::vector<Pair> pairs = r.pairs;
            pairs.push_back(pair(lnop(), unop(), eBit));
            pairs.push_back(pair(lnop(), unop()));
            program(unit, 0, pairs);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.VI[1].UL = 1;
            vu.VI[3].UL = 8;
            ConsoleRecorder::Get().Clear();
            vu.VI[REG_TPC].UL = 0;
            vpuStat() = svu(unit).RunningBit();
            svu(unit).Execute(1);
            EXPECT_TRUE(saw(r.line)) << r.what;
            EXPECT_EQ(unit ? 32u : 16u, vu.VI[REG_TPC].UL) << r.what << ": the block's end";
            EXPECT_EQ(unit ? 0u : svu(unit).RunningBit(), vpuStat() & svu(unit).RunningBit()) << r.what;
            vpuStat() = 0;
        }
}

TEST_F(SvuMends, AnUnconditionalBranchInAJumpRegistersDelaySlotLeavesTheJumpItsTarget)
{
    // JR VI3 (pair 4, which ends the program) with B or BAL to pair 8 in its delay slot: the
    // builder follows no branch there, so the block has no child for the B to jump to.
    for (int unit = 0; unit < 2; ++unit)
        for (const char* name : {"B", "BAL"}) {
            wipe(unit);
            program(unit, 0,
                    {pair(lower("JR", {0, 0, 3}), unop()), pair(lower(name, {0, 5, 0, 0, 5}), unop()),
                     pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit),
                     pair(lnop(), unop())});
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.VI[3].UL = 4;
            vu.VI[5].UL = 0x1234;
            vu.VI[REG_TPC].UL = 0;
            ConsoleRecorder::Get().Clear();
            run(unit, svu(unit));
            const std::string what = std::string(name) + " on VU" + std::to_string(unit);
            EXPECT_EQ(48u, vu.VI[REG_TPC].UL) << what << ": the jump's target ran to its end";
            EXPECT_EQ(0u, vpuStat() & svu(unit).RunningBit()) << what;
            EXPECT_FALSE(saw(L"Bad branch 13")) << what;
            // The link of BAL: the pair after its delay slot.
            EXPECT_EQ(std::string(name) == "BAL" ? 3u : 0x1234u, vu.VI[5].UL & 0xffff) << what;
            vpuStat() = 0;
        }
}

TEST_F(SvuMends, AProgramNeedingMoreStaticWordsThanTheAreaHoldsGetsADoubledArea)
{
    // 1400 pairs need 3 words each (and their flag placeholders more): more than 4096 words.
    for (u32 at = 0; at < 1400 * 8; at += 8)
        VuTestProgram::put(1, at, lnop(), upper("ADD", {XYZW, 2, 1, 3}));
    program(1, 1400 * 8, endAtOnce);
    ConsoleRecorder::Get().Clear();
    run(1, svu(1));
    EXPECT_EQ(1402u * 8, VU1.VI[REG_TPC].UL);
    EXPECT_LT(svuStaticAreaBytes, svuUnits[1].staticBytes);
    EXPECT_TRUE(saw(L"SuperVU1: Recompiler cache reset..."));
}

TEST_F(SvuMends, AnUnalignedStartEntersAtThePairItFallsIn)
{
    program(1, 0, endAtOnce);
    VU1.VI[REG_TPC].UL = 0x4005;
    run(1, svu(1));
    EXPECT_EQ(16u, VU1.VI[REG_TPC].UL);
}

// ---------------------------------------------------------------------------------------
// Robustness: random micro programs, as the interpreter's rounds draw them.

alignas(16) u8 micro[2][0x4000];
alignas(16) u8 data[2][0x4000];

RandomGuestRound<RandomGuestNoState> round(int n, int unit)
{
    RandomGuestRound<RandomGuestNoState> r;
    r.processor = "superVU" + std::to_string(unit);
    r.seed = 0x5e000000u + u32(n) * 2 + u32(unit);
    r.prepare = [unit](std::mt19937& rng) {
        vuRandomMachine(rng, unit, micro, data);
        // The micro memory changed under the cache.
        svu(unit).Reset();
    };
    r.engines = {{"superVU", [unit] {
                      vpuStat() = svu(unit).RunningBit();
                      for (int slice = 0; slice < 40 && svu(unit).Running(); ++slice) {
                          svu(unit).Execute(500);
                          GsRingTap::consume();
                      }
                  }}};
    r.fences = [unit] {
        return std::vector<RandomGuestFence>{
            {"its micro memory", micro[unit], sizeof(micro[unit])},
            {"the other unit's micro memory", micro[1 - unit], sizeof(micro[0])},
            {"the other unit's data memory", data[1 - unit], sizeof(data[0])}};
    };
    return r;
}

TEST_F(SvuMends, RandomMicroProgramsNeverHaltTheHost)
{
    // The core thread runs under the FPU MXCSR, which a run leaves loaded.
    const u32 savedCsr = _mm_getcsr();
    _mm_setcsr(fpuMxcsrActive.bitmask);
    ConsoleRecorder::Get().Clear();
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        for (int unit = 0; unit < 2; ++unit)
            runRandomGuestRound(round(n, unit));
    vpuStat() = 0;
    gifUnit.ResetState(false);
    GsRingTap::dropUnconsumed();
    ConsoleRecorder::Get().Clear();
    _mm_setcsr(savedCsr);
}
} // namespace
