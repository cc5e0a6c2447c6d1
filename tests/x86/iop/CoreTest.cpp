// The recompiler's core and block compiler on hand-encoded R3000A words: block extents, cycle
// accounting, invalidation through mirrors and relinking, unmapped pages, the idle loop, a
// throwing memory handler and the memory lifecycle.
#include "IopRecTestSupport.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/Exceptions.h"
#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopMemory.h"
#include "x86/iop/IopRecompiler.h"

namespace
{

const u32 nop = 0;
const u32 addiu2by1 = 0x24420001;  // addiu $2, $2, 1
const u32 addiu2by2 = 0x24420002;  // addiu $2, $2, 2
const u32 addiu3by1 = 0x24630001;  // addiu $3, $3, 1
const u32 branchSelf = 0x1000ffff; // b .
const u32 divu23 = 0x0043001b;     // divu $2, $3
const u32 jr31 = 0x03e00008;       // jr $31
const u32 lui8dev9 = 0x3c081000;   // lui $8, 0x1000
const u32 lw2from8 = 0x8d020000;   // lw $2, 0($8)
const u32 at = 0x3000;

class IopRecCore : public IopRecTest
{
protected:
    void SetUp() override
    {
        IopRecTest::SetUp();
        Prepare("done", nullptr);
        iopCpu = &iopRecompilerCpu;
        iopRecompilerCpu.ResetState();
    }
    void TearDown() override
    {
        DEV9read32 = savedRead32;
        coreConfig.Speedhacks.WaitLoop = savedWaitLoop;
        IopRecTest::TearDown();
    }
    void Place(u32 address, const std::vector<u32>& words)
    {
        std::memcpy(iopMemory + (address & 0x1fffff), words.data(), words.size() * 4);
    }
    // Slices until pc reaches the address, with a bound so that a fault cannot hang the test.
    void RunUntil(u32 pc)
    {
        for (int k = 0; k < 10000 && iopRegs.pc != pc; ++k)
            iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRegs.pc, pc);
    }
    // After a reset: a fresh block compiles and runs.
    void ExpectABlockRuns()
    {
        Place(at, {addiu2by1, branchSelf, nop});
        iopRegs.gpr[2] = 0;
        iopRegs.pc = at;
        iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRegs.gpr[2], 1u);
    }
    const RecBlockEntry* Block(u32 physStart)
    {
        const int k = iopRecBlockIndex.Find(physStart);
        if (k < 0 || iopRecBlockIndex[k].startPc != physStart) return nullptr;
        return &iopRecBlockIndex[k];
    }

    u32 (*savedRead32)(u32) = DEV9read32;
    u32 savedWaitLoop = coreConfig.Speedhacks.WaitLoop;
};

TEST_F(IopRecCore, DivuAndNineInstructionsCharge50IopAnd400EeCycles)
{
    Place(at, {divu23, nop, nop, nop, nop, nop, nop, nop, branchSelf, nop});
    iopRegs.pc = at;
    const u32 before = iopRegs.cycle;
    // A budget of 8 still runs the whole block; the result is the overshoot.
    EXPECT_EQ(iopRecompilerCpu.RunCycles(8), 8 - 400);
    EXPECT_EQ(iopRegs.cycle - before, 50u);
    EXPECT_EQ(iopRegs.pc, at + 0x20);
    ASSERT_NE(Block(at), nullptr);
    EXPECT_EQ(Block(at)->size, 10);
}

TEST_F(IopRecCore, BlockEndsFollowTheFirstBranchOrTheNextBlock)
{
    // A backward branch into the scanned part makes the loop body a block of its own.
    Place(at, {addiu2by1, addiu3by1, 0x1464fffe /* bne $3, $4, -2 */, nop, branchSelf, nop});
    iopRegs.gpr[4] = 3;
    iopRegs.pc = at;
    RunUntil(at + 0x10);
    ASSERT_NE(Block(at), nullptr);
    EXPECT_EQ(Block(at)->size, 1);
    ASSERT_NE(Block(at + 4), nullptr);
    EXPECT_EQ(Block(at + 4)->size, 3);
    EXPECT_EQ(iopRegs.gpr[2], 1u);
    EXPECT_EQ(iopRegs.gpr[3], 3u);

    // JR ends a block after its delay slot.
    Place(0x4000, {jr31, nop});
    iopRegs.gpr[31] = at + 0x10;
    iopRegs.pc = 0x4000;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(0x4000), nullptr);
    EXPECT_EQ(Block(0x4000)->size, 2);

    // Running into a compiled block ends the block there, with no budget check at that end.
    Place(0x5000, {addiu2by1, addiu2by1, addiu2by1, addiu2by1, branchSelf, nop});
    iopRegs.pc = 0x5010;
    iopRecompilerCpu.RunCycles(8);
    iopRegs.pc = 0x5000;
    iopRegs.gpr[2] = 0;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(0x5000), nullptr);
    EXPECT_EQ(Block(0x5000)->size, 4);
    EXPECT_EQ(iopRegs.pc, 0x5010u);
    EXPECT_EQ(iopRegs.gpr[2], 4u) << "the run went on into the next block in the same slice";

    // A straight run longer than the bound is cut at the bound.
    std::vector<u32> run(iopRecMaxBlockWords + 40, addiu2by1);
    run.push_back(branchSelf);
    run.push_back(nop);
    Place(0x10000, run);
    iopRegs.pc = 0x10000;
    iopRegs.gpr[2] = 0;
    RunUntil(0x10000 + 4 * (iopRecMaxBlockWords + 40));
    ASSERT_NE(Block(0x10000), nullptr);
    EXPECT_EQ(Block(0x10000)->size, iopRecMaxBlockWords);
    EXPECT_EQ(iopRegs.gpr[2], iopRecMaxBlockWords + 40);
}

TEST_F(IopRecCore, AWriteThroughAnySegmentOrMirrorRecompilesTheBlock)
{
    Place(at, {addiu2by1, branchSelf, nop});
    struct Case {
        u32 runAt;
        u32 writeAt;
        const char* why;
    } cases[] = {
        {at, at, "same address"},
        {0x80000000 | at, at, "compiled through kseg0, written physically"},
        {0xa0000000 | at, 0x80000000 | at, "kseg1 and kseg0"},
        {0x00200000 | at, at, "compiled through a RAM mirror, keyed apart"},
        {0x00600000 | at, at + 4, "the last mirror, a write into the block's second word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Place(at, {addiu2by1, branchSelf, nop});
        iopRecompilerCpu.ResetState();
        iopRegs.gpr[2] = 0;
        iopRegs.pc = c.runAt;
        iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRegs.gpr[2], 1u);
        const u32 compiled = iopRecCompileCount;
        iopWrite32(c.writeAt, c.writeAt & 4 ? branchSelf : addiu2by2);
        iopRegs.gpr[2] = 0;
        iopRegs.pc = c.runAt;
        iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRecCompileCount, compiled + 1);
        EXPECT_EQ(iopRegs.gpr[2], c.writeAt & 4 ? 1u : 2u) << "the new code ran";
    }
}

TEST_F(IopRecCore, AWriteOutsideEveryBlockKeepsThem)
{
    Place(at, {addiu2by1, branchSelf, nop});
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    const u32 compiled = iopRecCompileCount;
    iopWrite32(at + 0x100, 0x12345678);
    iopWrite32(at - 4, 0x12345678);
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRecCompileCount, compiled);
}

TEST_F(IopRecCore, LinkedJumpsGoBackToTheCompilerAndAreRelinked)
{
    // A jumps to B; invalidating B must not recompile A, and B's new code must run from A.
    Place(at, {addiu3by1, 0x08000000 | (0x3100 >> 2) /* j 0x3100 */, nop});
    Place(0x3100, {addiu2by1, branchSelf, nop});
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[2], 1u);
    EXPECT_EQ(iopRecBlockIndex.JumpSiteCount(0x3100), 1);
    const u32 compiled = iopRecCompileCount;

    iopWrite32(0x3100, addiu2by2);
    iopRegs.pc = at;
    iopRegs.gpr[2] = 0;
    iopRecompilerCpu.RunCycles(8);
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[2], 2u);
    EXPECT_EQ(iopRecCompileCount, compiled + 1) << "only B was compiled again";
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRecCompileCount, compiled + 1) << "A's jump reaches the new B directly";
    EXPECT_EQ(iopRegs.gpr[2], 4u);
}

TEST_F(IopRecCore, AJumpToAnUnmappedPageRunsNops)
{
    iopRegs.pc = 0x30000000;
    const u32 before = iopRegs.cycle;
    EXPECT_EQ(iopRecompilerCpu.RunCycles(80), 0);
    EXPECT_EQ(iopRegs.pc, 0x30000028u);
    EXPECT_EQ(iopRegs.cycle - before, 10u);
    EXPECT_EQ(iopRecBlockIndex.Count(), 0) << "no block is keyed there";
}

TEST_F(IopRecCore, TheIdleLoopSkipsToTheDeadlineAndNeverMovesCycleBack)
{
    coreConfig.Speedhacks.WaitLoop = 1;
    Place(at, {branchSelf, nop});
    iopRegs.pc = at;
    const u32 before = iopRegs.cycle;
    iopEventDeadline = before + 100;
    iopRecompilerCpu.RunCycles(8 * 1000);
    EXPECT_GE((s32)(iopRegs.cycle - before), 100) << "one pass reached the deadline";
    EXPECT_EQ(iopRegs.pc, at);

    // Already past the deadline, and with no budget left: cycle stays where it is.
    iopEventDeadline = iopRegs.cycle - 50;
    const u32 late = iopRegs.cycle;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_GE((s32)(iopRegs.cycle - late), 0);
}

u32 throwingRead(u32)
{
    throw Exception::RuntimeError(std::runtime_error("device failure"));
}

TEST_F(IopRecCore, AThrowingHandlerReachesTheCallerAndTheNextResetWorks)
{
    DEV9read32 = throwingRead;
    Place(at, {lui8dev9, lw2from8, branchSelf, nop});
    iopRegs.pc = at;
    EXPECT_THROW(iopRecompilerCpu.RunCycles(8), Exception::RuntimeError);
    // Every handler on the way has finished: no exception is still being handled.
    EXPECT_EQ(std::current_exception(), nullptr);

    DEV9read32 = savedRead32;
    iopRecompilerCpu.ResetState();
    ExpectABlockRuns();
}

TEST_F(IopRecCore, ReleaseThenReserveAndResetRunAgain)
{
    iopRecompilerCpu.ReleaseMemory();
    EXPECT_EQ(iopRecCodeCache, nullptr);
    EXPECT_EQ(iopRecBlockTables, nullptr);
    EXPECT_EQ(iopRecInstInfoCapacity, 0u);
    iopRecompilerCpu.ReserveMemory();
    iopRecompilerCpu.ResetState();
    EXPECT_EQ(iopRecBlockIndex.Count(), 0);
    ExpectABlockRuns();
}

TEST_F(IopRecCore, PageTablesAfterReset)
{
    const u32 ram = (u32)(uptr)iopRecBlockTables;
    const u32 rom = ram + 0x200000;
    const u32 rom1 = ram + 0x600000;
    struct Case {
        u32 address;
        u32 entry; // host address of its entry
        u32 physical;
    } cases[] = {
        {0x00001004, ram + 0x1004, 0x00001004},   {0x00201004, ram + 0x1004, 0x00201004},
        {0x007ffffc, ram + 0x1ffffc, 0x007ffffc}, {0x80001004, ram + 0x1004, 0x00001004},
        {0x80601004, ram + 0x1004, 0x00601004},   {0xa0001004, ram + 0x1004, 0x00001004},
        {0x1fc00010, rom + 0x10, 0x1fc00010},     {0x9fc00010, rom + 0x10, 0x1fc00010},
        {0xbfffff00, rom + 0x3fff00, 0x1fffff00}, {0x1e000020, rom1 + 0x20, 0x1e000020},
        {0x9e03fffc, rom1 + 0x3fffc, 0x1e03fffc}, {0xbe000020, rom1 + 0x20, 0x1e000020},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((u32)(uptr)iopRecEntry(c.address), c.entry) << std::hex << c.address;
        EXPECT_EQ(iopRecPhysical(c.address), c.physical) << std::hex << c.address;
        EXPECT_EQ(*iopRecEntry(c.address), (u32)(uptr)iopRecCompileStub);
    }
    // Outside RAM, ROM and ROM1: the interpreter's step, never the compiler.
    for (u32 a : {0x00800000u, 0x1f800000u, 0x30000000u, 0xfffe0000u}) {
        EXPECT_FALSE(iopRecPageMapped(a)) << std::hex << a;
        EXPECT_EQ(*iopRecEntry(a), (u32)(uptr)iopRecUnmappedStub) << std::hex << a;
    }
}

TEST_F(IopRecCore, LuiThenOriEmitsNothingUntilTheValueIsNeeded)
{
    // Two blocks that differ only by LUI and ORI at their start: the longer one holds exactly one
    // more store, a 10-byte MOV of an immediate to memory, at its end.
    Place(at, {0x3c081234 /* lui $8, 0x1234 */, 0x35085678 /* ori $8, $8, 0x5678 */, jr31, nop});
    Place(0x4000, {nop, nop, jr31, nop});
    iopRegs.gpr[31] = 0x5000;
    Place(0x5000, {branchSelf, nop});
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[8], 0x12345678u);
    iopRegs.pc = 0x4000;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(at), nullptr);
    ASSERT_NE(Block(0x4000), nullptr);
    EXPECT_EQ(Block(at)->hostBytes, Block(0x4000)->hostBytes + 10);
}

TEST_F(IopRecCore, AFullTwoMegabyteCacheResetsItselfAndRunsOn)
{
    iopRecompilerCpu.ReleaseMemory();
    iopRecompilerCpu.SetCacheSize(2);
    iopRecompilerCpu.ReserveMemory();
    EXPECT_EQ(iopRecompilerCpu.GetCacheSize(), 2u);
    iopRecompilerCpu.ResetState();

    // Far more small blocks than 2 MB of host code holds, each called and returning to a loop.
    const u32 count = 40000;
    const u32 base = 0x20000;
    for (u32 k = 0; k < count; ++k)
        Place(base + 12 * k, {addiu2by1, jr31, nop});
    Place(0x4000, {branchSelf, nop});
    iopRegs.gpr[31] = 0x4000;
    iopRegs.gpr[2] = 0;
    bool cacheWasReset = false;
    u8* previous = iopRecWriteCursor;
    for (u32 k = 0; k < count; ++k) {
        iopRegs.pc = base + 12 * k;
        iopRecompilerCpu.RunCycles(8);
        cacheWasReset |= iopRecWriteCursor < previous;
        previous = iopRecWriteCursor;
        ASSERT_EQ(iopRegs.pc, 0x4000u) << k;
    }
    EXPECT_TRUE(cacheWasReset);
    EXPECT_EQ(iopRegs.gpr[2], count);

    iopRecompilerCpu.ReleaseMemory();
    iopRecompilerCpu.SetCacheSize(32);
    iopRecompilerCpu.ReserveMemory();
}

TEST_F(IopRecCore, ReservesElsewhereWhenThePreferredBaseIsTaken)
{
    iopRecompilerCpu.ReleaseMemory();
    void* taken = mmap((void*)0x34000000, 0x2000000, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    iopRecompilerCpu.ReserveMemory();
    ASSERT_NE(iopRecCodeCache->GetPtr(), nullptr);
    if (taken == (void*)0x34000000) {
        EXPECT_NE(iopRecCodeCache->GetPtr(), (u8*)0x34000000);
        munmap(taken, 0x2000000);
    }
    iopRecompilerCpu.ResetState();
    ExpectABlockRuns();
}

} // namespace

namespace
{

// The target of the 32-bit relative jump whose opcode byte is at site.
u32 jumpTarget(const u8* site)
{
    u32 displacement;
    std::memcpy(&displacement, site + 1, 4);
    return (u32)(uptr)site + 5 + displacement;
}

// Whether a block's host code holds a direct jump (E9 rel32) to target.
bool jumpsStraightTo(const RecBlockEntry& block, u32 target)
{
    const u8* code = (const u8*)(uptr)block.hostCode;
    for (u32 k = 0; k + 5 <= block.hostBytes; ++k)
        if (code[k] == 0xe9 && jumpTarget(code + k) == target) return true;
    return false;
}

// Six words that add 1 to $2 ahead of a self-loop: blocks entered at any of them end together.
const u32 runAt = 0x3000;
const u32 runLoop = runAt + 0x18;

class IopRecInvalidate : public IopRecCore
{
protected:
    void PlaceRun()
    {
        Place(runAt, {addiu2by1, addiu2by1, addiu2by1, addiu2by1, addiu2by1, addiu2by1, branchSelf, nop});
    }
    // $2 after a pass from address to the self-loop, as the words in RAM say.
    u32 Expected(u32 address)
    {
        u32 sum = 0;
        for (u32 a = address & 0x1fffff; a < runLoop; a += 4)
            sum += iopRead32(a) & 0xffff;
        return sum;
    }
    void Enter(u32 address)
    {
        iopRegs.gpr[2] = 0;
        iopRegs.pc = address;
        iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRegs.gpr[2], Expected(address)) << std::hex << address;
    }
};

TEST_F(IopRecInvalidate, AWriteRemovesEveryRecordCoveringTheWord)
{
    struct Case {
        std::vector<u32> entries; // entered in this order before the write
        u32 write;                // the word written (an add of 2)
        u32 wordCount;            // 1 for a store, more for a DMA-style range
        std::vector<u32> removed; // keys whose records must be gone
        std::vector<u32> kept;
        const char* why;
    } cases[] = {
        {{runAt, runAt + 8}, runAt + 0xc, 1, {runAt, runAt + 8}, {}, "two overlapping blocks"},
        {{runAt, runAt + 0x10, runAt + 8},
         runAt + 0x10,
         1,
         {runAt, runAt + 8, runAt + 0x10},
         {},
         "a covering block behind a shorter record"},
        {{0x00200000 | runAt, runAt + 0x10},
         runAt + 0x14,
         1,
         {0x00200000 | runAt, runAt + 0x10},
         {},
         "records of two mirrors over the same word: one mirror's reset must not hide the other"},
        {{runAt, runAt + 0x10, runAt + 8},
         runAt + 4,
         1,
         {runAt, runAt + 8, runAt + 0x10},
         {},
         "ahead of two later blocks that overlap the covering one"},
        {{runAt + 0x10, runAt + 8},
         runAt,
         3,
         {runAt + 8},
         {runAt + 0x10},
         "a range of three words from before the block"},
        {{runAt + 0x10}, runAt, 4, {}, {runAt + 0x10}, "a range that ends right before the block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        iopRecompilerCpu.ResetState();
        PlaceRun();
        for (u32 e : c.entries)
            Enter(e);
        for (u32 k = 0; k < c.wordCount; ++k)
            std::memcpy(iopMemory + (c.write & 0x1fffff) + 4 * k, &addiu2by2, 4);
        iopRecompilerCpu.ClearRange(c.write, (int)c.wordCount);
        for (u32 key : c.removed)
            EXPECT_EQ(Block(key), nullptr) << std::hex << key;
        for (u32 key : c.kept)
            EXPECT_NE(Block(key), nullptr) << std::hex << key;
        // Every entry point runs the new words now, the kept blocks without a compilation.
        for (u32 e : c.entries) {
            const u32 compiled = iopRecCompileCount;
            const bool wasKept = Block(e) != nullptr;
            Enter(e);
            if (wasKept) {
                EXPECT_EQ(iopRecCompileCount, compiled) << std::hex << e;
            }
        }
    }
}

TEST_F(IopRecInvalidate, JumpSitesPointAtTheCompilerWhileTheTargetIsGoneAndAreRelinked)
{
    // A ends with a jump to B, its last instruction.
    Place(runAt, {addiu3by1, 0x08000000 | (0x3100 >> 2) /* j 0x3100 */, nop});
    Place(0x3100, {addiu2by1, branchSelf, nop});
    iopRegs.pc = runAt;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(runAt), nullptr);
    const RecBlockEntry a = *Block(runAt);
    const u8* site = (const u8*)(uptr)a.hostCode + a.hostBytes - 5;
    ASSERT_EQ(site[0], 0xe9);
    EXPECT_EQ(jumpTarget(site), (u32)(uptr)iopRecCompileStub) << "B is not compiled yet";
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(0x3100), nullptr);
    EXPECT_EQ(jumpTarget(site), Block(0x3100)->hostCode);

    iopWrite32(0x3100, addiu2by2);
    EXPECT_EQ(Block(0x3100), nullptr);
    EXPECT_EQ(jumpTarget(site), (u32)(uptr)iopRecCompileStub);
    iopRegs.pc = 0x3100;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(0x3100), nullptr);
    EXPECT_EQ(jumpTarget(site), Block(0x3100)->hostCode) << "relinked to the new code";
}

TEST_F(IopRecCore, AfterOnePassAHotLoopExitsStraightToItsSuccessor)
{
    // addiu $3, 1; bne $3, $4, loop; nop; then the successor.
    Place(at, {addiu3by1, 0x1464fffe /* bne $3, $4, -2 */, nop, addiu2by1, branchSelf, nop});
    iopRegs.gpr[3] = 0;
    iopRegs.gpr[4] = 5;
    iopRegs.pc = at;
    RunUntil(at + 0x10);
    ASSERT_NE(Block(at), nullptr);
    ASSERT_NE(Block(at + 0xc), nullptr);
    EXPECT_TRUE(jumpsStraightTo(*Block(at), Block(at)->hostCode)) << "the taken exit loops to itself";
    EXPECT_TRUE(jumpsStraightTo(*Block(at), Block(at + 0xc)->hostCode)) << "the other exit is linked too";
    EXPECT_EQ(iopRegs.gpr[3], 5u);
}

TEST_F(IopRecCore, AnInterruptFromTheEventTestEntersTheVectorThroughTheDispatcher)
{
    // The vector counts in $7 and stays; the block's end would otherwise loop to itself.
    Place(0x80, {0x24e70001 /* addiu $7, $7, 1 */, branchSelf, nop});
    Place(at, {addiu2by1, 0x1000fffe /* b at */, nop});
    iopRegs.pc = at;
    iopRegs.gpr[7] = 0;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_EQ(iopRegs.pc, at);

    iopHwStore32(iopHwICtrl, 1);
    iopHwStore32(iopHwIMask, 1u << IopIrq::Cdvd);
    iopHwStore32(iopHwIStat, 1u << IopIrq::Cdvd);
    iopRegs.cp0[iopCop0Status] = 0x401;
    iopEventDeadline = iopRegs.cycle;
    iopRecompilerCpu.RunCycles(8 * 20);
    EXPECT_EQ(iopRegs.cp0[iopCop0Epc], at) << "taken at the block's end, its next pc saved";
    EXPECT_EQ((iopRegs.cp0[iopCop0Cause] >> 2) & 31, 0u);
    EXPECT_EQ(iopRegs.gpr[7], 1u) << "the vector ran";
    EXPECT_EQ(iopRegs.pc, 0x80000084u);
    iopHwStore32(iopHwIStat, 0);
}

TEST_F(IopRecCore, LwGoesToIopRead32OnlyWithBit28Set)
{
    static u32 dev9Reads;
    DEV9read32 = [](u32) -> u32 {
        ++dev9Reads;
        return 0xd9d9d9d9;
    };
    const u32 ramWord = 0x0badf00d;
    std::memcpy(iopMemory + 0x1070, &ramWord, 4);
    iopHwStore32(iopHwIStat, 0x15);
    struct Case {
        u32 address;
        u32 value;
        u32 dev9;
        const char* why;
    } cases[] = {
        {0x1f801070, 0x15, 0, "I_STAT through iopRead32, not the RAM word at 0x1070"},
        {0xbf801070, 0x15, 0, "I_STAT through kseg1"},
        {0x10000000, 0xd9d9d9d9, 1, "the DEV9 space"},
        {0x00001070, ramWord, 0, "RAM inline"},
        {0x80201070, ramWord, 0, "a RAM mirror through kseg0"},
        {0x00801070, ramWord, 0, "bit 28 clear above the mirrors: RAM wrapped to 2 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // lui $8, hi; lw $2, lo($8) with lo = 0 or a small offset.
        Place(at, {0x3c080000 | (c.address >> 16), 0x8d020000 | (c.address & 0xffff), branchSelf, nop});
        iopRecompilerCpu.ResetState();
        dev9Reads = 0;
        iopRegs.pc = at;
        iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRegs.gpr[2], c.value);
        EXPECT_EQ(dev9Reads, c.dev9);
    }
    iopHwStore32(iopHwIStat, 0);
}

TEST_F(IopRecCore, TheImportHookCallsTheBoundRoutineOnTheAddiuWord)
{
    // An import header naming the library, then a stub whose ADDIU comes first, so that a guest
    // run of the stub is seen in $2: addiu $0, $0, n; addiu $2, $2, 1; jr $31; nop.
    struct Case {
        u32 name[2];
        u32 index;
        bool handled;
        const char* why;
    } cases[] = {
        {{0x6d737973, 0x00006d65}, 14, true, "sysmem 14 (Kprintf) returns 1: back at ra"},
        {{0x6d737973, 0x00006d65}, 15, false, "sysmem 15 has no routine: the guest code runs"},
        {{0x616d6f69, 0x0000006e}, 4, false, "ioman 4 (open) of a path not on host: returns 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Place(0x6000, {0x41e00000, 0, 0, c.name[0], c.name[1]});
        Place(0x6020, {0x24000000 | c.index, addiu2by1, jr31, nop});
        Place(0x7000, {branchSelf, nop});
        Place(0x9000, {0});
        iopRecompilerCpu.ResetState();
        iopRegs.gpr[2] = 0;
        iopRegs.gpr[4] = 0x9000; // a0: the format or path, an empty string
        iopRegs.gpr[29] = 0x8000;
        iopRegs.gpr[31] = 0x7000;
        iopWrite32(0x8000, 0);
        iopRegs.pc = 0x6020;
        iopRecompilerCpu.RunCycles(8);
        EXPECT_EQ(iopRegs.pc, 0x7000u);
        EXPECT_EQ(iopRegs.gpr[2], c.handled ? 0u : 1u);
        EXPECT_EQ(iopRead32(0x8000) == 0x9000, c.handled) << "Kprintf stores a0 at sp";
    }
}

// Refuses every reservation above a size, as a host short of address space would.
class RefusingReserve : public CodeCacheReserve
{
public:
    RefusingReserve(u32 limit) : CodeCacheReserve(L"R3000A Recompiler Cache", 0x200000), m_limit(limit) {}
    void* Reserve(u32 size, void* base, void* upperBound) override
    {
        tried.push_back(size >> 20);
        if (size > m_limit) return nullptr;
        return CodeCacheReserve::Reserve(size, base, upperBound);
    }
    std::vector<u32> tried;

private:
    u32 m_limit;
};

TEST_F(IopRecCore, FailedReservationsHalveTheSizeUntilOneSucceeds)
{
    iopRecompilerCpu.ReleaseMemory();
    auto* reserve = new RefusingReserve(8 << 20);
    iopRecCodeCache = reserve;
    iopRecompilerCpu.SetCacheSize(32);
    iopRecompilerCpu.ReserveMemory();
    EXPECT_EQ(reserve->tried, (std::vector<u32>{32, 16, 8}));
    EXPECT_EQ(iopRecompilerCpu.GetCacheSize(), 8u);
    EXPECT_EQ(iopRecCodeCache->GetReservedBytes(), 8u << 20);
    iopRecompilerCpu.ResetState();
    ExpectABlockRuns();

    // Nothing at all: the sizes down to 2 MB, then OutOfMemory.
    iopRecompilerCpu.ReleaseMemory();
    reserve = new RefusingReserve(0);
    iopRecCodeCache = reserve;
    iopRecompilerCpu.SetCacheSize(32);
    EXPECT_THROW(iopRecompilerCpu.ReserveMemory(), Exception::OutOfMemory);
    EXPECT_EQ(reserve->tried, (std::vector<u32>{32, 16, 8, 4, 2}));

    iopRecompilerCpu.ReleaseMemory();
    iopRecompilerCpu.SetCacheSize(32);
    iopRecompilerCpu.ReserveMemory();
}

} // namespace

namespace
{

TEST_F(IopRecCore, RunCyclesReturnsTheOvershootPlusTheCyclesHandedBack)
{
    // A device store takes the rest of the slice back; the block still runs to its end.
    const auto savedWrite32 = DEV9write32;
    DEV9write32 = [](u32, u32) { iopBreakSlice(); };
    Place(at, {lui8dev9, 0xad020000 /* sw $2, 0($8) */, addiu3by1, branchSelf, nop});
    iopRegs.gpr[3] = 0;
    iopRegs.pc = at;
    // Handed back: the 800 the slice had when the store ran; overshoot: the block's 5 cycles.
    EXPECT_EQ(iopRecompilerCpu.RunCycles(800), 800 - 5 * 8);
    EXPECT_EQ(iopRegs.gpr[3], 1u);
    EXPECT_EQ(iopRegs.pc, at + 12);
    DEV9write32 = savedWrite32;
}

TEST_F(IopRecCore, AFullCacheWithCodeTheGuestKeepsWritingGivesTheRightResult)
{
    iopRecompilerCpu.ReleaseMemory();
    iopRecompilerCpu.SetCacheSize(2);
    iopRecompilerCpu.ReserveMemory();
    iopRecompilerCpu.ResetState();

    // The guest writes "addiu $2, $2, 1; jr $31; nop" 40,000 times, each copy 12 bytes on from
    // the last, and calls every copy right after writing it.
    Place(0x4000, {
                      0x3c080002, // lui $8, 2
                      0x34099c40, // ori $9, $0, 40000
                      0x3c0a2442, // lui $10, 0x2442
                      0x354a0001, // ori $10, $10, 1
                      0x3c0b03e0, // lui $11, 0x03e0
                      0x356b0008, // ori $11, $11, 8
                      0xad0a0000, // loop: sw $10, 0($8)
                      0xad0b0004, // sw $11, 4($8)
                      0xad000008, // sw $0, 8($8)
                      0x0100f809, // jalr $31, $8
                      nop,
                      0x2529ffff, // addiu $9, $9, -1
                      0x1520fff9, // bne $9, $0, loop
                      0x2508000c, // addiu $8, $8, 12
                      branchSelf,
                      nop,
                  });
    iopRegs.gpr[2] = 0;
    iopRegs.pc = 0x4000;
    bool cacheWasReset = false;
    u8* previous = iopRecWriteCursor;
    for (int k = 0; k < 100000 && iopRegs.pc != 0x4038; ++k) {
        iopRecompilerCpu.RunCycles(8 * 1000);
        cacheWasReset |= iopRecWriteCursor < previous;
        previous = iopRecWriteCursor;
    }
    EXPECT_EQ(iopRegs.pc, 0x4038u);
    EXPECT_TRUE(cacheWasReset);
    EXPECT_EQ(iopRegs.gpr[2], 40000u);
    EXPECT_EQ(iopRegs.gpr[8], 0x20000u + 12 * 40000);

    iopRecompilerCpu.ReleaseMemory();
    iopRecompilerCpu.SetCacheSize(32);
    iopRecompilerCpu.ReserveMemory();
}

} // namespace

namespace
{

TEST_F(IopRecCore, SyscallMidBlockKeepsTheRestOfTheBlock)
{
    // The vector returns past the SYSCALL through the dispatcher, into the same block's words.
    Place(0x80, {0x401a7000 /* mfc0 $26, $14 */, 0x275a0004 /* addiu $26, $26, 4 */, 0x03400008 /* jr $26 */,
                 0x42000010 /* rfe */});
    Place(at, {addiu2by1, 0x0000000c /* syscall */, addiu3by1, branchSelf, nop});
    iopRegs.gpr[2] = iopRegs.gpr[3] = 0;
    iopRegs.pc = at;
    RunUntil(at + 12);
    ASSERT_NE(Block(at), nullptr);
    EXPECT_EQ(Block(at)->size, 5) << "the SYSCALL did not end the block";
    EXPECT_EQ(iopRegs.cp0[iopCop0Epc], at + 4);
    EXPECT_EQ(iopRegs.gpr[2], 1u);
    EXPECT_EQ(iopRegs.gpr[3], 1u);
}

TEST_F(IopRecCore, TheIdleLoopSpendsTheWholeBudgetInOnePassWhenNoEventIsNearer)
{
    coreConfig.Speedhacks.WaitLoop = 1;
    Place(at, {branchSelf, nop});
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    const u32 compiled = iopRecCompileCount;
    const u32 before = iopRegs.cycle;
    iopEventDeadline = before + 100000;
    // 800 EE cycles are 100 IOP cycles: skipped at once, nothing left over.
    EXPECT_EQ(iopRecompilerCpu.RunCycles(800), 0);
    EXPECT_EQ(iopRegs.cycle - before, 100u);
    EXPECT_EQ(iopRegs.pc, at);
    EXPECT_EQ(iopRecCompileCount, compiled);
}

} // namespace

namespace
{

TEST_F(IopRecCore, AJumpToAnUnalignedAddressRunsAsTheInterpreterRunsIt)
{
    // jr $5 to 0x3002: the words there are read from the unaligned address, as on the
    // interpreter, until a branch lands on a whole word again.
    Place(at - 0x100,
          {0x3c050000 /* lui $5, 0 */, 0x34a53002 /* ori $5, $5, 0x3002 */, 0x00a00008 /* jr $5 */, nop});
    Place(at, {nop, nop, nop, nop});
    iopRegs.pc = at - 0x100;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.pc, at + 2);
    const u32 before = iopRegs.cycle;
    iopRecompilerCpu.RunCycles(8 * 3);
    EXPECT_EQ(iopRegs.pc, at + 2 + 12);
    EXPECT_EQ(iopRegs.cycle - before, 3u);
}

} // namespace

namespace
{

TEST_F(IopRecCore, ASyscallInTheDelaySlotOfABranchNotTakenIsMarkedAsInADelaySlot)
{
    // Both exits of a branch translate the delay slot as a delay slot; the interpreter runs the
    // slot of a branch not taken as an ordinary instruction instead.
    Place(0x80, {branchSelf, nop});
    for (u32 taken : {0u, 1u}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        iopRecompilerCpu.ResetState();
        Place(at, {0x14430002 /* bne $2, $3, +2 */, 0x0000000c /* syscall */, nop, nop, nop});
        iopRegs.gpr[2] = 5;
        iopRegs.gpr[3] = taken ? 6 : 5;
        iopRegs.cp0[iopCop0Cause] = 0;
        iopRegs.pc = at;
        iopRecompilerCpu.RunCycles(8 * 4);
        EXPECT_EQ(iopRegs.cp0[iopCop0Epc], at);
        EXPECT_NE(iopRegs.cp0[iopCop0Cause] & 0x80000000u, 0u);
        EXPECT_EQ((iopRegs.cp0[iopCop0Cause] >> 2) & 31, 8u);
        EXPECT_EQ(iopRegs.pc, 0x80000080u);
    }
}

} // namespace

namespace
{

TEST_F(IopRecCore, ACompilationThatThrowsDropsEveryTranslationBeforeLeaving)
{
    Place(0x5000, {addiu2by1, branchSelf, nop});
    iopRegs.pc = 0x5000;
    iopRecompilerCpu.RunCycles(8);
    ASSERT_NE(Block(0x5000), nullptr);

    // The undefined COP2 word's console line fails halfway through the block's translation.
    const u32 cop2 = 0x4a000000;
    Place(at, {addiu3by1, cop2, branchSelf, nop});
    ConsoleWriter failing = MainConsole.Current();
    failing.WriteLineFn = [](const wxString&) {
        throw Exception::RuntimeError(std::runtime_error("console failure"));
    };
    const ConsoleWriter recording = MainConsole.Current();
    ConsoleWriter::Install(failing);
    iopRegs.gpr[3] = 0;
    iopRegs.pc = at;
    EXPECT_THROW(iopRecompilerCpu.RunCycles(8), Exception::RuntimeError);
    ConsoleWriter::Install(recording);
    EXPECT_EQ(iopRecBlockIndex.Count(), 0) << "no half-written block is left to run";
    EXPECT_EQ(*iopRecEntry(at), (u32)(uptr)iopRecCompileStub);
    EXPECT_EQ(*iopRecEntry(0x5000), (u32)(uptr)iopRecCompileStub);

    // The caller goes on without a reset of its own.
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[3], 1u);
    EXPECT_EQ(iopRegs.pc, at + 8);
}

} // namespace
