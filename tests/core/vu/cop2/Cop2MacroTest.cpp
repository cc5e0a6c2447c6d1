// The macro operations: one case per family through the EE interpreter, with the flags, the
// clip word and Q checked right after the instruction; then all 118 routines against VU0's
// micro handlers on random state, once called directly and once through the EE interpreter
// with the recompilers' MXCSR in force.
#include <random>
#include <vector>

#include <xmmintrin.h>

#include "tests/core/MtvuQueued.h"
#include "Cop2TestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/gs/GsRing.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuLower.h"
#include "x86emitter/NearestRounding.h"

namespace
{
using namespace Cop2Test;

// The cast keeps the exact pattern, so -0.0f gives 0x80000000 and stays distinct from 0. The
// comparisons are made on such words, where a float comparison would take the two zeros as equal.
constexpr u32 bitsOf(float f)
{
    return __builtin_bit_cast(u32, f);
}

// The lanes are in the order x, y, z, w, the same as UL, so all 16 bytes can be copied in one go.
struct VfValue {
    u32 reg;
    u32 l[4];
};
struct ViValue {
    u32 reg;
    u32 value;
};
VfValue vf(u32 reg, float x, float y, float z, float w)
{
    return {reg, {bitsOf(x), bitsOf(y), bitsOf(z), bitsOf(w)}};
}
// For lanes that are not sensible as floats, such as the integers of VFTOI0 or the data read
// through the VU1 window.
VfValue vfBits(u32 reg, u32 x, u32 y, u32 z, u32 w)
{
    return {reg, {x, y, z, w}};
}

// One row: the state to load over what Prepare sets, the number of instructions to run from label,
// and what must differ afterwards. A row with a larger steps value checks only the state after the
// last instruction, which is why the VDIV pair appears twice, once with one step and once with
// two.
struct MacroCase {
    const char* label;
    int steps;
    const char* why;
    std::vector<VfValue> vfIn;
    std::vector<ViValue> viIn;
    u32 statusWork;             // nextStatusFlags before
    std::vector<VfValue> vfOut; // every VF not named keeps its value
    std::vector<ViValue> viOut; // every VI not named, VI16-18 and 22 among them, keeps its value
    // It stands last and has a default, so a row that needs nothing in VU1 can leave it out.
    std::vector<VfValue> vu1VfIn = {};
};

const u32 one = 0x3f800000;
const u32 quarter = 0x3e800000;

const u32 STATUS = REG_STATUS, MAC = REG_MAC, CLIP = REG_CLIP, Q = REG_Q, R = REG_R, VPU_STAT = REG_VPU_STAT;

// Expected values worked by hand: MAC bits per field are Z 0-3, S 4-7, U 8-11, O 12-15 with x
// the highest of each four; status Z S U O in bits 0-3, their sticky copies in 6-9, the
// divide unit's I D in 4-5 and IS DS in 10-11.
const MacroCase macroCases[] = {
    {"cop2_vsub_self",
     1,
     "VSUB.x of a register from itself: x is zero, the other fields stay",
     {vf(1, 3, 5, 7, 9)},
     {},
     0,
     {vf(1, 0, 5, 7, 9)},
     {{MAC, 0x0008}, {STATUS, 0x001}}},
    {"cop2_vadd_fd0",
     1,
     "VADD into VF00: nothing is written, the flags of (2, -1, 0, 0) are",
     {vf(1, 1, -2, 0, 4), vf(2, 1, 1, 0, -4)},
     {},
     0,
     {},
     {{MAC, 0x0043}, {STATUS, 0x003}}},
    {"cop2_vaddx_dest0",
     1,
     "VADDx with no field: MAC clears, Z S U O move to the sticky bits",
     {vf(1, 1, 1, 1, 1), vf(2, 1, 1, 1, 1)},
     {{MAC, 0xffff}},
     0x835,
     {},
     {{MAC, 0}, {STATUS, 0x970}}},
    {"cop2_vdiv_vmulq",
     2,
     "VMULq right after VDIV uses the new Q of 0.25",
     {vf(1, 1, 0, 0, 0), vf(2, 4, 0, 0, 0), vf(4, 4, 8, -2, 1)},
     {},
     0,
     {vf(3, 1, 2, -0.5f, 0.25f)},
     {{Q, quarter}, {MAC, 0x0020}, {STATUS, 0x002}}},
    {"cop2_vdiv_zero_good",
     1,
     "VDIV of -1 by zero: the largest value of the quotient's sign, D",
     {vf(1, -1, 0, 0, 0), vf(2, 4, 0, 0, 0), vfBits(5, 0, 0, 0, 0)},
     {},
     0,
     {},
     {{Q, 0xff7fffff}, {STATUS, 0x020}}},
    {"cop2_vdiv_zero_good",
     2,
     "a good VDIV after it clears D and keeps DS",
     {vf(1, -1, 0, 0, 0), vf(2, 4, 0, 0, 0), vfBits(5, 0, 0, 0, 0)},
     {},
     0,
     {},
     {{Q, bitsOf(-0.25f)}, {STATUS, 0x800}}},
    {"cop2_vsqrt",
     1,
     "VSQRT of -4: the root of the magnitude, I",
     {vf(6, -4, 0, 0, 0)},
     {},
     0,
     {},
     {{Q, bitsOf(2.0f)}, {STATUS, 0x010}}},
    {"cop2_vclipw_twice",
     2,
     "two judgements: the second in bits 0-5, the first in 6-11",
     {vf(1, 2, -2, 0.5f, 0), vf(2, 0, 0, 0, 1), vf(3, 0, 0, -5, 0)},
     {},
     0,
     {},
     {{CLIP, 0x260}}},
    {"cop2_vlqi_window",
     1,
     "VLQI at 0x400 reads VU1's VF00 through the window and steps VI02",
     {},
     {{2, 0x400}},
     0,
     {vfBits(1, 0x11111111, 0x22222222, 0x33333333, 0x44444444)},
     {{2, 0x401}},
     {vfBits(0, 0x11111111, 0x22222222, 0x33333333, 0x44444444)}},
    {"cop2_vrnext_ft0", 1, "VRNEXT into VF00 leaves R as it was", {}, {{R, 0x3f812345}}, 0, {}, {}},
    {"cop2_vmax",
     1,
     "VMAX compares sign and magnitude and publishes no flags",
     {vf(1, 1, -1, 2, 0), vf(2, -3, 5, 2, -0.0f)},
     {{STATUS, 0x123}, {MAC, 0x4567}},
     0,
     {vf(3, 1, 5, 2, 0)},
     {}},
    {"cop2_vftoi0",
     1,
     "VFTOI0 truncates and publishes no flags",
     {vf(1, 1.5f, -2.5f, 100, 0)},
     {{STATUS, 0x123}, {MAC, 0x4567}},
     0,
     {vfBits(3, 1, 0xfffffffe, 100, 0)},
     {}},
    {"cop2_vadd",
     1,
     "VADD while a VU0 program runs acts at once on the registers as they are",
     {vf(1, 1, 2, 3, 4), vf(2, 1, 1, 1, -1)},
     {{VPU_STAT, 1}, {STATUS, 0x00f}},
     0,
     {vf(3, 2, 3, 4, 3)},
     {{MAC, 0}, {STATUS, 0}}},
};

class Cop2MacroTest : public Cop2GuestTest
{
};

// The flag values can be followed by hand. VADD giving (2, -1, 0, 0) sets S of y, bit 6, and Z of
// z and w, bits 1 and 0: MAC 0x0043, status 0x003. VADDx with no field starts from 0x835: Z and U,
// bits 0 and 2, move to bits 6 and 8, while 0x830 stays, which makes 0x970.
TEST_F(Cop2MacroTest, OneCasePerFamily)
{
    for (const MacroCase& c : macroCases) {
        SCOPED_TRACE(std::string(c.label) + " x" + std::to_string(c.steps) + ": " + c.why);
        Prepare(c.label);
        for (const VfValue& v : c.vfIn)
            std::memcpy(VU0.VF[v.reg].UL, v.l, 16);
        for (const VfValue& v : c.vu1VfIn)
            std::memcpy(VU1.VF[v.reg].UL, v.l, 16);
        for (const ViValue& v : c.viIn)
            VU0.VI[v.reg].UL = v.value;
        // This is the working copy, not the STATUS register in VI. Rows such as VMAX set the two
        // differently, so a routine that published by mistake would overwrite 0x123 with 0.
        VU0.nextStatusFlags = c.statusWork;
        // The copy is taken after all inputs are in place and before the step. The outputs are
        // then laid over it, so each register that a row does not name is checked for staying as
        // it was.
        VuCoreState expected;
        std::memcpy(&expected, &VU0, sizeof(VU0));
        for (const VfValue& v : c.vfOut)
            std::memcpy(expected.VF[v.reg].UL, v.l, 16);
        for (const ViValue& v : c.viOut)
            expected.VI[v.reg].UL = v.value;

        Step(c.steps);
        for (u32 r = 0; r < 32; ++r) {
            for (u32 f = 0; f < 4; ++f)
                EXPECT_EQ(VU0.VF[r].UL[f], expected.VF[r].UL[f]) << std::hex << "VF" << r << "xyzw"[f];
            EXPECT_EQ(VU0.VI[r].UL, expected.VI[r].UL) << std::hex << "VI" << r;
        }
    }
}

// 0x400 and 0x3ff are neighbours on either side of the window's lower edge: the first must wait
// for the VU1 thread once, the second not at all. coreConfig is global, so it is saved first and
// put back at the end for the tests that follow.
TEST_F(Cop2MacroTest, TheWindowOntoVu1WaitsForTheVu1ThreadInMtvuMode)
{
    const CoreConfig saved = coreConfig;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = coreConfig.Speedhacks.vuThread = true;
    Prepare("cop2_vlqi_window");
    VU0.VI[2].UL = 0x400;
    // The counter is shared and is not reset here, so only its growth across the step counts.
    int before = MtvuQueued::waitIdleCalls;
    Step();
    EXPECT_EQ(MtvuQueued::waitIdleCalls, before + 1);
    Prepare("cop2_vlqi_window");
    VU0.VI[2].UL = 0x3ff;
    before = MtvuQueued::waitIdleCalls;
    Step();
    EXPECT_EQ(MtvuQueued::waitIdleCalls, before) << "VU0's own data memory";
    coreConfig = saved;
}

TEST_F(Cop2MacroTest, WaitqChangesNothingButTheWord)
{
    Prepare("cop2_ops");
    // The words at cop2_ops stand in the order of routines, so the index of the function is also
    // the index of its word. The search has no bound and relies on VWAITQ being in the table.
    u32 index = 0;
    while (routines[index].fn != Cop2::VWAITQ)
        ++index;
    const u32 waitq = Word("cop2_ops", index);
    ASSERT_EQ(waitq, 0x4a0003bfu) << "vwaitq as the assembler encodes it";
    cpuRegs.code = waitq;
    // Pending MAC flags and a pending quotient give a wrong publication something to copy into
    // REG_MAC or REG_Q, which the comparison of the whole record would then notice.
    VU0.nextMacFlags = 0x1234;
    VU0.divResult.UL[0] = 0x40400000;
    VuCoreState before;
    std::memcpy(&before, &VU0, sizeof(VU0));
    // The current word is the one field that may change, so it is set in the expected copy
    // beforehand.
    before.currentWord = waitq;
    Cop2::VWAITQ();
    EXPECT_EQ(std::memcmp(&before, &VU0, sizeof(VU0)), 0);
}

// Random state for the differential: float lanes drawn from the awkward patterns as well as
// from ordinary values, every VI slot and the working words at random.
class RandomState
{
public:
    // The seed is fixed by the caller, so a failing round comes up again when the test is rerun.
    explicit RandomState(u32 seed) : m_rng(seed) {}

    u32 Bits() { return m_rng(); }
    // A quarter of the draws are listed patterns (zeros, infinities, a NaN, denormals, the
    // extremes), a quarter are arbitrary bits and half are moderate numbers.
    u32 Float()
    {
        static const u32 special[] = {0,          0x80000000, one,        0xbf800000, 0x00000001, 0x80400000,
                                      0x7f800000, 0xff800000, 0x7fc00000, 0x7f7fffff, 0xff7fffff, 0x00800000};
        switch (m_rng() % 4) {
        case 0:
            return special[m_rng() % std::size(special)];
        case 1:
            return m_rng();
        default: // a moderate exponent, so that sums and products stay finite and meet
            // The mask keeps sign and mantissa and clears the exponent, which is then drawn from
            // 120 to 135, or 2^-7 to 2^8. With exponent 127 and no other bits set the result is
            // 0x3f800000, 1.0.
            return (m_rng() & 0x807fffff) | ((120 + m_rng() % 16) << 23);
        }
    }
    void Fill(VuCoreState& vu)
    {
        // Starts at 1 because VF00 is a constant and must keep (0, 0, 0, 1.0).
        for (u32 r = 1; r < 32; ++r) {
            for (u32 f = 0; f < 4; ++f)
                vu.VF[r].UL[f] = Float();
        }
        for (u32 f = 0; f < 4; ++f) {
            vu.ACC.UL[f] = Float();
            vu.divResult.UL[f] = Float();
        }
        for (u32 r = 0; r < 32; ++r)
            vu.VI[r].UL = Bits();
        // These two hold floats, so they are drawn again after the loop above has filled every VI
        // slot with plain bits.
        vu.VI[REG_I].UL = Float();
        vu.VI[REG_Q].UL = Float();
        // The masks keep the working words to bits that exist: 16 for MAC, 12 for status, and 24
        // for the clip word, which is four judgements of six bits.
        vu.nextMacFlags = Bits() & 0xffff;
        vu.nextStatusFlags = Bits() & 0xfff;
        vu.nextClipFlags = Bits() & 0xffffff;
    }

private:
    std::mt19937 m_rng;
};

// VU0's micro handler for a COP2 word, found in the VU tables the way a VU word is decoded:
// bits 0-5 in the upper main table below 48 and in the lower integer table from 48 on; from 60
// bits 6-10 and 0-1 in the upper extended tables for rows below 12, else the lower sub-tables.
VuOpFn microHandler(u32 word)
{
    // For 0x4a0003bf, op is 63, row is 14 and table is 3, so the result is
    // vu0LowerTables.sub[3][14]. The row and table bits are the same ones that index the SPECIAL2
    // decode table.
    const u32 op = word & 63;
    if (op < 48) return vu0UpperTables.main[op];
    if (op < 60) return vu0LowerTables.op[op];
    const u32 row = (word >> 6) & 31, table = word & 3;
    return row < 12 ? vu0UpperTables.ext[table][row] : vu0LowerTables.sub[table][row];
}

// The micro handler on the same state, then what macro mode publishes at once.
void reference(const Routine& r, u32 word)
{
    // The handler takes no arguments and finds its operands through this word, so it must be set
    // before the call. A WordOnly routine must leave this trace too, since the records are
    // compared whole.
    VU0.currentWord = word;
    if (r.publishes == Publishes::WordOnly) return;
    {
        // The block limits nearest rounding to the handler itself. The macro routine has to reach
        // the same result whatever rounding its caller has in force.
        const ScopedNearestRounding nearest;
        microHandler(word)();
    }
    if (r.publishes == Publishes::MacAndStatus) {
        VU0.VI[REG_MAC].UL = VU0.nextMacFlags;
        VU0.VI[REG_STATUS].UL = VU0.nextStatusFlags;
    }
    // A divide result becomes visible in Q at once here, with no latency to wait out. Only lane 0
    // of divResult is the quotient.
    if (r.publishes == Publishes::QAndStatus) {
        VU0.VI[REG_Q].UL = VU0.divResult.UL[0];
        VU0.VI[REG_STATUS].UL = VU0.nextStatusFlags;
    }
}

// What one run can be compared by and rewound to. Save and Restore work on the global VU0 and VU1,
// because both the micro handlers and the macro routines act on those.
struct Machine {
    VuCoreState vu0, vu1;
    u8 vu0Data[4096];

    void Save()
    {
        std::memcpy(&vu0, &VU0, sizeof(VU0));
        std::memcpy(&vu1, &VU1, sizeof(VU1));
        // The data memory is reached through dataMem, so its 4096 bytes are saved apart from the
        // record. Stores such as those of the VSQ family would otherwise go unseen and leak into
        // the second run.
        std::memcpy(vu0Data, VU0.dataMem, sizeof(vu0Data));
    }
    void Restore() const
    {
        std::memcpy(&VU0, &vu0, sizeof(VU0));
        std::memcpy(&VU1, &vu1, sizeof(VU1));
        std::memcpy(VU0.dataMem, vu0Data, sizeof(vu0Data));
    }
};

// The single fields are compared first so that a failure names the register and lane; the
// comparison of whole records then catches a change in any remaining field. Everything is compared
// as bits, so equal NaNs match and zeros of different sign do not.
void expectSame(const Machine& got, const Machine& want)
{
    for (u32 r = 0; r < 32; ++r) {
        for (u32 f = 0; f < 4; ++f)
            EXPECT_EQ(got.vu0.VF[r].UL[f], want.vu0.VF[r].UL[f]) << std::hex << "VF" << r << "xyzw"[f];
        EXPECT_EQ(got.vu0.VI[r].UL, want.vu0.VI[r].UL) << "VI" << r;
    }
    for (u32 f = 0; f < 4; ++f)
        EXPECT_EQ(got.vu0.ACC.UL[f], want.vu0.ACC.UL[f]) << "ACC"
                                                         << "xyzw"[f];
    EXPECT_EQ(got.vu0.nextMacFlags, want.vu0.nextMacFlags);
    EXPECT_EQ(got.vu0.nextStatusFlags, want.vu0.nextStatusFlags);
    EXPECT_EQ(got.vu0.nextClipFlags, want.vu0.nextClipFlags);
    EXPECT_EQ(std::memcmp(&got.vu0, &want.vu0, sizeof(VU0)), 0) << "the rest of VU0's record";
    EXPECT_EQ(std::memcmp(&got.vu1, &want.vu1, sizeof(VU1)), 0) << "VU1's record";
    EXPECT_EQ(std::memcmp(got.vu0Data, want.vu0Data, sizeof(got.vu0Data)), 0) << "VU0 data memory";
}

// The word of a routine with its operand bits at random; what selects the routine stays.
u32 randomWord(u32 assembled, RandomState& random)
{
    // From 0x3c on, bits 6-10 belong to the operation and are kept along with bits 0-5; below that
    // they are an operand and may vary. Bits 25-31 stay in both cases, and bit 25 is what keeps rs
    // at 16 or above and so in SPECIAL1.
    const u32 keep = (assembled & 0x3f) >= 0x3c ? 0xfe0007ff : 0xfe00003f;
    return (assembled & keep) | (random.Bits() & ~keep);
}

enum class Path { DirectCall, EeInterpreterUnderRecompilerMxcsr };

// words: the assembled word of each routine.
void differential(Path path, const std::vector<u32>& words)
{
    // The two paths use different seeds, so the second covers other words and states instead of
    // repeating the first.
    RandomState random(path == Path::DirectCall ? 1234u : 5678u);
    const u32 codeAddress = 0x00180000;
    int macroRoutines = 0;
    for (u32 i = 0; i < std::size(routines); ++i) {
        const Routine& r = routines[i];
        if (!isMacro(r)) continue;
        ++macroRoutines;
        SCOPED_TRACE(r.name);
        for (int round = 0; round < 48; ++round) {
            const u32 w = randomWord(words[i], random);
            random.Fill(VU0);
            random.Fill(VU1);
            for (u32 b = 0; b < 4096; b += 4) {
                const u32 bits = random.Bits();
                std::memcpy(VU0.dataMem + b, &bits, 4);
            }
            // Both runs must begin from the same state, yet both work on the globals. So the start
            // is saved, the reference runs and its result is kept, and the start is put back
            // before the routine under test runs.
            Machine start;
            start.Save();

            reference(r, w);
            Machine want;
            want.Save();
            start.Restore();

            if (path == Path::DirectCall) {
                // The routine takes no argument and reads its word from cpuRegs.code; on the other
                // path the interpreter fetches the word from memory and decodes it.
                cpuRegs.code = w;
                r.fn();
            } else {
                eeWrite32(codeAddress, w);
                cpuRegs.pc = codeAddress;
                const u32 saved = _mm_getcsr();
                // Bits 13-14 of 0xFFC0 select rounding toward zero, so a routine that relied on
                // its caller's rounding would differ from the reference. The value is in force
                // only around the one instruction; it is read back before the old one returns, and
                // the checks run after that.
                _mm_setcsr(0xFFC0);
                eeInterpretOne();
                const u32 after = _mm_getcsr();
                _mm_setcsr(saved);
                EXPECT_EQ(after, 0xFFC0u) << "the routine gives the caller's MXCSR back";
                EXPECT_EQ(cpuRegs.pc, codeAddress + 4);
            }
            Machine got;
            got.Save();
            SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << w << ", round " << std::dec << round);
            expectSame(got, want);
            // Stops at the first word that differs, since the following rounds would only bury it
            // in output.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Guards the skip above: if isMacro turned a routine away by mistake, the loop would pass
    // without having tested it. At 48 rounds each, a full run makes 118 x 48 = 5664 comparisons.
    EXPECT_EQ(macroRoutines, 118);
}

class Cop2DifferentialTest : public Cop2GuestTest
{
protected:
    // The words are copied out before the random runs begin. Prepare also sets the state that
    // RandomState::Fill leaves alone, VF00 among it.
    std::vector<u32> AssembledWords()
    {
        Prepare("cop2_ops");
        std::vector<u32> words;
        for (u32 i = 0; i < std::size(routines); ++i)
            words.push_back(Word("cop2_ops", i));
        return words;
    }
};

TEST_F(Cop2DifferentialTest, EveryRoutineMatchesItsMicroHandlerAndPublication)
{
    differential(Path::DirectCall, AssembledWords());
}

TEST_F(Cop2DifferentialTest, TheSameThroughTheEeInterpreterUnderTheRecompilersMxcsr)
{
    // Beyond the arithmetic, this path shows that each random word still decodes to its routine
    // and that pc moves on by one instruction.
    differential(Path::EeInterpreterUnderRecompilerMxcsr, AssembledWords());
}

} // namespace
