// Whole micro programs through the VU recompiler on both units: their final state against the VU
// interpreter's on the same start, the program end (TPC, busy bit, the flags written back), the
// I-bit store, blocks that start with an illegal op or run off the end of micro memory, the run
// budget with its resumable stop, and the run cut when the code cache or the record memory is
// used up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "MicroVuTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "SystemBase/CodeCacheReserve.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/base/EeHwRegImage.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "core/vu/VuCore.h"
#include "tests/core/StateStreams.h"
#include "tests/core/vu/VuAssembler.h"
#include "tests/core/vu/VuTestProgram.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/microVU/MicroVuUnit.h"

namespace
{
using VuAsm::Operands;
using VuAsm::Pair;

MicroVuUnit& unitRecord(int index)
{
    return index ? mvuUnit1 : mvuUnit0;
}

u32 nop()
{
    return VuAsm::upper("NOP");
}

void expectSame(const MicroVuSnapshot& oracle, const MicroVuSnapshot& got, const std::string& what)
{
    for (int i = 0; i < 32; ++i)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(oracle.VF[i].UL[lane], got.VF[i].UL[lane]) << what << ": VF" << i << " lane " << lane;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(oracle.VI[i], got.VI[i]) << what << ": VI" << i;
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(oracle.ACC.UL[lane], got.ACC.UL[lane]) << what << ": ACC lane " << lane;
    EXPECT_EQ(oracle.I, got.I) << what << ": I";
    EXPECT_EQ(oracle.Q, got.Q) << what << ": Q";
    EXPECT_EQ(oracle.R, got.R) << what << ": R";
    EXPECT_EQ(oracle.clip, got.clip) << what << ": clip";
    EXPECT_EQ(oracle.tpc, got.tpc) << what << ": TPC";
    EXPECT_EQ(oracle.vpuStat, got.vpuStat) << what << ": VPU_STAT";
    EXPECT_TRUE(oracle.data == got.data) << what << ": data memory";
    EXPECT_TRUE(oracle.micro == got.micro) << what << ": micro memory";
}

// Both units attached to the test memories; the VU1 thread's idle wait does nothing.
class MicroVuProgramTest : public MicroVuEnginesTest
{
public:
    void SetUp() override
    {
        VuTestProgram::attachBoth();
        mtvuWaitIdleHook = [] {};
        MicroVuEnginesTest::SetUp();
    }
    void TearDown() override
    {
        MicroVuEnginesTest::TearDown();
        mtvuWaitIdleHook = nullptr;
        VuTestProgram::detach(0);
        VuTestProgram::detach(1);
    }

    static void Load(int unit, const std::vector<Pair>& pairs, u32 at = 0)
    {
        for (const Pair& p : pairs) {
            VuTestProgram::put(unit, at, p.lower, p.upper);
            at = (at + 8) & (VuTestProgram::microSize[unit] - 1);
        }
    }

    // Starts the unit at pc with the running bit and runs Execute until the program ends (at
    // most a few times).
    static void RunToEnd(VuCpuProvider& provider, u32 pc, s32 budget = 3000000)
    {
        VuTestProgram::unitState(provider.vuIndex).VI[REG_TPC].UL = pc;
        vpuStat() |= provider.RunningBit();
        for (int i = 0; i < 8 && provider.Running(); ++i)
            provider.Execute(budget);
    }

    // A fresh unit holding the program at 0, run on the recompiler from there.
    void RunFresh(int unit, const std::vector<Pair>& pairs)
    {
        VuTestProgram::attach(unit);
        Load(unit, pairs);
        Recompiler(unit).Clear(0, 0);
        RunToEnd(Recompiler(unit), 0);
    }

    // The program's run on the interpreter and on the recompiler, each from the state prepare
    // makes, compared.
    void Compare(int unit, const std::function<void()>& prepare, u32 pc, const std::string& what)
    {
        prepare();
        RunToEnd(Interpreter(unit), pc);
        const MicroVuSnapshot oracle = mvuTakeSnapshot(unit);
        EXPECT_EQ(0u, oracle.vpuStat & Interpreter(unit).RunningBit()) << what << ": the interpreter ended";
        prepare();
        Recompiler(unit).Clear(0, 0);
        RunToEnd(Recompiler(unit), pc);
        expectSame(oracle, mvuTakeSnapshot(unit), what + " on VU" + std::to_string(unit));
    }

    // program (its last pair a branch to pair 6), then the delay slot (VI2 += 1), an E-bit pair
    // that sets VI3 (reached when not taken), and pair 6 that sets VI4 (taken), run on the
    // unit's recompiler.
    void RunWithBranchTail(int unit, std::vector<Pair> program)
    {
        const u32 lowerNop = VuAsm::lowerNop(), upperNop = VuAsm::upper("NOP");
        const auto set = [](u32 it, u32 is, s32 imm) {
            Operands o;
            o.ft = it;
            o.fs = is;
            o.imm = imm;
            return VuAsm::lower("IADDIU", o);
        };
        for (const Pair& p : {Pair{set(2, 2, 1), upperNop}, Pair{set(3, 0, 1), upperNop | VuAsm::eBit},
                              Pair{lowerNop, upperNop}, Pair{lowerNop, upperNop},
                              Pair{set(4, 0, 1), upperNop | VuAsm::eBit}, Pair{lowerNop, upperNop}})
            program.push_back(p);
        Load(unit, program);
        Recompiler(unit).Clear(0, 0);
        RunToEnd(Recompiler(unit), 0);
    }

    static std::vector<RecordedLine> LinesWith(const ConsoleLineRecorder& lines, const std::wstring& part)
    {
        std::vector<RecordedLine> found;
        for (const RecordedLine& l : lines.Lines())
            if (l.text.find(part) != std::wstring::npos) found.push_back(l);
        return found;
    }
};

// Registers as a program finds them: VI1-15 and VF1-31 with distinct values.
void plantRegisters(int unit)
{
    VuCoreState& vu = VuTestProgram::unitState(unit);
    for (u32 i = 1; i < 16; ++i)
        vu.VI[i].UL = (0x1111 * i) & 0xFFFF;
    vu.VI[7].UL = 0xFFFF;
    for (u32 i = 1; i < 32; ++i)
        for (u32 lane = 0; lane < 4; ++lane)
            vu.VF[i].UL[lane] = 0x3F800000 + (i << 16) + (lane << 8);
}

Pair vi(const char* name, u32 dest, u32 s, u32 t, s32 imm = 0)
{
    Operands o;
    o.fd = dest;
    o.fs = s;
    o.ft = t;
    o.imm = imm;
    return {VuAsm::lower(name, o), nop()};
}
// The immediate forms name their destination in the it field.
Pair viImm(const char* name, u32 it, u32 is, s32 imm)
{
    Operands o;
    o.ft = it;
    o.fs = is;
    o.imm = imm;
    return {VuAsm::lower(name, o), nop()};
}
Pair withE(Pair p)
{
    p.upper |= VuAsm::eBit;
    return p;
}
Pair iPair(u32 value)
{
    return VuAsm::pair(value, nop(), VuAsm::iBit);
}
Pair nopPair()
{
    return {VuAsm::lowerNop(), nop()};
}

struct ProgramRow {
    const char* why;
    std::vector<Pair> pairs;
    bool anywhere = true; // false: it jumps to an absolute pair
};

// clang-format off
const ProgramRow programRows[] = {
    {"the seven VI operations in a chain, each reading the one before",
     {viImm("IADDIU", 1, 2, 0x7FFF), vi("IADD", 3, 1, 2), vi("ISUB", 4, 3, 7), vi("IAND", 5, 4, 6),
      vi("IOR", 6, 5, 1), viImm("IADDI", 8, 6, -1), withE(viImm("ISUBIU", 9, 8, 0x1234)), viImm("IADDIU", 10, 0, 5)}},
    {"sums wrap at 16 bits; VI0 stays 0 as a destination",
     {vi("IADD", 1, 7, 7), viImm("IADDIU", 2, 7, 1), viImm("ISUBIU", 3, 0, 1), vi("IADD", 0, 7, 7),
      viImm("IADDIU", 0, 7, 3), withE(nopPair()), nopPair()}},
    {"I-bit pairs store their lower word in I, the last one wins",
     {iPair(0x3F800000), vi("IADD", 1, 2, 3), iPair(0x40490FDB), withE(iPair(0xC2C80000)), nopPair()}},
    {"IADD vi0, vi0, vi0 does nothing, also in the E bit's delay slot",
     {vi("IADD", 0, 0, 0), viImm("IADDI", 1, 1, 1), withE(vi("IADD", 0, 0, 0)), vi("IADD", 0, 0, 0)}},
    {"the pair after the E bit runs; the one after that does not",
     {withE(viImm("IADDIU", 1, 1, 1)), viImm("IADDIU", 2, 2, 2), viImm("IADDIU", 3, 3, 3)}},
    {"FMAC ops beside VI ops and IADD vi0, vi0, vi0; an I-bit pair feeds MULi; results read at once stall",
     {{vi("IADD", 0, 0, 0).lower, VuAsm::upper("ADD", {VuAsm::XYZW, 2, 1, 10})},
      VuAsm::pair(0x40400000, VuAsm::upper("MUL", {VuAsm::XY, 4, 3, 11}), VuAsm::iBit),
      {viImm("IADDIU", 1, 1, 9).lower, VuAsm::upper("MULi", {VuAsm::XYZW, 0, 10, 12})},
      withE({vi("IADD", 0, 0, 0).lower, VuAsm::upper("SUB", {VuAsm::W, 1, 12, 13})}),
      {vi("IOR", 2, 1, 1).lower, VuAsm::upper("MAXx", {VuAsm::XYZ, 2, 12, 14})}}},
    {"I into VF through ADDi; DIV and WAITQ feed MULq, ESADD and WAITP feed MFP",
     {iPair(0x40C00000), {vi("IADD", 0, 0, 0).lower, VuAsm::upper("ADDi", {VuAsm::X, 0, 0, 5})},
      iPair(0x40400000), {vi("IADD", 0, 0, 0).lower, VuAsm::upper("ADDi", {VuAsm::X, 0, 0, 6})},
      iPair(0x40000000),
      {VuAsm::lower("DIV", {VuAsm::fx | VuAsm::fx << 2, 6, 5}), VuAsm::upper("ADDi", {VuAsm::XYZ, 0, 0, 9})},
      {VuAsm::lower("ESADD", {VuAsm::XYZ, 0, 9}), nop()},
      {VuAsm::lower("WAITQ"), VuAsm::upper("MULq", {VuAsm::XYZW, 0, 5, 7})},
      {VuAsm::lower("WAITP"), nop()},
      withE({VuAsm::lower("MFP", {VuAsm::XYZW, 10}), nop()}), vi("IADD", 0, 0, 0)}},
    {"a DIV still pending at the end lands in Q",
     {iPair(0x40C00000), {vi("IADD", 0, 0, 0).lower, VuAsm::upper("ADDi", {VuAsm::X, 0, 0, 5})},
      withE({VuAsm::lower("DIV", {VuAsm::fx | VuAsm::fx << 2, 5, 5}), nop()}), vi("IADD", 0, 0, 0)}},
    {"moves between VF and VI and through R, each result used by the next",
     {{VuAsm::lower("MOVE", {VuAsm::XYZW, 5, 1}), nop()}, {VuAsm::lower("MR32", {VuAsm::XYZW, 6, 5}), nop()},
      {VuAsm::lower("MTIR", {VuAsm::fy, 3, 6}), nop()}, {VuAsm::lower("MFIR", {10, 7, 3}), nop()},
      {VuAsm::lower("RINIT", {VuAsm::fx, 0, 2}), nop()}, {VuAsm::lower("RNEXT", {VuAsm::XYZW, 8}), nop()},
      {VuAsm::lower("RGET", {VuAsm::Y, 9}), nop()}, withE({VuAsm::lower("RXOR", {VuAsm::fw, 0, 3}), nop()}),
      {VuAsm::lower("RGET", {VuAsm::XYZW, 10}), nop()}}},
    {"loads and stores through VI bases that step, each result used by the next",
     {viImm("IADDIU", 1, 0, 5), {VuAsm::lower("LQ", {VuAsm::XYZW, 1, 1, 0, 2}), nop()},
      {VuAsm::lower("SQI", {VuAsm::XYZW, 1, 3}), nop()}, {VuAsm::lower("ILW", {VuAsm::Y, 2, 1, 0, -1}), nop()},
      {VuAsm::lower("ISW", {10, 2, 0, 0, 8}), VuAsm::upper("ADD", {VuAsm::XYZW, 1, 1, 4})},
      {VuAsm::lower("LQD", {VuAsm::XY, 5, 1}), nop()},
      withE({VuAsm::lower("SQ", {VuAsm::XYZW, 1, 4, 0, 0x10}), nop()}),
      {VuAsm::lower("ISWR", {VuAsm::W, 1, 3}), nop()}}},
    {"ISUB of one register is 0, IAND and IOR of one register keep it",
     {vi("ISUB", 1, 5, 5), vi("IAND", 2, 6, 6), withE(vi("IOR", 3, 7, 7)), nopPair()}},
};
// clang-format on

// Every row on both units from address 0 and from end - 8 x pairsBeforeEnd (the rows that jump
// to an absolute pair from 0 only), rounding to nearest as the interpreter does.
template <size_t N>
void compareRows(MicroVuProgramTest& test, const ProgramRow (&rows)[N], u32 pairsBeforeEnd)
{
    vuMxcsrActive.bitmask = 0x1F80;
    for (const ProgramRow& row : rows) {
        for (int unit = 0; unit < 2; ++unit) {
            for (u32 start : {0u, VuTestProgram::microSize[unit] - 8 * pairsBeforeEnd}) {
                if (start && !row.anywhere) continue;
                test.Compare(
                    unit,
                    [&] {
                        VuTestProgram::attach(unit);
                        plantRegisters(unit);
                        MicroVuProgramTest::Load(unit, row.pairs, start);
                    },
                    start, std::string(row.why) + " from " + std::to_string(start));
            }
        }
    }
}

// Straight programs also wrap around the end of micro memory.
TEST_F(MicroVuProgramTest, StraightProgramsEndAsOnTheInterpreter)
{
    compareRows(*this, programRows, 2);
}

// Flag reads four pairs or more after their writer, where the two agree: the non-sticky status
// bits (FSAND of Z/S/U/O, FSOR setting every other bit), the MAC flag and the clip flag.
// clang-format off
const ProgramRow flagRows[] = {
    {"FSAND and FSOR of the zero flags, then of the sign flags, and the MAC flag of each",
     {{VuAsm::lowerNop(), VuAsm::upper("SUB", {VuAsm::XYZW, 3, 1, 1})}, nopPair(), nopPair(), nopPair(),
      viImm("FSAND", 1, 0, 0x00F), viImm("FSOR", 2, 0, 0xFF0), viImm("FMAND", 3, 7, 0), viImm("FMOR", 4, 0, 0),
      {VuAsm::lowerNop(), VuAsm::upper("SUB", {VuAsm::X | VuAsm::Z, 4, 0, 1})}, nopPair(), nopPair(), nopPair(),
      viImm("FSAND", 5, 0, 0x003), viImm("FSOR", 6, 0, 0xFF2), viImm("FMEQ", 8, 7, 0), viImm("FMAND", 9, 7, 0),
      withE(viImm("FMEQ", 10, 0, 0)), nopPair()}},
    {"FCSET, then FCGET, FCAND, FCEQ and FCOR on it, each VI1 result copied on",
     {viImm("FCSET", 0, 0, 0xABCDEF), nopPair(), nopPair(), nopPair(), nopPair(),
      viImm("FCGET", 2, 0, 0), viImm("FCAND", 0, 0, 0x000F00), vi("IOR", 3, 1, 0),
      viImm("FCAND", 0, 0, 0x100010), vi("IOR", 4, 1, 0), viImm("FCEQ", 0, 0, 0xABCDEF), vi("IOR", 5, 1, 0),
      viImm("FCEQ", 0, 0, 0xABCDEE), vi("IOR", 6, 1, 0), viImm("FCOR", 0, 0, 0x543210), vi("IOR", 8, 1, 0),
      withE(viImm("FCOR", 0, 0, 0x543200)), nopPair()}},
    {"CLIP against a w lane, then FCAND and FCGET of its bits",
     {{VuAsm::lowerNop(), VuAsm::upper("CLIP", {VuAsm::XYZ, 9, 2})},
      {VuAsm::lowerNop(), VuAsm::upper("CLIP", {VuAsm::XYZ, 2, 9})}, nopPair(), nopPair(), nopPair(),
      viImm("FCGET", 2, 0, 0), viImm("FCAND", 0, 0, 0x00003F), vi("IOR", 3, 1, 0),
      withE(viImm("FCAND", 0, 0, 0x000FC0)), nopPair()}},
    {"a flag reader into VI0 changes nothing",
     {{VuAsm::lowerNop(), VuAsm::upper("SUB", {VuAsm::XYZW, 3, 1, 1})}, nopPair(), nopPair(), nopPair(),
      viImm("FSAND", 0, 0, 0xFFF), viImm("FMAND", 0, 7, 0), withE(viImm("FCGET", 0, 0, 0)), nopPair()}},
};
// clang-format on

TEST_F(MicroVuProgramTest, FlagReadsSeeTheirWritersAsOnTheInterpreter)
{
    compareRows(*this, flagRows, 3);
}

// An E bit on pair k: the delay slot runs, TPC is pair k + 2, the busy bit is clear, and the
// program was one block.

// A GIF packet at byte address at of VU1 data memory: a tag of `count` A+D quadwords with EOP, the
// data of quadword q being first + q; quadwords past the end of memory wrap to its start.
void putPacket(u32 at, u32 count, u32 first)
{
    const u32 tag[4] = {0x8000 | count, 0x10000000, 0xE, 0};
    std::memcpy(VuTestProgram::data[1] + at, tag, 16);
    for (u32 q = 0; q < count; ++q) {
        const u32 ad[4] = {first + q, 0, 0x7F, 0};
        std::memcpy(VuTestProgram::data[1] + ((at + 16 + 16 * q) & 0x3FF0), ad, 16);
    }
}

// The packets leave VU1 memory as the interpreter sends them: in order, a kick due at the pair of
// the next XGKICK before it, a packet that runs past the end of memory from its end then from the
// start, and on VU0 nothing.
TEST_F(MicroVuProgramTest, XgkickSendsThePacketsAsTheInterpreterDoes)
{
    struct Row {
        const char* why;
        int unit;
        std::vector<Pair> pairs;
    };
    const Pair kick1 = {VuAsm::lower("XGKICK", {0, 0, 1}), nop()},
               kick2 = {VuAsm::lower("XGKICK", {0, 0, 2}), nop()},
               kick3 = {VuAsm::lower("XGKICK", {0, 0, 3}), nop()}, filler = vi("IADD", 0, 0, 0);
    const Row rows[] = {
        {"one kick, sent a pair later", 1, {kick1, filler, filler, withE(filler), filler}},
        {"the first kick is sent at the pair of the second",
         1,
         {kick1, kick2, filler, withE(filler), filler}},
        {"a kick in the E bit's delay slot is sent by the program end", 1, {withE(filler), kick2}},
        {"a packet past the end of memory", 1, {withE(kick3), filler}},
        {"VU0 has no path to the GIF", 0, {kick1, filler, withE(filler), filler}},
    };
    for (const Row& row : rows) {
        std::vector<u8> sent[2];
        for (int engine = 0; engine < 2; ++engine) {
            PathOneSpans spans;
            VuTestProgram::attach(row.unit);
            VuTestProgram::attach(1);
            plantRegisters(row.unit);
            putPacket(0x100, 1, 0x111);
            putPacket(0x200, 2, 0x222);
            putPacket(0x3FE0, 3, 0x333); // the tag and one quadword before the end, two from 0
            VuCoreState& vu = VuTestProgram::unitState(row.unit);
            vu.VI[1].UL = 0x10;
            vu.VI[2].UL = 0x20;
            vu.VI[3].UL = 0x3FE;
            Load(row.unit, row.pairs);
            if (engine) Recompiler(row.unit).Clear(0, 0);
            RunToEnd(engine ? Recompiler(row.unit) : Interpreter(row.unit), 0);
            sent[engine] = spans.All();
        }
        EXPECT_EQ(sent[0], sent[1]) << row.why;
        EXPECT_EQ(row.unit == 0, sent[1].empty()) << row.why;
    }
}

// XGKICK rows on microVU1, the path-1 bytes worked out by hand. The kick is due at the pair after
// it (three pairs after it with the XgKickHack game fix) and reads memory then: a store in that
// pair is seen, one two pairs later only with the fix. A packet that reaches 16 KB sends nothing.
// While path 2 holds the GIF, the kick is queued (P1Q, GIF_STAT bit 8) with its data buffered,
// and follows once path 2's packet ends.
TEST_F(MicroVuProgramTest, XgkickRowsAsWorkedByHand)
{
    const Pair kick = {VuAsm::lower("XGKICK", {0, 0, 1}), nop()}, filler = vi("IADD", 0, 0, 0);
    const Pair store = {VuAsm::lower("SQ", {VuAsm::X, 0, 5, 0, 0x11}), nop()}; // VF5.x into the data
    const u32 tag[4] = {0x8001, 0x10000000, 0xE, 0};
    const u32 planted[4] = {0x111, 0, 0x7F, 0}, stored[4] = {0x555, 0, 0x7F, 0};
    const auto packet = [&](const u32(&data)[4]) {
        std::vector<u8> bytes(32);
        std::memcpy(bytes.data(), tag, 16);
        std::memcpy(bytes.data() + 16, data, 16);
        return bytes;
    };
    struct Row {
        const char* why;
        std::vector<Pair> pairs;
        bool hack, bigPacket, pathTwo;
        std::vector<u8> sent;
    };
    const Row rows[] = {
        {"a store in the due pair is seen",
         {kick, store, filler, withE(filler), filler},
         false,
         false,
         false,
         packet(stored)},
        {"a store two pairs later is not",
         {kick, filler, store, withE(filler), filler},
         false,
         false,
         false,
         packet(planted)},
        {"with the game fix it is",
         {kick, filler, store, withE(filler), filler},
         true,
         false,
         false,
         packet(stored)},
        {"a packet of 16 KB sends nothing", {kick, filler, withE(filler), filler}, false, true, false, {}},
        {"behind path 2", {kick, filler, withE(filler), filler}, false, false, true, packet(planted)},
    };
    for (const Row& row : rows) {
        PathOneSpans spans;
        VuTestProgram::attachBoth();
        coreConfig.Gamefixes.XgKickHack = row.hack;
        putPacket(0x100, 1, 0x111);
        if (row.bigPacket) {
            const u32 big[4] = {0x8000 | 1023, 0x10000000, 0xE, 0}; // 16 + 1023 x 16 bytes
            std::memcpy(VuTestProgram::data[1] + 0x100, big, 16);
        }
        VU1.VI[1].UL = 0x10;
        VU1.VF[5].UL[0] = 0x555;
        if (row.pathTwo) {
            const u32 image[4] = {0x8001, 0x08000000, 0, 0}; // IMAGE, one quadword still to come
            ASSERT_EQ(16u, gifUnit.SubmitTransfer(GifTransferDirect, image, 16, true)) << row.why;
        }
        Load(1, row.pairs);
        Recompiler(1).Reset();
        RunToEnd(Recompiler(1), 0);
        EXPECT_FALSE(Recompiler(1).Running()) << row.why;
        if (row.pathTwo) {
            EXPECT_NE(0u, eeHwReg(0x10003020) & GifStat::P1Q) << row.why;
            EXPECT_TRUE(spans.All().empty()) << row.why << ": queued";
            const u32 data[4] = {1, 2, 3, 4};
            EXPECT_EQ(16u, gifUnit.SubmitTransfer(GifTransferDirect, data, 16, true)) << row.why;
            EXPECT_EQ(0u, eeHwReg(0x10003020) & GifStat::P1Q) << row.why;
        }
        EXPECT_EQ(row.sent, spans.All()) << row.why;
    }
}

// A store in the pair after XGKICK, into the packet: the engines part by design. The interpreter
// sends the packet at the XGKICK itself, before the store; microVU when the kick is due, after it.
TEST_F(MicroVuProgramTest, AStoreInThePairAfterAKickIsInMicroVusPacketNotTheInterpreters)
{
    const Pair kick = {VuAsm::lower("XGKICK", {0, 0, 1}), nop()}, filler = vi("IADD", 0, 0, 0);
    const Pair store = {VuAsm::lower("SQ", {VuAsm::X, 0, 5, 0, 0x11}), nop()};
    const u32 tag[4] = {0x8001, 0x10000000, 0xE, 0};
    std::vector<u8> sent[2];
    for (int engine = 0; engine < 2; ++engine) {
        PathOneSpans spans;
        VuTestProgram::attachBoth();
        putPacket(0x100, 1, 0x111);
        VU1.VI[1].UL = 0x10;
        VU1.VF[5].UL[0] = 0x555;
        Load(1, {kick, store, filler, withE(filler), filler});
        if (engine) Recompiler(1).Reset();
        RunToEnd(engine ? Recompiler(1) : Interpreter(1), 0);
        sent[engine] = spans.All();
    }
    for (int engine = 0; engine < 2; ++engine) {
        ASSERT_EQ(32u, sent[engine].size()) << engine;
        EXPECT_EQ(0, std::memcmp(tag, sent[engine].data(), 16)) << engine;
        u32 first;
        std::memcpy(&first, sent[engine].data() + 16, 4);
        EXPECT_EQ(engine ? 0x555u : 0x111u, first)
            << (engine ? "microVU: the stored value" : "the interpreter: the planted one");
    }
}

// What a kick's transfer throws (the GS thread's failure, which a wait for it rethrows) must not
// unwind through generated code: the run goes on to its end and Execute throws it afterwards. 700
// kicks of a 16 KB packet fill path 1's buffer, whose wait for the GS thread then drains the ring
// here, where the first packet's inspection throws.
TEST_F(MicroVuProgramTest, WhatAKickThrowsLeavesTheRunAndComesOutOfExecute)
{
    PathOneSpans spans;
    int thrown = 0;
    GsRingTap::inspector = [&thrown](u32, const u8*, u32 size) {
        if (size && thrown++ == 0) throw std::runtime_error("the GS thread failed");
    };
    VuTestProgram::attach(1);
    const u32 tag[4] = {0x8000 | 1000, 0x10000000, 0xE, 0};
    std::memcpy(VuTestProgram::data[1], tag, 16);
    const Pair filler = vi("IADD", 0, 0, 0);
    Load(1, {viImm("IADDIU", 2, 0, 700),
             {VuAsm::lower("XGKICK", {0, 0, 1}), nop()},
             viImm("ISUBIU", 2, 2, 1),
             filler,
             viImm("IBNE", 0, 2, -4),
             filler,
             withE(filler),
             filler});
    Recompiler(1).Clear(0, 0);
    VU1.VI[REG_TPC].UL = 0;
    vpuStat() |= Recompiler(1).RunningBit();
    EXPECT_THROW(Recompiler(1).Execute(3000000), std::runtime_error);
    EXPECT_LT(1, thrown) << "the kicks after it went on";
    EXPECT_EQ(0u, VU1.VI[2].UL) << "the run went on to its end";
    EXPECT_EQ(0x40u, VU1.VI[REG_TPC].UL);
    EXPECT_FALSE(Recompiler(1).Running());
    GsRingTap::inspector = nullptr;
}

// A kick of the last quadword: its tag there, its two data quadwords from the start of memory.
TEST_F(MicroVuProgramTest, AKickOfTheLastQuadwordSendsTheRestFromTheStart)
{
    PathOneSpans spans;
    VuTestProgram::attach(1);
    plantRegisters(1);
    putPacket(0x3FF0, 2, 0x444);
    VU1.VI[1].UL = 0x3FF;
    Load(1, {withE({VuAsm::lower("XGKICK", {0, 0, 1}), nop()}), vi("IADD", 0, 0, 0)});
    Recompiler(1).Clear(0, 0);
    RunToEnd(Recompiler(1), 0);
    const std::vector<u8> sent = spans.All();
    ASSERT_EQ(48u, sent.size());
    EXPECT_EQ(0, std::memcmp(sent.data(), VuTestProgram::data[1] + 0x3FF0, 16)) << "the tag";
    EXPECT_EQ(0, std::memcmp(sent.data() + 16, VuTestProgram::data[1], 32)) << "the data from address 0";
}

TEST_F(MicroVuProgramTest, AnEBitEndsAfterItsDelaySlotInOneBlock)
{
    for (int unit = 0; unit < 2; ++unit) {
        for (u32 k : {0u, 1u, 6u}) {
            VuTestProgram::fillCounter(unit);
            VuTestProgram::endAt(unit, 8 * k);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.VI[1].UL = 0;
            Recompiler(unit).Clear(0, 0);
            const u32 compiles = unitRecord(unit).blocksCompiled;
            RunToEnd(Recompiler(unit), 0);
            EXPECT_EQ(8 * (k + 2), vu.VI[REG_TPC].UL) << "VU" << unit << " k " << k;
            EXPECT_EQ(k + 2, vu.VI[1].UL) << "pairs run";
            EXPECT_FALSE(Recompiler(unit).Running());
            EXPECT_EQ(compiles + 1, unitRecord(unit).blocksCompiled);
        }
    }
}

TEST_F(MicroVuProgramTest, AnIBitImmediateIsClampedOnlyWithTheOverflowClamp)
{
    struct Row {
        u32 word;
        bool overflow;
        u32 stored;
    };
    const Row rows[] = {{0x7F800000, true, 0x7F7FFFFF}, {0x7F800000, false, 0x7F800000},
                        {0xFFC00000, true, 0xFF7FFFFF}, {0xFFC00000, false, 0xFFC00000},
                        {0x7F7FFFFF, true, 0x7F7FFFFF}, {0x3F800000, true, 0x3F800000}};
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            coreConfig.Cpu.Recompiler.vuOverflow = row.overflow;
            VuTestProgram::attach(unit);
            Load(unit, {withE(iPair(row.word)), nopPair()});
            // The clamp is chosen at translation: a changed setting comes with a reset.
            Recompiler(unit).Reset();
            RunToEnd(Recompiler(unit), 0);
            EXPECT_EQ(row.stored, VuTestProgram::unitState(unit).VI[REG_I].UL)
                << std::hex << row.word << " overflow " << row.overflow;
        }
    }
}

// A block whose first upper op is illegal is that pair and a program end: warned of at compile
// time and at run time, TPC at the next pair.
TEST_F(MicroVuProgramTest, AnIllegalFirstUpperOpEndsTheProgramAfterItsPair)
{
    for (int unit = 0; unit < 2; ++unit) {
        ConsoleLineRecorder lines;
        VuTestProgram::attach(unit);
        Load(unit,
             {{VuAsm::lower("IADDIU", {0, 1, 1, 0, 5}), 0x30}, viImm("IADDIU", 2, 2, 1), withE(nopPair())});
        RunToEnd(Recompiler(unit), 0);
        const VuCoreState& vu = VuTestProgram::unitState(unit);
        EXPECT_EQ(8u, vu.VI[REG_TPC].UL);
        EXPECT_EQ(5u, vu.VI[1].UL) << "its lower op ran";
        EXPECT_EQ(0u, vu.VI[2].UL) << "nothing after it ran";
        EXPECT_FALSE(Recompiler(unit).Running());
        const auto compiled = LinesWith(lines, L"First Instruction");
        ASSERT_EQ(1u, compiled.size());
        EXPECT_EQ(L"microVU Warning: First Instruction of block contains illegal opcode...",
                  compiled[0].text);
        const auto ran = LinesWith(lines, L"Exiting");
        ASSERT_EQ(1u, ran.size());
        EXPECT_EQ(unit ? L"microVU1 Warning: Exiting... Block started with illegal opcode. [0000] [000]"
                       : L"microVU0 Warning: Exiting... Block started with illegal opcode. [0000] [000]",
                  ran[0].text);
        EXPECT_EQ(1u, LinesWith(lines, L"Unknown Micro VU opcode").size()) << "the translator's own line";
    }
}

// Without an E bit the block covers all of micro memory once and ends the program where it began.
TEST_F(MicroVuProgramTest, NoEBitWithinMicroMemoryIsAPossibleInfiniteLoop)
{
    for (int unit = 0; unit < 2; ++unit) {
        ConsoleLineRecorder lines;
        VuTestProgram::attach(unit);
        VuTestProgram::fillCounter(unit);
        RunToEnd(Recompiler(unit), 0x40);
        const VuCoreState& vu = VuTestProgram::unitState(unit);
        EXPECT_EQ(VuTestProgram::microSize[unit] / 8, vu.VI[1].UL) << "every pair once";
        EXPECT_EQ(0x40u, vu.VI[REG_TPC].UL);
        const auto said = LinesWith(lines, L"infinite");
        ASSERT_EQ(1u, said.size());
        EXPECT_EQ(unit ? L"microVU1: Possible infinite compiling loop!"
                       : L"microVU0: Possible infinite compiling loop!",
                  said[0].text);
    }
}

// A program end writes the status back in its 12-bit form and Q, P and clip as they were.
TEST_F(MicroVuProgramTest, AProgramEndWritesTheFlagsBack)
{
    for (int unit = 0; unit < 2; ++unit) {
        for (bool hack : {false, true}) {
            coreConfig.Speedhacks.vuFlagHack = hack;
            for (u32 status : {0x000u, 0x041u, 0xFFFu, 0x3CFu}) {
                VuTestProgram::attach(unit);
                VuCoreState& vu = VuTestProgram::unitState(unit);
                vu.VI[REG_STATUS].UL = status;
                vu.VI[REG_MAC].UL = 0x00F1;
                vu.VI[REG_CLIP].UL = 0xABCDEF;
                vu.VI[REG_Q].UL = 0x40000000;
                vu.VI[REG_P].UL = 0x40400000;
                Load(unit, {withE(viImm("IADDIU", 1, 1, 1)), nopPair()});
                Recompiler(unit).Clear(0, 0);
                RunToEnd(Recompiler(unit), 0);
                EXPECT_EQ(status, vu.VI[REG_STATUS].UL) << "hack " << hack;
                EXPECT_EQ(0x00F1u, vu.VI[REG_MAC].UL);
                EXPECT_EQ(0xABCDEFu, vu.VI[REG_CLIP].UL);
                EXPECT_EQ(0x40000000u, vu.VI[REG_Q].UL);
                EXPECT_EQ(0x40400000u, vu.VI[REG_P].UL);
            }
        }
    }
}

// A status update that nothing reads: with vuFlagHack the update is dropped; without it the
// sticky bits take the result's zero and sign bits and the non-sticky ones stay as they were,
// since no reader asked for them.
TEST_F(MicroVuProgramTest, AProgramEndWritesBackTheStatusAsTheFlagSlotsLeftIt)
{
    struct Row {
        const char* why;
        bool hack;
        u32 before, after;
    };
    const Row rows[] = {
        {"the speed hack drops the unread update", true, 0x000, 0x000},
        {"the speed hack keeps the old flags", true, 0x0C3, 0x0C3},
        {"zero in x and z, negative in y: ZS and SS", false, 0x000, 0x0C0},
        {"Z and S are not computed for nobody: the old ones stay", false, 0x003, 0x0C3},
        {"the old sticky bits accumulate", false, 0x0C0, 0x0C0},
    };
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            coreConfig.Speedhacks.vuFlagHack = row.hack;
            VuTestProgram::attach(unit);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.VI[REG_STATUS].UL = row.before;
            vu.VI[REG_MAC].UL = 0x1234;
            // (1, -2, 0, 4) + (-1, 1, 0, 1) = (0, -1, 0, 5).
            const float two[4] = {1.0f, -2.0f, 0.0f, 4.0f}, three[4] = {-1.0f, 1.0f, 0.0f, 1.0f};
            std::memcpy(vu.VF[2].F, two, 16);
            std::memcpy(vu.VF[3].F, three, 16);
            Load(unit, {withE({VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 3, 2, 1})}), nopPair()});
            Recompiler(unit).Reset();
            RunToEnd(Recompiler(unit), 0);
            EXPECT_EQ(0xBF800000u, vu.VF[1].UL[1]) << "the sum itself";
            EXPECT_EQ(row.after, vu.VI[REG_STATUS].UL) << row.why << " on VU" << unit;
            EXPECT_EQ(0x1234u, vu.VI[REG_MAC].UL) << "no MAC value for nobody";
        }
    }
}

// What a program that ends with FMAC ops leaves in VI[16] and VI[17], worked by hand on both
// engines. The interpreter publishes every FMAC op's flags (its status: S of the result, and in
// SS the S of the op before). microVU computes a flag only where a reader of the program asks
// for it: a MAC reader four or more cycles after a writer makes that writer store its MAC flag,
// a status reader makes it compute Z, S, U and O; with nobody reading, the program end writes
// back the MAC flag it started with and, with vuFlagHack off, the status with only the sticky bits
// of the results added (the hack drops even those). Its sticky bits take every result's own Z and
// S. Where a reader asked, the engines agree. The last ADD is the first-frame program's: -2 + 1
// in x, so MAC S of x (0x80); the ADD before it is negative in y (MAC 0x40).
TEST_F(MicroVuProgramTest, AProgramEndingInFmacOpsWritesBackTheFlagsItsReadersAskedFor)
{
    const Pair negativeY = {VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 5, 4, 6})};
    const Pair negativeX = {VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 2, 1, 3})};
    const Pair macInto1 = {VuAsm::lower("FMOR", {0, 1, 0}), nop()};
    const Pair macInto2 = {VuAsm::lower("FMOR", {0, 2, 0}), nop()};
    const Pair zsInto1 = viImm("FSAND", 1, 0, 0x003);
    const Pair n = nopPair();
    struct Flags {
        u32 status, mac;
    };
    struct Row {
        const char* why;
        std::vector<Pair> pairs;
        u32 vi1, vi2;          // what the reads leave, on both engines
        Flags interpreter;     // MAC 0x80; status S, with SS after two negative ADDs
        Flags hackOff, hackOn; // microVU
    };
    // clang-format off
    const Row rows[] = {
        {"the first frame's end: the E bit after the ADDs, nobody reads",
         {negativeY, negativeX, withE(n), n}, 0, 0, {0x082, 0x80}, {0x080, 0x1234}, {0x000, 0x1234}},
        {"the E bit on the last ADD",
         {negativeY, withE(negativeX), n}, 0, 0, {0x082, 0x80}, {0x080, 0x1234}, {0x000, 0x1234}},
        {"the last ADD in the E bit's delay slot",
         {negativeY, withE(n), negativeX}, 0, 0, {0x082, 0x80}, {0x080, 0x1234}, {0x000, 0x1234}},
        {"a MAC read four pairs after the last ADD: its MAC flag is written",
         {negativeY, negativeX, n, n, n, withE(macInto1), n}, 0x80, 0, {0x082, 0x80}, {0x080, 0x80},
         {0x000, 0x80}},
        {"the same read in the E bit's delay slot",
         {negativeY, negativeX, n, n, withE(n), macInto1}, 0x80, 0, {0x082, 0x80}, {0x080, 0x80},
         {0x000, 0x80}},
        {"a MAC read three pairs after: it sees the ADD before, whose flag stays the last written",
         {negativeY, negativeX, n, n, withE(macInto1), n}, 0x40, 0, {0x082, 0x80}, {0x080, 0x40},
         {0x000, 0x40}},
        {"a status read: Z and S computed (the hack does not apply), no MAC flag",
         {negativeY, negativeX, n, n, n, withE(zsInto1), n}, 0x002, 0, {0x082, 0x80}, {0x082, 0x1234},
         {0x082, 0x1234}},
        {"both read: the engines agree",
         {negativeY, negativeX, n, n, n, zsInto1, withE(macInto2), n}, 0x002, 0x80, {0x082, 0x80},
         {0x082, 0x80}, {0x082, 0x80}},
        {"both read after one ADD: only the sticky rules part (microVU's SS takes the result's S)",
         {negativeX, n, n, n, zsInto1, withE(macInto2), n}, 0x002, 0x80, {0x002, 0x80}, {0x082, 0x80},
         {0x082, 0x80}},
        {"a MAC read behind a B: the block before writes its last MAC flags for it",
         {negativeY, negativeX, {VuAsm::lower("B", {0, 0, 0, 0, 1}), nop()}, n, n, n, withE(macInto1), n},
         0x80, 0, {0x082, 0x80}, {0x080, 0x80}, {0x000, 0x80}},
    };
    // clang-format on
    const float values[][4] = {
        {-2.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, -3.0f, 1.0f, 1.0f}};
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            for (int engine = 0; engine < 3; ++engine) {
                const bool hack = engine == 2;
                const char* const engines[] = {", interpreter", ", microVU", ", microVU with the hack"};
                const std::string what =
                    std::string(row.why) + " on VU" + std::to_string(unit) + engines[engine];
                VuTestProgram::attach(unit);
                coreConfig.Speedhacks.vuFlagHack = hack;
                VuCoreState& vu = VuTestProgram::unitState(unit);
                std::memcpy(vu.VF[1].F, values[0], 16);
                std::memcpy(vu.VF[2].F, values[1], 16);
                std::memcpy(vu.VF[4].F, values[2], 16);
                std::memcpy(vu.VF[5].F, values[1], 16);
                vu.VI[REG_MAC].UL = vu.nextMacFlags = 0x1234;
                Load(unit, row.pairs);
                VuCpuProvider& provider = engine ? Recompiler(unit) : Interpreter(unit);
                provider.Reset();
                RunToEnd(provider, 0);
                const Flags& expected = engine == 0 ? row.interpreter : hack ? row.hackOn : row.hackOff;
                EXPECT_EQ(0xBF800000u, vu.VF[3].UL[0]) << what << ": -1 in x";
                if (row.pairs[0].upper == negativeY.upper) {
                    EXPECT_EQ(0xC0000000u, vu.VF[6].UL[1]) << what << ": -2 in y";
                }
                EXPECT_EQ(row.vi1, vu.VI[1].UL) << what << ": VI1";
                EXPECT_EQ(row.vi2, vu.VI[2].UL) << what << ": VI2";
                EXPECT_EQ(expected.status, vu.VI[REG_STATUS].UL) << what << ": status";
                EXPECT_EQ(expected.mac, vu.VI[REG_MAC].UL) << what << ": MAC";
                EXPECT_EQ(0u, vpuStat() & provider.RunningBit()) << what << ": ended";
            }
        }
    }
}

// A state saved after a run on one engine loads on the other: between runs VI[16] holds the
// 12-bit status (microVU's internal layout lives only in its registers while it runs), so a
// status read right at the loaded program's start sees what was saved. (1, -2, 0, 4) +
// (-1, 1, 0, 1) = (0, -1, 0, 5) sets Z and S; the FSAND of them five pairs later makes microVU
// compute the non-sticky bits too. The sticky bits part by design: microVU's rule sets ZS and SS
// with them (0x0C3), the interpreter's leaves them to its own rules.
TEST_F(MicroVuProgramTest, TheStatusFlagsSurviveASaveFromOneEngineLoadedOnTheOther)
{
    coreConfig.Speedhacks.vuFlagHack = false;
    VuCpuProvider* const saved[2] = {vu0Provider, vu1Provider};
    vu0Provider = &int0;
    vu1Provider = &int1;
    const auto fsand = [](u32 it, s32 imm) {
        Operands o;
        o.ft = it;
        o.imm = imm;
        return Pair{VuAsm::lower("FSAND", o), nop()};
    };
    const std::vector<Pair> writer = {{VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 3, 2, 1})},
                                      nopPair(),
                                      nopPair(),
                                      nopPair(),
                                      nopPair(),
                                      withE(fsand(1, 0x03F)),
                                      nopPair()};
    for (int unit = 0; unit < 2; ++unit) {
        for (int saver = 0; saver < 2; ++saver) {
            VuCpuProvider& saving = saver ? Recompiler(unit) : Interpreter(unit);
            VuCpuProvider& loading = saver ? Interpreter(unit) : Recompiler(unit);
            const std::string what = std::string(saving.ShortName()) + " to " + loading.ShortName();
            VuTestProgram::attachBoth();
            coreConfig.Speedhacks.vuFlagHack = false;
            VuCoreState& vu = VuTestProgram::unitState(unit);
            const float two[4] = {1.0f, -2.0f, 0.0f, 4.0f}, three[4] = {-1.0f, 1.0f, 0.0f, 1.0f};
            std::memcpy(vu.VF[2].F, two, 16);
            std::memcpy(vu.VF[3].F, three, 16);
            Load(unit, writer);
            saving.Reset();
            RunToEnd(saving, 0);
            EXPECT_EQ(0x003u, vu.VI[1].UL) << what << ": Z and S read in the saved run";
            const u32 status = vu.VI[REG_STATUS].UL;
            EXPECT_EQ(0x003u, status & 0x03F) << what << ": the non-sticky bits";
            if (saver) EXPECT_EQ(0x0C3u, status) << what << ": the 12-bit form with ZS and SS";
            SavingStream save;
            vuMicroRegsSectionFreeze(save);

            VuTestProgram::attachBoth();
            coreConfig.Speedhacks.vuFlagHack = false;
            LoadingStream load(save.Bytes());
            vuMicroRegsSectionFreeze(load);
            Load(unit, {withE(fsand(2, 0xFFF)), nopPair()});
            loading.Reset();
            RunToEnd(loading, 0);
            EXPECT_EQ(status, vu.VI[2].UL) << what << ": the read right after the load";
            EXPECT_EQ(0x003u, vu.VI[1].UL) << what << ": VI1 as saved";
            EXPECT_EQ(0xBF800000u, vu.VF[1].UL[1]) << what << ": VF1 as saved";
            EXPECT_EQ(status, vu.VI[REG_STATUS].UL) << what << ": the flags at the end";
        }
    }
    vu0Provider = saved[0];
    vu1Provider = saved[1];
}

// An FSSET after two status-writing FMAC pairs: the nearer writer keeps its update and computes
// the non-sticky bits too (its AND 0xFFFC00FF), the earlier writer emits no status code at all,
// and FSSET starts its own instance from the nearer one (MOV, AND 0xFFF00). So the block's code
// holds two status moves between the slot registers: one status update and FSSET's. Without the
// FSSET both writers update the sticky bits (two moves, no AND). Counted in objdump's reading of
// the block, with no speed hack and no flag reader.
TEST_F(MicroVuProgramTest, AnFssetLeavesOneStatusUpdateOfTheTwoWritersBeforeIt)
{
    const std::regex statusMove(R"(^mov\s+(ebx|ebp|esi|edi),(ebx|ebp|esi|edi)\s*$)");
    const std::regex nonSticky(R"(^and\s+(ebx|ebp|esi|edi),0xfffc00ff\s*$)");
    const std::regex fssetMask(R"(^and\s+(ebx|ebp|esi|edi),0xfff00\s*$)");
    Operands set;
    const Pair fsset = {VuAsm::lower("FSSET", set), nop()};
    struct Row {
        const char* why;
        Pair third;
        int moves, nonStickyAnds, fssetAnds;
    };
    const Row rows[] = {{"FSSET after the two writers", fsset, 2, 1, 1},
                        {"no FSSET: both writers update the sticky bits", nopPair(), 2, 0, 0}};
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            const std::string what = std::string(row.why) + " on VU" + std::to_string(unit);
            VuTestProgram::attach(unit);
            coreConfig.Speedhacks.vuFlagHack = false;
            Load(unit, {{VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 3, 2, 1})},
                        {VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 3, 2, 4})},
                        withE(row.third),
                        nopPair()});
            Recompiler(unit).Reset();
            RunToEnd(Recompiler(unit), 0);
            const MicroVuUnit& u = unitRecord(unit);
            const MvuBlockSet& set0 = *u.quick[0].program->blocks[0];
            const MvuBlock& block = set0.looseFirst ? set0.looseFirst->block : set0.exactFirst->block;
            int moves = 0, nonStickyAnds = 0, fssetAnds = 0;
            for (const std::string& line : disassembleWithObjdump(Bytes(block.codeStart, u.codeNext))) {
                moves += std::regex_match(line, statusMove);
                nonStickyAnds += std::regex_match(line, nonSticky);
                fssetAnds += std::regex_match(line, fssetMask);
            }
            EXPECT_EQ(row.moves, moves) << what;
            EXPECT_EQ(row.nonStickyAnds, nonStickyAnds) << what;
            EXPECT_EQ(row.fssetAnds, fssetAnds) << what;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Cycles

// An FMAC result of latency 4 read d pairs later: the reader waits 4 - d cycles for the
// component written, none for another; the pairs up to the E bit's delay slot cost one each.
TEST_F(MicroVuProgramTest, AReadOfAPendingResultStallsTheCyclesLeft)
{
    struct Row {
        u32 distance;
        bool sameComponent;
        u32 cycles;
    };
    const Row rows[] = {{1, true, 6},  {2, true, 6},  {3, true, 6},  {4, true, 6},  {5, true, 7},
                        {1, false, 3}, {2, false, 4}, {3, false, 5}, {4, false, 6}, {5, false, 7}};
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            VuTestProgram::attach(unit);
            std::vector<Pair> program = {{VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::X, 3, 2, 1})}};
            for (u32 i = 1; i < row.distance; ++i)
                program.push_back(nopPair());
            const u32 read = row.sameComponent ? VuAsm::X : VuAsm::Y;
            program.push_back(withE({VuAsm::lowerNop(), VuAsm::upper("ADD", {read, 1, 1, 4})}));
            program.push_back(nopPair());
            Load(unit, program);
            Recompiler(unit).Clear(0, 0);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            const u32 before = vu.cycleCount;
            RunToEnd(Recompiler(unit), 0);
            EXPECT_EQ(row.cycles, vu.cycleCount - before)
                << "VU" << unit << " distance " << row.distance << (row.sameComponent ? " same" : " other");
        }
    }
}

// ---------------------------------------------------------------------------------------
// The run budget

// VU0 with no budget left runs nothing: it stops at its first block start, the program still
// running, and the next Execute finds the same block by its entry state. VU1 with the same budget
// runs the program to its end, using more cycles than it was given.
TEST_F(MicroVuProgramTest, WithNoBudgetLeftVu0RunsNothingAndVu1RunsToTheEnd)
{
    for (int unit = 0; unit < 2; ++unit) {
        VuTestProgram::attach(unit);
        Load(unit, {viImm("IADDIU", 1, 1, 1), withE(viImm("IADDIU", 1, 1, 1)), nopPair()});
        VuCoreState& vu = VuTestProgram::unitState(unit);
        vu.VI[REG_TPC].UL = 0;
        vpuStat() = Recompiler(unit).RunningBit();
        const u32 cyclesBefore = vu.cycleCount;
        Recompiler(unit).Execute(0);
        MicroVuUnit& record = unitRecord(unit);
        if (unit == 1) {
            EXPECT_EQ(2u, vu.VI[1].UL) << "VU1";
            EXPECT_EQ(0x18u, vu.VI[REG_TPC].UL);
            EXPECT_FALSE(Recompiler(unit).Running());
            // Three pairs and the E bit's end: more than the budget of 0.
            EXPECT_LT(0u, vu.cycleCount - cyclesBefore);
            EXPECT_EQ(static_cast<s32>(vu.cycleCount - cyclesBefore), record.cyclesLeft) << "the cycles used";
            continue;
        }
        EXPECT_EQ(0u, vu.VI[REG_TPC].UL) << "VU" << unit;
        EXPECT_EQ(0u, vu.VI[1].UL);
        EXPECT_TRUE(Recompiler(unit).Running());
        const u32 compiles = record.blocksCompiled;
        u8* const cursor = record.codeNext;
        Recompiler(unit).Execute(0);
        EXPECT_EQ(compiles, record.blocksCompiled) << "the second stop found the same block";
        EXPECT_EQ(cursor, record.codeNext);
        Recompiler(unit).Execute(100);
        EXPECT_EQ(2u, vu.VI[1].UL);
        EXPECT_EQ(0x18u, vu.VI[REG_TPC].UL);
        EXPECT_FALSE(Recompiler(unit).Running());
        EXPECT_EQ(compiles, record.blocksCompiled) << "the resumed run found the block by its entry state";
    }
}

// ---------------------------------------------------------------------------------------
// The run cut

const std::vector<Pair> cutProgram = {viImm("IADDIU", 1, 1, 7), vi("IADD", 2, 1, 1),
                                      withE(viImm("IADDI", 3, 2, -2)), vi("IOR", 4, 3, 1)};

// A unit full before the run's first block: the run ends in a cut exit, the unit restarts and the
// same Execute goes on to the interpreter's end. Full by its code past the cache's limit, by its
// records over their cap (an earlier program at another start made them), or by its code and
// records together over the cache's room (the records are host memory the unit holds too): then
// the pages of the cache in use (64 KB of them) are given back.
TEST_F(MicroVuProgramTest, AFullUnitCutsTheRunWhichGoesOnAfterTheRestart)
{
    enum Full { codeOverTheLimit, recordsOverTheCap, codeAndRecordsOverTheRoom };
    struct Row {
        const char* why;
        Full full;
    };
    const Row rows[] = {{"code over the limit", codeOverTheLimit},
                        {"records over their cap", recordsOverTheCap},
                        {"code and records over the room", codeAndRecordsOverTheRoom}};
    for (const Row& row : rows) {
        for (int unit = 0; unit < 2; ++unit) {
            MicroVuUnit& record = unitRecord(unit);
            Recompiler(unit).Reset();
            VuTestProgram::attach(unit);
            Load(unit, cutProgram, 0x100);
            RunToEnd(Recompiler(unit), 0x100);
            u32 committed = 0;
            if (row.full == codeAndRecordsOverTheRoom) {
                std::memset(record.codeNext, 0xCC, 0x10000);
                record.codeNext += 0x10000;
                committed = record.cacheReserve->GetCommittedPages();
                ASSERT_LE(16u, committed);
            }
            if (row.full == recordsOverTheCap) mvuRecordCapBytes = record.recordBytes + sizeof(MvuProgram);
            const u32 cuts = record.cutExits;
            ConsoleLineRecorder lines;
            Compare(
                unit,
                [&] {
                    VuTestProgram::attach(unit);
                    plantRegisters(unit);
                    Load(unit, cutProgram);
                    if (row.full == codeOverTheLimit) record.codeLimit = record.codeNext;
                    if (row.full == codeAndRecordsOverTheRoom)
                        record.codeLimit = record.codeNext + record.recordBytes + sizeof(MvuProgram) / 2;
                },
                0, row.why);
            EXPECT_EQ(cuts + 1, record.cutExits) << row.why << " on VU" << unit;
            EXPECT_EQ(1u, LinesWith(lines, L"Program cache limit reached.").size()) << row.why;
            EXPECT_EQ(record.cacheBase + (record.cacheMb << 20) - mvuCodeMargin, record.codeLimit)
                << "restarted";
            if (row.full == codeAndRecordsOverTheRoom)
                EXPECT_GT(committed / 4, record.cacheReserve->GetCommittedPages())
                    << "the pages were given back";
            mvuRecordCapBytes = 64u << 20;
        }
    }
}

// When the restart cannot help (one program's records alone are over the cap), Execute stops
// with the program still running at its start instead of trying for ever.
TEST_F(MicroVuProgramTest, ACutThatCannotGoFurtherLeavesTheProgramRunning)
{
    for (int unit = 0; unit < 2; ++unit) {
        mvuRecordCapBytes = sizeof(MvuProgram);
        VuTestProgram::attach(unit);
        Load(unit, cutProgram, 0x40);
        VuCoreState& vu = VuTestProgram::unitState(unit);
        vu.VI[REG_TPC].UL = 0x40;
        vpuStat() = Recompiler(unit).RunningBit();
        Recompiler(unit).Execute(1000);
        EXPECT_TRUE(Recompiler(unit).Running());
        EXPECT_EQ(0x40u, vu.VI[REG_TPC].UL);
        EXPECT_EQ(0u, vu.VI[1].UL);
        mvuRecordCapBytes = 64u << 20;
        Recompiler(unit).Execute(1000);
        EXPECT_FALSE(Recompiler(unit).Running()) << "runs once the records fit";
        EXPECT_EQ(7u, vu.VI[1].UL);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// Branches

namespace
{
// Branches take is, it and the offset where the immediate forms take it, is and the immediate.
Pair branch(const char* name, u32 is, u32 it, s32 offset)
{
    return viImm(name, it, is, offset);
}
Pair add(u32 it, u32 is, s32 imm)
{
    return viImm("IADDIU", it, is, imm);
}
Pair sub(u32 it, u32 is, s32 imm)
{
    return viImm("ISUBIU", it, is, imm);
}
Pair fmac(Pair p, u32 upper)
{
    p.upper = upper;
    return p;
}

// A loop of n rounds: VI1 counts down (a pair apart from the branch that tests it), VI2 adds 3
// and VF10 adds VF1 each round, the delay slot counts in VI3.
std::vector<Pair> countdown(u32 n)
{
    return {add(1, 0, static_cast<s32>(n)),
            fmac(add(2, 2, 3), VuAsm::upper("ADD", {VuAsm::XYZW, 1, 10, 10})),
            sub(1, 1, 1),
            nopPair(),
            branch("IBNE", 1, 0, -4),
            add(3, 3, 1),
            withE(nopPair()),
            nopPair()};
}

const ProgramRow branchRows[] = {
    {"a countdown loop with IBNE", countdown(5)},
    {"a subroutine: BAL links, JR returns to the pair after the delay slot",
     {branch("BAL", 0, 15, 3), add(1, 1, 1), withE(add(2, 2, 7)), nopPair(), add(4, 4, 9),
      branch("JR", 15, 0, 0), add(5, 5, 1)}},
    {"JALR takes its target before the link is written, also into the same register",
     {add(6, 0, 4), nopPair(), branch("JALR", 6, 6, 0), add(1, 1, 1), withE(nopPair()), nopPair(),
      add(2, 2, 2), withE(add(3, 3, 3)), nopPair()},
     false},
    {"IBEQ of one register is always taken",
     {branch("IBEQ", 7, 7, 3), add(1, 1, 1), withE(add(2, 2, 2)), nopPair(), withE(add(3, 3, 3)), nopPair()}},
    {"a branch offset of one does nothing, its delay slot runs as a normal pair",
     {branch("B", 0, 0, 1), add(1, 1, 1), branch("IBNE", 7, 0, 1), add(2, 2, 1), withE(nopPair()),
      nopPair()}},
    {"a called subroutine run three times through one JR",
     {add(8, 0, 3), branch("BAL", 0, 15, 6), nopPair(), sub(8, 8, 1), nopPair(), branch("IBNE", 8, 0, -5),
      nopPair(), withE(nopPair()), nopPair(),
      fmac(add(9, 9, 1), VuAsm::upper("MUL", {VuAsm::XYZW, 2, 11, 11})), branch("JR", 15, 0, 0), nopPair()}},
};

// Each condition on a negative, zero and positive VI value: taken ends with VI4, not taken with
// VI3; the delay slot always runs.
TEST_F(MicroVuProgramTest, EachConditionBranchesAsOnTheInterpreter)
{
    for (const char* name : {"IBEQ", "IBNE", "IBGEZ", "IBGTZ", "IBLEZ", "IBLTZ"}) {
        for (const Pair& value : {sub(1, 0, 1), add(1, 0, 0), add(1, 0, 1), add(1, 0, 0x7FFF)}) {
            const std::vector<Pair> program = {value,
                                               nopPair(),
                                               branch(name, 1, 0, 3),
                                               add(2, 2, 1),
                                               withE(add(3, 0, 1)),
                                               nopPair(),
                                               withE(add(4, 0, 1)),
                                               nopPair()};
            for (int unit = 0; unit < 2; ++unit)
                Compare(
                    unit,
                    [&] {
                        VuTestProgram::attach(unit);
                        Load(unit, program);
                    },
                    0, std::string(name) + " of " + std::to_string(value.lower & 0x7FFF));
        }
    }
}

// Branch addresses and offset-1 branches, worked out by hand. A branch with the E bit on its pair
// ends at its target: imm11 -2 at pair 0 wraps to the last pair (VU1 0x3FF8, VU0 0xFF8); JR of
// 0x801 jumps to (0x801 x 8) & (size - 8) = 0x0008 on both units. IBLTZ tests 0x8000 as negative.
// BAL with offset 1 links (VI15 = the pair after its delay slot, 2) and ends its block; B with
// offset 1 is dropped with the "Branch Optimization" line and the block goes on.
TEST_F(MicroVuProgramTest, BranchAddressesAndOffsetOneBranchesAsWorkedByHand)
{
    struct Row {
        const char* why;
        std::vector<Pair> pairs;
        u32 tpc[2];
        u32 vi, value; // the register the row checks
        u32 blocks, optimizationLines;
    };
    const Row rows[] = {
        {"imm11 -2 at pair 0 wraps to the last pair",
         {withE(branch("B", 0, 0, -2)), add(1, 1, 1)},
         {0xFF8, 0x3FF8},
         1,
         1,
         1,
         0},
        {"JR of 0x801",
         {add(5, 0, 0x801), nopPair(), withE(branch("JR", 5, 0, 0)), add(1, 1, 1)},
         {0x8, 0x8},
         1,
         1,
         1,
         0},
        {"IBLTZ of 0x8000 is taken",
         {add(1, 0, 0x7FFF), add(1, 1, 1), nopPair(), branch("IBLTZ", 1, 0, 3), add(2, 2, 1),
          withE(add(3, 0, 1)), nopPair(), withE(add(4, 0, 1)), nopPair()},
         {0x48, 0x48},
         4,
         1,
         3,
         0},
        {"BAL with offset 1 links and ends its block",
         {branch("BAL", 0, 15, 1), add(1, 1, 1), withE(nopPair()), nopPair()},
         {0x20, 0x20},
         15,
         2,
         2,
         0},
        {"B with offset 1 is dropped",
         {branch("B", 0, 0, 1), add(1, 1, 1), withE(nopPair()), nopPair()},
         {0x20, 0x20},
         1,
         1,
         1,
         1},
    };
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            const std::string what = std::string(row.why) + " on VU" + std::to_string(unit);
            diagConsoleEnabled = true;
            ConsoleLineRecorder lines;
            const u32 compiles = unitRecord(unit).blocksCompiled;
            RunFresh(unit, row.pairs);
            diagConsoleEnabled = false;
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            EXPECT_EQ(row.tpc[unit], vu.VI[REG_TPC].UL) << what;
            EXPECT_EQ(row.value, vu.VI[row.vi].UL) << what;
            EXPECT_FALSE(Recompiler(unit).Running()) << what;
            EXPECT_EQ(row.blocks, unitRecord(unit).blocksCompiled - compiles) << what;
            const auto optimized = LinesWith(lines, L"Branch Optimization");
            ASSERT_EQ(row.optimizationLines, optimized.size()) << what;
            if (!optimized.empty()) {
                std::wstring text = L"microVU0: Branch Optimization";
                if (unit) text[7] = L'1';
                EXPECT_EQ(text, optimized[0].text) << what;
            }
        }
    }
}

// The interpreter wraps neither TPC nor a link at the end of micro memory: these stay clear of it.
TEST_F(MicroVuProgramTest, BranchingProgramsEndAsOnTheInterpreter)
{
    compareRows(*this, branchRows, 32);
}

// B at pair 1 with offset -3 lands on the last pair of micro memory: the target wraps.
TEST_F(MicroVuProgramTest, ABranchTargetWrapsAtTheEndOfMicroMemory)
{
    for (int unit = 0; unit < 2; ++unit) {
        const u32 last = VuTestProgram::microSize[unit] - 8;
        Compare(
            unit,
            [&] {
                VuTestProgram::attach(unit);
                Load(unit, {withE(add(2, 2, 2)), nopPair(), branch("B", 0, 0, -3), add(1, 1, 1)}, last);
            },
            8, "B to the last pair");
        EXPECT_EQ(2u, VuTestProgram::unitState(unit).VI[2].UL) << "the last pair ran";
    }
}

// A VU0 run over its budget stops at a block start with the program busy; the next Execute goes
// on from there to the result of one long run. VU1 with a budget of 1 runs the same program to its
// end in one Execute; only at its ceiling, a program that does not end, does it stop the same way.
TEST_F(MicroVuProgramTest, ARunOverItsBudgetStopsOnVu0AndGoesOnToTheEndOnVu1)
{
    struct Row {
        int unit;
        s32 budget;
        s32 vu1Ceiling;
        bool stops; // the first Execute leaves the program running at the loop's block
    };
    const s32 ceiling = mvuVu1RunCeiling;
    const Row rows[] = {
        {0, 20, ceiling, true},
        {1, 1, ceiling, false},
        {1, 20, ceiling, false},
        {1, 1, 20, true},
    };
    for (const Row& row : rows) {
        const int unit = row.unit;
        const auto prepare = [&] {
            VuTestProgram::attach(unit);
            plantRegisters(unit);
            Load(unit, countdown(40));
        };
        prepare();
        RunToEnd(Recompiler(unit), 0);
        const MicroVuSnapshot longRun = mvuTakeSnapshot(unit);
        prepare();
        Recompiler(unit).Clear(0, 0);
        mvuVu1RunCeiling = row.vu1Ceiling;
        VuCoreState& vu = VuTestProgram::unitState(unit);
        vu.VI[REG_TPC].UL = 0;
        vpuStat() = Recompiler(unit).RunningBit();
        const std::string what = "VU" + std::to_string(unit) + " budget " + std::to_string(row.budget) +
                                 " ceiling " + std::to_string(row.vu1Ceiling);
        Recompiler(unit).Execute(row.budget);
        EXPECT_EQ(row.stops, Recompiler(unit).Running()) << what;
        if (row.stops) {
            EXPECT_EQ(0x08u, vu.VI[REG_TPC].UL) << what << ": at the loop's block";
            EXPECT_GT(vu.VI[1].UL, 0u) << what;
        }
        for (int i = 0; i < 100 && Recompiler(unit).Running(); ++i)
            Recompiler(unit).Execute(row.budget);
        mvuVu1RunCeiling = ceiling;
        EXPECT_FALSE(Recompiler(unit).Running()) << what;
        expectSame(longRun, mvuTakeSnapshot(unit), what);
    }
}

// Compiles in place nested past the bound end the run in a cut exit; Execute goes on from there
// and the program ends as on the interpreter.
TEST_F(MicroVuProgramTest, CompilesNestedPastTheBoundCutTheRunWhichGoesOn)
{
    // Blocks that each branch to the next, all compiled in place: B +1 would do nothing, so
    // every block is a B over one pair.
    std::vector<Pair> chain;
    for (int i = 0; i < 12; ++i) {
        chain.push_back(branch("B", 0, 0, 2));
        chain.push_back(add(1, 1, 1));
        chain.push_back(add(2, 2, 100));
    }
    chain.push_back(withE(add(3, 3, 1)));
    chain.push_back(nopPair());
    mvuCompileDepthLimit = 4;
    for (int unit = 0; unit < 2; ++unit) {
        MicroVuUnit& record = unitRecord(unit);
        const u32 cuts = record.cutExits;
        Compare(
            unit,
            [&] {
                VuTestProgram::attach(unit);
                Load(unit, chain);
            },
            0, "nested compiles");
        EXPECT_GT(record.cutExits, cuts) << "VU" << unit;
    }
    mvuCompileDepthLimit = 4096;
}
} // namespace

namespace
{
// A conditional branch right after the write of the register it tests sees the old value (the
// interpreter has no such delay, so these rows are worked out by hand): taken ends with VI4 = 1,
// not taken with VI3 = 1.
TEST_F(MicroVuProgramTest, ABranchRightAfterAWriteOfItsRegisterTestsTheOldValue)
{
    const Pair stallingWrite = fmac(add(1, 0, 5), VuAsm::upper("ADD", {VuAsm::X, 3, 2, 1}));
    const Pair stallingBranch = fmac(branch("IBNE", 1, 0, 4), VuAsm::upper("ADD", {VuAsm::X, 1, 1, 4}));
    struct Row {
        const char* why;
        std::vector<Pair> head; // before the pair the branch's delay slot
        bool taken;
    };
    const Row rows[] = {
        {"the write just before: the old 0, not taken", {add(1, 0, 5), branch("IBNE", 1, 0, 4)}, false},
        {"a pair in between: the new 5, taken", {add(1, 0, 5), nopPair(), branch("IBNE", 1, 0, 3)}, true},
        {"the branch pair stalls: the new 5, taken", {stallingWrite, stallingBranch}, true},
        {"IBEQ against the old 0 of the register written: taken",
         {add(1, 0, 5), branch("IBEQ", 1, 0, 4)},
         true},
    };
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            VuTestProgram::attach(unit);
            std::vector<Pair> program = row.head;
            while (program.size() < 2)
                program.insert(program.begin(), nopPair());
            RunWithBranchTail(unit, program);
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            EXPECT_EQ(row.taken ? 0u : 1u, vu.VI[3].UL) << row.why << " on VU" << unit;
            EXPECT_EQ(row.taken ? 1u : 0u, vu.VI[4].UL) << row.why << " on VU" << unit;
            EXPECT_EQ(1u, vu.VI[2].UL) << "the delay slot ran";
            EXPECT_EQ(5u, vu.VI[1].UL);
        }
    }
}
} // namespace

namespace
{
// Block ends worked out by hand: where TPC ends, whether the program is still busy, how many
// blocks were compiled, and the line a case writes.
TEST_F(MicroVuProgramTest, BlockEndsLeaveTpcTheBusyBitAndTheirBlocks)
{
    struct Row {
        const char* why;
        std::vector<Pair> pairs;
        u32 tpc;
        u32 blocks;
        const wchar_t* line; // written (on VU0; VU1 names itself), or null
    };
    const Pair e = withE(nopPair());
    const Row rows[] = {
        {"B +2 over NOPs links to the E bit's block",
         {branch("B", 0, 0, 2), nopPair(), nopPair(), e, nopPair(), nopPair()},
         0x28,
         2,
         nullptr},
        {"B with the E bit on its pair ends at the target after the delay slot",
         {withE(branch("B", 0, 0, 3)), add(1, 1, 1), add(2, 2, 1)},
         0x20,
         1,
         nullptr},
        {"JALR with the E bit ends at the run-time target",
         {add(6, 0, 5), nopPair(), withE(branch("JALR", 6, 7, 0)), add(1, 1, 1)},
         0x28,
         1,
         nullptr},
        {"IBNE with the E bit, taken",
         {add(1, 0, 1), nopPair(), withE(branch("IBNE", 1, 0, 3)), add(2, 2, 1)},
         0x30,
         1,
         nullptr},
        {"IBNE with the E bit, not taken: the pair after the delay slot",
         {nopPair(), nopPair(), withE(branch("IBNE", 1, 0, 3)), add(2, 2, 1)},
         0x20,
         1,
         nullptr},
        {"an E bit in a branch's delay slot: a one-pair block at the target, then the end",
         {branch("B", 0, 0, 3), withE(add(1, 1, 1)), nopPair(), nopPair(), add(3, 3, 1)},
         0x28,
         2,
         nullptr},
        {"a branch in an E bit's delay slot is dropped",
         {withE(add(1, 1, 1)), branch("B", 0, 0, 3)},
         0x10,
         1,
         L"microVU0 Warning: Branch in E-bit delay slot! [0008]"},
        {"a branch in the one-pair block after an E bit in a delay slot",
         {branch("B", 0, 0, 3), e, nopPair(), nopPair(), branch("B", 0, 0, 2)},
         0x28,
         2,
         L"microVU0 Warning: Branch, E-bit, Branch! [0020]"},
        {"a branch in the one pair between two branches",
         {branch("B", 0, 0, 3), branch("B", 0, 0, 5), nopPair(), nopPair(), branch("B", 0, 0, 2), nopPair(),
          nopPair(), e, nopPair()},
         0x48,
         3,
         L"microVU0 Warning: Branch, Branch, Branch! [0020]"},
    };
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            ConsoleLineRecorder lines;
            const u32 compiles = unitRecord(unit).blocksCompiled;
            RunFresh(unit, row.pairs);
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            const std::string what = std::string(row.why) + " on VU" + std::to_string(unit);
            EXPECT_EQ(row.tpc, vu.VI[REG_TPC].UL) << what;
            EXPECT_FALSE(Recompiler(unit).Running()) << what;
            EXPECT_EQ(row.blocks, unitRecord(unit).blocksCompiled - compiles) << what;
            EXPECT_TRUE(LinesWith(lines, L"infinite").empty()) << what;
            if (row.line) {
                std::wstring text = row.line;
                if (unit) text[7] = L'1';
                ASSERT_EQ(1u, LinesWith(lines, text).size()) << what;
            }
        }
    }
}

// The one block of a start pair of the unit's first program.
const MvuBlock& onlyBlock(int unit, u32 pair)
{
    const MvuBlockSet& set = *unitRecord(unit).quick[0].program->blocks[pair];
    EXPECT_EQ(1u, set.looseCount + set.exactCount) << "VU" << unit << " pair " << pair;
    return set.looseFirst ? set.looseFirst->block : set.exactFirst->block;
}

// The loop block (pair 2) of the program below ends in the IBNE's test, the inverted jump to the
// fall-through block (pair 6) and the jump back to itself, byte for byte as GNU as writes them.
void expectInvertedJumpToTheFallThrough(int unit)
{
    MicroVuUnit& u = unitRecord(unit);
    const u8* const loop = onlyBlock(unit, 2).codeStart;
    const u8* const fallThrough = onlyBlock(unit, 6).codeStart;
    u8 test[8] = {0x66, 0x83, 0x3D, 0, 0, 0, 0, 0};
    const u32 word = static_cast<u32>(reinterpret_cast<uptr>(&u.branchTarget));
    std::memcpy(test + 3, &word, 4);
    const u8* at = std::search(loop, static_cast<const u8*>(u.codeNext), test, test + sizeof(test));
    ASSERT_NE(static_cast<const u8*>(u.codeNext), at)
        << "VU" << unit << ": the loop block tests branchTarget";
    char gas[160];
    std::snprintf(gas, sizeof(gas), "cmp word ptr [%#x], 0\nje case_0_start + %d\njmp case_0_start - %d",
                  word, static_cast<int>(fallThrough - at), static_cast<int>(at - loop));
    const std::vector<Bytes> expected = assembleWithGnuAs({gas});
    EXPECT_EQ(hexBytes(expected[0]), hexBytes(Bytes(at, at + expected[0].size())))
        << "VU" << unit << ": " << gas;
}

// A conditional branch whose fall-through block exists already jumps to it: the loop's first
// block compiles the fall-through in place and then the loop block, whose own branch finds that
// fall-through for its end state instead of compiling another. Three blocks, the interpreter's
// result.
TEST_F(MicroVuProgramTest, AConditionalBranchReachesAnExistingFallThroughBlock)
{
    const std::vector<Pair> program = {
        add(1, 0, 3), nopPair(),           sub(1, 1, 1), add(2, 2, 5), branch("IBNE", 1, 0, -3),
        add(3, 3, 1), withE(add(4, 4, 1)), nopPair()};
    for (int unit = 0; unit < 2; ++unit) {
        const u32 compiles = unitRecord(unit).blocksCompiled;
        Compare(
            unit,
            [&] {
                VuTestProgram::attach(unit);
                Load(unit, program);
            },
            0, "a loop");
        EXPECT_EQ(3u, unitRecord(unit).blocksCompiled - compiles) << "VU" << unit;
        expectInvertedJumpToTheFallThrough(unit);
    }
}

// A loop closed by JR: the first JR finds no program for its target and makes one (pair 3);
// that program's own JR block looks once more (its quick reference answers), and from then on
// every JR is answered by the block's jump cache: three lookups whatever the number of rounds.
// After a Clear of unchanged memory the run's start and the first JR search again, find the two
// programs by comparison and compile nothing.
TEST_F(MicroVuProgramTest, AJrLoopLooksItsTargetUpOnceAndThenUsesTheJumpCache)
{
    const auto program = [](s32 rounds) {
        return std::vector<Pair>{add(1, 0, rounds), add(2, 0, 3),
                                 nopPair(),         sub(1, 1, 1),
                                 add(4, 4, 1),      branch("IBEQ", 1, 0, 3),
                                 add(3, 3, 1),      branch("JR", 2, 0, 0),
                                 nopPair(),         withE(nopPair()),
                                 nopPair()};
    };
    for (int unit = 0; unit < 2; ++unit) {
        MicroVuUnit& u = unitRecord(unit);
        u32 compilesPerRun = 0;
        for (s32 rounds : {4, 40}) {
            const std::string what = "VU" + std::to_string(unit) + ", " + std::to_string(rounds) + " rounds";
            Recompiler(unit).Reset();
            VuTestProgram::attach(unit);
            Load(unit, program(rounds));
            const u32 lookups = u.programLookups, compiles = u.blocksCompiled;
            RunToEnd(Recompiler(unit), 0);
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            EXPECT_EQ(static_cast<u32>(rounds), vu.VI[4].UL) << what;
            EXPECT_EQ(static_cast<u32>(rounds), vu.VI[3].UL) << what;
            EXPECT_EQ(0x58u, vu.VI[REG_TPC].UL) << what;
            EXPECT_EQ(3u, u.programLookups - lookups) << what;
            EXPECT_EQ(2, u.programCount) << what << ": the programs at pairs 0 and 3";
            if (!compilesPerRun) compilesPerRun = u.blocksCompiled - compiles;
            EXPECT_EQ(compilesPerRun, u.blocksCompiled - compiles) << what << ": no compile per round";

            VuTestProgram::attach(unit);
            Load(unit, program(rounds));
            Recompiler(unit).Clear(0, 0);
            const u32 lookupsBefore = u.programLookups, compilesBefore = u.blocksCompiled;
            RunToEnd(Recompiler(unit), 0);
            EXPECT_EQ(static_cast<u32>(rounds), vu.VI[4].UL) << what << " after a Clear";
            EXPECT_EQ(2u, u.programLookups - lookupsBefore) << what << " after a Clear";
            EXPECT_EQ(compilesBefore, u.blocksCompiled) << what << " after a Clear";
            EXPECT_EQ(2, u.programCount) << what << " after a Clear";
        }
    }
}
} // namespace

namespace
{
// A branch in the delay slot of another: the outer branch's way runs one pair, then the inner
// branch's target. Worked out by hand; VI9 counts pairs that must not run.
TEST_F(MicroVuProgramTest, ABranchInADelaySlotRunsOnePairOfTheOuterWayThenItsOwnTarget)
{
    const Pair stray = add(9, 9, 1);
    struct Row {
        const char* why;
        std::vector<Pair> pairs;
        u32 tpc;
        u32 vi4, vi7;
        const wchar_t* line;
    };
    const Row rows[] = {
        {"B in the delay slot of a taken IBNE",
         {add(1, 0, 1), nopPair(), branch("IBNE", 1, 0, 4), branch("B", 0, 0, 6), add(4, 4, 1), stray, stray,
          add(7, 7, 1), stray, stray, withE(add(10, 10, 1)), nopPair()},
         0x60,
         0,
         1,
         L"microVU0: B in IBNE delay slot! [0018]"},
        {"B in the delay slot of an IBNE not taken",
         {nopPair(), nopPair(), branch("IBNE", 1, 0, 4), branch("B", 0, 0, 6), add(4, 4, 1), stray, stray,
          add(7, 7, 1), stray, stray, withE(add(10, 10, 1)), nopPair()},
         0x60,
         1,
         0,
         L"microVU0: B in IBNE delay slot! [0018]"},
        {"JR in the delay slot of B",
         {add(6, 0, 9), nopPair(), branch("B", 0, 0, 3), branch("JR", 6, 0, 0), stray, stray, add(7, 7, 1),
          stray, stray, withE(add(10, 10, 1)), nopPair()},
         0x58,
         0,
         1,
         L"microVU0: JR in B delay slot! [0018]"},
    };
    diagConsoleEnabled = true;
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            ConsoleLineRecorder lines;
            RunFresh(unit, row.pairs);
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            const std::string what = std::string(row.why) + " on VU" + std::to_string(unit);
            EXPECT_EQ(row.tpc, vu.VI[REG_TPC].UL) << what;
            EXPECT_EQ(row.vi4, vu.VI[4].UL) << what;
            EXPECT_EQ(row.vi7, vu.VI[7].UL) << what;
            EXPECT_EQ(1u, vu.VI[10].UL) << what;
            EXPECT_EQ(0u, vu.VI[9].UL) << what << ": no other pair ran";
            std::wstring text = row.line;
            if (unit) text[7] = L'1';
            EXPECT_EQ(1u, LinesWith(lines, text).size()) << what;
        }
    }
}
} // namespace

namespace
{
// The two ops of a pair with a lower VF writer or reader, worked out by hand: both ops read their
// sources before either writes, and of two writes of one register the upper one stands.
TEST_F(MicroVuProgramTest, ThePairRulesOfALowerVfWriterOrReader)
{
    const u32 sum = 0x40400000; // VF2.x 1 + VF3.x 2
    for (int unit = 0; unit < 2; ++unit) {
        VuCoreState& vu = VuTestProgram::unitState(unit);
        const auto setUp = [&](const std::vector<Pair>& program) {
            VuTestProgram::attach(unit);
            vu.VF[1] = {{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
            vu.VF[2].UL[0] = 0x3F800000;
            vu.VF[3].UL[0] = 0x40000000;
            vu.VI[5].UL = 2;
            for (u32 i = 0; i < 16; ++i)
                VuTestProgram::data[unit][0x20 + i] = u8(0xA0 + i);
            Load(unit, program);
            Recompiler(unit).Clear(0, 0);
            RunToEnd(Recompiler(unit), 0);
        };
        const u32 add = VuAsm::upper("ADD", {VuAsm::X, 3, 2, 1});
        // ADD.x VF1 beside LQ.xyzw VF1: the load is dropped whole.
        setUp({withE({VuAsm::lower("LQ", {VuAsm::XYZW, 1, 5, 0, 0}), add}), nopPair()});
        EXPECT_EQ((Quad{{sum, 0x22222222, 0x33333333, 0x44444444}}),
                  (Quad{{vu.VF[1].UL[0], vu.VF[1].UL[1], vu.VF[1].UL[2], vu.VF[1].UL[3]}}))
            << "VU" << unit;
        // Beside LQI: only its VF result is dropped, the increment of VI5 stays.
        setUp({withE({VuAsm::lower("LQI", {VuAsm::XYZW, 1, 5, 0, 0}), add}), nopPair()});
        EXPECT_EQ(sum, vu.VF[1].UL[0]);
        EXPECT_EQ(0x22222222u, vu.VF[1].UL[1]);
        EXPECT_EQ(3u, vu.VI[5].UL) << "VU" << unit;
        // SQ.xyzw of VF1 beside ADD.x VF1: the store takes the old VF1 (the lower op goes first).
        setUp({withE({VuAsm::lower("SQ", {VuAsm::XYZW, 5, 1, 0, 0}), add}), nopPair()});
        u32 stored[4];
        std::memcpy(stored, VuTestProgram::data[unit] + 0x20, 16);
        EXPECT_EQ((Quad{{0x11111111, 0x22222222, 0x33333333, 0x44444444}}),
                  (Quad{{stored[0], stored[1], stored[2], stored[3]}}))
            << "VU" << unit;
        EXPECT_EQ(sum, vu.VF[1].UL[0]);
        // MOVE.x VF2 <- VF1 beside ADD.x VF1 = VF2 + VF3: each reads the other's old value (the
        // lower op goes first and VF2's old value is kept for the upper op, with its line).
        diagConsoleEnabled = true;
        ConsoleLineRecorder lines;
        setUp({withE({VuAsm::lower("MOVE", {VuAsm::X, 2, 1}), add}), nopPair()});
        EXPECT_EQ(0x11111111u, vu.VF[2].UL[0]) << "VU" << unit;
        EXPECT_EQ(sum, vu.VF[1].UL[0]) << "VU" << unit;
        std::wstring text = L"microVU0: Backing Up VF Reg [0000]";
        if (unit) text[7] = L'1';
        EXPECT_EQ(1u, LinesWith(lines, text).size()) << "VU" << unit;
        diagConsoleEnabled = false;
    }
}

// A delay slot that writes a VI register hands the next block the register's old value: that
// block's first pair, a branch on the register, tests the old value.
TEST_F(MicroVuProgramTest, ABranchAtABlockStartTestsTheOldValueTheDelaySlotSaved)
{
    diagConsoleEnabled = true;
    for (int unit = 0; unit < 2; ++unit) {
        ConsoleLineRecorder lines;
        // B to pair 3 with IADDIU VI1, VI0, 5 in its delay slot; pair 3: IBNE VI1, VI0 to pair 8.
        RunFresh(unit, {branch("B", 0, 0, 2), add(1, 0, 5), nopPair(), branch("IBNE", 1, 0, 4), nopPair(),
                        withE(add(3, 0, 1)), nopPair(), nopPair(), withE(add(4, 0, 1)), nopPair()});
        const VuCoreState& vu = VuTestProgram::unitState(unit);
        EXPECT_EQ(5u, vu.VI[1].UL);
        EXPECT_EQ(1u, vu.VI[3].UL) << "the old 0: not taken, on VU" << unit;
        EXPECT_EQ(0u, vu.VI[4].UL);
        std::wstring text = L"microVU0: Loading Branch VI value from previous block";
        if (unit) text[7] = L'1';
        EXPECT_EQ(1u, LinesWith(lines, text).size());
    }
}
} // namespace

namespace
{
// A stall that completes several FMAC ops at once: the engines part by design. The interpreter
// publishes the flags of the ops in flight by pipeline slot, and of those due in one step the
// highest-numbered slot's stay; microVU shows the newest writer four cycles old. Worked by hand,
// one pair a cycle: ADD.y (y = -3 + 1, MAC S of y: 0x40) takes slot 0 at 0; SQ at 2 takes slot 1
// with a copy of those flags; slot 0 is free at 3, so ADD.z at 4 (z = -1 + 0.5, S of z: 0x20), in
// DIV's pair, takes slot 0. WAITQ waits for the quotient, past both slots' ends, and slot 1 is
// published last. FMOR then reads 0x40 on the interpreter and ADD.z's 0x20 on microVU.
TEST_F(MicroVuProgramTest, AfterAStallEndingSeveralFmacOpsEachEngineShowsItsOwnWriter)
{
    const u32 iaddNop = VuAsm::lower("IADD");
    const std::vector<Pair> program = {
        {iaddNop, VuAsm::upper("ADD", {VuAsm::Y, 2, 1, 16})},
        {iaddNop, nop()},
        {VuAsm::lower("SQ", {VuAsm::X, 0, 0, 0, 0x20}), nop()},
        {iaddNop, nop()},
        {VuAsm::lower("DIV", {VuAsm::select(VuAsm::fx, VuAsm::fx), 4, 3}),
         VuAsm::upper("ADD", {VuAsm::Z, 2, 1, 17})},
        {VuAsm::lower("WAITQ"), nop()},
        {VuAsm::lower("FMOR", {0, 1, 0}), nop()},
        withE({iaddNop, nop()}),
        nopPair(),
    };
    for (int unit = 0; unit < 2; ++unit) {
        u32 seen[2];
        for (int engine = 0; engine < 2; ++engine) {
            VuTestProgram::attach(unit);
            VuCoreState& vu = VuTestProgram::unitState(unit);
            vu.VF[1] = VuVector{.F = {0, -3, -1, 0}};
            vu.VF[2] = VuVector{.F = {0, 1, 0.5f, 0}};
            vu.VF[3] = VuVector{.F = {6, 0, 0, 0}};
            vu.VF[4] = VuVector{.F = {3, 0, 0, 0}};
            Load(unit, program);
            if (engine) Recompiler(unit).Clear(0, 0);
            RunToEnd(engine ? Recompiler(unit) : Interpreter(unit), 0);
            seen[engine] = vu.VI[1].UL;
        }
        EXPECT_EQ(0x40u, seen[0]) << "the interpreter on VU" << unit;
        EXPECT_EQ(0x20u, seen[1]) << "microVU on VU" << unit;
    }
}

// A status and MAC writer, then FSAND of Z and S and FMAND of the whole MAC flag gap pairs later,
// straight, with a stall on the writer's result between, and across a B and a JR link: each read
// sees the old flags before four cycles and the new ones from four on, on both engines, with the
// status-update hack on and off.
TEST_F(MicroVuProgramTest, FlagReadsSeeTheFlagsOfTheirCycleAsOnTheInterpreter)
{
    vuMxcsrActive.bitmask = 0x1F80;
    const Pair writer = {VuAsm::lowerNop(), VuAsm::upper("SUB", {VuAsm::X | VuAsm::W, 2, 1, 3})};
    const Pair reads[] = {viImm("FSAND", 1, 0, 0x003), {VuAsm::lower("FMAND", {0, 2, 7}), nop()}};
    const Pair stall = {VuAsm::lowerNop(), VuAsm::upper("ADD", {VuAsm::XYZW, 3, 3, 4})};
    enum Shape { Straight, Stalled, ThroughB, ThroughJr };
    for (bool hack : {false, true})
        for (Shape shape : {Straight, Stalled, ThroughB, ThroughJr})
            for (u32 gap = 0; gap < 6; ++gap) {
                coreConfig.Speedhacks.vuFlagHack = hack;
                std::vector<Pair> pairs = {viImm("IADDIU", 5, 0, 0), writer};
                const u32 lead = shape == Stalled ? 1u : 0u;
                if (shape == Stalled) pairs.push_back(stall);
                if (shape == ThroughB || shape == ThroughJr) {
                    // The branch right after the writer, its delay slot, then a pair it skips.
                    Pair branch = shape == ThroughB ? Pair{VuAsm::lower("B", {0, 0, 0, 0, 2}), nop()}
                                                    : Pair{VuAsm::lower("JR", {0, 0, 5}), nop()};
                    pairs.push_back(branch);
                    pairs.push_back(nopPair());
                    pairs.push_back(withE(nopPair()));
                    pairs.push_back(nopPair());
                }
                for (u32 g = (shape == ThroughB || shape == ThroughJr) ? 2 : lead; g < gap; ++g)
                    pairs.push_back(nopPair());
                pairs.push_back(reads[0]);
                pairs.push_back(reads[1]);
                pairs.push_back(withE(nopPair()));
                pairs.push_back(nopPair());
                if (shape == ThroughJr) pairs[0] = viImm("IADDIU", 5, 0, 5); // JR to pair 5
                // Cycles from the writer to FSAND in the straight shapes; FMAND is one more. The
                // stalled pair waits for the writer's result: the reads come after it. (Across a
                // link the two engines agree, and both see the new flags a cycle early.)
                const u32 cycles = shape == Straight ? gap + 1 : 4 + std::max(gap, 1u);
                const bool straight = shape == Straight || shape == Stalled;
                const std::string what = "shape " + std::to_string(shape) + " gap " + std::to_string(gap) +
                                         " hack " + std::to_string(hack);
                for (int unit = 0; unit < 2; ++unit) {
                    Compare(
                        unit,
                        [&] {
                            VuTestProgram::attach(unit);
                            plantRegisters(unit);
                            Load(unit, pairs, 0);
                        },
                        0, what);
                    // VF1 - VF3 is negative in x and w: status S, MAC S of x and w.
                    const VuCoreState& vu = VuTestProgram::unitState(unit);
                    if (!straight) continue;
                    EXPECT_EQ(cycles >= 4 ? 0x2u : 0u, vu.VI[1].UL) << what;
                    EXPECT_EQ(cycles + 1 >= 4 ? 0x90u : 0u, vu.VI[2].UL) << what;
                }
            }
}

// FCGET and FCAND 1-6 pairs after a CLIP see the clip flag of their cycle: the old flag (0) before
// four cycles, the new one from four on, where they agree with the interpreter (which shows a
// clip flag at once, so nearer reads are the recompiler's alone). VF9's x, y and z (0x3F89....)
// lie above VF2.w (0x3F820300): +x, +y and +z, 0x15.
TEST_F(MicroVuProgramTest, ClipReadsSeeTheClipFlagOfTheirCycleAsOnTheInterpreter)
{
    for (u32 gap = 0; gap < 6; ++gap) {
        std::vector<Pair> pairs = {{VuAsm::lowerNop(), VuAsm::upper("CLIP", {VuAsm::XYZ, 2, 9})}};
        for (u32 g = 0; g < gap; ++g)
            pairs.push_back(nopPair());
        pairs.push_back(viImm("FCGET", 2, 0, 0));
        pairs.push_back(viImm("FCAND", 0, 0, 0x000001));
        pairs.push_back(withE(nopPair()));
        pairs.push_back(nopPair());
        for (int unit = 0; unit < 2; ++unit) {
            const std::string what = "gap " + std::to_string(gap);
            const auto prepare = [&] {
                VuTestProgram::attach(unit);
                plantRegisters(unit);
                Load(unit, pairs, 0);
            };
            if (gap >= 3) {
                Compare(unit, prepare, 0, what);
            } else {
                prepare();
                Recompiler(unit).Clear(0, 0);
                RunToEnd(Recompiler(unit), 0);
            }
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            EXPECT_EQ(gap + 1 >= 4 ? 0x15u : 0u, vu.VI[2].UL) << what;
            EXPECT_EQ(gap + 2 >= 4 ? 1u : 0u, vu.VI[1].UL) << what;
        }
    }
}
} // namespace

namespace
{
// A flag read that writes the branch's register turns the VI delay off right before the branch; a
// pair further back stops the walk with its line, and the branch tests the value the read left.
TEST_F(MicroVuProgramTest, AFlagReadBeforeABranchTurnsTheViDelayOffOrEndsItsWalk)
{
    diagConsoleEnabled = true;
    struct Row {
        const char* why;
        std::vector<Pair> head; // up to the branch; IBNE VI1, VI0 to pair 6 when taken
        u32 vi1;
        bool walkStopped;
    };
    const Row rows[] = {
        {"FSOR into VI1 right before the branch: no delay, the new 1, taken",
         {viImm("FSOR", 1, 0, 1), branch("IBNE", 1, 0, 4)},
         1,
         false},
        {"FSOR into VI1, then VI1 = 0 right before: the walk stops at the read, the branch tests its 1",
         {viImm("FSOR", 1, 0, 1), add(1, 0, 0), branch("IBNE", 1, 0, 3)},
         0,
         true},
    };
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            ConsoleLineRecorder lines;
            VuTestProgram::attach(unit);
            std::vector<Pair> program = row.head;
            RunWithBranchTail(unit, program);
            const VuCoreState& vu = VuTestProgram::unitState(unit);
            EXPECT_EQ(0u, vu.VI[3].UL) << row.why << " on VU" << unit;
            EXPECT_EQ(1u, vu.VI[4].UL) << row.why << " on VU" << unit;
            EXPECT_EQ(row.vi1, vu.VI[1].UL) << row.why;
            EXPECT_EQ(row.walkStopped ? 1u : 0u,
                      LinesWith(lines, L"Branch VI-Delay with Read Flags Set (1)").size())
                << row.why << " on VU" << unit;
        }
    }
}
} // namespace

namespace
{
// Micro memory rewritten between runs, with the Clear that the memory map and VIF's MPG call, runs
// the new code; the first program written back runs again as it was.
TEST_F(MicroVuProgramTest, MicroMemoryRewrittenAndClearedRunsTheNewCode)
{
    for (int unit = 0; unit < 2; ++unit) {
        const VuCoreState& vu = VuTestProgram::unitState(unit);
        for (s32 value : {1, 2, 1}) {
            Load(unit, {withE(add(1, 0, value)), add(2, 0, value)});
            Recompiler(unit).Clear(0, VuTestProgram::microSize[unit]);
            RunToEnd(Recompiler(unit), 0);
            EXPECT_EQ(u32(value), vu.VI[1].UL) << "VU" << unit;
            EXPECT_EQ(u32(value), vu.VI[2].UL) << "VU" << unit;
        }
    }
}
} // namespace

namespace
{
// The developer lines of the flag readers: a reader within the first four pairs of a block whose
// entry state does not hand its flag kind over exactly says so with the pair's address; the
// status readers name the bits of their immediate that their reads may not see as the
// interpreter does (I, D, IS, DS: 0xC30; U, O, US, OS: 0x30C). A block reached through JR is
// entered with every kind exact, so no "expected" line; without the developer log, no line.
TEST_F(MicroVuProgramTest, FlagReadersWriteTheirDeveloperLines)
{
    const auto flag = [](const char* name, u32 it, u32 is, s32 imm) {
        Operands o;
        o.ft = it;
        o.fs = is;
        o.imm = imm;
        return Pair{VuAsm::lower(name, o), nop()};
    };
    struct Row {
        const char* why;
        std::vector<Pair> pairs;
        std::vector<const wchar_t*> lines; // "microVU0" stands for the unit
        bool diag = true;
    };
    const Row rows[] = {
        {"FSAND of I and D in the first pair",
         {withE(flag("FSAND", 1, 0, 0x030)), nopPair()},
         {L"microVU0: pState's sFlag Info was expected to be set [0000]",
          L"mVU_FSAND: Checking I/D/IS/DS Flags"}},
        {"FSEQ of U and OS in the fifth pair: no entry line",
         {nopPair(), nopPair(), nopPair(), nopPair(), withE(flag("FSEQ", 1, 0, 0x204)), nopPair()},
         {L"mVU_FSEQ: Checking U/O/US/OS Flags"}},
        {"FSOR of Z, S, D and US: both groups",
         {nopPair(), withE(flag("FSOR", 1, 0, 0x123)), nopPair()},
         {L"microVU0: pState's sFlag Info was expected to be set [0008]",
          L"mVU_FSOR: Checking I/D/IS/DS Flags", L"mVU_FSOR: Checking U/O/US/OS Flags"}},
        {"FSAND of Z and S only: no checking line",
         {nopPair(), nopPair(), nopPair(), nopPair(), withE(flag("FSAND", 1, 0, 0x003)), nopPair()},
         {}},
        {"FMAND in the second pair",
         {nopPair(), withE(flag("FMAND", 1, 2, 0)), nopPair()},
         {L"microVU0: pState's mFlag Info was expected to be set [0008]"}},
        {"FCAND in the fourth pair",
         {nopPair(), nopPair(), nopPair(), withE(flag("FCAND", 0, 0, 1)), nopPair()},
         {L"microVU0: pState's cFlag Info was expected to be set [0018]"}},
        {"FCGET in the fifth pair",
         {nopPair(), nopPair(), nopPair(), nopPair(), withE(flag("FCGET", 1, 0, 0)), nopPair()},
         {}},
        {"FSAND first in a block reached through JR: every kind is exact there",
         {add(5, 0, 4), nopPair(), branch("JR", 5, 0, 0), nopPair(), withE(flag("FSAND", 1, 0, 0x003)),
          nopPair()},
         {}},
        {"no developer log", {withE(flag("FSAND", 1, 0, 0xC3C)), nopPair()}, {}, false},
    };
    for (int unit = 0; unit < 2; ++unit) {
        for (const Row& row : rows) {
            const std::string what = std::string(row.why) + " on VU" + std::to_string(unit);
            diagConsoleEnabled = row.diag;
            ConsoleLineRecorder lines;
            RunFresh(unit, row.pairs);
            diagConsoleEnabled = false;
            std::vector<std::wstring> flagLines;
            for (const RecordedLine& line : lines.Lines())
                if (line.text.find(L"Flag") != std::wstring::npos) flagLines.push_back(line.text);
            std::vector<std::wstring> expected;
            for (const wchar_t* text : row.lines) {
                std::wstring line = text;
                if (unit && line.rfind(L"microVU0", 0) == 0) line[7] = L'1';
                expected.push_back(line);
            }
            EXPECT_EQ(expected, flagLines) << what;
            EXPECT_FALSE(Recompiler(unit).Running()) << what;
        }
    }
}
} // namespace
