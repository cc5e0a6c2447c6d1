// The core thread "EE Core" driven from the test thread as the front end drives it: the first
// resume, holds with and without the plugins, settings and restored states given while held,
// cancellation and restart. The EE provider here only polls the stop test, so that each run
// ends exactly when the thread wants it to.
#include <xmmintrin.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PluginTestSupport.h"
#include "System/CoreThread.h"
#include "tests/System/RecordingMcdComponent.h"
#include "System/CpuProviders.h"
#include "System/Patch.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/StateBuffer.h"
#include "core/TestRecording.h"
#include "core/cdvd/Bios.h"
#include "core/memory/VmMemory.h"
#include "tests/core/TestBios.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeVsync.h"
#include "core/ee/R5900Exceptions.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCore.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuProvider.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/iop/IopRecompiler.h"
#include "x86emitter/HostCpu.h"
#include "tests/core/ee/FakeFrameClock.h"

namespace
{

// The plugin manager's four calls as the core thread makes them, without touching the plugins.
class RecordingPlugins : public SysCorePlugins
{
public:
    bool Init() override
    {
        Record("Init");
        return true;
    }
    void Open() override { Record("Open"); }
    void Close() override { Record("Close"); }
    bool Shutdown() override
    {
        Record("Shutdown");
        return true;
    }
    // Hands over the calls recorded since the last Take and leaves the list empty, so an
    // expectation names only what happened in between. The swap under the lock means that no call
    // is lost or seen twice.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }

private:
    // Takes the lock because the core thread may record a call while the test thread is in Take.
    void Record(const char* name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(name);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The core thread writes these and the test thread polls them, so they are atomic. SetUp zeroes
// the four counters, while the MXCSR and pc hold whatever the latest run loop stored.
std::atomic<int> eeResets;
std::atomic<int> iopResets;
std::atomic<int> runLoops;
std::atomic<u32> runLoopMxcsr;
std::atomic<u32> runLoopPc;
std::atomic<int> startedExecutingCalls;

void countStartedExecuting()
{
    ++startedExecutingCalls;
}
// Stands in for the engine's ResetState: a flush is counted and the interpreter's own reset is not
// run.
void countEeReset()
{
    ++eeResets;
}
void countIopReset()
{
    ++iopResets;
}
// Polls the stop test as the interpreter does after every taken branch.
void pollingRunLoop()
{
    // The MXCSR and pc are stored before the count goes up. A test that has seen the new count
    // therefore reads the values of that run and not of the one before.
    runLoopMxcsr = _mm_getcsr();
    runLoopPc = cpuRegs.pc;
    ++runLoops;
    try {
        // The loop has no exit of its own: a stop arrives as ExitCpuExecute thrown out of the
        // poll, and the catch turns it into a normal return. Another kind of exception would pass
        // through. The sleep keeps the wait from using a whole host core.
        for (;;) {
            eeCpu->TestStopRequest();
            usleep(200);
        }
    } catch (Exception::ExitCpuExecute&) {
    }
}

EeCpuProvider pollingCpu;
IopCpuProvider countingIop;

// Exposes the reset flags.
class ProbedCoreThread : public SysCoreThread
{
public:
    bool ResetRecompilers() const { return m_resetRecompilers; }
    bool ResetProfilers() const { return m_resetProfilers; }
    bool ResetVsyncTimers() const { return m_resetVsyncTimers; }
    bool ResetVirtualMachine() const { return m_resetVirtualMachine; }
    void SetFlags(bool recompilers, bool profilers, bool vsync)
    {
        m_resetRecompilers = recompilers;
        m_resetProfilers = profilers;
        m_resetVsyncTimers = vsync;
    }
    // Sets the flag without running a thread, for the table of pending state changes.
    void SetActive(bool active) { m_hasActiveMachine = active; }
    // The thread's MXCSR once its leaving work is done.
    std::atomic<u32> leftWithMxcsr{0};

protected:
    // The base class does its leaving work first, so the value stored is the one the thread ends
    // with. Reading before that call would give the machine's control word instead.
    void OnLeaveThread() override
    {
        SysCoreThread::OnLeaveThread();
        leftWithMxcsr = _mm_getcsr();
    }
};

// Checks up to 20,000 times with 500 microseconds between, so it gives up after about ten seconds
// and returns false rather than hanging the test run. A condition that already holds returns
// without a sleep.
template <typename Predicate> bool waitFor(Predicate done)
{
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        usleep(500);
    }
    return false;
}

class CoreThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.QueryCpuid();
        x86Host.ProbeMxcsrMask();
        spyNames(names);
        plugins.Load(names);
        SetCorePlugins(&plugins);
        // Drops whatever loading and installing the plugins recorded, so that a test's first Take
        // starts with the resume.
        plugins.Take();

        // The process id in the name keeps test programs running at the same time from overwriting
        // each other's image.
        biosPath = ::testing::TempDir() + std::to_string(getpid()) + "-core-thread-bios.bin";
        std::FILE* f = std::fopen(biosPath.c_str(), "wb");
        ASSERT_TRUE(f);
        // A 4 MiB image of zeros, with a ROM directory placed 2 MiB in.
        std::vector<u8> image(0x400000);
        testBiosAddRomDir(image, 0x200000);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        testBiosUse(biosPath);
        sysGetVmMemory().ReserveAll();

        // The providers are copies of the interpreters with single entries replaced: the EE polls
        // instead of running guest code, and both resets only count. The interpreters themselves
        // stay unchanged for TearDown to put back.
        pollingCpu = eeInterpreterCpu;
        pollingCpu.ResetState = countEeReset;
        pollingCpu.RunLoop = pollingRunLoop;
        eeCpu = &pollingCpu;
        countingIop = iopInterpreterCpu;
        countingIop.ResetState = countIopReset;
        iopCpu = &countingIop;
        eeResets = iopResets = runLoops = 0;
        startedExecutingCalls = 0;
        vmStartedExecutingHook = countStartedExecuting;
        // Tests write to the global settings directly and through ApplyConfig; TearDown restores
        // them from this copy.
        savedConfig = coreConfig;
    }
    void TearDown() override
    {
        // The thread has to end first: until then it may still use the providers, the settings,
        // the BIOS file and the plugins that the following lines take away.
        thread.Cancel();
        vmStartedExecutingHook = nullptr;
        eeCpu = &eeInterpreterCpu;
        iopCpu = &iopInterpreterCpu;
        coreConfig = savedConfig;
        std::remove(biosPath.c_str());
        SetCorePlugins(nullptr);
    }

    // Resumes and waits until the EE runs the given count of run loops in all.
    void ResumeAndRun(int loops)
    {
        thread.Resume();
        // The count is the total since SetUp, not since this resume. A second resume must ask for
        // 2, as asking for 1 again would return before the thread had run. A timeout here leaves
        // only this helper; the test goes on after it.
        ASSERT_TRUE(waitFor([&] { return runLoops >= loops; }));
    }

    CallLog log;
    wxString names[PluginId_Count];
    RecordingPlugins plugins;
    std::string biosPath;
    CoreConfig savedConfig;
    // Declared last, so it is constructed after the plugins and destroyed before them.
    ProbedCoreThread thread;
};

TEST_F(CoreThreadTest, FirstResumeStartsSuspendsOnceOpensResetsAndRuns)
{
    coreConfig.Cpu.sseMXCSR.bitmask = 0x7f80; // round to nearest, all masked, flush to zero
    // Any value but the reset address would do: finding 0xbfc00000 in the run loop then shows that
    // the CPU reset took place.
    cpuRegs.pc = 0x12345678;
    ResumeAndRun(1);
    EXPECT_EQ(VmThreadState::Running, thread.GetExecutionState());
    // Close comes before Open because the new thread passes through a suspension once before its
    // first run.
    EXPECT_EQ((std::vector<std::string>{"Init", "Close", "Open"}), plugins.Take());
    EXPECT_EQ(1, eeResets.load()) << "the flush resets the EE engine";
    EXPECT_EQ(1, iopResets.load());
    EXPECT_EQ(0xbfc00000u, runLoopPc.load()) << "the CPU reset ran before the run loop";
    // The low six bits are sticky status flags that the reset's own arithmetic may raise.
    EXPECT_EQ(0x7f80u & mxcsrMask, runLoopMxcsr.load() & ~0x3fu);
    EXPECT_TRUE(thread.IsMachineActive());
    EXPECT_EQ(1, startedExecutingCalls.load());
    EXPECT_FALSE(thread.ResetVirtualMachine());
    EXPECT_FALSE(thread.ResetRecompilers());
}

TEST_F(CoreThreadTest, PauseKeepsThePluginsOpenSuspendClosesThemAndResumeReopens)
{
    ResumeAndRun(1);
    plugins.Take();
    thread.Pause();
    EXPECT_EQ(VmThreadState::Paused, thread.GetExecutionState());
    EXPECT_TRUE(plugins.Take().empty());
    ResumeAndRun(2);
    // The resume calls Open although the pause made no Close, so Open can reach plugins that are
    // already open.
    EXPECT_EQ(std::vector<std::string>{"Open"}, plugins.Take());
    thread.Suspend(true);
    EXPECT_EQ(VmThreadState::Suspended, thread.GetExecutionState());
    EXPECT_EQ(std::vector<std::string>{"Close"}, plugins.Take());
    ResumeAndRun(3);
    EXPECT_EQ(std::vector<std::string>{"Open"}, plugins.Take());
    EXPECT_EQ(1, eeResets.load()) << "an active machine is resumed without a flush";
}

TEST_F(CoreThreadTest, ApplyConfigSetsTheFlagsAndTheResumeRunsWhatTheySay)
{
    ResumeAndRun(1);
    thread.Suspend(true);

    // Equal settings change nothing.
    thread.ApplyConfig(coreConfig);
    EXPECT_FALSE(thread.ResetRecompilers() || thread.ResetProfilers() || thread.ResetVsyncTimers());

    // Only the frame rate: the vsync rate is recomputed, nothing is flushed.
    CoreConfig rate = coreConfig;
    // The raw value counts hundredths, so 6000 is 60.00 frames a second. It has to differ from the
    // current setting for the flag to be raised.
    rate.Gs.FramerateNTSC = FixedInt<100>::FromRaw(6000);
    thread.ApplyConfig(rate);
    EXPECT_FALSE(thread.ResetRecompilers());
    EXPECT_FALSE(thread.ResetProfilers());
    EXPECT_TRUE(thread.ResetVsyncTimers());
    // Zeroed so that any other value after the resume shows that the limiter took a new reference
    // time.
    frameLimitStart = 0;
    ResumeAndRun(2);
    EXPECT_EQ(1, eeResets.load());
    EXPECT_NE(0u, frameLimitStart) << "the limiter's reference time restarts";
    EXPECT_FALSE(thread.ResetVsyncTimers());
    thread.Suspend(true);

    // A recompiler change and then only a frame rate change: both take effect.
    CoreConfig recompiler = coreConfig;
    // Inverting the current value makes this a change whatever the default is.
    recompiler.Cpu.Recompiler.EnableIOP = !coreConfig.Cpu.Recompiler.EnableIOP;
    thread.ApplyConfig(recompiler);
    // Copied after the first ApplyConfig, so it already holds the recompiler change and differs
    // from the current settings in the frame rate alone. The recompiler flag must survive this
    // second call, which by itself has no reason to raise it.
    CoreConfig rateAgain = coreConfig;
    rateAgain.Gs.FramerateNTSC = FixedInt<100>::FromRaw(5000);
    thread.ApplyConfig(rateAgain);
    EXPECT_TRUE(thread.ResetRecompilers()) << "the second settings must not undo the first";
    EXPECT_TRUE(thread.ResetVsyncTimers());
    EXPECT_EQ(rateAgain, coreConfig);
    ResumeAndRun(3);
    // One flush from the first start and one from the recompiler change; the resume in between,
    // with only a new frame rate, added none.
    EXPECT_EQ(2, eeResets.load()) << "the recompiler change flushed";
    EXPECT_EQ(3, startedExecutingCalls.load());
}

TEST_F(CoreThreadTest, SettingsAndRestoresWhileRunningAreRefused)
{
    ResumeAndRun(1);
    CoreConfig changed = coreConfig;
    changed.Cpu.Recompiler.EnableEE = !coreConfig.Cpu.Recompiler.EnableEE;
    // ApplyConfig is expected to return without an error and leave the settings as they were, so
    // the comparison needs a copy taken beforehand.
    const CoreConfig before = coreConfig;
    thread.ApplyConfig(changed);
    EXPECT_EQ(before, coreConfig);
    EXPECT_FALSE(thread.ResetRecompilers());

    // Too short to be read at all: a restore that ran would throw.
    SafeArray<u8> bytes(16, L"Savestate");
    std::memset(bytes.GetPtr(), 0, 16);
    EXPECT_NO_THROW(thread.RestoreStateFromBuffer(bytes));
    EXPECT_EQ(VmThreadState::Running, thread.GetExecutionState());
}

TEST_F(CoreThreadTest, ARestoreIntoAHeldThreadLoadsTheMachineAndTheResumeContinuesIt)
{
    ResumeAndRun(1);
    thread.Suspend(true);
    // These two values mark the saved machine: one in the registers and one in main memory. Both
    // are overwritten after the save, so finding them again shows that the restore loaded both
    // parts.
    cpuRegs.pc = 0x00100000;
    eeMemory[0x1234] = 0x5a;
    SafeArray<u8> bytes(L"Savestate");
    StateBufferSaver saver(bytes);
    saver.SerializeAll();

    cpuRegs.pc = 0x00200000;
    eeMemory[0x1234] = 0;
    // A successful restore has to withdraw this request. If it stayed, the next resume would reset
    // the CPU and the run loop would start at 0xbfc00000 instead of the restored pc.
    thread.RequestVmReset();
    EXPECT_TRUE(thread.ResetVirtualMachine());
    thread.RestoreStateFromBuffer(bytes);
    EXPECT_FALSE(thread.ResetVirtualMachine());
    EXPECT_EQ(0x00100000u, cpuRegs.pc);
    EXPECT_EQ(0x5a, eeMemory[0x1234]);
    ResumeAndRun(2);
    EXPECT_EQ(0x00100000u, runLoopPc.load()) << "the restored machine continues, no CPU reset";
}

TEST_F(CoreThreadTest, ALoaderFailureAfterConsumingBytesForcesAResetBeforeOneLeavesTheMachine)
{
    ResumeAndRun(1);
    thread.Suspend(true);
    SafeArray<u8> saved(L"Savestate");
    StateBufferSaver saver(saved);
    saver.SerializeAll();

    // Fails before reading anything: the machine is as it was.
    SafeArray<u8> empty(L"Savestate");
    EXPECT_THROW(thread.RestoreStateFromBuffer(empty), Exception::SaveStateLoadError);
    EXPECT_FALSE(thread.ResetVirtualMachine());
    EXPECT_TRUE(thread.IsMachineActive());

    // Fails after reading the memory images: the machine is corrupted and is reset on the next
    // resume.
    SafeArray<u8> cut(35840000 + 100, L"Savestate");
    // Copies the first 35,840,100 bytes of a valid state, so the saved state must be at least that
    // long. The loader finds good data up to the cut and fails only when the bytes run out.
    std::memcpy(cut.GetPtr(), saved.GetPtr(), cut.GetLength());
    EXPECT_THROW(thread.RestoreStateFromBuffer(cut), Exception::SaveStateLoadError);
    EXPECT_TRUE(thread.ResetVirtualMachine());
    EXPECT_FALSE(thread.IsMachineActive());
    // A pc unlike the reset address, so that the value seen after the resume tells a reset from a
    // continued machine.
    cpuRegs.pc = 0x00100000;
    ResumeAndRun(2);
    EXPECT_EQ(0xbfc00000u, runLoopPc.load());
}

TEST_F(CoreThreadTest, CancelWaitsEvenWhenNotBlockingAndTheNextResumeStartsAndResetsAgain)
{
    // The control word belongs to a thread, so what the core thread loads must not show in this
    // one after the cancellation.
    const u32 before = _mm_getcsr();
    ResumeAndRun(1);
    plugins.Take();
    thread.Cancel(false);
    EXPECT_FALSE(thread.IsRunning()) << "the boolean form waits for the end";
    EXPECT_EQ(VmThreadState::NotStarted, thread.GetExecutionState());
    EXPECT_FALSE(thread.IsMachineActive());
    EXPECT_EQ((std::vector<std::string>{"Close", "Shutdown"}), plugins.Take());
    EXPECT_EQ(before, _mm_getcsr());

    cpuRegs.pc = 0x00100000;
    ResumeAndRun(2);
    // The cancelled thread shut the plugins down, so the same object starts over with the whole
    // first sequence instead of a bare Open.
    EXPECT_EQ((std::vector<std::string>{"Init", "Close", "Open"}), plugins.Take());
    EXPECT_EQ(0xbfc00000u, runLoopPc.load());
    EXPECT_EQ(2, eeResets.load());
}

TEST_F(CoreThreadTest, WithAPluginMissingTheResumeFailsWithoutInitOrThreadAndSucceedsOnceItIsBack)
{
    // One unloaded plugin is enough for Resume to throw. The checks that follow show that it does
    // so before Init and before a thread exists, which is why the same object can be resumed
    // later.
    plugins.UnloadPlugin(PluginId_SPU2);
    ASSERT_FALSE(plugins.AllPluginsLoaded());
    EXPECT_THROW(thread.Resume(), Exception::ThreadCreationError);
    EXPECT_TRUE(plugins.Take().empty()) << "the plugins are not initialised";
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(VmThreadState::NotStarted, thread.GetExecutionState());
    EXPECT_EQ(0, runLoops.load());

    plugins.LoadPlugin(PluginId_SPU2, names[PluginId_SPU2]);
    ResumeAndRun(1);
    EXPECT_EQ((std::vector<std::string>{"Init", "Close", "Open"}), plugins.Take());
    EXPECT_EQ(0xbfc00000u, runLoopPc.load());
}

TEST_F(CoreThreadTest, TheThreadLeavesWithTheMxcsrItStartedWith)
{
    // The new thread starts with its creator's control word; the resume loads another.
    const u32 before = _mm_getcsr();
    // Set just before the resume creates the thread, so that 0x1f80 (exceptions masked, round to
    // nearest) is the word it inherits.
    _mm_setcsr(0x1f80);
    // 0xffc0 is flush to zero (0x8000), round toward zero (0x6000), the exception masks (0x1f80)
    // and denormals are zero (0x0040). It differs from 0x1f80 outside the status bits, so the two
    // checks cannot be confused. The expected value is masked because a host may lack some of
    // these bits.
    coreConfig.Cpu.sseMXCSR.bitmask = 0xffc0;
    ResumeAndRun(1);
    // The creator's word can go back now: the new thread has long had its own copy.
    _mm_setcsr(before);
    EXPECT_EQ(0xffc0u & mxcsrMask, runLoopMxcsr.load() & ~0x3fu);
    thread.Cancel();
    // The status bits are left out, as arithmetic on the thread may have raised them.
    EXPECT_EQ(0x1f80u, thread.leftWithMxcsr.load() & ~0x3fu);
}

TEST_F(CoreThreadTest, GameStartAndVsyncApplyPatchesAndCheatsAsTheSettingsSay)
{
    ResumeAndRun(1);
    thread.Suspend(true);
    // One row per table and place, each writing a word of its own.
    patchTable[0] = {1, PatchType_Word, PatchCpu_EE, PatchPlace_GameStart, 0x00100000, 0x11111111};
    // The four rows write four neighbouring words, from 0x00100000 to 0x0010000c, so each word
    // tells which table was applied and at which place.
    patchTable[1] = {1, PatchType_Word, PatchCpu_EE, PatchPlace_Vsync, 0x00100004, 0x22222222};
    patchCount = 2;
    cheatTable[0] = {1, PatchType_Word, PatchCpu_EE, PatchPlace_GameStart, 0x00100008, 0x33333333};
    cheatTable[1] = {1, PatchType_Word, PatchCpu_EE, PatchPlace_Vsync, 0x0010000c, 0x44444444};
    cheatCount = 2;
    struct Case {
        bool patches, cheats;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Turns on the recording that fills GsRingTap::packets, which the loop reads.
    TestRecording::enabled = true;
    for (const Case& c : cases) {
        coreConfig.EnablePatches = c.patches;
        coreConfig.EnableCheats = c.cheats;
        // Guest memory keeps its contents from row to row, so a word written by one case would
        // look like a patch in the next.
        for (u32 a = 0x00100000; a < 0x00100010; a += 4)
            eeWrite32(a, 0);
        GsRingTap::packets.clear();
        bootElfCrc = 0xdeadbeef;
        thread.GameStarted();
        EXPECT_EQ(c.patches ? 0x11111111u : 0u, eeRead32(0x00100000));
        EXPECT_EQ(0u, eeRead32(0x00100004)) << "vsync rows wait for the vsync";
        EXPECT_EQ(c.cheats ? 0x33333333u : 0u, eeRead32(0x00100008));
        thread.ApplyVsyncPatches();
        EXPECT_EQ(c.patches ? 0x22222222u : 0u, eeRead32(0x00100004));
        EXPECT_EQ(c.cheats ? 0x44444444u : 0u, eeRead32(0x0010000c));
        // Counted after both calls: GameStarted and ApplyVsyncPatches together send one packet,
        // and they send it even with patches and cheats off. It carries the CRC of the boot ELF in
        // its first operand.
        ASSERT_EQ(1u, GsRingTap::packets.size());
        EXPECT_EQ(9u, GsRingTap::packets[0].command);
        EXPECT_EQ(0xdeadbeefu, GsRingTap::packets[0].a);
        EXPECT_EQ(0u, GsRingTap::packets[0].b);
        EXPECT_EQ(0u, GsRingTap::packets[0].c);
    }
    TestRecording::enabled = false;
    // The tables are globals; with a count of zero the rows left in them are not applied by later
    // tests.
    patchCount = cheatCount = 0;
}

TEST_F(CoreThreadTest, HasPendingStateChangeTable)
{
    struct Case {
        bool active;
        VmThreadState state;
        bool pending;
    };
    // A change is pending while the thread is on its way to a hold (Suspending, Pausing), or when
    // it counts as Running before a machine is active. Once the hold is reached nothing is
    // pending.
    const Case cases[] = {
        {false, VmThreadState::Running, true},    {true, VmThreadState::Running, false},
        {true, VmThreadState::Suspending, true},  {true, VmThreadState::Pausing, true},
        {true, VmThreadState::Paused, false},     {true, VmThreadState::Suspended, false},
        {true, VmThreadState::NotStarted, false},
    };
    // A derived class can store the protected state directly, so the table needs neither a thread
    // nor real transitions.
    struct StateSetter : ProbedCoreThread {
        void Set(VmThreadState s) { m_state.store(s); }
    };
    // Constructed after the fixture's own thread, which makes it the newest and so the one that
    // the EE's link asks.
    StateSetter probe;
    for (const Case& c : cases) {
        probe.SetActive(c.active);
        probe.Set(c.state);
        EXPECT_EQ(c.pending, probe.HasPendingStateChange()) << static_cast<int>(c.state) << c.active;
        EXPECT_EQ(c.pending, eeCoreThreadLink().HasPendingStateChange()) << "the EE asks the newest thread";
    }
}

TEST_F(CoreThreadTest, SetBootElfPathSetsTheHostRoot)
{
    thread.SetBootElfPath(L"/g\u00e9mes/demo.elf");
    EXPECT_EQ(wxString(L"/g\u00e9mes/demo.elf"), thread.GetBootElfPath());
    // The folder keeps its closing slash, and the one character U+00E9 becomes the two bytes C3
    // A9.
    EXPECT_EQ(std::string("/g\xc3\xa9mes/"), hostRoot) << "the ELF's folder, in UTF-8";
}

} // namespace

namespace
{
std::mutex rawMutex;
std::vector<std::wstring> rawTexts;
// Installed as the console's raw writer and so called on the thread that writes, here the core
// thread; hence the lock shared with rawTextsNow.
void recordRaw(const wxString& text)
{
    std::lock_guard<std::mutex> lock(rawMutex);
    rawTexts.push_back(text.ToStdWstring());
}
// Returns a copy, so the caller can compare the texts without holding the lock while the core
// thread adds more.
std::vector<std::wstring> rawTextsNow()
{
    std::lock_guard<std::mutex> lock(rawMutex);
    return rawTexts;
}

// The project's first-boot fake BIOS, run by the real thread until its loader stub spins in its
// closing loop at 0x82018.
void bootFakeBiosToItsLoader(ProbedCoreThread& thread, RecordingPlugins& plugins, const std::string& biosPath)
{
    std::FILE* in = std::fopen(LUDRA_GUEST_DIR "/firstboot.bin", "rb");
    ASSERT_TRUE(in);
    // The file may be shorter than a BIOS image; what it does not fill stays zero, and the full 4
    // MiB are written out.
    std::vector<u8> image(0x400000);
    const size_t read = std::fread(image.data(), 1, image.size(), in);
    std::fclose(in);
    ASSERT_GT(read, 0x900u);
    // Overwrites the image that SetUp wrote, because that path is the one already chosen as the
    // BIOS.
    std::FILE* out = std::fopen(biosPath.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);

    coreConfig.FastBoot = false;
    eeFrameLimitClock = FakeFrameClock::clock;
    // The copy differs from the current writer in its raw output function alone, and the saved one
    // goes back at the end.
    const ConsoleWriter savedWriter = MainConsole.Current();
    ConsoleWriter rawWriter = savedWriter;
    rawWriter.WriteRawFn = recordRaw;
    ConsoleWriter::Install(rawWriter);
    consoleLogEeOut.SetEnabled(true);
    consoleLogIopOut.SetEnabled(true);
    // Left there by an earlier boot in the same program.
    {
        std::lock_guard<std::mutex> lock(rawMutex);
        rawTexts.clear();
    }
    // The wait below ends when v0 holds 0x306d6f72, the bytes 72 6f 6d 30 or "rom0" with the
    // lowest first. A value left by an earlier boot would end it at once.
    cpuRegs.gpr[2]._u32[0] = 0;
    thread.Resume();
    const std::vector<std::wstring> expectedTexts = {L"bios up\n", L"kernel says hi\n", L"iop up\n",
                                                     L"sif says hi\n"};
    EXPECT_TRUE(waitFor([&] { return rawTextsNow().size() >= expectedTexts.size(); }));
    // Let the loader reach its loop: its first load puts "rom0" in v0.
    EXPECT_TRUE(waitFor([&] { return cpuRegs.gpr[2]._u32[0] == 0x306d6f72u; }))
        << std::hex << cpuRegs.gpr[2]._u32[0] << " pc " << cpuRegs.pc;
    // Blocks until the thread is held, so the registers read below no longer change.
    thread.Suspend(true);

    EXPECT_EQ(VmThreadState::Suspended, thread.GetExecutionState());
    // The closing loop covers both addresses, so the stop may find the pc at either.
    EXPECT_TRUE(cpuRegs.pc == 0x82018u || cpuRegs.pc == 0x8201cu) << std::hex << cpuRegs.pc;
    EXPECT_EQ(expectedTexts, rawTextsNow());
    EXPECT_EQ((std::vector<std::string>{"Init", "Close", "Open", "Close"}), plugins.Take());
    EXPECT_TRUE(thread.IsMachineActive()) << "a suspended machine is kept";

    // These are globals used by other tests as well. The assertions that can leave the function
    // early all come before the first of them is changed, so such an exit has nothing to put back.
    consoleLogEeOut.SetEnabled(false);
    consoleLogIopOut.SetEnabled(false);
    eeFrameLimitClock = eeFrameLimitHostClock;
    ConsoleWriter::Install(savedWriter);
}

TEST_F(CoreThreadTest, TheFakeBiosBootsThroughTheCoreThreadToItsLoader)
{
    // The polling provider from SetUp runs no guest code, so a boot needs the real interpreter.
    eeCpu = &eeInterpreterCpu;
    bootFakeBiosToItsLoader(thread, plugins, biosPath);
}

// The same boot with the provider pack chosen from the default options, every recompiler on:
// the resume selects the EE recompiler, the IOP recompiler and
// both microVU engines, and the machine boots on them.
TEST_F(CoreThreadTest, TheFakeBiosBootsOnTheEnginesThePackSelects)
{
    // Selecting engines from the pack replaces the VU providers, and the fixture's TearDown puts
    // back only the EE and IOP ones.
    VuCpuProvider* const savedVu0 = vu0Provider;
    VuCpuProvider* const savedVu1 = vu1Provider;
    {
        SysCpuProviderPack pack;
        sysSetCpuProviderPack(&pack);
        coreConfig.Cpu.Recompiler = RecompilerConfig();
        // Checked before the boot, as without their reserved memory the recompilers could not be
        // the engines under test.
        ASSERT_FALSE(pack.HasReservationFailure(coreConfig.Cpu.Recompiler));
        bootFakeBiosToItsLoader(thread, plugins, biosPath);
        // Compared after the boot, because the resume makes the selection; the pointers still held
        // the fixture's providers before it.
        EXPECT_EQ(&eeRecompilerCpu, eeCpu);
        EXPECT_EQ(&iopRecompilerCpu, iopCpu);
        EXPECT_STREQ("mVU0", vu0Provider->ShortName());
        EXPECT_STREQ("mVU1", vu1Provider->ShortName());
        // The engines go with the pack: the thread ends first.
        thread.Cancel();
        // Withdrawn before the block ends, since the pack is a local object and the global pointer
        // would outlive it.
        sysSetCpuProviderPack(nullptr);
    }
    vu0Provider = savedVu0;
    vu1Provider = savedVu1;
}

// The same boot with the project's seven plugins loaded by the real plugin manager: the resume
// opens them, a suspension closes them, cancelling the thread shuts them down.
TEST_F(CoreThreadTest, WithTheProjectPluginsResumeOpensSuspendClosesAndCancelShutsDown)
{
    std::FILE* in = std::fopen(LUDRA_GUEST_DIR "/firstboot.bin", "rb");
    ASSERT_TRUE(in);
    std::vector<u8> image(0x400000);
    ASSERT_GT(std::fread(image.data(), 1, image.size(), in), 0x900u);
    std::fclose(in);
    std::FILE* out = std::fopen(biosPath.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);

    mcdComponentLibrary = &recordingMcdLibrary;
    SysCorePlugins projectPlugins;
    loadProjectPlugins(projectPlugins);
    ASSERT_TRUE(projectPlugins.AllPluginsLoaded());
    // Replaces the recording plugins for this test. The manager is a local object, so the
    // fixture's plugins are installed again before it goes out of scope.
    SetCorePlugins(&projectPlugins);

    coreConfig.FastBoot = false;
    eeFrameLimitClock = FakeFrameClock::clock;
    eeCpu = &eeInterpreterCpu;
    // Left there by an earlier boot in the same program.
    cpuRegs.gpr[2]._u32[0] = 0;
    thread.Resume();
    // The loader's first load puts "rom0" in v0: the fake BIOS has run through the EE and IOP.
    EXPECT_TRUE(waitFor([&] { return cpuRegs.gpr[2]._u32[0] == 0x306d6f72u; }))
        << std::hex << cpuRegs.gpr[2]._u32[0] << " pc " << cpuRegs.pc;
    for (int i = 0; i < PluginId_Count; ++i)
        EXPECT_TRUE(projectPlugins.IsPluginOpen(static_cast<PluginId>(i))) << i;

    thread.Suspend(true);
    // Suspension closes the plugins but leaves them initialised; a later resume would need only
    // Open.
    EXPECT_EQ(VmThreadState::Suspended, thread.GetExecutionState());
    EXPECT_FALSE(projectPlugins.AnyPluginOpen());
    EXPECT_TRUE(projectPlugins.AnyPluginInitialised());

    // Cancelled here and not left to TearDown: the thread must make its Close and Shutdown calls
    // while projectPlugins still exists.
    thread.Cancel();
    EXPECT_FALSE(projectPlugins.AnyPluginInitialised()) << "the thread's end shuts the plugins down";
    EXPECT_TRUE(projectPlugins.AllPluginsLoaded());
    SetCorePlugins(&plugins);
    mcdComponentInstance = nullptr;
    eeFrameLimitClock = eeFrameLimitHostClock;
}
} // namespace

namespace
{
// A shrink on the fault path leaves the engines' reset to the core thread's next resume.
TEST_F(CoreThreadTest, AFlushLeftPendingByAShrinkRunsAtTheNextResume)
{
    ResumeAndRun(1);
    thread.Suspend(true);
    // The control case: the same suspend and resume without the flag must leave the count at 1, so
    // that the second reset below can only come from the flag.
    ResumeAndRun(2);
    EXPECT_EQ(1, eeResets.load()) << "nothing pending: an active machine resumes without a flush";
    thread.Suspend(true);
    sysCodeCacheFlushPending = true;
    ResumeAndRun(3);
    EXPECT_EQ(2, eeResets.load());
    EXPECT_EQ(2, iopResets.load());
    // The resume uses the flag up, so one shrink leads to one flush and not to a flush at every
    // later resume.
    EXPECT_FALSE(sysCodeCacheFlushPending);
}
} // namespace
