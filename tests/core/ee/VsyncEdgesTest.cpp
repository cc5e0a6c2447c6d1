// The vsync and hsync edge machines over one NTSC field, with the GS ring, the IOP and disc
// blank hooks, the core thread's hook and the limiter's clock recording what the edges do;
// the stop request at a vsync start; the trace banners; the counters' region-mode reset.
#include <algorithm>

#include "EeTestSupport.h"

#include "Utilities/Exceptions.h"
#include "SystemBase/CoreConfig.h"
#include "core/ee/R5900Exceptions.h"
#include "tests/core/CoreThreadSeam.h"
#include "SystemBase/LogSources.h"
#include "Utilities/HostInfo.h"
#include "core/base/Intc.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/memory/EeHwRegs.h"

namespace
{

// NTSC at 2997: render 4432794, blank 487326, hRender 9372, hBlank 9371, hSyncError 83.
const u32 render = 4432794;
const u32 blank = 487326;
const u32 hRender = 9372;
const u32 hBlank = 9371;
const u32 hSyncError = 83;
const u32 scanline = hRender + hBlank; // 18743
const u32 field = render + blank;      // 4920120
const u32 resetCycle = 1000;

u64 fakeNow;
std::vector<u32> sleeps;
u64 readFakeNow()
{
    return fakeNow;
}
u64 fakeFrequency()
{
    return 1000000000ull;
}
void recordSleep(u32 ms)
{
    sleeps.push_back(ms);
}

enum class Edge { VsyncStart, VsyncEnd, HblankStart, HblankEnd };
struct EdgeAt {
    Edge edge;
    u32 cycle;
    bool operator==(const EdgeAt& o) const { return edge == o.edge && cycle == o.cycle; }
};

class VsyncEdges : public EeGuestTest
{
protected:
    void SetUp() override
    {
        EeGuestTest::SetUp();
        coreConfig.Gs = GsConfig();
        coreConfig.Trace = TraceLogConfig();
        eeFrameLimitClock = {readFakeNow, fakeFrequency, recordSleep};
        fakeNow = 5000000;
        sleeps.clear();
        // Recomputed from scratch for NTSC, whatever mode an earlier test left.
        eeVideoMode = 0;
        eeVsyncInfo.framerate = 0;
        UpdateVSyncRate();
        // The periods as at program start: the counters' reset keeps them.
        eeVsyncTiming.period = 0;
        eeHsyncTiming.period = 0;
        cpuRegs.cycle = resetCycle;
        eeCountersInit();
        GsRingTap::packets.clear();
        iopCountersInit();
        iopHwStore32(iopHwIStat, 0);
        cdvdState.rtcTicks = 0;
        GetCoreThread().ClearVsyncPatchCalls();
        console.Take();
    }

    void TearDown() override
    {
        eeFrameLimitClock = eeFrameLimitHostClock;
        coreConfig.Gs = GsConfig();
        coreConfig.Trace = TraceLogConfig();
        iopCountersInit();
        GetCoreThread().SetExecutionState(VmThreadState::Running);
        EeGuestTest::TearDown();
    }

    static u32 due(const EeSyncTiming& t) { return t.start + t.period; }

    // Moves the cycle to the next edge and runs the checks in the event test's order (the
    // counters' vsync check before the hsync check), recording what fired, until last.
    std::vector<EdgeAt> RunEdgesTo(u32 last)
    {
        std::vector<EdgeAt> edges;
        for (;;) {
            const u32 next = std::min(due(eeVsyncTiming), due(eeHsyncTiming));
            if (static_cast<s32>(next - last) > 0) return edges;
            cpuRegs.cycle = next;
            const u32 vMode = eeVsyncTiming.mode;
            const EeSyncTiming hBefore = eeHsyncTiming;
            eeVsyncUpdate();
            if (eeVsyncTiming.mode != vMode)
                edges.push_back({vMode == eeVsyncModeEnd ? Edge::VsyncEnd : Edge::VsyncStart, next});
            const u32 hMode = eeHsyncTiming.mode;
            eeHsyncUpdate();
            if (eeHsyncTiming.mode != hMode || eeHsyncTiming.period != hBefore.period)
                edges.push_back({(hMode & eeHsyncModeStart) ? Edge::HblankStart : Edge::HblankEnd, next});
        }
    }
};

TEST_F(VsyncEdges, OneNtscFieldOfEdgesAndWhatEachDoes)
{
    ASSERT_EQ(render, eeVsyncInfo.render);
    ASSERT_EQ(blank, eeVsyncInfo.blank);
    ASSERT_EQ(hRender, eeVsyncInfo.hRender);
    ASSERT_EQ(hBlank, eeVsyncInfo.hBlank);
    ASSERT_EQ(hSyncError, eeVsyncInfo.hSyncError);
    const u32 R = resetCycle;

    gsImr() = 0;
    // IOP counters 1 and 3 count hblank starts; counter 0 is gated by hblank (mode 0: held
    // through the blank, restarted at its end).
    iopCounterWrite16(0x1f801114, 0x100);
    iopCounterWrite32(0x1f801484, 0x100);
    iopCounterWrite16(0x1f801104, 0x1);
    ASSERT_EQ(1u, iopHblankGates);
    const u64 ticks = frameLimitTicks;
    frameLimitStart = fakeNow;
    // T0 counts hblanks; T1 counts bus clocks / 256 while the vblank gate (mode 0) is open.
    eeCounterWriteMode(0, eeCounterClockHblank | eeCounterCountEnable);
    EXPECT_EQ(scanline, eeCounters[0].rate) << "a scanline per count";
    eeCounterWriteMode(1, 2 | eeCounterGateEnable | eeCounterGateVblank);
    ASSERT_EQ(2u, eeCounterGates);

    // The first vsync start is due at the reset; it moves the hsync base by the error, so the
    // first hblank end comes 83 cycles later, and the phase after it is a whole scanline long
    // (the reset's period 0 left the record's start on the edge). Then hblank starts every
    // scanline from R + 83 + 18743, each followed by an hblank end 9372 cycles later. The
    // vsync end comes blank cycles after the start, the next start render cycles after that.
    std::vector<EdgeAt> expected = {{Edge::VsyncStart, R}, {Edge::HblankEnd, R + hSyncError}};
    for (u32 k = 0; k < 262; ++k) {
        expected.push_back({Edge::HblankStart, R + 18826 + k * scanline});
        if (k < 261) expected.push_back({Edge::HblankEnd, R + 18826 + hRender + k * scanline});
    }
    expected.push_back({Edge::VsyncEnd, R + 487326});
    // The last hblank start, R + 4910749, would be followed by an hblank end at R + 4920121,
    // one cycle after the next vsync start, which pushes it back by the error.
    expected.push_back({Edge::VsyncStart, R + 4920120});
    expected.push_back({Edge::HblankEnd, R + 4920204});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const EdgeAt& a, const EdgeAt& b) { return a.cycle - R < b.cycle - R; });
    ASSERT_EQ(R + field, R + 4920120u);

    ASSERT_EQ(expected.size(), 2u + 262 + 261 + 3);
    std::vector<EdgeAt> seen;
    // T1's gate closes at the vsync end: its count is taken there.
    for (const EdgeAt& e : RunEdgesTo(R + blank))
        seen.push_back(e);
    EXPECT_EQ(0u, eeCounters[1].mode & eeCounterCountEnable) << "the gate closed at the vsync end";
    EXPECT_EQ(951u, eeCounters[1].count) << "487326 / 512 counts while the gate was open";
    EXPECT_EQ(R + blank, eeCounters[1].start);
    for (const EdgeAt& e : RunEdgesTo(R + 4920204))
        seen.push_back(e);
    ASSERT_EQ(expected.size(), seen.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<int>(expected[i].edge), static_cast<int>(seen[i].edge)) << "edge " << i;
        EXPECT_EQ(expected[i].cycle, seen[i].cycle) << "edge " << i;
    }

    // The IOP's blank work: 262 hblank starts counted by counters 1 and 3, counter 0 restarted
    // by the last hblank end.
    EXPECT_EQ(262u, iopCounterRead16(0x1f801110));
    EXPECT_EQ(262u, iopCounterRead32(0x1f801480));
    EXPECT_EQ(0u, iopCounters[0].mode & iopCounterStopped);
    u32 iStat;
    std::memcpy(&iStat, &iopHwRegs[0x1070], 4);
    EXPECT_EQ(0x801u, iStat & 0x801u) << "vblank and vblank-end bits of I_STAT";

    // Two vsync starts: two vsync packets, two disc ticks, two per-vsync hooks.
    ASSERT_EQ(2u, GsRingTap::packets.size());
    EXPECT_EQ(u32(GsRingCommand::Vsync), GsRingTap::packets[0].command);
    EXPECT_EQ(u32(GsRingCommand::Vsync), GsRingTap::packets[1].command);
    EXPECT_EQ(2u, cdvdState.rtcTicks);
    EXPECT_EQ(2, GetCoreThread().VsyncPatchCalls());

    // One vsync end: the frame count, the FIELD toggle and one limiter wait of one field
    // (1e9 x 500 / 29970 ns, 16 ms) measured from the ideal start.
    EXPECT_EQ(1u, eeFrameCount);
    EXPECT_EQ(0x551b4000u | (1u << 13) | (1u << 3) | (1u << 2), gsCsr())
        << "FIELD toggled once, VSINT and HSINT set";
    EXPECT_EQ((std::vector<u32>{16}), sleeps);
    EXPECT_EQ(fakeNow + ticks, frameLimitStart);

    // INTC: the GS line (IMR clear), vblank start and vblank end.
    EXPECT_EQ(0xdu, intcStat() & 0xdu);

    // T0 counted the 262 hblank starts; T1's gate opened again at the second vsync start.
    EXPECT_EQ(262u, eeCounters[0].count);
    EXPECT_NE(0u, eeCounters[1].mode & eeCounterCountEnable);
    EXPECT_EQ(R + field, eeCounters[1].start);
    EXPECT_EQ(951u, eeCounters[1].count) << "gate mode 0 keeps the count across the gate";

    // The records after the last edge.
    EXPECT_EQ(eeVsyncModeEnd, eeVsyncTiming.mode);
    EXPECT_EQ(R + field + blank, eeVsyncTiming.start);
    EXPECT_EQ(0u, eeVsyncTiming.period);
    EXPECT_EQ(eeHsyncModeStart, eeHsyncTiming.mode);
    EXPECT_EQ(R + 4920204u, eeHsyncTiming.start);
    EXPECT_EQ(hBlank, eeHsyncTiming.period);
}

TEST_F(VsyncEdges, TheGsInterruptsWaitForTheirAcknowledgeAndTheirMask)
{
    const u32 R = resetCycle;
    gsImr() = 0x7f00;
    RunEdgesTo(R + hSyncError);
    EXPECT_EQ(u32(1u << 3 | 1u << 2), gsCsr() & 0xc) << "both set";
    EXPECT_EQ(0u, intcStat() & 1u) << "masked by VSMSK and HSMSK";

    intcWriteStat(intcStat());
    gsImr() = 0;
    RunEdgesTo(R + 18826 + hRender);
    EXPECT_EQ(0u, intcStat() & 1u) << "HSINT still set: no new GS interrupt";

    gsCsr() &= ~u32(1u << 2);
    RunEdgesTo(R + 18826 + hRender + scanline);
    EXPECT_EQ(1u, intcStat() & 1u) << "acknowledged HSINT is raised again";
}

TEST_F(VsyncEdges, AStopRequestAtAVsyncStartLeavesTheEdgeDue)
{
    GetCoreThread().SetExecutionState(VmThreadState::Suspending);
    cpuRegs.cycle = resetCycle;
    EXPECT_THROW(eeVsyncUpdate(), Exception::ExitCpuExecute);
    EXPECT_EQ(1, GetCoreThread().VsyncPatchCalls()) << "the hook runs before the stop test";
    EXPECT_EQ(0u, eeVsyncTiming.mode);
    EXPECT_EQ(resetCycle, eeVsyncTiming.start);
    EXPECT_EQ(resetCycle, eeHsyncTiming.start) << "no hsync error added";
    EXPECT_TRUE(GsRingTap::packets.empty());
    EXPECT_EQ(0u, cdvdState.rtcTicks);
    EXPECT_EQ(0u, iopHwRead32(iopHwIStat) & 1u) << "no IOP vblank yet";

    GetCoreThread().SetExecutionState(VmThreadState::Running);
    eeVsyncUpdate();
    EXPECT_EQ(2, GetCoreThread().VsyncPatchCalls()) << "the same edge from its first step";
    EXPECT_EQ(eeVsyncModeEnd, eeVsyncTiming.mode);
    EXPECT_EQ(resetCycle + blank, eeVsyncTiming.start);
    EXPECT_EQ(resetCycle + hSyncError, eeHsyncTiming.start);
    EXPECT_EQ(1u, GsRingTap::packets.size());
    EXPECT_EQ(1u, cdvdState.rtcTicks);
}

// The banners go to the log file through the EE Counters trace source, only while it is active:
// tracing on, the source switched on, and the EE's base and event groups.
TEST_F(VsyncEdges, TheBannersReachTheLogFileOnlyWhileTheCountersSourceIsActive)
{
    coreConfig.Gs.FrameLimitEnable = false;
    FILE* const log = std::tmpfile();
    ASSERT_NE(nullptr, log);
    FILE* const savedLog = emuLogFile;
    emuLogFile = log;
    const auto logText = [log] {
        std::fflush(log);
        std::string text;
        std::rewind(log);
        for (int c; (c = std::fgetc(log)) != EOF;)
            text += static_cast<char>(c);
        return text;
    };
    cpuRegs.pc = 0x00100008;
    const struct {
        bool tracing;
        u32 eeGroups;
        bool sourceOn;
    } off[] = {{false, 9, true}, {true, 1, true}, {true, 8, true}, {true, 9, false}};
    for (const auto& t : off) {
        coreConfig.Trace.Enabled = t.tracing;
        coreConfig.Trace.EE.bitset = t.eeGroups;
        eeTraceLog.Counters.SetEnabled(t.sourceOn);
        cpuRegs.cycle = resetCycle;
        eeCountersInit();
        RunEdgesTo(resetCycle + field);
        EXPECT_EQ("", logText());
    }
    coreConfig.Trace.Enabled = true;
    coreConfig.Trace.EE.bitset = 9;
    eeTraceLog.Counters.SetEnabled(true);
    cpuRegs.cycle = resetCycle;
    eeCountersInit();
    RunEdgesTo(resetCycle + field);
    // At cycles 1000, 1000 + 487326 and 1000 + 4920120.
    EXPECT_EQ("eCnt(00100008 000003e8):     ================  EE COUNTER VSYNC START (frame: 0)  "
              "================\r\n"
              "eCnt(00100008 00077386):     ================  EE COUNTER VSYNC END (frame: 0)  "
              "================\r\n"
              "eCnt(00100008 004b1720):     ================  EE COUNTER VSYNC START (frame: 1)  "
              "================\r\n",
              logText());
    EXPECT_TRUE(console.Lines().empty()) << "nothing on the console";
    EXPECT_TRUE(sleeps.empty()) << "the limiter is off";
    eeTraceLog.Counters.SetEnabled(false);
    emuLogFile = savedLog;
    std::fclose(log);
}

TEST_F(VsyncEdges, TheCountersResetTakesTheRegionModeAndClearsTheFrameCount)
{
    eeFrameCount = 7;
    coreConfig.Gs.DefaultRegionMode = GsRegion_PAL;
    eeCountersInit();
    EXPECT_EQ(0u, eeFrameCount);
    EXPECT_EQ(1u, eeVideoMode);
    EXPECT_EQ(2500u, eeVsyncInfo.framerate) << "UpdateVSyncRate ran";
    EXPECT_EQ(L"(UpdateVSyncRate) Mode Changed to PAL.", console.Lines().at(0));

    eeCountersInit();
    EXPECT_TRUE(console.Lines().empty()) << "the same mode: no update";

    eeVideoMode = 2;
    coreConfig.Gs.DefaultRegionMode = GsRegion_NTSC;
    eeCountersInit();
    EXPECT_EQ(0u, eeVideoMode) << "progressive is not a region: the reset goes back to NTSC";
    EXPECT_EQ(2997u, eeVsyncInfo.framerate);
}

TEST_F(VsyncEdges, TheCoreResetResetsTheHardwareRegisters)
{
    gsCsr() = 0;
    gsImr() = 0;
    dmacEnabler() = 0;
    GsRingTap::packets.clear();
    eeCoreReset();
    EXPECT_EQ(gsCsrResetValue, gsCsr());
    EXPECT_EQ(gsImrResetValue, gsImr());
    EXPECT_EQ(0x1201u, dmacEnabler());
    ASSERT_GE(GsRingTap::packets.size(), 2u);
    EXPECT_EQ(u32(GsRingCommand::Reset), GsRingTap::packets[0].command);
    EXPECT_EQ(0u, eeVsyncTiming.mode);
    EXPECT_EQ(cpuRegs.cycle, eeVsyncTiming.start) << "the counters were reset after the registers";
}

} // namespace
