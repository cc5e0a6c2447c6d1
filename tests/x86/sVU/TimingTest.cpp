// Timing in programs: when a DIV's Q becomes visible to its readers, in its block and in a later
// one, a Q pending at the end, the old value of a VF the upper half overwrites for the lower half of
// the same pair, the old VI a branch sees right after its writer, the status handed from a block to
// its child.
#include <cstring>

#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

const u32 two = 0x40000000, three = 0x40400000, six = 0x40c00000;

class SvuTiming : public SvuFixture
{
protected:
    // VU1 wiped, for DIV Q = VF1.x / VF2.x = 6 / 3 with the old Q 3 and VF4.x = 1.0.
    void SetUpDivision()
    {
        wipe(1);
        VU1.VF[1].UL[0] = six;
        VU1.VF[2].UL[0] = three;
        VU1.VF[4].UL[0] = 0x3f800000;
        VU1.VI[REG_Q].UL = three;
    }
    ScopedNearestMxcsr nearest;
};

TEST_F(SvuTiming, ADivsQReachesItsReaderAtTheDueCycleAsOnTheInterpreter)
{
    // DIV Q = 6 / 3 at cycle 0; MULq.x VF3 = VF4 * Q k pairs later; the old Q is 3.
    for (int k = 1; k <= 8; ++k) {
        u32 got[2];
        for (int engine = 0; engine < 2; ++engine) {
            SetUpDivision();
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

TEST_F(SvuTiming, ADivReadInALaterBlockIsVisibleFromItsDueRunCycle)
{
    // DIV Q = 6 / 3 issues at cycle 0 of a three-cycle block (DIV, the branch, its delay slot): Q
    // is due at run cycle 0 + 6 + 1 = 7. The reader MULq.x VF3 = VF4 (1.0) * Q is the first pair
    // of the next block, which B reaches with the divider's pipeline (WAITQ stalls there by the
    // static model until cycle -3 + 6 + 1 = 4 of that block: 3 + 7 cycles in all) or JR reaches
    // as a program of its own (WAITQ stalls at run time: the run cycle goes from 3 to 7, then
    // 3 more). Without WAITQ the reader at run cycle 3 sees the old Q (3.0); the new one is in
    // VI[22] when the run ends.
    struct Row {
        const char* how;
        bool jr;
        u32 reader, vf3, cycles;
    } rows[] = {
        {"B, WAITQ", false, lower("WAITQ"), two, 10},
        {"B, no wait", false, lnop(), three, 6},
        {"JR, WAITQ", true, lower("WAITQ"), two, 10},
        {"JR, no wait", true, lnop(), three, 6},
        {"JR, WAITQ with bits in its unused fields", true, lower("WAITQ") | 0x01a43000, two, 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        SetUpDivision();
        VU1.VI[1].UL = 4; // JR's target: pair 4
        const u32 jump = r.jr ? lower("JR", {0, 0, 1}) : lower("B", {0, 0, 0, 0, 1});
        std::vector<Pair> pairs = {pair(lower("DIV", {select(fx, fx), 2, 1}), unop()), pair(jump, unop()),
                                   pair(lnop(), unop())};
        if (r.jr) pairs.push_back(pair(lnop(), unop(), eBit)); // never reached: pair 3
        pairs.push_back(pair(r.reader, upper("MULq", {X, 0, 4, 3})));
        pairs.push_back(pair(lnop(), unop(), eBit));
        pairs.push_back(pair(lnop(), unop()));
        program(1, 0, pairs);
        run(1, svu(1));
        EXPECT_EQ(r.vf3, VU1.VF[3].UL[0]);
        EXPECT_EQ(r.cycles, VU1.cycleCount);
        EXPECT_EQ(two, VU1.VI[REG_Q].UL);
    }
}

TEST_F(SvuTiming, TheStatusHandedToAChildIsCopiedOnlyWhenItsWriterRanLast)
{
    // Block A: IBNE VI1, VI0 to block C with ADD.x VF3 = -1 + 0 (S) beside it; its status is due
    // 4 cycles on, 2 cycles into either child. Block Z (not taken) holds an ADD.x of 0 + 0 (Z)
    // and falls into C, where FSAND VI2 = status & 3 reads at cycle 2, right after A's status
    // write-back. From A, C copies A's status: S. Through Z, Z's status stands: Z.
    // Where the engines part: when Z's ADD writes a VF and its status falls due after Z's end,
    // superVU finds it dead (the write-back in C writes status before anything there reads it,
    // though it copies only after A) and keeps A's; the interpreter has Z's.
    struct Row {
        const char* how;
        bool taken, shortZ;
        u32 svu, interpreter;
    } rows[] = {
        {"from A", true, false, 2, 2},
        {"through Z", false, false, 1, 1},
        {"from A, Z short", true, true, 2, 2},
        {"through Z, Z short and writing VF4", false, true, 2, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        for (int engine = 0; engine < 2; ++engine) {
            wipe(1);
            VU1.VF[1].UL[0] = 0xbf800000;
            VU1.VI[1].UL = r.taken;
            // Z: ADD.x VF4 then a NOP, or ADD.x VF0 (a write for its flags alone) then four NOPs,
            // so that its status falls due inside Z.
            std::vector<Pair> z = {pair(lnop(), upper("ADD", {X, 0, 0, r.shortZ ? 4u : 0u}))};
            z.resize(r.shortZ ? 2 : 5, pair(lnop(), unop()));
            std::vector<Pair> pairs = {
                pair(lower("IBNE", {0, 0, 1, 0, s32(z.size()) + 1}), upper("ADD", {X, 2, 1, 3})),
                pair(lnop(), unop())};
            pairs.insert(pairs.end(), z.begin(), z.end());
            for (const Pair& c :
                 {pair(lnop(), unop()), pair(lnop(), unop()), pair(lower("FSAND", {0, 2, 0, 0, 3}), unop()),
                  pair(lnop(), unop(), eBit), pair(lnop(), unop())})
                pairs.push_back(c);
            program(1, 0, pairs);
            run(1, engine ? svu(1) : interpreter(1));
            EXPECT_EQ(engine ? r.svu : r.interpreter, VU1.VI[2].UL) << (engine ? "superVU" : "interpreter");
        }
    }
}

TEST_F(SvuTiming, AnUpperHalfBesideWaitqReadsTheNewQ)
{
    // DIV Q = 6 / 3 at cycle 0, WAITQ with ADDAq.x ACC = VF4 (1.0) + Q seven pairs later: 1 + 2,
    // whatever the WAITQ word holds in its unused fields, also when an earlier reader (MULq two
    // pairs before) keeps the quotient in the latch until it is due.
    struct Row {
        const char* how;
        u32 waitq;
        bool earlierReader;
    } rows[] = {
        {"plain", lower("WAITQ"), false},
        {"plain, an earlier reader", lower("WAITQ"), true},
        {"fields set", lower("WAITQ") | 0x01a43000, false},
        {"fields set, an earlier reader", lower("WAITQ") | 0x01a43000, true},
    };
    for (const Row& r : rows)
        for (int engine = 0; engine < 2; ++engine) {
            SetUpDivision();
            std::vector<Pair> pairs(7, pair(lnop(), unop()));
            pairs[0] = pair(lower("DIV", {select(fx, fx), 2, 1}), unop());
            if (r.earlierReader) pairs[5] = pair(lnop(), upper("MULq", {X, 0, 4, 6}));
            pairs.push_back(pair(r.waitq, upper("ADDAq", {X, 0, 4, 0}), eBit));
            pairs.push_back(pair(lnop(), unop()));
            program(1, 0, pairs);
            run(1, engine ? svu(1) : interpreter(1));
            EXPECT_EQ(three, VU1.ACC.UL[0]) << r.how << (engine ? " superVU" : " interpreter");
        }
}

TEST_F(SvuTiming, ALoopBackIntoItsOwnBlockCountsOneCycleMore)
{
    // IADDIU VI12 = 1; DIV Q = VF9.w (6) / VF0.w at the loop head; ISUBIU, a filler, IBNE VI12
    // back to the head (not taken) and its delay slot; a NOP; ADDAq.x ACC = VF4 (1.0) + Q six
    // pairs after the DIV, one before its Q is due. Where the engines part: the back branch
    // splits the six-cycle block at the head, one cycle in, and the part from the head keeps
    // 6 + 1 - 1 = 6 cycles for its five pairs, so the run is one cycle ahead after it (1 + 6 + 3
    // cycles): Q, due at run cycle 1 + 7, is visible to the reader at run cycle 7 + 1 on superVU
    // (1 + 6); the interpreter's reader still sees the old Q (1 + 3).
    u32 acc[2];
    for (int engine = 0; engine < 2; ++engine) {
        SetUpDivision();
        VU1.VF[9].UL[3] = six;
        program(1, 0,
                {pair(lower("IADDIU", {0, 12, 0, 0, 1}), unop()),
                 pair(lower("DIV", {select(fw, fw), 0, 9}), unop()),
                 pair(lower("ISUBIU", {0, 12, 12, 0, 1}), unop()), pair(lower("IADD"), unop()),
                 pair(lower("IBNE", {0, 0, 12, 0, -4}), unop()), pair(lnop(), unop()), pair(lnop(), unop()),
                 pair(lnop(), upper("ADDAq", {X, 0, 4, 0}), eBit), pair(lnop(), unop())});
        run(1, engine ? svu(1) : interpreter(1));
        acc[engine] = VU1.ACC.UL[0];
        if (engine) EXPECT_EQ(10u, VU1.cycleCount);
    }
    EXPECT_EQ(0x40800000u, acc[0]) << "the interpreter";
    EXPECT_EQ(0x40e00000u, acc[1]) << "superVU";
}
} // namespace
