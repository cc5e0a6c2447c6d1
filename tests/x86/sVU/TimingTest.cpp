// Timing in programs: when a DIV's Q becomes visible to its readers, a Q pending at the end, the
// old value of a VF the upper half overwrites for the lower half of the same pair, and the old VI
// a branch sees right after its writer.
#include <cstring>

#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

class SvuTiming : public SvuFixture
{
protected:
    ScopedNearestMxcsr nearest;
};

const u32 two = 0x40000000, three = 0x40400000, six = 0x40c00000;

TEST_F(SvuTiming, ADivsQReachesItsReaderAtTheDueCycleAsOnTheInterpreter)
{
    // DIV Q = 6 / 3 at cycle 0; MULq.x VF3 = VF4 * Q k pairs later; the old Q is 3.
    for (int k = 1; k <= 8; ++k) {
        u32 got[2];
        for (int engine = 0; engine < 2; ++engine) {
            wipe(1);
            VU1.VF[1].UL[0] = six;
            VU1.VF[2].UL[0] = three;
            VU1.VF[4].UL[0] = 0x3f800000;
            VU1.VI[REG_Q].UL = three;
            std::vector<Pair> pairs = {pair(lower("DIV", {select(fx, fx), 2, 1}), unop())};
            for (int i = 1; i < k; ++i)
                pairs.push_back(pair(lnop(), unop()));
            pairs.push_back(pair(lnop(), upper("MULq", {X, 0, 4, 3})));
            pairs.push_back(pair(lnop(), unop(), eBit));
            pairs.push_back(pair(lnop(), unop()));
            program(1, 0, pairs);
            run(1, engine ? svu(1) : interpreter(1));
            got[engine] = VU1.VF[3].UL[0];
        }
        EXPECT_EQ(got[0], got[1]) << "read " << k << " pairs after the DIV";
        EXPECT_TRUE(got[1] == two || got[1] == three) << k;
    }
}

TEST_F(SvuTiming, AQStillPendingWhenTheProgramEndsIsInVi22)
{
    VU1.VF[1].UL[0] = six;
    VU1.VF[2].UL[0] = three;
    VU1.VI[REG_Q].UL = three;
    program(1, 0, {pair(lower("DIV", {select(fx, fx), 2, 1}), unop(), eBit), pair(lnop(), unop())});
    run(1, svu(1));
    EXPECT_EQ(two, VU1.VI[REG_Q].UL);
}

TEST_F(SvuTiming, TheLowerHalfStoresTheValueFromBeforeTheUpperHalfOverwroteIt)
{
    VU1.VF[5] = VuVector{{0x11, 0x22, 0x33, 0x44}};
    VU1.VF[1] = VuVector{{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}};
    program(
        1, 0,
        {pair(lower("SQ", {XYZW, 0, 5, 0, 2}), upper("ADD", {XYZW, 1, 1, 5}), eBit), pair(lnop(), unop())});
    run(1, svu(1));
    u32 stored[4];
    std::memcpy(stored, VuTestProgram::data[1] + 32, 16);
    EXPECT_EQ(0x11u, stored[0]);
    EXPECT_EQ(0x44u, stored[3]);
    EXPECT_EQ(0x40000000u, VU1.VF[5].UL[0]) << "the upper half's result";
}

TEST_F(SvuTiming, ABranchRightAfterItsWriterSeesTheOldValue)
{
    // IADDIU VI1 = 5, then IBNE VI1, VI0: the branch reads VI1 from before the add (0). The
    // interpreter reads the new value and takes the branch: an engine difference of the delay
    // writer.
    for (int engine = 1; engine < 2; ++engine) {
        wipe(1);
        program(1, 0,
                {pair(lower("IADDIU", {0, 1, 0, 0, 5}), unop()), pair(lower("IBNE", {0, 0, 1, 0, 4}), unop()),
                 pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
        program(1, 48, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
        run(1, engine ? svu(1) : interpreter(1));
        EXPECT_EQ(40u, VU1.VI[REG_TPC].UL) << (engine ? "superVU" : "interpreter") << ": not taken";
        EXPECT_EQ(5u, VU1.VI[1].UL);
    }
}
} // namespace
