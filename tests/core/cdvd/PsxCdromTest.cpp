// The PS1 CD-ROM controller on the real IOP: register scripts against a recording fake source,
// the paced sector reads, channel 3 with its bounds, the "cdrom" section and its check, and a
// PS1 driver's read of a raw image run by the IOP interpreter.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClearRangeSpy.h"
#include "RefusedBlock.h"
#include "DiscTestSupport.h"
#include "../ee/EeTestSupport.h"

#include "tests/core/StateStreams.h"
#include "Utilities/GuestFault.h"
#include "tests/core/TestCoreThreadLink.h"
#include "tests/core/TestWatchdog.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"

using namespace DiscTest;

namespace
{

// The registers of DMA channel 3, which carries sectors from the controller to IOP RAM: address,
// block count in words and control. The channel starts on the write to the control register, so
// the other two must be set before it.
const u32 madr3 = 0x1f8010b0, bcr3 = 0x1f8010b4, chcr3 = 0x1f8010b8;
const u32 dpcr = 0x1f8010f0, dicr = 0x1f8010f4;
// Bit 2 of the interrupt status register. The tests look at it apart from irqReason, because the
// controller can record a reason without raising the line.
const u32 line2 = 1u << 2;
// Masks into iopRegs.interrupt: a set bit means that event is scheduled and has not run yet. ev17
// carries command answers and ev18 paced sector reads.
const u32 ev17 = 1u << IopEvent::CdromCommand, ev18 = 1u << IopEvent::CdromRead;

// A disc whose sectors are patterns of their lsn; the answers of getBuffer2 can be scripted.
namespace Fake
{
// Every request in order, so that back() is the sector the controller wants next and the entry
// before it is the one it holds now.
std::vector<std::pair<u32, s32>> trackReads; // lsn, mode
// While busy, every getBuffer2 answers -2 (not ready yet), counted.
bool busy;
int busyAnswers;
std::deque<s32> bufferAnswers; // consumed one per getBuffer2; 0 once empty
// Set by readTrack and used by getBuffer2 to choose the pattern, so a buffer belongs to the latest
// request and not to a queue of them.
u32 lastLsn;
// Submode byte for each sector, indexed by lsn modulo 4096. getBuffer2 puts it at byte 6, where a
// sector without its sync has it: 4 header bytes, then file, channel and submode.
u8 subMode[4096];
s32 tnResult, tdResult;
CdvdTrackCount tracks;
CdvdTrackDesc desc;

// The result wraps at 256. Byte 20 is 61 in sector 0 and 68 in sector 1, so one byte tells
// neighbouring sectors apart, and also tells sector 0 from a zeroed buffer.
u8 patternByte(u32 lsn, u32 i)
{
    return static_cast<u8>(lsn * 7 + i * 3 + 1);
}

// Restores the answers of a healthy disc: 18 tracks, a source that is ready and no failures. Tests
// that loop over cases call it again so that trackReads counts only their own requests.
void reset()
{
    trackReads.clear();
    bufferAnswers.clear();
    busy = false;
    busyAnswers = 0;
    lastLsn = 0;
    std::memset(subMode, 0x08, sizeof(subMode));
    tnResult = tdResult = 0;
    tracks = {1, 18};
    desc = {0, 0x41};
}

s32 readTrack(u32 lsn, s32 mode)
{
    trackReads.push_back({lsn, mode});
    lastLsn = lsn;
    return 0;
}
// Busy is tested first and uses up no scripted answer. Any answer but 0 returns with the buffer
// untouched, so zeros seen after a failure were put there by the controller. Success writes 2340
// bytes, which the caller must have room for.
s32 getBuffer2(u8* buffer)
{
    if (busy) {
        ++busyAnswers;
        return -2;
    }
    s32 answer = 0;
    if (!bufferAnswers.empty()) {
        answer = bufferAnswers.front();
        bufferAnswers.pop_front();
    }
    if (answer != 0) return answer;
    for (u32 i = 0; i < 2340; ++i)
        buffer[i] = patternByte(lastLsn, i);
    buffer[6] = subMode[lastLsn % 4096];
    return 0;
}
s32 getTN(CdvdTrackCount* count)
{
    *count = tracks;
    return tnResult;
}
// Gives the same description for any track number. A test that cares about the number has to read
// it from psxCdromState.track.
s32 getTD(u8, CdvdTrackDesc* d)
{
    *d = desc;
    return tdResult;
}
s32 zero()
{
    return 0;
}

// Starts from a copy of the no-disc table, so each entry not replaced here behaves as it does
// without a disc.
CdvdSourceApi table()
{
    CdvdSourceApi t = cdvdNoDiscApi;
    t.readTrack = readTrack;
    t.getBuffer2 = getBuffer2;
    t.getTN = getTN;
    t.getTD = getTD;
    t.getTrayStatus = zero;
    return t;
}
// cdvdActiveApi points at this object during a test, so it has to live longer than the fixture's
// calls.
CdvdSourceApi api;
} // namespace Fake

class PsxCdrom : public testing::Test
{
protected:
    // The fake becomes the active source only after resetDiscLayer. Pending events and the
    // interrupt status are cleared last, so that nothing scheduled or raised earlier can be taken
    // for the work of the test.
    void SetUp() override
    {
        eeRunnerResetMachine();
        resetDiscLayer();
        Fake::reset();
        Fake::api = Fake::table();
        cdvdActiveApi = &Fake::api;
        clearSpy.Install();
        psxCdromReset();
        iopRegs.interrupt = 0;
        iopHwStore32(iopHwIStat, 0);
    }
    void TearDown() override
    {
        clearSpy.Remove();
        resetDiscLayer();
    }

    static void Write(int reg, u8 v) { iopWrite8(0x1f801800 + reg, v); }
    static u8 Read(int reg) { return static_cast<u8>(iopRead8(0x1f801800 + reg)); }

    // Index 0 must be selected first: with index 1, register 2 takes reg2 and a command byte
    // starts nothing. Writing that 0 also empties the queues, so parameters left by an earlier
    // command cannot slip in. The command byte goes last because it starts the command with what
    // is queued.
    static void Command(u8 command, const std::vector<u8>& params = {})
    {
        Write(0, 0);
        for (u8 p : params)
            Write(2, p);
        Write(1, command);
    }
    // Moves the IOP clock on and runs what is due.
    static void Advance(u32 cycles)
    {
        // The clock jumps in one step and the events are tested once at the end. To pin an exact
        // moment, tests advance by the delay less one, check, then advance by 1.
        iopRegs.cycle += cycles;
        iopEventTest();
    }
    // Clears irqReason, which lets a waiting answer through. It leaves index 1 selected; Command
    // goes back to index 0 itself.
    static void Acknowledge()
    {
        Write(0, 1);
        Write(3, 7);
    }
    // The answer bytes, read through register 1 while register 0 shows them.
    static std::vector<u8> Answer()
    {
        std::vector<u8> bytes;
        Write(0, 1);
        // Bit 0x20 of register 0 says that answer bytes remain. The cap of 16, twice the size of
        // the result buffer, ends the loop even if that bit never clears.
        while ((Read(0) & 0x20) && bytes.size() < 16)
            bytes.push_back(Read(1));
        return bytes;
    }
    static u32 IStat() { return iopHwRead32(iopHwIStat); }
    // A command answered after its delay: returns the answer and acknowledges it.
    static std::vector<u8> Run(u8 command, const std::vector<u8>& params = {}, u32 delay = 2048)
    {
        Command(command, params);
        Advance(delay);
        std::vector<u8> a = Answer();
        Acknowledge();
        return a;
    }
    static std::vector<u8> Text(const char* s, size_t n) { return std::vector<u8>(s, s + n); }

    // Setloc to minute, second, frame (BCD), then CdlReadN up to its acknowledge.
    static void StartRead(u8 m, u8 s, u8 f)
    {
        Run(PsxCdl::Setloc, {m, s, f});
        Command(PsxCdl::ReadN);
        Advance(2048);
        Acknowledge();
    }

    ClearRangeSpy clearSpy;
};

// Each row checks both sides of the delay: busy and silent one cycle before it, then reason,
// interrupt line, cleared busy bit and answer bytes exactly on it.
TEST_F(PsxCdrom, CommandsAnswerOnceTheirDelayHasPassed)
{
    struct Case {
        const char* why;
        u8 command;
        std::vector<u8> params;
        u32 delay;
        std::vector<u8> bytes;
        u8 reason;
    };
    const Case cases[] = {
        {"CdlNop gives the status as it is", PsxCdl::Nop, {}, 2048, {0x00}, 3},
        {"CdlSync sets bit 0x02", PsxCdl::Sync, {}, 2048, {0x02}, 3},
        {"CdlSetmode", PsxCdl::Setmode, {0x80}, 2048, {0x02}, 3},
        {"CdlTest 0x20: the version", PsxCdl::Test, {0x20}, 2048, {0x98, 0x06, 0x10, 0xc3}, 3},
        {"CdlTest 0x22: the region", PsxCdl::Test, {0x22}, 2048, Text("for Euro", 8), 3},
        {"CdlTest 0x23: the chip", PsxCdl::Test, {0x23}, 2048, Text("CXD2940Q", 8), 3},
        {"CdlTest 0x24: the chip", PsxCdl::Test, {0x24}, 2048, Text("CXD2940Q", 8), 3},
        {"CdlTest of another sub-command: no bytes", PsxCdl::Test, {0x21}, 2048, {}, 3},
        {"CdlInit sets the status to 0x02", PsxCdl::Init, {}, 2048, {0x02}, 3},
        {"CdlReset likewise", PsxCdl::Reset, {}, 2048, {0x02}, 3},
        {"CdlPause answers after 262144 cycles", PsxCdl::Pause, {}, 262144, {0x00}, 3},
        {"CdlStandby completes with reason 2", PsxCdl::Standby, {}, 2048, {0x02}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A full reset for each row, since commands leave status bits behind. The CdlPause row
        // expects 0x00, which would not hold if the 0x02 set by an earlier row were still there.
        psxCdromReset();
        iopRegs.interrupt = 0;
        iopHwStore32(iopHwIStat, 0);
        Command(c.command, c.params);
        EXPECT_TRUE(Read(0) & 0x80) << "busy until the answer";
        Advance(c.delay - 1);
        EXPECT_EQ(psxCdromState.irqReason, 0u) << "not before its delay";
        Advance(1);
        EXPECT_EQ(psxCdromState.irqReason, c.reason);
        EXPECT_EQ(IStat() & line2, line2);
        EXPECT_EQ(Read(0) & 0x80, 0u);
        Write(0, 1);
        // With index 1 selected, register 3 shows the reason with the top three bits set, so
        // reason 3 reads as 0xe3.
        EXPECT_EQ(Read(3), 0xe0 | c.reason);
        EXPECT_EQ(Answer(), c.bytes);
        Write(0, 0);
        EXPECT_EQ(Read(3), 0xff) << "with index 0 the reason reads as 0xff";
    }
}

// These command bytes are only recorded in psxCdromState.command. The busy bit must stay clear,
// because no answer will come later to clear it.
TEST_F(PsxCdrom, CommandsWithoutAnAnswerScheduleNothing)
{
    for (u8 command : {18, 23, 24, 29, 31, 0x40}) {
        SCOPED_TRACE(command);
        psxCdromReset();
        iopRegs.interrupt = 0;
        Command(command);
        EXPECT_EQ(iopRegs.interrupt & ev17, 0u);
        EXPECT_EQ(psxCdromState.ctrl & 0x80, 0u);
        EXPECT_EQ(psxCdromState.command, command);
    }
    // A pending answer without a row of its own (from a loaded state) completes with reason 2.
    psxCdromState.pendingIrq = 0x50;
    // Scheduled with delay 0, so the event is due at once and Advance(0) runs it without moving
    // the clock.
    iopScheduleEvent(IopEvent::CdromCommand, 0);
    Advance(0);
    EXPECT_EQ(psxCdromState.irqReason, 2u);
}

// The drive answers in two steps. The first answer has reason 3; its acknowledge schedules the
// second, which has reason 2 and comes 2048 cycles later. Software that never acknowledges never
// sees the completion.
TEST_F(PsxCdrom, SlowCommandsGiveTheirSecondAnswerOnlyAfterTheAcknowledge)
{
    struct Case {
        const char* why;
        u8 command;
        u32 delay;
        std::vector<u8> first;
        std::vector<u8> second;
    };
    const Case cases[] = {
        {"CdlID: the status, then the identity",
         PsxCdl::ID,
         2048,
         {0x02},
         {0x00, 0x80, 0x00, 0x00, 'V', 'E', 'M', 'O'}},
        {"CdlInit, then initDone", PsxCdl::Init, 2048, {0x02}, {0x02}},
        {"CdlPause: 0x29 clears bit 0x20", PsxCdl::Pause, 262144, {0x20}, {0x02}},
        {"CdlSeekL", PsxCdl::SeekL, 2048, {0x02}, {0x02}},
        {"CdlSeekP", PsxCdl::SeekP, 2048, {0x02}, {0x02}},
        {"CdlReadToc", PsxCdl::ReadToc, 2048, {0x02}, {0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        psxCdromReset();
        iopRegs.interrupt = 0;
        // CdlPause starts as if a read had been running. Its first answer still shows 0x20, and
        // the second shows 0x02, so the status changes between the two.
        psxCdromState.driveStatus = c.command == PsxCdl::Pause ? 0x20 : 0;
        Command(c.command);
        Advance(c.delay);
        EXPECT_EQ(psxCdromState.irqReason, 3u);
        EXPECT_EQ(Answer(), c.first);
        // Unacknowledged, the second answer waits, asking again every 2048 cycles.
        Advance(2048);
        EXPECT_EQ(psxCdromState.irqReason, 3u);
        EXPECT_EQ(iopRegs.interrupt & ev17, 0u) << "the second answer waits for the acknowledge";
        Acknowledge();
        EXPECT_EQ(psxCdromState.irqReason, 0u);
        // The event bit appears only now, so the 2048 cycles of the second answer count from the
        // acknowledge and not from the first answer.
        EXPECT_TRUE(iopRegs.interrupt & ev17);
        Advance(2047);
        EXPECT_EQ(psxCdromState.irqReason, 0u);
        Advance(1);
        EXPECT_EQ(psxCdromState.irqReason, 2u);
        EXPECT_EQ(Answer(), c.second);
        // initDone is set by the second answer of CdlInit and must stay 0 after all the other
        // commands in the table.
        EXPECT_EQ(psxCdromState.initDone, c.command == PsxCdl::Init ? 1u : 0u);
    }
}

TEST_F(PsxCdrom, AnUnacknowledgedInterruptHoldsTheNextAnswerBack)
{
    // A sector arrives between a command and its answer; the answer waits for the acknowledge.
    StartRead(0x00, 0x02, 0x00);
    // Stops 1000 cycles before the sector is due. CdlNop's answer is due 2048 cycles after the
    // command, so the sector gets in 1048 cycles ahead of it and takes the reason first.
    Advance(41962 - 1000);
    Command(PsxCdl::Nop);
    Advance(1000);
    EXPECT_EQ(psxCdromState.irqReason, 1u);
    for (int i = 0; i < 3; ++i) {
        // The first step covers the 1048 cycles left until the answer is due, as 1000 of its 2048
        // have passed. The later steps are whole retry periods. Together they make 5144 cycles,
        // well short of the next sector.
        Advance(i == 0 ? 1048 : 2048);
        EXPECT_TRUE(iopRegs.interrupt & ev17) << "re-armed every 2048 cycles";
        EXPECT_EQ(psxCdromState.irqReason, 1u);
    }
    EXPECT_EQ(psxCdromState.pendingIrq, PsxCdl::Nop);
    // The acknowledge lets the pending answer through at its next retry, at most 2048 cycles
    // later. The answer was delayed and not lost, and pendingIrq returns to None once it is given.
    Acknowledge();
    Advance(2048);
    EXPECT_EQ(psxCdromState.irqReason, 3u);
    EXPECT_EQ(psxCdromState.pendingIrq, PsxCdl::None);
}

TEST_F(PsxCdrom, StatusChangesOfPlayStopAndTheTrackSteps)
{
    // The answer is taken before the status changes: CdlPlay reports 0x00 and leaves 0x82. CdlStop
    // then reports a status from which both bits are already gone.
    EXPECT_EQ(Run(PsxCdl::Play), std::vector<u8>{0x00}) << "CdlPlay answers the status before it";
    EXPECT_EQ(psxCdromState.driveStatus, 0x82u);
    EXPECT_EQ(psxCdromState.playing, 1u);
    EXPECT_EQ(Run(PsxCdl::Stop), std::vector<u8>{0x00}) << "CdlStop stops play and clears 0x02";
    EXPECT_EQ(psxCdromState.playing, 0u);
    EXPECT_EQ(psxCdromState.irqReason, 0u);

    // Set one below the limit, so the first CdlForward reaches 170 and the second shows that it
    // stays there. The same is done from 2 down to 1 for CdlBackward.
    psxCdromState.curTrack = 169;
    Run(PsxCdl::Forward);
    Run(PsxCdl::Forward);
    EXPECT_EQ(psxCdromState.curTrack, 170u) << "CdlForward stops at 170";
    psxCdromState.curTrack = 2;
    Run(PsxCdl::Backward);
    Run(PsxCdl::Backward);
    EXPECT_EQ(psxCdromState.curTrack, 1u) << "CdlBackward stops at 1";

    Run(PsxCdl::Setmode, {0x82});
    Run(PsxCdl::Setfilter, {5, 6});
    // The answer holds the status, the mode, then the file and channel given to CdlSetfilter, and
    // two zero bytes.
    EXPECT_EQ(Run(PsxCdl::Getmode), (std::vector<u8>{0x02, 0x82, 5, 6, 0, 0}));
    Run(PsxCdl::Mute);
    EXPECT_EQ(psxCdromState.demuted, 0u);
    Run(PsxCdl::Demute);
    EXPECT_EQ(psxCdromState.demuted, 1u);
}

TEST_F(PsxCdrom, TrackQueriesGoToTheSource)
{
    // Track numbers are answered in BCD: the fake's last track, 18, comes back as 0x18. If the
    // source fails, the reason is 5 and the status byte has bit 0x01 added, giving 0x03.
    EXPECT_EQ(Run(PsxCdl::GetTN), (std::vector<u8>{0x02, 0x01, 0x18}));
    Fake::tnResult = -1;
    Command(PsxCdl::GetTN);
    Advance(2048);
    EXPECT_EQ(psxCdromState.irqReason, 5u);
    EXPECT_EQ(Answer()[0], 0x03);
    Acknowledge();

    EXPECT_EQ(Run(PsxCdl::GetTD, {0x01}), (std::vector<u8>{0x02, 0x00, 0x02, 0x00})) << "lsn 0 is 00:02:00";
    // This is 14284. The controller adds the 150 sectors of lead-in to get 14434, which is 3
    // minutes (13500), 12 seconds (900) and 34 frames.
    Fake::desc.lsn = 4500 * 3 + 75 * 12 + 34 - 150;
    EXPECT_EQ(Run(PsxCdl::GetTD, {0x12}), (std::vector<u8>{0x02, 0x34, 0x12, 0x03}))
        << "frame, second, minute";
    // The parameter is BCD too, so 0x12 means track 12. The time is kept with the minute first,
    // while the answer gives the frame first.
    EXPECT_EQ(psxCdromState.track, 12u);
    EXPECT_EQ(psxCdromState.trackTimeBcd[0], 0x03u);
    EXPECT_EQ(psxCdromState.trackTimeBcd[2], 0x34u);
    Fake::tdResult = -1;
    Command(PsxCdl::GetTD, {0x01});
    Advance(2048);
    EXPECT_EQ(psxCdromState.irqReason, 5u);
    EXPECT_EQ(Answer()[0], 0x03);
}

TEST_F(PsxCdrom, RegisterRules)
{
    // A command byte written with index 1 starts nothing; it only clears the data flag.
    psxCdromState.dataPending = 1;
    Write(0, 1);
    Write(1, PsxCdl::Nop);
    EXPECT_EQ(psxCdromState.dataPending, 0u);
    EXPECT_EQ(iopRegs.interrupt & ev17, 0u);

    // Nine parameter bytes: the ninth is dropped.
    Write(0, 0);
    for (u8 i = 1; i <= 9; ++i)
        Write(2, i);
    // The count stays at 8, the size of the parameter buffer, and the eighth byte is still in
    // place. Without this bound a ninth write would run into the fields behind param.
    EXPECT_EQ(psxCdromState.paramCount, 8u);
    EXPECT_EQ(psxCdromState.param[7], 8u);

    // Index 1: register 2 takes reg2; the value 7 clears the queues and the whole control byte.
    psxCdromState.resultReady = 1;
    Write(0, 1);
    Write(2, 0x18);
    EXPECT_EQ(psxCdromState.reg2, 0x18u);
    Write(2, 7);
    EXPECT_EQ(psxCdromState.paramCount, 0u);
    EXPECT_EQ(psxCdromState.paramPos, 0u);
    EXPECT_EQ(psxCdromState.resultReady, 0u);
    EXPECT_EQ(psxCdromState.ctrl, 0u);

    // Register 0: the answer and data flags, and 0x18 always.
    psxCdromState.resultReady = 1;
    psxCdromState.dataPending = 1;
    // 0x78 is the constant 0x18 with 0x20 for a ready answer and 0x40 for pending data; without
    // the answer it is 0x58. The control byte was cleared above, so it adds nothing here.
    EXPECT_EQ(Read(0), 0x78u);
    psxCdromState.resultReady = 0;
    EXPECT_EQ(Read(0), 0x58u);
    psxCdromState.paramPos = 3;
    Write(0, 0);
    EXPECT_EQ(psxCdromState.paramPos, 0u) << "a 0 written to register 0 empties the queues";
}

// The value is written through register 2 while index 1 is selected, and it holds when Command
// goes back to index 0. A program that polls still gets reason 3, but no interrupt is raised.
TEST_F(PsxCdrom, Reg2Of0x18KeepsTheLineLowWhileAnswersGoOn)
{
    Write(0, 1);
    Write(2, 0x18);
    Command(PsxCdl::Nop);
    Advance(2048);
    EXPECT_EQ(psxCdromState.irqReason, 3u);
    EXPECT_EQ(IStat() & line2, 0u);
}

TEST_F(PsxCdrom, ReadNDeliversOneSectorPerReadTime)
{
    for (u8 mode : {0x00, 0x80}) {
        SCOPED_TRACE(mode);
        psxCdromReset();
        Fake::reset();
        iopRegs.interrupt = 0;
        // Mode bit 0x80 doubles the speed, so the time between sectors is halved: 41962 / 2 =
        // 20981 cycles.
        const u32 period = mode ? 20981 : 41962;
        Run(PsxCdl::Setmode, {mode});
        Run(PsxCdl::Setloc, {0x00, 0x02, 0x00});
        Command(PsxCdl::ReadN);
        Advance(2048);
        EXPECT_EQ(psxCdromState.irqReason, 3u) << "the read acknowledge";
        // The source is asked for the first sector as soon as the read is acknowledged, not when
        // the sector is due. 00:02:00 is 2 * 75 - 150 = lsn 0.
        ASSERT_EQ(Fake::trackReads.size(), 1u);
        EXPECT_EQ(Fake::trackReads[0], std::make_pair(0u, s32(CdvdReadMode::RawNoSync)));
        Acknowledge();
        for (u32 lsn = 0; lsn < 3; ++lsn) {
            // Cleared for each sector, so that the bit found below was raised by this delivery and
            // not left over from the one before.
            iopHwStore32(iopHwIStat, 0);
            Advance(period - 1);
            EXPECT_EQ(psxCdromState.irqReason, 0u);
            Advance(1);
            EXPECT_EQ(psxCdromState.irqReason, 1u);
            EXPECT_EQ(IStat() & line2, line2);
            EXPECT_EQ(psxCdromState.dataPending, 1u);
            EXPECT_EQ(psxCdromState.transfer[20], Fake::patternByte(lsn, 20));
            EXPECT_EQ(Answer(), std::vector<u8>{0x22});
            EXPECT_EQ(Fake::trackReads.back().first, lsn + 1) << "the next sector is asked for at once";
            Acknowledge();
        }
    }
}

TEST_F(PsxCdrom, SetlocPositions)
{
    StartRead(0x00, 0x59, 0x74);
    // 59 * 75 + 74 - 150 = 4349, the last frame of minute 0. The next request, 4350, shows the
    // carry from frame through second to minute.
    EXPECT_EQ(Fake::trackReads.back().first, 59u * 75 + 74 - 150);
    Advance(41962);
    EXPECT_EQ(psxCdromState.setSector[0], 1u);
    EXPECT_EQ(psxCdromState.setSector[1], 0u);
    EXPECT_EQ(psxCdromState.setSector[2], 0u);
    EXPECT_EQ(Fake::trackReads.back().first, 4500u - 150) << "00:59:74 is followed by 01:00:00";
    Acknowledge();

    Run(PsxCdl::Setloc, {0x00, 0x05, 0x00});
    // The seek is what stores 00:05:00 as the position to fall back on. Its second answer has to
    // be taken and acknowledged too, or it would stand in the way of the commands in StartRead.
    Run(PsxCdl::SeekL);
    Advance(2048); // the seek's second answer
    Acknowledge();
    Fake::trackReads.clear();
    StartRead(0x00, 0x00, 0x00);
    // A Setloc of zeros does not mean lsn -150: the read starts at the position of the last seek,
    // 5 * 75 - 150 = 225.
    EXPECT_EQ(Fake::trackReads.back().first, 5u * 75 - 150) << "00:00:00 keeps the last seek";
}

TEST_F(PsxCdrom, TheArmedSectorReadsFromUserDataOrFromTheHeader)
{
    struct Case {
        u8 mode;
        u32 first;
    };
    // Without its sync, a sector has 4 header and 8 subheader bytes before the user data, so
    // reading starts at byte 12. Mode bit 0x20 starts it at byte 0; bit 0x10 alone does not change
    // the start.
    for (const Case& c : {Case{0x00, 12}, Case{0x10, 12}, Case{0x20, 0}}) {
        SCOPED_TRACE(c.mode);
        psxCdromReset();
        iopRegs.interrupt = 0;
        Run(PsxCdl::Setmode, {c.mode});
        StartRead(0x00, 0x02, 0x10);
        Advance(41962);
        EXPECT_EQ(Read(2), 0u) << "nothing before the sector is armed";
        Write(0, 0);
        // Writing 0x80 to register 3 with index 0 arms the sector. Until then register 2 reads 0,
        // even though the sector has already arrived.
        Write(3, 0x80);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(Read(2), Fake::patternByte(10, c.first + i)) << i;
    }
}

TEST_F(PsxCdrom, FailedAndLateSectors)
{
    // -1: a zeroed sector with reason 5, no line, and the same sector again.
    StartRead(0x00, 0x02, 0x00);
    // Only one failure is scripted, and the queue then answers 0 again. The retry therefore
    // depends on the controller asking for the same lsn once more.
    Fake::bufferAnswers = {-1};
    iopHwStore32(iopHwIStat, 0);
    Advance(41962);
    EXPECT_EQ(psxCdromState.irqReason, 5u);
    EXPECT_EQ(IStat() & line2, 0u);
    EXPECT_EQ(psxCdromState.transfer[20], 0u);
    // The usual status during a read, 0x22, with the error bit 0x01 added.
    EXPECT_EQ(psxCdromState.result[0], 0x23u);
    EXPECT_EQ(Fake::trackReads.back().first, 0u);
    EXPECT_EQ(psxCdromState.setSector[1], 2u) << "the position stays";
    Acknowledge();
    // -2 three times, then the data.
    Fake::bufferAnswers = {-2, -2, -2};
    Advance(41962);
    EXPECT_EQ(psxCdromState.irqReason, 1u);
    EXPECT_TRUE(Fake::bufferAnswers.empty());
    EXPECT_EQ(psxCdromState.transfer[20], Fake::patternByte(0, 20));
}

// As on the CDVD drive: a stop request unwinds the wait for a busy source, the read stays due
// and nothing of it is answered; on resume the sector arrives with its interrupt.
TEST_F(PsxCdrom, AStopRequestGetsThroughWhileTheSourceIsBusy)
{
    StartRead(0x00, 0x02, 0x00);
    Fake::busy = true;
    TestCoreThreadLink pausing(50);
    const u32 ev18 = 1u << IopEvent::CdromRead;
    {
        TestWatchdog watchdog(30, "a sector wait on a busy source under a stop request");
        EXPECT_THROW(Advance(41962), Exception::ExitCpuExecute);
    }
    EXPECT_GT(Fake::busyAnswers, 50) << "the source was asked again between the stop tests";
    EXPECT_EQ(iopRegs.interrupt & ev18, ev18) << "the read stays due";
    EXPECT_EQ(psxCdromState.dataPending, 0u) << "nothing answered yet";
    EXPECT_EQ(psxCdromState.irqReason, 0u);

    pausing.Resume();
    Fake::busy = false;
    // No cycles are needed: the unwound read kept its event, so the first event test after the
    // source is ready again delivers sector 0.
    Advance(0);
    EXPECT_EQ(psxCdromState.irqReason, 1u);
    EXPECT_EQ(psxCdromState.transfer[20], Fake::patternByte(0, 20));
    EXPECT_EQ(psxCdromState.setSector[2], 1u) << "the position moved on by one sector";
}

TEST_F(PsxCdrom, AnEndOfFileSectorPausesTheReadWithAutoPause)
{
    // Marks sector 1 as an end of file in its submode byte. Mode bit 0x02, set below, makes the
    // controller act on it; sector 0 keeps the default and is read as usual.
    Fake::subMode[1] = 0x89;
    Run(PsxCdl::Setmode, {0x02});
    StartRead(0x00, 0x02, 0x00);
    Advance(41962);
    Acknowledge();
    iopHwStore32(iopHwIStat, 0);
    Advance(41962);
    EXPECT_EQ(psxCdromState.irqReason, 1u) << "sector 1 is delivered";
    EXPECT_EQ(IStat() & line2, line2);
    EXPECT_EQ(iopRegs.interrupt & ev18, 0u) << "and nothing follows it";
    // Sector 2 was never requested: the usual request for the next sector is left out when the
    // read pauses.
    EXPECT_EQ(Fake::trackReads.back().first, 1u);
    Acknowledge();
    // This pause was started by the controller itself and answers 2048 cycles after the sector's
    // acknowledge, not after the 262144 cycles of a CdlPause from the program. The completion with
    // reason 2 follows in the usual way.
    Advance(2047);
    EXPECT_EQ(psxCdromState.irqReason, 0u);
    Advance(1);
    EXPECT_EQ(psxCdromState.irqReason, 3u) << "the CdlPause answer after the acknowledge";
    Acknowledge();
    Advance(2048);
    EXPECT_EQ(psxCdromState.irqReason, 2u);
}

TEST_F(PsxCdrom, StopCommandsEndTheRead)
{
    for (u8 command :
         {PsxCdl::Pause, PsxCdl::Stop, PsxCdl::Standby, PsxCdl::Init, PsxCdl::Reset, PsxCdl::Setloc}) {
        SCOPED_TRACE(command);
        psxCdromReset();
        iopRegs.interrupt = 0;
        StartRead(0x00, 0x02, 0x00);
        ASSERT_TRUE(iopRegs.interrupt & ev18);
        // The parameters matter only to CdlSetloc. No time passes before the checks, so the read
        // must end on the command write itself and not with its answer; otherwise a sector could
        // still arrive in between.
        Command(command, {0x00, 0x02, 0x00});
        EXPECT_EQ(psxCdromState.reading, 0u);
        EXPECT_EQ(iopRegs.interrupt & ev18, 0u);
    }
}

TEST_F(PsxCdrom, GetlocPTakesTwoSecondsOffRoundTheMinute)
{
    struct Case {
        u8 second;
        u8 fourth;
    };
    // The wrap stays within the minute: 01:00:05 gives 01:58:05, with the minute byte still 0x01.
    // The subtraction is done in decimal, so 0x12 becomes 0x10.
    for (const Case& c : {Case{0x00, 0x58}, Case{0x01, 0x59}, Case{0x12, 0x10}}) {
        SCOPED_TRACE(c.second);
        psxCdromReset();
        iopRegs.interrupt = 0;
        StartRead(0x01, c.second, 0x05);
        EXPECT_EQ(Run(PsxCdl::GetlocP), (std::vector<u8>{1, 1, 0x01, c.fourth, 0x05, 0x01, c.second, 0x05}));
    }
    // Continues the read left running by the last case. Once the sector has arrived, the last
    // entry of trackReads is the sector after it, which is why the check below uses the entry
    // before the last.
    Advance(41962);
    Acknowledge();
    EXPECT_EQ(Run(PsxCdl::GetlocL), (std::vector<u8>(psxCdromState.transfer, psxCdromState.transfer + 8)))
        << "CdlGetlocL gives the sector's first 8 bytes";
    EXPECT_EQ(Fake::patternByte(Fake::trackReads[Fake::trackReads.size() - 2].first, 0),
              psxCdromState.transfer[0]);
}

class PsxCdromDma : public PsxCdrom
{
protected:
    void SetUp() override
    {
        PsxCdrom::SetUp();
        // DPCR has four bits for each channel with the enable on top, so channel 3 is enabled by
        // bit 15. In DICR, bit 19 enables its interrupt; Finished looks for the matching flag, bit
        // 27.
        iopHwStore32(dpcr, 0x8000);
        iopHwStore32(dicr, 1u << 19);
        for (u32 i = 0; i < psxCdromSectorBytes; ++i)
            psxCdromState.transfer[i] = static_cast<u8>(i * 5 + 3);
    }
    static void Start(u32 madr, u32 bcr, u32 chcr)
    {
        iopWrite32(madr3, madr);
        iopWrite32(bcr3, bcr);
        iopWrite32(chcr3, chcr);
    }
    static bool Finished()
    {
        // Finished means both that the start bit of the control register has dropped and that the
        // channel's interrupt flag is set. A transfer that ends without notice does not count.
        return (iopHwRead32(chcr3) & 0x01000000) == 0 && (iopHwRead32(dicr) & (1u << 27));
    }
};

TEST_F(PsxCdromDma, ByChannelControl)
{
    psxCdromState.transferState = 1;
    psxCdromState.transferPos = 12;
    std::memset(iopMemory + 0x10000, 0xee, 0x1000);
    // 512 words are 2048 bytes, so the position moves from 12 to 2060. The byte just past the
    // destination keeps its 0xee, and the written range is reported once, counted in words.
    Start(0x10000, 512, 0x11000000);
    EXPECT_EQ(std::memcmp(iopMemory + 0x10000, psxCdromState.transfer + 12, 2048), 0);
    EXPECT_EQ(iopMemory[0x10800], 0xeeu);
    EXPECT_EQ(psxCdromState.transferPos, 2060u);
    EXPECT_EQ(clears, (std::vector<Clear>{{0x10000, 512}}));
    EXPECT_TRUE(Finished());

    struct Case {
        const char* why;
        u32 chcr;
        u8 transferState;
        bool finished;
    };
    const Case cases[] = {
        {"the other read form copies", 0x11400100, 1, true},
        {"no sector yet: nothing, the channel stays busy", 0x11000000, 0, false},
        {"the drive's set-up returns at once", 0x41000200, 1, false},
        {"anything else finishes at once", 0x01000000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both records are emptied for each row. Otherwise the flag or the range left by the
        // copying row would make the rows after it look finished or copied.
        clears.clear();
        iopHwStore32(dicr, 1u << 19);
        psxCdromState.transferState = c.transferState;
        psxCdromState.transferPos = 0;
        std::memset(iopMemory + 0x20000, 0xee, 16);
        Start(0x20000, 4, c.chcr);
        EXPECT_EQ(Finished(), c.finished);
        const bool copied = c.chcr == 0x11400100;
        EXPECT_EQ(iopMemory[0x20000], copied ? psxCdromState.transfer[0] : 0xee);
        EXPECT_EQ(clears.size(), copied ? 1u : 0u);
    }
}

TEST_F(PsxCdromDma, CopiesStayInsideTheSectorAndIopRam)
{
    // 800 bytes from position 2000: 352 of the sector, then zeros; the destination wraps at 2 MB.
    psxCdromState.transferState = 1;
    psxCdromState.transferPos = 2000;
    std::memset(iopMemory + 0x1fff00, 0xee, 0x100);
    std::memset(iopMemory, 0xee, 0x400);
    const u8 beyond = iopMemory[iopRamSize];
    // 200 words are 800 bytes. The sector has 2352 - 2000 = 352 left and the other 448 are zeros.
    // RAM has 256 bytes left at 0x1fff00, so 544 go to address 0: 96 from the sector, then the
    // zeros.
    Start(0x001fff00, 200, 0x11000000);
    EXPECT_EQ(std::memcmp(iopMemory + 0x1fff00, psxCdromState.transfer + 2000, 256), 0);
    EXPECT_EQ(std::memcmp(iopMemory, psxCdromState.transfer + 2256, 96), 0);
    for (u32 i = 96; i < 544; ++i)
        ASSERT_EQ(iopMemory[i], 0u) << i;
    EXPECT_EQ(iopMemory[544], 0xeeu);
    EXPECT_EQ(iopMemory[iopRamSize], beyond) << "nothing past the end of IOP RAM";
    EXPECT_EQ(psxCdromState.transferPos, psxCdromSectorBytes);
    // A wrapped copy is reported as two ranges, 64 and 136 words, which add up to the 200 asked
    // for. A single range from 0x1fff00 would miss the part at address 0.
    EXPECT_EQ(clears, (std::vector<Clear>{{0x1fff00, 64}, {0x000000, 136}}));

    // Register 2 past the end gives 0 and stays there.
    psxCdromState.transferPos = 2350;
    EXPECT_EQ(Read(2), psxCdromState.transfer[2350]);
    EXPECT_EQ(Read(2), psxCdromState.transfer[2351]);
    EXPECT_EQ(Read(2), 0u);
    EXPECT_EQ(psxCdromState.transferPos, psxCdromSectorBytes);
}

// A fixture of its own for the savestate tests. The plain name PsxCdromState is the type of the
// saved block, which the tests need as well.
class PsxCdromState_ : public PsxCdrom
{
};

TEST_F(PsxCdromState_, AReadInProgressSurvivesASavestate)
{
    StartRead(0x00, 0x02, 0x00);
    Advance(41962);
    Acknowledge();
    SavingStream saving;
    psxCdromSectionFreeze(saving);
    const std::vector<u8> bytes = saving.Bytes();
    // A 32-byte section name followed by the state block and nothing else. The pending read event
    // is therefore not part of this section; it stays in iopRegs, which this test does not clear
    // before loading.
    ASSERT_EQ(bytes.size(), 32u + sizeof(PsxCdromState));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "cdrom");
    const PsxCdromState before = psxCdromState;

    psxCdromReset();
    LoadingStream loading(bytes);
    psxCdromSectionFreeze(loading);
    EXPECT_TRUE(loading.AtEnd());
    EXPECT_EQ(std::memcmp(&psxCdromState, &before, sizeof(before)), 0);
    Advance(41962);
    EXPECT_EQ(psxCdromState.irqReason, 1u);
    EXPECT_EQ(psxCdromState.transfer[20], Fake::patternByte(1, 20)) << "the next sector";
}

TEST_F(PsxCdromState_, EveryFieldStandsAtItsOffset)
{
    struct Field {
        const char* name;
        u32 offset;
        u32 size;
        void* address;
    };
    PsxCdromState& s = psxCdromState;
    // Savestates hold the block as raw bytes, so moving or resizing a field changes the format.
    // Offsets that the table skips, such as 1 and 2391, are not checked.
    const Field fields[] = {
        {"dataPending", 0, 1, &s.dataPending},
        {"reg2", 2, 1, &s.reg2},
        {"cmdProcess", 3, 1, &s.cmdProcess},
        {"ctrl", 4, 1, &s.ctrl},
        {"irqReason", 5, 1, &s.irqReason},
        {"driveStatus", 6, 1, &s.driveStatus},
        {"transfer", 7, 2352, s.transfer},
        {"transferPos", 2360, 4, &s.transferPos},
        {"readPosBcd", 2364, 4, s.readPosBcd},
        {"param", 2368, 8, s.param},
        {"result", 2376, 8, s.result},
        {"paramCount", 2384, 1, &s.paramCount},
        {"paramPos", 2385, 1, &s.paramPos},
        {"resultCount", 2386, 1, &s.resultCount},
        {"resultPos", 2387, 1, &s.resultPos},
        {"resultReady", 2388, 1, &s.resultReady},
        {"command", 2389, 1, &s.command},
        {"transferState", 2390, 1, &s.transferState},
        {"reading", 2392, 4, &s.reading},
        {"trackCount", 2396, 2, &s.trackCount},
        {"trackTimeBcd", 2398, 4, s.trackTimeBcd},
        {"setSector", 2402, 4, s.setSector},
        {"seekSector", 2406, 4, s.seekSector},
        {"track", 2410, 1, &s.track},
        {"playing", 2412, 4, &s.playing},
        {"curTrack", 2416, 4, &s.curTrack},
        {"mode", 2420, 4, &s.mode},
        {"file", 2424, 4, &s.file},
        {"channel", 2428, 4, &s.channel},
        {"demuted", 2432, 4, &s.demuted},
        {"readResult", 2440, 4, &s.readResult},
        {"firstSector", 2444, 4, &s.firstSector},
        {"initDone", 35248, 4, &s.initDone},
        {"pendingIrq", 35252, 1, &s.pendingIrq},
        {"pendingIrqDelay", 35256, 4, &s.pendingIrqDelay},
    };
    std::memset(&s, 0, sizeof(s));
    u8 value = 1;
    for (const Field& f : fields) {
        // Consecutive values, wrapping at 256, make neighbouring bytes differ, so a field shifted
        // by one byte does not compare equal.
        for (u32 i = 0; i < f.size; ++i)
            static_cast<u8*>(f.address)[i] = value++;
    }
    // Keep the block acceptable to the load check.
    s.transferPos = 2352;
    s.resultCount = 8;
    s.resultPos = 8;
    s.resultReady = 0;
    s.transferState = 0xff;
    s.reading = 2;
    SavingStream saving;
    psxCdromSectionFreeze(saving);
    const u8* block = saving.Bytes().data() + 32;
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::memcmp(block + f.offset, f.address, f.size), 0);
    }
    EXPECT_EQ(block[2392], 2u);
    // 2352 is 0x0930, stored low byte first. This shows that the block holds an offset into the
    // sector and not a host address.
    EXPECT_EQ(block[2360], 0x30u) << "the transfer position is an index";
    EXPECT_EQ(block[2361], 0x09u);
}

TEST_F(PsxCdromState_, BlocksPointingOutsideTheirBuffersAreRejected)
{
    struct Case {
        const char* why;
        void (*spoil)(PsxCdromState&);
    };
    // Each row breaks one rule, where possible by the smallest step: 2353 where 2352 is allowed, 9
    // where 8 is. Loading such a block would let later reads run past transfer or result.
    const Case cases[] = {
        {"transfer position past the sector", [](PsxCdromState& s) { s.transferPos = 2353; }},
        {"answer longer than 8", [](PsxCdromState& s) { s.resultCount = 9; }},
        {"answer position past its length",
         [](PsxCdromState& s) {
             s.resultCount = 2;
             s.resultPos = 3;
         }},
        {"answer position at its end while ready",
         [](PsxCdromState& s) {
             s.resultCount = 2;
             s.resultPos = 2;
             s.resultReady = 1;
         }},
        {"transfer state 2", [](PsxCdromState& s) { s.transferState = 2; }},
        {"read kind 3", [](PsxCdromState& s) { s.reading = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // mode serves as the marker because no row above changes it, so a value other than 0x77
        // afterwards can only come from the refused load.
        expectRefusedBlock(psxCdromState, psxCdromState.mode, psxCdromReset, psxCdromSectionFreeze, c.spoil,
                           L"cdrom");
    }
}

// The driver program reads three sectors of a raw 2352-byte image through the ISO backend.
class PsxCdromDriver : public testing::Test
{
protected:
    void SetUp() override
    {
        eeRunnerResetMachine();
        resetDiscLayer();
        Tree tree;
        Bytes file(3 * 2048);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<u8>(i * 13 + i / 2048);
        tree["DATA.BIN"] = file;
        const Bytes plain = readFile(makeImage(dir, "ps1.iso", tree));
        raw = rawImage(plain, 2352);
        rawPath = dir.file("ps1.bin");
        writeFile(rawPath, raw);
        cdvdSelectSource(CdvdSourceType::Iso);
        cdvdSetSourceFile(wxString::FromUTF8(rawPath.c_str()));
        ASSERT_TRUE(cdvdOpenSource());
        psxCdromReset();
    }
    void TearDown() override { resetDiscLayer(); }

    void RunDriver(u32 mode, u32 startLsn, u32 sectors, u32 destination, u32 words)
    {
        const GuestImage& program = guestProgram("iop/ps1cdrom");
        iopRunnerLoad(program.bytes, 0x00100000);
        std::memset(iopRegs.gpr, 0, sizeof(iopRegs.gpr));
        iopRegs.cp0[iopCop0Status] = iopResetStatus;
        // Lsn 16 becomes 166 with the lead-in added: 0 minutes, 2 seconds, 16 frames, packed in
        // BCD as 0x000216. The driver takes its arguments in registers 4 to 7 and the word count
        // in 16.
        const u32 t = startLsn + 150;
        const auto bcd = [](u32 v) { return ((v / 10) << 4) | (v % 10); };
        iopRegs.gpr[4] = mode;
        iopRegs.gpr[5] = (bcd(t / 4500) << 16) | (bcd((t / 75) % 60) << 8) | bcd(t % 75);
        iopRegs.gpr[6] = sectors;
        iopRegs.gpr[7] = destination;
        iopRegs.gpr[16] = words;
        iopRegs.pc = program.Symbol("ps1cdrom_read");
        const IopRunResult result = iopRunUntilBreak(20000000);
        // The driver has to reach its break within the limit. A failed ASSERT leaves only this
        // helper, so the caller's checks still run and may report more failures.
        ASSERT_EQ(result.stop, IopRunStop::Break);
    }

    TempDir dir;
    Bytes raw;
    std::string rawPath;
};

TEST_F(PsxCdromDriver, ReadsUserDataOrWholeSectorsIntoIopRam)
{
    struct Case {
        const char* why;
        u32 mode;
        u32 words;
        u32 from; // in the raw sector
    };
    const Case cases[] = {
        {"mode 0x00: the 2048 bytes of user data", 0x00, 512, 24},
        {"mode 0x20: from the header on", 0x20, 585, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        psxCdromReset();
        const u32 destination = 0x40000;
        // Sized for the larger case, with 16 bytes more, so the guard byte checked at the end
        // holds 0xee in both cases.
        std::memset(iopMemory + destination, 0xee, 3 * 2340 + 16);
        RunDriver(c.mode, 16, 3, destination, c.words);
        // One hex digit for each interrupt reason, the oldest on top: 3, 3, 3 for the commands, 1,
        // 1, 1 for the sectors, then 3 and 2 for the pause. A lost or extra interrupt would shift
        // the digits.
        EXPECT_EQ(iopRegs.gpr[17], 0x33311132u)
            << "setmode, setloc, read acknowledge, 3 sectors, pause twice";
        for (u32 k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const u8* sector = raw.data() + (16 + k) * 2352 + c.from;
            EXPECT_EQ(std::memcmp(iopMemory + destination + k * c.words * 4, sector, c.words * 4), 0);
        }
        EXPECT_EQ(iopMemory[destination + 3 * c.words * 4], 0xeeu);
        EXPECT_EQ(psxCdromState.reading, 0u);
    }
}

} // namespace
