// The load and store translators: random rows on both units against the interpreter on the same
// registers and memories (both units' records and data memories compared whole), the address
// rows worked out by hand (the wraps, VU0's window onto VU1's registers, constant indices), the
// analysis records, and the wait for the VU1 thread before a window access in MTVU mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "MicroVuTestSupport.h"
#include "TranslatorHarness.h"
#include "core/mtvu/Vu1Worker.h"
#include "tests/core/vu/VuArithmeticSupport.h"
#include "tests/core/vu/VuWords.h"
#include "x86/microVU/MicroVuLoadStore.h"

namespace
{
using VuWords::lower;
using VuWords::lowerExt;

// The fields by role: ft and it share bits 16-20, fs and is bits 11-15.
u32 lq(u32 dest, u32 ft, u32 is, s32 imm)
{
    // The mask keeps the low 11 bits of the signed offset, so -1 is encoded as 0x7FF.
    return lower(0x00, dest, ft, is, static_cast<u32>(imm) & 0x7FF);
}
// The base of SQ is it, which sits in the field where LQ has ft, and the stored register fs takes
// the field where LQ has its base.
u32 sq(u32 dest, u32 fs, u32 it, s32 imm)
{
    return lower(0x01, dest, it, fs, static_cast<u32>(imm) & 0x7FF);
}
u32 ilw(u32 dest, u32 it, u32 is, s32 imm)
{
    return lower(0x04, dest, it, is, static_cast<u32>(imm) & 0x7FF);
}
// Unlike SQ, the base stays in the is field, and it names the value to store.
u32 isw(u32 dest, u32 it, u32 is, s32 imm)
{
    return lower(0x05, dest, it, is, static_cast<u32>(imm) & 0x7FF);
}
u32 lqi(u32 dest, u32 ft, u32 is)
{
    return lowerExt(0x37C, dest, ft, is);
}
u32 sqi(u32 dest, u32 fs, u32 it)
{
    return lowerExt(0x37D, dest, it, fs);
}
u32 lqd(u32 dest, u32 ft, u32 is)
{
    return lowerExt(0x37E, dest, ft, is);
}
u32 sqd(u32 dest, u32 fs, u32 it)
{
    return lowerExt(0x37F, dest, it, fs);
}
u32 ilwr(u32 dest, u32 it, u32 is)
{
    return lowerExt(0x3FE, dest, it, is);
}
u32 iswr(u32 dest, u32 it, u32 is)
{
    return lowerExt(0x3FF, dest, it, is);
}

// Both units as the interpreter leaves them, and as the recompiler does.
struct Machine {
    VuCoreState vu0, vu1;
    // These are 0x100 quadwords for VU0 and 0x400 for VU1, which is why their indices wrap with
    // 0xFF and 0x3FF.
    u8 data0[0x1000], data1[0x4000];
};

void capture(TranslatorHarness& h, Machine& m)
{
    std::memcpy(&m.vu0, &VU0, sizeof(VU0));
    std::memcpy(&m.vu1, &VU1, sizeof(VU1));
    std::memcpy(m.data0, h.Data(0), sizeof(m.data0));
    std::memcpy(m.data1, h.Data(1), sizeof(m.data1));
}

// AttachData runs last so that nothing it sets in the units is overwritten by the copied state.
void restore(TranslatorHarness& h, const Machine& m)
{
    std::memcpy(&VU0, &m.vu0, sizeof(VU0));
    std::memcpy(&VU1, &m.vu1, sizeof(VU1));
    std::memcpy(h.Data(0), m.data0, sizeof(m.data0));
    std::memcpy(h.Data(1), m.data1, sizeof(m.data1));
    h.AttachData();
}

// Registers are compared one by one first, so a failure names the register; the compare of the
// whole struct then catches a change to anything else in the unit.
void expectSame(const Machine& want, const Machine& got, const std::string& what)
{
    for (int unit = 0; unit < 2; ++unit) {
        const VuCoreState& w = unit ? want.vu1 : want.vu0;
        const VuCoreState& g = unit ? got.vu1 : got.vu0;
        for (int r = 0; r < 32; ++r) {
            EXPECT_EQ(0, std::memcmp(&w.VF[r], &g.VF[r], 16)) << what << ": VU" << unit << " VF" << r;
            EXPECT_EQ(0, std::memcmp(&w.VI[r], &g.VI[r], 16)) << what << ": VU" << unit << " VI" << r;
        }
        EXPECT_EQ(0, std::memcmp(&w, &g, sizeof(w))) << what << ": nothing else of VU" << unit;
    }
    EXPECT_EQ(0, std::memcmp(want.data0, got.data0, sizeof(want.data0))) << what << ": VU0 data";
    EXPECT_EQ(0, std::memcmp(want.data1, got.data1, sizeof(want.data1))) << what << ": VU1 data";
}

// Markers in every register of both units, VI values that reach every wrap and VU0's window,
// random data memories.
void plant(TranslatorHarness& h, std::mt19937& rng)
{
    VuArithmetic::prepare(VU0);
    VuArithmetic::prepare(VU1);
    h.AttachData();
    for (VuCoreState* vu : {&VU0, &VU1}) {
        for (int r = 1; r < 16; ++r) {
            // Three values in four are below 0x800, so bit 10 is set about half the time and VU0
            // accesses fall on both its own memory and VU1's registers; the rest are any 16-bit
            // value. The upper half keeps its marker, to show a write that is too wide.
            const u32 value = rng() % 4 ? rng() % 0x800 : rng() & 0xFFFF;
            vu->VI[r].UL = (vu->VI[r].UL & 0xFFFF0000) | value;
        }
    }
    for (int unit = 0; unit < 2; ++unit)
        for (u32 i = 0; i < (unit ? 0x4000u : 0x1000u); ++i)
            h.Data(unit)[i] = static_cast<u8>(rng());
}

const u32 singleDests[] = {VuWords::X, VuWords::Y, VuWords::Z, VuWords::W};

class LoadStoreTest : public testing::TestWithParam<int>
{
};

// Operands avoid what the two engines do differently by design: the five-bit field of the
// interpreter's increments (registers 16-31), LQD and SQD from VI0 (the recompiler takes index
// -1), a negative offset from VI0 (a constant index: the interpreter reaches VU0's window with
// it), and ILW with other than one field (the interpreter keeps the last one).
TEST_P(LoadStoreTest, RandomRowsMatchTheInterpreter)
{
    std::mt19937 rng(0x10AD0000u + GetParam());
    // Static, as each Machine holds over 20 KB and three of them would weigh on the stack.
    alignas(16) static Machine start, want, got;
    // The second pass hides SSE4.1 so that the code emitted without it is checked too; on a host
    // that lacks it the first pass is skipped.
    for (bool sse41 : {true, false}) {
        if (sse41 && !(x86Host.FeatureBits & x86Feature_SSE41)) continue;
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        for (int round = 0; round < 600; ++round) {
            TranslatorHarness h(GetParam());
            plant(h, rng);
            // dest runs from 1 to 15, so at least one lane is named, and one is a single lane for
            // ILW and ILWR. a is the value register and may be 0, b is the base for LQD and SQD
            // and leaves out VI0, and c is a base that may be VI0.
            const u32 dest = rng() % 15 + 1, one = singleDests[rng() % 4];
            const u32 a = rng() % 16, b = rng() % 15 + 1, c = rng() % 16;
            // From VI0 the index is a constant, which never reaches VU0's window.
            const s32 imm =
                c == 0 ? static_cast<s32>(rng() % 0x400) : static_cast<s32>(rng() % 0x800) - 0x400;
            const u32 words[] = {lq(dest, a, c, imm), sq(dest, a, c, imm),  lqi(dest, a, c),
                                 sqi(dest, a, c),     lqd(dest, a, b),      sqd(dest, a, b),
                                 ilw(one, a, c, imm), isw(dest, a, c, imm), ilwr(one, a, c),
                                 iswr(dest, a, c)};
            const u32 word = words[round % std::size(words)];
            char what[64];
            std::snprintf(what, sizeof(what), "word %08X on VU%d, sse4.1 %d", word, GetParam(), sse41);
            capture(h, start);
            h.Interpret(word, true);
            capture(h, want);
            // currentWord is taken out of the comparison: the interpreter may change it when it
            // runs the word, and the structs are compared whole.
            want.vu0.currentWord = start.vu0.currentWord;
            want.vu1.currentWord = start.vu1.currentWord;
            // Both engines must start from the same registers and memories, and the interpreter
            // has just run on these.
            restore(h, start);
            h.Unit().compile = MvuCompileState{};
            h.Analyze(word, 0, 0, true);
            h.RunOps({{word, true}});
            capture(h, got);
            expectSame(want, got, what);
            // A wrong translation can fail in many rounds, so the test ends at the first one,
            // whose message names the word.
            if (HasFailure()) return;
        }
    }
}

// Addresses by hand: the quadword index, its wrap, and where VU0's window lands.
struct AddressRow {
    const char* why;
    int unit;
    u32 word;
    u32 vi3; // the base register, VI3 unless the word names VI0
    // True when the quadword is expected in VU1's registers, which VU0 reaches when bit 10 of its
    // index is set.
    bool fromVu1Registers;
    u32 offset; // byte offset in the unit's data memory, or in VU1's register file
};
// clang-format off
const AddressRow addressRows[] = {
    {"VU1 0x3FF + 1 wraps to quadword 0", 1, lq(15, 1, 3, 1), 0x3FF, false, 0x0000},
    {"VU0 0xFF + 2 is 0x101, bit 10 clear: quadword 1", 0, lq(15, 1, 3, 2), 0xFF, false, 0x0010},
    {"VU0 0x401 reads VU1's VF1", 0, lq(15, 1, 3, 0), 0x401, true, 0x0010},
    {"VU0 0x3FF + 1: 0x400 is VU1's VF0", 0, lq(15, 1, 3, 1), 0x3FF, true, 0x0000},
    {"a constant -1 is quadword 0x3FF on VU1", 1, lq(15, 1, 0, -1), 0, false, 0x3FF0},
    {"a constant -1 is quadword 0xFF on VU0", 0, lq(15, 1, 0, -1), 0, false, 0x0FF0},
    {"VU0 VI 0 and -1: bit 10 set, VU1's slot 63 (VI31)", 0, lq(15, 1, 3, -1), 0, true, 0x3F0},
    {"VU1 LQD from VI0 reads the last quadword", 1, lqd(15, 1, 0), 0, false, 0x3FF0},
    {"VU0 LQD from VI0 decrements to 0xFFFF: VU1's slot 63", 0, lqd(15, 1, 0), 0, true, 0x3F0},
    {"VU1 LQI from 0xFFFF reads quadword 0x3FF", 1, lqi(15, 1, 3), 0xFFFF, false, 0x3FF0},
    {"VU1 LQD from 0 wraps to 0xFFFF: quadword 0x3FF", 1, lqd(15, 1, 3), 0, false, 0x3FF0},
};
// clang-format on

TEST(MicroVuLoadStore, AddressRows)
{
    // The value is put where the row says the load must look, so VF1 matches if index, wrap and
    // window all came out right.
    const Quad value{{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
    for (const AddressRow& row : addressRows) {
        TranslatorHarness h(row.unit);
        VuArithmetic::prepare(VU0);
        VuArithmetic::prepare(VU1);
        h.AttachData();
        VuCoreState& vu = h.Vu();
        vu.VI[3].UL = row.vi3;
        // The window counts quadwords from the start of VU1's state: slots 0 to 31 are VF and 32
        // to 63 are VI. Index 0xFFFF has bit 10 set and gives slot 0xFFFF & 0x3F = 63, at byte
        // 0x3F0, which is VI31.
        u8* at =
            row.fromVu1Registers ? reinterpret_cast<u8*>(&VU1) + row.offset : h.Data(row.unit) + row.offset;
        std::memcpy(at, value.w, 16);
        h.Unit().compile = MvuCompileState{};
        h.Analyze(row.word, 0, 0, true);
        h.RunOps({{row.word, true}});
        EXPECT_EQ(0, std::memcmp(&vu.VF[1], value.w, 16)) << row.why;
    }
}

// A row checks which quadword is written, which of its lanes change, and what the base register
// holds afterwards. In the SQI row 0xFFFF & 0x3FF is 0x3FF, so the store lands at 0x3FF0, and the
// increment to 0x10000 is cut to 16 bits, which leaves 0.
struct EffectRow {
    const char* why;
    int unit;
    u32 word;
    u32 vi3, vi4;
    u32 vi3After;
    u32 offset; // the quadword the store writes, in the unit's data memory
    Quad stored;
};
const u32 m = 0xCDCDCDCD; // what the memory held
// clang-format off
const EffectRow effectRows[] = {
    {"VU1 SQI from VI3 = 0xFFFF stores at 0x3FF and leaves VI3 = 0", 1, sqi(15, 1, 3), 0xFFFF, 0, 0,
     0x3FF0, {{0x3E000100, 0x3E000101, 0x3E000102, 0x3E000103}}},
    {"SQD decrements first: VI3 = 5 stores at 4", 1, sqd(VuWords::X | VuWords::W, 1, 3), 5, 0, 4,
     0x40, {{0x3E000100, m, m, 0x3E000103}}},
    {"ISW with dest xw writes x and w zero-extended", 0, isw(9, 4, 3, 1), 6, 0xBEEF, 6,
     0x70, {{0xBEEF, m, m, 0xBEEF}}},
    {"ISWR with dest yz", 1, iswr(6, 4, 3), 2, 0x8001, 2, 0x20, {{m, 0x8001, 0x8001, m}}},
};
// clang-format on

TEST(MicroVuLoadStore, StoreRows)
{
    for (const EffectRow& row : effectRows) {
        TranslatorHarness h(row.unit);
        VuArithmetic::prepare(VU0);
        VuArithmetic::prepare(VU1);
        h.AttachData();
        std::memset(h.Data(row.unit), 0xCD, row.unit ? 0x4000 : 0x1000);
        VuCoreState& vu = h.Vu();
        // Lane i gets 0x3E000100 + i, with the lane number taken from the pointer difference, so a
        // store that mixes up lanes is seen.
        for (u32& lane : vu.VF[1].UL)
            lane = 0x3E000100 | (&lane - vu.VF[1].UL);
        vu.VI[3].UL = row.vi3;
        vu.VI[4].UL = row.vi4;
        h.Unit().compile = MvuCompileState{};
        h.Analyze(row.word, 0, 0, true);
        h.RunOps({{row.word, true}});
        EXPECT_EQ(row.vi3After, vu.VI[3].UL) << row.why;
        Quad got;
        std::memcpy(got.w, h.Data(row.unit) + row.offset, 16);
        EXPECT_EQ(row.stored, got) << row.why;
    }
}

// The fields are tried in the order x, y, z, and w is read when none of those is named: dest 6 is
// y and z, so y's 0xBBBB is loaded. The low 16 bits go into the register's lower half, and the
// 0x7777 above them must survive.
TEST(MicroVuLoadStore, IlwReadsTheFirstFieldOfXyzAndSixteenBits)
{
    struct Row {
        u32 dest, value;
    };
    // Fields x, y, z, w hold 0x1111AAAA, 0x2222BBBB, 0x3333CCCC, 0x4444DDDD.
    for (const Row& row :
         {Row{6, 0xBBBB}, Row{VuWords::Z | VuWords::W, 0xCCCC}, Row{VuWords::W, 0xDDDD}, Row{15, 0xAAAA}}) {
        TranslatorHarness h(1);
        VuArithmetic::prepare(VU1);
        h.AttachData();
        const u32 fields[4] = {0x1111AAAA, 0x2222BBBB, 0x3333CCCC, 0x4444DDDD};
        std::memcpy(h.Data(1) + 0x50, fields, 16);
        VU1.VI[3].UL = 5;
        VU1.VI[4].UL = 0x77770000;
        const u32 word = ilwr(row.dest, 4, 3);
        h.Unit().compile = MvuCompileState{};
        h.Analyze(word, 0, 0, true);
        h.RunOps({{word, true}});
        EXPECT_EQ(0x77770000 | row.value, VU1.VI[4].UL) << "dest " << row.dest << ": the upper half stays";
    }
}

// A load into VF0 has no result to keep, yet LQI and LQD must still step their base, so just the
// VF write is dropped: VI3 goes from 7 to 8 or 6. LQI with VI0 as base and plain LQ have no effect
// left and become nops.
TEST(MicroVuLoadStore, LqiToVf0StillSteps)
{
    struct Row {
        u32 word;
        bool nop, dropVf;
        u32 vi3After;
    };
    for (const Row& row : {Row{lqi(15, 0, 3), false, true, 8}, Row{lqi(15, 0, 0), true, false, 7},
                           Row{lqd(15, 0, 3), false, true, 6}, Row{lq(15, 0, 3, 1), true, false, 7}}) {
        TranslatorHarness h(0);
        VuArithmetic::prepare(VU0);
        VuArithmetic::prepare(VU1);
        h.AttachData();
        VU0.VI[3].UL = 7;
        h.Unit().compile = MvuCompileState{};
        const MvuInstInfo& info = h.Analyze(row.word, 0, 0, true);
        EXPECT_EQ(row.nop, info.lower.nop) << std::hex << row.word;
        EXPECT_EQ(row.dropVf, info.lower.dropVfResult) << std::hex << row.word;
        h.RunOps({{row.word, true}});
        EXPECT_EQ(row.vi3After, VU0.VI[3].UL) << std::hex << row.word;
        EXPECT_EQ(0u, VU0.VF[0].UL[0]);
        EXPECT_EQ(0x3F800000u, VU0.VF[0].UL[3]) << "VF0 stays";
    }
}

// In a use record the number after the register is 1 for a read and, for a result, the cycles
// until it is ready: 4 for loaded data, 1 for a stepped base. VF records give this per lane, so
// LQ.xz has {5, 4, 0, 4, 0}.
TEST(MicroVuLoadStore, AnalysisRecords)
{
    struct Row {
        const char* why;
        u32 word;
        MvuViUse viIn0, viIn1, viOut;
        MvuVfUse vfIn0, vfOut;
    };
    // clang-format off
    const Row rows[] = {
        {"LQ.xz: is read, ft written in 4", lq(10, 5, 3, 1), {3, 1}, {}, {}, {}, {5, 4, 0, 4, 0}},
        {"LQI: is read and written in 1", lqi(15, 5, 3), {3, 1}, {}, {3, 1}, {}, {5, 4, 4, 4, 4}},
        {"SQD.y: it read and written, fs.y read", sqd(4, 6, 2), {2, 1}, {}, {2, 1}, {6, 0, 1, 0, 0}, {}},
        {"SQ: it read, fs read under dest", sq(15, 6, 2, 0), {2, 1}, {}, {}, {6, 1, 1, 1, 1}, {}},
        {"ILW: it written in 4", ilw(8, 4, 3, 0), {3, 1}, {}, {4, 4}, {}, {}},
        {"ISWR: is in slot 0, it in slot 1", iswr(15, 4, 3), {3, 1}, {4, 1}, {}, {}, {}},
        {"ILWR to VI0 is a nop", ilwr(8, 0, 3), {3, 1}, {}, {}, {}, {}},
    };
    // clang-format on
    TranslatorHarness h(1);
    MicroVuUnit& unit = h.Unit();
    for (const Row& row : rows) {
        unit.compile = MvuCompileState{};
        // Planted waits on VI3 and VF6.y let each row show its stall. The VF6 rows take their base
        // from VI2, so no row waits on both.
        unit.compile.block.pState.viStall[3] = 2;
        unit.compile.block.pState.vfStall[6][1] = 3;
        h.Analyze(row.word, 0, 0, true);
        const MvuLowerInfo& l = mvuCurrentInfo(unit).lower;
        const auto same = [](const MvuViUse& a, const MvuViUse& b) {
            return a.reg == b.reg && a.used == b.used;
        };
        const auto sameVf = [](const MvuVfUse& a, const MvuVfUse& b) {
            return a.reg == b.reg && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
        };
        EXPECT_TRUE(same(row.viIn0, l.viIn[0])) << row.why;
        EXPECT_TRUE(same(row.viIn1, l.viIn[1])) << row.why;
        EXPECT_TRUE(same(row.viOut, l.viOut)) << row.why;
        EXPECT_TRUE(sameVf(row.vfIn0, l.vfIn[0])) << row.why;
        EXPECT_TRUE(sameVf(row.vfOut, l.vfOut)) << row.why;
        // Index 1 is the lower instruction's write; a row without a VF result must leave 0 there.
        EXPECT_EQ(row.vfOut.reg, unit.compile.cycleTemp.vfReg[1]) << row.why;
        // VI3 is 2 cycles away, VF6.y 3.
        const u8 stall = row.vfIn0.reg == 6 && row.vfIn0.y ? 3 : row.viIn0.reg == 3 ? 2 : 0;
        EXPECT_EQ(stall, mvuCurrentInfo(unit).stallCycles) << row.why;
        // The nop still records its base and takes the stall of 2 on VI3.
        EXPECT_EQ(row.word == ilwr(8, 0, 3), l.nop) << row.why;
    }
}

// Addresses are 32 bits wide here, and this writes one in the 0x form that the expected assembly
// text uses.
std::string address(const void* p)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%#x", static_cast<unsigned>(reinterpret_cast<uptr>(p)));
    return text;
}

TEST(MicroVuLoadStore, TheEmittedAddressCodeOfVu0)
{
    TranslatorHarness h(0);
    const u32 word = lq(15, 1, 3, 1);
    // The distance is in quadwords because it is added to the index before the shift by 4. The
    // subtraction may wrap, and the cast to signed then gives a negative distance, which the
    // 32-bit address sum handles the same way.
    const s32 toVu1 =
        static_cast<s32>((reinterpret_cast<uptr>(&VU1) - reinterpret_cast<uptr>(h.Data(0))) / 16);
    char window[32];
    std::snprintf(window, sizeof(window), "%d", toVu1);
    h.Unit().compile = MvuCompileState{};
    h.Analyze(word, 0, 0, true);
    // Bit 10 leads to the window; the jump past it keeps its 32-bit displacement.
    expectMatchesGnuAs({
        {"movzx ecx, word ptr [" + address(&VU0.VI[3]) +
             "]\nadd ecx, 1\ntest ecx, 0x400\njnz 1f\nand ecx, 0xff\n{disp32} jmp 2f\n1:\nand ecx, 0x3f\n"
             "add ecx, " +
             window + "\n2:\nshl ecx, 4\nmovaps xmm0, xmmword ptr [ecx + " + address(h.Data(0)) + "]",
         [&] {
             // An empty cache makes the load take xmm0, the register named in the expected text.
             h.Cache().resetCache();
             h.Unit().code = word;
             h.Unit().compile.wordPc = 0;
             mvuTranslateLower(h.Unit(), mvuCodePass);
         }},
    });
}

// ---------------------------------------------------------------------------------------
// The wait for the VU1 thread

int waitCalls = 0;

// Switches the core into or out of MTVU mode for one test row and counts the waits. The old
// settings and hook are copied before the constructor body changes them and put back by the
// destructor, so the mode does not carry over to the next row.
class ScopedMtvuMode
{
public:
    explicit ScopedMtvuMode(bool on) : m_saved(coreConfig), m_hook(mtvuWaitIdleHook)
    {
        coreConfig.Cpu.Recompiler.UseMicroVU1 = on;
        coreConfig.Speedhacks.vuThread = on;
        // The hook is a plain function pointer, so the lambda cannot capture and counts in a
        // global.
        mtvuWaitIdleHook = [] { ++waitCalls; };
        waitCalls = 0;
    }
    ~ScopedMtvuMode()
    {
        coreConfig = m_saved;
        mtvuWaitIdleHook = m_hook;
    }

private:
    CoreConfig m_saved;
    void (*m_hook)();
};

TEST(MicroVuLoadStore, AWindowAccessInMtvuModeWaitsForTheVu1ThreadAndKeepsTheRegisters)
{
    struct Row {
        const char* why;
        bool mtvu;
        // 0x402 has bit 10 set and masks to slot 2, VU1's VF2; 0x002 is the third quadword of
        // VU0's memory.
        u32 vi3;
        int waits;
    };
    for (const Row& row :
         {Row{"window, MTVU mode", true, 0x402, 1}, Row{"window, no MTVU mode", false, 0x402, 0},
          Row{"memory, MTVU mode", true, 0x002, 0}}) {
        // Declared before the harness, so the mode is set before any code is emitted and lasts
        // until the harness is gone.
        ScopedMtvuMode mode(row.mtvu);
        TranslatorHarness h(0);
        VuArithmetic::prepare(VU0);
        VuArithmetic::prepare(VU1);
        h.AttachData();
        VU0.VI[3].UL = row.vi3;
        // ADD.xyzw VF5, VF1, VF2 leaves VF5 dirty in the cache across the store's call.
        const u32 add = VuWords::upper(0x28, 15, 2, 1, 5), store = sq(15, 5, 3, 0);
        h.Unit().compile = MvuCompileState{};
        h.Analyze(add, 0, 0);
        h.Analyze(store, 1, 0, true);
        h.qp = Quad{{0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0}};
        h.RunOps({{add, false}, {store, true}});
        // Bit 10 is tested when the code runs, so the memory row expects no wait even in MTVU
        // mode.
        EXPECT_EQ(row.waits, waitCalls) << row.why;
        EXPECT_EQ(h.qp, h.xmm7Out) << row.why << ": Q and P stay";
        const u8* target = row.vi3 & 0x400 ? reinterpret_cast<u8*>(&VU1.VF[2]) : h.Data(0) + 0x20;
        // VF5 in the unit and the stored quadword must agree, so the dirty sum has to survive the
        // call that waits.
        EXPECT_EQ(0, std::memcmp(target, &VU0.VF[5], 16)) << row.why << ": the sum is stored";
    }
}

INSTANTIATE_TEST_SUITE_P(BothUnits, LoadStoreTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "VU" + std::to_string(info.param);
                         });
} // namespace
