// The register transfers without the interlock: QMFC2 and QMTC2 with r0 and VF00, CFC2's sign
// extension, CTC2 into every VI slot with its read-only, working-word and FBRST rules.
#include <array>

#include "Cop2TestSupport.h"
#include "core/vif/VifState.h"

namespace
{
using namespace Cop2Test;

// The helpers treat a GPR as four 32-bit words, word 0 lowest. r5 is the one they fill, so it is
// the source of the moves into VU0.
class Cop2TransferTest : public Cop2GuestTest
{
protected:
    // Tests call this after Prepare and before Step, so the instruction under test sees all 128
    // bits as given here.
    void SetR5(u32 w0, u32 w1, u32 w2, u32 w3)
    {
        const u32 words[4] = {w0, w1, w2, w3};
        std::memcpy(cpuRegs.gpr[5]._u32, words, 16);
    }
    // Compares word by word, so a failure names the register and the word that differs.
    void ExpectGpr(u32 r, u32 w0, u32 w1, u32 w2, u32 w3)
    {
        const u32 words[4] = {w0, w1, w2, w3};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(cpuRegs.gpr[r]._u32[i], words[i]) << std::hex << "r" << r << " word " << i;
    }
};

TEST_F(Cop2TransferTest, QuadwordsBetweenGprsAndVfRegisters)
{
    Prepare("cop2_qmfc2");
    Step();
    ExpectGpr(5, vfMarker(1, 0), vfMarker(1, 1), vfMarker(1, 2), vfMarker(1, 3));

    // With r0 as the destination the quadword is dropped, so all four words still read 0.
    Prepare("cop2_qmfc2_r0");
    Step();
    ExpectGpr(0, 0, 0, 0, 0);

    Prepare("cop2_qmtc2");
    SetR5(0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    Step();
    for (u32 f = 0; f < 4; ++f)
        EXPECT_EQ(VU0.VF[1].UL[f], cpuRegs.gpr[5]._u32[f]);

    // VF00 is the constant (0, 0, 0, 1.0), and 0x3f800000 is 1.0 as a float.
    Prepare("cop2_qmtc2_vf0");
    SetR5(0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    Step();
    EXPECT_EQ(VU0.VF[0].UL[0], 0u) << "VF00 is never written";
    EXPECT_EQ(VU0.VF[0].UL[1], 0u);
    EXPECT_EQ(VU0.VF[0].UL[2], 0u);
    EXPECT_EQ(VU0.VF[0].UL[3], 0x3f800000u);
}

TEST_F(Cop2TransferTest, Cfc2SignExtendsIntoWordOneAndKeepsTheUpperDoubleword)
{
    // The low half of the marker is expected in both word 2 and word 3, so the check holds only
    // for a marker whose two halves are equal.
    const u32 upperHalf = static_cast<u32>(upperMarker);
    Prepare("cop2_cfc2");
    // Bit 31 is set, so word 1 fills with ones.
    VU0.VI[5].UL = 0x80000000;
    Step();
    ExpectGpr(5, 0x80000000, 0xffffffff, upperHalf, upperHalf);

    Prepare("cop2_cfc2");
    // Bit 31 is clear although bit 15 is set: word 1 stays 0, so the extension starts from bit 31,
    // not from bit 15.
    VU0.VI[5].UL = 0xffff;
    Step();
    ExpectGpr(5, 0xffff, 0, upperHalf, upperHalf);

    Prepare("cop2_cfc2_r0");
    VU0.VI[5].UL = 0x80000000;
    Step();
    ExpectGpr(0, 0, 0, 0, 0);

    // Two instructions: CTC2 out of r5, then CFC2 into r6. The 0xdeadbeef in word 1 must not
    // travel along.
    Prepare("cop2_ctc2_cfc2");
    SetR5(0x12345678, 0xdeadbeef, 0, 0);
    Step(2);
    SCOPED_TRACE("CTC2 stores all 32 bits of an integer register");
    ExpectGpr(6, 0x12345678, 0, upperHalf, upperHalf);
}

TEST_F(Cop2TransferTest, Cfc2ReadsEverySlotAsStored)
{
    for (u32 fs = 0; fs < 32; ++fs) {
        SCOPED_TRACE(fs);
        Prepare("cop2_cfc2_each");
        // One instruction word of 4 bytes per slot follows the label, so slot 3 is 12 bytes on.
        cpuRegs.pc += 4 * fs;
        // Bit 31 is clear in every value, so the sign extension adds nothing and the 64-bit
        // comparison below is exact.
        VU0.VI[fs].UL = 0x7000a000 + fs;
        Step();
        EXPECT_EQ(cpuRegs.gpr[5]._u64[0], 0x7000a000u + fs);
    }
}

// With v = 0x12345678 in word 0 (and something else in word 1): the value each slot holds
// afterwards. 0x12345678 & 0xc0c is 0x408, and bit 9 (RS1) resets VU1: FBRST keeps 0x008.
struct Ctc2Row {
    u32 fs;
    const char* why;
    // False means that the slot must keep what it held before the step.
    bool written;
};
// FBRST has no row here because it also resets units; its own table covers it.
const Ctc2Row ctc2Rows[] = {
    {0, "VI00 stays 0", false},
    {1, "an integer register takes all 32 bits", true},
    {5, "an integer register takes all 32 bits", true},
    {15, "an integer register takes all 32 bits", true},
    {REG_STATUS, "STATUS is written, its working word is not", true},
    {REG_MAC, "MAC is read-only", false},
    {REG_CLIP, "CLIP is written, its working word is not", true},
    {19, "an unnamed slot is written", true},
    {REG_R, "R takes all 32 bits", true},
    {REG_I, "I", true},
    {REG_Q, "Q", true},
    {REG_P, "P", true},
    {24, "an unnamed slot", true},
    {25, "an unnamed slot", true},
    {REG_TPC, "TPC is read-only", false},
    {REG_CMSAR0, "CMSAR0", true},
    {REG_VPU_STAT, "VPU_STAT is read-only", false},
    {30, "an unnamed slot", true},
};

TEST_F(Cop2TransferTest, Ctc2BySlot)
{
    const u32 value = 0x12345678;
    for (const Ctc2Row& row : ctc2Rows) {
        SCOPED_TRACE(testing::Message() << "fs " << row.fs << ": " << row.why);
        Prepare("cop2_ctc2_each");
        cpuRegs.pc += 4 * row.fs;
        SetR5(value, 0xdeadbeef, 0xcafef00d, 0x0badf00d);
        // Prepare marks VI01 to VI15 only. Without markers here, a control slot that was wrongly
        // cleared would look untouched.
        for (u32 r = 16; r < 32; ++r)
            VU0.VI[r].UL = viMarker(r);
        // Nonzero working words make a stray copy or clear of them show up in the comparison of
        // the whole state.
        VU0.nextStatusFlags = 0xabc;
        VU0.nextClipFlags = 0x123456;
        vif0Regs().stat = vif1Regs().stat = VifStat::VEW;
        VuCoreState expected;
        // The copy is taken before the step and changed in one slot at most, so any other side
        // effect on VU0 counts as a failure.
        std::memcpy(&expected, &VU0, sizeof(VU0));
        if (row.written) expected.VI[row.fs].UL = value;
        Step();
        EXPECT_EQ(std::memcmp(&expected, &VU0, sizeof(VU0)), 0);
        // The comparison above covers the whole state; this loop says which slot differs.
        for (u32 r = 0; r < 32; ++r)
            EXPECT_EQ(VU0.VI[r].UL, expected.VI[r].UL) << std::hex << "VI" << r;
        EXPECT_EQ(vif0Regs().stat, VifStat::VEW);
        EXPECT_EQ(vif1Regs().stat, VifStat::VEW);
        EXPECT_TRUE(console.Lines().empty());
    }
}

// VPU_STAT starts at 0x0707 (both units running, both stopped by D and T), both VIFs at VEW.
struct FbrstRow {
    u32 value;
    const char* why;
    // What FBRST and VPU_STAT hold afterwards. For 0xe the enables 0xc would be stored, but RS0
    // clears them and the low byte: FBRST 0, VPU_STAT 0x0700.
    u32 fbrst, vpuStat;
    bool vif0Vew, vif1Vew;
    std::vector<std::wstring> errors;
};
const FbrstRow fbrstRows[] = {
    {0xe, "RS0 with DE0 and TE0: the reset clears VU0's byte again", 0, 0x0700, false, true, {}},
    {0xc0c, "the four enable bits are all that is stored", 0xc0c, 0x0707, true, true, {}},
    {0x1, "FB0 is only reported", 0, 0x0707, true, true, {L"fixme: VU0 Force Break"}},
    {0x100, "FB1 is only reported", 0, 0x0707, true, true, {L"fixme: VU1 Force Break"}},
    {0xe00, "RS1 with DE1 and TE1", 0, 0x0007, true, false, {}},
    {0xf0f,
     "both units: VU0's break and reset come first",
     0,
     0,
     false,
     false,
     {L"fixme: VU0 Force Break", L"fixme: VU1 Force Break"}},
};

TEST_F(Cop2TransferTest, FbrstStoresTheEnablesAndResetsTheUnits)
{
    for (const FbrstRow& row : fbrstRows) {
        SCOPED_TRACE(testing::Message() << "FBRST 0x" << std::hex << row.value << ": " << row.why);
        Prepare("cop2_ctc2_each");
        cpuRegs.pc += 4 * REG_FBRST;
        SetR5(row.value, 0, 0, 0);
        VU0.VI[REG_VPU_STAT].UL = 0x0707;
        // The old value has all 16 low bits set, so a write that merged with it instead of
        // replacing it would fail the rows that expect 0.
        VU0.VI[REG_FBRST].UL = 0xffff;
        VU0.VI[REG_TPC].UL = 0x128;
        VU1.VI[REG_TPC].UL = 0x256;
        vif0Regs().stat = vif1Regs().stat = VifStat::VEW;
        Step();
        EXPECT_EQ(VU0.VI[REG_FBRST].UL, row.fbrst);
        EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, row.vpuStat);
        EXPECT_EQ((vif0Regs().stat & VifStat::VEW) != 0, row.vif0Vew);
        EXPECT_EQ((vif1Regs().stat & VifStat::VEW) != 0, row.vif1Vew);
        EXPECT_EQ(VU0.VI[REG_TPC].UL, 0x128u) << "a reset leaves the registers";
        EXPECT_EQ(VU1.VI[REG_TPC].UL, 0x256u);
        const std::vector<RecordedLine> lines = console.Take();
        // This must stop the test on a mismatch, because the loop below indexes row.errors by the
        // number of recorded lines.
        ASSERT_EQ(lines.size(), row.errors.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, row.errors[i]);
            EXPECT_EQ(lines[i].color, Color_StrongRed);
        }
    }
}

TEST_F(Cop2TransferTest, AFlagSettingOperationRebuildsStatusFromItsWorkingWord)
{
    Prepare("cop2_ctc2_status_vadd");
    SetR5(0xfff, 0, 0, 0);
    // The VADD rebuilds STATUS from this word, not from the 0xfff that CTC2 puts in the register.
    VU0.nextStatusFlags = 0;
    Step();
    EXPECT_EQ(VU0.VI[REG_STATUS].UL, 0xfffu);
    EXPECT_EQ(VU0.nextStatusFlags, 0u);
    // 1.0 + 1.0 gives 2.0, which is 0x40000000, and raises no flag, so both MAC and STATUS must
    // end at 0.
    std::memcpy(VU0.VF[1].UL, std::array<u32, 4>{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}.data(), 16);
    std::memcpy(VU0.VF[2].UL, VU0.VF[1].UL, 16);
    Step();
    EXPECT_EQ(VU0.VF[3].UL[0], 0x40000000u);
    EXPECT_EQ(VU0.VI[REG_MAC].UL, 0u);
    EXPECT_EQ(VU0.VI[REG_STATUS].UL, 0u) << "the written value is lost";
}

} // namespace
