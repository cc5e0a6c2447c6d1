// IOP DMA: which CHCR write starts which channel, the DICR/DICR2 write rule, the SPU2 and DEV9
// transfers through spy plugin entries (pieces inside RAM, dropped translations), the SPU2
// completions, and the ordering-table clear.
#include <cstring>
#include <string>
#include <vector>

#include "IopTestSupport.h"

#include "SystemBase/PluginEntries.h"
#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopDma.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"
#include "core/sif/Sif.h"

namespace
{

const u32 dpcr = 0x1f8010f0;
const u32 dicr = 0x1f8010f4;
const u32 dpcr2 = 0x1f801570;
const u32 dicr2 = 0x1f801574;

// Gives the address of a channel's registers, which sit 16 bytes apart in two banks: 0 to 6 from
// 0x1f801080, 7 and up from 0x1f801500. The tests then use MADR at +0, BCR at +4 and CHCR at +8,
// so base(4) + 8 is 0x1f8010c8 and base(8) + 8 is 0x1f801518.
u32 base(u32 n)
{
    return n < 7 ? 0x1f801080 + 16 * n : 0x1f801500 + 16 * (n - 7);
}

// One recorded call. The two numbers change meaning with `what`: transfers hold a RAM offset and a
// size (halfwords for the SPU2, bytes for DEV9), "clear" an address as the guest wrote it and a
// count in words, "spu2 madr" the core and the address, and the irq entries 0 and the CHCR at that
// moment.
struct Call {
    std::string what;
    uptr pointer; // offset in IOP memory
    u32 count;
    bool operator==(const Call& o) const
    {
        return what == o.what && pointer == o.pointer && count == o.count;
    }
};
// Lets the test framework print a call when a comparison fails. The hex setting stays on the
// stream, so the count after the offset is printed in hex too.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << c.what << " +" << std::hex << c.pointer << " " << c.count;
}
// Global because the spy entries are lambdas without captures, which cannot reach a fixture
// member. Calls are kept in order, and the tests clear the list between steps to compare just the
// newest ones.
std::vector<Call> calls;
// Turns the host pointer into an offset from the start of IOP memory, so that expectations do not
// depend on where that memory lives. A null pointer is recorded as 0, the same as the first byte
// of RAM.
void record(const char* what, const void* p, u32 count)
{
    calls.push_back({what, p ? static_cast<uptr>(static_cast<const u8*>(p) - iopMemory) : 0, count});
}

// Needs static storage, since iopCpu points at it while a test runs.
IopCpuProvider spyCpu;

class IopDma : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        // The values are matched to the fields of `saved` by position, so a new entry must go into
        // both lists at the same place. Two entries of the same type in the wrong order would
        // still compile.
        saved = {SPU2writeDMA4Mem,
                 SPU2readDMA4Mem,
                 SPU2writeDMA7Mem,
                 SPU2readDMA7Mem,
                 SPU2interruptDMA4,
                 SPU2interruptDMA7,
                 SPU2WriteMemAddr,
                 SPU2async,
                 DEV9readDMA8Mem,
                 DEV9writeDMA8Mem,
                 iopCpu};
        SPU2writeDMA4Mem = [](u16* m, u32 n) { record("spu2 write4", m, n); };
        SPU2readDMA4Mem = [](u16* m, u32 n) { record("spu2 read4", m, n); };
        SPU2writeDMA7Mem = [](u16* m, u32 n) { record("spu2 write7", m, n); };
        SPU2readDMA7Mem = [](u16* m, u32 n) { record("spu2 read7", m, n); };
        // The completion spies read CHCR while they run, which lets a test see whether the channel
        // was still marked busy when the plugin was told.
        SPU2interruptDMA4 = [] { calls.push_back({"spu2 irq4", 0, iopHwRead32(base(4) + 8)}); };
        SPU2interruptDMA7 = [] { calls.push_back({"spu2 irq7", 0, iopHwRead32(base(7) + 8)}); };
        SPU2WriteMemAddr = [](int core, u32 v) {
            calls.push_back({"spu2 madr", static_cast<uptr>(core), v});
        };
        SPU2async = nullptr;
        DEV9readDMA8Mem = [](u32* m, int n) { record("dev9 read", m, static_cast<u32>(n)); };
        DEV9writeDMA8Mem = [](u32* m, int n) { record("dev9 write", m, static_cast<u32>(n)); };
        // The provider is copied first so that its other functions stay in use and just ClearRange
        // is watched.
        spyCpu = *iopCpu;
        spyCpu.ClearRange = [](u32 a, u32 n) { calls.push_back({"clear", a, n}); };
        iopCpu = &spyCpu;
        calls.clear();
        sifReset();
        // Completions set bits in Cause and I_STAT, so both start at zero for the checks to see
        // what this test raised.
        iopRegs.cp0[iopCop0Cause] = 0;
        iopHwStore32(iopHwIStat, 0);
    }
    void TearDown() override
    {
        SPU2writeDMA4Mem = saved.w4;
        SPU2readDMA4Mem = saved.r4;
        SPU2writeDMA7Mem = saved.w7;
        SPU2readDMA7Mem = saved.r7;
        SPU2interruptDMA4 = saved.i4;
        SPU2interruptDMA7 = saved.i7;
        SPU2WriteMemAddr = saved.madr;
        SPU2async = saved.async;
        DEV9readDMA8Mem = saved.dr;
        DEV9writeDMA8Mem = saved.dw;
        iopCpu = saved.cpu;
        sifReset();
    }

    // Enables channel n and its completion flag.
    static void Enable(u32 n)
    {
        // DPCR has four bits per channel with the enable on top, and DICR has its enables from bit
        // 16. Channel 4 gets DPCR bit 19 and DICR bit 20; channel 8, the second of the other bank,
        // gets DPCR2 bit 7 and DICR2 bit 17. Old bits are kept, so several channels can be enabled
        // in turn.
        if (n < 7) {
            iopHwStore32(dpcr, iopHwRead32(dpcr) | (8u << (4 * n)));
            iopHwStore32(dicr, iopHwRead32(dicr) | (1u << (16 + n)));
        } else {
            iopHwStore32(dpcr2, iopHwRead32(dpcr2) | (8u << (4 * (n - 7))));
            iopHwStore32(dicr2, iopHwRead32(dicr2) | (1u << (16 + n - 7)));
        }
    }

    struct {
        decltype(SPU2writeDMA4Mem) w4;
        decltype(SPU2readDMA4Mem) r4;
        decltype(SPU2writeDMA7Mem) w7;
        decltype(SPU2readDMA7Mem) r7;
        decltype(SPU2interruptDMA4) i4;
        decltype(SPU2interruptDMA7) i7;
        decltype(SPU2WriteMemAddr) madr;
        decltype(SPU2async) async;
        decltype(DEV9readDMA8Mem) dr;
        decltype(DEV9writeDMA8Mem) dw;
        const IopCpuProvider* cpu;
    } saved;
};

// What ran after a CHCR write, as one word.
std::string started()
{
    // Translation clears are left out of the word, because they follow a read into RAM and do not
    // tell which channel started.
    std::string s;
    for (const Call& c : calls)
        if (c.what != "clear") s += c.what + ";";
    // The CD-ROM controller finishes a transfer it does not know at once.
    if (iopHwRead32(dicr) & (1u << 27)) s += "cdrom;";
    // SIO2's transfers schedule their completion events.
    if (iopRegs.interrupt & (1u << IopEvent::Sio2In)) s += "sio2 in;";
    if (iopRegs.interrupt & (1u << IopEvent::Sio2Out)) s += "sio2 out;";
    // SIF0 counts as started if it is busy or if data already sits in its FIFO; SIF1 is judged by
    // its busy flag alone.
    if (sif0.iop.busy || sif0.fifo.size) s += "sif0;";
    if (sif1.iop.busy) s += "sif1;";
    return s;
}

// Each row names what must have run, and an empty string means nothing did. Channel 4 is tried
// with one condition missing at a time: the DPCR enable, bit 24, and the word width.
TEST_F(IopDma, OnlyAWordWriteOfChcrWithBit24StartsAnEnabledChannel)
{
    struct Case {
        u32 channel;
        bool enabled;
        u32 chcr;
        bool word;
        const char* ran;
    };
    const Case cases[] = {
        {3, true, 0x01000000, true, "cdrom;"},
        {4, true, 0x01000201, true, "spu2 write4;"},
        {4, false, 0x01000201, true, ""},
        {4, true, 0x00000201, true, ""},
        {4, true, 0x0201, false, ""},
        {7, true, 0x01000200, true, "spu2 read7;"},
        {8, true, 0x01000201, true, "dev9 write;"},
        {8, true, 0x01000200, true, "dev9 read;"},
        {8, true, 0x01000000, true, ""},
        {9, true, 0x01000000, true, "sif0;"},
        {10, true, 0x01000000, true, "sif1;"},
        {10, false, 0x01000000, true, ""},
        {11, true, 0x01000201, true, "sio2 in;"},
        {12, true, 0x41000200, true, "sio2 out;"},
        {0, true, 0x01000000, true, ""},
        {13, true, 0x01000000, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " chcr " << std::hex << c.chcr);
        // The fixture is set up again for every row, so recorded calls and SIF state from one row
        // cannot be taken for a start in the next, and an enable does not carry over into a
        // disabled row.
        SetUp();
        if (c.enabled) Enable(c.channel);
        iopHwStore32(base(c.channel) + 4, 0x00010004); // one block of 4 words
        iopWriteWidth(base(c.channel) + 8, c.word ? 32 : 16, c.chcr);
        EXPECT_EQ(std::string(c.ran), started());
        // For an enabled channel 3 or 8 the busy bit is ORed into the value read back, so just the
        // remaining bits are compared: 0x01000201 may read as 0x201 after DEV9 is done and still
        // match. A halfword write is compared by its low 16 bits.
        EXPECT_EQ(c.chcr & (c.word ? 0xffffffffu : 0xffffu),
                  iopHwRead32(base(c.channel) + 8) |
                      ((c.channel == 8 || c.channel == 3) && c.enabled && c.word ? 0x01000000u : 0))
            << "the value is stored (DEV9 and the CD-ROM clear the busy bit when done)";
        TearDown();
    }

    // A later DPCR write starts nothing; a halfword write at CHCR's upper half neither.
    SetUp();
    // Channel 4 is still disabled at this write, so the start request is stored without effect.
    // The DPCR write after it sets the channel's enable, 8 << 16, and must not pick the request
    // up.
    iopWrite32(base(4) + 8, 0x01000201);
    iopWrite32(dpcr, 8u << 16);
    // Offset 0xa is the upper half of CHCR, where 0x0100 is bit 24 of the word. That half already
    // holds 0x0100, so the register must read back unchanged.
    iopWrite16(base(4) + 0xa, 0x0100);
    EXPECT_EQ("", started());
    EXPECT_EQ(0x01000201u, iopHwRead32(base(4) + 8));
}

// The top byte of the value acts as a mask that clears flags, and the low 24 bits replace the old
// ones. With 0x7f7f0000 before and 0x0a7f1234 written, the flags become 0x7f & ~0x0a = 0x75 and
// the result is 0x757f1234. For a write at the upper half the value is first moved up 16 bits and
// the low half is kept.
TEST_F(IopDma, DicrWritesKeepOrClearTheFlagsAndTakeTheRestOfTheValue)
{
    struct Case {
        u32 address;
        int width;
        u32 before;
        u32 value;
        u32 after; // the word at DICR / DICR2
        const char* why;
    };
    const Case cases[] = {
        {dicr, 32, 0x7f7f0000, 0xff000000, 0x00000000, "0xff000000 clears every flag and enable"},
        {dicr, 32, 0x7f7f0000, 0x0a7f1234, 0x757f1234, "flags cleared where the value has ones"},
        {dicr, 16, 0x7f7f0000, 0x1234, 0x7f001234, "a halfword: bits 16-23 become 0, flags kept"},
        {dicr + 2, 16, 0x7f7f1234, 0x0100, 0x7e001234, "upper half: flag 24 cleared, enables from the value"},
        {dicr + 2, 32, 0x7f7f1234, 0x017f, 0x7e7f1234, "a word at the upper half"},
        {dicr2, 32, 0x3f3f0000, 0x013f0000, 0x3e3f0000, "DICR2 by the same rule"},
        {dicr2 + 2, 16, 0x3f3f0000, 0x3f00, 0x00000000, "DICR2's upper half: flags cleared, no enables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const u32 reg = c.address & ~3u;
        iopHwStore32(reg, c.before);
        // A marker in the next register shows how far the store reaches. A write at the upper half
        // stores four bytes from reg + 2, so two zero bytes land in the marker's low half and it
        // becomes 0xdddd0000.
        iopHwStore32(reg + 4, 0xdddddddd);
        iopWriteWidth(c.address, c.width, c.value);
        EXPECT_EQ(c.after, iopHwRead32(reg));
        if (c.address & 2)
            EXPECT_EQ(0xdddd0000u, iopHwRead32(reg + 4)) << "the upper half is stored as a word";
        else
            EXPECT_EQ(0xddddddddu, iopHwRead32(reg + 4));
    }
}

TEST_F(IopDma, Spu2TransfersHandThePluginRamAndACountInHalfwords)
{
    Enable(4);
    Enable(7);
    // This goes through the guest write, which passes MADR on to the plugin. Later steps that use
    // iopHwStore32 for MADR set the register without that call, so their lists hold transfers and
    // clears alone.
    iopWrite32(base(4), 0x00012340);
    EXPECT_EQ((std::vector<Call>{{"spu2 madr", 0, 0x12340}}), calls) << "MADR goes to the plugin too";
    calls.clear();
    iopHwStore32(base(4) + 4, 0x00030010); // 3 blocks of 16 words
    iopWrite32(base(4) + 8, 0x01000201);
    // 3 x 16 = 48 words are 96 halfwords, the unit in which the plugin gets its count.
    EXPECT_EQ((std::vector<Call>{{"spu2 write4", 0x12340, 96}}), calls);
    EXPECT_EQ(0x01000201u, iopHwRead32(base(4) + 8)) << "busy until the plugin says it is done";

    // A read into RAM drops translated code in the filled range; MADR in a RAM mirror.
    calls.clear();
    iopWrite32(base(7), 0x80004000);
    iopHwStore32(base(7) + 4, 0x00020008);
    iopWrite32(base(7) + 8, 0x01000200);
    // The plugin gets the mirror address reduced to offset 0x4000, while the clear keeps the
    // address as written. The 2 x 8 = 16 words appear as 32 halfwords in one call and as 16 words
    // in the other.
    EXPECT_EQ((std::vector<Call>{
                  {"spu2 madr", 1, 0x80004000}, {"spu2 read7", 0x4000, 32}, {"clear", 0x80004000, 16}}),
              calls);

    // A transfer that crosses the end of RAM reaches the plugin in two pieces inside RAM.
    calls.clear();
    // From 0x1ffff0 there are 16 bytes left before the end of RAM at 0x200000, so 4 of the 8 words
    // fit and the other 4 go to address 0. Each piece is followed by its own clear, before the
    // next piece is read.
    iopHwStore32(base(7), 0x001ffff0);
    iopHwStore32(base(7) + 4, 0x00010008);
    iopWrite32(base(7) + 8, 0x01000200);
    EXPECT_EQ(
        (std::vector<Call>{
            {"spu2 read7", 0x1ffff0, 8}, {"clear", 0x1ffff0, 4}, {"spu2 read7", 0, 8}, {"clear", 0, 4}}),
        calls);

    // The largest count: 65535 x 65535 words, every call inside RAM.
    calls.clear();
    iopHwStore32(base(4), 0x100000);
    iopHwStore32(base(4) + 4, 0xffffffff);
    iopWrite32(base(4) + 8, 0x01000201);
    // 64 bits are needed: 65535 x 65535 words still fit in 32 bits, but twice that, the count in
    // halfwords, does not.
    u64 halfwords = 0;
    for (const Call& c : calls) {
        // The offset is in bytes and the count in halfwords, hence the factor 2. A piece may end
        // exactly at the end of RAM.
        EXPECT_LE(c.pointer + 2ull * c.count, iopRamSize);
        halfwords += c.count;
    }
    EXPECT_EQ(2ull * 65535 * 65535, halfwords);
}

TEST_F(IopDma, AnUnknownSpu2ChcrIsReportedAndMovesNothing)
{
    Enable(4);
    iopHwStore32(base(4), 0x1000);
    iopHwStore32(base(4) + 4, 0x00010004);
    // Bit 24 starts the channel, but 0x01000001 is neither of the two values used for transfers
    // here, 0x01000201 for a write and 0x01000200 for a read. The message shows CHCR, MADR and BCR
    // in hex.
    iopWrite32(base(4) + 8, 0x01000001);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(console.Lines(),
              std::vector<std::wstring>{L"*** DMA 4 - SPU unknown *** 1000001 addr = 1000 size = 10004"});
}

TEST_F(IopDma, TheSpu2TimerRestartsForTheTransfer)
{
    // Static, so that the lambda below can write it without a capture and still convert to a plain
    // function pointer.
    static u32 asyncCycles;
    SPU2async = [](u32 cycles) { asyncCycles = cycles; };
    iopCountersInit();
    Enable(4);
    // The timer last ran 100 cycles ago, and the plugin must be given those 100 cycles when the
    // transfer restarts it. The counter schedule is set 10 cycles back with 5000 to go, so moving
    // its start to now leaves 4990, which the timer's 48 then undercuts.
    iopCounters[6].startCycle = iopRegs.cycle - 100;
    iopNextCounterStart = iopRegs.cycle - 10;
    iopNextCounterDelta = 5000;
    iopEventDeadline = iopRegs.cycle + 5000;
    iopHwStore32(base(4) + 4, 0x00010010); // 16 words
    iopWrite32(base(4) + 8, 0x01000201);
    EXPECT_EQ(100u, asyncCycles);
    EXPECT_EQ(48, iopCounters[6].interval);
    EXPECT_EQ(iopRegs.cycle, iopCounters[6].startCycle);
    EXPECT_EQ(iopRegs.cycle, iopNextCounterStart);
    EXPECT_EQ(48, iopNextCounterDelta) << "4990 from now, cut to the timer's 48";
    EXPECT_EQ(iopRegs.cycle + 48, iopEventDeadline);
}

TEST_F(IopDma, TheSpu2CompletionsCallThePluginThenEndTheChannel)
{
    struct Case {
        bool core1;
        bool flagEnabled;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << "core " << c.core1 << " flag " << c.flagEnabled);
        SetUp();
        const u32 n = c.core1 ? 7 : 4;
        iopHwStore32(iopHwICtrl, 1);
        iopHwStore32(iopHwIMask, 1u << 3);
        iopRegs.cp0[iopCop0Status] = 0x401;
        if (c.flagEnabled) Enable(n);
        // Stored directly, so no transfer starts and the list holds just the call made by the
        // completion.
        iopHwStore32(base(n) + 8, 0x01000201);
        iopRunRequest = false;
        c.core1 ? iopDma7Done() : iopDma4Done();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.core1 ? "spu2 irq7" : "spu2 irq4", calls[0].what);
        EXPECT_EQ(0x01000201u, calls[0].count) << "the plugin's entry runs first, still busy";
        EXPECT_EQ(0x201u, iopHwRead32(base(n) + 8));
        const u32 flags = iopHwRead32(c.core1 ? dicr2 : dicr) >> 24;
        // A channel's Cause bit depends on its bank: 9 + 4 = 13 for channel 4 in DICR, and 16 + 0
        // for channel 7, the first in DICR2. The flags follow the same split, DICR bit 28 and
        // DICR2 bit 24.
        const u32 causeBit = c.core1 ? 16 : 13;
        EXPECT_EQ(c.flagEnabled, ((flags >> (c.core1 ? 0 : 4)) & 1) != 0);
        EXPECT_EQ(c.flagEnabled, ((iopRegs.cp0[iopCop0Cause] >> causeBit) & 1) != 0);
        EXPECT_EQ(c.flagEnabled, (iopHwRead32(iopHwIStat) & 8) != 0);
        EXPECT_EQ(c.flagEnabled, iopRunRequest) << "a deliverable interrupt hurries the IOP along";
        TearDown();
    }
}

// Entry k sits at MADR - 4k and holds the address of the entry below it; the last one holds
// 0xffffff. MADR 0x1000 with a count of 3 gives 0x1000 -> 0xffc -> 0xff8 -> end.
TEST_F(IopDma, TheOrderingTableClearLinksEntriesDownwardAndStaysInRam)
{
    Enable(6);
    auto run = [](u32 madr, u32 bcr) {
        iopHwStore32(base(6), madr);
        iopHwStore32(base(6) + 4, bcr);
        iopWrite32(base(6) + 8, 0x11000002);
    };
    auto word = [](u32 a) {
        u32 v;
        std::memcpy(&v, iopMemory + a, 4);
        return v;
    };
    run(0x1000, 3);
    EXPECT_EQ(0xffcu, word(0x1000));
    EXPECT_EQ(0xff8u, word(0xffc));
    EXPECT_EQ(0xffffffu, word(0xff8));
    EXPECT_EQ(0u, iopHwRead32(base(6) + 8) & (1u << 24));
    EXPECT_TRUE(iopHwRead32(dicr) & (1u << 30));

    // The end mark goes to MADR - 4 x (count - 1), which for a count of 0 is four bytes above
    // MADR.
    run(0x2000, 0);
    EXPECT_EQ(0xffffffu, word(0x2004)) << "no entries: the word after MADR ends the list";

    // Below address 0 the entries wrap to the top of RAM.
    run(0x8, 4);
    EXPECT_EQ(0x4u, word(0x8));
    EXPECT_EQ(0x0u, word(0x4));
    // The link keeps 24 bits of 0 - 4, which gives 0xfffffc, while the entry it leads to is stored
    // inside RAM at 0x1ffffc.
    EXPECT_EQ(0xfffffcu, word(0x0));
    EXPECT_EQ(0xffffffu, word(0x1ffffc));

    // The whole 32-bit count: only the last lap of RAM is written. Entry k sits at
    // 0x1000 - 4k; the last one (k = 0xfffffffe) lands at 0x1008.
    run(0x1000, 0xffffffff);
    EXPECT_EQ(0xffffffu, word(0x1008));
    EXPECT_EQ(0x1008u, word(0x100c)) << "k = 0xfffffffd at 0x100c";
    // One lap of RAM is 0x80000 entries, and k = 0xffffffff does not exist, so this word was last
    // written a lap earlier. Its link shows the unreduced address, 0x201000 and not 0x1000.
    EXPECT_EQ(0x201000u, word(0x1004)) << "k = 0xfff7ffff at 0x00201004";
    EXPECT_EQ(0x200ffcu, word(0x1000)) << "k = 0xfff80000 at 0x00201000";

    // Any other CHCR writes nothing but completes.
    std::memset(iopMemory + 0x3000, 0, 16);
    iopHwStore32(base(6), 0x3008);
    iopHwStore32(base(6) + 4, 2);
    iopWrite32(base(6) + 8, 0x01000002);
    EXPECT_EQ(0u, word(0x3008));
    EXPECT_EQ(0u, iopHwRead32(base(6) + 8) & (1u << 24));
}

TEST_F(IopDma, ADev9TransferWithItsFlagDisabledEndsWithoutAnInterrupt)
{
    // Sets the channel's DPCR2 enable without its DICR2 one, which is why Enable() is not used
    // here.
    iopHwStore32(dpcr2, 8u << 4);
    iopHwStore32(base(8), 0x1ffff0);
    iopHwStore32(base(8) + 4, 0x00010004); // 4 x 8 = 32 bytes, across the end of RAM
    iopWrite32(base(8) + 8, 0x01000201);
    // DEV9 counts are in bytes: 16 up to the end of RAM, then 16 from its start.
    EXPECT_EQ((std::vector<Call>{{"dev9 write", 0x1ffff0, 16}, {"dev9 write", 0, 16}}), calls);
    EXPECT_EQ(0u, iopHwRead32(base(8) + 8) & (1u << 24));
    EXPECT_EQ(0u, iopHwRead32(dicr2) & 0xff000000);
    EXPECT_EQ(0u, iopHwRead32(iopHwIStat) & 8);
}

} // namespace
