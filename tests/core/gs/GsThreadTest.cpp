// The GS thread "DURO" for real: the ring's commands reach recording GS entries in order and
// only ever on DURO; vsyncs carry the display registers into the mirror; the vsync throttle and
// the ring's space waits never lose a wake-up; resets, waits, the plugin's open, close and
// freeze go through the thread.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugins/GsPluginSums.h"

#include "GifTestSupport.h"
#include "NullGsPlugin.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginDesc.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/PluginErrors.h"
#include "core/cdvd/BootInfo.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/gs/GsThread.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// One call of a plugin entry as the recorder saw it, with its arguments widened to u32.
struct GsCall {
    std::string name;
    std::vector<u32> args;
    bool onDuro;
    // Leaves onDuro out, so the true written in the expected lists is not compared. The thread is
    // checked through offDuro in TearDown, and in some tests through onDuro directly.
    bool operator==(const GsCall& o) const { return name == o.name && args == o.args; }
};

// Guards calls, which the GS thread appends to while the test thread takes from it. offDuro is
// atomic and needs no lock.
std::mutex callLock;
std::vector<GsCall> calls;
std::atomic<u32> offDuro{0};

// Records a call together with the thread it ran on. A call from a wrong thread is merely counted
// here; the fixture's TearDown turns a nonzero count into a failure.
void note(const char* name, std::vector<u32> args)
{
    const bool duro = gsRingThread.IsCurrentThread();
    if (!duro) ++offDuro;
    std::lock_guard<std::mutex> lock(callLock);
    calls.push_back({name, std::move(args), duro});
}

// Returns the recorded calls, or those with one name, and empties the whole list either way. Calls
// of other names are lost with a filtered take, so two filtered takes in a row cannot look at the
// same calls.
std::vector<GsCall> takeCalls(const char* only = nullptr)
{
    std::lock_guard<std::mutex> lock(callLock);
    std::vector<GsCall> out;
    for (const GsCall& c : calls)
        if (!only || c.name == only) out.push_back(c);
    calls.clear();
    return out;
}

// A gate the recording entries can be held at.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    // Threads currently inside pass(), whether the gate holds them or they are just going through.
    u32 waiting = 0;
    void pass()
    {
        std::unique_lock<std::mutex> lock(m);
        ++waiting;
        // Wakes awaitWaiter(), which shares this condition variable with the threads held at the
        // gate.
        cv.notify_all();
        cv.wait(lock, [this] { return !closed; });
        --waiting;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m);
        closed = true;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m);
        closed = false;
        cv.notify_all();
    }
    // Returns when a thread has entered pass(). Close the gate first: through an open one a thread
    // can come and go, taking waiting back to 0 before this one wakes.
    void awaitWaiter()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return waiting > 0; });
    }
};

Gate vsyncGate, transferGate;
// What both recording open entries return; a negative value makes the open fail.
s32 openResult = 0;
bool freezeSucceeds = true;
// Microseconds the consumer spends per transfer or vsync, chosen by the tests.
std::atomic<u32> transferDelayUs{0};
std::atomic<u32> vsyncDelayUs{0};
std::atomic<u64> bytesToGs{0};
// Used by maybeDelay alone, which the recording entries call on the GS thread, so it has no lock
// of its own. The fixed seed repeats the same series of numbers in each run.
std::mt19937 delayRng(5);

// Sleeps a random time from 0 to the set number of microseconds, both ends included: 60 gives 0 to
// 60. Zero skips the sleep and draws no random number.
void maybeDelay(std::atomic<u32>& us)
{
    if (const u32 d = us.load()) std::this_thread::sleep_for(std::chrono::microseconds(delayRng() % (d + 1)));
}

// Records the mt argument and, as 1 or 0, whether the title matched, so {2, 1} means mt was 2 and
// the title was right.
s32 recOpen(void*, const char* title, int mt)
{
    note("GSopen", {static_cast<u32>(mt), std::string(title) == "LUDRA"});
    return openResult;
}
s32 recOpen2(void*, u32 flags)
{
    note("GSopen2", {flags});
    return openResult;
}
void recVsync(int field)
{
    // The gate comes before the recording, so a vsync held here is not yet in the list of calls.
    vsyncGate.pass();
    maybeDelay(vsyncDelayUs);
    note("GSvsync", {static_cast<u32>(field)});
}
// Adds up bytes, 16 to a quadword, instead of recording a call. Transfers therefore do not appear
// in the expected call lists, and the thread check that note() would make is done here.
void recTransfer(const u8*, u32 qwc)
{
    transferGate.pass();
    maybeDelay(transferDelayUs);
    bytesToGs += qwc * 16;
    if (!gsRingThread.IsCurrentThread()) ++offDuro;
}
void recFrameSkip(int skip)
{
    note("GSsetFrameSkip", {static_cast<u32>(skip)});
}
void recReset()
{
    note("GSreset", {});
}
void recSoftReset(u32 mask)
{
    note("GSgifSoftReset", {mask});
}
// Every this many GSsetGameCRC calls the consumer sleeps a little (0: never).
std::atomic<u32> gameCrcPause{0};
u32 gameCrcCalls;
void recGameCrc(int crc, int options)
{
    // With a pause of 4096 the thread sleeps on calls 4096, 8192 and so on. The count moves just
    // while a pause is set.
    if (gameCrcPause && ++gameCrcCalls % gameCrcPause == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    note("GSsetGameCRC", {static_cast<u32>(crc), static_cast<u32>(options)});
}
void recSetVsync(int on)
{
    note("GSsetVsync", {static_cast<u32>(on)});
}
// The pointer last handed to GSsetBaseMem, kept so that a test can compare it with the register
// mirror.
void* baseMem;
void recBaseMem(void* p)
{
    baseMem = p;
    note("GSsetBaseMem", {});
}
void recIrq(PluginIrqRoutine)
{
    note("GSirqCallback", {});
}
void recPadUpdate(int pad)
{
    note("PADupdate", {static_cast<u32>(pad)});
}
void recClose()
{
    note("close", {});
}
bool recFreeze(int mode, PluginFreezeData* data)
{
    // A null data pointer is recorded as size 0. The return value comes from the test, so both
    // outcomes can be sent back through the ring.
    note("freeze", {static_cast<u32>(mode), data ? static_cast<u32>(data->size) : 0u});
    return freezeSucceeds;
}

// Sets the global entry pointers DURO calls through. A plugin lacking GSopen2 or GSreset is
// imitated with a null pointer; GSopen stays installed even beside GSopen2, so a test can see
// which of them is used.
void installEntries(bool withOpen2, bool withReset)
{
    GSopen = recOpen;
    GSopen2 = withOpen2 ? recOpen2 : nullptr;
    GSvsync = recVsync;
    GSgifTransfer = recTransfer;
    GSsetFrameSkip = recFrameSkip;
    GSreset = withReset ? recReset : nullptr;
    GSgifSoftReset = recSoftReset;
    GSsetGameCRC = recGameCrc;
    GSsetVsync = recSetVsync;
    GSsetBaseMem = recBaseMem;
    GSirqCallback = recIrq;
    PADupdate = recPadUpdate;
    gsPluginCloseHook = recClose;
    gsPluginFreezeHook = recFreeze;
}

// Call this after the thread has stopped, since DURO calls through these pointers while it runs.
void clearEntries()
{
    GSopen = nullptr;
    GSopen2 = nullptr;
    GSvsync = nullptr;
    GSgifTransfer = nullptr;
    GSsetFrameSkip = nullptr;
    GSreset = nullptr;
    GSgifSoftReset = nullptr;
    GSsetGameCRC = nullptr;
    GSsetVsync = nullptr;
    GSsetBaseMem = nullptr;
    GSirqCallback = nullptr;
    PADupdate = nullptr;
    gsPluginCloseHook = nullptr;
    gsPluginFreezeHook = nullptr;
}

// Runs a call with a watchdog: a stalled thread fails the test instead of hanging it.
template <typename F> bool finishesWithin(int seconds, F&& f)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        f();
        done = true;
    });
    // Polls every 10 ms, so 60 seconds are 6000 rounds. The call runs on its own thread, which
    // plays the core thread's part while the test thread keeps the time.
    for (int i = 0; i < seconds * 100 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        t.detach();
        return false;
    }
    t.join();
    return true;
}

class GsThreadTest : public testing::Test
{
protected:
    void SetUp() override { Start(false, true); }

    // Brings up the GS thread with a freshly opened recording plugin. The switches and entries are
    // set before the open because DURO uses them during it. The first takeCalls() drops leftovers
    // of earlier work, the last one the open's own calls, so a test starts with an empty list.
    // coreConfig is not touched here; TearDown restores it.
    void Start(bool withOpen2, bool withReset)
    {
        resetGifMachine();
        gsPluginOpenWait = defaultWait;
        openResult = 0;
        freezeSucceeds = true;
        renderswitch = false;
        transferDelayUs = 0;
        vsyncDelayUs = 0;
        gameCrcPause = 0;
        bytesToGs = 0;
        offDuro = 0;
        installEntries(withOpen2, withReset);
        takeCalls();
        gsRingAwaitPluginOpen();
        ASSERT_TRUE(gsRingThread.IsPluginOpened());
        settle();
        takeCalls();
    }

    // Returns once DURO has done everything it began before (the open's last calls too).
    static void settle()
    {
        // A command that records no call. DURO reaches it after finishing the work it is in, so
        // waiting for it covers that work even when the ring was empty before.
        gsRingSendSimple(0x7e, 0, 0, 0);
        gsRingWaitGs(false);
    }

    // Opens both gates before cancelling: a thread held in a recording entry could not end, and
    // Cancel(true) waits for it. A test may stop the thread itself, since stopping it once more in
    // TearDown does no harm.
    void Stop()
    {
        vsyncGate.open();
        transferGate.open();
        gsRingThread.Cancel(true);
        EXPECT_EQ(VmThreadState::NotStarted, gsRingThread.GetExecutionState());
    }

    void TearDown() override
    {
        // The thread has to end first. After that offDuro is final, and the entry pointers and the
        // configuration can be reset without DURO using them.
        Stop();
        EXPECT_EQ(0u, offDuro.load()) << "a GS entry ran off the GS thread";
        clearEntries();
        renderswitch = false;
        coreConfig = CoreConfig();
        resetGifMachine();
    }

    // The wait function in place at program start, which Start() puts back after a test has
    // injected its own.
    static bool (*defaultWait)(u32);
};

bool (*GsThreadTest::defaultWait)(u32) = gsPluginOpenWait;

TEST_F(GsThreadTest, CommandsReachTheEntriesInOrderOnDuro)
{
    // Gives path 3 the 0x40 bytes that the PathPacket command below, sent with offset ~0u, must
    // take off again without a transfer.
    gifUnit.path[2].AddPending(0x40);
    takeCalls();
    gsRingSendSimple(GsRingCommand::FrameSkip, 0, 0, 0);
    gsRingSendSimple(GsRingCommand::Reset, 0, 0, 0);
    gsRingSendSimple(GsRingCommand::SoftReset, 5, 0, 0);
    // Neither this command nor the unknown 0x77 leads to a recorded call. GameCrc 7 at the end
    // shows that DURO skipped 0x77 as one slot and went on reading at the right place.
    gsRingSendSimple(GsRingCommand::SetFrameLimit, 60, 1234, 0);
    gsRingSendSimple(GsRingCommand::GameCrc, 0xabcd1234, 0, 0);
    gsRingSendSimple(GsRingCommand::PathPacket, ~0u, 0x40, 2);
    gsRingSendSimple(0x77, 1, 2, 3);
    gsRingSendSimple(GsRingCommand::GameCrc, 7, 0, 0);
    gsRingWaitGs(false);
    const std::vector<GsCall> expected = {{"GSsetFrameSkip", {0}, true},
                                          {"GSreset", {}, true},
                                          {"GSgifSoftReset", {5}, true},
                                          {"GSsetGameCRC", {0xabcd1234, 0}, true},
                                          {"GSsetGameCRC", {7, 0}, true}};
    const std::vector<GsCall> got = takeCalls();
    EXPECT_EQ(expected, got);
    for (const GsCall& c : got)
        EXPECT_TRUE(c.onDuro) << c.name;
    EXPECT_EQ(0u, gifUnit.path[2].Pending()) << "the offset -1 packet only releases its count";
    EXPECT_EQ(0u, bytesToGs.load());
}

TEST_F(GsThreadTest, ResetIsIgnoredWithoutGsReset)
{
    // Restarts with a null GSreset. The GameCrc sent behind the Reset proves that the command was
    // consumed and the thread is still running.
    Stop();
    Start(false, false);
    gsRingSendSimple(GsRingCommand::Reset, 0, 0, 0);
    gsRingSendSimple(GsRingCommand::GameCrc, 1, 0, 0);
    gsRingWaitGs(false);
    EXPECT_EQ((std::vector<GsCall>{{"GSsetGameCRC", {1, 0}, true}}), takeCalls());
}

// Gives each 32-bit word of the register image its own value, so a word copied to a wrong place is
// noticed. With seed 0x11 word 0 is 0x00000011 and word 1 is 0x01010112.
void fillDisplayRegisters(u32 seed)
{
    for (u32 i = 0; i < 0x2000 / 4; ++i) {
        const u32 v = seed + i * 0x01010101u;
        std::memcpy(gsPrivRegs + i * 4, &v, 4);
    }
}

// Compares the parts a vsync packet carries: 15 quadwords of 16 bytes from the start, then CSR,
// IMR and both halves of SIGLBLID as single words. The rest of the mirror is not expected to
// match.
void expectMirrorHoldsVsync()
{
    EXPECT_EQ(0, std::memcmp(gsPrivRegsMirror, gsPrivRegs, 240)) << "the 15 display quadwords";
    for (u32 off : {gsRegCsr, gsRegImr, gsRegSiglblid, gsRegSiglblid + 4}) {
        SCOPED_TRACE(off);
        EXPECT_EQ(0, std::memcmp(gsPrivRegsMirror + off, gsPrivRegs + off, 4));
    }
}

TEST_F(GsThreadTest, VsyncCarriesTheDisplayRegistersIntoTheMirrorAlsoAcrossTheRingEnd)
{
    // Start 3 slots before the ring's end: the packet wraps after its second data slot.
    for (u32 start : {0u, gsRingSlots - 3}) {
        SCOPED_TRACE(start);
        // Pads with one-slot packets until the next write lands on start. In the second round that
        // takes nearly the whole ring.
        while ((gsRingThread.m_writePos.load() & gsRingMask) != start) {
            gsRingReserve(1);
            gsRingSendSimple(0x7f, 0, 0, 0);
        }
        // A zeroed mirror proves that the values compared below came with this vsync, and it makes
        // the words past the display registers differ from the image.
        std::memset(gsPrivRegsMirror, 0, sizeof(gsPrivRegsMirror));
        fillDisplayRegisters(start + 0x11);
        // Set after the fill, which wrote CSR as well. The extra bits 0x11 must not reach GSvsync,
        // whose argument is expected to be exactly 0x2000.
        gsCsr() = 0x2000 | 0x11;
        takeCalls();
        gsRingSendVsync();
        gsRingWaitGs(false);
        expectMirrorHoldsVsync();
        // Offset 0x100 lies just past the 240 (0xf0) bytes of display registers, so the mirror is
        // still zero there while the image holds the pattern.
        EXPECT_NE(0, std::memcmp(gsPrivRegsMirror + 0x100, gsPrivRegs + 0x100, 16)) << "nothing past them";
        const std::vector<GsCall> v = takeCalls("GSvsync");
        ASSERT_EQ(1u, v.size());
        EXPECT_EQ(0x2000u, v[0].args[0]) << "the FIELD bit";
        // PADupdate only without GSopen2 (this plugin has none).
    }
    gsCsr() = 0;
    gsRingSendVsync();
    gsRingWaitGs(false);
    const std::vector<GsCall> all = takeCalls();
    ASSERT_EQ(2u, all.size());
    // Without GSopen2 a vsync makes two calls, and the pad update comes after GSvsync.
    EXPECT_EQ((GsCall{"GSvsync", {0}, true}), all[0]);
    EXPECT_EQ((GsCall{"PADupdate", {0}, true}), all[1]);
}

// With GSopen2 present the same vsync must leave the pad call out.
TEST_F(GsThreadTest, PadUpdateOnlyWithoutGsOpen2)
{
    Stop();
    Start(true, true);
    gsRingSendVsync();
    gsRingWaitGs(false);
    EXPECT_TRUE(takeCalls("PADupdate").empty());
}

TEST_F(GsThreadTest, FrameSkipSequence)
{
    struct Case {
        u32 draw, skip;
        std::vector<u32> calls;
    };
    // Each vsync calls GSsetFrameSkip with the current mode, then counts the frame.
    const Case cases[] = {
        {2, 2, {0, 0, 1, 1, 0, 0, 1, 1}},
        {1, 3, {0, 1, 1, 1, 0, 1, 1, 1}},
        {3, 1, {0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Labels a failure with both numbers: 2 drawn and 2 skipped shows as 22.
        SCOPED_TRACE(c.draw * 10 + c.skip);
        coreConfig.Gs.FrameSkipEnable = true;
        coreConfig.Gs.FramesToDraw = c.draw;
        coreConfig.Gs.FramesToSkip = c.skip;
        takeCalls();
        // Waiting after each vsync keeps DURO in step with the configuration. With 1 drawn and 3
        // skipped the first call passes 0; that frame uses up the drawing count, so the next three
        // pass 1 and the fifth passes 0 again.
        for (size_t i = 0; i < c.calls.size(); ++i) {
            gsRingSendVsync();
            gsRingWaitGs(false);
        }
        std::vector<u32> got;
        for (const GsCall& call : takeCalls("GSsetFrameSkip"))
            got.push_back(call.args[0]);
        EXPECT_EQ(c.calls, got);
        // Off again: a skipping thread stops with one GSsetFrameSkip(0), a drawing one says nothing.
        coreConfig.Gs.FrameSkipEnable = false;
        gsRingSendVsync();
        gsRingWaitGs(false);
        const std::vector<GsCall> off = takeCalls("GSsetFrameSkip");
        // Draw and skip add up to 4 in each case, so eight vsyncs are two full rounds and the mode
        // is back at 0 with nothing to undo.
        EXPECT_TRUE(off.empty()) << "the sequences above end drawing";
        // The counters restart with the next enable.
        Stop();
        Start(false, true);
    }
    // Turned off while skipping.
    coreConfig.Gs.FrameSkipEnable = true;
    coreConfig.Gs.FramesToDraw = 1;
    coreConfig.Gs.FramesToSkip = 5;
    gsRingSendVsync();
    gsRingSendVsync();
    gsRingWaitGs(false);
    coreConfig.Gs.FrameSkipEnable = false;
    gsRingSendVsync();
    gsRingSendVsync();
    gsRingWaitGs(false);
    std::vector<u32> got;
    for (const GsCall& call : takeCalls("GSsetFrameSkip"))
        got.push_back(call.args[0]);
    // The first vsync draws and passes 0, the second skips and passes 1, the third finds skipping
    // turned off and passes 0 once. The fourth adds nothing.
    EXPECT_EQ((std::vector<u32>{0, 1, 0}), got);
}

TEST_F(GsThreadTest, TheThirdVsyncWaitsUntilTheGsThreadTakesOne)
{
    // The limit counts the vsync DURO is still working on, so one held at the gate and one waiting
    // in the ring fill a queue of 2.
    coreConfig.Gs.VsyncQueueSize = 2;
    vsyncGate.close();
    gsRingSendVsync();
    vsyncGate.awaitWaiter(); // DURO is inside the first vsync's GSvsync
    gsRingSendVsync();       // the second: two queued, returns
    std::atomic<bool> thirdDone{false};
    // The third send runs on its own thread because it blocks, and this thread has to stay free to
    // open the gate.
    std::thread core([&] {
        gsRingSendVsync();
        thirdDone = true;
    });
    // Gives the third send time to return wrongly. A slow machine can at worst hide such an error;
    // it cannot make the check fail by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(thirdDone.load()) << "the vsync beyond the queue waits";
    vsyncGate.open();
    core.join();
    EXPECT_TRUE(thirdDone.load());
    gsRingWaitGs(false);
    EXPECT_EQ(3u, takeCalls("GSvsync").size());
}

// Looks for lost wake-ups. DURO takes 0 to 60 microseconds per vsync and the sender pauses at
// about one vsync in eight, so the queue fills and drains at ever different moments. A missed
// signal would leave both threads asleep, which the watchdog reports.
TEST_F(GsThreadTest, ThousandsOfVsyncsAgainstADelayedConsumerNeverStall)
{
    for (u32 queue : {1u, 2u}) {
        coreConfig.Gs.VsyncQueueSize = queue;
        vsyncDelayUs = 60;
        const bool finished = finishesWithin(60, [queue] {
            std::mt19937 rng(queue * 7 + 1);
            for (int i = 0; i < 4000; ++i) {
                gsRingSendVsync();
                if (rng() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 80));
            }
            gsRingWaitGs(false);
        });
        ASSERT_TRUE(finished) << "the core and GS threads stopped for good";
        EXPECT_EQ(4000u, takeCalls("GSvsync").size());
    }
}

// The first arguments of the recorded GSsetGameCRC calls, in order. The ring tests send running
// numbers as CRCs, so a lost, doubled or reordered packet shows in this list. Taking it empties
// the record.
std::vector<u32> gameCrcs()
{
    std::vector<u32> out;
    for (const GsCall& c : takeCalls("GSsetGameCRC"))
        out.push_back(c.args[0]);
    return out;
}

TEST_F(GsThreadTest, ASlowConsumerDrivesTheReserveThroughItsSemaphoreAndLosesNothing)
{
    // Three rings' worth of packets against a consumer that pauses now and then: the producer
    // keeps running into the read position and waits on the ring-space semaphore.
    gameCrcPause = 4096;
    const u32 total = gsRingSlots * 3;
    const bool finished = finishesWithin(120, [&] {
        // The running number i is the payload, which lets the check below match each executed
        // packet with its place in the sequence.
        for (u32 i = 0; i < total; ++i)
            gsRingSendSimple(GsRingCommand::GameCrc, i, 0, 0);
        gsRingWaitGs(false);
    });
    ASSERT_TRUE(finished);
    const std::vector<u32> seen = gameCrcs();
    // An assertion rather than an expectation, because the loop below indexes seen up to total.
    ASSERT_EQ(total, seen.size()) << "every packet executed once";
    u32 wrong = 0;
    for (u32 i = 0; i < total; ++i)
        if (seen[i] != i) ++wrong;
    EXPECT_EQ(0u, wrong) << "no slot overwritten before it was read";
}

TEST_F(GsThreadTest, AnAlmostRingSizedPacketWaitsForItsSpace)
{
    // A data packet of almost the whole ring behind 317 queued slots waits until the GS thread
    // has emptied the ring. Its unknown command is skipped as one slot, so the GS thread then
    // reads its data slots as commands.
    const u32 length = gsRingSlots - 0x100;
    vsyncGate.close();
    gsRingSendVsync();
    vsyncGate.awaitWaiter();
    for (u32 i = 0; i < 300; ++i)
        gsRingSendSimple(GsRingCommand::GameCrc, i, 0, 0);
    std::atomic<bool> reserved{false};
    std::thread producer([&] {
        // Reserves the space and returns the first data slot; this is the call that blocks. The
        // slots are then filled by hand and stay unpublished until gsRingCommitPacket gets the
        // slot after the last one.
        u32 slot = gsRingPrepDataPacket(0x99, length);
        reserved = true;
        // The slot number is masked because the data runs across the end of the ring. The numbers
        // go on from 300, so both groups together form one unbroken sequence.
        for (u32 i = 0; i < length; ++i, slot = (slot + 1) & gsRingMask)
            gsRingBuffer[slot] = {GsRingCommand::GameCrc, 300 + i, 0, 0};
        gsRingCommitPacket(slot);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reserved.load()) << "the space is not free yet";
    vsyncGate.open();
    producer.join();
    gsRingWaitGs(false);
    const std::vector<u32> seen = gameCrcs();
    ASSERT_EQ(300 + length, seen.size());
    u32 wrong = 0;
    for (u32 i = 0; i < seen.size(); ++i)
        if (seen[i] != i) ++wrong;
    EXPECT_EQ(0u, wrong);
}

TEST_F(GsThreadTest, SynchronousDuroReturnsAfterExecutionAndAMirrorRefresh)
{
    // In this mode the send itself waits for DURO, which is why the loop has no gsRingWaitGs and
    // still expects the call to be recorded.
    coreConfig.Gs.SynchronousDURO = true;
    transferDelayUs = 2000;
    for (u32 i = 0; i < 5; ++i) {
        fillDisplayRegisters(i * 3);
        gsRingSendSimple(GsRingCommand::GameCrc, i, 0, 0);
        const std::vector<GsCall> c = takeCalls("GSsetGameCRC");
        ASSERT_EQ(1u, c.size()) << "executed before the send returned";
        EXPECT_EQ(i, c[0].args[0]);
        // The whole register image is compared, not just the display part a vsync carries.
        EXPECT_EQ(0, std::memcmp(gsPrivRegsMirror, gsPrivRegs, sizeof(gsPrivRegs)));
    }
}

TEST_F(GsThreadTest, WaitWithRegisterSyncLeavesTheMirrorEqualToTheImage)
{
    fillDisplayRegisters(0x55);
    gsRingSendSimple(GsRingCommand::GameCrc, 1, 0, 0);
    gsRingWaitGs(true);
    EXPECT_EQ(0, std::memcmp(gsPrivRegsMirror, gsPrivRegs, sizeof(gsPrivRegs)));
    // Equal positions mean that DURO has read everything that was written.
    EXPECT_EQ(gsRingThread.m_readPos.load(), gsRingThread.m_writePos.load());
    // Weak: returns once DURO lets go of its weak mutex, which it does when the ring runs empty.
    gsRingSendSimple(GsRingCommand::GameCrc, 2, 0, 0);
    // Both calls run under the watchdog because a failure here would be a wait that never ends.
    ASSERT_TRUE(finishesWithin(10, [] { gsRingWaitGs(false, true); }));
    ASSERT_TRUE(finishesWithin(10, [] { gsRingWaitGs(false, true, true); }))
        << "no MTVU packet pending: the mtvu wait returns";
}

// The null plugin's freeze entry, kept in a global so that the lambda installed as the freeze hook
// can reach it without a capture.
s32 (*nullGsFreeze)(int mode, PluginFreezeData* data);
std::string dlerrorText()
{
    // dlerror() returns null when there is no error to report, and a std::string must not be built
    // from null. Reading the text also clears it, so a second call comes back empty.
    const char* e = dlerror();
    return e ? e : "";
}

TEST_F(GsThreadTest, TheMtvuWaitReturnsWhenPathOnesPendingPacketCountChanges)
{
    GifPathBuffer& p = gifUnit.path[0];
    // Sets the count by hand, without any packet in the ring. The atomic store matters because the
    // waiting thread reads the same field.
    __atomic_store_n(&p.mtvuPacketCount, 2u, __ATOMIC_RELEASE);
    std::atomic<bool> returned{false};
    std::thread vu1([&] {
        gsRingWaitGs(false, false, true);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "an empty ring is no reason to return for the VU1 thread";
    // Going from 2 to 1 is enough: the wait ends on a change of the count, not when it reaches
    // zero.
    __atomic_sub_fetch(&p.mtvuPacketCount, 1, __ATOMIC_ACQ_REL);
    vu1.join();
    EXPECT_TRUE(returned.load());
    // Takes back the invented packet, so that no later wait finds one pending that nobody will
    // execute.
    __atomic_store_n(&p.mtvuPacketCount, 0u, __ATOMIC_RELEASE);
}

// Builds an image packet of n quadwords.
std::vector<u8> imagePacket(u32 qwc, u32 seed)
{
    std::vector<u8> p;
    // The tag closes the packet and adds 16 bytes: 0x100 data quadwords make 0x1010 bytes in all.
    // 0x7fff is the largest count the tag's 15-bit loop field can hold.
    appendTag(p, {qwc, true, 2, 0, 0});
    appendData(p, qwc, seed);
    return p;
}

// With output disabled the transfers are dropped, yet DURO still has to lower the path's pending
// count. If it did not, the path buffer would fill up and the sender would wait for good.
TEST_F(GsThreadTest, DisableOutputWithMoreThanThirtyMegabytesCompletes)
{
    coreConfig.Gs.DisableOutput = true;
    const std::vector<u8> packet = imagePacket(0x7fff, 9);
    const bool finished = finishesWithin(120, [&] {
        u64 sent = 0;
        // One packet is 0x8000 quadwords with its tag, or 512 KiB, so reaching 32 MiB takes 64
        // submissions.
        while (sent < (32u << 20)) {
            ASSERT_EQ(packet.size(),
                      gifUnit.SubmitTransfer(GifTransferDma, packet.data(), u32(packet.size()), true));
            sent += packet.size();
        }
        gsRingWaitGs(false);
    });
    ASSERT_TRUE(finished) << "the path buffer waited for space for ever";
    EXPECT_EQ(0u, bytesToGs.load()) << "nothing reached the plugin";
    EXPECT_EQ(0u, gifUnit.path[2].Pending());
}

TEST_F(GsThreadTest, ResetWhileDuroIsInsideAPathPacketLeavesConsistentCounts)
{
    transferGate.close();
    const std::vector<u8> packet = imagePacket(0x100, 1);
    for (int i = 0; i < 8; ++i)
        gifUnit.SubmitTransfer(GifTransferDma, packet.data(), u32(packet.size()), true);
    // Makes DURO start on the packets now; the next line relies on it reaching the transfer entry.
    gsRingWake();
    transferGate.awaitWaiter(); // DURO is inside the first transfer
    std::atomic<bool> resetDone{false};
    // The reset blocks until DURO leaves the transfer, so it needs a thread other than the one
    // that opens the gate.
    std::thread core([&] {
        gsRingResetGs();
        resetDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(resetDone.load()) << "the discard waits for the packet in progress";
    transferGate.open();
    core.join();
    // The packet in progress finished and lowered its count; the rest was dropped unexecuted.
    const u32 left = gifUnit.path[2].Pending();
    // One of eight packets was executed. Each is 0x1010 bytes, so 0x7070 bytes remain counted:
    // discarding the ring leaves the path's count alone, and ResetState below clears it.
    EXPECT_EQ(7 * packet.size(), left);
    gifUnit.ResetState(false);
    EXPECT_EQ(0u, gifUnit.path[2].Pending());
    // A packet after the reset shows that DURO goes on from the right ring position. Its call must
    // come behind the two that the reset queued.
    gsRingSendSimple(GsRingCommand::GameCrc, 3, 0, 0);
    gsRingWaitGs(false);
    EXPECT_EQ(0u, gifUnit.path[2].Pending()) << "nothing half-executed lowers a zeroed count later";
    EXPECT_EQ((std::vector<GsCall>{
                  {"GSreset", {}, true}, {"GSsetFrameSkip", {0}, true}, {"GSsetGameCRC", {3, 0}, true}}),
              takeCalls());
}

TEST_F(GsThreadTest, ResetQueuesResetAndFrameSkipAfterTheDiscard)
{
    takeCalls();
    gsRingResetGs();
    gsRingWaitGs(false);
    EXPECT_EQ((std::vector<GsCall>{{"GSreset", {}, true}, {"GSsetFrameSkip", {0}, true}}), takeCalls());
}

// Covers the choice between the two open entries, the flags they get, and the vsync call that may
// follow.
TEST_F(GsThreadTest, OpenFlagsVsyncCallsAndConsoleLines)
{
    struct Case {
        bool open2, renderSwitch, vsyncEnable, managed;
        // GSopen gets 1, or 2 with the software switch; GSopen2 gets 1, and 5 with the switch,
        // which adds 4. With GSopen, GSsetVsync follows when vsync is enabled. With GSopen2 it
        // follows unless vsync is managed, and the switch turns its argument to 0 even though
        // vsync is enabled.
        std::vector<GsCall> expected;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {false, false, true, false, {{"GSopen", {1, 1}, true}, {"GSsetVsync", {1}, true}}, {}},
        {false, true, false, false, {{"GSopen", {2, 1}, true}}, {L"Forced software switch enabled."}},
        {true, false, false, false, {{"GSopen2", {1}, true}, {"GSsetVsync", {0}, true}}, {}},
        {true,
         true,
         true,
         false,
         {{"GSopen2", {5}, true}, {"GSsetVsync", {0}, true}},
         {L"Forced software switch enabled.", L"Vsync temporarily disabled"}},
        {true, true, true, true, {{"GSopen2", {5}, true}}, {L"Forced software switch enabled."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.open2) + std::to_string(c.renderSwitch) +
                     std::to_string(c.vsyncEnable));
        // The thread must be down while the settings change, because they take effect at the open.
        // Start() is not used here: it would clear renderswitch and throw away the opening calls
        // this test wants to see.
        Stop();
        coreConfig.Gs.VsyncEnable = c.vsyncEnable;
        coreConfig.Gs.ManagedVsync = c.managed;
        bootElfCrc = 0x1234;
        ConsoleRecorder::Get().Install();
        installEntries(c.open2, true);
        renderswitch = c.renderSwitch;
        takeCalls();
        gsRingAwaitPluginOpen();
        settle();
        std::vector<GsCall> got;
        // These three calls also belong to an open but are the same in each case, so they are left
        // out of the comparison. The base pointer is checked on its own below.
        for (const GsCall& call : takeCalls())
            if (call.name != "GSsetBaseMem" && call.name != "GSirqCallback" && call.name != "GSsetGameCRC")
                got.push_back(call);
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(static_cast<void*>(gsPrivRegsMirror), baseMem);
        std::vector<std::wstring> lines;
        // Keeps the lines about the software switch and vsync, and strips leading tabs and spaces
        // so that the console's indentation does not matter.
        for (const std::wstring& l : ConsoleRecorder::Get().Lines())
            if (l.find(L"Forced") != std::wstring::npos || l.find(L"Vsync") != std::wstring::npos)
                lines.push_back(l.substr(l.find_first_not_of(L"\t ")));
        EXPECT_EQ(c.lines, lines);
    }
    bootElfCrc = 0;
}

TEST_F(GsThreadTest, AFailingOpenReachesTheCoreThreadAsPluginOpenError)
{
    Stop();
    // The failure happens on DURO, but the exception has to arrive in the thread that called
    // gsRingAwaitPluginOpen, naming the GS plugin.
    openResult = -3;
    bool thrown = false;
    try {
        gsRingAwaitPluginOpen();
    } catch (const Exception::PluginOpenError& ex) {
        thrown = ex.PluginId() == PluginId_GS;
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(gsRingThread.IsPluginOpened());
    openResult = 0;
}

std::vector<u32> waitsAsked;
// Stands in for the timed wait. It notes the time asked for and reports a timeout at once, so the
// test does not spend the 14 seconds.
bool neverOpens(u32 ms)
{
    waitsAsked.push_back(ms);
    return false;
}

TEST_F(GsThreadTest, TheOpenWaitsTwoThenTwelveSecondsThenGivesUp)
{
    Stop();
    gsPluginOpenWait = neverOpens;
    waitsAsked.clear();
    // The thread opens at once, but the injected clock says the signal never came.
    gsRingThread.m_pluginOpened.store(false);
    bool thrown = false;
    try {
        // The thread must not be running here, so that the call below goes through a complete open
        // with the injected wait.
        Stop();
        gsRingAwaitPluginOpen();
    } catch (const Exception::PluginOpenError& ex) {
        thrown = true;
        EXPECT_EQ(L"The DURO thread has become unresponsive while waiting for the GS plugin to open.",
                  ex.DiagMsg().ToStdWstring());
    }
    EXPECT_TRUE(thrown);
    // Exactly two waits, the short one first; after the second the open is given up and the error
    // is thrown.
    EXPECT_EQ((std::vector<u32>{2000, 12000}), waitsAsked);
    gsPluginOpenWait = defaultWait;
}

TEST_F(GsThreadTest, SuspendClosesAndResumeReopensOnDuro)
{
    takeCalls();
    // Waits until the thread is suspended, so the close has already been recorded when the calls
    // are taken.
    gsRingThread.Suspend(true);
    EXPECT_EQ(VmThreadState::Suspended, gsRingThread.GetExecutionState());
    EXPECT_FALSE(gsRingThread.IsPluginOpened());
    EXPECT_EQ((std::vector<GsCall>{{"close", {}, true}}), takeCalls());
    // The same call that opens a new thread also resumes a suspended one and waits for the plugin
    // to open again.
    gsRingAwaitPluginOpen();
    EXPECT_TRUE(gsRingThread.IsPluginOpened());
    const std::vector<GsCall> reopened = takeCalls("GSopen");
    ASSERT_EQ(1u, reopened.size());
    EXPECT_TRUE(reopened[0].onDuro);
}

TEST_F(GsThreadTest, AFreezeThroughTheRingReportsItsResult)
{
    for (bool ok : {true, false}) {
        freezeSucceeds = ok;
        PluginFreezeData data = {0x40, nullptr};
        // The result starts as 7, which is neither success nor failure, so a 0 or 1 afterwards
        // shows that DURO wrote it.
        GsFreezeRequest request = {&data, 7};
        gsRingSendFreeze(FreezeMode_Size, &request);
        // The request and its data live on this stack and DURO uses them through pointers, so they
        // must not go out of scope before this wait returns.
        gsRingWaitGs(true);
        EXPECT_EQ(ok ? 1 : 0, request.result);
        const std::vector<GsCall> c = takeCalls("freeze");
        ASSERT_EQ(1u, c.size());
        EXPECT_EQ(0x40u, c[0].args[1]);
        EXPECT_TRUE(c[0].onDuro);
    }
}

TEST_F(GsThreadTest, Vu1PacketsTakeTheRunsContinuationsWithItsLastSpan)
{
    GifPathBuffer& p = gifUnit.path[0];
    // Two runs: the first in two spans (a continuation, then the last), the second in one.
    const GsPacketSpan spans[] = {{0, 0x20, 0, 0, true, true, {}},
                                  {0x20, 0x10, 0, 0x30, true, false, {}},
                                  {0x30, 0x40, 0, 0, true, false, {}}};
    {
        // DURO reads the same queue, so the spans go in under its mutex.
        Threading::ScopedMutexLock lock(p.queueMutex);
        for (const GsPacketSpan& s : spans) {
            // The skipped bytes are added as pending as well. They do not reach the plugin, but
            // the path's count has to be back at 0 once the spans are done.
            p.AddPending(s.size + s.skip);
            p.gsPackQueue.push_back(s);
        }
    }
    // One command stands for a whole run, so two sends cover the three spans.
    gsRingSendVu1Packet(0);
    gsRingSendVu1Packet(0);
    gsRingWake();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The first run's spans hold 0x20 and 0x10 bytes, together 0x30. The second run's 0x40 must
    // not have arrived yet.
    EXPECT_EQ(0x30u, bytesToGs.load())
        << "the first run's spans as they came, then DURO waits for its signal";
    // One signal for each run. DURO would stay in its wait without them, and gsRingWaitGs below
    // with it.
    mtvuPostPacketReady();
    mtvuPostPacketReady();
    gsRingWaitGs(false);
    EXPECT_EQ(0x70u, bytesToGs.load());
    EXPECT_EQ(0u, p.Pending());
    EXPECT_TRUE(p.gsPackQueue.empty());
}

// The project's null GS library behind DURO: every quadword sent through path 3 reaches it, and
// its own count comes back through a freeze on the ring.
TEST(GsThreadNullGs, TheProjectsNullGsCountsWhatTheRingDelivered)
{
    // This test does not use the recording fixture, so it resets the machine itself and also has
    // to stop the thread at its end.
    resetGifMachine();
    NullGsPlugin plugin;
    ASSERT_TRUE(plugin.Load(LUDRA_NULL_GS)) << dlerrorText();
    gsPluginFreezeHook = [](int mode, PluginFreezeData* data) { return nullGsFreeze(mode, data) != -1; };
    nullGsFreeze = plugin.freeze;
    gsRingAwaitPluginOpen();
    u32 sent = 0;
    GsLaneSums sums;
    for (u32 i = 0; i < 64; ++i) {
        // The packets grow from 1 to 2332 data quadwords, so they sit at many different offsets in
        // the path buffer.
        const std::vector<u8> packet = imagePacket(1 + i * 37, i);
        ASSERT_EQ(packet.size(),
                  gifUnit.SubmitTransfer(GifTransferDma, packet.data(), u32(packet.size()), true));
        // Counts the tag too, since it reaches the plugin like the data: the first packet is 2
        // quadwords.
        sent += u32(packet.size()) / 16;
        // Folded in the order of sending, to be compared with the sum the plugin built from what
        // arrived.
        sums = gsFold(sums, packet.data(), packet.size());
    }
    gsRingSendVsync();
    GsPluginState state = {};
    PluginFreezeData data = {int(sizeof(state)), reinterpret_cast<s8*>(&state)};
    GsFreezeRequest request = {&data, 0};
    gsRingSendFreeze(FreezeMode_Save, &request);
    // The plugin fills state on DURO, so it may not be read before this wait has returned.
    gsRingWaitGs(true);
    EXPECT_EQ(1, request.result);
    // The plugin keeps separate counts for its transfer entries; index 0 belongs to GSgifTransfer.
    EXPECT_EQ(sent, state.transferQuadwords[0]) << "GSgifTransfer quadwords";
    EXPECT_TRUE(sums == state.transferSums[0]) << "the bytes, in order";
    EXPECT_EQ(1u, state.vsyncs) << "vsyncs";
    // The thread has to end before the library is unloaded, because it runs the plugin's code. The
    // hook is cleared in between, since it leads into the same library.
    gsRingThread.Cancel(true);
    gsPluginFreezeHook = nullptr;
    plugin.Unload();
    resetGifMachine();
}

} // namespace
