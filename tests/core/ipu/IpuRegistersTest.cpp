// The IPU's registers and FIFO ports as guest loads and stores see them: what 32- and 64-bit
// reads compose, what stores keep, the resets, the FIFO ports, and reads that run a stopped
// command. Each case is a short guest sequence from a freshly reset IPU.
#include <cstring>
#include <string>
#include <vector>

#include "IpuTestSupport.h"

#include "Utilities/Console.h"
#include "core/ipu/IpuState.h"
#include "core/memory/Vtlb.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Adds nothing to IpuMachine; the class gives these tests their own suite name.
class IpuRegisters : public IpuMachine
{
};

enum class Op {
    R32,      // guest 32-bit load; expect the value
    R64,      // guest 64-bit load; expect the value
    W32,      // guest 32-bit store
    W64,      // guest 64-bit store
    PushIn,   // guest 128-bit store to IPUin_FIFO of the quadword with bytes value, value + 1, ...
    PopOut,   // guest 128-bit load from IPUout_FIFO; expect its first word
    QueueOut, // the IPU's side puts such a quadword into the output FIFO
    SetCbp,   // the last macroblock's coded block pattern
};

// R32, R64 and PopOut check expect, the other operations ignore it. PushIn, QueueOut and SetCbp
// ignore address as well. The 32-bit operations use the low half of value and expect.
struct Step {
    Op op;
    u32 address;
    u64 value;
    u64 expect;
};

// Every byte differs from its neighbours, so a result shows which quadword and which word of it
// was read: seed 0x40 has 0x47464544 as its word 1. Sums above 255 wrap in the cast.
std::vector<u8> seeded(u64 seed)
{
    std::vector<u8> q(16);
    for (int i = 0; i < 16; ++i)
        q[i] = static_cast<u8>(seed + i);
    return q;
}
// The word as it lies in little-endian memory: seed 0x80 gives 0x83828180. The stopped command
// that reads the same bytes as a bitstream is expected to give 0x80818283, first byte highest.
u32 firstWord(u64 seed)
{
    const std::vector<u8> q = seeded(seed);
    u32 w;
    std::memcpy(&w, q.data(), 4);
    return w;
}

// An IPU_BP read is expected to hold the bit pointer in bits 0-6, IFC from bit 8 and FP from bit
// 16, so 0x00020100 means pointer 0, one quadword queued and two in the window.
const u32 CMD = IpuReg::Cmd, CTRL = IpuReg::Ctrl, BP = IpuReg::Bp, TOP = IpuReg::Top;
const u32 OUT_FIFO = 0x10007000, IN_FIFO = 0x10007010;
// Compared as a whole line, so it must match the console text exactly.
const std::wstring idpLine = L"IPU Invalid Intra DC Precision, switching to 9 bits";

// The steps check what each load returns; the last three fields of a case check what the sequence
// leaves behind. In the case of the store that keeps bits 0-15 and 31, the upper half 0x3f7e
// arrives as 0x0772: bits 18, 19 and 27-29 are dropped, and the kept bit 31 makes it 0x8772.
TEST_F(IpuRegisters, GuestAccessesSeeTheComposedRegistersAndTheirSideEffects)
{
    struct Case {
        const char* why;
        // Lets the notes on 64-bit reads and 32-bit FIFO loads through. The IDP line is expected
        // even with this off.
        bool diagnostics;
        std::vector<Step> steps;
        // Taken with ipuCtrlImage and not by a guest load, because a 32-bit guest load of CTRL
        // stores IFC and CBP into the register and would change what is being checked.
        u32 ctrlAfter; // the image
        // Checked apart from the image, whose IFC bits can be stale: after the 64-bit CTRL read
        // they are 0 with one quadword queued.
        u32 inCountAfter;
        // In order of printing; an empty list requires that nothing was printed.
        std::vector<std::wstring> lines;
    };
    // clang-format off
    const Case cases[] = {
        {"a 32-bit CTRL read composes IFC and CBP and stores them", false,
         {{Op::PushIn, IN_FIFO, 0x10, 0}, {Op::PushIn, IN_FIFO, 0x20, 0}, {Op::PushIn, IN_FIFO, 0x30, 0},
          {Op::SetCbp, 0, 0x55, 0}, {Op::R32, CTRL, 0, 0x00001503}},
         0x00001503, 3, {}},
        {"a 64-bit CTRL read composes nothing and notes itself", true,
         {{Op::PushIn, IN_FIFO, 0x10, 0}, {Op::W32, CTRL, 0x00f00000, 0}, {Op::R64, CTRL, 0, 0x00f00000}},
         0x00f00000, 1, {L"reading 64bit IPU ctrl"}},
        {"a 64-bit TOP read notes itself; BP's does not", true,
         {{Op::W64, TOP, 0x8000000012345678ull, 0}, {Op::R64, TOP, 0, 0x8000000012345678ull}, {Op::R64, BP, 0, 0}},
         0, 0, {L"reading 64bit IPU top"}},
        {"no note without diagnostics", false,
         {{Op::R64, CTRL, 0, 0}, {Op::R64, TOP, 0, 0}}, 0, 0, {}},
        {"IDP 3 by a 32-bit store becomes 1, with the line", false,
         {{Op::W32, CTRL, 0x00030000, 0}}, 0x00010000, 0, {idpLine}},
        {"IDP 3 by a 64-bit store is stored as it is", false,
         {{Op::W64, CTRL, 0x00030000, 0}}, 0x00030000, 0, {}},
        {"a 32-bit CTRL store keeps bits 0-15 and 31", false,
         {{Op::W64, CTRL, 0x8000c0ff, 0}, {Op::W32, CTRL, 0x3f7effff, 0}}, 0x8772c0ff, 0, {}},
        {"RST empties both FIFOs, zeroes CTRL, the pointer and TOP word 0; TOP word 1 stays", false,
         {{Op::PushIn, IN_FIFO, 0x10, 0}, {Op::QueueOut, 0, 0x40, 0}, {Op::W32, CMD, 0x00000033, 0},
          {Op::W64, TOP, 0x8000000012345678ull, 0}, {Op::W32, CTRL, 0x40f20000, 0},
          {Op::R32, BP, 0, 0}, {Op::R64, TOP, 0, 0x8000000000000000ull}, {Op::PopOut, OUT_FIFO, 0, 0}},
         0, 0, {}},
        {"BCLR 0x45 with an empty FIFO: IPU_BP reads 0x45", false,
         {{Op::PushIn, IN_FIFO, 0x10, 0}, {Op::W32, CMD, 0x000000c5, 0}, {Op::R32, BP, 0, 0x45}},
         0, 0, {}},
        {"a store to IPU_BP does not move the pointer", false,
         {{Op::W32, BP, 0x0003037f, 0}, {Op::R32, BP, 0, 0}}, 0, 0, {}},
        {"after VDEC's refill of one quadword: FP 1, IFC 0", false,
         {{Op::PushIn, IN_FIFO, 0x00, 0}, {Op::W32, CMD, 0x30000000, 0}, {Op::R32, BP, 0, 0x00010000}},
         ipuCtrlEcd, 0, {}},
        {"after VDEC's refill of two of three: FP 2, IFC 1", false,
         {{Op::PushIn, IN_FIFO, 0x00, 0}, {Op::PushIn, IN_FIFO, 0x00, 0}, {Op::PushIn, IN_FIFO, 0x00, 0},
          {Op::W32, CMD, 0x30000000, 0}, {Op::R32, BP, 0, 0x00020100}},
         ipuCtrlEcd, 1, {}},
        {"a 64-bit IPU_CMD store starts the command of its low word", false,
         {{Op::W64, CMD, 0x1234567890110022ull, 0}, {Op::R64, CMD, 0, 0}}, 0, 0, {}},
        {"a 32-bit load of 0x10007004 pops a whole quadword and gives its word 1", true,
         {{Op::QueueOut, 0, 0x40, 0}, {Op::QueueOut, 0, 0x50, 0}, {Op::R32, 0x10007004, 0, 0x47464544},
          {Op::R32, 0x10007014, 0, 0}, {Op::PopOut, OUT_FIFO, 0, 0x53525150}, {Op::PopOut, OUT_FIFO, 0, 0}},
         0, 0, {L"Reading 32-bit FIFO data", L"Reading 32-bit FIFO data"}},
        {"a 128-bit load of IPUin_FIFO gives zero and takes nothing", false,
         {{Op::QueueOut, 0, 0x40, 0}, {Op::PopOut, IN_FIFO, 0, 0}}, 0x10, 0, {}},
        {"a read runs the stopped command first", false,
         {{Op::W32, CMD, 0x40000000, 0}, {Op::PushIn, IN_FIFO, 0x80, 0}, {Op::R32, CMD, 0, 0x80818283},
          {Op::R32, CMD + 4, 0, 0}},
         0, 0, {}},
        {"the ninth quadword stored while idle is lost; IFC stays 8", false,
         {{Op::PushIn, IN_FIFO, 0x00, 0}, {Op::PushIn, IN_FIFO, 0x10, 0}, {Op::PushIn, IN_FIFO, 0x20, 0},
          {Op::PushIn, IN_FIFO, 0x30, 0}, {Op::PushIn, IN_FIFO, 0x40, 0}, {Op::PushIn, IN_FIFO, 0x50, 0},
          {Op::PushIn, IN_FIFO, 0x60, 0}, {Op::PushIn, IN_FIFO, 0x70, 0}, {Op::PushIn, IN_FIFO, 0x80, 0},
          {Op::R32, CTRL, 0, 0x00000008}},
         0x00000008, 8, {}},
        {"a store to the full FIFO of a stopped CSC is taken once the CSC has run", false,
         {{Op::W32, CMD, 0x70000001, 0},
          {Op::PushIn, IN_FIFO, 0x00, 0}, {Op::PushIn, IN_FIFO, 0x10, 0}, {Op::PushIn, IN_FIFO, 0x20, 0},
          {Op::PushIn, IN_FIFO, 0x30, 0}, {Op::PushIn, IN_FIFO, 0x40, 0}, {Op::PushIn, IN_FIFO, 0x50, 0},
          {Op::PushIn, IN_FIFO, 0x60, 0}, {Op::PushIn, IN_FIFO, 0x70, 0}, {Op::PushIn, IN_FIFO, 0x80, 0}},
         ipuCtrlBusy, 1, {}},
        {"OFC above 8, stored by a 64-bit write, counts as full", false,
         {{Op::W64, CTRL, 0x000000f0, 0},
          {Op::PushIn, IN_FIFO, 0x00, 0}, {Op::PushIn, IN_FIFO, 0x10, 0}, {Op::PushIn, IN_FIFO, 0x20, 0},
          {Op::PushIn, IN_FIFO, 0x30, 0}, {Op::W32, CMD, 0x80000001, 0}, {Op::R64, CTRL, 0, 0x800000f0}},
         0x800000f0, 0, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ipuResetAll();
        // Keeps the 0x55 of the first case out of later 32-bit CTRL reads, such as the one that
        // expects exactly 0x00000008.
        ipuCodedBlockPattern = 0;
        diagConsoleEnabled = c.diagnostics;
        // Comes after the reset, so that the lines compared below are those of the steps alone.
        ConsoleRecorder::Get().Clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Adds the step index to the case's text in a failure message, since one case may hold
            // ten steps of the same kind.
            SCOPED_TRACE(i);
            switch (s.op) {
            case Op::R32:
                EXPECT_EQ(static_cast<u32>(s.expect), ipuGuestRead32(s.address));
                break;
            case Op::R64:
                EXPECT_EQ(s.expect, ipuGuestRead64(s.address));
                break;
            case Op::W32:
                ipuGuestWrite32(s.address, static_cast<u32>(s.value));
                break;
            case Op::W64:
                ipuGuestWrite64(s.address, s.value);
                break;
            case Op::PushIn:
                ipuGuestPushIn(seeded(s.value).data());
                break;
            case Op::PopOut: {
                u128 q;
                // A pop from an empty FIFO must deliver zero. The fill makes a load that leaves q
                // untouched show up as 0xcccccccc instead of passing by chance.
                std::memset(&q, 0xcc, sizeof(q));
                // 0xa0000000 turns the physical address into its uncached MIPS kseg1 address, so
                // OUT_FIFO is loaded from 0xb0007000.
                eeRead128(0xa0000000 | s.address, &q);
                EXPECT_EQ(static_cast<u32>(s.expect), q._u32[0]);
                break;
            }
            case Op::QueueOut:
                // The write returns how many quadwords it took. Without this one the later pops
                // would be judged against data that was never queued, so the test ends here.
                ASSERT_EQ(1, ipuOutFifoWrite(1, seeded(s.value).data()));
                break;
            case Op::SetCbp:
                // Stored unmasked: 0x55 has more than six bits, and the CTRL read is expected to
                // show 0x15 in bits 8-13.
                ipuCodedBlockPattern = static_cast<u32>(s.value);
                break;
            }
        }
        EXPECT_EQ(c.ctrlAfter, ipuCtrlImage());
        EXPECT_EQ(c.inCountAfter, ipuBitstreamState.inCount);
        EXPECT_EQ(c.lines, ConsoleRecorder::Get().Lines());
    }
    // The flag is global, so it is put back for the tests that run after this one.
    diagConsoleEnabled = false;
}

// The table case with the full FIFO checks that one quadword is left; this one checks which.
TEST_F(IpuRegisters, TheIpuFifoStoreAfterTheRunKeepsTheNewestQuadword)
{
    // Started with nothing queued, so the command stops at once and stays busy, waiting for input.
    ipuGuestWrite32(CMD, 0x70000001);
    // Eight quadwords fill the FIFO. The ninth store finds it full, runs the stopped command,
    // which takes all eight, and then finds room.
    for (u64 s = 0; s < 9; ++s)
        ipuGuestPushIn(seeded(0x10 * s).data());
    ASSERT_EQ(1u, ipuBitstreamState.inCount);
    u8 q[16];
    ASSERT_EQ(1, ipuInFifoReadOne(q));
    // 0x83828180 identifies the ninth quadword; had the first one stayed in the queue, its word
    // would be 0x03020100.
    EXPECT_EQ(firstWord(0x80), *reinterpret_cast<u32*>(q)) << "the ninth, stored after the CSC ran";
}

} // namespace
