// The translated COP0 instructions against the interpreter and the instructions' definitions:
// DI in every mode, the COP0 branches on the DMA controller's condition, MTC0 of Count read back,
// ERET ending its block, and a TLB write in the middle of a block that goes on.
#include <string>

#include "EeRecTestSupport.h"

#include "core/base/EeEvents.h"
#include "core/base/EeHwRegImage.h"
#include "x86/ee/EeRecompiler.h"

namespace
{
using namespace EeWord;

const u32 base = 0x00100000;
const u32 dmacStat = 0x1000e010, dmacPcr = 0x1000e020;

u32 cop0Word(int rs, int rt, int rd, u32 low)
{
    return 0x40000000 | u32(rs) << 21 | u32(rt) << 16 | u32(rd) << 11 | low;
}
const u32 opDi = 0x42000039;
const u32 opTlbwi = 0x42000002;
u32 mtc0(int rt, int rd)
{
    return cop0Word(4, rt, rd, 0);
}
u32 mfc0(int rt, int rd)
{
    return cop0Word(0, rt, rd, 0);
}
// BC0F, BC0T, BC0FL, BC0TL by kind 0-3.
u32 bc0(int kind, s32 words)
{
    return cop0Word(8, kind, 0, u32(words) & 0xffff);
}

class EeRecCop0 : public EeRecTest
{
protected:
    static const RecBlockEntry* BlockAt(u32 pc)
    {
        const int k = eeRecBlockIndex.Find(eeRecPhysical(pc));
        if (k < 0 || eeRecBlockIndex[k].startPc != eeRecPhysical(pc)) return nullptr;
        return &eeRecBlockIndex[k];
    }
};

TEST_F(EeRecCop0, DiClearsEieAsTheInterpreterDoesInEveryMode)
{
    // KSU kernel, supervisor, user; EXL, ERL, EDI each on or off; EIE and the coprocessors on.
    Place(base, {opDi, opBreak});
    for (const u32 ksu : {0x00u, 0x08u, 0x10u}) {
        for (u32 bits = 0; bits < 8; ++bits) {
            const u32 status = 0x70010000 | ksu | ((bits & 1) ? 0x2 : 0) | ((bits & 2) ? 0x4 : 0) |
                               ((bits & 4) ? 0x20000 : 0);
            const std::string why = "Status " + std::to_string(status);
            ExpectSameOnBoth(
                base, [status] { cpuRegs.cop0.n.Status = status; }, why.c_str());
        }
    }
}

TEST_F(EeRecCop0, TheCop0BranchesTestTheDmaChannelsAsTheInterpreterDoes)
{
    struct Case {
        u32 pcr, stat;
        const char* why;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000, "no channel selected: the condition holds"},
        {0x00000001, 0x00000000, "channel 0 selected and not done"},
        {0x00000201, 0x00000201, "channels 0 and 9 selected and done"},
        {0x00000400, 0x00000000, "bit 10 of D_PCR is no channel"},
    };
    for (const Case& c : cases) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(c.why) + ", BC0 kind " + std::to_string(kind));
            // The slot counts in r10, the fall-through in r11, the target in r12.
            Place(base, {bc0(kind, 3), addiu(10, 10, 1), addiu(11, 0, 1), opBreak, addiu(12, 0, 1), opBreak});
            eeHwReg(dmacPcr) = c.pcr;
            eeHwReg(dmacStat) = c.stat;
            ExpectSameOnBoth(base, nullptr, c.why);
        }
    }
    eeHwReg(dmacPcr) = 0;
    eeHwReg(dmacStat) = 0;
}

TEST_F(EeRecCop0, CountWrittenAndReadBackAdvances)
{
    Place(base, {ori(5, 0, 1000), mtc0(5, 9), mfc0(6, 9), mfc0(7, 9), opBreak});
    Start(base);
    EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
    EXPECT_GE(cpuRegs.gpr[6]._u32[0], 1001u) << "the written value plus at least 1";
    EXPECT_GT(cpuRegs.gpr[7]._u32[0], cpuRegs.gpr[6]._u32[0]) << "each read advances Count";
}

TEST_F(EeRecCop0, EretEndsItsBlockAndTheNextStartsAtEpc)
{
    Place(base, {addiu(5, 0, 1), opEret, addiu(6, 0, 1), opBreak});
    Place(base + 0x40, {addiu(7, 0, 1), opBreak});
    ExpectSameOnBoth(
        base,
        [] {
            cpuRegs.cop0.n.EPC = base + 0x40;
            cpuRegs.cop0.n.Status |= 0x2; // EXL: ERET returns to EPC
        },
        "ERET to EPC");
    const RecBlockEntry* block = BlockAt(base);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(2u, block->size) << "the block ends with ERET";
    EXPECT_EQ(1u, cpuRegs.gpr[7]._u32[0]);
    EXPECT_EQ(0u, cpuRegs.gpr[6]._u32[0]);
}

TEST_F(EeRecCop0, ATlbWriteInTheMiddleOfABlockLetsItGoOn)
{
    // Entry 47 maps an invalid pair at 0x40000000, away from every address the test uses.
    Place(base, {opTlbwi, addiu(5, 0, 1), j(base + 0x40), nop});
    Place(base + 0x40, {opBreak});
    ExpectSameOnBoth(
        base,
        [] {
            cpuRegs.cop0.n.Index = 47;
            cpuRegs.cop0.n.EntryHi = 0x40000000;
            cpuRegs.cop0.n.EntryLo0 = 0;
            cpuRegs.cop0.n.EntryLo1 = 0;
            cpuRegs.cop0.n.PageMask = 0;
        },
        "TLBWI then the rest of the block");
    const RecBlockEntry* block = BlockAt(base);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(4u, block->size) << "one block across the TLB write";
    EXPECT_EQ(1u, cpuRegs.gpr[5]._u32[0]);
    EXPECT_EQ(0x40000000u, eeTlb[47].EntryHi);
}

TEST_F(EeRecCop0, Mfc0ReadsAsTheRecompilerDefinesIt)
{
    // Status with bit 31 set: sign-extended and unmasked (the interpreter masks and
    // zero-extends, a difference by design).
    Place(base, {mfc0(6, 12), opBreak});
    Start(base);
    cpuRegs.cop0.n.Status = 0xf0000000 | eeRunnerStatus;
    EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
    EXPECT_EQ(0xfffffffff0000000ull | eeRunnerStatus, cpuRegs.gpr[6]._u64[0]);

    // MFC0 r0 of Count still advances it.
    Place(base + 0x100, {mfc0(0, 9), mfc0(0, 9), opBreak});
    Start(base + 0x100);
    cpuRegs.cop0.n.Count = 50;
    lastCountCycle = cpuRegs.cycle;
    EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
    EXPECT_GE(cpuRegs.cop0.n.Count, 52u);

    // Register 25 with function 2 selects nothing: rt keeps its value.
    Place(base + 0x200, {cop0Word(0, 6, 25, 2), opBreak});
    Start(base + 0x200);
    cpuRegs.gpr[6]._u64[0] = 0x1234;
    EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
    EXPECT_EQ(0x1234u, cpuRegs.gpr[6]._u64[0]);
}
} // namespace

namespace
{
std::vector<u32> eventTestCycles;
void recordEventTest()
{
    eventTestCycles.push_back(cpuRegs.cycle);
}

TEST_F(EeRecCop0, Mtc0OfStatusBringsTheEventTestWithinFourCycles)
{
    // A block of about twenty cycles whose branch exit tests the deadline: with MTC0 of Status
    // at its start the event test runs at that exit; with a NOP there it does not (the next
    // event is a horizontal blank, thousands of cycles away).
    eeEventTestHook = recordEventTest;
    for (const bool writesStatus : {true, false}) {
        Place(base, {mfc0(8, 12), writesStatus ? mtc0(8, 12) : nop, addiu(9, 9, 1), addiu(9, 9, 1),
                     addiu(9, 9, 1), addiu(9, 9, 1), j(base + 0x40), nop});
        Place(base + 0x40, {addiu(10, 0, 1), opBreak});
        Start(base);
        eventTestCycles.clear();
        const u32 start = cpuRegs.cycle;
        EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
        bool atTheExit = false;
        for (const u32 c : eventTestCycles)
            atTheExit |= c > start && c - start <= 30;
        EXPECT_EQ(writesStatus, atTheExit) << (writesStatus ? "MTC0 Status" : "NOP");
    }
    eeEventTestHook = nullptr;
}
} // namespace
