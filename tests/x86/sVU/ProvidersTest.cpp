// The providers' slots, the code caches below 256 MB with their failure, Reset and Shutdown, and
// the program tables: Clear retiring overlapping programs, the retired lists' bound, reuse of a
// retired program whose bytes are back.
#include <sys/mman.h>

#include "SuperVuTestSupport.h"
#include "SystemBase/CodeCacheReserve.h"

namespace
{
using namespace SvuTest;

// Exercises the provider interface of both units and compares its answers with the state in
// svuUnits: the code reserve and its cursor, the program list, the current program for each start
// pc and the retired lists. Reserve builds that state, Reset empties it while keeping the cache,
// Clear moves overlapped programs to a retired list, and Shutdown drops it all. A test may leave a
// unit shut down, because the fixture's SetUp reserves again whenever the reservation count is
// zero.
class SvuProviders : public SvuFixture
{
};

TEST_F(SvuProviders, TheSlotsAnswerAsTheTableSays)
{
    // The check at the end compares the recorder's whole list, so lines left over from setup would
    // break it.
    ConsoleRecorder::Get().Clear();
    for (int unit = 0; unit < 2; ++unit) {
        VuCpuProvider& p = svu(unit);
        EXPECT_STREQ(unit ? "sVU1" : "sVU0", p.ShortName());
        EXPECT_EQ(unit ? L"SuperVU1 Recompiler" : L"SuperVU0 Recompiler", p.DisplayName());
        EXPECT_EQ(0u, p.ReservedQuery());
        EXPECT_EQ(0, p.isInterpreter);
        EXPECT_EQ(unit, p.vuIndex);
        EXPECT_EQ(8u, p.CacheReserveMb());
        p.SetCacheReserveMb(64);
        EXPECT_EQ(8u, p.CacheReserveMb()) << "the size is fixed";
        p.Step();
        p.ResumeXGkick();
    }
    EXPECT_EQ(std::vector<std::wstring>{L"ResumeXGkick() Not implemented!"}, ConsoleRecorder::Get().Lines())
        << "only VU1 warns";
}

TEST_F(SvuProviders, TheCachesLieAtTheirBasesBelow256MbAndASecondReserveKeepsThem)
{
    for (int unit = 0; unit < 2; ++unit) {
        const CodeCacheReserve* reserve = svuUnits[unit].codeReserve;
        ASSERT_NE(nullptr, reserve);
        EXPECT_EQ(svuCacheBase[unit], reinterpret_cast<uptr>(reserve->GetPtr()));
        EXPECT_EQ(svuCacheBytes, reserve->GetReservedBytes());
        // 0x10000000 is 256 MB; a reserve ending exactly there still passes.
        EXPECT_LE(reinterpret_cast<uptr>(reserve->GetPtrEnd()), 0x10000000u);
        EXPECT_EQ(L"SuperVU" + std::to_wstring(unit) + L" Recompiler Cache",
                  reserve->GetName().ToStdWstring());
        svu(unit).Reserve();
        EXPECT_EQ(reserve, svuUnits[unit].codeReserve) << "reserved once";
    }
}

TEST_F(SvuProviders, AUnitWhoseRangeIsTakenThrowsBothTextsAndKeepsNoReserve)
{
    for (int unit = 0; unit < 2; ++unit) {
        // The unit's own mapping has to go first, or the mmap below could not get the range.
        svu(unit).Shutdown();
        void* want = reinterpret_cast<void*>(svuCacheBase[unit]);
        // MAP_FIXED_NOREPLACE never replaces an existing mapping, and PROT_NONE occupies the
        // addresses without making them usable.
        void* taken =
            mmap(want, svuCacheBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASSERT_EQ(want, taken);
        try {
            svu(unit).Reserve();
            ADD_FAILURE() << "unit " << unit << " reserved over a taken range";
        } catch (const Exception::VirtualMemoryMapConflict& e) {
            const std::wstring name = L"SuperVU" + std::to_wstring(unit) + L" Recompiler Cache";
            EXPECT_EQ(L"Virtual memory map failed while reserving '" + name +
                          L"':\nSuperVU failed to allocate virtual memory below 256MB.",
                      e.DiagnosticText().ToStdWstring());
            // The class shows its own notice with the diagnostic; the stored text is superVU's.
            EXPECT_NE(std::wstring::npos, e.UserText().ToStdWstring().find(L"SuperVU failed"));
        }
        EXPECT_EQ(nullptr, svuUnits[unit].codeReserve);
        // SetUp reserves only at a count of zero, so a count left behind by the failed Reserve
        // would leave later tests without a cache.
        EXPECT_EQ(0, svu(unit).reservationCount.load());
        munmap(taken, svuCacheBytes);
        svu(unit).Reserve();
        EXPECT_EQ(svuCacheBase[unit], reinterpret_cast<uptr>(svuUnits[unit].codeReserve->GetPtr()));
    }
}

TEST_F(SvuProviders, ResetEmptiesTheCacheAndShutdownFreesEverythingUntilTheNextReserve)
{
    program(1, 0, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    run(1, svu(1));
    // The reference stays valid across Shutdown and Reserve, which change the pointers inside the
    // entry and not the entry itself.
    SvuUnitTables& t = svuUnits[1];
    EXPECT_GT(t.codeCursor, t.codeReserve->GetPtr());
    EXPECT_EQ(1u, t.programs.size());
    // A nonzero mark, so that the zero read after Reset shows the area was really wiped.
    t.staticArea[0] = 0x1234;
    svu(1).Reset();
    EXPECT_EQ(t.codeReserve->GetPtr(), t.codeCursor);
    EXPECT_TRUE(t.programs.empty());
    EXPECT_EQ(nullptr, t.programByPc[0]);
    EXPECT_EQ(0u, t.staticArea[0]) << "the first 4096 bytes are zeroed";
    svu(1).Shutdown();
    EXPECT_EQ(nullptr, t.codeReserve);
    EXPECT_EQ(nullptr, t.programByPc);
    EXPECT_EQ(nullptr, t.staticArea);
    svu(1).Reserve();
    ASSERT_NE(nullptr, t.codeReserve);
    // The first run moved TPC on; the second must start at pair 0 again to end at 2 pairs x 8
    // bytes = 16.
    VU1.VI[REG_TPC].UL = 0;
    run(1, svu(1));
    EXPECT_EQ(16u, VU1.VI[REG_TPC].UL) << "runs again after Reserve";
}

// A program of the test's own making, current at its start pc, covering [0x100, 0x140).
SvuProgram* handBuilt(int unit)
{
    // The unit's tables hold this raw pointer from here on, so callers must not delete it.
    SvuProgram* p = new SvuProgram;
    p->startPc = 0x100;
    p->code = reinterpret_cast<u8*>(&svuExitProgram);
    p->ranges.push_back({0x100, 0x40, new u8[0x40]()});
    svuUnits[unit].programs.push_back(p);
    // The table has one entry per 8-byte pair: pc 0x100 is entry 32.
    svuUnits[unit].programByPc[0x100 / 8] = p;
    return p;
}

TEST_F(SvuProviders, ClearRetiresTheProgramsItsRangeOverlaps)
{
    struct Row {
        u32 addr, size;
        bool retired;
    };
    // Range ends are exclusive: 0xf8 + 8 = 0x100 only touches the program's start, while size 9
    // becomes 16 and reaches 0x108.
    const Row rows[] = {
        {0x13f, 1, true},  // the range's last byte
        {0xf8, 9, true},   // rounded up to 16 bytes, it reaches 0x100
        {0x120, 0, true},  // size 0 still names its address
        {0x140, 8, false}, // just past the end
        {0xf8, 8, false},  // just before the start
    };
    for (const Row& r : rows) {
        // Drops the previous row's program, so the counts below concern this row alone.
        svu(0).Reset();
        SvuProgram* p = handBuilt(0);
        svu(0).Clear(r.addr, r.size);
        SvuUnitTables& t = svuUnits[0];
        EXPECT_EQ(r.retired ? nullptr : p, t.programByPc[0x100 / 8]) << r.addr << "+" << r.size;
        EXPECT_EQ(r.retired ? 1u : 0u, t.retired[0x100 / 8].size());
        EXPECT_EQ(r.retired ? 0u : 1u, t.programs.size());
    }
}

TEST_F(SvuProviders, TheThirtyFirstRetirementDeletesTheOldest)
{
    std::vector<SvuProgram*> made;
    // Each Clear retires the program just made current, so 31 rounds overfill a list of 30 by one:
    // made[0] goes and made[1] becomes the front.
    for (int i = 0; i < 31; ++i) {
        made.push_back(handBuilt(0));
        svu(0).Clear(0x100, 8);
    }
    const SvuProgramList& list = svuUnits[0].retired[0x100 / 8];
    ASSERT_EQ(30u, list.size());
    // made[0] is already deleted here, so its pointer must not be followed.
    EXPECT_EQ(made[1], list.front());
    EXPECT_EQ(made[30], list.back());
}

TEST_F(SvuProviders, TheSameBytesWrittenAgainReuseTheRetiredProgramAndOneChangedByteCompiles)
{
    const std::vector<Pair> prog = {pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())};
    program(1, 0x100, prog);
    VU1.VI[REG_TPC].UL = 0x100;
    run(1, svu(1));
    const u32 compiles = svuCompileCount;
    u8* const cursor = svuUnits[1].codeCursor;
    // The helper also calls Clear over the 24 bytes it wrote, which retires the program although
    // no byte differs.
    program(1, 0x100, prog);
    EXPECT_EQ(nullptr, svuUnits[1].programByPc[0x100 / 8]) << "retired by the write";
    VU1.VI[REG_TPC].UL = 0x100;
    run(1, svu(1));
    EXPECT_EQ(compiles, svuCompileCount);
    // An unmoved cursor shows that no new code was emitted.
    EXPECT_EQ(cursor, svuUnits[1].codeCursor);
    EXPECT_EQ(0x118u, VU1.VI[REG_TPC].UL);
    EXPECT_NE(nullptr, svuUnits[1].programByPc[0x100 / 8]) << "current again";

    // Writes micro memory directly, so the Clear that the helper would have made must follow by
    // hand; one byte is enough to overlap the program.
    VuTestProgram::micro[1][0x108] ^= 1; // a lower word of the program
    svu(1).Clear(0x108, 1);
    VU1.VI[REG_TPC].UL = 0x100;
    run(1, svu(1));
    EXPECT_EQ(compiles + 1, svuCompileCount);
    EXPECT_GT(svuUnits[1].codeCursor, cursor);
}
} // namespace
