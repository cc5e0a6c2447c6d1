// The "first frame" program (tests/guest/firstframe.S) booted from the reset vector by the real
// core thread on the interpreters and on the default engines (microVU on both VU units), with the project's
// seven plugins loaded by the plugin manager: EE and IOP console lines in order, the SIF request and answer,
// the GIF path-3 chain and the MFIFO fed by SPR0, the VIF1 stream with MPG, two UNPACKs (one masked, with the
// row) and MSCAL whose VU1 program XGKICKs by path 1, with and without the VU1 thread, VIF0 with a VU0
// program whose result a COP2 macro sequence on the EE reads, IDEC by IPU1 in and IPU0 out, counters and
// vblanks on both processors; and a state saved in the middle and loaded afresh, with and without the VU1
// thread (then VU1 on microVU); and every engine set (the EE and IOP recompilers with microVU or superVU,
// the VU1 thread on and off) ending as the interpreters do, also from a state saved midway on the other
// engines; the trace of the first instructions. Every expected value is worked out here from the program's
// data, the test encoder's stream and the test's VIF streams, never read back from the machine's output.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/FileMcd.h"
#include "FirstFrameChecks.h"
#include "FirstFrameImage.h"
#include "FirstFrameTrace.h"
#include "PluginTestSupport.h"
#include "tests/plugins/GsPluginSums.h"
#include "System/CoreThread.h"
#include "System/CpuProviders.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/GuestFault.h"
#include "Utilities/HostInfo.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeVsync.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/memory/VmMemory.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuProvider.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/iop/IopRecompiler.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"
#include "tests/core/TestBios.h"
#include "tests/core/ee/FakeFrameClock.h"

using namespace firstframe;

namespace
{

// The raw console texts (the guest's lines) recorded so far.
std::vector<std::wstring> lines;
std::vector<std::wstring> linesNow()
{
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
        if (r.kind == ConsoleRecord::Raw) lines.push_back(r.text);
    return lines;
}

template <typename Predicate> bool waitFor(Predicate finished)
{
    for (int i = 0; i < 40000; ++i) {
        if (finished()) return true;
        usleep(500);
    }
    return false;
}

// An interpreter that stops the EE for good at one address: once pc reaches it, the EE only
// waits for the core thread to take it back, so that two runs end at the same guest cycle.
std::atomic<u32> stopPc{0};
std::atomic<bool> stopped{false};
// Set once the EE runs, so the guest memory is there to be read.
std::atomic<bool> running{false};
void stoppingRunLoop()
{
    running = true;
    try {
        stepEeInterpreterTo(stopPc.load());
        stopped = true;
        for (;;) {
            eeCpu->TestStopRequest();
            usleep(200);
        }
    } catch (Exception::ExitCpuExecute&) {
    }
}
EeCpuProvider stoppingCpu;

// Everything a run leaves: registers of every processor, EE and IOP RAM, the VU memories and
// the GS plugin's state, as bytes.
struct MachineSnapshot {
    std::vector<u8> eeRegs, fpuRegs, iopRegs, vu0, vu1, eeRam, iopRam, scratchpad, vuMemory, gs;
};

// ACC, VF and VI of both units: the VU registers a savestate holds. With vu1FlagsApart, VU1's
// status and MAC flag registers are left out.
void expectSameVuRegisters(const MachineSnapshot& a, const MachineSnapshot& b, bool vu1FlagsApart = false)
{
    for (size_t unit = 0; unit < 2; ++unit) {
        const std::vector<u8>& x = unit ? a.vu1 : a.vu0;
        const std::vector<u8>& y = unit ? b.vu1 : b.vu0;
        const size_t vf = offsetof(VuCoreState, VF);
        EXPECT_EQ(0, std::memcmp(x.data() + vf, y.data() + vf, 512)) << "VU" << unit << " VF";
        for (size_t i = 0; i < 32; ++i) {
            if (unit && vu1FlagsApart && (i == REG_STATUS || i == REG_MAC)) continue;
            const size_t at = offsetof(VuCoreState, VI) + i * sizeof(VuIntSlot);
            u32 p, q;
            std::memcpy(&p, x.data() + at, 4);
            std::memcpy(&q, y.data() + at, 4);
            EXPECT_EQ(p, q) << "VU" << unit << " VI" << i;
        }
        const size_t acc = offsetof(VuCoreState, ACC);
        EXPECT_EQ(0, std::memcmp(x.data() + acc, y.data() + acc, 16)) << "VU" << unit << " ACC";
    }
}

template <typename T> std::vector<u8> bytesOf(const T& value)
{
    const u8* p = reinterpret_cast<const u8*>(&value);
    return std::vector<u8>(p, p + sizeof(T));
}

class FirstFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.QueryCpuid();
        x86Host.ProbeMxcsrMask();
        image = firstFrameImage(LUDRA_GUEST_DIR "/firstframe.bin");
        ASSERT_FALSE(image.empty());
        biosPath = ::testing::TempDir() + std::to_string(getpid()) + "-first-frame-bios.bin";
        std::FILE* out = std::fopen(biosPath.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
        savedConfig = coreConfig;
        testBiosUse(biosPath);
        sysGetVmMemory().ReserveAll();
        coreConfig.FastBoot = false;
        eeCpu = &eeInterpreterCpu;
        iopCpu = &iopInterpreterCpu;
        eeFrameLimitClock = FakeFrameClock::clock;

        // The card files' component; without the settings' hooks no slot holds a card.
        mcdComponentLibrary = &fileMcdLibrary;
        loadProjectPlugins(plugins);
        ASSERT_TRUE(plugins.AllPluginsLoaded());
        SetCorePlugins(&plugins);

        savedWriter = MainConsole.Current();
        ConsoleRecorder::Get().Install();
        consoleLogEeOut.SetEnabled(true);
        consoleLogIopOut.SetEnabled(true);
        ForgetTheLastRun();
        installPathTap();
    }
    void TearDown() override
    {
        thread.Cancel();
        GsRingTap::inspector = nullptr;
        consoleLogEeOut.SetEnabled(false);
        consoleLogIopOut.SetEnabled(false);
        ConsoleWriter::Install(savedWriter);
        SetCorePlugins(nullptr);
        mcdComponentInstance = nullptr;
        eeFrameLimitClock = eeFrameLimitHostClock;
        coreConfig = savedConfig;
        std::remove(biosPath.c_str());
    }

    // Clears what a run leaves outside the machine: its lines, the paths' tallies and the GS
    // plugin's counts (which only its init clears).
    void ForgetTheLastRun()
    {
        linesNow();
        lines.clear();
        clearTallies();
        GsPluginState zero = {};
        PluginFreezeData data = {int(sizeof(zero)), reinterpret_cast<s8*>(&zero)};
        EXPECT_TRUE(plugins.DoFreeze(PluginId_GS, FreezeMode_Load, &data));
    }

    // Runs until VU1's packet is at the GS (the IOP is up, SIF has answered, the path-3 chain, the
    // MFIFO and the VIF1 stream are through; the IPU and the vblanks are still to come) and saves
    // the machine there.
    void SaveMidway(SafeArray<u8>& state)
    {
        thread.Resume();
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> lock(tallyMutex);
            return tallies[0].quadwords >= 3;
        }));
        thread.Suspend(true);
        ASSERT_NE(done, cpuRegs.gpr[2]._u32[0]) << "saved before the end";
        StateBufferSaver saver(state);
        saver.SerializeAll();
    }

    // Loads the state into a machine reset afresh and runs it until the EE spins with "DONE" in v0
    // and has said so.
    void LoadAndRunToTheEnd(SafeArray<u8>& state)
    {
        thread.RequestVmReset();
        ForgetTheLastRun();
        thread.RestoreStateFromBuffer(state);
        thread.Resume();
        EXPECT_TRUE(waitFor([&] {
            const std::vector<std::wstring> now = linesNow();
            return cpuRegs.gpr[2]._u32[0] == done && !now.empty() && now.back() == L"ee all done\n";
        })) << std::hex
            << "pc " << cpuRegs.pc << " iop pc " << iopRegs.pc;
        thread.Suspend(true);
    }

    // Runs the program until the EE spins with "DONE" in v0 and every line is out, then
    // suspends the machine.
    void RunToTheEnd(size_t lineCount)
    {
        cpuRegs.gpr[2]._u32[0] = 0;
        thread.Resume();
        EXPECT_TRUE(waitFor([&] { return cpuRegs.gpr[2]._u32[0] == done; }))
            << std::hex << "pc " << cpuRegs.pc << " iop pc " << iopRegs.pc;
        EXPECT_TRUE(waitFor([&] { return linesNow().size() >= lineCount; }));
        thread.Suspend(true);
    }

    GsPluginState GsState()
    {
        GsPluginState s = {};
        PluginFreezeData data = {int(sizeof(s)), reinterpret_cast<s8*>(&s)};
        EXPECT_EQ(int(sizeof(s)), plugins.GetFreezeSize(PluginId_GS));
        EXPECT_TRUE(plugins.DoFreeze(PluginId_GS, FreezeMode_Save, &data));
        return s;
    }

    // The address the program spins at once it is done, from its symbol list.
    static u32 DoneAddress()
    {
        const u32 offset = firstFrameSymbolOffset(LUDRA_GUEST_DIR "/firstframe.sym", "ee_done");
        EXPECT_NE(0u, offset);
        return 0xbfc00000u + offset;
    }

    // Resumes and waits until the stopping EE has reached the program's end, then suspends.
    void RunToTheStop()
    {
        stopped = false;
        thread.Resume();
        EXPECT_TRUE(waitFor([&] { return stopped.load(); }))
            << std::hex << "pc " << cpuRegs.pc << " iop pc " << iopRegs.pc;
        thread.Suspend(true);
    }

    MachineSnapshot Snapshot()
    {
        MachineSnapshot m;
        m.eeRegs = bytesOf(cpuRegs);
        m.fpuRegs = bytesOf(eeFloatRegs);
        m.iopRegs = bytesOf(iopRegs);
        const u8* vu0 = reinterpret_cast<const u8*>(&VU0);
        const u8* vu1 = reinterpret_cast<const u8*>(&VU1);
        m.vu0.assign(vu0, vu0 + offsetof(VuCoreState, dataMem));
        m.vu1.assign(vu1, vu1 + offsetof(VuCoreState, dataMem));
        m.eeRam.assign(eeMemoryArea(eeAreaMainRam), eeMemoryArea(eeAreaMainRam) + 0x2000000);
        m.iopRam.assign(iopMemory, iopMemory + iopRamSize);
        m.scratchpad.assign(eeMemoryArea(eeAreaScratchpad), eeMemoryArea(eeAreaScratchpad) + 0x4000);
        m.vuMemory.insert(m.vuMemory.end(), VU0.dataMem, VU0.dataMem + 0x1000);
        m.vuMemory.insert(m.vuMemory.end(), VU0.microMem, VU0.microMem + 0x1000);
        m.vuMemory.insert(m.vuMemory.end(), VU1.dataMem, VU1.dataMem + 0x4000);
        m.vuMemory.insert(m.vuMemory.end(), VU1.microMem, VU1.microMem + 0x4000);
        m.gs = bytesOf(GsState());
        return m;
    }

    void RunAndCheckEveryPath();
    void RunOnTheDefaultEngines(bool vu1Thread);
    void SaveInTheMiddle(struct SavedInTheMiddle& saved);
    void LoadAndCompare(struct SavedInTheMiddle& saved, bool wholeVuRecords);

    std::vector<u8> image;
    std::string biosPath;
    CoreConfig savedConfig;
    ConsoleWriter savedWriter;
    SysCorePlugins plugins;
    SysCoreThread thread;
};

// Runs the program to its end and checks everything it leaves.
void FirstFrame::RunAndCheckEveryPath()
{
    const std::vector<std::wstring> expectedLines = {L"ee frame up\n", L"iop up\n", L"iop answered\n",
                                                     L"iop vsyncs\n", L"ee all done\n"};
    RunToTheEnd(expectedLines.size());
    EXPECT_EQ(expectedLines, linesNow());
    for (int i = 0; i < PluginId_Count; ++i)
        EXPECT_TRUE(plugins.IsPluginInitialised(static_cast<PluginId>(i))) << i;

    expectFirstFrameEnd(image, GsState());
}

TEST_F(FirstFrame, EveryPathOfTheFirstFrameReachesItsEnd)
{
    RunAndCheckEveryPath();
}

// The same on the machine's default engines: the provider pack reserves the recompilers and the
// configuration chooses them, microVU on both VU units (VU0's program from VIF0 and the COP2 sequence
// reading its result, VU1's from VIF1 with its XGKICK), without and with the VU1 thread; the pack's
// microVU1 starts the thread, and in MTVU mode VU1's programs run there.
void FirstFrame::RunOnTheDefaultEngines(bool vu1Thread)
{
    VuCpuProvider* const savedVu0 = vu0Provider;
    VuCpuProvider* const savedVu1 = vu1Provider;
    {
        coreConfig.Cpu.Recompiler = RecompilerConfig();
        ASSERT_TRUE(coreConfig.Cpu.Recompiler.UseMicroVU0 && coreConfig.Cpu.Recompiler.UseMicroVU1);
        coreConfig.Speedhacks.vuThread = vu1Thread;
        ASSERT_EQ(vu1Thread, coreConfig.MtvuMode());
        x86Host.Identify();
        SysCpuProviderPack pack;
        sysSetCpuProviderPack(&pack);
        const u32 vu0Blocks = mvuUnit0.blocksCompiled;
        const u32 vu1Blocks = mvuUnit1.blocksCompiled;
        RunAndCheckEveryPath();
        EXPECT_STREQ("mVU0", vu0Provider->ShortName());
        EXPECT_STREQ("mVU1", vu1Provider->ShortName());
        EXPECT_LT(vu0Blocks, mvuUnit0.blocksCompiled) << "VU0's program ran on microVU";
        EXPECT_LT(vu1Blocks, mvuUnit1.blocksCompiled) << "VU1's program ran on microVU";
        if (vu1Thread) EXPECT_TRUE(vu1Worker.IsRunning()) << "the VU1 thread ran the program";
        thread.Cancel();
        sysSetCpuProviderPack(nullptr);
    }
    vu0Provider = savedVu0;
    vu1Provider = savedVu1;
}

TEST_F(FirstFrame, OnTheDefaultEnginesEveryPathReachesItsEnd)
{
    RunOnTheDefaultEngines(false);
}

TEST_F(FirstFrame, WithTheVu1ThreadEveryPathReachesItsEnd)
{
    RunOnTheDefaultEngines(true);
}

// A machine saved in the middle (once the GS has VU1's packet: the IPU and the vblanks are still
// to come) and run on to the stop; and the same state loaded into a machine reset afresh and run
// to the stop.
struct SavedInTheMiddle {
    SafeArray<u8> state{L"Savestate"};
    u32 cycleEighths = 0;
    MachineSnapshot end;
};

void FirstFrame::SaveInTheMiddle(SavedInTheMiddle& saved)
{
    stoppingCpu = eeInterpreterCpu;
    stoppingCpu.RunLoop = stoppingRunLoop;
    eeCpu = &stoppingCpu;
    stopPc = DoneAddress();

    running = false;
    stopped = false;
    thread.Resume();
    ASSERT_TRUE(waitFor([&] { return running.load(); }));
    // The VU1 program's packet is at the GS: the IOP is up, SIF has answered, the path-3 chain,
    // the MFIFO and the VIF1 stream are through.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(tallyMutex);
        return tallies[0].quadwords >= 3;
    }));
    thread.Suspend(true);
    ASSERT_FALSE(stopped.load());
    StateBufferSaver saver(saved.state);
    saver.SerializeAll();
    // The interpreter's eighths of a cycle not yet folded into the cycle count are, by design,
    // not part of a savestate: carried by hand, so that the comparison below is exact.
    saved.cycleEighths = eeOpCycleAccum;
    RunToTheStop();
    saved.end = Snapshot();
}

// What the two ends must share: every register, memory and the GS plugin's checksums. With
// wholeVuRecords false only the VU registers a savestate holds (ACC, VF, VI: the engines keep
// the rest of the records by their own rules).
void FirstFrame::LoadAndCompare(SavedInTheMiddle& saved, bool wholeVuRecords)
{
    thread.RequestVmReset();
    thread.RestoreStateFromBuffer(saved.state);
    eeOpCycleAccum = saved.cycleEighths;
    RunToTheStop();
    const MachineSnapshot& first = saved.end;
    const MachineSnapshot second = Snapshot();
    EXPECT_TRUE(first.eeRegs == second.eeRegs) << "EE registers";
    EXPECT_TRUE(first.fpuRegs == second.fpuRegs) << "FPU registers";
    EXPECT_TRUE(first.iopRegs == second.iopRegs) << "IOP registers";
    if (wholeVuRecords) {
        EXPECT_TRUE(first.vu0 == second.vu0) << "VU0";
        EXPECT_TRUE(first.vu1 == second.vu1) << "VU1";
    } else {
        expectSameVuRegisters(first, second);
    }
    EXPECT_TRUE(first.eeRam == second.eeRam) << "EE RAM";
    EXPECT_TRUE(first.iopRam == second.iopRam) << "IOP RAM";
    EXPECT_TRUE(first.vuMemory == second.vuMemory) << "VU memories";
    EXPECT_TRUE(first.gs == second.gs) << "GS plugin state";
    GsPluginState gs;
    std::memcpy(&gs, second.gs.data(), sizeof(gs));
    EXPECT_EQ(12u, gs.transferQuadwords[0]) << "the loaded run's GS saw the whole program";
}

// Saved on the interpreters, the state runs to the same end on a machine reset afresh, and once
// more on a machine whose VU1 runs on microVU on the VU1 thread (the microVU1 provider's
// reservation starts it).
TEST_F(FirstFrame, AStateSavedInTheMiddleRunsToTheSameEnd)
{
    SavedInTheMiddle saved;
    SaveInTheMiddle(saved);
    {
        SCOPED_TRACE("without the VU1 thread");
        LoadAndCompare(saved, true);
    }

    VuCpuProvider* const savedVu1 = vu1Provider;
    MicroVu1Provider microVu1;
    x86Host.Identify();
    microVu1.Reserve();
    ASSERT_TRUE(vu1Provider->isInterpreter);
    vu1Provider = &microVu1;
    coreConfig.Cpu.Recompiler.EnableVU1 = true;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    ASSERT_TRUE(coreConfig.MtvuMode());
    {
        SCOPED_TRACE("on microVU1 with the VU1 thread");
        LoadAndCompare(saved, true);
    }
    EXPECT_TRUE(vu1Worker.IsRunning());
    thread.Cancel();
    vu1Provider = savedVu1;
    microVu1.Shutdown();
}

// The reverse: saved on microVU (both units, VU1 on the VU1 thread), the state runs to the same
// end on the interpreters, with the VU registers as saved (VI[16] holds the status flags in their
// 12-bit form between runs).
TEST_F(FirstFrame, AStateSavedOnMicroVuRunsToTheSameEndOnTheInterpreters)
{
    VuCpuProvider* const savedVu[2] = {vu0Provider, vu1Provider};
    MicroVu0Provider microVu0;
    MicroVu1Provider microVu1;
    x86Host.Identify();
    microVu0.Reserve();
    microVu1.Reserve();
    microVu0.Reset();
    microVu1.Reset();
    vu0Provider = &microVu0;
    vu1Provider = &microVu1;
    coreConfig.Cpu.Recompiler.EnableVU0 = true;
    coreConfig.Cpu.Recompiler.EnableVU1 = true;
    coreConfig.Cpu.Recompiler.UseMicroVU0 = true;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    ASSERT_TRUE(coreConfig.MtvuMode());
    const u32 blocks[2] = {mvuUnit0.blocksCompiled, mvuUnit1.blocksCompiled};
    SavedInTheMiddle saved;
    SaveInTheMiddle(saved);
    EXPECT_LT(blocks[0], mvuUnit0.blocksCompiled) << "VU0's program ran on microVU";
    EXPECT_LT(blocks[1], mvuUnit1.blocksCompiled) << "VU1's program ran on microVU";

    mtvuWaitIdle();
    vu0Provider = savedVu[0];
    vu1Provider = savedVu[1];
    ASSERT_TRUE(vu0Provider->isInterpreter && vu1Provider->isInterpreter);
    coreConfig.Speedhacks.vuThread = false;
    coreConfig.Cpu.Recompiler.UseMicroVU0 = false;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = false;
    const u32 after[2] = {mvuUnit0.blocksCompiled, mvuUnit1.blocksCompiled};
    LoadAndCompare(saved, false);
    EXPECT_EQ(after[0], mvuUnit0.blocksCompiled) << "nothing ran on microVU0";
    EXPECT_EQ(after[1], mvuUnit1.blocksCompiled) << "nothing ran on microVU1";
    thread.Cancel();
    microVu0.Shutdown();
    microVu1.Shutdown();
}

// With the EE and IOP disassembly sources on, the boot's trace log holds the lines of the program's
// first instructions with the register values before each runs, in the trace formats.
TEST_F(FirstFrame, TheTraceHoldsTheProgramsInstructionsWithTheirRegisters)
{
    std::FILE* const log = std::tmpfile();
    ASSERT_TRUE(log);
    std::FILE* const savedLog = emuLogFile;
    emuLogFile = log;
    coreConfig.Trace.Enabled = true;
    coreConfig.Trace.EE.Base = coreConfig.Trace.EE.Disasm = true;
    coreConfig.Trace.IOP.Base = coreConfig.Trace.IOP.Disasm = true;
    eeTraceLog.R5900.SetEnabled(true);
    iopTraceLog.R3000A.SetEnabled(true);
    stoppingCpu = eeInterpreterCpu;
    stoppingCpu.RunLoop = stoppingRunLoop;
    eeCpu = &stoppingCpu;
    stopPc = firstFrameFirstPrint();
    RunToTheStop();
    eeTraceLog.R5900.SetEnabled(false);
    iopTraceLog.R3000A.SetEnabled(false);
    emuLogFile = savedLog;

    const std::vector<std::string> trace = readTraceLines(log);
    std::fclose(log);
    expectFirstFrameTraceLines(trace);
}

// The engine sets a user can choose. Each boots the program afresh to its end, passes the checks
// worked out above, and ends as the interpreters' run did. The EE recompiler charges its cycles per
// block and the IOP recompiler its own per instruction (without the interpreter's multiply and
// divide penalties), so their EE reaches its end at another guest cycle: what depends on when it
// did is left out of the comparison, each with its reason below, and checked by its range above.
struct EngineSet {
    const char* name;
    bool eeIopRecompilers;
    bool vuRecompilers;
    bool microVu; // else superVU
    bool vu1Thread;
};
const EngineSet engineSets[] = {
    {"interpreters, VU1's on the VU1 thread", false, false, true, true},
    {"EE and IOP recompilers, microVU on both VU units", true, true, true, false},
    {"EE and IOP recompilers, microVU, VU1 on the VU1 thread", true, true, true, true},
    {"EE and IOP recompilers, superVU on both VU units", true, true, false, false},
};

// The engines through the core thread's settings, as the settings dialog applies them; the speed
// hacks off (the VU flag hack leaves out flag updates no instruction reads).
void useEngineSet(SysCoreThread& thread, const EngineSet& set)
{
    CoreConfig config = coreConfig;
    RecompilerConfig& r = config.Cpu.Recompiler;
    r = RecompilerConfig();
    r.EnableEE = r.EnableIOP = set.eeIopRecompilers;
    r.EnableVU0 = r.EnableVU1 = set.vuRecompilers;
    r.UseMicroVU0 = r.UseMicroVU1 = set.microVu;
    config.Speedhacks = SpeedhackConfig();
    config.Speedhacks.bitset = 0;
    config.Speedhacks.vuThread = set.vu1Thread;
    thread.ApplyConfig(config);
}
const EngineSet interpreters = {"interpreters", false, false, true, false};

template <typename T>
void expectSameWords(const T& a, const T& b, std::initializer_list<size_t> skipped, const char* what)
{
    const u32* x = reinterpret_cast<const u32*>(&a);
    const u32* y = reinterpret_cast<const u32*>(&b);
    for (size_t i = 0; i < sizeof(T) / 4; ++i)
        if (std::find(skipped.begin(), skipped.end(), i) == skipped.end())
            EXPECT_EQ(x[i], y[i]) << std::hex << what << " word " << i;
}

// Everything guest-visible but the time at which the EE reached its end.
void expectSameEnd(const MachineSnapshot& a, const MachineSnapshot& b, bool vu1FlagsApart)
{
    EeCpuRegisters ee[2];
    IopCpuRegisters iop[2];
    for (int i = 0; i < 2; ++i) {
        std::memcpy(&ee[i], (i ? b : a).eeRegs.data(), sizeof(EeCpuRegisters));
        std::memcpy(&iop[i], (i ? b : a).iopRegs.data(), sizeof(IopCpuRegisters));
    }
    for (u32 r = 0; r < 32; ++r)
        // s4 holds counter 0 as read after the fourth vblank; k0 and k1 are the vblank handler's,
        // k1 the count it last stored.
        if (r != eeGpr_s4 && r != 26 && r != 27)
            EXPECT_EQ(0, std::memcmp(&ee[0].gpr[r], &ee[1].gpr[r], 16)) << "EE r" << r;
    EXPECT_EQ(0, std::memcmp(&ee[0].hi, &ee[1].hi, 32)) << "EE hi and lo";
    EXPECT_EQ(ee[0].sa, ee[1].sa);
    // Random and Count move with the cycles; Cause and EPC tell where the last vblank found the
    // final spin.
    expectSameWords(ee[0].cop0, ee[1].cop0, {1, 9, 13, 14}, "EE COP0");
    EXPECT_TRUE(a.fpuRegs == b.fpuRegs) << "FPU registers";
    for (u32 r = 0; r < 32; ++r)
        // k0 and k1 are the IOP's vblank handler's too.
        if (r != 26 && r != 27) EXPECT_EQ(iop[0].gpr[r], iop[1].gpr[r]) << "IOP r" << r;
    EXPECT_TRUE(iop[0].hi == iop[1].hi && iop[0].lo == iop[1].lo) << "IOP hi, lo";
    expectSameWords(iop[0].cp0, iop[1].cp0, {13, 14}, "IOP COP0");
    // The registers a savestate holds; the engines keep the rest of the records their own way.
    expectSameVuRegisters(a, b, vu1FlagsApart);
    // The vblank counts the handlers keep: the EE's at 0x1000, the IOP's at 0x3000.
    const auto sameBut = [](const std::vector<u8>& x, const std::vector<u8>& y, size_t counter) {
        return x.size() == y.size() && std::equal(x.begin(), x.begin() + counter, y.begin()) &&
               std::equal(x.begin() + counter + 4, x.end(), y.begin() + counter + 4);
    };
    EXPECT_TRUE(sameBut(a.eeRam, b.eeRam, 0x1000)) << "EE RAM";
    EXPECT_TRUE(sameBut(a.iopRam, b.iopRam, iopVsyncCount)) << "IOP RAM";
    EXPECT_TRUE(a.scratchpad == b.scratchpad) << "scratchpad";
    EXPECT_TRUE(a.vuMemory == b.vuMemory) << "VU memories";
    GsPluginState gs[2];
    std::memcpy(&gs[0], a.gs.data(), sizeof(GsPluginState));
    std::memcpy(&gs[1], b.gs.data(), sizeof(GsPluginState));
    // The vsyncs the GS saw go on with the time.
    for (int path = 0; path < 3; ++path) {
        EXPECT_EQ(gs[0].transferQuadwords[path], gs[1].transferQuadwords[path]) << "GS entry " << path;
        EXPECT_TRUE(gs[0].transferSums[path] == gs[1].transferSums[path]) << "GS sums of entry " << path;
    }
    EXPECT_EQ(gs[0].gameCrc, gs[1].gameCrc);
}

TEST_F(FirstFrame, EveryEngineSetEndsAsTheInterpretersDo)
{
    const EeCpuProvider* const savedEe = eeCpu;
    const IopCpuProvider* const savedIop = iopCpu;
    VuCpuProvider* const savedVu[2] = {vu0Provider, vu1Provider};
    x86Host.Identify();
    {
        SysCpuProviderPack pack;
        sysSetCpuProviderPack(&pack);
        useEngineSet(thread, interpreters);
        RunAndCheckEveryPath();
        ASSERT_EQ(&eeInterpreterCpu, eeCpu);
        const MachineSnapshot reference = Snapshot();
        const size_t vi = offsetof(VuCoreState, VI);
        EXPECT_EQ(0x80u, reference.vu1[vi + REG_MAC * sizeof(VuIntSlot)]);
        EXPECT_EQ(0x82u, reference.vu1[vi + REG_STATUS * sizeof(VuIntSlot)]);
        for (const EngineSet& set : engineSets) {
            SCOPED_TRACE(set.name);
            // microVU ends VU1's program with other status and MAC flags than the interpreter, which
            // keeps those of the program's last ADD (x negative: MAC 0x80, status S and its sticky
            // bit, 0x82, checked above). microVU computes a flag only where an instruction of the
            // program reads it, and this one reads none: its VU1 keeps the MAC flag of the reset
            // (0) and, with the speed hacks off, a status of just the sticky sign bit that its
            // ADDs' negative results set (SS, 0x80).
            const bool vu1FlagsApart = set.vuRecompilers && set.microVu;
            useEngineSet(thread, set);
            thread.RequestVmReset();
            ForgetTheLastRun();
            const u32 blocks[2] = {mvuUnit0.blocksCompiled, mvuUnit1.blocksCompiled};
            RunAndCheckEveryPath();
            EXPECT_EQ(set.eeIopRecompilers, eeCpu == &eeRecompilerCpu);
            EXPECT_EQ(set.eeIopRecompilers, iopCpu == &iopRecompilerCpu);
            EXPECT_EQ(set.vuRecompilers, !vu0Provider->isInterpreter && !vu1Provider->isInterpreter);
            if (set.vuRecompilers && set.microVu) {
                EXPECT_LT(blocks[0], mvuUnit0.blocksCompiled) << "VU0's program ran on microVU";
                EXPECT_LT(blocks[1], mvuUnit1.blocksCompiled) << "VU1's program ran on microVU";
            }
            if (set.vu1Thread) EXPECT_TRUE(vu1Worker.IsRunning());
            const MachineSnapshot end = Snapshot();
            expectSameEnd(reference, end, vu1FlagsApart);
            if (vu1FlagsApart) {
                u32 flags[2];
                std::memcpy(&flags[0], end.vu1.data() + vi + REG_STATUS * sizeof(VuIntSlot), 4);
                std::memcpy(&flags[1], end.vu1.data() + vi + REG_MAC * sizeof(VuIntSlot), 4);
                EXPECT_EQ(0x80u, flags[0]) << "microVU's VU1 status";
                EXPECT_EQ(0u, flags[1]) << "microVU's VU1 MAC";
            }

            // A state saved midway on the interpreters runs to the same end on these engines, and
            // the other way round.
            for (bool savedHere : {false, true}) {
                SCOPED_TRACE(savedHere ? "saved on these engines, loaded on the interpreters"
                                       : "saved on the interpreters, loaded on these engines");
                useEngineSet(thread, savedHere ? set : interpreters);
                thread.RequestVmReset();
                ForgetTheLastRun();
                SafeArray<u8> state(L"Savestate");
                SaveMidway(state);
                useEngineSet(thread, savedHere ? interpreters : set);
                LoadAndRunToTheEnd(state);
                // VU1's program ran before the save: its flags are the saving engines'.
                expectSameEnd(reference, Snapshot(), vu1FlagsApart && savedHere);
            }
        }
        thread.Cancel();
        sysSetCpuProviderPack(nullptr);
    }
    eeCpu = savedEe;
    iopCpu = savedIop;
    vu0Provider = savedVu[0];
    vu1Provider = savedVu[1];
}

} // namespace
