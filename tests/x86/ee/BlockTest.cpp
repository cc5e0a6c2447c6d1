// Blocks: where they end, what they cost, how they are found by address and linked, what is
// forgotten when guest code changes, and the jumps, system calls and SA moves of the frame, each
// against the interpreter where the two engines agree.
#include <algorithm>
#include <cstring>

#include "EeRecTestSupport.h"

#include "SystemBase/LogSources.h"
#include "Utilities/GuestFault.h"
#include "core/base/EeEvents.h"
#include "core/ee/EeOpcodes.h"
#include "core/ee/R5900Exceptions.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/memory/EeMemory.h"
#include "core/memory/PageProtection.h"
#include "core/memory/Vtlb.h"
#include "tests/core/TestWatchdog.h"
#include "x86/ee/EeRecompiler.h"

namespace
{
using namespace EeWord;

const u32 base = 0x00100000;

class EeRecBlocks : public EeRecTest
{
protected:
    // The block starting at the EE address, or null.
    static const RecBlockEntry* BlockAt(u32 pc)
    {
        const u32 phys = eeRecPhysical(pc);
        const int k = eeRecBlockIndex.Find(phys);
        if (k < 0 || eeRecBlockIndex[k].startPc != phys) return nullptr;
        return &eeRecBlockIndex[k];
    }
    static u32 Entry(u32 pc) { return *eeRecLutEntry(pc); }
    static u32 Stub(const u8* stub) { return static_cast<u32>(reinterpret_cast<uptr>(stub)); }
};

TEST_F(EeRecBlocks, EveryMirrorOfAWordReachesOneEntryAndOnePhysicalAddress)
{
    struct Case {
        std::vector<u32> mirrors;
        u32 phys;
        const char* why;
    };
    const Case cases[] = {
        {{0x00123450, 0x20123450, 0x30123450, 0x80123450, 0xa0123450, 0xb0123450, 0xc0123450, 0xd0123450},
         0x00123450,
         "the eight RAM segments"},
        {{0x1fc01230, 0x9fc01230, 0xbfc01230}, 0x1fc01230, "the three ROM segments"},
        {{0x1e001230, 0x9e001230, 0xbe001230}, 0x1e001230, "the three ROM1 segments"},
        {{0x01fffffc, 0x81fffffc}, 0x01fffffc, "the last RAM word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (u32 a : c.mirrors) {
            EXPECT_TRUE(eeRecPageHasTable(a)) << std::hex << a;
            EXPECT_EQ(eeRecLutEntry(c.mirrors[0]), eeRecLutEntry(a)) << std::hex << a;
            EXPECT_EQ(c.phys, eeRecPhysical(a)) << std::hex << a;
        }
    }
    for (u32 a : {0x02000000u, 0x70000000u, 0x10000000u, 0xfffffff0u})
        EXPECT_FALSE(eeRecPageHasTable(a)) << std::hex << a << " has no table of its own";
}

TEST_F(EeRecBlocks, TheScanEndsBlocksWhereThePartSays)
{
    struct Case {
        u32 at;
        std::vector<u32> words;
        u32 words_in_block; // recorded size in instructions
        const char* why;
    };
    const u32 lastOfPage = base + 0xffc;
    const Case cases[] = {
        {base, {nop, nop, nop}, 0, "zero words: up to the page end"},
        {base, {nop, jr(31), nop, nop}, 3, "a register jump ends the block after its slot"},
        {base, {nop, opEret, nop}, 2, "ERET ends the block without a slot"},
        {lastOfPage, {addiu(2, 0, 1)}, 1, "a block does not cross a page"},
        {lastOfPage, {j(base), addiu(2, 0, 1)}, 2, "a jump in the last word keeps its slot in the next page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        eeRecompilerCpu.ResetState();
        Place(c.at, c.words);
        Start(c.at);
        Run(true, 1);
        const RecBlockEntry* block = BlockAt(c.at);
        ASSERT_NE(nullptr, block);
        const u32 expected = c.words_in_block ? c.words_in_block : (0x1000 - (c.at & 0xfff)) / 4;
        EXPECT_EQ(expected, block->size);
        if (block->size > 1 && ((c.at + 4) & 0xfff))
            EXPECT_EQ(Stub(eeRecStubCompileInBlock), Entry(c.at + 4)) << "interior words are marked";
    }
}

TEST_F(EeRecBlocks, ABackwardBranchIntoTheBlockCutsItAtTheTarget)
{
    // The branch is interpreted here; only the extent is looked at.
    Place(base, {addiu(2, 0, 1), addiu(3, 0, 2), addiu(4, 0, 3), bne(2, 0, -3), nop, opBreak});
    Start(base);
    coreConfig.Cpu.Recompiler.PreBlockCheckEE = true;
    recBlockEndPc = 0;
    // Compile the first block only.
    cpuRegs.pc = base;
    eeRecCompileBlock(base);
    ASSERT_NE(nullptr, BlockAt(base));
    EXPECT_EQ(base + 4, recBlockEndPc) << "cut at the loop head, the second word";
}

TEST_F(EeRecBlocks, BlockCyclesFollowTheCycleRate)
{
    struct Case {
        u32 cost;
        s8 rate;
        u32 cycles, min1;
        const char* why;
    };
    const Case cases[] = {
        {40, 1, 5, 5, "up to 40 units, an eighth whatever the rate"},
        {41, 1, 6, 6, "(41 x 5) >> 5"},
        {100, 2, 28, 28, "(100 x (7 + 2)) >> 5 between 81 and 168"},
        {200, 2, 43, 43, "(200 x 7) >> 5 above 168"},
        {100, 0, 12, 12, "rate 0: an eighth"},
        {7, 0, 0, 1, "at least one cycle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        coreConfig.Speedhacks.EECycleRate = c.rate;
        recBlockCost = c.cost;
        EXPECT_EQ(c.cycles, recBlockCycles());
        EXPECT_EQ(c.min1, recBlockCyclesMin1());
    }
}

TEST_F(EeRecBlocks, ZeroWordsCostNineUnitsDoubledUnlessConfigBit18)
{
    for (const bool halved : {false, true}) {
        SCOPED_TRACE(halved ? "Config bit 18 set" : "Config bit 18 clear");
        eeRecompilerCpu.ResetState();
        Place(base, {nop, nop, nop, nop, j(base + 0x40), nop});
        Start(base);
        if (halved) cpuRegs.cop0.n.Config |= 0x40000;
        eeRecCompileBlock(base);
        // Four zero words, the J (9) and its zero slot.
        EXPECT_EQ((halved ? 1u : 2u) * 6 * 9, recBlockCost);
    }
}

TEST_F(EeRecBlocks, AJumpLoopLinksToItselfAndNeedsNoCompilationAfterItsFirstPass)
{
    Place(base, {nop, j(base), nop});
    Start(base);
    eeCpu = &eeRecompilerCpu;
    const u32 before = eeRecCompileCount;
    const u32 start = cpuRegs.cycle;
    eeEventDeadline = start + 3000;
    {
        TestWatchdog watchdog(20, "a linked jump loop");
        // The event test at the deadline asks the loop to stop.
        eeEventTestHook = [] { throw Exception::ExitCpuExecute(); };
        eeRecompilerCpu.RunLoop();
        eeEventTestHook = nullptr;
    }
    EXPECT_EQ(before + 1, eeRecCompileCount) << "one block, linked to itself";
    // Three words of 18 units: 54 units, 6 cycles a pass; the loop ran to the deadline.
    EXPECT_GE(cpuRegs.cycle - start, 3000u);
    EXPECT_LT(cpuRegs.cycle - start, 3006u);
}

TEST_F(EeRecBlocks, ClearRangeForgetsTheBlockAndSendsItsLinksToTheCompiler)
{
    // A loop of two blocks that link to each other.
    Place(base, {nop, j(base + 0x100), nop});
    Place(base + 0x100, {nop, j(base), nop});
    Start(base);
    Run(true, 40);
    ASSERT_NE(nullptr, BlockAt(base));
    ASSERT_NE(nullptr, BlockAt(base + 0x100));
    EXPECT_EQ(1, eeRecBlockIndex.JumpSiteCount(base));

    eeRecompilerCpu.ClearRange(base + 4, 1);
    EXPECT_EQ(nullptr, BlockAt(base)) << "one word clears its whole block";
    EXPECT_NE(nullptr, BlockAt(base + 0x100)) << "the other block stays";
    for (u32 a = base; a < base + 12; a += 4)
        EXPECT_EQ(Stub(eeRecStubCompile), Entry(a));
    EXPECT_NE(Stub(eeRecStubCompile), Entry(base + 0x100));
    EXPECT_EQ(1, eeRecBlockIndex.JumpSiteCount(base)) << "the link stays recorded";

    // The other block's jump now reaches the compiler, which compiles the first block once and
    // links the jump to it again.
    const u32 before = eeRecCompileCount;
    Start(base + 0x100);
    Run(true, 40);
    EXPECT_NE(nullptr, BlockAt(base));
    EXPECT_EQ(before + 1, eeRecCompileCount);
}

TEST_F(EeRecBlocks, AJumpIntoTheMiddleOfABlockCompilesAnOverlappingOne)
{
    Place(base, {nop, nop, addiu(4, 0, 3), j(base + 0x100), nop});
    Place(base + 0x100, {opBreak});
    Place(base + 0x200, {lui(5, 0x0010), ori(5, 5, 4), jr(5), nop});
    Start(base);
    Run(true);
    ASSERT_NE(nullptr, BlockAt(base));
    EXPECT_EQ(5u, BlockAt(base)->size);
    Start(base + 0x200);
    EXPECT_EQ(EeRunStop::Break, Run(true).result.stop) << "JR to the second word of a compiled block";
    EXPECT_NE(nullptr, BlockAt(base)) << "the first block stays";
    ASSERT_NE(nullptr, BlockAt(base + 4));
    EXPECT_EQ(4u, BlockAt(base + 4)->size) << "the new one overlaps it";
    ExpectSameOnBoth(base + 0x200, nullptr, "JR to the second word of a block");
}

TEST_F(EeRecBlocks, AddressesWithoutCodeRunAsOnTheInterpreter)
{
    struct Case {
        u32 pc;
        void (*init)();
        const char* why;
    };
    // The refill vector's first word, physical 0.
    static const auto breakAtRefill = [] { Place(0x80000000, {opBreak}); };
    const Case cases[] = {
        {0xfffffff0, breakAtRefill, "a pc where no TLB entry maps: the fetch misses"},
        {0x70000000, breakAtRefill, "the scratchpad's segment without its TLB entry"},
        {0x02000000, breakAtRefill, "past the end of RAM, in a page without a table"},
    };
    for (const Case& c : cases)
        ExpectSameOnBoth(c.pc, c.init, c.why, 200);
}

TEST_F(EeRecBlocks, APcOffAWordRunsAsOnTheInterpreter)
{
    // The interpreter's step reads the word that the pc lies in; a BREAK there ends both runs.
    // At 0x00100012 the step reads the bytes 0d 00 00 00: a BREAK.
    Place(base, {lui(5, 0x0010), ori(5, 5, 0x12), jr(5), nop, 0x000d0000, 0});
    ExpectSameOnBoth(base, nullptr, "JR to 0x00100012");
}

TEST_F(EeRecBlocks, CodeOnTheInterpretersStepIsReportedOncePerPageWithWhy)
{
    struct Case {
        u32 pc;
        std::vector<u32> words; // placed at pc, or for an unaligned pc at its word
        bool notDirect;         // the page's physical memory made a handler page for the run
        u64 limit;
        std::vector<std::wstring> lines;
        const char* why;
    };
    const Case cases[] = {
        {0x02000f00, {}, false, 100,
         {L"Interpreted page @ 0x02000000 : outside RAM and ROM",
          L"Interpreted page @ 0x02001000 : outside RAM and ROM"},
         "past the end of RAM: zero words through two pages, 64 in the first"},
        {0x00100012, {0x000d0000}, false, 10, {L"Interpreted page @ 0x00100000 : the pc is not on a word"},
         "an unaligned pc"},
        {0x80100000, {beq(0, 0, 2), addiu(5, 0, 1), nop, opBreak}, true, 10,
         {L"Interpreted page @ 0x80100000 : the page is not direct memory"},
         "a RAM page whose physical memory a handler serves"},
    };
    consoleLogEeRecPerf.SetEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        eeRecompilerCpu.ResetState();
        if (!c.words.empty()) Place(c.pc & ~3u, c.words);
        Start(c.pc);
        if (c.notDirect) vtlbMapHandler(c.pc & 0x1ffff000, vtlbDefaultPhysicalId, 0x1000);
        console.Take();
        const EeRunCapture run = Run(true, c.limit);
        if (c.notDirect) {
            vtlbMapBlock(c.pc & 0x1ffff000, 0x1000, eeMemory + (c.pc & 0x1ffff000));
            EXPECT_EQ(EeRunStop::Break, run.result.stop);
            EXPECT_EQ(3u, run.result.instructions) << "BEQ taken, its slot and BREAK, step by step";
        }
        std::vector<std::wstring> reported;
        for (const RecordedLine& l : console.Take())
            if (l.text.find(L"Interpreted page") != std::wstring::npos) reported.push_back(l.text);
        EXPECT_EQ(c.lines, reported);
    }
    consoleLogEeRecPerf.SetEnabled(false);
    eeRecompilerCpu.ResetState();
    Start(0x02000000);
    console.Take();
    Run(true, 10);
    for (const RecordedLine& l : console.Take())
        EXPECT_EQ(std::wstring::npos, l.text.find(L"Interpreted page")) << "nothing while the log is off";
}

TEST_F(EeRecBlocks, JumpsAndSystemWordsMatchTheInterpreter)
{
    struct Case {
        std::vector<u32> words;
        const char* why;
    };
    const Case cases[] = {
        {{lui(5, 0x0010), ori(5, 5, 0x10), jalr(5, 5), nop, opBreak},
         "JALR rd = rs: old rs is the target, the link in rd"},
        {{jal(base + 0x10), addiu(31, 31, 4), nop, nop, opBreak}, "JAL: the slot changes the link"},
        {{lui(5, 0x0010), ori(5, 5, 0x10), jr(5), addiu(5, 0, 0), opBreak}, "JR reads rs before its slot"},
        {{addiu(5, 0, 5), mtsah(5, 3), mfsa(6), opBreak}, "MTSAH 5,3 sets SA to 12"},
        {{addiu(5, 0, 0x1b), mtsab(5, 0x32), mfsa(6), opBreak}, "MTSAB: (rs XOR imm) AND 15"},
        {{mtsab(0, 0x7), mfsa(6), opBreak}, "MTSAB of the known r0"},
        {{addiu(2, 0, 1), opSyscall, opBreak}, "SYSCALL enters the kernel vector"},
    };
    for (const Case& c : cases) {
        Place(base, c.words);
        ExpectSameOnBoth(base, nullptr, c.why);
    }
}

TEST_F(EeRecBlocks, ASyscallWhoseRoutineLeavesPcGoesOnInTheBlock)
{
    Place(base, {nop, opSyscall, addiu(3, 0, 2), j(base + 0x100), nop});
    Place(base + 0x100, {opBreak});
    eeOpTable_SPECIAL[12].interpret = [] { ++cpuRegs.gpr[4]._u32[0]; };
    Start(base);
    const EeRunCapture c = Run(true);
    eeOpTable_SPECIAL[12].interpret = EeInterp::SYSCALL;
    EXPECT_EQ(EeRunStop::Break, c.result.stop);
    EXPECT_EQ(1u, cpuRegs.gpr[4]._u32[0]);
    EXPECT_EQ(2u, cpuRegs.gpr[3]._u32[0]);
    const RecBlockEntry* block = BlockAt(base);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(5u, block->size) << "one block across the SYSCALL, up to the jump and its slot";
}

TEST_F(EeRecBlocks, AnUnknownWordIsReportedOncePerTranslation)
{
    // Primary opcode 19 is no instruction; the loop runs it three times.
    Place(base, {addiu(2, 0, 3), 0x4c000000, addiu(2, 2, -1), bne(2, 0, -3), nop, opBreak});
    Start(base);
    console.Take();
    Run(true);
    EXPECT_EQ(0u, cpuRegs.gpr[2]._u32[0]) << "three passes";
    const std::vector<std::wstring> lines = console.Lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), L"EE: Unrecognized op 4c000000"));
}

TEST_F(EeRecBlocks, AStoreIntoACodePageMakesItCheckedAndChangedWordsAreRecompiled)
{
    // The loop stores a new immediate into the ADDIU it runs next: the page is protected when
    // the block is compiled, the store faults, the page becomes manual, and the next compilation
    // of the changed word carries the checks.
    static const auto program = [] {
        const u32 patched = addiu(2, 0, 0x77);
        Place(base, {lui(6, 0x0010), ori(6, 6, 0x40), lui(7, patched >> 16), ori(7, 7, patched & 0xffff),
                     j(base + 0x40), nop});
        Place(base + 0x40,
              {addiu(2, 0, 0x11), sw(7, 6, 0), addiu(8, 8, 1), addiu(9, 0, 2), bne(8, 9, -5), nop, opBreak});
    };
    ExpectSameOnBoth(base, program, "a loop that rewrites its own first word", 100);
    EXPECT_EQ(0x77u, cpuRegs.gpr[2]._u32[0]) << "the second pass ran the new word";
    EXPECT_EQ(RamPageState::WrittenAfterProtect, ramPageStateAt(base + 0x40));
}

TEST_F(EeRecBlocks, ManualBlocksThatRunLongAreProtectedAgainAtMostFourTimes)
{
    const u32 page = base >> 12;
    eeRecManualClearCount[page] = 0;
    // A counted loop of two blocks in a page that was written once.
    Place(base, {addiu(2, 2, 1), j(base + 0x10), nop, nop, addiu(3, 3, 1), j(base), nop});
    Start(base);
    Run(true, 10);
    EXPECT_EQ(RamPageState::WriteProtected, ramPageStateAt(base));
    Place(base + 0x80, {1}); // faults: the page becomes manual and its blocks are forgotten
    EXPECT_EQ(RamPageState::WrittenAfterProtect, ramPageStateAt(base));
    Start(base);
    // About 65536 checked instructions in blocks of two (a jump and its slot count with them).
    Run(true, 90000);
    EXPECT_EQ(1u, eeRecManualClearCount[page]);
    EXPECT_EQ(RamPageState::WriteProtected, ramPageStateAt(base)) << "protected again";
    for (int round = 1; round < 5; ++round) {
        Place(base + 0x80, {1});
        Start(base);
        Run(true, 90000);
    }
    EXPECT_EQ(4u, eeRecManualClearCount[page]) << "after the fourth time no counter is compiled";
    EXPECT_EQ(RamPageState::WrittenAfterProtect, ramPageStateAt(base));
    eeRecManualClearCount[page] = 0;
}

TEST_F(EeRecBlocks, TheRamCopyCatchesCodeChangedWhileItsPageWasNotProtected)
{
    Place(base, {nop, nop, addiu(2, 0, 1), opBreak});
    Start(base);
    Run(true);
    ASSERT_EQ(1u, cpuRegs.gpr[2]._u32[0]);
    // Changed behind the protection's back (the page unprotected, the word written directly).
    ramPageTrackingReset();
    const u32 changed = addiu(2, 0, 9);
    std::memcpy(eeMemoryArea(eeAreaMainRam) + base + 8, &changed, 4);
    // A block compiled over the old one compares it with its copy and forgets it.
    Start(base + 4);
    Run(true, 1);
    Start(base);
    Run(true);
    EXPECT_EQ(9u, cpuRegs.gpr[2]._u32[0]) << "the old block was compiled anew";
}

} // namespace
