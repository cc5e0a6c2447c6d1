// The recompiler's core and block compiler on hand-encoded R3000A words: block extents, cycle
// accounting, invalidation through mirrors and relinking, unmapped pages, the idle loop, a
// throwing memory handler and the memory lifecycle.
#include "IopRecTestSupport.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "System/CodeCacheReserve.h"
#include "System/CoreConfig.h"
#include "System/PluginEntries.h"
#include "Utilities/Exceptions.h"
#include "core/ee/EeEvents.h"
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

    DEV9read32 = savedRead32;
    iopRecompilerCpu.ResetState();
    Place(at, {addiu2by1, branchSelf, nop});
    iopRegs.gpr[2] = 0;
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[2], 1u);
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
    Place(at, {addiu2by1, branchSelf, nop});
    iopRegs.gpr[2] = 0;
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[2], 1u);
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
    Place(at, {addiu2by1, branchSelf, nop});
    iopRegs.gpr[2] = 0;
    iopRegs.pc = at;
    iopRecompilerCpu.RunCycles(8);
    EXPECT_EQ(iopRegs.gpr[2], 1u);
}

} // namespace
