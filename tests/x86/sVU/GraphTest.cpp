// The block graph worked out by hand: block ranges, types, cycles and children, the records with
// their issue cycles, types and parents; the pipeline model's stalls and marks; the delay writer;
// liveness and the trimming of flag write-backs.
#include <algorithm>

#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

struct Rec {
    s32 cycle;
    u16 type;
    s32 parentPc;
};

struct Golden {
    u16 start, end, type;
    s32 cycles;
    std::vector<u16> children; // by start
    std::vector<Rec> records;
};

const u16 status = svuStatusWrite, mac = svuMacWrite;

std::vector<u16> childStarts(const SvuBlock* b)
{
    std::vector<u16> starts;
    for (const SvuBlock* c : b->children)
        starts.push_back(c->start);
    return starts;
}

void expectGraph(const std::vector<Golden>& want, bool recordsToo = true)
{
    ASSERT_EQ(want.size(), svuBlocks.size());
    for (const Golden& g : want) {
        auto it = std::find_if(svuBlocks.begin(), svuBlocks.end(),
                               [&](const SvuBlock* b) { return b->start == g.start; });
        ASSERT_NE(svuBlocks.end(), it) << "no block at " << g.start;
        const SvuBlock* b = *it;
        SCOPED_TRACE("block at " + std::to_string(g.start));
        EXPECT_EQ(g.end, b->end);
        EXPECT_EQ(g.type, b->type & 0x3f);
        EXPECT_EQ(g.cycles, b->cycles);
        EXPECT_EQ(g.children, childStarts(b));
        if (!recordsToo) continue;
        ASSERT_EQ(g.records.size(), b->instrs.size());
        for (size_t i = 0; i < g.records.size(); ++i) {
            EXPECT_EQ(g.records[i].cycle, b->instrs[i]->cycle) << "record " << i;
            EXPECT_EQ(g.records[i].type, b->instrs[i]->type) << "record " << i;
            EXPECT_EQ(g.records[i].parentPc, b->instrs[i]->parentPc) << "record " << i;
        }
    }
}

u32 br(const char* name, s32 offset, u32 is = 1, u32 it = 2)
{
    return lower(name, {0, it, is, 0, offset});
}

const Rec real0{0, 0, -1}, real1{1, 0, -1}, real2{2, 0, -1}, real3{3, 0, -1};
const Rec delay(s32 cycle)
{
    return {cycle, svuDelaySlot, -1};
}
const Rec plain(s32 cycle)
{
    return {cycle, svuPlain, -1};
}

class SvuGraph : public SvuFixture
{
protected:
    void TearDown() override
    {
        svuDeleteBlocks();
        SvuFixture::TearDown();
    }
};

TEST_F(SvuGraph, AnEndOnPairZeroIsOneBlockThatEndsTheProgram)
{
    program(1, 0, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    svuBuildGraph(1, 0);
    expectGraph({{0, 16, 0x07, 2, {}, {real0, {1, svuDelaySlot, -1}, plain(2)}}});
}

TEST_F(SvuGraph, ABackwardBranchIntoItsOwnBlockSplitsIt)
{
    // 16: IBNE back to 8. The split point's real predecessor issued one cycle before it:
    // N.cycles = 4 + 1 - 1, the old block keeps 1.
    program(1, 0,
            {pair(lnop(), unop()), pair(lnop(), unop()), pair(br("IBNE", -2), unop()), pair(lnop(), unop()),
             pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    svuBuildGraph(1, 0);
    expectGraph({{0, 8, 0x02, 1, {8}, {real0}},
                 {8, 32, 0x00, 4, {8, 32}, {real0, real1, delay(2)}},
                 {32, 48, 0x05, 2, {}, {real0, delay(1), plain(2)}}});
}

TEST_F(SvuGraph, AConditionalBranchWithBInItsDelaySlotHasNoFallThrough)
{
    // IBNE to 24; in its slot B to 16 + 4 * 8 = 48.
    program(1, 0,
            {pair(br("IBNE", 2), unop()), pair(br("B", 4, 0, 0), unop()), pair(lnop(), unop(), eBit),
             pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    program(1, 48, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    svuBuildGraph(1, 0);
    expectGraph({{0, 16, 0x02, 2, {24, 48}, {real0, delay(1)}},
                 {24, 48, 0x05, 3, {}, {real0, real1, delay(2), plain(3)}},
                 {48, 64, 0x05, 2, {}, {real0, delay(1), plain(2)}}});
}

TEST_F(SvuGraph, AnEndInADelaySlotEndsTheProgramWithoutChildren)
{
    program(1, 0, {pair(br("B", 2, 0, 0), unop()), pair(lnop(), unop(), eBit)});
    svuBuildGraph(1, 0);
    expectGraph({{0, 16, 0x07, 2, {}, {real0, delay(1), plain(2)}}});
}

TEST_F(SvuGraph, AFlagWriteBackDuePastTheEndGoesToTheChildrenOrBecomesAPlaceholder)
{
    const u32 add = upper("ADD", {XYZW, 3, 2, 1});
    // The ADD issues at 0 in a block of two cycles: its flags are due at 4.
    struct Row {
        const char* what;
        u32 branchWord;
        bool handedOn;
    };
    const Row rows[] = {
        {"B", br("B", 2, 0, 0), true},
        {"BAL", br("BAL", 2, 0, 3), true},
        {"IBEQ", br("IBEQ", 2), true},
        {"JR", lower("JR", {0, 0, 1}), false},
        {"JALR", lower("JALR", {0, 3, 1}), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        wipe(1);
        program(1, 0, {pair(r.branchWord, add), pair(lnop(), unop())});
        // The target (and fall-through) 24: three pairs, the third at cycle 2.
        program(1, 16,
                {pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop()),
                 pair(lnop(), unop(), eBit), pair(lnop(), unop())});
        svuBuildGraph(1, 0);
        const SvuBlock* first = svuBlocks.front();
        if (r.handedOn) {
            EXPECT_EQ(svuFlagSensitive, first->type & svuFlagSensitive);
            const SvuBlock* child = first->children.front();
            ASSERT_LE(3u, child->instrs.size());
            // Before the record that issues at 2 (the third pair): the write-back's cycle 2.
            const SvuInstr* p = child->instrs[2];
            EXPECT_TRUE(p->IsPlaceholder());
            EXPECT_EQ(0, p->parentPc);
        } else {
            const SvuInstr* last = first->instrs.back();
            EXPECT_EQ(svuPlain, last->type) << "the jump's plain placeholder ends the block";
            bool found = false;
            for (const SvuInstr* in : first->instrs)
                found |= in->IsPlaceholder() && in->parentPc == 0 && in->cycle == 2;
            EXPECT_TRUE(found) << "the write-back stays in the block";
        }
    }
    // An end keeps it as a placeholder.
    {
        wipe(1);
        program(1, 0, {pair(lnop(), add, eBit), pair(lnop(), unop())});
        svuBuildGraph(1, 0);
        bool found = false;
        for (const SvuInstr* in : svuBlocks.front()->instrs)
            found |= in->IsPlaceholder() && in->parentPc == 0 && (in->type & (status | mac));
        EXPECT_TRUE(found) << "E";
        svuDeleteBlocks();
    }
    // So does a fall-through: 24 branches back to 8, whose block falls into the one at 24.
    {
        wipe(1);
        program(1, 8,
                {pair(lnop(), add), pair(lnop(), unop()), pair(br("IBEQ", -3, 0, 0), unop()),
                 pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
        svuBuildGraph(1, 24);
        auto it =
            std::find_if(svuBlocks.begin(), svuBlocks.end(), [](const SvuBlock* b) { return b->start == 8; });
        ASSERT_NE(svuBlocks.end(), it);
        EXPECT_EQ(std::vector<u16>{24}, childStarts(*it));
        bool found = false;
        for (const SvuInstr* in : (*it)->instrs)
            found |=
                in->IsPlaceholder() && in->parentPc == 8 && (in->type & (status | mac)) && in->cycle == 2;
        EXPECT_TRUE(found) << "fall-through";
        svuDeleteBlocks();
    }
}

TEST_F(SvuGraph, AnIBitPairHasNoLowerAnalysis)
{
    // The lower word would be IADDIU VI1, VI2, 1 without the I bit.
    program(1, 0,
            {pair(lower("IADDIU", {0, 1, 2, 0, 1}), upper("ADDi", {XYZW, 0, 2, 1}), iBit | eBit),
             pair(lnop(), unop())});
    svuBuildGraph(1, 0);
    const SvuInstr* first = svuBlocks.front()->instrs.front();
    EXPECT_EQ(UnitNone, first->regs[0].unit);
    EXPECT_EQ(0u, first->regs[0].viDest);
    EXPECT_EQ(UnitFmac, first->regs[1].unit);
}

TEST_F(SvuGraph, TheLengthLimitCutsVu1BlocksAndTheEndOfMemoryEndsVu0Programs)
{
    for (int unit = 0; unit < 2; ++unit) {
        wipe(unit);
        for (u32 at = 0; at < VuTestProgram::microSize[unit]; at += 8)
            VuTestProgram::put(unit, at, lnop(), unop());
        ConsoleRecorder::Get().Clear();
        svuBuildGraph(unit, 0);
        ASSERT_EQ(1u, svuBlocks.size());
        const SvuBlock* b = svuBlocks.front();
        EXPECT_TRUE(saw(L"inf vu0 prog 0")) << "no branch and no end before the end of memory";
        if (unit) {
            // 1946 pairs, then the cut.
            EXPECT_EQ(1946 * 8, b->end);
            EXPECT_EQ(1946, b->cycles);
            EXPECT_TRUE(b->children.empty());
            EXPECT_TRUE(saw(L"VuRec base block doesn't terminate!"));
        } else {
            // The limit of 514 lies past VU0's 512 pairs.
            EXPECT_EQ(0x1000, b->end);
            EXPECT_EQ(0x05, b->type & 0x05);
            EXPECT_FALSE(saw(L"VuRec base block doesn't terminate!"));
        }
        svuDeleteBlocks();
    }
}

// ---------------------------------------------------------------------------------------
// Analysis

std::vector<s32> issueCycles()
{
    std::vector<s32> cycles;
    for (const SvuInstr* in : svuBlocks.front()->instrs)
        if (!in->IsPlaceholder()) cycles.push_back(in->cycle);
    return cycles;
}

TEST_F(SvuGraph, ReadsStallOnFmacResultsByComponentAndOnFdivAndEfuUnits)
{
    const u32 addx = upper("ADDx", {X, 3, 2, 1}); // VF1.x = VF2.x + VF3.x
    struct Row {
        const char* what;
        std::vector<Pair> pairs;
        std::vector<s32> cycles; // by hand
    };
    const u32 div = lower("DIV", {select(fx, fx), 2, 1});
    const u32 esqrt = lower("ESQRT", {select(fx), 0, 1});
    const Row rows[] = {
        // The result is visible four cycles after issue: the reader waits three.
        {"VF1.x read",
         {pair(lnop(), addx), pair(lnop(), upper("ADD", {X, 4, 1, 5}), eBit), pair(lnop(), unop())},
         {0, 4, 5}},
        {"VF1.y read",
         {pair(lnop(), addx), pair(lnop(), upper("ADD", {Y, 4, 1, 5}), eBit), pair(lnop(), unop())},
         {0, 1, 2}},
        // The second DIV waits for the unit: start 0 + length 6 + 1.
        {"DIV, DIV", {pair(div, unop()), pair(div, unop(), eBit), pair(lnop(), unop())}, {0, 7, 8}},
        // ESQRT's unit is busy for its length 11: the next starts at 0 + 11.
        {"ESQRT, ESQRT", {pair(esqrt, unop()), pair(esqrt, unop(), eBit), pair(lnop(), unop())}, {0, 11, 12}},
        // IADDIU has no latency: IBNE issues right after it.
        {"IADDIU, IBNE",
         {pair(lower("IADDIU", {0, 1, 0, 0, 5}), unop()), pair(br("IBNE", 1), unop()),
          pair(lnop(), unop(), eBit), pair(lnop(), unop())},
         {0, 1, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        wipe(1);
        svu(1).Reset();
        program(1, 0, r.pairs);
        svuBuildGraph(1, 0);
        std::vector<s32> got = issueCycles();
        got.resize(r.cycles.size());
        EXPECT_EQ(r.cycles, got);
        svuDeleteBlocks();
    }
}

TEST_F(SvuGraph, AnIaluWriterJustBeforeABranchHandsItsOldValueToTheBranch)
{
    program(1, 0,
            {pair(lower("IADDIU", {0, 1, 0, 0, 5}), unop()), pair(br("IBNE", 1, 1, 2), unop()),
             pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    svuBuildGraph(1, 0);
    const SvuBlock* b = svuBlocks.front();
    EXPECT_EQ(svuBranchWriter, b->instrs[0]->type & svuBranchWriter);
    EXPECT_EQ(1, b->instrs[0]->cachedVi);
    EXPECT_EQ(1, b->instrs[1]->cachedVi);
}

TEST_F(SvuGraph, FlagMarksCoverEveryUpperOpExceptMaxMiniConversionsAbsClipAndNop)
{
    const std::vector<std::string> quiet = {"MAXx",   "MAXy",   "MAXz",   "MAXw",   "MINIx", "MINIy",
                                            "MINIz",  "MINIw",  "MAXi",   "MINIi",  "MAX",   "MINI",
                                            "ITOF0",  "ITOF4",  "ITOF12", "ITOF15", "FTOI0", "FTOI4",
                                            "FTOI12", "FTOI15", "ABS",    "CLIP",   "NOP"};
    for (const Row& row : upperRows) {
        const bool writes = std::find(quiet.begin(), quiet.end(), row.name) == quiet.end();
        wipe(1);
        svu(1).Reset();
        // The extended rows keep bits 6-10 for their opcode.
        const u32 fd = row.base >= 0x3c ? 0 : 1;
        program(1, 0, {pair(lnop(), upper(row.name, {XYZW, 3, 2, fd}), eBit), pair(lnop(), unop())});
        svuBuildGraph(1, 0);
        const SvuInstr* first = svuBlocks.front()->instrs.front();
        EXPECT_EQ(writes ? svuMarkWrites : 0, first->statusMark & svuMarkWrites)
            << row.name << " " << row.base;
        EXPECT_EQ(writes ? svuMarkWrites : 0, first->macMark & svuMarkWrites) << row.name;
        svuDeleteBlocks();
    }
}

TEST_F(SvuGraph, QAndPProducersCarryTheirWaitIndexesAndWaitCycles)
{
    struct Row {
        const char* name;
        bool q;
        u16 index, wait;
    };
    const Row rows[] = {
        {"DIV", true, 0, 6},     {"SQRT", true, 0, 6},      {"RSQRT", true, 1, 12},
        {"EATAN", false, 0, 53}, {"EATANxy", false, 0, 53}, {"EATANxz", false, 0, 53},
        {"EEXP", false, 1, 43},  {"ESIN", false, 2, 28},    {"ERLENG", false, 3, 23},
        {"ELENG", false, 4, 17}, {"ERSADD", false, 4, 17},  {"ERSQRT", false, 4, 17},
        {"ERCPR", false, 5, 11}, {"ESQRT", false, 5, 11},   {"ESUM", false, 5, 11},
        {"ESADD", false, 6, 10},
    };
    for (const Row& r : rows) {
        wipe(1);
        svu(1).Reset();
        program(1, 0, {pair(lower(r.name, {XYZW, 2, 1}), unop(), eBit), pair(lnop(), unop())});
        svuBuildGraph(1, 0);
        const SvuInstr* first = svuBlocks.front()->instrs.front();
        EXPECT_EQ(svuMarkWrites, (r.q ? first->qMark : first->pMark) & svuMarkWrites) << r.name;
        EXPECT_EQ(r.index, first->waitIndex) << r.name;
        EXPECT_EQ(r.wait + 1, first->qpWaitCycles) << r.name;
        svuDeleteBlocks();
    }
}

// A record of the test's own: the lower half's unit, VI writes and reads, issue cycle.
SvuInstr* rec(VuUnit unit, u32 viDest, u32 viSrc, s32 cycle)
{
    SvuInstr* in = new SvuInstr;
    in->regs[0].unit = unit;
    in->regs[0].viDest = viDest;
    in->regs[0].viSrc = viSrc;
    in->cycle = cycle;
    return in;
}

TEST_F(SvuGraph, TheDelayWriterSearchStopsAtEachOfItsRules)
{
    const u32 vi1 = 1u << 1, vi2 = 1u << 2, status = 1u << 16;
    struct Row {
        const char* why;
        std::vector<SvuInstr*> before; // oldest first
        int found;                     // index into before, -1 for none
    };
    // The branch reads VI1 and issues at cycle 10.
    std::vector<Row> rows = {
        {"one writer of VI1 just before", {rec(UnitIalu, vi1, 0, 9)}, 0},
        {"not exactly one cycle before", {rec(UnitIalu, vi1, 0, 8)}, -1},
        {"an FDIV op", {rec(UnitFdiv, vi1, 0, 9)}, -1},
        {"writes nothing the branch reads", {rec(UnitIalu, vi2, 0, 9)}, -1},
        {"reads a flag", {rec(UnitIalu, vi1, status, 9)}, -1},
        {"two writers: the earlier one", {rec(UnitIalu, vi1, 0, 8), rec(UnitFmac, vi1, vi1, 9)}, 0},
        // The one before reads nothing where the branch reads VI1, which the earlier one writes.
        {"the earlier one writes a read that differs",
         {rec(UnitIalu, vi1, 0, 8), rec(UnitFmac, vi1, 0, 9)},
         1},
        // The one before reads VI2 where the branch does not, and the earlier one writes VI2.
        {"the reads differ in what it writes",
         {rec(UnitIalu, vi1 | vi2, 0, 8), rec(UnitIalu, vi1, vi2, 9)},
         1},
    };
    for (Row& r : rows) {
        SvuBlock block;
        for (SvuInstr* in : r.before)
            block.instrs.push_back(in);
        block.instrs.push_back(rec(UnitBranch, 0, vi1, 10));
        SvuInstr* got = svuFindDelayWriter(&block, block.instrs.size() - 1);
        EXPECT_EQ(r.found < 0 ? nullptr : r.before[r.found], got) << r.why;
    }
}

TEST_F(SvuGraph, LivenessFlowsBackThroughThreeBlocksToAFixedPoint)
{
    // A → B → C → B: A writes VI1 fully; B reads VI1 and writes VI2; C reads VI2 and VF3.
    SvuBlock a, b, c;
    SvuInstr* aw = rec(UnitIalu, 1u << 1, 0, 0);
    SvuInstr* br1 = rec(UnitIalu, 1u << 2, 1u << 1, 0);
    SvuInstr* cr = rec(UnitIalu, 0, 1u << 2, 0);
    cr->regs[1].vfSrc0 = 3;
    a.instrs = {aw};
    b.instrs = {br1};
    c.instrs = {cr};
    a.children = {&b};
    b.children = {&c};
    c.children = {&b};
    svuBlocks = {&a, &b, &c};
    for (SvuBlock* block : svuBlocks)
        svuInitLiveness(block);
    svuLiveness();
    // By hand: C needs VI2 and VF3 (and what B needs after it, VI1); B needs VI1 and, through
    // C, VF3 (its VI2 write kills VI2); A writes VI1, so before A only VF3 is live.
    EXPECT_EQ((1u << 2) | (1u << 1), cr->live[0] & 0xffff);
    EXPECT_EQ(1u << 3, cr->live[1]);
    EXPECT_EQ(1u << 1, br1->live[0] & 0xffff);
    EXPECT_EQ(1u << 3, br1->live[1]);
    EXPECT_EQ(0u, aw->live[0] & 0xffff);
    EXPECT_EQ(1u << 3, aw->live[1]);
    svuBlocks.clear();
    for (SvuInstr* in : {aw, br1, cr})
        delete in;
    a.instrs.clear();
    b.instrs.clear();
    c.instrs.clear();
}

TEST_F(SvuGraph, TrimmingKeepsTheFlagsOfAnOpThatExistsOnlyForThem)
{
    for (u32 dest : {0u, 3u}) {
        wipe(1);
        svu(1).Reset();
        // The first ADD's flags are due at 4, the second's at 5, before anything reads them: the
        // first ones are dead.
        program(1, 0,
                {pair(lnop(), upper("ADD", {XYZW, 2, 1, dest})), pair(lnop(), upper("ADD", {XYZW, 4, 2, 1})),
                 pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit),
                 pair(lnop(), unop())});
        svuBuildGraph(1, 0);
        bool firstsStatus = false;
        for (const SvuInstr* in : svuBlocks.front()->instrs)
            firstsStatus |= in->parentPc == 0 && (in->type & svuStatusWrite);
        EXPECT_EQ(dest == 0, firstsStatus) << "ADD into VF" << dest;
        svuDeleteBlocks();
    }
}
} // namespace
