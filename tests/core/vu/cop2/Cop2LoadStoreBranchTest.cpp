// LQC2 and SQC2 on a memory page and on a handler page, and the branches on VIF1's VEW with
// their delay slots, the line a taken branch writes and the event test only the interpreter runs.
#include "Cop2TestSupport.h"
#include "core/ee/EeCpuProvider.h"
#include "core/vif/VifState.h"

namespace
{
using namespace Cop2Test;

class Cop2LoadStoreTest : public Cop2GuestTest
{
};

// Each part calls Prepare anew, so a load or store starts from that label's own state. VF01 is
// overwritten by the first LQC2 here, and the later SQC2 can store its markers only because
// Prepare has put them back.
TEST_F(Cop2LoadStoreTest, QuadwordsAtTheAddressWithItsLowFourBitsCleared)
{
    Prepare("cop2_lqc2");
    const u32 data = Symbol("cop2", "cop2_data");
    // The sums below need a base whose low four bits are zero: then data + 16 is itself the
    // quadword that the store must hit.
    ASSERT_EQ(data, 0x00100000u);
    cpuRegs.gpr[4]._u32[0] = data;
    Step();
    EXPECT_EQ(VU0.VF[1].UL[0], 0x11111111u) << "0x00100008 reads the quadword at 0x00100000";
    EXPECT_EQ(VU0.VF[1].UL[1], 0x22222222u);
    EXPECT_EQ(VU0.VF[1].UL[2], 0x33333333u);
    EXPECT_EQ(VU0.VF[1].UL[3], 0x44444444u);

    Prepare("cop2_lqc2_vf0");
    cpuRegs.gpr[4]._u32[0] = data;
    Step();
    EXPECT_EQ(VU0.VF[0].UL[0], 0u) << "VF00 is never written";
    EXPECT_EQ(VU0.VF[0].UL[3], 0x3f800000u);

    Prepare("cop2_sqc2");
    cpuRegs.gpr[4]._u32[0] = data;
    Step();
    for (u32 f = 0; f < 4; ++f)
        EXPECT_EQ(eeRead32(data + 16 + 4 * f), vfMarker(1, f)) << "0x0010001f stores at 0x00100010";

    Prepare("cop2_sqc2_vf0");
    cpuRegs.gpr[4]._u32[0] = data;
    Step();
    // 0x3f800000 is 1.0f in the w lane. VF00 goes to memory like any other register, so the four
    // words written are its constant.
    const u32 vf0[4] = {0, 0, 0, 0x3f800000};
    for (u32 f = 0; f < 4; ++f)
        EXPECT_EQ(eeRead32(data + 16 + 4 * f), vf0[f]) << "VF00 stores as (0, 0, 0, 1.0)";
}

// A page whose 128-bit reads and writes count themselves.
const u32 countingPage = 0x1a000000;
// The handlers are plain functions without a context argument, so they leave their findings in
// these variables. The test clears the two counts once and then lets them add up.
int reads, writes;
u32 readAddress, writeAddress;
u128 written;
void VTLB_CALL countRead(u32 address, u128* dest)
{
    ++reads;
    readAddress = address;
    // Each lane gets its own number, 0xc0de0000 to 0xc0de0003, so a swapped or repeated lane would
    // show in VF01.
    for (u32 f = 0; f < 4; ++f)
        dest->_u32[f] = 0xc0de0000 + f;
}
void VTLB_CALL countWrite(u32 address, const u128* src)
{
    ++writes;
    writeAddress = address;
    written = *src;
}

TEST_F(Cop2LoadStoreTest, AHandlerPageSeesEveryAccessAlsoOfVf00)
{
    // Only the 128-bit read and write are given. The null entries stand for the other widths,
    // which a quadword load or store has no need of.
    const int id = vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, countRead, nullptr, nullptr,
                                       nullptr, nullptr, countWrite);
    vtlbMapHandler(countingPage, id, 0x1000);
    vtlbMapVirtual(countingPage, countingPage, 0x1000);
    reads = writes = 0;

    Prepare("cop2_lqc2_vf0");
    cpuRegs.gpr[4]._u32[0] = countingPage;
    Step();
    EXPECT_EQ(reads, 1) << "the read happens, only its value is dropped";
    EXPECT_EQ(readAddress, countingPage);
    EXPECT_EQ(VU0.VF[0].UL[0], 0u);
    EXPECT_EQ(VU0.VF[0].UL[3], 0x3f800000u);

    Prepare("cop2_lqc2");
    cpuRegs.gpr[4]._u32[0] = countingPage;
    Step();
    // The count goes on from the VF00 load above: 1 + 1.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(VU0.VF[1].UL[0], 0xc0de0000u);
    EXPECT_EQ(VU0.VF[1].UL[3], 0xc0de0003u);

    Prepare("cop2_sqc2_vf0");
    cpuRegs.gpr[4]._u32[0] = countingPage;
    Step();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(writeAddress, countingPage + 0x10);
    EXPECT_EQ(written._u32[0], 0u);
    EXPECT_EQ(written._u32[3], 0x3f800000u);
}

// slotRuns is kept apart from taken because the two part company in one case: a likely branch that
// is not taken skips its delay slot, while a plain branch runs it either way.
struct BranchCase {
    const char* label;
    bool vew;
    bool taken;
    bool slotRuns;
};

class Cop2BranchTest : public Cop2GuestTest
{
};

TEST_F(Cop2BranchTest, TheConditionIsVif1Vew)
{
    const BranchCase cases[] = {
        {"cop2_bc2f", false, true, true},  {"cop2_bc2f", true, false, true},
        {"cop2_bc2t", true, true, true},   {"cop2_bc2t", false, false, true},
        {"cop2_bc2fl", false, true, true}, {"cop2_bc2fl", true, false, false},
        {"cop2_bc2tl", true, true, true},  {"cop2_bc2tl", false, false, false},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.vew ? " with VEW set" : " with VEW clear"));
        Prepare(c.label);
        vif1Regs().stat = c.vew ? u32{VifStat::VEW} : 0u;
        const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 100);
        ASSERT_EQ(result.stop, EeRunStop::Break);
        EXPECT_EQ(cpuRegs.gpr[5]._u64[0], c.slotRuns ? 1u : 0u) << "the delay slot";
        EXPECT_EQ(cpuRegs.gpr[6]._u64[0], c.taken ? 0u : 1u) << "the instruction after the slot";
        // The whole list is compared, so a second line would fail too. A row that takes the branch
        // is followed by one that expects no line, so every row needs a console that starts empty.
        const std::vector<std::wstring> lines = console.Lines();
        if (c.taken) {
            EXPECT_EQ(lines, std::vector<std::wstring>{L"VU0 Macro Branch"});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(Cop2BranchTest, OnlyTheInterpreterRunsTheEventTestOfATakenBranch)
{
    EventTestCounter counter;
    Prepare("cop2_bc2t");
    vif1Regs().stat = VifStat::VEW;
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(counter.count, 1);
    // The branch is at +0, its slot at +4, the instruction it jumps over at +8 and the target at
    // +12. One StepOne therefore covers the branch together with its slot.
    EXPECT_EQ(cpuRegs.pc, Symbol("cop2", "cop2_bc2t") + 12) << "at the target";

    // The copy has the same functions and differs only in its address. A count of 0 thus shows
    // that the choice rests on which provider eeCpu points at, not on who executes the step.
    EeCpuProvider otherEngine = eeInterpreterCpu;
    eeCpu = &otherEngine;
    counter.count = 0;
    Prepare("cop2_bc2t");
    vif1Regs().stat = VifStat::VEW;
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(counter.count, 0) << "another engine runs its own";
    EXPECT_EQ(cpuRegs.pc, Symbol("cop2", "cop2_bc2t") + 12);
}

} // namespace
