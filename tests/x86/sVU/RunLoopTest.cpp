// The run loop with a hand-emitted program: the cycles it reports, the cycle steal, the MXCSR and
// x87 control word inside and after, a Q still pending at the end. Then what the program's pairs
// do to the unit and the machine: budgets, the M, D and T bits, a stall charged, XGKICK.
#include <xmmintrin.h>

#include <cstring>
#include <stdexcept>

#include "SuperVuTestSupport.h"
#include "tests/core/gs/PathOneSpans.h"
#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuMicroStart.h"

namespace
{
using namespace SvuTest;

u32 mxcsrInside, controlInside;

u16 x87Control()
{
    u16 cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void setX87Control(u16 cw)
{
    asm volatile("fldcw %0" : : "m"(cw));
}

// At pc 0 of the unit: adds n to the run's cycles, keeps MXCSR and the x87 word, marks a Q
// pending (q > 0), ends the unit.
void handProgram(int unit, s32 n, s32 q)
{
    SvuUnitTables& t = svuUnits[unit];
    u8* const start = t.codeCursor;
    u8* const saved = xEmitCursor;
    xEmitCursor = start;
    xAluMemImm(xADD, xMem32(&svuRunCycles), n);
    xEmitByte(0x0f); // STMXCSR [mxcsrInside]
    xEmitByte(0xae);
    xEmitModRmAbs(3, reinterpret_cast<uptr>(&mxcsrInside));
    xEmitByte(0xd9); // FNSTCW [controlInside]
    xEmitModRmAbs(7, reinterpret_cast<uptr>(&controlInside));
    xMovMemImm(xMem32(&svuQReadyAt), q);
    xAluMemImm(xAND, xMem32(&VU0.VI[REG_VPU_STAT]), s32(~svu(unit).RunningBit()));
    xJumpTo(xCondAlways, reinterpret_cast<const void*>(&svuExitProgram));
    t.codeCursor = xEmitCursor;
    xEmitCursor = saved;
    SvuProgram* p = new SvuProgram;
    p->startPc = 0;
    p->code = start;
    t.programs.push_back(p);
    t.programByPc[0] = p;
}

class SvuRunLoop : public SvuFixture
{
protected:
    void SetUp() override
    {
        SvuFixture::SetUp();
        savedFpu = fpuMxcsrActive;
        savedVu = vuMxcsrActive;
        savedCsr = _mm_getcsr();
        savedCw = x87Control();
    }
    void TearDown() override
    {
        fpuMxcsrActive = savedFpu;
        vuMxcsrActive = savedVu;
        _mm_setcsr(savedCsr);
        setX87Control(savedCw);
        SvuFixture::TearDown();
    }
    SseMxcsr savedFpu, savedVu;
    u32 savedCsr;
    u16 savedCw;
};

TEST_F(SvuRunLoop, TheRunsCyclesGoToTheUnitAndAtMost3000OfThemAreStolenFromTheEe)
{
    for (int unit = 0; unit < 2; ++unit)
        for (s32 n : {2999, 5000})
            for (u8 steal : {0, 1, 3}) {
                svu(unit).Reset();
                handProgram(unit, n, -1);
                coreConfig.Speedhacks.VUCycleSteal = steal;
                VuCoreState& vu = VuTestProgram::unitState(unit);
                vu.cycleCount = 100;
                cpuRegs.cycle = 1000;
                run(unit, svu(unit));
                EXPECT_EQ(100u + u32(n), vu.cycleCount);
                EXPECT_EQ(1000u + u32(std::min(n, 3000)) * steal, cpuRegs.cycle) << n << " x " << int(steal);
                EXPECT_EQ(0u, vpuStat() & svu(unit).RunningBit());
            }
}

TEST_F(SvuRunLoop, GeneratedCodeRunsUnderTheVuMxcsrAndA53BitX87WordAndTheCallersComeBack)
{
    fpuMxcsrActive.bitmask = 0x1f80;                  // nearest
    vuMxcsrActive.bitmask = 0x1f80 | 0x6000 | 0x8040; // chop, flush to zero, denormals are zero
    _mm_setcsr(0x1f80);
    setX87Control(0x037f);
    for (int unit = 0; unit < 2; ++unit) {
        svu(unit).Reset();
        handProgram(unit, 1, -1);
        mxcsrInside = controlInside = 0;
        run(unit, svu(unit));
        EXPECT_EQ(vuMxcsrActive.bitmask, mxcsrInside);
        EXPECT_EQ(0x027fu, controlInside & 0xffff);
        EXPECT_EQ(fpuMxcsrActive.bitmask, _mm_getcsr() & 0xffff);
        EXPECT_EQ(0x037f, x87Control());
    }
}

TEST_F(SvuRunLoop, AQStillPendingAtTheEndLandsInVi22)
{
    for (int unit = 0; unit < 2; ++unit)
        for (s32 q : {-1, 0, 7}) {
            svu(unit).Reset();
            handProgram(unit, 1, q);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.divResult.UL[0] = 0x40400000;
            vu.VI[REG_Q].UL = 0x3f800000;
            run(unit, svu(unit));
            EXPECT_EQ(q > 0 ? 0x40400000u : 0x3f800000u, vu.VI[REG_Q].UL) << q;
        }
}

// ---------------------------------------------------------------------------------------
// Budgets, bits, stalls and XGKICK in compiled programs

class SvuRunBits : public SvuFixture
{
};

// A VU1 program without an end gives the core thread back once the backstop is spent, whatever
// the budget asked, at its loop head and still running.
TEST_F(SvuRunBits, AnEndlessVu1LoopReturnsAtTheBackstop)
{
    program(1, 0, {pair(lnop(), unop()), pair(lower("B", {0, 0, 0, 0, -2}), unop()), pair(lnop(), unop())});
    for (s32 budget : {1, vuWaitSlicePairs}) {
        VU1.VI[REG_TPC].UL = 0;
        VU1.cycleCount = 0;
        vpuStat() = vpuStatVu1Running;
        svu1().Execute(budget);
        EXPECT_NE(0u, vpuStat() & vpuStatVu1Running) << "still running, at its loop head";
        EXPECT_EQ(0u, VU1.VI[REG_TPC].UL);
        EXPECT_GE(VU1.cycleCount, u32(svuVu1Backstop));
        EXPECT_LT(VU1.cycleCount, u32(svuVu1Backstop) + 3 * 2);
    }
}

TEST_F(SvuRunBits, DAndTBitsRaiseTheUnitsInterruptWhenFbrstEnablesThem)
{
    struct Row {
        u32 bit, fbrstVu0, statVu0;
    };
    const Row rows[] = {{dBit, 0x004, 0x002}, {tBit, 0x008, 0x004}};
    for (int unit = 0; unit < 2; ++unit)
        for (const Row& r : rows)
            for (bool enabled : {false, true}) {
                wipe(unit);
                program(unit, 0, {pair(lnop(), unop(), r.bit | eBit), pair(lnop(), unop())});
                intcStat() = 0;
                VU0.VI[REG_FBRST].UL = enabled ? (unit ? r.fbrstVu0 << 8 : r.fbrstVu0) : 0;
                run(unit, svu(unit));
                const u32 line = 1u << (unit ? 7 : 6);
                const u32 stat = unit ? r.statVu0 << 8 : r.statVu0;
                EXPECT_EQ(enabled ? line : 0, intcStat() & line) << unit << " " << r.bit << " " << enabled;
                EXPECT_EQ(enabled ? stat : 0, vpuStat() & stat);
                vpuStat() = 0;
            }
}

TEST_F(SvuRunBits, TheMBitMarksVu0AndNotVu1)
{
    for (int unit = 0; unit < 2; ++unit) {
        wipe(unit);
        program(unit, 0, {pair(lnop(), unop(), mBit | eBit), pair(lnop(), unop())});
        run(unit, svu(unit));
    }
    EXPECT_EQ(VU_MBIT_SEEN, VU0.modeFlags & VU_MBIT_SEEN);
    EXPECT_EQ(0u, VU1.modeFlags);
}

TEST_F(SvuRunBits, AnAnalysedStallIsCharged)
{
    // ADD.x then a reader of VF1.x: three cycles of stall, by the static model 3 + 3.
    for (bool dependent : {false, true}) {
        wipe(1);
        program(1, 0,
                {pair(lnop(), upper("ADDx", {X, 3, 2, 1})),
                 pair(lnop(), upper("ADD", {X, 4, dependent ? 1u : 6u, 5}), eBit), pair(lnop(), unop())});
        run(1, svu(1));
        EXPECT_EQ(dependent ? 6u : 3u, VU1.cycleCount);
    }
}

// A GIF packet at byte address at of VU1 data memory: a tag of one A+D quadword, its data.
void putPacket(u32 at, u32 data)
{
    const u32 tag[4] = {0x8001, 0x10000000, 0xe, 0};
    const u32 ad[4] = {data, 0, 0x7f, 0};
    std::memcpy(VuTestProgram::data[1] + at, tag, 16);
    std::memcpy(VuTestProgram::data[1] + at + 16, ad, 16);
}

TEST_F(SvuRunBits, XgkickSendsThePacketsInOrder)
{
    struct Row {
        const char* what;
        std::vector<Pair> pairs;
        std::vector<u32> data; // of each packet seen, in order
    };
    const u32 kick1 = lower("XGKICK", {0, 0, 1}), kick2 = lower("XGKICK", {0, 0, 2});
    const Row rows[] = {
        {"one",
         {pair(kick1, unop()), pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit),
          pair(lnop(), unop())},
         {0x111}},
        {"two in order",
         {pair(kick1, unop()), pair(kick2, unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit),
          pair(lnop(), unop())},
         {0x111, 0x222}},
        // In the last pair of its block: sent before the block's end.
        {"the last pair", {pair(lnop(), unop(), eBit), pair(kick1, unop())}, {0x111}},
    };
    for (const Row& r : rows) {
        PathOneSpans kicks;
        wipe(1);
        putPacket(0x100, 0x111);
        putPacket(0x200, 0x222);
        VU1.VI[1].UL = 0x10;
        VU1.VI[2].UL = 0x20;
        program(1, 0, r.pairs);
        run(1, svu(1));
        GsRingTap::consume();
        ASSERT_EQ(r.data.size(), kicks.seen.size()) << r.what;
        for (size_t i = 0; i < r.data.size(); ++i) {
            ASSERT_EQ(32u, kicks.seen[i].size()) << r.what;
            u32 word;
            std::memcpy(&word, kicks.seen[i].data() + 16, 4);
            EXPECT_EQ(r.data[i], word) << r.what << " packet " << i;
        }
    }
}
TEST_F(SvuRunBits, APacketRunningPastTheEndOfMemoryIsSentFromItsEndThenFromTheStart)
{
    PathOneSpans kicks;
    // A tag of three A+D quadwords at 0x3FE0: the tag and one quadword before the end, two from 0.
    const u32 tag[4] = {0x8003, 0x10000000, 0xe, 0};
    std::memcpy(VuTestProgram::data[1] + 0x3fe0, tag, 16);
    for (u32 q = 0; q < 3; ++q) {
        const u32 ad[4] = {0x100 + q, 0, 0x7f, 0};
        std::memcpy(q ? VuTestProgram::data[1] + (q - 1) * 16 : VuTestProgram::data[1] + 0x3ff0, ad, 16);
    }
    VU1.VI[1].UL = 0x3fe;
    program(1, 0x100, {pair(lower("XGKICK", {0, 0, 1}), unop(), eBit), pair(lnop(), unop())});
    VU1.VI[REG_TPC].UL = 0x100;
    run(1, svu(1));
    GsRingTap::consume();
    std::vector<u8> all;
    for (const std::vector<u8>& span : kicks.seen)
        all.insert(all.end(), span.begin(), span.end());
    ASSERT_EQ(64u, all.size());
    for (u32 q = 0; q < 3; ++q) {
        u32 word;
        std::memcpy(&word, all.data() + 16 + 16 * q, 4);
        EXPECT_EQ(0x100 + q, word) << "quadword " << q;
    }
}

// What a kick's transfer throws (the GS thread's failure, which a wait for it rethrows) must not
// unwind through generated code: the run goes on to its end and Execute throws it afterwards. 700
// kicks of a 16 KB packet fill path 1's buffer, whose wait for the GS thread then drains the ring
// here, where the first packet's inspection throws.
TEST_F(SvuRunBits, WhatAKickThrowsLeavesTheRunAndComesOutOfExecute)
{
    PathOneSpans spans;
    int thrown = 0;
    GsRingTap::inspector = [&thrown](u32, const u8*, u32 size) {
        if (size && thrown++ == 0) throw std::runtime_error("the GS thread failed");
    };
    const u32 tag[4] = {0x8000 | 1000, 0x10000000, 0xe, 0};
    std::memcpy(VuTestProgram::data[1], tag, 16);
    // 8: the kick of VI0's packet; 32: IBNE back to it until VI2 is down to 0.
    const Pair filler = pair(lower("IADD"), unop());
    program(1, 0,
            {pair(lower("IADDIU", {0, 2, 0, 0, 700}), unop()), pair(lower("XGKICK"), unop()),
             pair(lower("ISUBIU", {0, 2, 2, 0, 1}), unop()), filler,
             pair(lower("IBNE", {0, 0, 2, 0, -4}), unop()), filler, pair(lower("IADD"), unop(), eBit),
             filler});
    VU1.VI[REG_TPC].UL = 0;
    vpuStat() |= svu1().RunningBit();
    EXPECT_THROW(svu1().Execute(3000000), std::runtime_error);
    EXPECT_LT(1, thrown) << "the kicks after it went on";
    EXPECT_EQ(0u, VU1.VI[2].UL) << "the run went on to its end";
    EXPECT_EQ(0x40u, VU1.VI[REG_TPC].UL);
    EXPECT_EQ(0u, vpuStat() & vpuStatVu1Running);
}

TEST_F(SvuRunBits, AnXgkickReadsItsPacketAtItsDuePair)
{
    // XGKICK VI1 (the packet at 0x100) in pair 0; pairs 1 to 5 each store a new data word into the
    // packet's A+D quadword (SQ.x VFn, 0x11(VI0)): 0x1 ... 0x5. The transfer goes after the pair
    // that ends the count: two pairs with the kick's own, or with XgKickHack as many as the
    // block has left after the kick, four at most.
    struct Row {
        bool hack;
        int left; // pairs of the block after the kick
        u32 seen;
    } rows[] = {
        {false, 10, 0x1},
        {false, 3, 0x1},
        {true, 3, 0x2},
        {true, 10, 0x3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.left) + (r.hack ? " left, XgKickHack" : " left"));
        PathOneSpans kicks;
        wipe(1);
        coreConfig.Gamefixes.XgKickHack = r.hack;
        svu(1).Reset();
        putPacket(0x100, 0);
        VU1.VI[1].UL = 0x10;
        std::vector<Pair> pairs = {pair(lower("XGKICK", {0, 0, 1}), unop())};
        for (int i = 1; i <= r.left; ++i) {
            VU1.VF[i + 1].UL[0] = u32(i);
            const u32 store = i <= 5 ? lower("SQ", {X, 0, u32(i + 1), 0, 0x11}) : lnop();
            pairs.push_back(pair(store, unop(), i == r.left - 1 ? eBit : 0));
        }
        program(1, 0, pairs);
        run(1, svu(1));
        GsRingTap::consume();
        ASSERT_EQ(1u, kicks.seen.size());
        ASSERT_EQ(32u, kicks.seen[0].size());
        u32 word;
        std::memcpy(&word, kicks.seen[0].data() + 16, 4);
        EXPECT_EQ(r.seen, word);
    }
}
} // namespace
