// The block compiler's special cases (the idle loop under WaitLoop, the ELF-entry hook, the
// sceMpegIsEnd replacement, the host-size limit) and the templates' folding, GPR loads and
// constant pool, checked on the code they emit or on the state it leaves.
#include <algorithm>
#include <cstring>

#include "EeRecTestSupport.h"

#include "Utilities/GuestFault.h"
#include "core/base/EeEvents.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "tests/core/TestWatchdog.h"
#include "x86/ee/EeRecompiler.h"
#include "x86emitter/x86emitter.h"

namespace
{
using namespace EeWord;

// The address is its own physical address, so the host-size test can pass it to
// eeRecBlockIndex.Find untranslated. The log line expected in the ELF-entry test spells out this
// value, so the two change together.
const u32 base = 0x00100000;

class EeRecCompiler : public EeRecTest
{
};

TEST_F(EeRecCompiler, AnIdleLoopUnderWaitLoopMovesTimeToTheDeadlineAndNeverBack)
{
    struct Case {
        // Signed, so that a case can put the deadline behind the current cycle.
        s32 deadlineAhead;
        bool waitLoop;
        const char* why;
    };
    const Case cases[] = {
        {2000, true, "the first pass jumps to the deadline"},
        {-50, true, "a deadline already passed: time stays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        coreConfig.Speedhacks.WaitLoop = c.waitLoop;
        // Both cases use the same address, so the loop has to be compiled anew under the settings
        // of its own case.
        eeRecompilerCpu.ResetState();
        Place(base, {nop, j(base), nop});
        Start(base);
        cpuRegs.cycle = 10000;
        // The unsigned sum wraps as intended: 10000 + static_cast<u32>(-50) is 9950.
        eeEventDeadline = cpuRegs.cycle + static_cast<u32>(c.deadlineAhead);
        // Static because the hook is a lambda without captures and could not reach an ordinary
        // local.
        static u32 cycleAtTest;
        eeEventTestHook = [] {
            cycleAtTest = cpuRegs.cycle;
            // Leaving at the first event test makes cycleAtTest the time after the fewest passes
            // that reach the deadline; without the throw the guest loop would go on.
            throw Exception::ExitCpuExecute();
        };
        eeCpu = &eeRecompilerCpu;
        {
            TestWatchdog watchdog(20, c.why);
            eeRecompilerCpu.RunLoop();
        }
        eeEventTestHook = nullptr;
        // Three words of 18 units: 6 cycles for the pass.
        const u32 expected = c.deadlineAhead > 0 ? 10000 + c.deadlineAhead : 10006;
        // With the deadline at 12000 the skip lands exactly on it. With the deadline at 9950 the
        // pass still costs its 6 cycles, giving 10006; copying the deadline into the cycle counter
        // without a comparison would show 9950 here.
        EXPECT_EQ(expected, cycleAtTest);
    }
}

TEST_F(EeRecCompiler, TheElfEntryHookRunsAtItsBlockAndLogsASecondEntry)
{
    // The entry address is global state, so it is put back right after the run, before the checks.
    const u32 savedEntry = bootElfEntry;
    bootElfEntry = base;
    eeGameStartedFlag = false;
    // Two passes through the block at the entry.
    Place(base, {addiu(2, 2, 1), addiu(3, 0, 2), bne(2, 3, -3), nop, opBreak});
    // The branch at base + 8 goes to base + 12 - 12, the entry itself. The first pass leaves r2 at
    // 1, unequal to 2, and jumps back; the second makes it 2 and falls through to the BREAK. The
    // entry is therefore reached twice: the first time sets the flag, the second logs the line.
    Start(base);
    // Drops the lines recorded so far, so that the count below covers this run only.
    console.Take();
    Run(true);
    bootElfEntry = savedEntry;
    EXPECT_TRUE(eeGameStartedFlag);
    const std::vector<std::wstring> lines = console.Lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            L"(R5900) Re-executed ELF Entry point (ignored) [addr=0x00100000]"));
    EXPECT_EQ(2u, cpuRegs.gpr[2]._u32[0]);
}

TEST_F(EeRecCompiler, TheSceMpegIsEndWordsAnswerOneWithTheFixOn)
{
    // lw v1,0x40(a0); jr ra; lw v0,0(v1)
    const std::vector<u32> words = {lw(3, 4, 0x40), jr(31), lw(2, 3, 0)};
    struct Case {
        bool fix;
        u64 v0;
        const char* why;
    };
    const Case cases[] = {
        {true, 1, "replaced: v0 is 1 whatever the memory holds"},
        {false, 0x1234, "the routine as written reads the word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        coreConfig.Gamefixes.SkipMPEGHack = c.fix;
        // The words are the same in both cases; only a new compilation can take the other setting
        // into account.
        eeRecompilerCpu.ResetState();
        Place(base, words);
        Place(base + 0x100, {opBreak});
        // The pointer chain of the routine: a0 is base + 0x200, so the first load reads base +
        // 0x240 and gets base + 0x300, where the load in the jump's slot finds 0x1234. The
        // replacement must give 1 in spite of that value, and must still return through ra to the
        // BREAK at base + 0x100.
        Place(base + 0x240, {base + 0x300});
        Place(base + 0x300, {0x1234});
        Start(base);
        cpuRegs.gpr[4]._u64[0] = base + 0x200;
        cpuRegs.gpr[31]._u64[0] = base + 0x100;
        console.Take();
        EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
        EXPECT_EQ(c.v0, cpuRegs.gpr[2]._u64[0]);
        const std::vector<std::wstring> lines = console.Lines();
        EXPECT_EQ(c.fix ? 1 : 0,
                  std::count(lines.begin(), lines.end(), L"sceMpegIsEnd pattern found! Recompiling skip video fix..."));
    }
}

TEST_F(EeRecCompiler, ABlockEndsAfterTheInstructionThatPassesTheHostSizeLimit)
{
    // MTSAB of the known r0 emits one 10-byte store each; a page of them passes 4096 bytes.
    std::vector<u32> words(1024, mtsab(0, 1));
    // The 1024 words fill the page exactly, so without the host limit the block would end at the
    // page end with size 1024. At 10 bytes each, 4096 is passed at about the 410th instruction,
    // which the loose bounds of 300 and 1024 leave room for.
    Place(base, words);
    Start(base);
    eeRecCompileBlock(base);
    const int k = eeRecBlockIndex.Find(base);
    ASSERT_GE(k, 0);
    const RecBlockEntry& block = eeRecBlockIndex[k];
    EXPECT_LT(block.size, 1024u);
    EXPECT_GT(block.size, 300u);
    // The store of the last instruction passed the limit; the one before did not.
    EXPECT_GT(block.hostBytes, recBlockHostLimit);
}

TEST_F(EeRecCompiler, TheTemplatesFoldKnownSourcesAndEmitNothingForR0)
{
    static int folds, emits;
    const auto fold = [] { ++folds; };
    // One counter serves all three emit callbacks, so the test tells folding from emitting but not
    // which variant was called.
    const auto emit = [](int) { ++emits; };
    struct Case {
        u32 word;
        u32 known; // constant mask beside r0
        int folds, emits;
        bool bytes;
        const char* why;
    };
    // The first three arguments of special are rs, rt and rd. In the third case bit 3 of the mask
    // therefore marks rs as known while rt, r4, stays unknown.
    const Case cases[] = {
        {special(0, 0, 5, 0, 0x21), 1, 1, 0, false, "ADDU rd,r0,r0: both known, folded"},
        {special(3, 4, 0, 0, 0x21), 1, 0, 0, false, "rd = r0 emits nothing"},
        {special(3, 4, 5, 0, 0x21), 1 | (1 << 3), 0, 1, false, "rs known: its variant"},
        {special(3, 4, 5, 0, 0x21), 1, 0, 1, false, "neither known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        folds = emits = 0;
        // Bit n stands for GPR n. Bit 0 is set in every case because r0 is always a known zero.
        eeConstMask = eeConstStoredMask = c.known;
        cpuRegs.code = c.word;
        const std::vector<u8> bytes = Emitted([&] {
            recTemplateRdRsRt(fold, emit, emit, emit, recUsesWriteRd | recUsesReadRs | recUsesReadRt);
        });
        EXPECT_EQ(c.folds, folds);
        EXPECT_EQ(c.emits, emits);
        EXPECT_TRUE(bytes.empty()) << "the template itself emits nothing here";
        const int rd = (c.word >> 11) & 31;
        // Skipped for rd = r0, which stays known although nothing was folded into it.
        if (rd) EXPECT_EQ(c.folds == 1, recGprKnown(rd)) << "a fold makes rd known, an emit forgets it";
    }
    // The masks are global; later tests start again with r0 as the only known register.
    eeConstMask = eeConstStoredMask = 1;
}

TEST_F(EeRecCompiler, AKnownZeroLoadsWithXorAndOtherConstantsWithAnImmediate)
{
    // r6 is an ordinary register that happens to hold a known zero, which shows that the short
    // form depends on the value and not on the register being r0. XOR changes the x86 flags and
    // MOV does not, so flags needed later must not be held across such a load.
    eeConstMask = 1 | (1 << 6) | (1 << 7);
    eeConstValues[6]._u64[0] = 0;
    eeConstValues[7]._u64[0] = 0x12345678;
    EXPECT_EQ((std::vector<u8>{0x31, 0xc0}), Emitted([] { recLoadGprToX86(0, eax); })) << "xor eax,eax";
    EXPECT_EQ((std::vector<u8>{0x31, 0xc9}), Emitted([] { recLoadGprToX86(6, ecx); })) << "xor ecx,ecx";
    EXPECT_EQ((std::vector<u8>{0xba, 0x78, 0x56, 0x34, 0x12}), Emitted([] { recLoadGprToX86(7, edx); }))
        << "mov edx,0x12345678";
    eeConstMask = eeConstStoredMask = 1;
}

TEST_F(EeRecCompiler, TheMmiAndFpuTemplatesHandTheDestinationASourceRegisterAsTheRecordsAllow)
{
    // The records of a block: every register live, none marked for hand-over.
    EeInstInfo record;
    instInfoInitDefault(record);
    static int emittedInfo;
    struct Case {
        bool fpu;
        u32 word;
        int flags;
        bool takesSource; // the destination's register is a source's
        const char* why;
    };
    const int mmiFlags = recUsesReadRs | recUsesReadRt | recUsesWriteRd;
    const Case cases[] = {
        {false, special(1, 0, 3, 0, 0x09), mmiFlags, true, "MMI: rt is r0, whose register rd takes"},
        {false, special(1, 2, 3, 0, 0x09), mmiFlags, false, "MMI: live sources keep theirs, rd gets its own"},
        {true, (17u << 26) | (2u << 16) | (1u << 11) | (3u << 6), 0x40 | 0x80 | 0x10, true,
         "FPU: fd takes ft's register when ft is read"},
        {true, (17u << 26) | (2u << 16) | (1u << 11) | (3u << 6), 0x40 | 0x10, false,
         "FPU: without ft, fd gets its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts with no register allocated; leftovers from the case before could change
        // which register the destination gets.
        resetXMMslots();
        resetMMXslots();
        eeConstMask = eeConstStoredMask = 1;
        // The global points at a local of this test, so it must be cleared before the function
        // returns.
        eeCurInstInfo = &record;
        cpuRegs.code = c.word;
        int info = 0;
        Emitted([&] {
            if (c.fpu)
                recTemplateCop1([](int i) { emittedInfo = i; }, c.flags);
            else
                info = recTemplateMmi(c.flags);
        });
        // The FPU template hands the register word to its callback, while the MMI template returns
        // it.
        if (c.fpu) info = emittedInfo;
        // The word packs register numbers in four-bit fields. For example 0x22102 means first
        // source 1, second source 2 and destination 2, so the destination has taken the second
        // source's register; bit 1 is the flag checked below.
        const int dest = (info >> 16) & 15;
        const int first = (info >> 8) & 15;   // rs or fs
        const int second = (info >> 12) & 15; // rt or ft
        EXPECT_EQ(2, info & 2) << "bit 1 always set";
        const bool readsSecond = c.flags & 0x80;
        // The second field counts only when flag 0x80 says that the source is read; otherwise an
        // equal number there would prove nothing.
        EXPECT_EQ(c.takesSource, readsSecond && dest == second);
        EXPECT_NE(first, dest) << "the first source keeps its register";
    }
    resetXMMslots();
    resetMMXslots();
    eeCurInstInfo = nullptr;
}

TEST_F(EeRecCompiler, ThePoolKeepsOneValuePerBucketAndAppendsAgain)
{
    // Empties the pool so that the fill level checked at the end counts this test's entries alone.
    recConstPoolReset();
    u32* const a = recConstPoolGet64(5, 1);
    EXPECT_EQ(a, recConstPoolGet64(5, 1)) << "the same value, the same address";
    // 5 + 509 is 514, which leaves the same remainder by 509 as 5, so this value displaces the
    // first one from its bucket.
    u32* const b = recConstPoolGet64(5 + 509, 2);
    EXPECT_NE(a, b) << "the same bucket, another value";
    u32* const again = recConstPoolGet64(5, 1);
    EXPECT_NE(a, again) << "the bucket kept only the newest: a second copy";
    // Three entries of 8 bytes: the repeated request added none, and the displaced copy at a still
    // takes up its place.
    EXPECT_EQ(24u, eeRecConstPoolFill);
    EXPECT_EQ(5u, again[0]);
    EXPECT_EQ(1u, again[1]);
}

} // namespace
