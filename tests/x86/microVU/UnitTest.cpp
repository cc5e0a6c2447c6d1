// The VU recompiler's units through their providers: reservation and its failures, cache sizes,
// the dispatchers' register convention and run accounting on probe blocks, the program cache and
// the block sets with their generated compare.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include "MicroVuTestSupport.h"
#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"
#include "core/base/EeRegisters.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuTestProgram.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

namespace
{
// Counts the calls that reach the wait hook below. SetUp sets it back to 0, so each test reads
// only its own waits.
int idleWaits = 0;
void countIdleWait()
{
    ++idleWaits;
}

MicroVuUnit& unitRecord(int index)
{
    return index ? mvuUnit1 : mvuUnit0;
}

// Fresh units on the test memories, attached before Reset, holding two-pair programs at every
// multiple of 16; the configuration, the MXCSR values and the probe as they were.
class MicroVuTest : public MicroVuHostTest
{
protected:
    // The short programs are two pairs of 8 bytes, so a run that starts at a multiple of 16 ends
    // with REG_TPC 0x10 further on. Most tests use this as proof that generated code ran.
    void SetUp() override
    {
        MicroVuHostTest::SetUp();
        VuTestProgram::attachBoth();
        idleWaits = 0;
        mtvuWaitIdleHook = countIdleWait;
        mvuBlockProbe = nullptr;
        VuTestProgram::fillShortPrograms(0);
        VuTestProgram::fillShortPrograms(1);
    }
    // The hook and the probe are plain globals, so they go back to null here; otherwise the next
    // test's compiles and waits would still call them.
    void TearDown() override
    {
        mtvuWaitIdleHook = nullptr;
        mvuBlockProbe = nullptr;
        VuTestProgram::detach(0);
        VuTestProgram::detach(1);
        MicroVuHostTest::TearDown();
    }

    // Starts the unit's program at pc and runs it with a budget.
    static void Run(VuCpuProvider& provider, u32 pc, s32 cycles = 1000)
    {
        // The start address and the running bit have to be in place before Execute: the run starts
        // from REG_TPC, and a unit that isn't marked as running may return without doing anything.
        VuTestProgram::unitState(provider.vuIndex).VI[REG_TPC].UL = pc;
        vpuStat() |= provider.RunningBit();
        provider.Execute(cycles);
    }

    // Returns copies of the matching lines in their recorded order, or an empty vector when none
    // match. Callers therefore assert the size before they index the result.
    static std::vector<RecordedLine> LinesWith(const ConsoleLineRecorder& lines, const std::wstring& part)
    {
        std::vector<RecordedLine> found;
        for (const RecordedLine& l : lines.Lines())
            if (l.text.find(part) != std::wstring::npos) found.push_back(l);
        return found;
    }
};

// ---------------------------------------------------------------------------------------
// Lifecycle

TEST_F(MicroVuTest, ReserveTwiceAndTheUnreservedCallsDoNothing)
{
    MicroVu1Provider provider;
    provider.Shutdown();
    // Without a reservation, Reset and Shutdown return before the wait for the VU1 thread, which
    // is why the count is still 0 below.
    provider.Reset();
    EXPECT_EQ(nullptr, mvuUnit1.cacheReserve) << "nothing was reserved";
    EXPECT_EQ(0, idleWaits);
    provider.Reserve();
    CodeCacheReserve* const reserve = mvuUnit1.cacheReserve;
    u8* const page = mvuUnit1.dispatchPage;
    // A second Reserve has to keep the same cache object and dispatcher page and leave the count
    // at 1, so that the single Shutdown below releases everything.
    provider.Reserve();
    EXPECT_EQ(reserve, mvuUnit1.cacheReserve);
    EXPECT_EQ(page, mvuUnit1.dispatchPage);
    EXPECT_EQ(1, provider.reservationCount.load());
    provider.Reset();
    EXPECT_EQ(1, idleWaits) << "VU1's Reset waits for the VU1 thread";
    provider.Shutdown();
    EXPECT_EQ(2, idleWaits);
    EXPECT_EQ(nullptr, mvuUnit1.cacheReserve);
    EXPECT_EQ(0, provider.reservationCount.load());
}

TEST_F(MicroVuTest, AMissingHostFeatureIsAHardwareDeficiencyWithItsTexts)
{
    struct Row {
        u32 masked;
        const wchar_t* name;
    };
    for (const Row& row :
         {Row{x86Feature_MMX, L"MMX"}, Row{x86Feature_SSE, L"SSE"}, Row{x86Feature_SSE2, L"SSE2"}}) {
        ScopedHostWithout host(row.masked);
        for (int index = 0; index < 2; ++index) {
            MicroVu0Provider vu0;
            MicroVu1Provider vu1;
            // The two providers are siblings with no common type for the conditional, so one
            // operand is cast to the base and the other then converts to it.
            VuCpuProvider& provider = index ? static_cast<VuCpuProvider&>(vu1) : vu0;
            try {
                provider.Reserve();
                ADD_FAILURE() << "no exception";
            } catch (const Exception::HardwareDeficiency& ex) {
                EXPECT_EQ(L"microVU" + std::to_wstring(index) + L" recompiler init failed: " + row.name +
                              L" is not available.",
                          ex.DiagnosticText().ToStdWstring());
                EXPECT_EQ(std::wstring(row.name) +
                              L" Extensions not found.  microVU requires a host CPU with MMX, SSE, and SSE2 "
                              L"extensions.",
                          ex.UserText().ToStdWstring());
            }
            // A Reserve that throws must not leave a reservation counted.
            EXPECT_EQ(0, provider.reservationCount.load());
        }
    }
}

// Refuses to map anything, as a host short of address space would.
class RefusingReserve final : public CodeCacheReserve
{
public:
    RefusingReserve() : CodeCacheReserve(L"Refused Cache") {}
    // A null result is how a reserve reports that nothing was mapped; Reserve of the provider
    // turns it into the OutOfMemory exception.
    void* Reserve(u32, void*, void*) override { return nullptr; }
};

CodeCacheReserve* refusingReserve(u32)
{
    return new RefusingReserve;
}

TEST_F(MicroVuTest, ARefusedCacheIsTheReservesOutOfMemoryAndLeavesTheRegisterCache)
{
    mvuCacheReserveFactory = refusingReserve;
    MicroVu0Provider provider;
    // The register cache is removed first so that a non-null pointer after the failed Reserve can
    // only come from that Reserve, which must create it even though the mapping is refused.
    delete mvuUnit0.regCache;
    mvuUnit0.regCache = nullptr;
    try {
        provider.Reserve();
        ADD_FAILURE() << "no exception";
    } catch (const Exception::OutOfMemory& ex) {
        EXPECT_NE(std::wstring::npos,
                  ex.DiagnosticText().ToStdWstring().find(L"Recompiled code cache could not be mapped."));
    }
    mvuCacheReserveFactory = nullptr;
    EXPECT_EQ(0, provider.reservationCount.load());
    EXPECT_NE(nullptr, mvuUnit0.regCache) << "the COP2 front still finds VU0's register cache";
    EXPECT_EQ(nullptr, mvuUnit0.cacheReserve);
}

// A restart at a run's end that cannot map the newly sized cache: the failure comes out of
// Execute once the run is over (not through the generated exit routine), the unit runs nothing
// until a Reset maps a cache again, and then runs.
TEST_F(MicroVuTest, ARestartAtARunsEndThatCannotMapItsCacheFailsExecuteAndRunsNothingUntilAReset)
{
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    VuTestProgram::endAt(0, 0);
    // This only records the new size. The mapping is left to the next restart, which is where the
    // refusing factory is met.
    provider.SetCacheReserveMb(16);
    mvuCacheReserveFactory = refusingReserve;
    // The program and its block set fit; the block's records do not: the run's end restarts.
    mvuRecordCapBytes = sizeof(MvuProgram) + sizeof(MvuBlockSet);
    EXPECT_THROW(Run(provider, 0), Exception::OutOfMemory);
    EXPECT_EQ(0x10u, VU0.VI[REG_TPC].UL) << "the run itself completed";
    // Run itself writes 0x8 to REG_TPC, so finding 0x8 afterwards means no pair was executed; a
    // run would have moved it on.
    Run(provider, 0x8);
    EXPECT_EQ(0x8u, VU0.VI[REG_TPC].UL) << "nothing ran";
    mvuCacheReserveFactory = nullptr;
    // The cap has to go up again along with the factory, or the next run would hit the record
    // limit and restart once more.
    mvuRecordCapBytes = 64u << 20;
    provider.Reset();
    Run(provider, 0);
    EXPECT_EQ(0x10u, VU0.VI[REG_TPC].UL) << "runs after the Reset";
    vpuStat() = 0;
}

TEST_F(MicroVuTest, CacheSizesAreRecordedAndMappedByTheNextReset)
{
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    struct Row {
        u32 asked, kept;
    };
    // Requests above 64 are held at 64, so 100 and 0xFFFFFFFF give the same size. The 16 between
    // them makes the last row a real change of mapping, from 16 back to 64.
    for (const Row& row : {Row{100, 64}, Row{16, 16}, Row{0xFFFFFFFF, 64}}) {
        const u32 before = mvuUnit0.cacheReserve->GetReservedBytes();
        provider.SetCacheReserveMb(row.asked);
        EXPECT_EQ(row.kept, provider.CacheReserveMb()) << row.asked;
        EXPECT_EQ(before, mvuUnit0.cacheReserve->GetReservedBytes()) << "not mapped before the Reset";
        provider.Reset();
        EXPECT_EQ(row.kept << 20, mvuUnit0.cacheReserve->GetReservedBytes()) << row.asked;
        // Code may grow up to 0x300000 bytes, which is 3 MB, below the end of the mapping. With 16
        // MB the limit is at offset 0x1000000 - 0x300000 = 0xD00000.
        EXPECT_EQ(mvuUnit0.cacheBase + (row.kept << 20) - 0x300000, mvuUnit0.codeLimit);
        VuTestProgram::endAt(0, 0);
        Run(provider, 0);
        EXPECT_EQ(0x10u, VU0.VI[REG_TPC].UL) << "runs after the new mapping";
    }
}

TEST_F(MicroVuTest, ATakenPreferredBaseGivesACacheElsewhereThatRuns)
{
    // Occupies the preferred range before Reserve asks for it. If the host already uses that range
    // the call gives null; the address check is then skipped, but the run is still tested.
    void* const taken = hostReservePages(reinterpret_cast<void*>(0x3C000000), 64u << 20);
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    if (taken) EXPECT_NE(reinterpret_cast<u8*>(0x3C000000), mvuUnit0.cacheBase);
    Run(provider, 0);
    EXPECT_EQ(0x10u, VU0.VI[REG_TPC].UL);
    EXPECT_EQ(0u, vpuStat() & vpuStatVu0Running);
    provider.Shutdown();
    if (taken) hostReleasePages(taken, 64u << 20);
}

TEST_F(MicroVuTest, TheLastPagesOfTheCacheAreNeverCommitted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MicroVu0Provider provider;
    provider.Reserve();
    // The tail is the last 0x10000 bytes. In a 64 MB mapping it begins at offset 0x3FF0000, so the
    // last byte that can be committed is at 0x3FEFFFF.
    u8* const end = mvuUnit0.cacheBase + mvuUnit0.cacheReserve->GetReservedBytes();
    // A write just below the tail commits; one inside it is refused and faults.
    end[-0x10000 - 1] = 0xC3;
    EXPECT_EQ(0xC3, end[-0x10000 - 1]);
    EXPECT_DEATH(end[-0x10000] = 0xC3, "");
}

// A counter whose E bit sits on its fifth pair counts that pair and one more, in one block.
TEST_F(MicroVuTest, ACounterRunsAsOneCompiledBlock)
{
    VuTestProgram::fillCounter(0);
    // Pairs are 8 bytes, so 0x20 is pair 4. Pairs 0 to 5 run, which gives a count of 6 and an end
    // address of 6 * 8 = 0x30.
    VuTestProgram::endAt(0, 0x20);
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    const u32 compiles = mvuUnit0.blocksCompiled;
    Run(provider, 0);
    EXPECT_EQ(6u, VU0.VI[1].UL & 0xFFFF);
    EXPECT_EQ(0x30u, VU0.VI[REG_TPC].UL);
    EXPECT_FALSE(provider.Running());
    EXPECT_EQ(compiles + 1, mvuUnit0.blocksCompiled);
}

TEST_F(MicroVuTest, ClearTwiceAndAfterARun)
{
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    Run(provider, 0);
    EXPECT_EQ(0, mvuUnit0.cleared);
    EXPECT_NE(nullptr, mvuUnit0.quick[0].program);
    provider.Clear(0, 0x1000);
    EXPECT_EQ(1, mvuUnit0.cleared);
    EXPECT_EQ(nullptr, mvuUnit0.quick[0].program);
    // The second Clear does nothing until a run has found or created a program.
    mvuUnit0.resumeState.qStall = 5;
    provider.Clear(0, 0x1000);
    EXPECT_EQ(5, mvuUnit0.resumeState.qStall);
}

TEST_F(MicroVuTest, DestroyingAReservedProviderShutsItDown)
{
    // The recorder lives outside the inner scope so that it still captures what the provider's
    // destructor prints.
    ConsoleLineRecorder lines;
    {
        MicroVu1Provider provider;
        provider.Reserve();
        provider.Reset();
    }
    EXPECT_EQ(nullptr, mvuUnit1.cacheReserve);
    EXPECT_EQ(nullptr, mvuUnit1.dispatchPage);
    EXPECT_TRUE(LinesWith(lines, L"miscount").empty());
}

// ---------------------------------------------------------------------------------------
// Dispatchers on a probe at the start of a block

struct ProbeRecord {
    // The four status words fill the first 16 bytes, so the quads after them keep the record's own
    // 16-byte alignment. MOVAPS faults on an address that isn't a multiple of 16, so keep this
    // order and size.
    u32 status[4];
    Quad macSlots, clipSlots, qp;
    u32 mxcsr;
} probe;
// Read while the probe is emitted and fixed in the code as an immediate. A new value has no effect
// on blocks already compiled, so it must be set before the compile.
s32 probeCost = 0;

// Runs at compile time and emits code that copies the registers and slots at block entry into the
// probe record each time the block runs. It then takes probeCost off the cycles left, which lets a
// two-pair program look as long as a test needs.
void emitProbe(MicroVuUnit& unit)
{
    const xHostReg32 regs[4] = {ebx, ebp, esi, edi};
    for (int i = 0; i < 4; ++i)
        xMovMemReg(xMemOperand(&probe.status[i]), regs[i]);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(unit.macSlots));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(probe.macSlots.w), xmm0);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(unit.clipSlots));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(probe.clipSlots.w), xmm0);
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(probe.qp.w), xmm7);
    // STMXCSR
    xEmitByte(0x0F);
    xEmitByte(0xAE);
    // STMXCSR is 0F AE with 3 in the reg field of the ModRM byte, so the 3 is part of the opcode
    // and not a register.
    xEmitModRmMem(xMemOperand(&probe.mxcsr), 3);
    xAluMemImm(xSUB, xMem32(&unit.cyclesLeft), probeCost);
}

TEST_F(MicroVuTest, TheStartRoutineHandsOverFlagsQAndPInTheirRegisters)
{
    MicroVu0Provider vu0;
    MicroVu1Provider vu1;
    vu0.Reserve();
    vu1.Reserve();
    vu0.Reset();
    vu1.Reset();
    mvuBlockProbe = emitProbe;
    struct Row {
        // For 0x041, Z is bit 0 and goes to bit 11 (0x800), and ZS is bit 6 and goes to bit 3
        // (0x8), giving 0x808. For 0xFFF the groups add up as 0x18 + 0x1800 + 0xF0000 + 0x3C00000
        // = 0x3CF1818.
        u32 status12, internal;
    };
    // ZS and SS to bits 3 and 4, Z and S to 11 and 12, U O I D to 16-19, the sticky four to 22-25.
    for (const Row& row : {Row{0x041, 0x808}, Row{0xFFF, 0x3CF1818}, Row{0x000, 0}}) {
        for (VuCpuProvider* provider :
             {static_cast<VuCpuProvider*>(&vu0), static_cast<VuCpuProvider*>(&vu1)}) {
            VuCoreState& vu = VuTestProgram::unitState(provider->vuIndex);
            vu.VI[REG_STATUS].UL = row.status12;
            vu.VI[REG_MAC].UL = 0x1234;
            vu.VI[REG_CLIP].UL = 0xABCDEF;
            vu.VI[REG_Q].UL = 0x40000000; // 2.0
            vu.VI[REG_P].UL = 0x40400000; // 3.0
            // Cleared for each run so that values left by the previous unit or row can't pass for
            // this run's.
            probe = {};
            provider->Clear(0, 0);
            Run(*provider, 0);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(row.internal, probe.status[i]) << std::hex << row.status12 << " slot " << i;
            EXPECT_EQ((Quad{{0x1234, 0x1234, 0x1234, 0x1234}}), probe.macSlots);
            EXPECT_EQ((Quad{{0xABCDEF, 0xABCDEF, 0xABCDEF, 0xABCDEF}}), probe.clipSlots);
            // Q fills the two low lanes and P the two high ones; the four status slots, like the
            // MAC and clip slots, all start as copies of one value.
            EXPECT_EQ((Quad{{0x40000000, 0x40000000, 0x40400000, 0x40400000}}), probe.qp);
            EXPECT_EQ(row.status12, vu.VI[REG_STATUS].UL) << "the end gives the 12-bit form back";
            EXPECT_EQ(0x1234u, vu.VI[REG_MAC].UL);
            EXPECT_EQ(0xABCDEFu, vu.VI[REG_CLIP].UL);
            EXPECT_EQ(0u, vpuStat() & provider->RunningBit());
        }
    }
}

TEST_F(MicroVuTest, GeneratedCodeRunsUnderTheVuMxcsrAndTheHostGetsTheEeOneBack)
{
    MicroVu0Provider provider;
    provider.Reserve();
    fpuMxcsrActive.bitmask = 0x1F80;
    // The values differ in flush-to-zero, rounding control and denormals-are-zero, so a missed
    // switch in either direction shows. The low six bits are sticky exception flags, so the
    // comparisons also require that none was raised.
    vuMxcsrActive.bitmask = 0xFFC0;
    provider.Reset();
    mvuBlockProbe = emitProbe;
    Run(provider, 0);
    EXPECT_EQ(0xFFC0u, probe.mxcsr & 0xFFFF);
    EXPECT_EQ(0x1F80u, _mm_getcsr() & 0xFFFF);
}

TEST_F(MicroVuTest, ARunAccountsItsCyclesAndStealsEeCyclesUpTo3000)
{
    struct Row {
        int unit;
        bool mtvu;
        s32 cost;    // the probe's and the two pairs'
        u32 counted; // the cycles the EE is charged per unit of the steal setting
    };
    const Row rows[] = {{0, false, 5000, 3000},
                        {0, false, 2999, 2999},
                        {1, false, 5000, 3000},
                        {1, false, 2999, 2999},
                        {1, true, 5000, 0}};
    MicroVu0Provider vu0;
    MicroVu1Provider vu1;
    vu0.Reserve();
    vu1.Reserve();
    mvuBlockProbe = emitProbe;
    for (const Row& row : rows) {
        for (u8 steal = 0; steal <= 3; ++steal) {
            coreConfig.Speedhacks.VUCycleSteal = steal;
            coreConfig.Cpu.Recompiler.UseMicroVU1 = row.mtvu;
            coreConfig.Speedhacks.vuThread = row.mtvu;
            VuCpuProvider& provider = row.unit ? static_cast<VuCpuProvider&>(vu1) : vu0;
            // The Reset after the settings drops the blocks of the previous row, whose code still
            // holds the old probeCost.
            provider.Reset();
            // The two pairs of the program cost one cycle each, so the probe takes the rest: 4998
            // + 2 = 5000.
            probeCost = row.cost - 2;
            VuCoreState& vu = VuTestProgram::unitState(row.unit);
            const u32 vuBefore = vu.cycleCount, eeBefore = cpuRegs.cycle;
            // The budget of 10000 is above the largest cost, so no row is cut short by running out
            // of cycles.
            Run(provider, 0, 10000);
            EXPECT_EQ(static_cast<u32>(row.cost), vu.cycleCount - vuBefore);
            // The charge is the cost, held at 3000, times the steal setting: a cost of 5000 at
            // steal 3 adds 9000 EE cycles. With VU1 on its own thread nothing is added. The
            // unsigned difference stays right if the counter wraps.
            EXPECT_EQ(row.counted * steal, cpuRegs.cycle - eeBefore)
                << "unit " << row.unit << " steal " << +steal;
            EXPECT_EQ(row.cost, unitRecord(row.unit).cyclesLeft) << "the cycles used";
        }
    }
    // The cost is a global that SetUp doesn't touch, so later tests that use the probe need it
    // back at 0.
    probeCost = 0;
}

TEST_F(MicroVuTest, Vu1RunsWithoutItsBusyBitOnlyOnTheVu1Thread)
{
    MicroVu1Provider provider;
    provider.Reserve();
    provider.Reset();
    // Execute is called directly here because Run would set the running bit. The same call leaves
    // REG_TPC at 0 with the thread setting off and reaches 0x10 with it on.
    vpuStat() = 0;
    provider.Execute(100);
    EXPECT_EQ(0u, VU1.VI[REG_TPC].UL) << "not running: nothing ran";
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    provider.Execute(100);
    EXPECT_EQ(0x10u, VU1.VI[REG_TPC].UL);
}

// A compile that throws ends the run at the requested pair with the busy bit kept, and Execute
// rethrows once generated code is left.
void throwingProbe(MicroVuUnit&)
{
    // 0x80 is one more than the largest forward displacement of a short jump, 0x7F.
    throw Exception::ShortJumpOutOfRange(0x80);
}

TEST_F(MicroVuTest, AFailingCompileEndsTheRunAndExecuteRethrows)
{
    MicroVu1Provider provider;
    provider.Reserve();
    provider.Reset();
    mvuBlockProbe = throwingProbe;
    // Sets Z, S, ZS and SS. They pass through the internal form on entry and must come back as the
    // same 12 bits even though no block ran.
    VU1.VI[REG_STATUS].UL = 0x0C3;
    // 0x4010 is beyond VU1's 0x4000 bytes and wraps to 0x10, the pair at which the failed run is
    // expected to stop.
    EXPECT_THROW(Run(provider, 0x4010), Exception::ShortJumpOutOfRange);
    EXPECT_EQ(0x10u, VU1.VI[REG_TPC].UL);
    EXPECT_NE(0u, vpuStat() & vpuStatVu1Running);
    EXPECT_EQ(0x0C3u, VU1.VI[REG_STATUS].UL);
    // The unit was restarted after the run, so the half-made block is gone.
    mvuBlockProbe = nullptr;
    EXPECT_EQ(0, mvuUnit1.programCount);
    Run(provider, 0x10);
    EXPECT_EQ(0x20u, VU1.VI[REG_TPC].UL);
}

// ---------------------------------------------------------------------------------------
// Program cache

TEST_F(MicroVuTest, AClearWithUnchangedMemoryFindsTheSameProgramAndMovesItToTheFront)
{
    // The program lines are diagnostic output, so the console's diagnostic switch has to be on
    // before the run.
    diagConsoleEnabled = true;
    ConsoleLineRecorder lines;
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    const u32 compiles = mvuUnit0.blocksCompiled;
    Run(provider, 0);
    MvuProgram* const first = mvuUnit0.current;
    ASSERT_EQ(1u, LinesWith(lines, L"Cached Prog").size());
    const RecordedLine created = LinesWith(lines, L"Cached Prog")[0];
    EXPECT_EQ(L"microVU0: Cached Prog = [000] [PC=0000] [List=01] (Cache=0.000%) [0.0mb]", created.text);
    EXPECT_EQ(Color_Magenta, created.color);
    // A second program at the same start, then the first memory again.
    VuTestProgram::put(0, 0, VuWords::lower(0x08, 0, 2, 2, 1), VuTestProgram::upperNop | VuTestProgram::eBit);
    // A write to micro memory isn't noticed by itself. Clear drops the quick entry for the start
    // address, which makes the next run compare memory with the stored programs.
    provider.Clear(0, 0);
    Run(provider, 0);
    MvuProgram* const second = mvuUnit0.current;
    EXPECT_NE(first, second);
    EXPECT_EQ(second, mvuUnit0.lists[0]->front());
    VuTestProgram::endAt(0, 0);
    provider.Clear(0, 0);
    Run(provider, 0);
    EXPECT_EQ(first, mvuUnit0.current);
    // The list goes from first alone, to second then first, to first then second. Finding a match
    // moves it to the front, so a program in repeated use is compared early.
    EXPECT_EQ(first, mvuUnit0.lists[0]->front());
    EXPECT_EQ(2u, LinesWith(lines, L"Cached Prog").size()) << "found by comparison, not created";
    EXPECT_EQ(compiles + 2, mvuUnit0.blocksCompiled) << "its block was found again";
}

TEST_F(MicroVuTest, AWrappingBlockLeavesTwoRangesThatDecideTheNextLookup)
{
    diagConsoleEnabled = true;
    ConsoleLineRecorder lines;
    MicroVu1Provider provider;
    provider.Reserve();
    provider.Reset();
    // Five pairs from 0x3FF0, the E bit on the fourth.
    for (u32 at : {0x3FF0u, 0x0u, 0x10u})
        VuTestProgram::put(1, at, VuTestProgram::countOne, VuTestProgram::upperNop);
    VuTestProgram::endAt(1, 0x08);
    Run(provider, 0x3FF0);
    // The pairs run at 0x3FF0, 0x3FF8, 0x0, 0x8 and 0x10, so the run ends at 0x18.
    EXPECT_EQ(0x18u, VU1.VI[REG_TPC].UL);
    MvuProgram* const program = mvuUnit1.current;
    const std::deque<MvuRange>& ranges = *program->ranges;
    ASSERT_EQ(2u, ranges.size());
    // The part after the wrap is stored at the front. A range's end is the address of its last
    // pair, not the one after it: 0x10 and 0x3FF8 are both executed pairs.
    EXPECT_EQ(0, ranges[0].start);
    EXPECT_EQ(0x10, ranges[0].end);
    EXPECT_EQ(0x3FF0, ranges[1].start);
    EXPECT_EQ(0x3FF8, ranges[1].end);
    ASSERT_EQ(1u, LinesWith(lines, L"Prog Range Wrap").size());
    EXPECT_EQ(L"microVU1: Prog Range Wrap [3ff0] [-1]", LinesWith(lines, L"Prog Range Wrap")[0].text);
    EXPECT_EQ(Color_Green, LinesWith(lines, L"Prog Range Wrap")[0].color);
    // Outside every range: the program stays.
    VuTestProgram::put(1, 0x18, 1, 1);
    provider.Clear(0, 0);
    Run(provider, 0x3FF0);
    // The changed pair at 0x18 is the first one past the range 0x0 to 0x10, so the comparison
    // never looks at it.
    EXPECT_EQ(program, mvuUnit1.current);
    // Inside the wrapped part: rejected.
    VuTestProgram::put(1, 0x08, 1, 1);
    provider.Clear(0, 0);
    Run(provider, 0x3FF0);
    EXPECT_NE(program, mvuUnit1.current);
    EXPECT_EQ(2u, LinesWith(lines, L"Cached Prog").size());
}

TEST_F(MicroVuTest, Programs0x100AtOneStartAreKeptNewestMatchFirst)
{
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    // Each round puts a different immediate in pair 0, so no stored program matches and a new one
    // is created, numbered 0 to 0xFF.
    for (u32 i = 0; i < 0x100; ++i) {
        VuTestProgram::put(0, 0, VuWords::lower(0x08, 0, 2, 2, static_cast<s32>(i)),
                           VuTestProgram::upperNop | VuTestProgram::eBit);
        provider.Clear(0, 0);
        Run(provider, 0);
    }
    const MvuProgramList& list = *mvuUnit0.lists[0];
    ASSERT_EQ(0x100u, list.size());
    // Each new program goes to the front, so the list reads from number 0xFF down to 0.
    s32 expected = 0xFF;
    for (const MvuProgram* program : list)
        EXPECT_EQ(expected--, program->number);
}

TEST_F(MicroVuTest, AStartPcOutsideMicroMemoryIsReportedAndMasked)
{
    diagConsoleEnabled = true;
    ConsoleLineRecorder lines;
    MicroVu1Provider provider;
    provider.Reserve();
    provider.Reset();
    // 0x4005 wraps to 5, which lies within the first pair, so the run starts at 0 and ends at
    // 0x10. The report gives the unmasked address and the budget in hex.
    Run(provider, 0x4005, 0x64);
    ASSERT_EQ(1u, LinesWith(lines, L"Warning").size());
    EXPECT_EQ(L"microVU1 Warning: startPC = 0x4005, cycles = 0x64", LinesWith(lines, L"Warning")[0].text);
    EXPECT_NE(nullptr, mvuUnit1.quick[0].program) << "the run started at 0";
    EXPECT_EQ(0x10u, VU1.VI[REG_TPC].UL);
}

TEST_F(MicroVuTest, ASecondJumpToTheSameTargetIsAnsweredByTheJumpCache)
{
    MicroVu1Provider provider;
    provider.Reserve();
    provider.Reset();
    // Gives the unit a current program; the jump target below is compiled into it.
    Run(provider, 0);
    MvuBlock jumping{};
    const u32 compiles = mvuUnit1.blocksCompiled;
    // mvuJumpTarget1 is called here outside a run and compiles at the emit cursor, so the cursor
    // must first point at the unit's free code space.
    xEmitCursor = mvuUnit1.codeNext;
    u8* const code = mvuJumpTarget1(0x100, &jumping);
    EXPECT_EQ(compiles + 1, mvuUnit1.blocksCompiled);
    ASSERT_NE(nullptr, jumping.jumpCache);
    // The jump cache has one entry per pair, so target 0x100 is entry 0x100 / 8 = 0x20.
    EXPECT_EQ(code, jumping.jumpCache[0x20].code);
    // The jump cache answers without a lookup: the current program is not even set.
    mvuUnit1.current = nullptr;
    EXPECT_EQ(code, mvuJumpTarget1(0x100, &jumping));
    EXPECT_EQ(nullptr, mvuUnit1.current);
    EXPECT_EQ(compiles + 1, mvuUnit1.blocksCompiled);
    // The array was allocated for a block that exists only on this stack and belongs to no block
    // set, so the test frees it.
    delete[] jumping.jumpCache;
}

TEST_F(MicroVuTest, TheRecordMemoryCapRestartsTheUnit)
{
    ConsoleLineRecorder lines;
    MicroVu0Provider provider;
    provider.Reserve();
    provider.Reset();
    // The program and its block set fit; the block's records do not.
    mvuRecordCapBytes = sizeof(MvuProgram) + sizeof(MvuBlockSet);
    Run(provider, 0);
    ASSERT_EQ(1u, LinesWith(lines, L"limit").size());
    EXPECT_EQ(L"microVU0: Program cache limit reached.", LinesWith(lines, L"limit")[0].text);
    EXPECT_EQ(Color_Magenta, LinesWith(lines, L"limit")[0].color);
    // The restart waits for the end of the run, so both hold at once: the programs are gone, and
    // REG_TPC shows that the block ran to its end.
    EXPECT_EQ(0, mvuUnit0.programCount);
    EXPECT_TRUE(mvuUnit0.lists[0]->empty());
    EXPECT_EQ(0x10u, VU0.VI[REG_TPC].UL) << "the run itself completed";
}

// ---------------------------------------------------------------------------------------
// Block sets and the state compare

class BlockSetTest : public MicroVuTest
{
protected:
    void SetUp() override
    {
        MicroVuTest::SetUp();
        provider.Reserve();
        provider.Reset();
    }
    // As a member it outlives TearDown, so its destructor shuts the unit down after the test
    // memories are detached.
    MicroVu0Provider provider;
};

TEST_F(BlockSetTest, LooseStatesShareBlocksOnTheirFirstEightBytesOnly)
{
    for (int offset = 1; offset < 160; ++offset) {
        for (u8 exact : {0, 1}) {
            MvuBlockSet set;
            MvuBlock a{};
            a.pState.exactFlags = exact;
            MvuBlock* stored = set.add(a);
            MvuPipeState other = a.pState;
            reinterpret_cast<u8*>(&other)[offset] = 1;
            // A loose state is matched on bytes 0 to 7 and an exact one on all 160. A change at
            // offset 7 always separates two states; one at offset 8 separates them only when the
            // stored state is exact.
            const bool shared = offset >= 8 && exact == 0;
            EXPECT_EQ(shared ? stored : nullptr, set.find(other))
                << "offset " << offset << " exact " << +exact;
            MvuBlock b{};
            b.pState = other;
            set.add(b);
            // When b matches a, add keeps the block already there and the count stays at 1;
            // otherwise b becomes a second block.
            EXPECT_EQ(shared ? 1u : 2u, set.looseCount + set.exactCount) << "offset " << offset;
            set.add(a);
            EXPECT_EQ(shared ? 1u : 2u, set.looseCount + set.exactCount) << "an equal add does not grow it";
        }
    }
}

TEST_F(BlockSetTest, TheGeneratedCompareGivesFifteenOnlyForEqualStates)
{
    ASSERT_NE(nullptr, mvuStateCompare);
    static MvuPipeState a, b;
    a = MvuPipeState{};
    b = MvuPipeState{};
    EXPECT_EQ(15u, mvuStateCompare(&a, &b));
    for (int offset = 0; offset < 160; ++offset) {
        // Copied afresh each time so that exactly one byte differs, which shows that no byte of
        // the state is left out of the compare.
        b = a;
        reinterpret_cast<u8*>(&b)[offset] = 0x80;
        // Unequal states may still give a value other than 0, so callers have to test for exactly
        // 15.
        EXPECT_LT(mvuStateCompare(&a, &b), 15u) << "offset " << offset;
    }
}

TEST_F(BlockSetTest, LinksJumpNearOrFarToAFoundBlockAndCompileAMissingOneInPlace)
{
    Run(provider, 0);
    MicroVuUnit& unit = mvuUnit0;
    // Leaves 0x1000 bytes after the existing code, so that the block placed 0x100 before the jump
    // still has an address in free space.
    u8* const base = unit.codeNext + 0x1000;
    MvuBlock block{};
    struct Row {
        // Distances count from the first byte of the jump. 0x40 fits the two-byte form, with
        // displacement 0x40 - 2 = 0x3E; 0x200 needs the five-byte form, with 0x200 - 5 = 0x1FB.
        s32 distance; // from the jump to the block
        const char* gas;
    };
    for (const Row& row : {Row{0x40, "jmp .+0x40"}, Row{-0x100, "jmp .-0x100"}, Row{0x200, "jmp .+0x200"}}) {
        MvuBlockSet& set = *unit.current->blocks[0x10];
        (void)set;
        block.codeStart = base + row.distance;
        // The block takes the state that the unit is linking with, which is what makes
        // mvuLinkBlock find it. Its code is never run, so codeStart needs no real code behind it.
        block.pState = unit.compile.block.pState;
        xEmitCursor = base;
        MvuBlockSet& target = mvuBlockSetFor(unit, 0x88 / 8);
        // The set is destroyed and rebuilt in place so that it holds this row's block alone. A
        // block left from an earlier row has the same state and would be found with its old
        // address.
        target.~MvuBlockSet();
        new (&target) MvuBlockSet;
        target.add(block);
        mvuLinkBlock(unit, 0x88);
        const Bytes emitted(base, xEmitCursor);
        const std::vector<Bytes> expected = assembleWithGnuAs({row.gas});
        EXPECT_EQ(hexBytes(expected[0]), hexBytes(emitted)) << row.gas;
    }
    // No block for the state: compiled right here.
    const u32 compiles = unit.blocksCompiled;
    xEmitCursor = base;
    // A different Q stall makes the state miss the block stored by the last row.
    unit.compile.block.pState.qStall = 3;
    // Copied before the call because the compile works in unit.compile and may change the state
    // there.
    const MvuPipeState linked = unit.compile.block.pState;
    mvuLinkBlock(unit, 0x88);
    EXPECT_EQ(compiles + 1, unit.blocksCompiled);
    // The new block begins at base itself, so no jump was emitted before it. Address 0x88 is pair
    // 0x11.
    EXPECT_EQ(base, mvuBlockSetFor(unit, 0x11).find(linked)->codeStart);
    // Moves the unit's free space past the block just compiled, so that a later compile can't
    // overwrite it.
    unit.codeNext = xEmitCursor;
}
} // namespace
