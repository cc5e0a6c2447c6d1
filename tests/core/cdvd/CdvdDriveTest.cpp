// The CDVD drive on the real IOP: its registers, the N-commands with their timing through events
// 5 and 19 against a recording fake source, the sector copies into IOP RAM over channel 3, the
// "cdvd" block and its check, and a disc module's read run by the IOP interpreter.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClearRangeSpy.h"
#include "RefusedBlock.h"
#include "DiscTestSupport.h"
#include "../ee/EeTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdClock.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "tests/core/StateStreams.h"
#include "Utilities/GuestFault.h"
#include "tests/core/TestCoreThreadLink.h"
#include "tests/core/TestWatchdog.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"

using namespace DiscTest;

namespace
{

// DMA channel 3, which serves the drive: the RAM address, the block size with the block count
// above it, and the control word whose bit 24 stays set while the channel runs.
const u32 madr3 = 0x1f8010b0, bcr3 = 0x1f8010b4, chcr3 = 0x1f8010b8;
const u32 dpcr = 0x1f8010f0, dicr = 0x1f8010f4;
// The drive's two events as bits of iopRegs.interrupt, where a set bit means the event is
// scheduled: 5 ends actions and 19 drives reads.
const u32 ev5 = 1u << IopEvent::CdvdAction, ev19 = 1u << IopEvent::CdvdRead;

namespace Fake
{
// Sector and mode of each readTrack call, in order, so a test can tell a repeated request from a
// single one.
std::vector<std::pair<u32, s32>> trackReads;
// While busy, every getBuffer2 answers -2 (not ready yet), counted.
bool busy;
int busyAnswers;
std::deque<s32> bufferAnswers; // one per getBuffer2; 0 once empty
// Set by readTrack and used by getBuffer2, which makes up the data for the sector asked for last.
u32 lastLsn;
s32 lastMode;
s32 dualType;
u32 layer1Start;
s32 trayStatus;

// Depends on both sector and position, so a wrong sector or a shifted copy shows. Sector 100
// starts with 1100 + 3 = 1103, which is 79 as a byte, and sector 101 with 90.
u8 patternByte(u32 lsn, u32 i)
{
    return static_cast<u8>(lsn * 11 + i * 5 + 3);
}
void reset()
{
    trackReads.clear();
    bufferAnswers.clear();
    busy = false;
    busyAnswers = 0;
    lastLsn = 0;
    lastMode = 0;
    dualType = 0;
    layer1Start = 0;
    trayStatus = 0;
}
// Only notes the request and reports success; the data is made when getBuffer2 is called.
s32 readTrack(u32 lsn, s32 mode)
{
    trackReads.push_back({lsn, mode});
    lastLsn = lsn;
    lastMode = mode;
    return 0;
}
// Busy is looked at first, then the queued answers, then the data is made. An answer other than 0
// goes back with the buffer untouched, as a failed or late sector would leave it.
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
    if (answer) return answer;
    // A raw sector is 2352 bytes; the subcode mode adds 16 more.
    const u32 size = lastMode == s32(CdvdReadMode::CddaSubcode) ? 2368 : 2352;
    for (u32 i = 0; i < size; ++i)
        buffer[i] = patternByte(lastLsn, i);
    return 0;
}
s32 getDualInfo(s32* type, u32* start)
{
    *type = dualType;
    *start = layer1Start;
    return 0;
}
// 2048 bytes counting up from 0x80 and wrapping every 256, so byte 0x1ff is 0x7f.
s32 getTOC(void* toc)
{
    for (int i = 0; i < 2048; ++i)
        static_cast<u8*>(toc)[i] = static_cast<u8>(0x80 + i);
    return 0;
}
s32 getTrayStatus()
{
    return trayStatus;
}
// Starts from the table used without a disc, so the entries not replaced here still have a routine
// behind them.
CdvdSourceApi table()
{
    CdvdSourceApi t = cdvdNoDiscApi;
    t.readTrack = readTrack;
    t.getBuffer2 = getBuffer2;
    t.getDualInfo = getDualInfo;
    t.getTOC = getTOC;
    t.getTrayStatus = getTrayStatus;
    return t;
}
// Lives outside the fixture because cdvdActiveApi holds its address.
CdvdSourceApi api;
} // namespace Fake

// The host clock the drive sees during these tests, so that clock results can be compared exactly.
int64_t fixedNow()
{
    // 2026-12-27 12:34:56 UTC
    struct tm t = {};
    // Years count from 1900 and months from 0, so 126 and 11 are December 2026.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 27;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 56;
    return int64_t(timegm(&t));
}

class CdvdDrive : public testing::Test
{
protected:
    void SetUp() override
    {
        eeRunnerResetMachine();
        // Comes before the fake is installed, as this puts the disc layer back to its starting
        // state.
        resetDiscLayer();
        Fake::reset();
        Fake::api = Fake::table();
        cdvdActiveApi = &Fake::api;
        cdvdCachedDiscType = s32(CdvdDiscType::Ps2Cd);
        clearSpy.Install();
        savedTime = cdvdHostTime;
        cdvdHostTime = fixedNow;
        // The clock uses the host's local time for part of its answer; without a fixed zone the
        // result would depend on where the test runs.
        setenv("TZ", "UTC0", 1);
        tzset();
        savedConfig = coreConfig;
        cdvdResetState();
        iopRegs.interrupt = 0;
        iopHwStore32(iopHwIStat, 0);
        // Bit 15 switches DMA channel 3 on; bit 19 in the next register lets its end set the
        // interrupt flag that DmaEnded looks at.
        iopHwStore32(dpcr, 0x8000);
        iopHwStore32(dicr, 1u << 19);
        console.Take();
    }
    void TearDown() override
    {
        clearSpy.Remove();
        cdvdHostTime = savedTime;
        coreConfig = savedConfig;
        resetDiscLayer();
    }

    static void W(u32 reg, u8 v) { iopWrite8(0x1f402000 + reg, v); }
    static u8 R(u32 reg) { return static_cast<u8>(iopRead8(0x1f402000 + reg)); }
    // Register 0x05 takes the parameters one byte at a time, in the order the command expects
    // them.
    static void Params(const std::vector<u8>& bytes)
    {
        for (u8 b : bytes)
            W(0x05, b);
    }
    // A read command: sector and count little-endian, retries, spindle control, mode byte.
    static void Read(u8 command, u32 sector, u32 count, u8 mode = 0, u8 speedByte = 0, u8 retries = 0)
    {
        // Eleven bytes in all: sector 100 and count 3 become 64 00 00 00 03 00 00 00, followed by
        // retries, speed and mode.
        std::vector<u8> p;
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<u8>(sector >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<u8>(count >> (8 * i)));
        p.push_back(retries);
        p.push_back(speedByte);
        p.push_back(mode);
        Params(p);
        // The command goes last, because writing it starts the read with the parameters collected
        // so far.
        W(0x04, command);
    }
    // Sets up the channel and starts it with the control word, which must come after address and
    // size. Three blocks of 512 words make 0x00030200 in the size register, and 6144 bytes of
    // room.
    static void Dma(u32 madr, u32 blockWords, u32 blocks)
    {
        iopHwStore32(madr3, madr);
        iopHwStore32(bcr3, (blocks << 16) | blockWords);
        iopHwStore32(chcr3, 0x41000200);
    }
    // Moves the clock and runs the event test once. Tests step to the end of the seek first and
    // then sector by sector, since each event schedules the next when it runs.
    static void Advance(u32 cycles)
    {
        iopRegs.cycle += cycles;
        iopEventTest();
    }
    // Cycles left until an event: its delay less the time since it was scheduled. Zero or less
    // means it is due.
    static s32 Due(u32 event) { return iopRegs.eCycle[event] - s32(iopRegs.cycle - iopRegs.sCycle[event]); }
    // Both signs of a finished transfer: the busy bit 24 is gone and the flag for channel 3, bit
    // 24 + 3, is set.
    static bool DmaEnded() { return !(iopHwRead32(chcr3) & 0x01000000) && (iopHwRead32(dicr) & (1u << 27)); }
    // Empties the capture as it looks, so a second call cannot find a line printed before the
    // first.
    bool Said(int colour, const std::wstring& text)
    {
        const std::vector<Line> lines = console.Take();
        return std::find(lines.begin(), lines.end(), Line{colour, text}) != lines.end();
    }

    ConsoleCapture console;
    ClearRangeSpy clearSpy;
    int64_t (*savedTime)() = nullptr;
    CoreConfig savedConfig;
};

TEST_F(CdvdDrive, RegisterReads)
{
    EXPECT_EQ(R(0x05), 0x4eu) << "ready and idle after reset";
    EXPECT_EQ(R(0x17), 0x40u);
    EXPECT_EQ(R(0x13), 4u);
    EXPECT_EQ(R(0x15), 1u);
    EXPECT_EQ(R(0x07), 0u);
    struct Case {
        u32 sector;
        u8 minutes, seconds, frames;
    };
    // Sector 4499 is 59 x 75 + 74, so 59 seconds and 74 frames; adding 2 gives 61, shown as 0x61
    // with the minute still 0. Sector 54074 is exactly 12 minutes and 74 frames. The registers
    // hold the decimal digits as hex.
    for (const Case& c :
         {Case{0, 0x00, 0x02, 0x00}, Case{4499, 0x00, 0x61, 0x74}, Case{54074, 0x12, 0x02, 0x74}}) {
        SCOPED_TRACE(c.sector);
        cdvdState.sector = c.sector;
        EXPECT_EQ(R(0x0c), c.minutes);
        EXPECT_EQ(R(0x0d), c.seconds) << "seconds + 2 without a carry";
        EXPECT_EQ(R(0x0e), c.frames);
    }
    EXPECT_EQ(R(0x0b), 0u);
    EXPECT_EQ(R(0x0f), 0x12u) << "the source's disc type";
    EXPECT_EQ(cdvdState.discType, 0x12u);
    cdvdTrayOpen();
    Fake::trayStatus = 1;
    // Forgets the cached type, so that the next read of the type register has to find it out
    // again, now with the tray open.
    cdvdCachedDiscType = -1;
    EXPECT_EQ(R(0x0b), 1u) << "tray open";
    EXPECT_EQ(R(0x0f), 0u);
    console.Take();
    EXPECT_EQ(R(0x3a), 0u);
    EXPECT_TRUE(Said(colourError, L"IOP Unknown 8bit read from addr 0x1f40203a"));
}

TEST_F(CdvdDrive, RegisterWrites)
{
    // Odd values go to register 0x05 and even ones to 0x17; both fill the same buffer, which ends
    // up holding 1 to 32 in order.
    for (u32 i = 1; i <= 33; ++i)
        W(i % 2 ? 0x05 : 0x17, static_cast<u8>(i));
    EXPECT_EQ(cdvdState.paramCount, 32u) << "a 33rd parameter byte is ignored";
    EXPECT_EQ(cdvdState.param[31], 32u);
    cdvdState.intrReason = 0x07;
    // Writing a 1 clears that reason bit and leaves the others: 0x07 without 0x02 is 0x05.
    W(0x08, 0x02);
    EXPECT_EQ(cdvdState.intrReason, 0x05u) << "the acknowledge";
    W(0x06, 9);
    EXPECT_EQ(cdvdState.howTo, 9u);
    // A copy of the whole block, to show that writes to these two registers change no byte of the
    // drive's state.
    const CdvdState before = cdvdState;
    W(0x0a, 1);
    W(0x0f, 1);
    EXPECT_EQ(std::memcmp(&before, &cdvdState, sizeof(before)), 0);
    console.Take();
    W(0x18, 1);
    EXPECT_TRUE(Said(colourDefault, L"*LUDRA* SDATAOUT"));
    W(0x3a, 5);
    EXPECT_TRUE(Said(colourWarning, L"IOP Unknown 8bit write to addr 0x1f40203a = 0x5"));

    struct Case {
        u8 value;
        const wchar_t* line;
    };
    for (const Case& c : {Case{0xfe, L"*LUDRA*: go PS1 mode DISC SPEED = FAST"},
                          Case{4, L"*LUDRA*: go PS1 mode DISC SPEED = 4X"}}) {
        SCOPED_TRACE(c.value);
        // Unusual values for the two registers whose fate differs: the reset must set the program
        // counter back but leave the cycle count alone, since events are timed against it.
        iopRegs.cycle = 123456;
        iopRegs.pc = 0x00100000;
        W(0x14, c.value);
        EXPECT_TRUE(Said(colourWarning, c.line));
        EXPECT_EQ(iopRegs.cycle, 123456u) << "the IOP cycle is kept";
        EXPECT_EQ(iopRegs.pc, iopResetPc) << "the IOP is reset";
        EXPECT_EQ(iopHwRead32(0x1f801450), 8u);
        EXPECT_EQ(iopHwRead32(0x1f801078), 1u);
    }
}

TEST_F(CdvdDrive, ACdReadOfThreeSectorsFollowsItsTimingIntoIopRam)
{
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fastCDVD" : "normal");
        // The second pass must not see the first one's events, flags or recorded requests.
        cdvdResetState();
        Fake::reset();
        clears.clear();
        iopRegs.interrupt = 0;
        iopHwStore32(iopHwIStat, 0);
        iopHwStore32(dicr, 1u << 19);
        coreConfig.Speedhacks.fastCDVD = fast;
        // The speed hack changes the time per sector and nothing else; the spin-up expected below
        // is the same in both passes.
        const u32 step = fast ? 3000 : 10240;
        // Marks one sector more than is read, so that a write past the third would show.
        std::memset(iopMemory + 0x10000, 0xee, 4 * 2048);
        Dma(0x10000, 512, 3);
        Read(0x06, 100, 3);
        // 36864000 is the IOP's clock rate, and 24 x 307200 bytes a second is the reading speed.
        // That is 5 cycles a byte, so 10240 for 2048 bytes.
        EXPECT_EQ(cdvdState.readTime, 10240u) << "2048 x 36864000 / (24 x 307200)";
        EXPECT_EQ(cdvdState.speed, 24u);
        ASSERT_EQ(Fake::trackReads.size(), 1u);
        EXPECT_EQ(Fake::trackReads[0], std::make_pair(100u, s32(CdvdReadMode::UserData)));
        // A third of a second at the IOP's clock, for a disc that is not yet turning.
        EXPECT_EQ(Due(IopEvent::CdvdRead), 12288000) << "the spin-up is never shortened";
        EXPECT_EQ(cdvdState.paramCount, 0u);
        Advance(12288000);
        EXPECT_EQ(cdvdState.sector, 100u) << "the seek is done";
        EXPECT_EQ(cdvdState.status, 0x06u);
        EXPECT_EQ(iopMemory[0x10000], 0xeeu);
        for (u32 k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            // One cycle short of the sector's time nothing may have arrived; the next cycle brings
            // the whole sector.
            Advance(step - 1);
            EXPECT_EQ(iopMemory[0x10000 + k * 2048], 0xeeu);
            Advance(1);
            EXPECT_EQ(iopMemory[0x10000 + k * 2048], Fake::patternByte(100 + k, 0));
            EXPECT_EQ(iopMemory[0x10000 + k * 2048 + 2047], Fake::patternByte(100 + k, 2047));
            EXPECT_EQ(iopHwRead32(madr3), 0x10000 + (k + 1) * 2048);
            // After each sector the address has moved on by 2048 and the block count has dropped
            // by one, from 2 after the first to 0 after the third.
            EXPECT_EQ(iopHwRead32(bcr3) >> 16, 2 - k);
            EXPECT_EQ(clears.back(), (Clear{0x10000 + k * 2048, 512}));
            // The channel ends with its last block and not before.
            EXPECT_EQ(DmaEnded(), k == 2);
        }
        EXPECT_EQ(iopMemory[0x10000 + 3 * 2048], 0xeeu);
        EXPECT_EQ(cdvdState.intrReason & 0x02, 0x02u);
        EXPECT_EQ(iopHwRead32(iopHwIStat) & 0x4, 0x4u);
        EXPECT_EQ(cdvdState.ready, 0x4eu);
        EXPECT_EQ(cdvdState.status, 0x0au);
        // With no sectors left the read event is not scheduled again.
        EXPECT_EQ(iopRegs.interrupt & ev19, 0u);
    }
}

TEST_F(CdvdDrive, SeekDelays)
{
    struct Case {
        u32 distance;
        bool dvd;
        u32 delay;
    };
    // Short moves cost the distance times the sector time, here 100, so 7 sectors take 700; no
    // move still costs one sector time. From 8 sectors on CD or 16 on DVD the cost is a fixed
    // 1105920 cycles, 30 ms, and from 4371 or 14764 it is 3686400, 100 ms.
    const Case cases[] = {
        {0, false, 100},        {7, false, 700},        {8, false, 1105920},
        {4370, false, 1105920}, {4371, false, 3686400}, {15, true, 1500},
        {16, true, 1105920},    {14763, true, 1105920}, {14764, true, 3686400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << (c.dvd ? " DVD" : " CD"));
        cdvdState.spinning = 1;
        cdvdState.sector = 20000;
        cdvdState.readTime = 100;
        // Seeks backwards from 20000, so the distance has to be taken without its sign.
        EXPECT_EQ(cdvdStartSeek(20000 - c.distance, c.dvd), c.delay);
        EXPECT_EQ(cdvdState.seekDone, c.distance == 0 ? 1u : 0u);
        EXPECT_EQ(cdvdState.status, c.distance == 0 ? 0x06u : 0x0au);
        EXPECT_EQ(cdvdState.ready, 0u);
    }
    // With the disc at rest even a seek to the current sector costs the full spin-up, and it
    // leaves the disc turning.
    cdvdState.spinning = 0;
    EXPECT_EQ(cdvdStartSeek(20000, false), 12288000u) << "spin-up";
    EXPECT_EQ(cdvdState.spinning, 1u);
}

TEST_F(CdvdDrive, DvdBlocksCarryTheirSectorNumberAndLayer)
{
    struct Case {
        const char* why;
        s32 dualType;
        u32 layer1Start;
        u8 header[4];
    };
    // The header carries the sector number plus 0x30000: 0x100 becomes 03 01 00. Past the second
    // layer's start the number counts from there, so 0x100 - 0x80 gives 03 00 80, and the first
    // byte changes from 0x20 to 0x21.
    const Case cases[] = {
        {"single layer", 0, 0, {0x20, 0x03, 0x01, 0x00}},
        {"dual layer, past the second layer's start", 1, 0x80, {0x21, 0x03, 0x00, 0x80}},
        {"dual layer, before it", 1, 0x200, {0x20, 0x03, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cdvdResetState();
        Fake::reset();
        Fake::dualType = c.dualType;
        Fake::layer1Start = c.layer1Start;
        iopRegs.interrupt = 0;
        std::memset(iopMemory + 0x20000, 0xee, 2100);
        // 516 words are 2064 bytes: 12 of header, 2048 of data and 4 at the end.
        Dma(0x20000, 516, 1);
        Read(0x08, 0x100, 1);
        // That is 5.625 cycles for each byte at DVD speed 4.
        EXPECT_EQ(cdvdState.readTime, 11610u) << "2064 x 36864000 / (4 x 1638400)";
        Advance(12288000);
        Advance(11610);
        const u8* block = iopMemory + 0x20000;
        EXPECT_EQ(std::memcmp(block, c.header, 4), 0);
        for (int i = 4; i < 12; ++i)
            EXPECT_EQ(block[i], 0u) << i;
        // The data starts right after the 12 header bytes, so its last byte lands at 2059.
        EXPECT_EQ(block[12], Fake::patternByte(0x100, 0));
        EXPECT_EQ(block[2059], Fake::patternByte(0x100, 2047));
        for (int i = 2060; i < 2064; ++i)
            EXPECT_EQ(block[i], 0u) << i;
        EXPECT_EQ(block[2064], 0xeeu);
        EXPECT_EQ(clears.back(), (Clear{0x20000, 516}));
    }
}

TEST_F(CdvdDrive, TooLittleDmaRoomIsOfferedAgainEveryQuarterSector)
{
    Dma(0x20000, 512, 1); // 2048 bytes for 2064-byte blocks
    iopHwStore32(chcr3, 0x41000200);
    Read(0x08, 0x100, 2);
    Advance(12288000);
    Advance(11610);
    EXPECT_TRUE(DmaEnded()) << "the busy channel is ended";
    // A quarter of the sector time, rounded down to 2902 cycles, so a program that sets up a
    // larger transfer soon gets its sector.
    EXPECT_EQ(Due(IopEvent::CdvdRead), 11610 / 4);
    EXPECT_EQ(cdvdState.sector, 0x100u);
    EXPECT_EQ(cdvdState.sectorsLeft, 2);
    Advance(11610 / 4);
    EXPECT_EQ(cdvdState.sector, 0x100u) << "not advanced";
    EXPECT_EQ(Due(IopEvent::CdvdRead), 11610 / 4);
    // No code range was cleared, which goes with no bytes having been copied to RAM.
    EXPECT_TRUE(clears.empty());
}

TEST_F(CdvdDrive, FailedAndLateSectors)
{
    // -1 until the retries are used up.
    Dma(0x10000, 512, 2);
    Read(0x06, 100, 2, 0, 0, 2);
    Advance(12288000);
    // Queued after the seek so that they meet the sector reads. With a limit of 2 retries, the
    // first two failures ask again and the third gives up.
    Fake::bufferAnswers = {-1, -1, -1};
    // Removes the request made by the command itself, so that the count below holds only the
    // repeats.
    Fake::trackReads.clear();
    Advance(10240);
    Advance(10240);
    EXPECT_EQ(Fake::trackReads.size(), 2u) << "each failure reads the sector again";
    EXPECT_EQ(Fake::trackReads.back().first, 100u);
    console.Take();
    Advance(10240);
    EXPECT_TRUE(Said(colourError, L"CDVD READ ERROR, sector = 0x00000064"));
    EXPECT_EQ(iopRegs.interrupt & ev19, 0u) << "no further interrupt";

    // -2 three times, then the data.
    cdvdResetState();
    iopRegs.interrupt = 0;
    Dma(0x10000, 512, 1);
    Read(0x06, 200, 1);
    Advance(12288000);
    // A late sector is asked for again within the same event: one step of the clock uses up all
    // three answers and still delivers the data.
    Fake::bufferAnswers = {-2, -2, -2};
    Advance(10240);
    EXPECT_TRUE(Fake::bufferAnswers.empty());
    EXPECT_EQ(iopMemory[0x10000], Fake::patternByte(200, 0));
}

// A source that stays busy does not hold the core thread: a pause or suspend that arrives while
// the drive waits for the sector unwinds the wait, the read stays due, and on resume the same
// sector is delivered, once.
TEST_F(CdvdDrive, AStopRequestGetsThroughWhileTheSourceIsBusy)
{
    std::memset(iopMemory + 0x10000, 0xee, 4);
    Dma(0x10000, 512, 1);
    Read(0x06, 200, 1);
    Advance(12288000);
    Fake::busy = true;
    // Answers the first 50 stop tests with no stop of its own and asks for one from the 51st on.
    // It is created after the seek, so its count starts with the wait.
    TestCoreThreadLink pausing(50);
    {
        TestWatchdog watchdog(30, "a sector wait on a busy source under a stop request");
        // The exception is how a wait gives the core thread back. If the wait never tested for a
        // stop it would hang, and the watchdog would end the program.
        EXPECT_THROW(Advance(10240), Exception::ExitCpuExecute);
    }
    EXPECT_GT(Fake::busyAnswers, 50) << "the source was asked again between the stop tests";
    EXPECT_EQ(iopRegs.interrupt & ev19, ev19) << "the read stays due";
    EXPECT_LE(Due(IopEvent::CdvdRead), 0);
    EXPECT_EQ(iopMemory[0x10000], 0xeeu) << "nothing delivered yet";
    // Remembered to show that the resumed read does not ask the source for the sector a second
    // time.
    const size_t trackReads = Fake::trackReads.size();

    pausing.Resume();
    Fake::busy = false;
    // The read is already due, so testing the events without moving the clock is enough to finish
    // it.
    Advance(0);
    EXPECT_EQ(iopMemory[0x10000], Fake::patternByte(200, 0));
    EXPECT_EQ(cdvdState.sectorsLeft, 0);
    EXPECT_EQ(Fake::trackReads.size(), trackReads) << "the sector asked for once";
    EXPECT_EQ(iopRegs.interrupt & ev19, 0u) << "and nothing further";
}

TEST_F(CdvdDrive, AudioSectorsWithSubcodeAre2368Bytes)
{
    std::memset(iopMemory + 0x30000, 0xee, 2400);
    // 592 words are 2368 bytes, a raw sector of 2352 with its 16 bytes of subcode.
    Dma(0x30000, 592, 1);
    Read(0x07, 300, 1, 1, 3);
    EXPECT_EQ(cdvdState.speed, 4u) << "speed byte 3";
    EXPECT_EQ(cdvdState.blockSize, 2368u);
    EXPECT_EQ(cdvdState.readMode, u32(CdvdReadMode::CddaSubcode));
    // At 4 x 307200 bytes a second a byte takes 30 cycles, and 2368 of them 71040.
    EXPECT_EQ(cdvdState.readTime, 71040u);
    Advance(12288000);
    Advance(71040);
    EXPECT_EQ(iopMemory[0x30000 + 2367], Fake::patternByte(300, 2367));
    EXPECT_EQ(iopMemory[0x30000 + 2368], 0xeeu);

    // The other read modes by their bytes.
    struct Case {
        u8 command, mode;
        u32 blockSize;
        CdvdReadMode readMode;
    };
    // For command 0x06 the mode byte picks the size, and a value such as 7 falls back to 2048.
    // Command 0x0e gives whole raw sectors whatever the mode byte says.
    const Case cases[] = {
        {0x06, 1, 2328, CdvdReadMode::Form2Data}, {0x06, 2, 2340, CdvdReadMode::RawNoSync},
        {0x06, 7, 2048, CdvdReadMode::UserData},  {0x0e, 0, 2352, CdvdReadMode::RawSector},
        {0x0e, 2, 2352, CdvdReadMode::RawSector},
    };
    for (const Case& c : cases) {
        Read(c.command, 10, 1, c.mode);
        EXPECT_EQ(cdvdState.blockSize, c.blockSize);
        EXPECT_EQ(cdvdState.readMode, u32(c.readMode));
    }
}

TEST_F(CdvdDrive, TheTableOfContentsGoesToTheDmaAddressWithinIopRam)
{
    struct Case {
        CdvdDiscType type;
        u32 size;
    };
    for (const Case& c : {Case{CdvdDiscType::Ps2Cd, 1024}, Case{CdvdDiscType::Ps2Dvd, 2048}}) {
        SCOPED_TRACE(c.size);
        cdvdCachedDiscType = s32(c.type);
        clears.clear();
        iopHwStore32(dicr, 1u << 19);
        // The target starts 512 bytes before the end of RAM, so both table sizes have to continue
        // at address 0. The start of RAM is marked as well, to see where the copy stops.
        std::memset(iopMemory + 0x1ffe00, 0xee, 0x200);
        std::memset(iopMemory, 0xee, 0x800);
        // The byte just after RAM, which a copy that did not wrap would overwrite.
        const u8 beyond = iopMemory[iopRamSize];
        // The channel is set up for 512 bytes, yet the table arrives in full: its length follows
        // from the disc type.
        Dma(0x1ffe00, 128, 1);
        W(0x04, 0x09);
        EXPECT_EQ(iopMemory[0x1ffe00], 0x80u);
        EXPECT_EQ(iopMemory[0x1fffff], u8(0x80 + 0x1ff));
        EXPECT_EQ(iopMemory[c.size - 0x200 - 1], u8(0x80 + c.size - 1)) << "wrapped to the start of RAM";
        EXPECT_EQ(iopMemory[c.size - 0x200], 0xeeu);
        EXPECT_EQ(iopMemory[iopRamSize], beyond);
        // The copy is reported in two pieces counted in words: 0x80 up to the end of RAM, then 128
        // for a CD or 384 for a DVD from address 0.
        EXPECT_EQ(clears, (std::vector<Clear>{{0x1ffe00, 0x80}, {0, (c.size - 0x200) / 4}}));
        EXPECT_TRUE(DmaEnded());
        EXPECT_EQ(cdvdState.intrReason & 0x02, 0x02u);
    }
}

TEST_F(CdvdDrive, ActionsEndThroughEvent5)
{
    W(0x04, 0x02); // standby
    EXPECT_EQ(Due(IopEvent::CdvdAction), 12288000);
    Advance(12288000);
    EXPECT_EQ(cdvdState.spinning, 1u);
    EXPECT_EQ(cdvdState.ready, 0x40u);
    EXPECT_EQ(cdvdState.status, 0x0au);
    EXPECT_EQ(cdvdState.intrReason, 0x02u);
    EXPECT_EQ(iopHwRead32(iopHwIStat) & 0x4, 0x4u);

    // The sector is given low byte first: 0x01f4 is 500.
    Params({0xf4, 0x01, 0, 0}); // seek to 500
    W(0x04, 0x05);
    // Moves the clock by exactly what is left, so the test does not depend on the length of this
    // seek.
    Advance(Due(IopEvent::CdvdAction));
    EXPECT_EQ(cdvdState.sector, 500u);
    EXPECT_EQ(cdvdState.action, 0u);

    W(0x04, 0x03); // stop
    EXPECT_EQ(Due(IopEvent::CdvdAction), 6144000);
    // Stopping takes half the spin-up time and also puts the current sector back to 0.
    Advance(6144000);
    EXPECT_EQ(cdvdState.spinning, 0u);
    EXPECT_EQ(cdvdState.sector, 0u);
    EXPECT_EQ(cdvdState.status, 0x00u);

    // A break is ignored while the drive is ready, or while one is already under way.
    W(0x07, 0);
    EXPECT_EQ(cdvdState.action, 0u);
    EXPECT_EQ(iopRegs.interrupt & ev5, 0u);
    Dma(0x10000, 512, 1);
    Read(0x06, 100, 1);
    // Makes sure that a command is under way, for otherwise the break below would be ignored like
    // the one above.
    ASSERT_EQ(cdvdState.ready, 0u);
    W(0x07, 0);
    EXPECT_EQ(cdvdState.action, 4u);
    EXPECT_EQ(iopRegs.interrupt & ev19, 0u) << "the read is cancelled";
    EXPECT_EQ(Due(IopEvent::CdvdAction), 64);
    W(0x07, 0);
    EXPECT_EQ(Due(IopEvent::CdvdAction), 64) << "a second break changes nothing";
    // The end of the break makes the drive ready and forgets the command it interrupted.
    Advance(64);
    EXPECT_EQ(cdvdState.ready, 0x4eu);
    EXPECT_EQ(cdvdState.nCommand, 0u);
    EXPECT_EQ(cdvdState.reading, 0u);
}

TEST_F(CdvdDrive, OtherCommandsAndTheVerboseLines)
{
    W(0x04, 0x30);
    EXPECT_TRUE(Said(colourWarning, L"NCMD Unknown 30"));
    // An unknown command still reports its completion, so a program waiting for the interrupt goes
    // on.
    EXPECT_EQ(cdvdState.intrReason, 0x02u);
    EXPECT_EQ(iopHwRead32(iopHwIStat) & 0x4, 0x4u);
    Params({5});
    W(0x04, 0x0f);
    EXPECT_TRUE(Said(colourDefault, L"sceCdChgSpdlCtrl(5)"));
    for (u8 c : {0x00, 0x01, 0x04}) {
        // Cleared each time, so that the reason left by the command before cannot satisfy the
        // check.
        cdvdState.intrReason = 0;
        W(0x04, c);
        EXPECT_EQ(cdvdState.intrReason, 0x02u) << int(c);
        EXPECT_EQ(cdvdState.nCommand, c);
    }

    coreConfig.CdvdVerboseReads = 1;
    // The printed sector is the drive's current position, not the target of 100. No seek ends in
    // this test, so it stays 7 for all three lines.
    cdvdState.sector = 7;
    Read(0x06, 100, 3);
    EXPECT_TRUE(Said(6, L"CdRead: Reading Sector 7(3 Blocks of Size 2048) at Speed=24x"));
    Read(0x07, 100, 2, 0, 1);
    EXPECT_TRUE(Said(6, L"CdAudioRead: Reading Sector 7(2 Blocks of Size 2352) at Speed=1x"));
    Read(0x08, 100, 1);
    EXPECT_TRUE(Said(6, L"DvdRead: Reading Sector 7(1 Blocks of Size 2064) at Speed=4x"));
}

TEST_F(CdvdDrive, AReadStoppedMidwayRestartsAfterALoad)
{
    Dma(0x10000, 512, 3);
    Read(0x06, 100, 3);
    // The second pass carries on from the state loaded in the first, so it also shows that a
    // loaded read runs on.
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "before the seek ended" : "after a sector");
        if (phase == 1) {
            Advance(12288000);
            Advance(10240);
        }
        SavingStream saving;
        cdvdSectionFreeze(saving);
        const std::vector<u8> bytes = saving.Bytes();
        // A 32-byte header stands in front of the drive's block.
        ASSERT_EQ(bytes.size(), 32u + sizeof(CdvdState));
        const CdvdState before = cdvdState;
        // Wipes the state, so that whatever matches afterwards must have come from the saved
        // bytes.
        cdvdResetState();
        Fake::trackReads.clear();
        LoadingStream loading(bytes);
        cdvdSectionFreeze(loading);
        EXPECT_TRUE(loading.AtEnd());
        EXPECT_EQ(std::memcmp(&before, &cdvdState, sizeof(before)), 0);
        // What the source was doing is not part of the block, so loading asks it again for the
        // sector still wanted: 100 before the first delivery, 101 after it.
        ASSERT_EQ(Fake::trackReads.size(), 1u);
        EXPECT_EQ(Fake::trackReads[0].first, phase == 0 ? 100u : 101u);
    }
}

TEST_F(CdvdDrive, EveryFieldStandsAtItsOffset)
{
    struct Field {
        u32 offset, size;
        void* address;
    };
    CdvdState& s = cdvdState;
    // The offsets are the saved layout; a field that moved would make existing states load
    // wrongly. Offsets not listed, such as 2 and 8, belong to no field named here.
    const Field fields[] = {
        {0, 1, &s.nCommand},      {1, 1, &s.ready},
        {3, 1, &s.intrReason},    {4, 1, &s.status},
        {5, 1, &s.discType},      {6, 1, &s.sCommand},
        {7, 1, &s.sStatus},       {9, 1, &s.howTo},
        {10, 32, s.param},        {42, 32, s.result},
        {74, 1, &s.paramCount},   {75, 1, &s.paramPos},
        {76, 1, &s.resultCount},  {77, 1, &s.resultPos},
        {78, 1, &s.configOffset}, {79, 1, &s.configBlockIndex},
        {80, 1, &s.configMode},   {81, 1, &s.configBlockCount},
        {84, 4, &s.rtcTicks},     {88, 8, s.rtc},
        {96, 4, &s.sector},       {100, 4, &s.sectorsLeft},
        {104, 4, &s.seekDone},    {108, 4, &s.reading},
        {112, 4, &s.readMode},    {116, 4, &s.blockSize},
        {120, 4, &s.speed},       {124, 4, &s.retryLimit},
        {128, 4, &s.retryCount},  {132, 4, &s.readResult},
        {136, 4, &s.spindleCtrl}, {65740, 1, &s.trayTimeout},
        {65741, 1, &s.action},    {65744, 4, &s.seekToSector},
        {65748, 4, &s.readTime},  {65752, 1, &s.spinning},
    };
    // The fields have 147 bytes together, so each byte gets a value of its own and two exchanged
    // fields cannot match by accident. The values make no sense to the drive, so the block is
    // saved but not loaded back.
    u8 v = 1;
    for (const Field& f : fields)
        for (u32 i = 0; i < f.size; ++i)
            static_cast<u8*>(f.address)[i] = v++;
    SavingStream saving;
    cdvdSectionFreeze(saving);
    // Skips the header. The pointer stays good because the stream keeps the bytes itself and
    // outlives the loop.
    const u8* block = saving.Bytes().data() + 32;
    for (const Field& f : fields)
        EXPECT_EQ(std::memcmp(block + f.offset, f.address, f.size), 0) << f.offset;
}

TEST_F(CdvdDrive, BlocksWithUnusableValuesAreRejected)
{
    struct Case {
        const char* why;
        void (*spoil)(CdvdState&);
    };
    // Each entry breaks one rule for the block: a value outside its set, or a position or length
    // beyond the 32-byte buffers.
    const Case cases[] = {
        {"speed 3", [](CdvdState& s) { s.speed = 3; }},
        {"block size 2000", [](CdvdState& s) { s.blockSize = 2000; }},
        {"read mode 5", [](CdvdState& s) { s.readMode = 5; }},
        {"parameter position 33", [](CdvdState& s) { s.paramPos = 33; }},
        {"answer length 33", [](CdvdState& s) { s.resultCount = 33; }},
        {"answer position past its length",
         [](CdvdState& s) {
             // Both values are within 32; only their relation is wrong, as an answer of 4 bytes
             // cannot have been read up to 5.
             s.resultCount = 4;
             s.resultPos = 5;
         }},
        {"action 5", [](CdvdState& s) { s.action = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectRefusedBlock(cdvdState, cdvdState.howTo, cdvdResetState, cdvdSectionFreeze, c.spoil, L"cdvd");
    }
}

// The disc module's read over the ISO backend, then the clock.
TEST_F(CdvdDrive, AnIopProgramReadsSectorsAndTheClock)
{
    TempDir dir;
    Tree tree;
    Bytes file(6 * 2048);
    // Since 13 x 2048 is a multiple of 256, i * 13 alone would fill each sector alike; adding the
    // sector's number tells them apart.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<u8>(i * 13 + i / 2048);
    tree["DATA.BIN"] = file;
    const std::string path = makeImage(dir, "disc.iso", tree);
    const Bytes image = readFile(path);
    // Here the fake gives way to the real image source, and the drive is then reset to start with
    // it.
    resetDiscLayer();
    cdvdSelectSource(CdvdSourceType::Iso);
    cdvdSetSourceFile(wxString::FromUTF8(path.c_str()));
    ASSERT_TRUE(cdvdOpenSource());
    cdvdResetState();
    iopRegs.interrupt = 0;

    const GuestImage& program = guestProgram("iop/cdvdread");
    iopRunnerLoad(program.bytes, 0x00100000);
    std::memset(iopRegs.gpr, 0, sizeof(iopRegs.gpr));
    iopRegs.cp0[iopCop0Status] = iopResetStatus;
    const u32 data = 0x40000, clock = 0x3f000;
    // One sector more than the program asks for, to catch a write past the fourth.
    std::memset(iopMemory + data, 0xee, 5 * 2048);
    // Registers 4 to 7 carry the first four arguments: first sector, number of sectors, address
    // for the data and address for the clock.
    iopRegs.gpr[4] = 16;
    iopRegs.gpr[5] = 4;
    iopRegs.gpr[6] = data;
    iopRegs.gpr[7] = clock;
    iopRegs.pc = program.Symbol("cdvd_read");
    // The limit keeps a program that never finishes from running for ever, and it leaves ample
    // room for a spin-up of 12288000 cycles.
    ASSERT_EQ(iopRunUntilBreak(40000000).stop, IopRunStop::Break);
    for (u32 k = 0; k < 4; ++k) {
        const Bytes sector = sectorOf(image, 16 + k);
        EXPECT_EQ(std::memcmp(iopMemory + data + k * 2048, sector.data(), 2048), 0) << k;
    }
    EXPECT_EQ(iopMemory[data + 4 * 2048], 0xeeu);
    // 12:34:56 UTC: seconds and minutes local (UTC here), the hour, day, month and year at UTC+9.
    const u8 expected[8] = {0x00, 0x56, 0x34, 0x21, 0x00, 0x27, 0x12, 0x26};
    // Compares digits stored as hex: 12 + 9 gives hour 21, written 0x21, and the date is still the
    // 27th.
    EXPECT_EQ(std::memcmp(iopMemory + clock, expected, 8), 0);
}

} // namespace
