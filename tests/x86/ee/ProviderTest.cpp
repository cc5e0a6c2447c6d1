// The recompiler as a provider: its host requirements and reserves, the stubs rebuilt alike at
// every reset, the deferred reset, and the run loop's way out for every kind of exception that
// host routines called from translated code throw.
#include <cstring>
#include <stdexcept>

#include "EeRecTestSupport.h"

#include <algorithm>

#include "tests/core/TestWatchdog.h"
#include "core/ee/Interpreter/EeInterpOps.h"

#include "SystemBase/CodeCacheReserve.h"
#include "Utilities/GuestFault.h"
#include "Utilities/VirtualMemory.h"
#include "core/base/EeEvents.h"
#include "core/ee/EeOpcodes.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/ee/RecRoutines.h"
#include "x86emitter/HostCpu.h"

namespace
{
using namespace EeWord;

// Guest address where the tests place their programs; jump targets such as base + 8 are computed
// from it.
const u32 base = 0x00100000;

class EeRecProvider : public EeRecTest
{
};

// Stands in for the real code cache reserve. It notes each request and, while refuseAll is set,
// returns null before the base class can map anything, so the recompiler sees every size fail
// however much address space the host has.
class RefusingReserve : public CodeCacheReserve
{
public:
    RefusingReserve() : CodeCacheReserve(L"R5900-32 Recompiler Cache") {}
    void* Reserve(u32 size, void* base, void* bound) override
    {
        // Bytes to megabytes, the unit SetCacheSize takes: a request of 0x4000000 bytes is noted
        // as 64.
        asked.push_back(size >> 20);
        return refuseAll ? nullptr : CodeCacheReserve::Reserve(size, base, bound);
    }
    std::vector<u32> asked;
    bool refuseAll = true;
};

// Puts the recompiler's code cache back as it was for the other tests.
class FreshCache
{
public:
    // The size is read before the release and kept, because a test may set another size or have it
    // halved by failed reserves.
    FreshCache() : m_mb(eeRecompilerCpu.GetCacheSize()) { eeRecompilerCpu.ReleaseMemory(); }
    ~FreshCache()
    {
        // The order matters: drop whatever mapping the test left, put the size back, reserve with
        // that size, and only then reset, which needs the new memory in place.
        eeRecompilerCpu.ReleaseMemory();
        eeRecompilerCpu.SetCacheSize(m_mb);
        eeRecompilerCpu.ReserveMemory();
        eeRecompilerCpu.ResetState();
    }

private:
    u32 m_mb;
};

TEST_F(EeRecProvider, AMissingExtensionIsNamedInBothTexts)
{
    struct Case {
        u32 missing;
        const char* named;
        const char* why;
    };
    const Case cases[] = {
        {x86Feature_SSE2, "SSE2", "SSE2 alone missing"},
        {x86Feature_MMX | x86Feature_SSE, "MMX",
         "the test stops at the first missing one, in the order MMX, SSE, SSE2"},
        {x86Feature_SSE | x86Feature_SSE2, "SSE", "SSE before SSE2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Refills the feature bits from the host, so each case clears its bits from the full set.
        x86Host.QueryCpuid();
        const u32 saved = x86Host.FeatureBits;
        x86Host.FeatureBits &= ~c.missing;
        try {
            eeRecompilerCpu.ReserveMemory();
            ADD_FAILURE() << "no exception";
        } catch (const Exception::HardwareDeficiency& e) {
            EXPECT_EQ(wxString::Format(L"R5900-32 recompiler init failed: %s is not available.", c.named),
                      e.DiagnosticText());
            EXPECT_EQ(
                wxString::Format(L"%s Extensions not found.  The R5900-32 recompiler requires a host CPU "
                                 L"with MMX, SSE, and SSE2 extensions.",
                                 c.named),
                e.UserText());
        }
        // Put back before the next case; with the bits still cleared, later reserves would be
        // refused as well.
        x86Host.FeatureBits = saved;
    }
}

TEST_F(EeRecProvider, TheCacheIsHalvedDownToEightMegabytesThenTheReserveFails)
{
    FreshCache fresh;
    eeRecompilerCpu.SetCacheSize(64);
    // FreshCache has already released the old reserve, so the global pointer can be replaced. This
    // local pointer is kept to read the noted sizes after the exception.
    RefusingReserve* reserve = new RefusingReserve;
    eeRecCodeCache = reserve;
    try {
        eeRecompilerCpu.ReserveMemory();
        ADD_FAILURE() << "no exception";
    } catch (const Exception::OutOfMemory& e) {
        EXPECT_NE(wxString::npos, e.DiagnosticText().find(L"Recompiled code cache could not be mapped."));
    }
    // Starting at 64, each refusal halves the request. After 8 is refused there is no try at 4;
    // the exception comes instead, and the size setting stays at 8.
    EXPECT_EQ((std::vector<u32>{64, 32, 16, 8}), reserve->asked);
    EXPECT_EQ(8u, eeRecompilerCpu.GetCacheSize());
}

TEST_F(EeRecProvider, TheCacheGoesElsewhereWhenItsPreferredBaseIsTaken)
{
    FreshCache fresh;
    // Taken only after FreshCache has released the cache, which may itself have been sitting at
    // this address. One megabyte at the start is enough to keep a larger mapping from beginning
    // there.
    void* const blocker = hostReservePages(reinterpret_cast<void*>(0x30000000), 0x100000);
    // If the host put the blocker elsewhere, the preferred base would still be free and the checks
    // below would prove nothing, so the test stops here.
    ASSERT_EQ(reinterpret_cast<void*>(0x30000000), blocker) << "the test needs the preferred base free";
    eeRecompilerCpu.ReserveMemory();
    ASSERT_NE(nullptr, eeRecCodeCache->GetPtr());
    EXPECT_NE(reinterpret_cast<u8*>(0x30000000), eeRecCodeCache->GetPtr());
    eeRecompilerCpu.ResetState();
    Place(base, {addiu(2, 0, 5), opBreak});
    Start(base);
    EXPECT_EQ(EeRunStop::Break, Run(true).result.stop) << "and runs from there";
    EXPECT_EQ(5u, cpuRegs.gpr[2]._u32[0]);
    // The fixture object releases once more on leaving the scope, so ReleaseMemory has to accept a
    // second call in a row.
    eeRecompilerCpu.ReleaseMemory();
    hostReleasePages(blocker, 0x100000);
}

TEST_F(EeRecProvider, TheStubsComeOutByteForByteAlikeAtEveryReset)
{
    for (const bool checks : {false, true}) {
        SCOPED_TRACE(checks ? "with stack-frame checks" : "without");
        coreConfig.Cpu.Recompiler.StackFrameChecks = checks;
        eeRecompilerCpu.ResetState();
        // A copy is needed because the next reset writes the stubs into the same page.
        std::vector<u8> first(eeRecStubPage, eeRecStubPage + sizeof(eeRecStubPage));
        // Running a block between the two resets lets the comparison also catch stubs that depend
        // on what was compiled or executed before.
        Place(base, {addiu(2, 0, 1), opBreak});
        Start(base);
        Run(true);
        eeRecompilerCpu.ResetState();
        EXPECT_EQ(0, std::memcmp(first.data(), eeRecStubPage, sizeof(eeRecStubPage)));
        // Without the checks the dispatcher starts with its load of pc (MOV eax,[pc]).
        EXPECT_EQ(checks, eeRecStubDispatch[0] != 0xa1);
    }
}

TEST_F(EeRecProvider, AResetDuringARunWaitsForTheNextCompilationAndThenLeavesTheLoop)
{
    // The first block asks for a reset from a host call, as a cache flush from another thread
    // would while translated code runs; the loop after it is compiled after the request.
    Place(base, {opSyscall, nop, j(base + 8), nop});
    Start(base);
    // Row 12 of the SPECIAL table is SYSCALL, the first instruction of the program. Register 3
    // counts the calls, so a final value of 1 shows that the reset did not make the block run
    // again.
    eeOpTable_SPECIAL[12].interpret = [] {
        eeRecompilerCpu.ResetState();
        EXPECT_EQ(1u, eeRecResetPending.load()) << "only the flag while translated code runs";
        ++cpuRegs.gpr[3]._u32[0];
    };
    eeCpu = &eeRecompilerCpu;
    // Empties the log so that the count below sees only the reset lines of this run.
    console.Take();
    {
        TestWatchdog watchdog(20, "the run after a deferred reset");
        eeRecompilerCpu.RunLoop();
    }
    // Without this, a SYSCALL in a later test would still ask for a reset.
    eeOpTable_SPECIAL[12].interpret = EeInterp::SYSCALL;
    int resetLines = 0;
    for (const std::wstring& line : console.Lines())
        resetLines += line == L"EE/vA5900-32 Recompiler Reset";
    EXPECT_EQ(1, resetLines) << "performed once, at the next compilation";
    EXPECT_EQ(0u, eeRecResetPending.load());
    EXPECT_EQ(1u, cpuRegs.gpr[3]._u32[0]);
    EXPECT_EQ(base + 8, cpuRegs.pc) << "the loop ran until the next event test left the run";
    EXPECT_FALSE(eeRecExecuting);
}

// What each host routine called from translated code may throw, and how the run loop ends.
TEST_F(EeRecProvider, ExceptionsFromHostRoutinesLeaveTheLoopAsThemselves)
{
    // arm installs the throwing routine and disarm takes it out again. endsNormally marks the case
    // where RunLoop is expected to return instead of passing the exception on.
    struct Case {
        const char* why;
        void (*arm)();
        void (*disarm)();
        bool endsNormally;
    };
    // Static, so the captureless lambdas below can name it; the unary plus then turns it into the
    // plain function pointer the tables hold.
    static const auto throwRuntime = [] { throw Exception::RuntimeError().SetDiagnosticText(L"test throw"); };
    const Case cases[] = {
        // LUI's row sent through the interpreter's routine, here one that throws.
        {"an interpreted instruction throws",
         [] {
             // Both entries have to change: recompile selects the fallback, and interpret is the
             // routine that the fallback has translated code call.
             eeOpTable_Main[15].recompile = recInterpretFallback;
             eeOpTable_Main[15].interpret = +throwRuntime;
         },
         [] {
             eeOpTable_Main[15].recompile = recLUI;
             eeOpTable_Main[15].interpret = EeInterp::LUI;
         },
         false},
        {"the event test throws", [] { eeEventTestHook = +throwRuntime; }, [] { eeEventTestHook = nullptr; },
         false},
        {"the pre-block hook throws",
         [] { eeRecPreBlockWatch = [](u32) { throw std::runtime_error("hook"); }; }, [] {}, false},
        {"the event test asks the loop to stop",
         [] { eeEventTestHook = [] { throw Exception::ExitCpuExecute(); }; },
         [] { eeEventTestHook = nullptr; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The program jumps back to its own start for ever, so the loop can end only through the
        // armed exception or the watchdog.
        Place(base, {lui(2, 1), addiu(3, 0, 1), j(base), nop});
        Start(base);
        eeCpu = &eeRecompilerCpu;
        coreConfig.Cpu.Recompiler.PreBlockCheckEE = true;
        // Drops blocks compiled in earlier rounds, so the program is translated again with the
        // pre-block check on and with the routines armed just below.
        eeRecompilerCpu.ResetState();
        c.arm();
        bool threw = false;
        try {
            TestWatchdog watchdog(20, c.why);
            eeRecompilerCpu.RunLoop();
        } catch (const Exception::RuntimeError& e) {
            threw = true;
            EXPECT_EQ(L"test throw", e.DiagnosticText());
        } catch (const std::runtime_error& e) {
            threw = true;
            EXPECT_STREQ("hook", e.what());
        }
        c.disarm();
        // The pre-block case has an empty disarm, so its hook is removed here, before the
        // follow-up run could call it.
        eeRecPreBlockWatch = nullptr;
        EXPECT_EQ(!c.endsNormally, threw);
        EXPECT_FALSE(eeRecExecuting);
        // The next run is fine.
        Place(base, {addiu(4, 0, 9), opBreak});
        Start(base);
        EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
        EXPECT_EQ(9u, cpuRegs.gpr[4]._u32[0]);
    }
}

TEST_F(EeRecProvider, AFullConstantPoolEndsTheRunAndTheNextCompilationResets)
{
    // With the fill level at the pool's full size there is no room for another constant, and the
    // request throws instead of writing past the end.
    eeRecConstPoolFill = eeRecConstPoolBytes;
    EXPECT_THROW(recConstPoolGet64(1, 2), Exception::ExitCpuExecute);
    // Close enough to full that the next compilation resets first. The fill level must then be
    // lower than this value, and the block must still run and leave 3 in register 2.
    eeRecConstPoolFill = 0x1ff00;
    Place(base, {addiu(2, 0, 3), opBreak});
    Start(base);
    console.Take();
    eeCpu = &eeRecompilerCpu;
    Run(true);
    const std::vector<std::wstring> lines = console.Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"EE recompiler stack reset"));
    EXPECT_LT(eeRecConstPoolFill, 0x1ff00u);
    EXPECT_EQ(3u, cpuRegs.gpr[2]._u32[0]);
}

} // namespace
