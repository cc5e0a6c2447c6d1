// The VU cycles each engine charges for a few short programs, worked out by hand from the engines'
// timing rules: the interpreter's pipelines (a pair a cycle, an FMAC-unit read of a VF still in
// flight waits to issue + 4, WAITQ runs at the DIV's issue + 6, the end drains the pipelines one
// cycle a pass), microVU's latency counters (a VF result 4, Q 7, a pair 1 + its stall) and
// superVU's build-time pipelines (a VF visible at issue + 4, the FDIV wait to issue + 6 + 1, an
// IALU result at issue + latency + 1, block cycles summed as the blocks run, and a WAITP in its
// producer's block adding the P's ready cycle to the run). Where the counts part, the row says
// why.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MicroVuTestSupport.h"
#include "bench/VuTransformKernel.h"
#include "core/mtvu/Vu1Worker.h"
#include "tests/core/vu/VuAssembler.h"
#include "tests/core/vu/VuTestProgram.h"
#include "x86/sVU/SuperVuProvider.h"

namespace
{
using namespace VuAsm;

u32 unop()
{
    return upper("NOP");
}
Pair nopPair(u32 flags = 0)
{
    return pair(lowerNop(), unop(), flags);
}

struct CycleRow {
    const char* what;
    std::vector<Pair> program;
    // The kernel rows: vertices to transform, 0 for the plain rows (VU0 and VU1).
    u32 vertices;
    struct {
        u32 interpreter, microVu, superVu;
    } cycles;
    const char* why;
};

std::vector<Pair> kernel()
{
    std::vector<Pair> pairs = vuTransformLoop();
    pairs.push_back(nopPair(eBit));
    pairs.push_back(nopPair());
    return pairs;
}

const std::vector<CycleRow>& rows()
{
    static const std::vector<CycleRow> table = {
        {"straight: ADD VF1, then MUL VF4 = VF1 * VF1, then the end",
         {pair(lowerNop(), upper("ADD", {XYZW, 3, 2, 1})), pair(lowerNop(), upper("MUL", {XYZW, 1, 1, 4})),
          nopPair(eBit), nopPair()},
         0,
         {12, 7, 7},
         "the MUL issues at cycle 4 on every engine (3 cycles of stall); the interpreter's end then "
         "drains the FMAC slots of cycles 4, 5 and 6 in five passes, the recompilers charge no drain"},
        {"branch: VI1 = 2, a loop of ISUBIU, NOP, IBNE back and its delay slot, then the end",
         {pair(lowerImmediate("IADDIU", 1, 0, 2), unop()), pair(lowerImmediate("ISUBIU", 1, 1, 1), unop()),
          nopPair(), pair(lowerImmediate("IBNE", 1, 0, -3), unop()), nopPair(), nopPair(eBit), nopPair()},
         0,
         {16, 11, 13},
         "11 pairs and no stall; the interpreter adds its five-pass drain; superVU splits the first "
         "block at the branch target and gives the part from the target the cycle of the pair before "
         "the split once more, so each of its two runs counts 5 cycles for 4 pairs"},
        {"FDIV: DIV Q = VF1.x / VF2.x, WAITQ, MULq VF3 = VF4 * Q, then the end",
         {pair(lower("DIV", {select(fx, fx), 2, 1}), unop()), pair(lower("WAITQ"), unop()),
          pair(lowerNop(), upper("MULq", {XYZW, 0, 4, 3})), nopPair(eBit), nopPair()},
         0,
         {15, 11, 11},
         "the interpreter's WAITQ runs in the cycle the DIV's Q is published (issue + 6), the "
         "recompilers' WAITQ one cycle later (microVU's Q latency 7, superVU's FDIV wait to issue + "
         "6 + 1); the interpreter adds its five-pass drain"},
        {"EFU: ESADD P = VF1, WAITP, MFP VF3 = P, then the end",
         {pair(lower("ESADD", {XYZW, 0, 1}), unop()), pair(lower("WAITP"), unop()),
          pair(lower("MFP", {XYZW, 3}), unop()), nopPair(eBit), nopPair()},
         0,
         {19, 14, 25},
         "every engine's WAITP ends at the ESADD's issue + 10 (the interpreter's latency 10, microVU's "
         "P latency 11 waited for less one, superVU's EFU wait to issue + 10), 14 cycles of pairs; the "
         "interpreter adds its five-pass drain; superVU's WAITP in the block of its ESADD also adds the "
         "cycle the P is ready at (issue 0 + wait 10 + 1) to the run, over the block's 14"},
        {"integer latency: ILW VI1, then IADD VI2 = VI1 + VI1, then the end",
         {pair(lowerImmediate("ILW", 1, 0, 0), unop()),
          pair(lower("IADD", {.ft = 1, .fs = 1, .fd = 2}), unop()), nopPair(eBit), nopPair()},
         0,
         {9, 7, 7},
         "the recompilers stall the IADD 3 cycles for the loaded VI1 (microVU's latency 4, superVU's "
         "IALU entry of 3 + 1); the interpreter models no integer latency, and drains the FMAC slots "
         "of its last two pairs in five passes"},
        {"vu-bench's transform kernel, one vertex",
         kernel(),
         1,
         {31, 30, 30},
         "24 cycles a vertex on the interpreter, 28 on the recompilers (below); 7 and 2 for the end"},
        {"vu-bench's transform kernel, three vertices",
         kernel(),
         3,
         {79, 86, 86},
         "a vertex costs the interpreter 24 cycles and the recompilers 28: the DIV reads VF9.w one "
         "pair after MADDw writes it, which stalls the recompilers 3 cycles while the interpreter "
         "lets an FDIV-unit op read a VF in flight, and the WAITQ costs the recompilers one cycle "
         "more; 4096 vertices make the 114,690 against 98,311 of vu-bench"},
    };
    return table;
}

// The kernel's registers as vu-bench sets them: the matrix in VF04-VF07, the input at
// quadwords 0-511, VI03 counting the vertices.
void prepareKernel(u32 vertices)
{
    VuCoreState& vu = VU1;
    for (u32 v = 0; v < 512; ++v)
        for (int lane = 0; lane < 4; ++lane) {
            const float f = vuTransformInput(v, lane);
            std::memcpy(vu.dataMem + v * 16 + lane * 4, &f, 4);
        }
    for (int c = 0; c < 4; ++c)
        std::memcpy(&vu.VF[4 + c], vuTransformMatrix[c], 16);
    vu.VI[1].UL = 0;
    vu.VI[2].UL = 512;
    vu.VI[3].UL = vertices;
    vu.VI[4].UL = 511;
    vu.VI[5].UL = 512;
}

// Sources for the plain rows that keep every result finite.
void preparePlain(int unit)
{
    VuCoreState& vu = VuTestProgram::unitState(unit);
    for (int reg = 1; reg < 8; ++reg)
        for (int lane = 0; lane < 4; ++lane)
            vu.VF[reg].F[lane] = static_cast<float>(reg + lane);
}

class VuEngineCycles : public MicroVuEnginesTest
{
protected:
    void SetUp() override
    {
        VuTestProgram::attachBoth();
        mtvuWaitIdleHook = [] {};
        MicroVuEnginesTest::SetUp();
        for (VuCpuProvider* p : {static_cast<VuCpuProvider*>(&svu0), static_cast<VuCpuProvider*>(&svu1)}) {
            p->Reserve();
            p->Reset();
        }
    }
    void TearDown() override
    {
        svu0.Shutdown();
        svu1.Shutdown();
        MicroVuEnginesTest::TearDown();
        mtvuWaitIdleHook = nullptr;
        VuTestProgram::detach(0);
        VuTestProgram::detach(1);
    }

    VuCpuProvider& SuperVu(int unit) { return unit ? static_cast<VuCpuProvider&>(svu1) : svu0; }

    // The row's program from a fresh unit at pair 0, run to its end; the cycles it charged.
    u32 Cycles(int unit, VuCpuProvider& engine, const CycleRow& row)
    {
        VuTestProgram::attach(unit);
        u32 at = 0;
        for (const Pair& p : row.program) {
            VuTestProgram::put(unit, at, p.lower, p.upper);
            at += 8;
        }
        if (row.vertices)
            prepareKernel(row.vertices);
        else
            preparePlain(unit);
        engine.Clear(0, VuTestProgram::microSize[unit]);
        VuCoreState& vu = VuTestProgram::unitState(unit);
        const u32 before = vu.cycleCount;
        vu.VI[REG_TPC].UL = 0;
        vpuStat() |= engine.RunningBit();
        for (int i = 0; i < 4 && engine.Running(); ++i)
            engine.Execute(3000000);
        EXPECT_FALSE(engine.Running()) << row.what << ": the program ended on " << engine.ShortName();
        if (row.vertices) {
            EXPECT_EQ(0u, vu.VI[3].UL) << row.what << ": every vertex on " << engine.ShortName();
        }
        return vu.cycleCount - before;
    }

    SuperVu0Provider svu0;
    SuperVu1Provider svu1;
};

TEST_F(VuEngineCycles, EachEngineChargesTheHandWorkedCycles)
{
    for (const CycleRow& row : rows())
        for (int unit : {0, 1}) {
            if (row.vertices && unit == 0) continue; // the kernel addresses VU1's data memory
            SCOPED_TRACE(std::string(row.what) + " on VU" + std::to_string(unit) + ": " + row.why);
            EXPECT_EQ(row.cycles.interpreter, Cycles(unit, Interpreter(unit), row)) << "interpreter";
            EXPECT_EQ(row.cycles.microVu, Cycles(unit, Recompiler(unit), row)) << "microVU";
            EXPECT_EQ(row.cycles.superVu, Cycles(unit, SuperVu(unit), row)) << "superVU";
        }
}

} // namespace
