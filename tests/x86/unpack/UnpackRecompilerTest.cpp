// The unpack recompiler: its two code reserves as the kernel maps them, the cache's reset,
// limit and release, key sharing, the fit test, and the compiled programs against the
// interpreter and the scalar model over seeded random shapes, with SSE4.1 and without.
#include <gtest/gtest.h>

#include <random>

#include "tests/core/MtvuQueued.h"
#include "EmitterTestSupport.h"
#include "ProcMaps.h"
#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "UnpackTestSupport.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifDma.h"
#include "x86/unpack/VifUnpackRecompiler.h"
#include "x86emitter/HostCpu.h"

namespace
{
// Runs unpack shapes through the recompiler and checks VU memory, row, position and cycle against
// a scalar model, along with the life of the two code caches. The fixture reserves and resets both
// caches and selects the recompiler before each test. Run then fills memory and source from a
// generator, lets the model work on a copy and executes the shape; ExpectModel compares the two
// outcomes, so it has to follow Run directly. RandomShapes adds an interpreted pass by hiding the
// code reserve. Tests that change shared caches, configuration or targets put them back for the
// tests after them.
const int formats[13] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15};
// Indexed by unit. At 8 MB each the ranges cannot overlap: the first ends at 0x36800000, below the
// second's start at 0x38000000.
const uptr preferred[2] = {0x36000000, 0x38000000};
const u32 reserveBytes = 8u << 20;

struct Source {
    // The 64 bytes past vifPartialBufferBytes leave room for the eight extra words, 32 bytes, that
    // Run hands over behind the shape's data.
    alignas(16) u8 bytes[vifPartialBufferBytes + 64];
};

// Adds up the counts of all buckets. A released cache has no bucket array and counts as 0, so this
// may be called after a release.
u32 programsInCache(int unit)
{
    const VifUnpackCache& cache = vifUnpackCache(unit);
    if (!cache.buckets) return 0;
    u32 n = 0;
    for (u32 b = 0; b < vifBucketCount; ++b)
        n += cache.buckets[b].count;
    return n;
}

// Tests the half-open range from GetPtr to GetPtrEnd, so the end address itself is outside.
// Without a reserve the answer is false.
bool inReserve(int unit, u32 address)
{
    const CodeCacheReserve* r = vifUnpackCache(unit).codeReserve;
    const uptr a = address;
    return r && a >= reinterpret_cast<uptr>(r->GetPtr()) && a < reinterpret_cast<uptr>(r->GetPtrEnd());
}

// Whether each preferred address was free when the process first looked: only then must the
// reserve sit there.
bool preferredWasFree[2] = {protectionAt(atAddress(preferred[0])).empty(),
                            protectionAt(atAddress(preferred[1])).empty()};

// Gives each test two reserved, empty caches and the recompiler as the unpack engine. Program
// counts in the tests rely on that empty start.
class UnpackRecompiler : public UnpackFixture
{
protected:
    void SetUp() override
    {
        UnpackFixture::SetUp();
        for (int unit = 0; unit < 2; ++unit) {
            // The reserve has to exist before the reset, which sets the write position to the
            // reserve's first byte.
            vifUnpackCacheReserve(unit);
            vifUnpackCacheReset(unit);
        }
        vifUnpackEngine = &vifUnpackRecompilerEngine;
    }

    // The shape's unpack through the command processor's two phases, with the VU memory and
    // source filled from rng; returns the model's result and leaves its memory in expectMem.
    UnpackOracle::Result Run(const UnpackOracle::Shape& s, std::mt19937& rng, std::vector<u8>& expectMem)
    {
        // Static because of its size; every call refills all of it, so no bytes of an earlier
        // shape remain.
        static Source src;
        for (u8& b : src.bytes)
            b = static_cast<u8>(rng());
        u8* vu = Data(s.unit);
        for (u32 i = 0; i < DataBytes(s.unit); ++i)
            vu[i] = static_cast<u8>(rng());
        // The copy is taken before the shape runs, because model and unpack must start from the
        // same memory: quadwords that are skipped or masked keep their old bytes and are compared
        // too.
        expectMem.assign(vu, vu + DataBytes(s.unit));
        const UnpackOracle::Result expect = UnpackOracle::run(s, src.bytes, expectMem.data());
        // The bytes the model read are rounded up to whole words and eight words are added: 27
        // bytes give 7 + 8 = 15 words. The unpack must stop by itself before the surplus.
        RunShape(s, src.bytes, {(expect.bytesRead + 3) / 4 + 8});
        return expect;
    }

    // Compares the unit's present state with the model's, so nothing may touch the unit between
    // Run and this call. A failed ASSERT leaves only this function; a caller that should stop as
    // well must ask HasFailure, as RunSeeded does.
    void ExpectModel(const UnpackOracle::Shape& s, const UnpackOracle::Result& expect,
                     const std::vector<u8>& expectMem, const std::string& what)
    {
        const VifState& vif = vifState(s.unit);
        ASSERT_EQ(0, std::memcmp(expectMem.data(), Data(s.unit), DataBytes(s.unit))) << what << ": VU memory";
        ASSERT_EQ(0, std::memcmp(expect.row, vif.row, 16)) << what << ": row";
        ASSERT_EQ(expect.dataPos, vif.dataPos) << what;
        ASSERT_EQ(expect.cycle, vif.cycle) << what;
        // NUM counts down to 0 when the command has written everything; a rest here means an
        // unpack that stopped early.
        ASSERT_EQ(0u, vifRegs(s.unit).num) << what;
        ASSERT_TRUE(GuardsIntact(s.unit)) << what;
    }
};
} // namespace

// ---------------------------------------------------------------------------------------
// The reserves

TEST_F(UnpackRecompiler, BothReservesAreMappedAtTheirAddressesAndRunTheirPrograms)
{
    std::mt19937 rng(7);
    for (int unit = 0; unit < 2; ++unit) {
        const CodeCacheReserve* r = vifUnpackCache(unit).codeReserve;
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(wxString::Format(L"VIF%d Unpack Recompiler Cache", unit), r->GetName());
        EXPECT_EQ(reserveBytes, r->GetReservedBytes());
        if (preferredWasFree[unit]) {
            EXPECT_EQ(preferred[unit], reinterpret_cast<uptr>(r->GetPtr()));
        }
        // Reserved with no access, and the whole 8 MB of it.
        EXPECT_EQ("---p", protectionAt(r->GetPtr() + reserveBytes / 2));
        // The last byte is looked up too, since a mapping shorter than the reserve's stated size
        // could still pass the check in its middle.
        EXPECT_FALSE(protectionAt(r->GetPtr() + reserveBytes - 1).empty());
        // This must come before the first Run: compiling touches the pages and commits them.
        EXPECT_EQ(0u, r->GetCommittedPages());

        UnpackOracle::Shape s;
        s.unit = unit;
        s.vnvl = 13;
        s.num = 20;
        s.addr = 8;
        std::vector<u8> expectMem;
        const UnpackOracle::Result expect = Run(s, rng, expectMem);
        ExpectModel(s, expect, expectMem, "first unpack");
        ASSERT_EQ(1u, programsInCache(unit));
        // The cache's key still describes the latest unpack, so its program field is the address
        // of the code just compiled.
        const u32 program = vifUnpackCache(unit).key.program;
        EXPECT_TRUE(inReserve(unit, program));
        // Committed on first touch, read-write-execute.
        EXPECT_EQ("rwxp", protectionAt(atAddress(program)));
        EXPECT_GT(r->GetCommittedPages(), 0u);
    }
}

TEST_F(UnpackRecompiler, ATakenPreferredAddressPutsTheReserveElsewhere)
{
    // The fixture's own reserve may sit at the preferred address, so it has to go before the test
    // can occupy that range.
    vifUnpackCacheRelease(0);
    {
        // Covers the full 8 MB, so the reserve cannot be placed at the preferred address while
        // this mapping lives.
        TestMapping taken(preferred[0], reserveBytes, PROT_NONE);
        if (!taken.IsMapped()) GTEST_SKIP() << "0x36000000 is in use";
        vifUnpackCacheReserve(0);
        vifUnpackCacheReset(0);
        const CodeCacheReserve* r = vifUnpackCache(0).codeReserve;
        ASSERT_NE(nullptr, r->GetPtr());
        EXPECT_NE(preferred[0], reinterpret_cast<uptr>(r->GetPtr()));

        std::mt19937 rng(8);
        UnpackOracle::Shape s;
        s.vnvl = 0;
        s.num = 9;
        std::vector<u8> expectMem;
        const UnpackOracle::Result expect = Run(s, rng, expectMem);
        ExpectModel(s, expect, expectMem, "elsewhere");
        EXPECT_TRUE(inReserve(0, vifUnpackCache(0).key.program));
        // Released while the range is still taken, so that the reserve made after this block is a
        // new one and can get the preferred address again.
        vifUnpackCacheRelease(0);
    }
    vifUnpackCacheReserve(0);
    if (preferredWasFree[0]) {
        EXPECT_EQ(preferred[0], reinterpret_cast<uptr>(vifUnpackCache(0).codeReserve->GetPtr()));
    }
}

TEST_F(UnpackRecompiler, ResetDecommitsAndForgetsEveryProgram)
{
    std::mt19937 rng(9);
    for (int unit = 0; unit < 2; ++unit) {
        // NUM is part of the key, so the values 1 to 5 give five separate programs.
        for (u32 num = 1; num <= 5; ++num) {
            UnpackOracle::Shape s;
            s.unit = unit;
            s.vnvl = 12;
            s.num = num;
            std::vector<u8> expectMem;
            Run(s, rng, expectMem);
        }
        ASSERT_EQ(5u, programsInCache(unit));
        VifUnpackCache& cache = vifUnpackCache(unit);
        const u32 program = cache.key.program;
        // A planted value: the reset must bring it to 0, which the check below could not show if
        // the field were 0 already.
        cache.programCount = 77;
        vifUnpackCacheReset(unit);
        EXPECT_EQ(0u, programsInCache(unit));
        EXPECT_EQ(0u, cache.programCount);
        EXPECT_EQ(0u, cache.codeReserve->GetCommittedPages());
        EXPECT_EQ("---p", protectionAt(atAddress(program))) << "the code is given back";
        EXPECT_EQ(cache.codeReserve->GetPtr(), cache.writePos);

        // The next unpack compiles again from the reserve's start.
        UnpackOracle::Shape s;
        s.unit = unit;
        s.vnvl = 12;
        s.num = 5;
        std::vector<u8> expectMem;
        const UnpackOracle::Result expect = Run(s, rng, expectMem);
        ExpectModel(s, expect, expectMem, "after the reset");
        // The first program after a reset starts exactly at the reserve's base, which shows that
        // the write position was really used and not just set.
        EXPECT_EQ(reinterpret_cast<uptr>(cache.codeReserve->GetPtr()), cache.key.program);
    }
}

TEST_F(UnpackRecompiler, ReleaseGivesTheRangeBackAndAReserveAgainWorks)
{
    // Kept in a local because the release clears codeReserve, and the address is needed afterwards
    // to see that nothing is mapped there.
    const u8* base = vifUnpackCache(1).codeReserve->GetPtr();
    vifUnpackCacheRelease(1);
    EXPECT_EQ(nullptr, vifUnpackCache(1).codeReserve);
    EXPECT_EQ(nullptr, vifUnpackCache(1).buckets);
    EXPECT_TRUE(protectionAt(base).empty());

    // Without a reserve the interpreter runs the unpack.
    std::mt19937 rng(10);
    UnpackOracle::Shape s;
    s.unit = 1;
    s.vnvl = 14;
    s.num = 30;
    std::vector<u8> expectMem;
    // The null codeReserve selects the interpreter, and the result must still be the model's.
    UnpackOracle::Result expect = Run(s, rng, expectMem);
    ExpectModel(s, expect, expectMem, "interpreted");

    vifUnpackCacheReserve(1);
    vifUnpackCacheReset(1);
    expect = Run(s, rng, expectMem);
    ExpectModel(s, expect, expectMem, "compiled again");
    EXPECT_TRUE(inReserve(1, vifUnpackCache(1).key.program));
}

// A reserve of 1 MB fills up: the compile that starts past its limit resets the cache (the
// code is decommitted) and the unpack runs the program compiled fresh at the start.
TEST_F(UnpackRecompiler, ACacheAtItsLimitResetsAndRunsTheFreshProgram)
{
    vifUnpackCacheRelease(0);
    // The size takes effect when the reserve is made, so it is set between the release and the new
    // reserve.
    vifUnpackCache(0).reserveSizeMb = 1;
    vifUnpackCacheReserve(0);
    vifUnpackCacheReset(0);
    VifUnpackCache& cache = vifUnpackCache(0);
    const u8* start = cache.codeReserve->GetPtr();
    ASSERT_EQ(1u << 20, cache.codeReserve->GetReservedBytes());

    std::mt19937 rng(11);
    bool reset = false;
    u32 compiled = 0, committedBefore = 0;
    // Each i gives a shape not seen before, so every pass compiles. The format changes fastest,
    // then NUM, and masking starts at 13 * 256 = 3328. For i = 40 the format is formats[1] = 1 and
    // NUM is 1 + 3 = 4.
    for (int i = 0; i < 4000 && !reset; ++i) {
        UnpackOracle::Shape s;
        s.vnvl = formats[i % 13];
        s.num = 1 + (i / 13) % 256;
        s.masked = (i / (13 * 256)) & 1;
        s.mask = 0xe4e4e4e4;
        // Position and page count are read before the run, since a reset inside it replaces both.
        const u8* before = cache.writePos;
        committedBefore = cache.codeReserve->GetCommittedPages();
        std::vector<u8> expectMem;
        const UnpackOracle::Result expect = Run(s, rng, expectMem);
        ExpectModel(s, expect, expectMem, "shape " + std::to_string(i));
        ++compiled;
        // Compiling moves the write position forward, so a lower value than before can only come
        // from a reset during this run.
        if (cache.writePos < before) {
            reset = true;
            // The limit lies vifCacheLimitMargin bytes before the reserve's end and is tested
            // where a compile starts, so the old position must already be past it.
            EXPECT_GT(before, cache.codeReserve->GetPtrEnd() - vifCacheLimitMargin);
            EXPECT_EQ(1u, programsInCache(0)) << "only the triggering unpack's program";
            EXPECT_EQ(reinterpret_cast<uptr>(start), cache.key.program);
            EXPECT_LT(cache.codeReserve->GetCommittedPages(), committedBefore) << "decommitted";
        }
    }
    EXPECT_TRUE(reset) << "after " << compiled << " programs";

    // Puts the 8 MB reserve back; later tests look at its size and address.
    vifUnpackCacheRelease(0);
    vifUnpackCache(0).reserveSizeMb = 8;
    vifUnpackCacheReserve(0);
}

// In MTVU mode VIF1's programs belong to the VU1 thread: a reset from the core thread waits
// for it to be idle; VIF0's does not.
TEST_F(UnpackRecompiler, ResetOfVif1InMtvuModeWaitsForTheVu1Thread)
{
    // The whole configuration is copied and written back at the end, as other tests read the same
    // global.
    const CoreConfig saved = coreConfig;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    int waits = MtvuQueued::waitIdleCalls;
    vifUnpackCacheReset(0);
    EXPECT_EQ(waits, MtvuQueued::waitIdleCalls);
    vifUnpackCacheReset(1);
    EXPECT_EQ(waits + 1, MtvuQueued::waitIdleCalls);
    // The same unit with the thread switched off must not raise the count: the mode decides about
    // the wait, not the unit alone.
    coreConfig.Speedhacks.vuThread = false;
    waits = MtvuQueued::waitIdleCalls;
    vifUnpackCacheReset(1);
    EXPECT_EQ(waits, MtvuQueued::waitIdleCalls);
    coreConfig = saved;
}

TEST_F(UnpackRecompiler, VifResetEmptiesTheCacheAndThePartialBuffer)
{
    std::mt19937 rng(12);
    for (int unit = 0; unit < 2; ++unit) {
        UnpackOracle::Shape s;
        s.unit = unit;
        s.num = 4;
        std::vector<u8> expectMem;
        Run(s, rng, expectMem);
        ASSERT_EQ(1u, programsInCache(unit));
        // These three fields get values a reset must replace: a filled partial buffer, a byte in
        // it, and a unit number that is wrong for both units.
        vifUnpackCache(unit).partialBytes = 32;
        vifUnpackCache(unit).partialBuffer[5] = 1;
        vifUnpackCache(unit).unit = 9;
        if (unit)
            vif1ClearState();
        else
            vif0ClearState();
        const VifUnpackCache& cache = vifUnpackCache(unit);
        EXPECT_EQ(0u, programsInCache(unit));
        EXPECT_EQ(0u, cache.codeReserve->GetCommittedPages());
        EXPECT_EQ(0u, cache.partialBytes);
        EXPECT_EQ(0u, cache.partialBuffer[5]);
        // The reset restores the cache's own index rather than clearing it, so VIF1's must come
        // back as 1.
        EXPECT_EQ(u32(unit), cache.unit);
        const VifState zero{};
        // The whole structure is compared with a zeroed one, so a field added to VifState is
        // covered as well.
        EXPECT_EQ(0, std::memcmp(&zero, &vifState(unit), sizeof(zero)));
    }
}

// ---------------------------------------------------------------------------------------
// Compiled programs against the interpreter and the model

namespace
{
// Builds on the fixture to run each shape twice, interpreted and compiled, and to draw shapes from
// a seed.
struct RandomShapes : UnpackRecompiler {
    // Runs the shape once with the unit's reserve hidden (the interpreter) and once compiled,
    // from the same memory and source; both must give the model's memory, row, position and
    // cycle. Answers whether the compiled program ran (its writes fit).
    bool Compare(const UnpackOracle::Shape& s, u32 seed, const std::string& what)
    {
        VifUnpackCache& cache = vifUnpackCache(s.unit);
        std::vector<u8> expectMem;
        CodeCacheReserve* reserve = cache.codeReserve;
        // Only the pointer is hidden; the programs and buckets stay. It must be put back before
        // the second Run, which would otherwise be interpreted too.
        cache.codeReserve = nullptr;
        std::mt19937 interpRng(seed);
        const UnpackOracle::Result expect = Run(s, interpRng, expectMem);
        cache.codeReserve = reserve;
        ExpectModel(s, expect, expectMem, what + " interpreted");
        const u32 before = programsInCache(s.unit);
        // The same seed again produces the same memory and source, so the model's first result
        // serves for both passes.
        std::mt19937 compiledRng(seed);
        Run(s, compiledRng, expectMem);
        ExpectModel(s, expect, expectMem, what + " compiled");
        // This holds for shapes that do not fit as well: their program is compiled even though the
        // interpreter does the writing.
        EXPECT_TRUE(inReserve(s.unit, cache.key.program)) << what;
        // A key met before adds nothing and a new one adds one program; a cache reset in between
        // can lower the count.
        EXPECT_LE(programsInCache(s.unit), before + 1) << what;
        // The memory size is a power of two, so the mask wraps the byte offset into it. Offset
        // plus span may equal the size: with 4096 bytes, 4016 + 80 fits and 4032 + 80 does not.
        const u32 offset = s.addr * 16 & (DataBytes(s.unit) - 1);
        return offset + vifUnpackSpanBytes(s.num, s.cl, s.wl) <= DataBytes(s.unit);
    }

    // Everything follows from the seed, so a failing trial can be repeated. The order of the draws
    // is part of that: one more or one fewer changes all later shapes.
    void RunSeeded(u32 seed, int trials)
    {
        std::mt19937 rng(seed);
        int compiledRuns = 0;
        for (int t = 0; t < trials; ++t) {
            UnpackOracle::Shape s;
            s.unit = rng() & 1;
            s.vnvl = formats[rng() % 13];
            s.usn = rng() & 1;
            s.masked = rng() & 1;
            s.mode = rng() % 4;
            // CL/WL 0-5 with WL = 0 only together with CL = 0 (anything else ends the command).
            s.wl = rng() % 6;
            s.cl = s.wl == 0 ? 0 : rng() % 6;
            const u32 numPick = rng() % 4;
            // A quarter of the shapes use the largest NUM, 256, a quarter use 1 to 4, and the rest
            // spread over 1 to 256.
            s.num = numPick == 0 ? 256 : numPick == 1 ? 1 + rng() % 4 : 1 + rng() % 256;
            // Addresses are quadwords: 256 of them in VIF0's memory and 1024 in VIF1's, so a start
            // near the end also brings up the wrapping case.
            s.addr = rng() % (s.unit ? 1024 : 256);
            s.mask = rng();
            for (int i = 0; i < 4; ++i)
                s.row[i] = rng(), s.col[i] = rng();
            const std::string what = "trial " + std::to_string(t) + " unit " + std::to_string(s.unit) +
                                     " vn/vl " + std::to_string(s.vnvl) + " usn " + std::to_string(s.usn) +
                                     " m " + std::to_string(s.masked) + " mode " + std::to_string(s.mode) +
                                     " CL/WL " + std::to_string(s.cl) + "/" + std::to_string(s.wl) + " num " +
                                     std::to_string(s.num) + " addr " + std::to_string(s.addr);
            // Compare answers true for a shape that fits, which adds 1 here.
            compiledRuns += Compare(s, rng(), what);
            // Stops at the first bad trial, so its description is not buried under the failures
            // that would follow.
            if (HasFatalFailure() || HasFailure()) return;
        }
        // Most random destinations leave room: the compiled path did the bulk of the work.
        EXPECT_GT(compiledRuns, trials / 2);
    }
};
} // namespace

TEST_F(RandomShapes, CompiledProgramsMatchTheInterpreterWithSse41)
{
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    RunSeeded(20261227, 3000);
}

TEST_F(RandomShapes, CompiledProgramsMatchTheInterpreterWithoutSse41)
{
    ScopedHostWithout host(x86Feature_SSE41);
    // The programs of the other host are not this one's.
    vifUnpackCacheReset(0);
    vifUnpackCacheReset(1);
    RunSeeded(4242, 3000);
    // The SSE2 programs go before the scope of host ends, so none is found by an unpack that runs
    // with the full feature bits.
    vifUnpackCacheReset(0);
    vifUnpackCacheReset(1);
}

// ---------------------------------------------------------------------------------------
// Keys, the fit test and the shapes that matter

TEST_F(UnpackRecompiler, KeysShareAProgramOnlyWhereTheCodeIsTheSame)
{
    struct Case {
        const char* why;
        void (*change)(UnpackOracle::Shape&);
        bool masked;
        u32 cl, wl;
        // Programs in the cache after both runs: 1 when the changed shape found the first program,
        // 2 when it needed its own.
        u32 programs;
    };
    // MASK enters the key when the unpack is masked, or when WL is above CL and quadwords are
    // filled, as with 1/2. Unmasked skipping, as with 4/2, leaves it out. The WL case goes from
    // 4/2 to 4/3 and so stays a skipping one.
    const Case cases[] = {
        {"ADDR only", [](UnpackOracle::Shape& s) { s.addr = 40; }, false, 1, 1, 1},
        {"MASK only, unmasked skipping", [](UnpackOracle::Shape& s) { s.mask = 0x5555; }, false, 4, 2, 1},
        {"MASK only, masked", [](UnpackOracle::Shape& s) { s.mask = 0x5555; }, true, 1, 1, 2},
        {"MASK only, filling", [](UnpackOracle::Shape& s) { s.mask = 0x5555; }, false, 1, 2, 2},
        {"MODE", [](UnpackOracle::Shape& s) { s.mode = 1; }, false, 1, 1, 2},
        {"NUM", [](UnpackOracle::Shape& s) { s.num = 7; }, false, 1, 1, 2},
        {"USN", [](UnpackOracle::Shape& s) { s.usn = true; }, false, 1, 1, 2},
        {"WL", [](UnpackOracle::Shape& s) { s.wl = 3; }, false, 4, 2, 2},
    };
    std::mt19937 rng(13);
    for (const Case& c : cases) {
        // Emptied for each case, so the count holds nothing from the case before.
        vifUnpackCacheReset(1);
        UnpackOracle::Shape s;
        s.unit = 1;
        s.vnvl = 5;
        s.num = 6;
        s.masked = c.masked;
        s.mask = 0xe4e4e4e4;
        s.cl = c.cl;
        s.wl = c.wl;
        std::vector<u8> expectMem;
        UnpackOracle::Result expect = Run(s, rng, expectMem);
        ExpectModel(s, expect, expectMem, c.why);
        c.change(s);
        expect = Run(s, rng, expectMem);
        ExpectModel(s, expect, expectMem, c.why);
        EXPECT_EQ(c.programs, programsInCache(1)) << c.why;
    }
}

TEST_F(UnpackRecompiler, AnUnpackWhoseGapPassesTheEndRunsTheWrappingInterpreter)
{
    // NUM 3, CL 4, WL 2 from VIF0's fourth-last quadword: 252 and 253 written, 254 and 255
    // skipped, the third quadword wraps to 0. Its program would write past the end.
    std::mt19937 rng(14);
    UnpackOracle::Shape s;
    s.vnvl = 12;
    s.num = 3;
    s.cl = 4;
    s.wl = 2;
    s.addr = 252;
    // The three quadwords land at offsets 0, 1 and 4, so the span is 5 * 16 = 80 bytes. From 252 *
    // 16 = 4032 it would end at 4112, past the 4096 of VIF0.
    EXPECT_EQ(80u, vifUnpackSpanBytes(3, 4, 2));
    std::vector<u8> expectMem;
    const UnpackOracle::Result expect = Run(s, rng, expectMem);
    ExpectModel(s, expect, expectMem, "wrapping");
    EXPECT_EQ(1u, programsInCache(0)) << "compiled all the same";
    EXPECT_EQ(0, std::memcmp(expectMem.data(), Data(0), 16)) << "quadword 0 holds the third vector";

    // One quadword earlier the span ends exactly at the end: it fits.
    EXPECT_EQ(0x1000u, 251 * 16 + vifUnpackSpanBytes(3, 4, 2));
    s.addr = 251;
    const UnpackOracle::Result fits = Run(s, rng, expectMem);
    ExpectModel(s, fits, expectMem, "fitting");
}

TEST_F(UnpackRecompiler, DifferenceModeLeavesTheFinalRow)
{
    UnpackOracle::Shape s;
    s.vnvl = 0;
    s.num = 3;
    s.mode = 2;
    const u32 row[4] = {1, 2, 3, 4};
    std::memcpy(s.row, row, 16);
    Begin(s);
    const u32 data[3] = {1, 1, 1};
    Block(0, data, 3);
    const u32* q = reinterpret_cast<const u32*>(Data(0));
    // Each word goes to all four lanes and is added to the row, and the sum is both written and
    // kept as the new row: 1, 2, 3, 4 becomes 2, 3, 4, 5, then 3, 4, 5, 6, then 4, 5, 6, 7.
    const u32 expect[12] = {2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6, 7};
    EXPECT_EQ(0, std::memcmp(expect, q, sizeof(expect)));
    const u32 finalRow[4] = {4, 5, 6, 7};
    EXPECT_EQ(0, std::memcmp(finalRow, vifState(0).row, 16));
    EXPECT_EQ(1u, programsInCache(0));
}

TEST_F(UnpackRecompiler, CycleZeroWritesNumConsecutiveQuadwords)
{
    // CL = WL = 0, the reset values of CYCLE; masked, so that the cycle row shows: row 0's mask
    // takes the row in x for every quadword.
    UnpackOracle::Shape s;
    s.unit = 1;
    s.vnvl = 12;
    s.num = 5;
    s.cl = s.wl = 0;
    s.masked = true;
    // The low byte 0x01 picks the row for x and data for y, z and w. The other cycle rows are
    // 0xff, which protects all lanes, so a cycle that moved on from row 0 would leave x unwritten.
    s.mask = 0xffffff01;
    s.row[0] = 0xabcd;
    std::mt19937 rng(15);
    std::vector<u8> expectMem;
    const UnpackOracle::Result expect = Run(s, rng, expectMem);
    ExpectModel(s, expect, expectMem, "CL = WL = 0");
    for (int q = 0; q < 5; ++q)
        EXPECT_EQ(0xabcdu, reinterpret_cast<const u32*>(Data(1))[4 * q]) << q;
    // Five consecutive quadwords of 16 bytes.
    EXPECT_EQ(80u, vifState(1).dataPos);
}

TEST_F(UnpackRecompiler, CodesThatAreNoFormatCompileNothingAndWriteNothing)
{
    std::mt19937 rng(16);
    // Two of the codes that the formats table leaves out.
    for (int vnvl : {3, 11}) {
        UnpackOracle::Shape s;
        s.vnvl = vnvl;
        s.num = 4;
        for (u32 i = 0; i < DataBytes(0); ++i)
            Data(0)[i] = static_cast<u8>(rng());
        const std::vector<u8> before(Data(0), Data(0) + DataBytes(0));
        Begin(s);
        // Checked straight after Begin, with no data sent: the command has to end at its code and
        // not wait for words.
        EXPECT_EQ(0u, vifState(0).curCmd);
        EXPECT_EQ(0, std::memcmp(before.data(), Data(0), DataBytes(0)));
        EXPECT_EQ(0u, programsInCache(0));
    }
}

// An EE write of CYCLE while the unpack waits for data can leave WL = 0 with CL != 0: the data
// phase ends the command without compiling or writing anything.
TEST_F(UnpackRecompiler, ACycleWithWlZeroWrittenDuringTheWaitEndsTheCommand)
{
    UnpackOracle::Shape s;
    s.unit = 1;
    s.vnvl = 12;
    s.num = 8;
    Begin(s);
    // NUM 8 of V4-32 needs 8 * 4 = 32 words; the first block brings one vector and the second the
    // other 28.
    const u32 words[32] = {};
    ASSERT_EQ(4u, Block(1, words, 4));
    // Filled after the first block, so whatever differs from 0x11 at the end was written by the
    // second.
    std::memset(Data(1), 0x11, DataBytes(1));
    vifRegs(1).cycle = 0x0001; // CL 1, WL 0
    EXPECT_EQ(0u, Block(1, words + 4, 28));
    EXPECT_EQ(0u, vifState(1).curCmd);
    EXPECT_EQ(0u, vifState(1).phase);
    EXPECT_EQ(0u, vifRegs(1).num);
    EXPECT_EQ(0u, programsInCache(1));
    for (u32 i = 0; i < DataBytes(1); ++i)
        ASSERT_EQ(0x11, Data(1)[i]) << i;
}

// The VU1 thread's unpack runs on that thread's copies of VIF1's state and registers: the
// program it compiles reads and writes back that copy's row.
TEST_F(UnpackRecompiler, TheVu1ThreadsUnpackUsesItsOwnCopies)
{
    static VifState threadState;
    static VifRegisterBlock threadRegs;
    // The target is global, so it is put back straight after the unpack, before the checks.
    const VifUnpackTarget saved = vifUnpackTargets[1];
    vifUnpackTargets[1] = {&threadState, &threadRegs};
    vifUnpackCacheReset(1);

    UnpackOracle::Shape s;
    s.unit = 1;
    s.vnvl = 1; // S-16
    s.num = 10;
    s.mode = 2;
    s.addr = 100;
    for (int i = 0; i < 4; ++i)
        s.row[i] = 1000 * i;
    threadState = VifState();
    std::memcpy(threadState.row, s.row, 16);
    // 0x60 is UNPACK and the low four bits are the format, here 1 for S-16.
    threadState.curCmd = 0x61;
    threadState.dataPos = s.addr * 16;
    threadRegs = VifRegisterBlock();
    // CL is the low byte and WL the next, so both are 1. The command processor is bypassed here,
    // and state and registers must be filled by hand to match the shape.
    threadRegs.cycle = 0x0101;
    threadRegs.mode = 2;
    threadRegs.num = 10;
    // A marker in the core thread's row, which the accumulating mode would overwrite if the
    // program used the wrong copy.
    vif1State.row[0] = 0x5a5a;

    std::mt19937 rng(17);
    // Ten S-16 values take 20 bytes, well within the 64.
    alignas(16) static u8 src[64];
    for (u8& b : src)
        b = static_cast<u8>(rng());
    std::vector<u8> expectMem(Data(1), Data(1) + DataBytes(1));
    const UnpackOracle::Result expect = UnpackOracle::run(s, src, expectMem.data());
    vifUnpackRecompiled(threadRegs, src);
    vifUnpackTargets[1] = saved;

    EXPECT_EQ(0, std::memcmp(expectMem.data(), Data(1), DataBytes(1)));
    EXPECT_EQ(0, std::memcmp(expect.row, threadState.row, 16));
    EXPECT_EQ(0x5a5au, vif1State.row[0]) << "the core thread's row is not the thread's";
    EXPECT_EQ(expect.dataPos, threadState.dataPos);
    EXPECT_EQ(0u, threadRegs.num);
    EXPECT_EQ(1u, programsInCache(1));
    // The program just compiled works on threadState's row, so it must not stay for an unpack that
    // uses VIF1's own state.
    vifUnpackCacheReset(1);
}

TEST_F(UnpackRecompiler, DiagnosticsOfBucketsRowWriteBackAndTheCacheLimit)
{
    const bool savedDiag = diagConsoleEnabled;
    diagConsoleEnabled = true;
    ConsoleLineRecorder recorder;
    std::mt19937 rng(18);
    // Counts recorded lines that contain the text, so a message can be looked for by its beginning
    // alone.
    auto count = [&](const std::wstring& text) {
        int n = 0;
        for (const RecordedLine& line : recorder.Lines())
            n += line.text.find(text) != std::wstring::npos;
        return n;
    };

    // Five programs in bucket 0x0506 (NUM 6, V2-16): the fifth compile finds four there.
    UnpackOracle::Shape s;
    s.unit = 1;
    s.vnvl = 5;
    s.num = 6;
    std::vector<u8> expectMem;
    // MODE is in the key but does not choose the bucket, so these four programs share one.
    for (u32 mode : {0u, 1u, 2u, 3u}) {
        s.mode = mode;
        Run(s, rng, expectMem);
    }
    EXPECT_EQ(0, count(L"recVifUnpk: Bucket"));
    EXPECT_EQ(1, count(L"nVif: writing back row reg! [doMode = 2]")) << "difference mode only";
    // Mode 0 has been compiled already; the new CL makes this a fifth key in the same bucket.
    s.mode = 0;
    s.cl = 2;
    Run(s, rng, expectMem);
    EXPECT_EQ(1, count(L"recVifUnpk: Bucket 0x0506 has 4 micro-programs"));

    // A write position past the limit: the reset line names it and the reserve's end.
    VifUnpackCache& cache = vifUnpackCache(1);
    cache.writePos = cache.codeReserve->GetPtrEnd() - vifCacheLimitMargin + 16;
    // Built before the run, because the reset moves writePos away from the value the message
    // reports.
    const wxString expected =
        wxString::Format(L"nVif Recompiler Cache Reset! [0x%08X > 0x%08X]",
                         static_cast<u32>(reinterpret_cast<uptr>(cache.writePos)),
                         static_cast<u32>(reinterpret_cast<uptr>(cache.codeReserve->GetPtrEnd())));
    // A NUM not used so far forces a compile, and it is the compile that tests the limit; a known
    // key would just run its program.
    s.num = 7;
    const UnpackOracle::Result expect = Run(s, rng, expectMem);
    ExpectModel(s, expect, expectMem, "after the limit");
    EXPECT_EQ(1, count(expected.ToStdWstring()));
    EXPECT_EQ(1u, programsInCache(1));
    diagConsoleEnabled = savedDiag;
}
