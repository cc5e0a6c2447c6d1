// The provider pack: the recompilers' reservations with their failures stored and reported, the
// engines chosen from the options, and the release at destruction with its errors swallowed.
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "EmitterTestSupport.h"
#include "System/CpuProviders.h"
#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "core/TestRecording.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "x86/ee/EeRecompiler.h"
#include "x86emitter/HostCpu.h"
#include "x86/iop/IopRecompiler.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86/sVU/SuperVu.h"
#include "x86/sVU/SuperVuProvider.h"
#include "x86/unpack/VifUnpackRecompiler.h"

namespace
{

// How the EE recompiler's reservation is made to fail: a host without SSE2 (a hardware
// deficiency, a run-time error), or a code cache that refuses every size.
enum class ReserveFailure { None, RuntimeError, OutOfMemory };

// Its null return is what the EE recompiler sees when a code cache cannot be mapped. The name
// passed to the base is the one that appears quoted in the expected out-of-memory diagnostic, so
// the two texts must stay the same.
class RefusingReserve : public CodeCacheReserve
{
public:
    RefusingReserve() : CodeCacheReserve(L"R5900-32 Recompiler Cache") {}
    void* Reserve(u32, void*, void*) override { return nullptr; }
};

// Declare it before the pack: the pack reserves in its constructor, so the failure has to be in
// place by then, and reverse destruction restores the host after the pack has gone.
class EeReserveFailure
{
public:
    // The comma expression identifies the host before the bits are copied, so the saved value is
    // the identified one and not whatever stood there earlier. With None nothing else is changed,
    // but the state is still saved and restored.
    explicit EeReserveFailure(ReserveFailure kind)
        : m_savedBits((x86Host.Identify(), x86Host.FeatureBits)), m_savedMb(eeRecompilerCpu.GetCacheSize())
    {
        // Clearing this one bit also stops both microVU units, which test for SSE2 themselves, so
        // a pack made under it reports three failures and not one.
        if (kind == ReserveFailure::RuntimeError) x86Host.FeatureBits &= ~x86Feature_SSE2;
        // The refusing cache is put where the recompiler's own would be, so the real reserve path
        // runs and fails. The global takes over the new object; the tests expect it to be null
        // again after the failed reserve.
        if (kind == ReserveFailure::OutOfMemory) {
            delete eeRecCodeCache;
            eeRecCodeCache = new RefusingReserve;
        }
    }
    ~EeReserveFailure()
    {
        // Runs for each kind of failure, so neither the feature bits nor the cache size carries
        // over into the next row or test.
        x86Host.FeatureBits = m_savedBits;
        eeRecompilerCpu.SetCacheSize(m_savedMb);
    }

private:
    u32 m_savedBits;
    u32 m_savedMb;
};

// The tail of the expected console line; the heading that the pack writes before it is added where
// the line is compared.
const wchar_t eeSse2Text[] = L"R5900-32 recompiler init failed: SSE2 is not available.";

// Counts the EE reset lines recorded since the recorder was last emptied. Take empties it, so a
// second call straight afterwards gives 0, and a test that also wants the error lines has to plan
// which it takes first.
int eeResetLines()
{
    int n = 0;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
        n += r.kind == ConsoleRecord::Line && r.text == L"EE/vA5900-32 Recompiler Reset";
    return n;
}

// The VU recompilers' reservations, resets and releases, as "<engine><unit> <call>", in order.
std::vector<std::string> vuCalls;

// How a superVU unit fails: its range below 256 MB taken by another map.
enum class VuFailure { None, RangeTaken };

// Maps without access over the superVU ranges of the units asked for, as another user of the
// address space would hold them; released with the object.
class ScopedSvuRangesTaken
{
public:
    // MAP_FIXED_NOREPLACE makes the call fail when something already lies in the range, where
    // plain MAP_FIXED would silently replace it. PROT_NONE is enough, since the address space
    // merely has to be occupied. A range that was not obtained at the wanted address fails the
    // expectation and is not noted in m_taken.
    ScopedSvuRangesTaken(bool vu0, bool vu1)
    {
        for (int unit = 0; unit < 2; ++unit) {
            if (!(unit ? vu1 : vu0)) continue;
            void* want = reinterpret_cast<void*>(svuCacheBase[unit]);
            void* got = mmap(want, svuCacheBytes, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            EXPECT_EQ(want, got) << "the test needs superVU unit " << unit << "'s range free";
            if (got == want) m_taken[unit] = got;
        }
    }
    ~ScopedSvuRangesTaken()
    {
        // Entries still null were either not asked for or not obtained, so they are skipped. The
        // length must be the one given to mmap for the whole range to become free again.
        for (void* range : m_taken)
            if (range) munmap(range, svuCacheBytes);
    }

private:
    void* m_taken[2] = {nullptr, nullptr};
};

// How a microVU unit fails its reservation, through its real paths.
enum class MvuFailure { None, NoCache, NoSse2 };
// Indexed by VU unit. ScopedMvuFailures sets the flags and RecordingVuCache::Reserve reads them
// when the unit reserves, so they must be set before the pack is made.
bool refuseCache[2];

// The VU recompilers' code caches, recording their reservation, reset and release; a refused
// microVU one has nothing mapped, as on a host short of address space.
class RecordingVuCache final : public CodeCacheReserve
{
public:
    // The engine and index form the prefix of each recorded call, while the name goes to the base
    // and ends up in diagnostics. The mvu flag makes the cache heed refuseCache; a superVU cache
    // ignores it and fails through a taken range instead.
    RecordingVuCache(const char* engine, u32 index, const wxString& name, bool mvu)
        : CodeCacheReserve(name), m_engine(engine), m_index(index), m_mvu(mvu)
    {
    }
    // Deleting the cache is what counts as its release, so the record also shows who let go of it
    // and when: at once for a failed unit, at the pack's destruction for the others.
    ~RecordingVuCache() override { Record("release"); }
    void* Reserve(u32 size, void* base, void* upperBound) override
    {
        Record("reserve");
        // The && binds before the ?:, so null is returned just for a microVU cache whose unit is
        // refused. The call is recorded beforehand, which is why a refused unit still shows "mVU1
        // reserve" followed by "mVU1 release".
        return m_mvu && refuseCache[m_index] ? nullptr : CodeCacheReserve::Reserve(size, base, upperBound);
    }
    // A recompiler's reset shows up here as its cache being decommitted; the base call still does
    // the real work, so the engine under test behaves as usual.
    void DecommitAll() override
    {
        Record("reset");
        CodeCacheReserve::DecommitAll();
    }

private:
    void Record(const char* call) const
    {
        // Nothing is recorded once TearDown has cleared the flag. The parts join as, for example,
        // "mVU" + "0" + " " + "reserve", giving "mVU0 reserve", the form used in the expected
        // lists.
        if (TestRecording::enabled) vuCalls.push_back(m_engine + std::to_string(m_index) + " " + call);
    }
    std::string m_engine;
    u32 m_index;
    bool m_mvu;
};

// Installed by the fixture as the microVU cache factory; the recompiler that receives the object
// releases it. Both units get the same name, so the expected diagnostic for unit 1 carries no unit
// number.
CodeCacheReserve* recordingMvuCache(u32 index)
{
    return new RecordingVuCache("mVU", index, L"Micro VU Test Cache", true);
}

// Unlike the microVU factory it passes on the name it is given, so superVU diagnostics still tell
// SuperVU0 from SuperVU1.
CodeCacheReserve* recordingSvuCache(int unit, const wxString& name)
{
    return new RecordingVuCache("sVU", u32(unit), name, false);
}

// Both units without SSE2, or one unit's cache refused.
struct ScopedMvuFailures {
    // SSE2 belongs to the host and not to a unit, so NoSse2 for either unit takes it from both,
    // and from the EE recompiler too. Rows that use it therefore set it for both units and expect
    // three error lines. With no such unit the mask is 0 and no feature is removed.
    ScopedMvuFailures(MvuFailure vu0, MvuFailure vu1)
        : host(vu0 == MvuFailure::NoSse2 || vu1 == MvuFailure::NoSse2 ? x86Feature_SSE2 : 0)
    {
        refuseCache[0] = vu0 == MvuFailure::NoCache;
        refuseCache[1] = vu1 == MvuFailure::NoCache;
    }
    // Clears both flags whichever was set, so the next pack reserves normally unless a new guard
    // says otherwise.
    ~ScopedMvuFailures() { refuseCache[0] = refuseCache[1] = false; }
    ScopedHostWithout host;
};

// Returns the strong red lines in the order written and empties the recorder, so each call sees
// just what came after the previous one.
std::vector<std::wstring> errorLines()
{
    std::vector<std::wstring> lines;
    int colour = -1;
    // A colour record applies to the lines after it until the next colour record. Red, "A",
    // another colour, "B" yields just "A". Starting from -1 keeps lines written before any colour
    // record out of the result.
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line && colour == Color_StrongRed) lines.push_back(r.text);
    }
    return lines;
}

// Saves the process-wide state that the tests overwrite and installs the recording caches. Packs
// are made in the test bodies, after SetUp, because making one already reserves and reports.
class CpuProviderPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = coreConfig;
        vuCalls.clear();
        // The factories have to be in place before a pack is made, since its VU engines create
        // their caches while reserving.
        mvuCacheReserveFactory = recordingMvuCache;
        svuCacheReserveFactory = recordingSvuCache;
        // microVU tests the host's features, as start-up has identified them.
        x86Host.Identify();
        TestRecording::enabled = true;
        // The tests let sysSelectCpuProviders repoint these globals at engines held in a pack's
        // slots, so the earlier pointers are kept for TearDown.
        savedVu0 = vu0Provider;
        savedVu1 = vu1Provider;
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        coreConfig = saved;
        // By now the test's pack is destroyed and its recompilers are released, so the CPU
        // pointers go back to the interpreters, which need no pack. The VU pointers are restored
        // for the same reason: the selected engines died with their slots.
        eeCpu = &eeInterpreterCpu;
        iopCpu = &iopInterpreterCpu;
        vu0Provider = savedVu0;
        vu1Provider = savedVu1;
        mvuCacheReserveFactory = nullptr;
        svuCacheReserveFactory = nullptr;
        // A test that stops before its pack releases would otherwise leave a throwing seam behind
        // for the next test.
        eeRecReleaseSeam = nullptr;
        TestRecording::enabled = false;
    }
    CoreConfig saved;
    VuCpuProvider* savedVu0;
    VuCpuProvider* savedVu1;
};

// The case tables fill this by position: {false, false, true, true, false, false} asks for both VU
// recompilers without microVU, that is superVU on both units. The microVU flags matter just with
// the unit's own flag set; {false, false, false, false, true, true} selects both interpreters.
struct Options {
    bool ee, iop, vu0, vu1, microVu0, microVu1;
};

RecompilerConfig recompilerOptions(const Options& o)
{
    RecompilerConfig options;
    // Zeroing the whole word must come first: it switches off the options not named below, and
    // done later it would wipe the flags just set.
    options.bitset = 0;
    options.EnableEE = o.ee;
    options.EnableIOP = o.iop;
    options.EnableVU0 = o.vu0;
    options.EnableVU1 = o.vu1;
    options.UseMicroVU0 = o.microVu0;
    options.UseMicroVU1 = o.microVu1;
    return options;
}

// Each row makes a fresh pack under one EE failure, selects with one set of options and checks the
// choice, the stored failure and the release.
TEST_F(CpuProviderPackTest, OptionsAndEeFailuresChooseTheEnginesAndReportThem)
{
    struct Case {
        bool enableEE, enableIOP;
        ReserveFailure failure;
        // hasFailure is about what the options ask for, not about what failed. In the fourth row
        // the EE reserve fails with the EE recompiler switched off, so the failure is stored but
        // HasReservationFailure gives false.
        bool recompilerEe, recompilerIop, hasFailure;
    };
    const Case cases[] = {
        {true, true, ReserveFailure::None, true, true, false},
        {false, false, ReserveFailure::None, false, false, false},
        {true, false, ReserveFailure::RuntimeError, false, false, true},
        {false, true, ReserveFailure::RuntimeError, false, true, false},
        {true, true, ReserveFailure::OutOfMemory, false, true, true},
    };
    for (const Case& c : cases) {
        // Drops what the previous row's pack wrote while it was being destroyed.
        ConsoleRecorder::Get().Clear();
        {
            EeReserveFailure failure(c.failure);
            SysCpuProviderPack pack;
            // Taken before any selection, so these are the records of the pack's construction
            // alone.
            const std::vector<ConsoleRecord> records = ConsoleRecorder::Get().Take();
            ASSERT_FALSE(records.empty());
            bool announced = false;
            for (const ConsoleRecord& r : records)
                announced |=
                    r.kind == ConsoleRecord::Line && r.text == L"Reserving memory for recompilers...";
            EXPECT_TRUE(announced);
            RecompilerConfig options;
            options.bitset = 0;
            options.EnableEE = c.enableEE;
            options.EnableIOP = c.enableIOP;
            coreConfig.Cpu.Recompiler = options;
            sysSelectCpuProviders(pack);
            EXPECT_EQ(c.recompilerEe ? &eeRecompilerCpu : &eeInterpreterCpu, eeCpu);
            EXPECT_EQ(c.recompilerIop ? &iopRecompilerCpu : &iopInterpreterCpu, iopCpu);
            EXPECT_EQ(c.hasFailure, pack.HasReservationFailure(options));
            // The stored failure does not depend on the options, in contrast to the check above.
            EXPECT_EQ(c.failure != ReserveFailure::None, pack.EeFailure() != nullptr);
            // A copy made through the base type would lose the derived class, and the cast would
            // then give null.
            if (c.failure == ReserveFailure::OutOfMemory)
                EXPECT_NE(nullptr, dynamic_cast<const Exception::OutOfMemory*>(pack.EeFailure()))
                    << "the stored copy keeps its kind";
            if (c.failure != ReserveFailure::None)
                EXPECT_EQ(nullptr, eeRecCodeCache) << "a failed reserve is released at once";
            else
                EXPECT_NE(nullptr, eeRecCodeCache);
        }
        // The inner block has ended, so the pack is destroyed. In the failing rows the pointer was
        // already null; in the others it is the pack's release that clears it.
        EXPECT_EQ(nullptr, eeRecCodeCache) << "released with the pack";
    }
}

TEST_F(CpuProviderPackTest, TheEeFailureLineCarriesTheDiagnosticText)
{
    EeReserveFailure failure(ReserveFailure::RuntimeError);
    SysCpuProviderPack pack;
    // The host without SSE2 stops both microVU units first.
    const std::vector<std::wstring> lines = errorLines();
    // An assertion and not an expectation, because the next line indexes the vector. The EE line
    // comes last since the VU engines reserve before it.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(std::wstring(L"\tEE Recompiler Reservation Failed:\n\t") + eeSse2Text, lines[2]);
}

TEST_F(CpuProviderPackTest, AStandardExceptionWhileReleasingIsWrittenAndSwallowed)
{
    {
        SysCpuProviderPack pack;
        // Clearing after construction leaves just the destructor's output for the comparison
        // below.
        ConsoleRecorder::Get().Clear();
        // The seam is called while the EE recompiler releases, here from the pack's destructor. It
        // unsets itself before throwing, so it fires once and a later release is not disturbed.
        eeRecReleaseSeam = [] {
            eeRecReleaseSeam = nullptr;
            throw std::logic_error("EE recompiler failed to release");
        };
    }
    const std::vector<std::wstring> lines = errorLines();
    // The swallowed error is written as two lines: a heading that names where it was caught, then
    // the exception's own text.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"Unhandled std::exception in SysCpuProviderPack::CleanupMess (ignored!):", lines[0]);
    EXPECT_EQ(L"EE recompiler failed to release", lines[1]);
}

TEST_F(CpuProviderPackTest, TheFlushReselectsFromTheInstalledPack)
{
    SysCpuProviderPack pack;
    // The flush takes no pack argument and selects from the installed one, so the pack has to be
    // installed first.
    sysSetCpuProviderPack(&pack);
    coreConfig.Cpu.Recompiler.EnableEE = true;
    coreConfig.Cpu.Recompiler.EnableIOP = false;
    // Leaves just the flush's own output, so that exactly one EE reset line can be expected.
    ConsoleRecorder::Get().Clear();
    sysFlushAllCodeCaches();
    EXPECT_EQ(&eeRecompilerCpu, eeCpu);
    EXPECT_EQ(&iopInterpreterCpu, iopCpu);
    EXPECT_EQ(1, eeResetLines());
    // Must happen before the local pack goes out of scope, or the installed pointer would refer to
    // a destroyed object.
    sysSetCpuProviderPack(nullptr);
}

TEST_F(CpuProviderPackTest, OptionsAndVuFailuresChooseEveryEngineAndReportTheFailures)
{
    const VuFailure none = VuFailure::None, rt = VuFailure::RangeTaken;
    const MvuFailure ok = MvuFailure::None, noCache = MvuFailure::NoCache, noSse2 = MvuFailure::NoSse2;
    // The slot's heading is followed by the diagnostic text, in which each further line is
    // indented by one tab: "...Cache':\nSuperVU failed..." becomes "...Cache':\n\tSuperVU
    // failed...".
    const std::wstring sVu0Line =
        L"\tCPU provider error:\n\t\tVirtual memory map failed while reserving 'SuperVU0 "
        L"Recompiler Cache':\n\tSuperVU failed to allocate virtual memory below 256MB.";
    const std::wstring sVu1Line =
        L"\tCPU provider error:\n\t\tVirtual memory map failed while reserving 'SuperVU1 "
        L"Recompiler Cache':\n\tSuperVU failed to allocate virtual memory below 256MB.";
    // The cache's reserve has nothing mapped: the diagnostic of its OutOfMemory.
    const std::wstring mVu1Line = L"\tCPU provider error:\n\t\tOut of memory while allocating 'Micro VU Test "
                                  L"Cache':\n\tRecompiled code cache could not be mapped.";
    const std::wstring mVu0Sse2Line =
        L"\tCPU provider error:\n\t\tmicroVU0 recompiler init failed: SSE2 is not available.";
    const std::wstring mVu1Sse2Line =
        L"\tCPU provider error:\n\t\tmicroVU1 recompiler init failed: SSE2 is not available.";
    const std::wstring eeSse2Line = std::wstring(L"\tEE Recompiler Reservation Failed:\n\t") + eeSse2Text;
    // The EE's code cache refuses every size (a host without SSE2 would stop microVU as well).
    const std::wstring eeLine = L"\tEE Recompiler Reservation Failed:\n\tOut of memory while allocating "
                                L"'R5900-32 Recompiler Cache':\n\tRecompiled code cache could not be mapped.";
    struct Case {
        Options options;
        bool eeFails;
        VuFailure sVu0, sVu1;
        MvuFailure mVu0, mVu1;
        bool recompilerEe, recompilerIop;
        // The expected ShortName of the selected engine. A unit whose wanted recompiler failed
        // falls back to its interpreter, not to the other recompiler: with microVU1 refused but
        // asked for, the result is "intVU1" although superVU1 is reserved.
        const char* vu0;
        const char* vu1;
        // True when an engine that the options select has failed. The last two rows differ in the
        // EE flag alone: with it the EE failure counts, without it neither that nor the unused
        // superVU0 failure does.
        bool hasFailure;
        // The red lines in reservation order: superVU0, superVU1, microVU0, microVU1, then the EE.
        // They do not depend on the row's options, since every engine is reserved before the
        // options are looked at.
        std::vector<std::wstring> lines;
    };
    // clang-format off
    const Case cases[] = {
        // Everything reserved: no options report a failure.
        {{true, true, true, true, true, true}, false, none, none, ok, ok, true, true, "mVU0", "mVU1", false, {}},
        {{false, false, true, true, false, false}, false, none, none, ok, ok, false, false, "sVU0", "sVU1", false, {}},
        {{false, false, false, false, true, true}, false, none, none, ok, ok, false, false, "intVU0", "intVU1", false, {}},
        {{false, false, false, false, false, false}, false, none, none, ok, ok, false, false, "intVU0", "intVU1", false, {}},
        // superVU without its ranges below 256 MB: microVU is unaffected, superVU falls back.
        {{false, false, true, true, true, true}, false, rt, rt, ok, ok, false, false, "mVU0", "mVU1", false, {sVu0Line, sVu1Line}},
        {{false, false, true, true, false, false}, false, rt, rt, ok, ok, false, false, "intVU0", "intVU1", true, {sVu0Line, sVu1Line}},
        {{false, false, false, true, false, true}, false, rt, rt, ok, ok, false, false, "intVU0", "mVU1", false, {sVu0Line, sVu1Line}},
        // microVU1 without its cache: only a unit that asks for it notices.
        {{false, false, false, true, false, true}, false, none, none, ok, noCache, false, false, "intVU0", "intVU1", true, {mVu1Line}},
        {{false, false, false, true, false, false}, false, none, none, ok, noCache, false, false, "intVU0", "sVU1", false, {mVu1Line}},
        {{false, false, false, true, false, false}, false, none, rt, ok, noCache, false, false, "intVU0", "intVU1", true, {sVu1Line, mVu1Line}},
        // A host without SSE2 has neither microVU unit nor the EE recompiler.
        {{false, false, true, true, true, true}, false, none, none, noSse2, noSse2, false, false, "intVU0", "intVU1", true, {mVu0Sse2Line, mVu1Sse2Line, eeSse2Line}},
        {{false, false, true, true, false, false}, false, none, none, noSse2, noSse2, false, false, "sVU0", "sVU1", false, {mVu0Sse2Line, mVu1Sse2Line, eeSse2Line}},
        // The VU set is made before the EE recompiler reserves.
        {{true, true, true, false, true, false}, true, rt, none, ok, ok, false, true, "mVU0", "intVU1", true, {sVu0Line, eeLine}},
        {{false, true, true, false, true, false}, true, rt, none, ok, ok, false, true, "mVU0", "intVU1", false, {sVu0Line, eeLine}},
    };
    // clang-format on
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        // The three guards stand before the pack so that they are active while it reserves and are
        // undone after it is destroyed. This one comes first because it identifies the host again,
        // which belongs before SSE2 is taken away by the microVU guard.
        EeReserveFailure eeFailure(c.eeFails ? ReserveFailure::OutOfMemory : ReserveFailure::None);
        ScopedSvuRangesTaken taken(c.sVu0 == rt, c.sVu1 == rt);
        ScopedMvuFailures failures(c.mVu0, c.mVu1);
        ConsoleRecorder::Get().Clear();
        SysCpuProviderPack pack;
        // Compared before the options are set, which shows that the reports come from construction
        // and not from selection.
        EXPECT_EQ(c.lines, errorLines());
        const RecompilerConfig options = recompilerOptions(c.options);
        coreConfig.Cpu.Recompiler = options;
        sysSelectCpuProviders(pack);
        EXPECT_EQ(c.recompilerEe ? &eeRecompilerCpu : &eeInterpreterCpu, eeCpu);
        EXPECT_EQ(c.recompilerIop ? &iopRecompilerCpu : &iopInterpreterCpu, iopCpu);
        // Selection must leave an engine on both units even if the recompilers failed; the names
        // below are read through these pointers.
        ASSERT_NE(nullptr, vu0Provider);
        ASSERT_NE(nullptr, vu1Provider);
        EXPECT_STREQ(c.vu0, vu0Provider->ShortName());
        EXPECT_STREQ(c.vu1, vu1Provider->ShortName());
        EXPECT_EQ(c.hasFailure, pack.HasReservationFailure(options));
        const VuProviderSet& set = pack.VuProviders();
        // A slot gives a null provider exactly when its engine failed, whether or not the options
        // wanted that engine.
        EXPECT_EQ(c.sVu0 != none, set.superVu0.Provider() == nullptr);
        EXPECT_EQ(c.sVu1 != none, set.superVu1.Provider() == nullptr);
        EXPECT_EQ(c.mVu0 != ok, set.microVu0.Provider() == nullptr);
        EXPECT_EQ(c.mVu1 != ok, set.microVu1.Provider() == nullptr);
        // Checks the stored failure's kind, which a caller could not tell from the null provider:
        // a missing host feature here, an unmapped cache below.
        if (c.mVu0 == noSse2)
            EXPECT_NE(nullptr, dynamic_cast<const Exception::HardwareDeficiency*>(set.microVu0.Failure()));
        if (c.mVu1 == noCache)
            EXPECT_NE(nullptr, dynamic_cast<const Exception::OutOfMemory*>(set.microVu1.Failure()));
    }
}

TEST_F(CpuProviderPackTest, EachVuSlotKeepsItsFailureAndTheInterpretersAlwaysReserve)
{
    // One superVU unit and one microVU unit fail, on different VUs, so a failure stored in the
    // wrong slot would show.
    ScopedSvuRangesTaken taken(true, false);
    ScopedMvuFailures failures(MvuFailure::None, MvuFailure::NoCache);
    SysCpuProviderPack pack;
    const VuProviderSet& set = pack.VuProviders();
    ASSERT_NE(nullptr, set.superVu0.Failure());
    // The stored text is the plain diagnostic, without the heading and tabs that the console line
    // adds.
    EXPECT_EQ(
        L"Virtual memory map failed while reserving 'SuperVU0 Recompiler Cache':\nSuperVU failed to allocate "
        L"virtual memory below 256MB.",
        set.superVu0.Failure()->DiagnosticText());
    EXPECT_NE(nullptr, dynamic_cast<const Exception::VirtualMemoryMapConflict*>(set.superVu0.Failure()));
    ASSERT_NE(nullptr, set.microVu1.Failure());
    EXPECT_EQ(
        L"Out of memory while allocating 'Micro VU Test Cache':\nRecompiled code cache could not be mapped.",
        set.microVu1.Failure()->DiagnosticText());
    EXPECT_EQ(nullptr, set.superVu1.Failure());
    EXPECT_EQ(nullptr, set.microVu0.Failure());
    // The slots' engines in member order, each for its own unit.
    const VuProviderSlot* slots[] = {&set.superVu1, &set.microVu0, &set.intVu0, &set.intVu1};
    const char* names[] = {"sVU1", "mVU0", "intVU0", "intVU1"};
    const int units[] = {1, 0, 0, 1};
    // The three arrays run in step: slots[0] is superVu1, named "sVU1", for unit 1. The two failed
    // slots are left out because they have no provider to ask.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(nullptr, slots[i]->Provider());
        EXPECT_STREQ(names[i], slots[i]->Provider()->ShortName());
        EXPECT_EQ(units[i], slots[i]->Provider()->vuIndex);
        EXPECT_EQ(nullptr, slots[i]->Failure());
    }
    EXPECT_EQ(1, set.intVu0.Provider()->isInterpreter);
    EXPECT_EQ(0, set.microVu0.Provider()->isInterpreter);
    // A refused cache is released with the failed unit.
    EXPECT_EQ((std::vector<std::string>{"sVU0 reserve", "sVU0 release", "sVU1 reserve", "mVU0 reserve",
                                        "mVU1 reserve", "mVU1 release"}),
              vuCalls);
}

TEST_F(CpuProviderPackTest, MicroVu1StartsTheVu1ThreadOnceForTheRun)
{
    // Kept outside the block so that the id outlives the first pack and can be compared under the
    // second.
    u32 thread = 0;
    {
        SysCpuProviderPack first;
        ASSERT_TRUE(vu1Worker.IsRunning());
        thread = vu1Worker.GetNativeId();
    }
    SysCpuProviderPack second;
    EXPECT_TRUE(vu1Worker.IsRunning()) << "the thread runs on for the rest of the run";
    // Equal ids show that the second pack found the thread running and did not start another.
    EXPECT_EQ(thread, vu1Worker.GetNativeId()) << "started once";
}

TEST_F(CpuProviderPackTest, ThePackReservesTheUnpackCachesAndReleasesThemWithTheRecompilers)
{
    {
        SysCpuProviderPack pack;
        for (int unit = 0; unit < 2; ++unit) {
            // Stops the test on a null reserve before the next line calls through it.
            ASSERT_NE(nullptr, vifUnpackCache(unit).codeReserve);
            EXPECT_TRUE(vifUnpackCache(unit).codeReserve->IsReserved());
        }
        // The VIF runs its unpacks on the compiled programs only while the pack stands.
        EXPECT_EQ(&vifUnpackRecompilerEngine, vifUnpackEngine);
    }
    // Checked after the pack's block: both caches and the engine pointer must be cleared, so that
    // no unpack can run on a compiled program whose memory has gone.
    EXPECT_EQ(nullptr, vifUnpackCache(0).codeReserve);
    EXPECT_EQ(nullptr, vifUnpackCache(1).codeReserve);
    EXPECT_EQ(nullptr, vifUnpackEngine);
}

TEST_F(CpuProviderPackTest, DestructionReleasesFirstThenShutsTheVuEnginesDownLastMadeFirst)
{
    {
        SysCpuProviderPack pack;
        // Drops the reserve calls, leaving just what destruction records.
        vuCalls.clear();
        ConsoleRecorder::Get().Clear();
        // The throw ends the release step early, yet the four VU releases below must still happen.
        // They come in the reverse of the order in which the engines reserved; the interpreters
        // have no recording cache and so leave no entry.
        eeRecReleaseSeam = [] {
            eeRecReleaseSeam = nullptr;
            throw std::logic_error("EE recompiler failed to release");
        };
    }
    EXPECT_EQ((std::vector<std::string>{"mVU1 release", "mVU0 release", "sVU1 release", "sVU0 release"}),
              vuCalls);
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Unhandled std::exception in SysCpuProviderPack::CleanupMess (ignored!):",
                                   L"EE recompiler failed to release"}),
        errorLines());
}

// An engine whose Reserve or Shutdown throws what the slot is given to catch.
class ThrowingVuProvider final : public VuCpuProvider
{
public:
    // Chooses one fault per engine: None behaves normally, StdOnReserve throws a standard
    // exception, and OnShutdown throws one of the program's own exceptions.
    enum Throw { None, StdOnReserve, OnShutdown };
    // The vector is held by reference and written during the slot's destruction, so it must be
    // declared before the slot and outlive it.
    explicit ThrowingVuProvider(Throw what, std::vector<std::string>& calls) : m_throw(what), m_calls(calls)
    {
    }
    const char* ShortName() const override { return "throwing"; }
    wxString DisplayName() const override { return L"Throwing VU engine"; }
    void Reserve() override
    {
        // Throws before the count is set, so a failed engine never appears reserved.
        if (m_throw == StdOnReserve) throw std::runtime_error("no code cache");
        reservationCount.exchange(1);
    }
    void Shutdown() override
    {
        // Recorded and uncounted before the throw, so a shutdown that throws is still seen in
        // calls and leaves the engine marked as not reserved.
        m_calls.push_back("shutdown");
        reservationCount.exchange(0);
        if (m_throw == OnShutdown) throw Exception::RuntimeError().SetDiagnosticText(L"failed to shut down.");
    }
    void Reset() override {}
    void Execute(s32) override {}
    void Clear(u32, u32) override {}
    u32 CacheReserveMb() const override { return 0; }
    void SetCacheReserveMb(u32) override {}

private:
    Throw m_throw;
    std::vector<std::string>& m_calls;
};

TEST_F(CpuProviderPackTest, AVuSlotReportsAStandardErrorAndSwallowsAThrowingShutdown)
{
    std::vector<std::string> calls;
    {
        // The slot takes ownership of the engine and reserves it in its constructor. On the
        // exception it keeps no provider, stores a failure in its place and writes the standard
        // exception's text after "Details:".
        VuProviderSlot slot(std::make_unique<ThrowingVuProvider>(ThrowingVuProvider::StdOnReserve, calls));
        EXPECT_EQ(nullptr, slot.Provider());
        ASSERT_NE(nullptr, slot.Failure());
        EXPECT_EQ(std::vector<std::wstring>{L"CPU provider error (STL Exception)\n\tDetails:no code cache"},
                  errorLines());
    }
    EXPECT_TRUE(calls.empty()) << "a failed engine is not shut down";
    {
        // Destruction runs in reverse, so the second slot throws first and the first slot is shut
        // down after it. Were the exception to leave the destructor, the program would terminate.
        VuProviderSlot first(std::make_unique<ThrowingVuProvider>(ThrowingVuProvider::None, calls));
        VuProviderSlot second(std::make_unique<ThrowingVuProvider>(ThrowingVuProvider::OnShutdown, calls));
    }
    EXPECT_EQ((std::vector<std::string>{"shutdown", "shutdown"}), calls)
        << "a throwing shutdown does not stop the others";
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Unhandled BaseException in VuProviderSlot::~VuProviderSlot (ignored!):",
                                   L"failed to shut down."}),
        errorLines());
}

TEST_F(CpuProviderPackTest, AFailedVuEngineIsNotShutDown)
{
    ScopedSvuRangesTaken taken(true, false);
    {
        // Made and destroyed at once, so vuCalls covers the whole life of the pack. The failed
        // superVU0 is released straight after its reserve and is absent from the releases at the
        // end, which run from microVU1 back to superVU1.
        SysCpuProviderPack pack;
    }
    EXPECT_EQ((std::vector<std::string>{"sVU0 reserve", "sVU0 release", "sVU1 reserve", "mVU0 reserve",
                                        "mVU1 reserve", "mVU1 release", "mVU0 release", "sVU1 release"}),
              vuCalls);
}

TEST_F(CpuProviderPackTest, TheFlushResetsMicroVu0ForTheEeRecompilerThenBothUnitsThenTheUnpackCaches)
{
    struct Case {
        Options options;
        bool eeFails;
        // In the first row microVU0 is reset twice, once for the EE recompiler and once as the
        // selected VU0 engine. The third row selects interpreters, so just the EE's reset of
        // microVU0 remains. In the fourth the EE has fallen back to its interpreter, which leaves
        // the selected superVU1.
        std::vector<std::string> vuResets;
    };
    const Case cases[] = {
        {{true, false, true, true, true, true}, false, {"mVU0 reset", "mVU0 reset", "mVU1 reset"}},
        {{false, false, true, true, true, true}, false, {"mVU0 reset", "mVU1 reset"}},
        {{true, false, false, false, true, true}, false, {"mVU0 reset"}},
        {{true, false, false, true, true, false}, true, {"sVU1 reset"}},
        {{false, false, true, true, false, false}, false, {"sVU0 reset", "sVU1 reset"}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        EeReserveFailure eeFailure(c.eeFails ? ReserveFailure::OutOfMemory : ReserveFailure::None);
        SysCpuProviderPack pack;
        sysSetCpuProviderPack(&pack);
        coreConfig.Cpu.Recompiler = recompilerOptions(c.options);
        for (int unit = 0; unit < 2; ++unit) {
            VifUnpackCache& cache = vifUnpackCache(unit);
            ASSERT_NE(nullptr, cache.codeReserve);
            // Moves the write position off the start, as if programs had been compiled; otherwise
            // the check after the flush would pass even if nothing had been reset.
            cache.writePos = cache.codeReserve->GetPtr() + 0x100;
        }
        // Drops the calls made while the pack reserved, so the comparison sees the flush alone.
        vuCalls.clear();
        ConsoleRecorder::Get().Clear();
        sysFlushAllCodeCaches();
        EXPECT_EQ(c.vuResets, vuCalls);
        EXPECT_EQ(c.options.ee && !c.eeFails ? &eeRecompilerCpu : &eeInterpreterCpu, eeCpu);
        // The reset line is expected once if the flush selected the EE recompiler and not at all
        // for the interpreter.
        EXPECT_EQ(eeCpu == &eeRecompilerCpu ? 1 : 0, eeResetLines());
        for (int unit = 0; unit < 2; ++unit)
            EXPECT_EQ(vifUnpackCache(unit).codeReserve->GetPtr(), vifUnpackCache(unit).writePos)
                << "unit " << unit << ": the unpack cache starts again at its beginning";
        sysSetCpuProviderPack(nullptr);
    }
}

TEST_F(CpuProviderPackTest, AnIopRecompilerThatCannotMapItsCacheIsReportedAndTheIopRunsInterpreted)
{
    // A cache of 0 MB cannot be reserved: the IOP recompiler's own reserve fails.
    const u32 savedMb = iopRecompilerCpu.GetCacheSize();
    // Set before the pack is made, because the recompiler reserves then. The old size is put back
    // after the pack's block, so later tests reserve normally.
    iopRecompilerCpu.SetCacheSize(0);
    {
        SysCpuProviderPack pack;
        EXPECT_EQ(
            std::vector<std::wstring>{
                L"\tIOP Recompiler Reservation Failed:\n\tOut of memory while allocating "
                L"'R3000A Recompiler Cache':\n\tRecompiled code cache could not be mapped."},
            errorLines());
        EXPECT_NE(nullptr, dynamic_cast<const Exception::OutOfMemory*>(pack.IopFailure()));
        // The two CPUs' failures are kept apart: the EE recompiler reserved normally and stays
        // selectable below.
        EXPECT_EQ(nullptr, pack.EeFailure());
        EXPECT_EQ(nullptr, iopRecCodeCache) << "released after the failure";
        // The IOP runs interpreted both times, but for different reasons: asked for and failed,
        // which HasReservationFailure reports, or not asked for, which it does not.
        for (bool enableIop : {true, false}) {
            const RecompilerConfig options = recompilerOptions({true, enableIop, false, false, false, false});
            coreConfig.Cpu.Recompiler = options;
            sysSelectCpuProviders(pack);
            EXPECT_EQ(&eeRecompilerCpu, eeCpu);
            EXPECT_EQ(&iopInterpreterCpu, iopCpu);
            EXPECT_EQ(enableIop, pack.HasReservationFailure(options));
        }
    }
    iopRecompilerCpu.SetCacheSize(savedMb);
}

} // namespace
