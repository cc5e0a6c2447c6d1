// The register file around the instructions: the lazily advanced performance counters, the EE
// core reset, and the savestate sections of the EE core.
#include "EeTestSupport.h"

#include <cstring>

#include "tests/core/StateStreams.h"
#include "core/base/EeEvents.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeSaveState.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "core/memory/Vtlb.h"

namespace
{

// The fixture adds nothing to EeGuestTest. The tests write the global register images and cycle
// marks directly, call one core function and compare the globals afterwards, so each test must set
// whatever state its result depends on.
class RegisterFile : public EeGuestTest
{
};

// Each row starts both counters from fixed values and both marks from cycle 1000, runs one update
// and checks the counters and the marks together.
TEST_F(RegisterFile, PerformanceCountersAdvanceOnlyForTheirCycleEvents)
{
    struct Case {
        const char* why;
        u32 pccr;
        u32 elapsed;
        u32 pcr0, pcr1; // after the update, from 100 and 200
    };
    // The shifts that place an event number in pccr, for counter 0 and for counter 1. Event 12 for
    // counter 0 with its enable bit 0 is (12 << 5) | 1 = 0x181.
    const u32 event = 5, event1 = 15;
    const Case cases[] = {
        {"counter 0, event 1", (1u << event) | 1, 50, 150, 200},
        {"counter 0 enabled by bit 3 alone", (2u << event) | 8, 50, 150, 200},
        {"event 0 never counts", 1, 50, 100, 200},
        {"event 4 does not count", (4u << event) | 1, 50, 100, 200},
        {"events 12 and 15 count", (12u << event) | 1 | (15u << event1) | 0x4000, 50, 150, 250},
        {"counter 0 disabled", (1u << event), 50, 100, 200},
        {"counter 1 by bit 14", (3u << event1) | 0x4000, 50, 100, 250},
        {"bits 11-13 do not enable counter 1", (3u << event1) | 0x3800, 50, 100, 200},
        {"no cycles since the last update still adds 1", (1u << event) | 1 | (2u << event1) | 0x4000, 0, 101,
         201},
        {"event 16 does not count", (16u << event1) | 0x4000, 50, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cpuRegs.cycle = 1000 + c.elapsed;
        // The marks are set again for every row because a counter that moved has left its mark at
        // that row's cycle. With the mark at 1000 and 50 cycles elapsed, a counting pcr0 goes from
        // 100 to 150.
        lastPerfCycle[0] = 1000;
        lastPerfCycle[1] = 1000;
        cpuRegs.pccr = c.pccr;
        cpuRegs.pcr0 = 100;
        cpuRegs.pcr1 = 200;
        eeUpdatePerfCounters();
        EXPECT_EQ(cpuRegs.pcr0, c.pcr0);
        EXPECT_EQ(cpuRegs.pcr1, c.pcr1);
        // A counter that moved has its mark at now; one that did not keeps it.
        EXPECT_EQ(lastPerfCycle[0], c.pcr0 != 100 ? cpuRegs.cycle : 1000u);
        // In the row with no elapsed cycles now is also 1000, so there both arms expect the same
        // mark and only the counter values tell whether an update took place.
        EXPECT_EQ(lastPerfCycle[1], c.pcr1 != 200 ? cpuRegs.cycle : 1000u);
    }
}

TEST_F(RegisterFile, TheCoreResetSetsTheResetValuesAndClearsEverythingElse)
{
    // The fill is non-zero in every byte, so a field that the reset forgets shows up in the
    // whole-image comparisons below.
    std::memset(&cpuRegs, 0x5a, sizeof(cpuRegs));
    std::memset(&eeFloatRegs, 0x5a, sizeof(eeFloatRegs));
    std::memset(eeTlb, 0x5a, sizeof(eeTlb));
    bootElfEntry = 0x00100008;
    bootElfCrc = 0x1234;
    bootElfName = L"cdrom0:\\GAME.ELF";
    eeGameStartedFlag = true;
    eeCoreReset();

    // The fields with a reset value are checked by name first, since the memcmp further down can
    // only say that something differs, not which field.
    EXPECT_EQ(cpuRegs.pc, 0xbfc00000u);
    EXPECT_EQ(cpuRegs.cop0.n.Status, 0x70400004u);
    EXPECT_EQ(cpuRegs.cop0.n.Config, 0x440u);
    EXPECT_EQ(cpuRegs.cop0.n.PRid, 0x2e20u);
    EXPECT_EQ(eeFloatRegs.fprc[0], 0x2e00u);
    EXPECT_EQ(eeFloatRegs.fprc[31], 0x01000001u);
    EXPECT_EQ(cpuRegs.cycle, 0u);

    EeCpuRegisters expected;
    // Cleared with memset rather than an initialiser because memcmp also compares any padding
    // bytes, and those must be zero on both sides.
    std::memset(&expected, 0, sizeof(expected));
    expected.pc = 0xbfc00000;
    expected.cop0.n.Status = 0x70400004;
    expected.cop0.n.Config = 0x440;
    expected.cop0.n.PRid = 0x2e20;
    EXPECT_EQ(std::memcmp(&cpuRegs, &expected, sizeof(expected)), 0) << "every other field is zero";
    EeTlbEntry zeroTlb[eeTlbEntryCount];
    std::memset(zeroTlb, 0, sizeof(zeroTlb));
    EXPECT_EQ(std::memcmp(eeTlb, zeroTlb, sizeof(zeroTlb)), 0);

    // The first event test is due at cycle 4, not at 0, although the cycle counter itself restarts
    // from 0.
    EXPECT_EQ(eeEventDeadline, 4u);
    EXPECT_EQ(iopCyclesOwed, 0);
    EXPECT_EQ(iopSyncCycle, 0u);
    EXPECT_EQ(bootElfEntry, bootElfEntryNone);
    EXPECT_EQ(bootElfCrc, 0u);
    EXPECT_TRUE(bootElfName.IsEmpty());
    EXPECT_FALSE(eeGameStartedFlag);
    EXPECT_EQ(iopRegs.pc, 0xbfc00000u);
    EXPECT_NE(iopMemory, nullptr) << "the IOP block is committed with the others";

    // The memory map is rebuilt: RAM is reached through every segment, and cleared.
    eeWrite32(0x00100000, 0xcafef00d);
    // Both addresses name the same RAM word as 0x00100000, so one write must be visible through
    // all three segments.
    EXPECT_EQ(eeRead32(0x80100000), 0xcafef00du);
    EXPECT_EQ(eeRead32(0xa0100000), 0xcafef00du);
    // The second reset has a known non-zero word in RAM to remove, which makes the zero read that
    // follows proof of clearing.
    eeCoreReset();
    EXPECT_EQ(eeRead32(0x00100000), 0u);
}

// The marks have to go back to 0 together with the cycle counter, because elapsed time is the
// difference between the two.
TEST_F(RegisterFile, CountAndThePerformanceCountersMeasureFromTheReset)
{
    cpuRegs.cycle = 0x10000;
    lastCountCycle = 0x10000;
    lastPerfCycle[0] = lastPerfCycle[1] = 0x10000;
    eeCoreReset();
    EXPECT_EQ(lastCountCycle, 0u);
    EXPECT_EQ(lastPerfCycle[0], 0u);
    EXPECT_EQ(lastPerfCycle[1], 0u);

    // With a mark left at 0x10000, the unsigned difference 25 - 0x10000 would wrap to 0xffff0019
    // and Count would leap ahead.
    cpuRegs.cycle = 25;
    eeTestTimerInterrupt();
    EXPECT_EQ(cpuRegs.cop0.n.Count, 25u) << "not 25 - 0x10000";
    // Counter 0 is enabled for event 1. The reset has zeroed pcr0, so its value is exactly the 25
    // cycles since the reset.
    cpuRegs.pccr = (1u << 5) | 1;
    eeUpdatePerfCounters();
    EXPECT_EQ(cpuRegs.pcr0, 25u);
}

// A run that ends between two folds leaves instruction costs uncharged; the reset drops them, so
// that the new machine's first fold does not charge them (two runs from one state took their
// first event test thousands of cycles apart).
TEST_F(RegisterFile, CostsNotYetChargedStayWithTheMachineBeforeTheReset)
{
    // The value is not a multiple of 8, so a reset that removed only whole groups of eight would
    // leave 3 behind and fail.
    eeOpCycleAccum = 8 * 5000 + 3;
    eeCoreReset();
    EXPECT_EQ(eeOpCycleAccum, 0u);
    // The pending costs are dropped, not folded into the new machine's cycle count.
    EXPECT_EQ(cpuRegs.cycle, 0u);
}

// Byte i is seed + i * 13 modulo 256. As 13 is odd, the sequence repeats only after 256 bytes, so
// data shifted by a few bytes does not match. Different seeds keep the images apart: seed 1 gives
// 1, 14, 27 and seed 2 gives 2, 15, 28.
void fillPattern(void* data, size_t size, u8 seed)
{
    u8* bytes = static_cast<u8*>(data);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(seed + i * 13);
}

TEST_F(RegisterFile, TheCpuRegsSectionHoldsFourImagesInOrder)
{
    fillPattern(&cpuRegs, sizeof(cpuRegs), 1);
    fillPattern(&iopRegs, sizeof(iopRegs), 2);
    fillPattern(&eeFloatRegs, sizeof(eeFloatRegs), 3);
    fillPattern(eeTlb, sizeof(eeTlb), 4);
    // The copy is needed because cpuRegs is zeroed before the load.
    const EeCpuRegisters savedEe = cpuRegs;

    SavingStream save;
    eeCpuRegsSectionFreeze(save);
    const size_t tag = StateBuffer::tagLength;
    // The sizes are written as numbers, not sizeof, so that a changed structure fails here instead
    // of silently changing the state layout. After the tag the images start at 0, 984, 1776 and
    // 2040 and end at 4344. The assertion also keeps the comparisons below inside the buffer.
    ASSERT_EQ(save.Bytes().size(), tag + 984 + 792 + 264 + 2304);
    const u8* image = save.Bytes().data();
    EXPECT_STREQ(reinterpret_cast<const char*>(image), "cpuRegs");
    EXPECT_EQ(std::memcmp(image + tag, &cpuRegs, 984), 0);
    EXPECT_EQ(std::memcmp(image + tag + 984, &iopRegs, 792), 0);
    EXPECT_EQ(std::memcmp(image + tag + 984 + 792, &eeFloatRegs, 264), 0);
    EXPECT_EQ(std::memcmp(image + tag + 984 + 792 + 264, eeTlb, 2304), 0);

    // Without this clearing, a load that restored nothing would still pass.
    std::memset(&cpuRegs, 0, sizeof(cpuRegs));
    std::memset(&iopRegs, 0, sizeof(iopRegs));
    std::memset(&eeFloatRegs, 0, sizeof(eeFloatRegs));
    std::memset(eeTlb, 0, sizeof(eeTlb));
    LoadingStream load(save.Bytes());
    // The same function saves and loads; the stream it is given decides the direction.
    eeCpuRegsSectionFreeze(load);
    EXPECT_TRUE(load.AtEnd());
    EXPECT_EQ(std::memcmp(&cpuRegs, &savedEe, sizeof(cpuRegs)), 0);
    // The TLB image comes last, so it is right only if the three images before it consumed exactly
    // their own sizes.
    EXPECT_EQ(std::memcmp(image + tag + 984 + 792 + 264, eeTlb, 2304), 0);
}

TEST_F(RegisterFile, TheCyclesSectionHoldsTheSchedulerStateAndTheCounterMarks)
{
    // A negative debt checks that the sign survives: -40 is stored as 0xffffffd8. The other six
    // values are all different, so two swapped fields would be noticed.
    iopCyclesOwed = -40;
    iopSyncCycle = 0x11111111;
    eeEventDeadline = 0x22222222;
    iopEventDeadline = 0x33333333;
    lastCountCycle = 0x44444444;
    lastPerfCycle[0] = 0x55555555;
    lastPerfCycle[1] = 0x66666666;

    SavingStream save;
    eeCyclesSectionFreeze(save);
    const size_t tag = StateBuffer::tagLength;
    // Seven 32-bit words follow the tag, 7 * 4 = 28 bytes, in the order of the array below.
    ASSERT_EQ(save.Bytes().size(), tag + 28);
    const u32 words[] = {0xffffffd8, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666};
    EXPECT_EQ(std::memcmp(save.Bytes().data() + tag, words, sizeof(words)), 0);

    iopCyclesOwed = 0;
    iopSyncCycle = eeEventDeadline = iopEventDeadline = lastCountCycle = 0;
    lastPerfCycle[0] = lastPerfCycle[1] = 0;
    LoadingStream load(save.Bytes());
    eeCyclesSectionFreeze(load);
    EXPECT_EQ(iopCyclesOwed, -40);
    EXPECT_EQ(eeEventDeadline, 0x22222222u);
    EXPECT_EQ(lastPerfCycle[1], 0x66666666u);
}

TEST_F(RegisterFile, LoadingASectionUnderAnotherTagFails)
{
    SavingStream save;
    eeCyclesSectionFreeze(save);
    LoadingStream load(save.Bytes());
    // The stream starts with the tag of the cycles section, so reading it as the register section
    // must throw rather than load the words into the wrong fields.
    EXPECT_THROW(eeCpuRegsSectionFreeze(load), Exception::SaveStateLoadError);
}

} // namespace
