/*
 * Checks what guest loads and stores to the EE hardware registers do, at widths from 8 to 128
 * bits. The tests seed or inspect the stored word through image() and make the access itself
 * through the eeRead and eeWrite calls, so a difference between the two shows a register's own
 * rule. From the common width rules they go on to the bus and memory controller registers, reset,
 * program output, and the IPU, GIF, VIF and channel pages. Console tests install the recorder and
 * drain it between steps, and a change of the IntcStat setting needs the page bound again before
 * it counts.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/GuestStores.h"

#include "HwRegisterMachine.h"

#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/MemoryMap.h"
#include "core/memory/Vtlb.h"
#include "core/vif/VifState.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/tools/EeRunner.h"

namespace
{

// Bypasses the read and write rules, so it shows what is really stored even where a guest read
// returns something else.
u32& image(u32 address)
{
    return *eeHwRegWord(address);
}

int spu2Resets;
s32 countingSpu2Reset()
{
    ++spu2Resets;
    return 0;
}

// Adds the program output state to the common machine, since both the line buffer and the console
// source are globals that one test could leave changed for the next.
class EeHwRegs : public HwRegisterMachine
{
protected:
    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        // Characters left without a line end by an earlier test would otherwise appear in front of
        // the first line of this one.
        eeOutputBuffer = EeOutputBuffer();
    }
    void TearDown() override
    {
        HwRegisterMachine::TearDown();
        consoleLogEeOut.SetEnabled(false);
    }
};

// --- the common width rules ---------------------------------------------------------------

struct WriteCase {
    u32 address; // kseg1 address of the access
    int bits;
    u64 value;
    // Always the aligned word, which can differ from the address written: a store to 0xb000fffd
    // changes the word at 0x1000fffc.
    u32 reg; // the register that changes
    u32 before;
    u32 after;
    const char* why;
};

// Narrow writes to plain registers are merged with the stored word, but for INTC_STAT and
// INTC_MASK they are shifted into place with zeros around them. Writing 0x0004 at INTC_STAT + 2
// acts as 0x00040000 and clears bit 18 alone. A merge would write the stored low bits back as ones
// and so clear them as well.
TEST_F(EeHwRegs, NarrowWritesMergeOrShiftAndWideWritesKeepTheLowWord)
{
    // clang-format off
    const WriteCase cases[] = {
        {0xb000f002, 16, 0x0004,      0x1000f000, 0x00050003, 0x00010003, "INTC_STAT + 2: clears bit 18 only"},
        {0xb000f001, 8,  0x01,        0x1000f000, 0x00000303, 0x00000203, "INTC_STAT + 1: clears bit 8 only"},
        {0xb000f010, 16, 0x8001,      0x1000f010, 0x00000003, 0x00008002, "INTC_MASK: toggles bits 0 and 15"},
        {0xb000f012, 16, 0x0001,      0x1000f010, 0x00000000, 0x00000000, "INTC_MASK + 2: bit 16 is no mask bit"},
        {0xb000e022, 16, 0xabcd,      0x1000e020, 0x11112222, 0xabcd2222, "DMAC_PCR + 2 keeps the low half"},
        {0xb000e021, 8,  0x77,        0x1000e020, 0x11112222, 0x11117722, "DMAC_PCR + 1: one byte replaced"},
        {0xb000e020, 64, 0x100000002, 0x1000e020, 0x11112222, 0x00000002, "64-bit: only the low word"},
        {0xb000f200, 128, 0x55aa55aa, 0x1000f200, 0x00000000, 0x55aa55aa, "128-bit: only the low word"},
        {0xb000f203, 8,  0x80,        0x1000f200, 0x00000001, 0x80000001, "SBUS_F200: plain storage"},
        {0xb000f222, 16, 0x0100,      0x1000f220, 0x00000001, 0x01000001, "SBUS_F220 ORs the merged word"},
        {0xb0003854, 32, 0x12345678,  0x10003854, 0x00000000, 0x12345678, "between registers: plain storage"},
        // Unaligned words, which only patch rows make: the word the address lies in.
        {0xb000f001, 32, 0x00000001,  0x1000f000, 0x00000003, 0x00000002, "INTC_STAT + 1: INTC_STAT's own rule"},
        {0xb000fffd, 32, 0x12345678,  0x1000fffc, 0x00000000, 0x12345678, "the page's last word, not past it"},
        {0xb000fffe, 64, 0x0000000a,  0x1000fffc, 0x00000000, 0x0000000a, "64-bit at the page's end"},
    };
    // clang-format on
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Rows share one machine without a reset between them, so each seeds its own register; the
        // same one comes up several times.
        image(c.reg) = c.before;
        eeStoreOfWidth(c.address, c.bits, c.value, ~0ull);
        EXPECT_EQ(c.after, image(c.reg));
    }
    // The value written was 0x100000002, so a 1 here would mean that the upper word had been
    // stored too.
    EXPECT_EQ(0u, image(0x1000e024)) << "the high word of the 64-bit write is dropped";
    EXPECT_EQ(0u, image(0x1000f204)) << "words 1-3 of the 128-bit write are dropped";
}

TEST_F(EeHwRegs, WideReadsCarryThePagesWordInTheLowLane)
{
    image(0x1000f240) = 0x00000100;
    // Filled with ones, so the zero expected in the high word must have been written by the read.
    u64 d = ~0ull;
    eeRead64(0xb000f240, &d);
    EXPECT_EQ(u64(0xf0000102 | 0x100), d) << "SBUS_F240's fixed bits, high word 0";
    image(0x1000a010) = 0x00c0ffee;
    u128 q;
    std::memset(&q, 0xff, sizeof(q));
    eeRead128(0xb000a010, &q);
    EXPECT_EQ(0x00c0ffeeu, q._u32[0]);
    EXPECT_EQ(0u, q._u32[1]);
    EXPECT_EQ(0u, q._u32[2]);
    EXPECT_EQ(0u, q._u32[3]);
    // The stored low byte is 0, so the 2 can only come from the register's fixed bits.
    EXPECT_EQ(0x02u, eeRead8(0xb000f240)) << "8-bit reads see the special values too";
    EXPECT_EQ(0xf0000102u | 0x100, eeRead32(0xb000f243)) << "an unaligned word: SBUS_F240 it lies in";
    image(0x1000fffc) = 0x89abcdef;
    EXPECT_EQ(0x89abcdefu, eeRead32(0xb000ffff)) << "the page's last word, not past it";
    // The upper half of the same composed value, 0xf0000102.
    EXPECT_EQ(0xf000u, eeRead16(0xb000f242));
}

TEST_F(EeHwRegs, EightBitReadsSeeTheImageWhileWiderOnesSeeTheCounter)
{
    eeWrite32(0xb0000000, 0x1234); // RCNT0_COUNT: to the counter, not the image
    // The image gets a different value from the counter, so each read width shows which of the two
    // it uses.
    image(0x10000000) = 0x000000aa;
    EXPECT_EQ(0xaau, eeRead8(0xb0000000));
    EXPECT_EQ(0x1234u, eeRead16(0xb0000000));
    EXPECT_EQ(0x1234u, eeRead32(0xb0000000));
    eeWrite32(0xb0001820, 0x4321); // RCNT3_TARGET
    EXPECT_EQ(0x4321u, eeRead32(0xb0001820));
    // Like the count, the target goes to the counter only and leaves the image at 0.
    EXPECT_EQ(0u, image(0x10001820));
    eeWrite32(0xb0001830, 0x77); // T3 has no HOLD: plain storage
    EXPECT_EQ(0x77u, image(0x10001830));
    EXPECT_EQ(0x77u, eeRead32(0xb0001830));
}

// --- page 0x1000f000 -------------------------------------------------------------------------

TEST_F(EeHwRegs, SbusAndMchWritesFollowTheirOwnRules)
{
    struct Case {
        u32 address;
        u32 before;
        u32 value;
        u32 after;
        // Kept apart from the stored value because several registers read differently: MCH_RICM
        // stores 0x7fffffff and reads 0, and SBUS_F240 adds fixed bits on a read.
        u32 read;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x1000f220, 0x00000011, 0x00000100, 0x00000111, 0x00000111, "SBUS_F220 |= value"},
        {0x1000f230, 0x00000111, 0x00000011, 0x00000100, 0x00000100, "SBUS_F230 &= ~value"},
        {0x1000f240, 0x00000000, 0xffffffff, 0x00000100, 0xf0000102 | 0x100, "SBUS_F240: bit 8 only"},
        {0x1000f240, 0x00000100, 0xfffffeff, 0x00000000, 0xf0000102, "SBUS_F240: bit 8 cleared"},
        {0x1000f260, 0x1d000060, 0x12345678, 0x00000000, 0x00000000, "SBUS_F260 becomes 0"},
        {0x1000f430, 0x00000000, 0xffffffff, 0x7fffffff, 0x00000000, "MCH_RICM loses bit 31 and reads 0"},
        {0x1000f520, 0x00001201, 0x00000000, 0x00000000, 0x00000000, "DMAC_ENABLER is plain storage"},
        {0x1000f130, 0x00000000, 0x00000005, 0x00000005, 0x00000000, "SIO_ISR stores but reads 0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(c.address) = c.before;
        // For example SBUS_F220 turns 0x011 into 0x111 with a write of 0x100, while SBUS_F230
        // turns 0x111 into 0x100 with a write of 0x011.
        eeWrite32(0xa0000000 | c.address, c.value);
        EXPECT_EQ(c.after, image(c.address));
        EXPECT_EQ(c.read, eeRead32(0xa0000000 | c.address));
    }
    // DMAC_ENABLEW writes both enable registers.
    eeWrite32(0xb000f590, 0x00011201);
    EXPECT_EQ(0x00011201u, image(0x1000f590));
    EXPECT_EQ(0x00011201u, image(0x1000f520));
}

TEST_F(EeHwRegs, TheMemoryControllerCountsTwoDevicesUntilTheCountRestarts)
{
    // A global that the test sets itself, because every result below depends on where the count
    // begins.
    rdramDeviceCount = 0;
    const u32 ricm = 0xb000f430;
    const u32 drd = 0xb000f440;
    // The command sits in bits 16-23 of MCH_RICM. For command 0x21 each read of MCH_DRD reports
    // the next device with 0x1f until two have answered, then gives 0.
    eeWrite32(ricm, 0x00210000); // command 0x21, bits 6-9 zero
    EXPECT_EQ(0x1fu, eeRead32(drd));
    EXPECT_EQ(0x1fu, eeRead32(drd));
    EXPECT_EQ(0u, eeRead32(drd));
    EXPECT_EQ(0u, eeRead32(drd));
    eeWrite32(ricm, 0x00210040); // bits 6-9 = 1 with MCH_DRD bit 7 clear: count restarts
    EXPECT_EQ(0u, rdramDeviceCount);
    EXPECT_EQ(0u, eeRead32(drd)) << "bits 6-9 set: the read gives 0";
    eeWrite32(ricm, 0x00210000);
    // The restarted count finds a first device again, and this read moves it on to 1, the value
    // that must survive below.
    EXPECT_EQ(0x1fu, eeRead32(drd));

    image(0x1000f440) = 0x80; // MCH_DRD bit 7 set: no restart
    eeWrite32(ricm, 0x00210040);
    EXPECT_EQ(1u, rdramDeviceCount);

    struct Command {
        u32 ricm;
        u32 drd;
    };
    // The other commands give replies that do not depend on the count. Command 0x40 returns 0x15,
    // the low byte it was written with, and 0x99, which has no reply, reads 0.
    const Command commands[] = {
        {0x00230000, 0x0d0d}, {0x00240000, 0x0090}, {0x00400015, 0x15}, {0x00990000, 0}};
    for (const Command& c : commands) {
        eeWrite32(ricm, c.ricm);
        EXPECT_EQ(c.drd, eeRead32(drd)) << std::hex << c.ricm;
    }
}

TEST_F(EeHwRegs, ResetSetsItsValuesAndResetsTheGs)
{
    // Both images are filled with a nonzero pattern, so a word that the reset leaves out cannot
    // pass for a cleared one.
    std::memset(eeHwRegs, 0xcc, sizeof(eeHwRegs));
    std::memset(gsPrivRegs, 0xcc, sizeof(gsPrivRegs));
    GsRingTap::packets.clear();
    spu2Resets = 0;
    SPU2reset = countingSpu2Reset;
    // A static local can be used by the clock function below without a capture. It is set to 0
    // separately, since the initial value would apply only once if the test were repeated.
    static int clockReads;
    clockReads = 0;
    const EeFrameLimitClock saved = eeFrameLimitClock;
    eeFrameLimitClock.now = [] { return u64(++clockReads); };
    eeHwReset();
    eeFrameLimitClock = saved;
    SPU2reset = PluginNothingAttached::reset;

    EXPECT_EQ(0x1d000060u, eeHwPeek32(0x1000f260));
    EXPECT_EQ(0u, eeRead32(0xb000f260)) << "the image holds it, the read gives 0";
    EXPECT_EQ(0x1201u, image(0x1000f590));
    EXPECT_EQ(0x1201u, image(0x1000f520));
    u32 nonZero = 0;
    for (u32 a = 0; a < sizeof(eeHwRegs); a += 4)
        if (image(0x10000000 + a) != 0) ++nonZero;
    // The three are SBUS_F260 and the two DMAC enable registers checked above.
    EXPECT_EQ(3u, nonZero) << "everything else is cleared";
    EXPECT_EQ(1, spu2Resets);
    EXPECT_EQ(1, clockReads) << "the vsync rate is recomputed once";
    EXPECT_EQ(u64(0x551b4000), gsReg64(0x1000));
    EXPECT_EQ(u64(0x7f00), gsReg64(0x1010));
    EXPECT_EQ(0u, *reinterpret_cast<u32*>(&gsPrivRegs[0x10])) << "the rest of the GS image is cleared";
    // Stops the test if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(2u, GsRingTap::packets.size());
    EXPECT_EQ(6u, GsRingTap::packets[0].command) << "Reset";
    EXPECT_EQ(4u, GsRingTap::packets[1].command) << "FrameSkip(0)";
    EXPECT_EQ(0u, GsRingTap::packets[1].a);
}

TEST_F(EeHwRegs, WithIntcStatReadsOfIntcStatRunToTheNextEvent)
{
    coreConfig.Speedhacks.IntcStat = true;
    // The setting takes effect when the page is bound, so this call has to follow each change of
    // the flag.
    eeHwBindPage0F();
    image(0x1000f000) = 0x4;
    cpuRegs.cycle = 1000;
    eeEventDeadline = 1500;
    EXPECT_EQ(0x4u, eeRead32(0xb000f000));
    // Reading INTC_STAT jumps the cycle count from 1000 straight to the deadline at 1500, so a
    // program polling it does not have to spin until then.
    EXPECT_EQ(1500u, cpuRegs.cycle);
    eeEventDeadline = 1200; // already passed
    EXPECT_EQ(0x4u, eeRead32(0xb000f000));
    // A deadline at 1200 lies behind the current cycle, and the count must never be moved back to
    // it.
    EXPECT_EQ(1500u, cpuRegs.cycle);
    eeEventDeadline = 1600;
    eeRead32(0xb000f010); // INTC_MASK waits for nothing
    EXPECT_EQ(1500u, cpuRegs.cycle);
    eeRead8(0xb000f000); // neither do 8-bit reads
    EXPECT_EQ(1500u, cpuRegs.cycle);
    eeRead16(0xb000f000);
    EXPECT_EQ(1600u, cpuRegs.cycle);

    coreConfig.Speedhacks.IntcStat = false;
    eeHwBindPage0F();
    eeEventDeadline = 2000;
    eeRead32(0xb000f000);
    EXPECT_EQ(1600u, cpuRegs.cycle) << "without the hack the read only reads";
}

// --- program output ----------------------------------------------------------------------------

std::vector<std::wstring> rawTexts()
{
    // Taking the records also empties the recorder, so each call returns only what was written
    // since the last one. Colour changes are left out.
    std::vector<std::wstring> raw;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
        if (r.kind == ConsoleRecord::Raw) raw.push_back(r.text);
    return raw;
}

// Sends the bytes one at a time to the transmit register, so line ends are recognised across
// separate stores.
void putBytes(const std::vector<u8>& bytes)
{
    for (u8 b : bytes)
        eeWrite8(0xb000f180, b);
}

TEST_F(EeHwRegs, ProgramOutputBecomesConsoleLines)
{
    consoleLogEeOut.SetEnabled(true);
    ConsoleRecorder::Get().Install();

    // CR and line feed together end one line, and the CR does not become part of the text.
    putBytes({'a', '\r', '\n', 'b', '\n'});
    EXPECT_EQ((std::vector<std::wstring>{L"a\n", L"b\n"}), rawTexts());

    // The CR ends the line at once and the line feeds right after it are swallowed, so no empty
    // line appears. The last CR ends the second line without waiting for a line feed.
    putBytes({'c', '\r', '\n', '\n', 'd', '\r'});
    EXPECT_EQ((std::vector<std::wstring>{L"c\n", L"d\n"}), rawTexts()) << "CR then line feeds: one line end";

    // The lowest byte goes first: 0x68, 0x69, 0x00, 0x0a. The line feed sends the line off, but
    // the NUL cuts the text before it.
    eeWrite32(0xb000f180, 0x0a006968);
    EXPECT_EQ((std::vector<std::wstring>{L"hi"}), rawTexts())
        << "h, i, NUL, line feed: the text up to the NUL";

    eeWrite16(0xb000f180, 0x6968); // merged into a word: h, i, NUL, NUL
    EXPECT_TRUE(rawTexts().empty());
    putBytes({'\n'});
    EXPECT_EQ((std::vector<std::wstring>{L"hi"}), rawTexts());

    // The buffer is sent when it reaches 1023 characters, so y begins a new line instead of being
    // lost.
    putBytes(std::vector<u8>(1023, 'x'));
    putBytes({'y', '\n'});
    EXPECT_EQ((std::vector<std::wstring>{std::wstring(1023, L'x'), L"y\n"}), rawTexts())
        << "1023 characters without a line feed are one line";
}

TEST_F(EeHwRegs, OutputIsWrittenInCyanAndTheColourRestored)
{
    consoleLogEeOut.SetEnabled(true);
    ConsoleRecorder::Get().Install();
    // Sets a known colour first and then clears the recorder, so this change is not counted among
    // the three records expected.
    MainConsole.SetColor(Color_Default);
    ConsoleRecorder::Get().Clear();
    putBytes({'z', '\n'});
    std::vector<ConsoleRecord> records = ConsoleRecorder::Get().Take();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(ConsoleRecord::Color, records[0].kind);
    EXPECT_EQ(int(Color_Cyan), records[0].color);
    EXPECT_EQ(ConsoleRecord::Raw, records[1].kind);
    EXPECT_EQ(ConsoleRecord::Color, records[2].kind);
    EXPECT_EQ(int(Color_Default), records[2].color);

    // With cyan already in effect there is nothing to switch or restore, and only the text itself
    // is recorded.
    MainConsole.SetColor(Color_Cyan);
    ConsoleRecorder::Get().Clear();
    putBytes({'z', '\n'});
    records = ConsoleRecorder::Get().Take();
    ASSERT_EQ(1u, records.size()) << "already cyan: no colour change";
    EXPECT_EQ(ConsoleRecord::Raw, records[0].kind);
    MainConsole.SetColor(Color_Default);
}

TEST_F(EeHwRegs, ADisabledConsoleSourceDropsTheLineButEmptiesTheBuffer)
{
    ConsoleRecorder::Get().Install();
    putBytes({'q', 'q', '\n'});
    EXPECT_TRUE(rawTexts().empty());
    // The line is dropped but still consumed, or the next one would be appended to it.
    EXPECT_EQ(0u, eeOutputBuffer.length);
    // No line feed is sent, so only the size limit can empty the buffer. Emptying at every 1023
    // characters leaves 5000 - 4 * 1023 = 908.
    for (int i = 0; i < 5000; ++i)
        eeWrite8(0xb000f180, 'w');
    EXPECT_LT(eeOutputBuffer.length, 1023u) << "the line buffer never grows past its size";
}

// --- IPU, GIF/VIF and channel pages ---------------------------------------------------------

TEST_F(EeHwRegs, IpuReadsRecomposeCtrlAndBpFromTheIpu)
{
    ipuBitstreamState.inCount = 5;
    ipuCodedBlockPattern = 0x2a;
    ipuBitstreamState.bitPos = 0x85;
    ipuBitstreamState.loaded = 2;
    // A read replaces bits 0-3 with the input count 5 and bits 8-13 with the block pattern 0x2a,
    // and keeps the rest: 0x40ff3f0f becomes 0x40ff2a05.
    image(0x10002010) = 0x00ff3f0f | 0x40000000;
    EXPECT_EQ(0x40ff2a05u, eeRead32(0xb0002010));
    EXPECT_EQ(0x40ff2a05u, image(0x10002010)) << "also stored";
    // Offset 0x120 reads as 0x20, the bit position register. It is made of 0x85 taken within 128
    // bits, so 5, the input count 5 in bits 8 up and the loaded count 2 in bits 16 up.
    EXPECT_EQ(0x00020505u, eeRead32(0xb0002120)) << "the 256-byte block repeats for reads";

    // FDEC with nothing queued waits; the quadword arrives without running it.
    ipuBitstreamState = IpuBitstreamState();
    image(0x10002010) = 0;
    // With no input the command cannot finish, so bit 31 of IPU_CTRL stays set. The read of
    // 0xb0002030 further down has to run it before giving the first 32 bits of the stream.
    eeWrite32(0xb0002000, 0x40000000);
    ASSERT_EQ(0x80000000u, image(0x10002010));
    const u8 stream[16] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(1, ipuInFifoWrite(1, stream));
    EXPECT_EQ(0x12345678u, eeRead32(0xb0002030)) << "busy: the command runs first";
    // A recomposed value would now end in 1, so the 0 shows that the 64-bit read returns the
    // stored word.
    ipuBitstreamState.inCount = 1;
    u64 d = 0;
    eeRead64(0xb0002010, &d);
    EXPECT_EQ(0u, static_cast<u32>(d)) << "64-bit reads are not recomposed";

    eeWrite32(0xb0002000, 0x70000001); // IPU_CMD: CSC of one macroblock, waiting for input
    EXPECT_EQ(0x70000001u, ipuCommandState.current);
    EXPECT_EQ(0x80000000u, image(0x10002010)) << "the command keeps the IPU busy";
    eeWrite32(0xb0002010, 0x40000000); // IPU_CTRL: RST
    EXPECT_EQ(ipuIdleCommand, ipuCommandState.current) << "the write reached the IPU reset";
    EXPECT_EQ(0u, image(0x10002010));
    // The halves differ, so the test sees that the low one lands at 0x2030 and the high one at
    // 0x2034.
    const u64 wide = 0x1122334455667788ull;
    eeWrite64(0xb0002030, &wide);
    EXPECT_EQ(0x55667788u, image(0x10002030));
    EXPECT_EQ(0x11223344u, image(0x10002034)) << "other offsets take all 8 bytes";
}

TEST_F(EeHwRegs, GifAndVifRegistersGoToTheirUnits)
{
    eeWrite32(0xb0003900, 0x11); // VIF0_ROW0
    eeWrite32(0xb0003d70, 0x22); // VIF1_COL3
    EXPECT_EQ(0x11u, vif0State.row[0]);
    EXPECT_EQ(0x22u, vif1State.col[3]);
    EXPECT_EQ(0x22u, eeRead32(0xb0003d70));
    EXPECT_EQ(0u, image(0x10003900)) << "rows and columns live in the VIF";
    image(0x10003800) = 0x1f000000;
    eeWrite32(0xb0003800, 0); // VIF0_STAT
    EXPECT_EQ(0x1f000000u, image(0x10003800)) << "VIF0_STAT writes are ignored";
    // Seeds a queued SIGNAL and a path in mid-packet, so the reset has something to undo.
    gifUnit.signalQueued = true;
    gifUnit.path[1].state = GifPathPacked;
    eeWrite32(0xb0003000, 1); // GIF_CTRL: RST
    EXPECT_FALSE(gifUnit.signalQueued) << "the reset drops a queued SIGNAL";
    EXPECT_EQ(u32(GifPathIdle), gifUnit.path[1].state);
    // Bits 8-13, the ones STC has to clear, are all set.
    image(0x10003c00) = 0x00003f00;
    eeWrite32(0xb0003c10, 8); // VIF1_FBRST: STC
    EXPECT_EQ(0u, image(0x10003c00)) << "STC clears the stall and error bits";
    EXPECT_EQ(0u, image(0x10003c10)) << "FBRST is never stored";

    image(0x10003020) = 0;
    EXPECT_EQ(0u, eeRead32(0xb0003020));
    coreConfig.Gamefixes.OPHFlagHack = true;
    // With the fix on, bit 9 flips at each wider read: this 32-bit read shows 0x200 and the 16-bit
    // one after it 0.
    EXPECT_EQ(0x200u, eeRead32(0xb0003020));
    EXPECT_EQ(0u, eeRead16(0xb0003020));
    // The next flip would show bit 9 as 2 in this byte, so 0 means that the read did not take
    // part.
    EXPECT_EQ(0u, eeRead8(0xb0003021)) << "8-bit reads do not toggle";
    EXPECT_EQ(0u, image(0x10003020));
}

TEST_F(EeHwRegs, TheVifFifoHackAdvancesVif1MadrByThePendingQuadwords)
{
    image(0x10009010) = 0x00100000;
    // Only the low 16 bits count, giving 3 quadwords of 16 bytes. With the fix on, MADR therefore
    // reads 0x30 higher, at 8, 32 and 64 bits alike.
    image(0x10009020) = 0x00010003; // QWC taken as 16 bits
    EXPECT_EQ(0x00100000u, eeRead32(0xb0009010));
    coreConfig.Gamefixes.VIFFIFOHack = true;
    EXPECT_EQ(0x00100030u, eeRead32(0xb0009010));
    EXPECT_EQ(0x30u, eeRead8(0xb0009010));
    u64 d = 0;
    eeRead64(0xb0009010, &d);
    EXPECT_EQ(u64(0x00100030), d);
}

} // namespace
