// The lower generators against the VU interpreter on the same seeded state (VI, R, VF and data
// memory compared field by field), and the hand rows of their edge cases.
#include <cstring>
#include <random>

#include "SuperVuTestSupport.h"
#include "core/vif/VifState.h"

namespace
{
using namespace SvuTest;

struct Snapshot {
    VuVector vf[32];
    u32 vi[32];
    std::vector<u8> data;
};

Snapshot take(int unit)
{
    VuCoreState& vu = VuTestProgram::unitState(unit);
    Snapshot s;
    std::memcpy(s.vf, vu.VF, sizeof(s.vf));
    for (int i = 0; i < 32; ++i)
        s.vi[i] = vu.VI[i].UL;
    s.data.assign(vu.dataMem, vu.dataMem + VuTestProgram::microSize[unit]);
    return s;
}

// The unit's registers and data memory from the seed; VI 1-15 are 16-bit values.
void plant(int unit, u32 seed)
{
    std::mt19937 rng(seed);
    VuCoreState& vu = VuTestProgram::unitState(unit);
    for (int r = 1; r < 32; ++r)
        for (u32& w : vu.VF[r].UL)
            w = rng();
    vu.VF[0] = VuVector{{0, 0, 0, 0x3f800000}};
    for (int i = 1; i < 16; ++i)
        vu.VI[i].UL = rng() & 0xffff;
    // Small addresses for some registers, so that loads and stores reach planted memory.
    vu.VI[3].UL = rng() & 0xff;
    vu.VI[REG_R].UL = 0x3f800000 | (rng() & 0x7fffff);
    vu.VI[REG_P].UL = rng();
    vu.VI[REG_STATUS].UL = rng() & 0xfff;
    vu.VI[REG_MAC].UL = rng() & 0xffff;
    vu.VI[REG_CLIP].UL = rng() & 0xffffff;
    for (u32 i = 0; i < VuTestProgram::microSize[unit]; ++i)
        vu.dataMem[i] = u8(rng());
}

class SvuLower : public SvuFixture
{
protected:
    // One pair with the lower word, then an end: both engines from the same planted state.
    // flag: a flag register (16-18) compared too. The others differ: the interpreter publishes
    // the MAC and clip values of the FMAC-slot NOPs around the op, superVU only those of ops
    // that write them.
    void Compare(int unit, u32 word, const std::string& what, int flag = 0)
    {
        SCOPED_TRACE(what + " on VU" + std::to_string(unit));
        const u32 seed = 0x10e0000u + word;
        Snapshot want, got;
        for (int engine = 0; engine < 2; ++engine) {
            wipe(unit);
            plant(unit, seed);
            program(unit, 0, {pair(word, unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
            run(unit, engine ? svu(unit) : interpreter(unit));
            (engine ? got : want) = take(unit);
        }
        for (int r = 0; r < 32; ++r)
            EXPECT_EQ(0, std::memcmp(&want.vf[r], &got.vf[r], 16)) << "VF" << r;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(want.vi[i], got.vi[i]) << "VI" << i;
        EXPECT_EQ(want.vi[REG_R], got.vi[REG_R]) << "R";
        if (flag) EXPECT_EQ(want.vi[flag], got.vi[flag]) << "VI" << flag;
        EXPECT_TRUE(want.data == got.data) << "data memory";
    }
};

TEST_F(SvuLower, ViArithmeticAgreesWithTheInterpreter)
{
    struct Ops {
        u32 id, is, it;
    };
    const Ops forms[] = {{1, 2, 3}, {1, 1, 2}, {2, 1, 2}, {4, 0, 5},
                         {4, 5, 0}, {0, 1, 2}, {6, 6, 6}, {7, 0, 0}};
    for (int unit = 0; unit < 2; ++unit) {
        for (const char* name : {"IADD", "ISUB", "IAND", "IOR"})
            for (const Ops& f : forms)
                Compare(unit, lower(name, {0, f.it, f.is, f.id}),
                        std::string(name) + " " + std::to_string(f.id) + "," + std::to_string(f.is) + "," +
                            std::to_string(f.it));
        for (s32 imm : {-16, -1, 0, 1, 15})
            for (u32 is : {0u, 2u, 5u})
                Compare(unit, lower("IADDI", {0, 5, is, 0, imm}), "IADDI " + std::to_string(imm));
        for (s32 imm : {0, 1, 0x7fff, 0x4000})
            for (u32 is : {0u, 2u, 5u}) {
                Compare(unit, lower("IADDIU", {0, 5, is, 0, imm}), "IADDIU " + std::to_string(imm));
                Compare(unit, lower("ISUBIU", {0, 5, is, 0, imm}), "ISUBIU " + std::to_string(imm));
            }
    }
}

TEST_F(SvuLower, MovesLoadsAndStoresAgreeWithTheInterpreterForEveryMask)
{
    for (int unit = 0; unit < 2; ++unit)
        for (u32 dest = 0; dest < 16; ++dest) {
            const std::string m = " mask " + std::to_string(dest);
            Compare(unit, lower("MOVE", {dest, 4, 5}), "MOVE" + m);
            Compare(unit, lower("MOVE", {dest, 0, 5}), "MOVE to VF0" + m);
            Compare(unit, lower("MR32", {dest, 4, 5}), "MR32" + m);
            Compare(unit, lower("MR32", {dest, 5, 5}), "MR32 in place" + m);
            Compare(unit, lower("LQ", {dest, 6, 3, 0, 2}), "LQ" + m);
            Compare(unit, lower("LQ", {dest, 6, 0, 0, 5}), "LQ from VI0" + m);
            Compare(unit, lower("SQ", {dest, 3, 7, 0, 1}), "SQ" + m);
            Compare(unit, lower("SQ", {dest, 3, 0, 0, 1}), "SQ of VF0" + m);
            Compare(unit, lower("LQI", {dest, 6, 3}), "LQI" + m);
            Compare(unit, lower("LQD", {dest, 6, 3}), "LQD" + m);
            Compare(unit, lower("SQI", {dest, 3, 7}), "SQI" + m);
            Compare(unit, lower("SQD", {dest, 3, 7}), "SQD" + m);
            Compare(unit, lower("ISW", {dest, 4, 3, 0, 1}), "ISW" + m);
            Compare(unit, lower("ISWR", {dest, 4, 3}), "ISWR" + m);
            Compare(unit, lower("MFIR", {dest, 6, 4}), "MFIR" + m);
            Compare(unit, lower("MFP", {dest, 6}), "MFP" + m);
            Compare(unit, lower("RGET", {dest, 6}), "RGET" + m);
            Compare(unit, lower("RNEXT", {dest, 6}), "RNEXT" + m);
        }
    // ILW with one component: the interpreter and superVU take the same word.
    for (int unit = 0; unit < 2; ++unit)
        for (u32 dest : {8u, 4u, 2u, 1u}) {
            Compare(unit, lower("ILW", {dest, 4, 3, 0, 1}), "ILW " + std::to_string(dest));
            Compare(unit, lower("ILWR", {dest, 4, 3}), "ILWR " + std::to_string(dest));
        }
}

TEST_F(SvuLower, TransfersFlagsAndTheRandomUnitAgreeWithTheInterpreter)
{
    for (int unit = 0; unit < 2; ++unit) {
        for (u32 f = 0; f < 4; ++f) {
            Compare(unit, lower("MTIR", {select(f), 4, 5}), "MTIR " + std::to_string(f));
            Compare(unit, lower("RINIT", {select(f), 0, 5}), "RINIT " + std::to_string(f));
            Compare(unit, lower("RXOR", {select(f), 0, 5}), "RXOR " + std::to_string(f));
        }
        for (u32 imm : {0u, 1u, 0xffffffu, 0x000fc0u, 0x800001u}) {
            Compare(unit, lower("FCEQ", {0, 0, 0, 0, s32(imm)}), "FCEQ");
            Compare(unit, lower("FCAND", {0, 0, 0, 0, s32(imm)}), "FCAND");
            Compare(unit, lower("FCOR", {0, 0, 0, 0, s32(imm)}), "FCOR");
        }
        for (u32 imm : {0u, 1u, 0xfffu, 0x0c0u}) {
            Compare(unit, lower("FSEQ", {0, 4, 0, 0, s32(imm)}), "FSEQ");
            Compare(unit, lower("FSAND", {0, 4, 0, 0, s32(imm)}), "FSAND");
            Compare(unit, lower("FSOR", {0, 4, 0, 0, s32(imm)}), "FSOR");
        }
        for (u32 is : {0u, 2u, 4u}) {
            Compare(unit, lower("FMEQ", {0, 4, is}), "FMEQ");
            Compare(unit, lower("FMAND", {0, 4, is}), "FMAND");
            Compare(unit, lower("FMOR", {0, 4, is}), "FMOR");
        }
        Compare(unit, lower("FCGET", {0, 4}), "FCGET");
        for (u32 imm : {0u, 0xfffu, 0x0c0u, 0x03fu})
            Compare(unit, lower("FSSET", {0, 0, 0, 0, s32(imm)}), "FSSET", REG_STATUS);
        for (u32 imm : {0u, 0xffffffu, 0x123456u})
            Compare(unit, lower("FCSET", {0, 0, 0, 0, s32(imm)}), "FCSET", REG_CLIP);
        // On VU0 the interpreter's XTOP does nothing; superVU reads VIF0's TOP (the hand row).
        if (unit) Compare(unit, lower("XTOP", {0, 4}), "XTOP");
        Compare(unit, lower("XITOP", {0, 4}), "XITOP");
    }
}

// FSSET keeps bits 0-5 of the status before its pair and takes bits 6-11 from its immediate: from
// 0x02B and 0xF40, 0xF6B, in a block that reads the status four pairs later (where FSSET writes a
// word of its own) and in one that reads none (where it writes the status in place).
TEST_F(SvuLower, FssetKeepsTheLowBitsOfTheStatusBeforeIt)
{
    for (int unit = 0; unit < 2; ++unit)
        for (bool read : {true, false}) {
            wipe(unit);
            std::vector<Pair> pairs = {pair(lower("FSSET", {0, 0, 0, 0, 0xF40}), unop())};
            for (int i = 0; i < 4; ++i)
                pairs.push_back(pair(lnop(), unop()));
            pairs.push_back(pair(read ? lower("FSAND", {0, 3, 0, 0, 0xFFF}) : lnop(), unop(), eBit));
            pairs.push_back(pair(lnop(), unop()));
            program(unit, 0, pairs);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.VI[REG_STATUS].UL = 0x02B;
            vu.VI[REG_TPC].UL = 0;
            run(unit, svu(unit));
            EXPECT_EQ(0xF6Bu, vu.VI[REG_STATUS].UL) << unit << (read ? ", read" : "");
            if (read) EXPECT_EQ(0xF6Bu, vu.VI[3].UL) << unit;
        }
}

// Runs one pair with the lower word on superVU from the state the test planted.
void runLower(int unit, u32 word)
{
    program(unit, 0, {pair(word, unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    VuTestProgram::unitState(unit).VI[REG_TPC].UL = 0;
    vpuStat() = svu(unit).RunningBit();
    svu(unit).Execute(1000);
}

TEST_F(SvuLower, AddressesWrapAndVu0ReachesVu1sRegisters)
{
    // LQ VF6, -16(VI0) on VU1: qword 0x3F0, byte offset 0x3F00.
    std::memcpy(VuTestProgram::data[1] + 0x3f00,
                "\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x04\x00\x00\x00", 16);
    runLower(1, lower("LQ", {XYZW, 6, 0, 0, -16}));
    EXPECT_EQ(1u, VU1.VF[6].UL[0]);
    EXPECT_EQ(4u, VU1.VF[6].UL[3]);
    // VU0: qword 0x402 is VU1's VF2, 0x420 VU1's VI0.
    VU1.VF[2] = VuVector{{0x11, 0x22, 0x33, 0x44}};
    VU1.VI[0].UL = 0;
    VU0.VI[4].UL = 0x402;
    runLower(0, lower("LQ", {XYZW, 6, 4}));
    EXPECT_EQ(0x11u, VU0.VF[6].UL[0]);
    EXPECT_EQ(0x44u, VU0.VF[6].UL[3]);
    VU0.VI[4].UL = 0x420;
    runLower(0, lower("LQ", {XYZW, 7, 4}));
    EXPECT_EQ(0u, VU0.VF[7].UL[0]);
    // SQI with it = 0 stores at 0 and leaves VI0 at 0; LQI with ft = 0 still increments.
    VU1.VF[5] = VuVector{{0xa, 0xb, 0xc, 0xd}};
    runLower(1, lower("SQI", {XYZW, 0, 5}));
    u32 word;
    std::memcpy(&word, VuTestProgram::data[1], 4);
    EXPECT_EQ(0xau, word);
    EXPECT_EQ(0u, VU1.VI[0].UL);
    VU1.VI[2].UL = 7;
    runLower(1, lower("LQI", {XYZW, 0, 2}));
    EXPECT_EQ(8u, VU1.VI[2].UL);
}

TEST_F(SvuLower, HandRowsOfTheEdgeCases)
{
    // ILW of a word holding 0x12345678 takes its low half; with several components the first.
    const u32 value = 0x12345678, other = 0x9abc;
    std::memcpy(VuTestProgram::data[1] + 0x10, &value, 4);
    std::memcpy(VuTestProgram::data[1] + 0x1c, &other, 4);
    runLower(1, lower("ILW", {XYZW, 4, 0, 0, 1}));
    EXPECT_EQ(0x5678u, VU1.VI[4].UL);
    // MTIR of 0x00012345 keeps 0x2345; MFIR of 0x8000 gives FFFF8000 in the selected lanes.
    VU1.VF[5] = VuVector{{0x00012345, 0, 0, 0}};
    runLower(1, lower("MTIR", {select(fx), 4, 5}));
    EXPECT_EQ(0x2345u, VU1.VI[4].UL);
    VU1.VI[4].UL = 0x8000;
    VU1.VF[6] = VuVector{{1, 2, 3, 4}};
    runLower(1, lower("MFIR", {X | Z, 6, 4}));
    EXPECT_EQ(0xffff8000u, VU1.VF[6].UL[0]);
    EXPECT_EQ(2u, VU1.VF[6].UL[1]);
    EXPECT_EQ(0xffff8000u, VU1.VF[6].UL[2]);
    EXPECT_EQ(4u, VU1.VF[6].UL[3]);
    // RNEXT from 0x3F800001 gives 0x3F800002.
    VU1.VI[REG_R].UL = 0x3f800001;
    runLower(1, lower("RNEXT", {0, 0}));
    EXPECT_EQ(0x3f800002u, VU1.VI[REG_R].UL);
    // FCOR with all 24 bits gives 1; FCAND with 0 gives 0; FSAND 0xFFF the status.
    VU1.VI[REG_CLIP].UL = 0;
    runLower(1, lower("FCOR", {0, 0, 0, 0, 0xffffff}));
    EXPECT_EQ(1u, VU1.VI[1].UL);
    VU1.VI[REG_CLIP].UL = 0xffffff;
    runLower(1, lower("FCAND", {0, 0, 0, 0, 0}));
    EXPECT_EQ(0u, VU1.VI[1].UL);
    VU1.VI[REG_STATUS].UL = 0xabc;
    runLower(1, lower("FSAND", {0, 4, 0, 0, 0xfff}));
    EXPECT_EQ(0xabcu, VU1.VI[4].UL);
    // XTOP reads the unit's own VIF: VIF0's TOP for VU0.
    vif0Regs().top = 0x123;
    vif1Regs().top = 0x321;
    runLower(0, lower("XTOP", {0, 4}));
    EXPECT_EQ(0x123u, VU0.VI[4].UL);
    runLower(1, lower("XTOP", {0, 4}));
    EXPECT_EQ(0x321u, VU1.VI[4].UL);
}

TEST_F(SvuLower, RnextFollowsItsFormulaForAThousandSteps)
{
    // 1000 RNEXTs in a loop counted by VI1.
    program(1, 0,
            {pair(lower("RNEXT", {0, 0}), unop()), pair(lower("ISUBIU", {0, 1, 1, 0, 1}), unop()),
             pair(lnop(), unop()), pair(lnop(), unop()), pair(lower("IBNE", {0, 0, 1, 0, -5}), unop()),
             pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    u32 r = 0x3f812345;
    VU1.VI[REG_R].UL = r;
    VU1.VI[1].UL = 1000;
    run(1, svu(1), 10000000);
    for (int i = 0; i < 1000; ++i) {
        const u32 a = (r >> 4) & 1, b = (r >> 22) & 1;
        r = (((r << 1) ^ a ^ b) & 0x7fffff) | 0x3f800000;
    }
    EXPECT_EQ(0u, VU1.VI[1].UL);
    EXPECT_EQ(r, VU1.VI[REG_R].UL);
}
} // namespace
