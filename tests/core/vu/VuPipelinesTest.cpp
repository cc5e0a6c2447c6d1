/*
 * Exercises the VU pipeline functions on VU0 directly, without executing instructions. Step lists
 * set the cycle and the working flag words, issue FMAC, FDIV or EFU entries, then test, stall,
 * flush or drain them and compare the published registers, the busy slots and the cycle. The state
 * lives in the global VU0, zeroed before a list starts, so the order of steps matters: working
 * words and results go in before the issue they belong to. Two more tests look at which FMAC slot
 * an issue takes, with and without a free one.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/vu/VuCore.h"
#include "core/vu/VuPipelines.h"

namespace
{

// One scenario step on VU0; a step of the unit is "at c", its stalls and issues, then "test".
enum class Op {
    At,       // cycleCount = a
    Flags,    // working words: MAC a, status b, clip c
    Fmac,     // vuFmacIssue(a as register, b)
    Div,      // divResult.x = b, vuFdivIssue(a)
    Efu,      // efuResult.x = b, vuEfuIssue(a)
    Test,     // the step's completion tests: FMAC, FDIV, EFU
    Stall,    // vuStallOnVf(b as fields, a)
    Sources,  // vuStallOnSources with vfSrc0 a/b, vfSrc1 c/d
    // Moves cycleCount on to the point where the FDIV in flight is due and publishes it: issued at
    // 20 with latency 6 and flushed at 22, it leaves 26. With nothing busy the cycle stays.
    DivFlush, //
    EfuFlush, //
    // The expected counts fit passes that test at the current cycle, add 1 and end after a pass
    // that finds nothing busy. An FMAC entry issued at 40 publishes in the pass at 43, the pass at
    // 44 finds nothing, and the counter is left at 45.
    Drain,    //
    Expect,   // cycleCount a, then Expected
};

// The first five are compared with the published VI registers, not with the working words, so 0
// there means nothing has been published since the reset.
struct Expected {
    u32 status, mac, clip, q, p;
    u32 fmacBusy; // bit n: slot n busy
    u32 fdivBusy, efuBusy;
};

// What a to d mean depends on op; e is read by Expect alone.
struct Step {
    Op op;
    u32 a, b, c, d;
    Expected e;
};

Step at(u32 c)
{
    return {Op::At, c, 0, 0, 0, {}};
}
// Arguments run MAC, status, clip, while Expected starts with status: flags(0x11, 0x22, 0x33) is
// checked as {0x22, 0x11, 0x33, ...}.
Step flags(u32 mac, u32 status, u32 clip)
{
    return {Op::Flags, mac, status, clip, 0, {}};
}
// The register is signed because flag-only entries use a negative one; run() casts it back, so the
// value survives the trip through u32.
Step fmac(s32 reg, u32 fields)
{
    return {Op::Fmac, static_cast<u32>(reg), fields, 0, 0, {}};
}
Step div(u32 latency, u32 q)
{
    return {Op::Div, latency, q, 0, 0, {}};
}
Step efu(u32 latency, u32 p)
{
    return {Op::Efu, latency, p, 0, 0, {}};
}
Step test()
{
    return {Op::Test, 0, 0, 0, 0, {}};
}
// Register first here, but vuStallOnVf takes the fields first; run() swaps them.
Step stall(u32 reg, u32 fields)
{
    return {Op::Stall, reg, fields, 0, 0, {}};
}
Step sources(u32 reg0, u32 fields0, u32 reg1, u32 fields1)
{
    return {Op::Sources, reg0, fields0, reg1, fields1, {}};
}
Step divFlush()
{
    return {Op::DivFlush, 0, 0, 0, 0, {}};
}
Step efuFlush()
{
    return {Op::EfuFlush, 0, 0, 0, 0, {}};
}
Step drain()
{
    return {Op::Drain, 0, 0, 0, 0, {}};
}
Step expect(u32 cycle, Expected e)
{
    return {Op::Expect, cycle, 0, 0, 0, e};
}

// Field masks with x in the highest bit. X | 3 is therefore every field but y, which the
// disjoint-field scenario uses against an entry that writes y.
const u32 X = 8, Y = 4, XYZW = 15;
// Raw register words, compared bit for bit. They are nonzero, so a Q or P published too early
// cannot be mistaken for the cleared register.
const u32 q1 = 0x40400000, q2 = 0x3f000000, p1 = 0x41200000;

struct Scenario {
    const char* what;
    std::vector<Step> steps;
};

// clang-format off
const Scenario scenarios[] = {
    {"FMAC flags publish at the test of issue + 3, not before",
     {at(10), flags(0x11, 0x22, 0x33), fmac(1, XYZW), test(),
      expect(10, {0, 0, 0, 0, 0, 0x01, 0, 0}),
      at(11), test(), at(12), test(),
      expect(12, {0, 0, 0, 0, 0, 0x01, 0, 0}),
      at(13), test(),
      expect(13, {0x22, 0x11, 0x33, 0, 0, 0, 0, 0})}},
    {"a read of a field in flight stalls to issue + 4 and sees the flags",
     {at(10), flags(0x11, 0x22, 0x33), fmac(1, XYZW), test(),
      at(11), stall(1, X),
      expect(14, {0x22, 0x11, 0x33, 0, 0, 0, 0, 0})}},
    {"the second source stalls as well",
     {at(10), flags(0x11, 0x22, 0x33), fmac(1, Y), test(),
      at(12), sources(2, XYZW, 1, Y),
      expect(14, {0x22, 0x11, 0x33, 0, 0, 0, 0, 0})}},
    {"a disjoint field does not stall",
     {at(10), flags(0x11, 0x22, 0x33), fmac(1, Y), test(),
      at(11), stall(1, X), sources(1, X | 3, 0, 0),
      expect(11, {0, 0, 0, 0, 0, 0x01, 0, 0})}},
    {"another register does not stall",
     {at(10), flags(0x11, 0x22, 0x33), fmac(1, XYZW), test(),
      at(11), stall(2, XYZW),
      expect(11, {0, 0, 0, 0, 0, 0x01, 0, 0})}},
    {"VF00 (recorded as none) and flag-only entries never stall",
     {at(10), fmac(0, 0), fmac(vuFmacClipOnly, 0), test(),
      at(11), sources(0, XYZW, 0, XYZW), stall(0, XYZW),
      expect(11, {0, 0, 0, 0, 0, 0x03, 0, 0})}},
    {"two due slots leave the higher slot's flags, whatever the issue order",
     {at(10), flags(0xa, 0xa, 0xa), fmac(1, XYZW), test(),
      at(11), flags(0xb, 0xb, 0xb), fmac(2, XYZW), test(),
      at(13), test(),
      expect(13, {0xa, 0xa, 0xa, 0, 0, 0x02, 0, 0}),
      flags(0xc, 0xc, 0xc), fmac(3, XYZW),
      at(16), test(),
      expect(16, {0xb, 0xb, 0xb, 0, 0, 0, 0, 0})}},
    {"a stall's own slot is replaced by one its tests complete",
     {at(10), flags(0xa, 0xa, 0xa), fmac(5, XYZW), test(),
      at(11), flags(0xb, 0xb, 0xb), fmac(1, XYZW), test(),
      at(12), stall(1, X),
      expect(15, {0xa, 0xa, 0xa, 0, 0, 0, 0, 0})}},
    {"the first matching slot in slot order is forced, not the oldest",
     {at(10), flags(0xa, 0xa, 0xa), fmac(7, XYZW), test(),
      at(11), flags(0xb, 0xb, 0xb), fmac(1, XYZW), test(),
      at(13), test(),
      flags(0xc, 0xc, 0xc), fmac(1, XYZW),
      stall(1, XYZW),
      expect(17, {0xb, 0xb, 0xb, 0, 0, 0, 0, 0})}},
    {"a stall also publishes a Q due by its new cycle",
     {at(8), flags(0, 0x40, 0), div(6, q1), test(),
      at(10), flags(0x11, 0x22, 0x33), fmac(1, XYZW), test(),
      at(11), stall(1, X),
      expect(14, {0x40, 0x11, 0x33, q1, 0, 0, 0, 0})}},
    {"DIV at 20, flushed at 22: 26 with Q and its status",
     {at(20), flags(0, 0x820, 0), div(6, q1), test(),
      at(22), divFlush(),
      expect(26, {0x820, 0, 0, q1, 0, 0, 0, 0})}},
    {"Q publishes at the test of issue + latency, not before",
     {at(20), flags(0, 0x820, 0), div(12, q1), test(),
      at(31), test(),
      expect(31, {0, 0, 0, 0, 0, 0, 1, 0}),
      at(32), test(),
      expect(32, {0x820, 0, 0, q1, 0, 0, 0, 0})}},
    {"a flush with nothing busy changes nothing",
     {at(20), divFlush(), efuFlush(),
      expect(20, {0, 0, 0, 0, 0, 0, 0, 0})}},
    {"two FDIVs in a row: the second waits for the first, then issues",
     {at(20), flags(0, 0x10, 0), div(6, q1), test(),
      at(21), divFlush(),
      expect(26, {0x10, 0, 0, q1, 0, 0, 0, 0}),
      flags(0, 0x20, 0), div(6, q2), test(),
      at(31), test(),
      expect(31, {0x10, 0, 0, q1, 0, 0, 1, 0}),
      at(32), test(),
      expect(32, {0x20, 0, 0, q2, 0, 0, 0, 0})}},
    {"an FDIV's status published in the same test replaces an FMAC's",
     {at(7), flags(0x11, 0x22, 0x33), fmac(1, XYZW), flags(0, 0x99, 0), div(3, q1), test(),
      at(10), test(),
      expect(10, {0x99, 0x11, 0x33, q1, 0, 0, 0, 0})}},
    {"ESADD at 5 publishes P at the test of 15",
     {at(5), efu(10, p1), test(),
      at(14), test(),
      expect(14, {0, 0, 0, 0, 0, 0, 0, 1}),
      at(15), test(),
      expect(15, {0, 0, 0, 0, p1, 0, 0, 0})}},
    {"an EFU flush waits to issue + latency",
     {at(5), efu(28, p1), test(),
      at(9), efuFlush(),
      expect(33, {0, 0, 0, 0, p1, 0, 0, 0})}},
    {"a drain with an EFU of latency 53 issued 3 earlier adds 52",
     {at(97), efu(53, p1), at(100), drain(),
      expect(152, {0, 0, 0, 0, p1, 0, 0, 0})}},
    {"a drain of an FMAC entry just issued ends one pass after it publishes",
     {at(40), flags(0x11, 0x22, 0x33), fmac(1, XYZW), drain(),
      expect(45, {0x22, 0x11, 0x33, 0, 0, 0, 0, 0})}},
    {"an empty drain adds exactly 1",
     {at(40), drain(),
      expect(41, {0, 0, 0, 0, 0, 0, 0, 0})}},
    {"entries issued near 3,000,000 are due once the counter is set back to 0",
     {at(2999999), flags(0x11, 0x22, 0x33), fmac(1, XYZW), flags(0, 0x44, 0), div(12, q1), efu(53, p1),
      at(0), test(),
      expect(0, {0x44, 0x11, 0x33, q1, p1, 0, 0, 0})}},
};
// clang-format on

void run(const Scenario& s)
{
    // Clears the pipelines, the published registers and the cycle, so a scenario does not depend
    // on those run before it.
    std::memset(&VU0, 0, sizeof(VU0));
    int index = 0;
    for (const Step& step : s.steps) {
        ++index;
        switch (step.op) {
        case Op::At:
            VU0.cycleCount = step.a;
            break;
        case Op::Flags:
            // Only the working words change here. An issue copies them into its slot, so a later
            // Flags step does not alter an entry already in flight.
            VU0.nextMacFlags = step.a;
            VU0.nextStatusFlags = step.b;
            VU0.nextClipFlags = step.c;
            break;
        case Op::Fmac:
            vuFmacIssue(VU0, static_cast<s32>(step.a), step.b);
            break;
        case Op::Div:
            // The quotient is in place before the issue; what the latency delays is its appearance
            // in REG_Q.
            VU0.divResult.UL[0] = step.b;
            vuFdivIssue(VU0, step.a);
            break;
        case Op::Efu:
            VU0.efuResult.UL[0] = step.b;
            vuEfuIssue(VU0, step.a);
            break;
        case Op::Test:
            // FMAC goes before FDIV so that a divide's status wins when both are due. With an FMAC
            // entry and a latency 3 divide issued at 7, the test at 10 leaves status 0x99 from the
            // divide and MAC 0x11 from the FMAC.
            vuFmacTest(VU0);
            vuFdivTest(VU0);
            vuEfuTest(VU0);
            break;
        case Op::Stall:
            vuStallOnVf(VU0, step.b, step.a);
            break;
        case Op::Sources: {
            // Zeroed first, so a source the scenario leaves at 0/0 names VF00 with no fields and
            // cannot cause a stall.
            VuRegUsage usage{};
            usage.unit = UnitFmac;
            usage.vfSrc0 = static_cast<u8>(step.a);
            usage.vfSrcFields0 = static_cast<u8>(step.b);
            usage.vfSrc1 = static_cast<u8>(step.c);
            usage.vfSrcFields1 = static_cast<u8>(step.d);
            vuStallOnSources(VU0, usage);
            break;
        }
        case Op::DivFlush:
            vuFdivFlush(VU0);
            break;
        case Op::EfuFlush:
            vuEfuFlush(VU0);
            break;
        case Op::Drain:
            vuPipesDrain(VU0);
            break;
        case Op::Expect: {
            // Steps count from 1, so a failure names the position in the scenario's list. The
            // checks are not fatal: later steps still run, from the state actually reached.
            SCOPED_TRACE(testing::Message() << "step " << index);
            EXPECT_EQ(step.a, VU0.cycleCount);
            EXPECT_EQ(step.e.status, VU0.VI[REG_STATUS].UL);
            EXPECT_EQ(step.e.mac, VU0.VI[REG_MAC].UL);
            EXPECT_EQ(step.e.clip, VU0.VI[REG_CLIP].UL);
            EXPECT_EQ(step.e.q, VU0.VI[REG_Q].UL);
            EXPECT_EQ(step.e.p, VU0.VI[REG_P].UL);
            // Packs the eight busy flags into one word, so a single comparison shows which slots
            // are taken and not just how many: 0x02 is slot 1 alone.
            u32 busy = 0;
            for (int i = 0; i < 8; ++i)
                busy |= VU0.fmacPipe[i].busy << i;
            EXPECT_EQ(step.e.fmacBusy, busy);
            EXPECT_EQ(step.e.fdivBusy, VU0.fdivPipe.busy);
            EXPECT_EQ(step.e.efuBusy, VU0.efuPipe.busy);
            break;
        }
        }
    }
}

TEST(VuPipelines, Scenarios)
{
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        run(s);
    }
}

TEST(VuPipelines, AnIssueFillsTheLowestFreeSlotWithTheWorkingWords)
{
    std::memset(&VU0, 0, sizeof(VU0));
    // With slots 0 and 2 taken by hand, the lowest free one is 1. An issue that appended after the
    // last busy slot would land in 3 instead.
    VU0.fmacPipe[0].busy = 1;
    VU0.fmacPipe[2].busy = 1;
    VU0.cycleCount = 77;
    VU0.nextMacFlags = 0x1234;
    VU0.nextStatusFlags = 0x0c1;
    VU0.nextClipFlags = 0xabcdef;
    vuFmacIssue(VU0, vuFmacClipOnly, 0);
    const VuFmacSlot& slot = VU0.fmacPipe[1];
    EXPECT_EQ(1u, slot.busy);
    EXPECT_EQ(-18, slot.vfReg);
    EXPECT_EQ(0u, slot.vfFields);
    EXPECT_EQ(77u, slot.issueCycle);
    // Three cycles from the issue to the flags, which is why the scenarios see an entry issued at
    // 10 publish at 13.
    EXPECT_EQ(3u, slot.latency);
    EXPECT_EQ(0x1234u, slot.macFlags);
    EXPECT_EQ(0x0c1u, slot.statusFlags);
    EXPECT_EQ(0xabcdefu, slot.clipFlags);
}

// With all eight slots in flight the one issued first completes, as a stall would complete it,
// and takes the new entry; nothing past the eight slots is written.
TEST(VuPipelines, AFullPipelineCompletesItsOldestEntryToMakeRoom)
{
    std::memset(&VU0, 0, sizeof(VU0));
    // Issue cycles fall as slot numbers rise, from 20 in slot 0 to 13 in slot 7. Picking the
    // victim by slot number would take slot 0 and publish 0x100 instead of 0x107.
    for (u32 slot = 0; slot < 8; ++slot) {
        VU0.cycleCount = 20 - slot; // slot 7 is the oldest
        VU0.nextMacFlags = 0x100 + slot;
        VU0.nextStatusFlags = 0x200 + slot;
        VU0.nextClipFlags = 0x300 + slot;
        vuFmacIssue(VU0, 1 + slot, XYZW);
    }
    VuFdivSlot fdivBefore;
    // A recognisable fill, so that a write running on into this slot shows up in the memcmp at the
    // end.
    std::memset(&VU0.fdivPipe, 0xee, sizeof(VU0.fdivPipe));
    std::memcpy(&fdivBefore, &VU0.fdivPipe, sizeof(fdivBefore));

    // At 21 the entries in slots 2 to 7, issued at 18 to 13, are all past their three cycles, yet
    // only slot 7 may be completed: an issue makes room for one entry and does not run the general
    // test.
    VU0.cycleCount = 21;
    VU0.nextMacFlags = 0x999;
    vuFmacIssue(VU0, 30, Y);
    // The published words come from the slot, not from the working words, where MAC is already
    // 0x999.
    EXPECT_EQ(0x107u, VU0.VI[REG_MAC].UL);
    EXPECT_EQ(0x207u, VU0.VI[REG_STATUS].UL);
    EXPECT_EQ(0x307u, VU0.VI[REG_CLIP].UL);
    EXPECT_EQ(30, VU0.fmacPipe[7].vfReg);
    EXPECT_EQ(21u, VU0.fmacPipe[7].issueCycle);
    EXPECT_EQ(0x999u, VU0.fmacPipe[7].macFlags);
    // Slot 7 is busy again with the new entry, and the other seven have not been released.
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(1u, VU0.fmacPipe[slot].busy) << slot;
    EXPECT_EQ(1, VU0.fmacPipe[0].vfReg) << "the others stay";
    EXPECT_EQ(0, std::memcmp(&fdivBefore, &VU0.fdivPipe, sizeof(fdivBefore)));
    EXPECT_EQ(21u, VU0.cycleCount) << "making room takes no time";
}

} // namespace
