// The MMI recompilers against the interpreter, on the full host and with SSSE3 and SSE4.1
// masked (the SSE2 sequences): every row with every aliasing of rs, rt and rd, its sources in
// memory, dirty in XMM registers or known, and lane values at the edges of every width; the
// worked values by hand; seeded random MMI programs; and the register use seen in the bytes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "EeRecTestSupport.h"
#include "MmiRows.h"

#include "tests/core/ee/MmiLanes.h"

#include "core/ee/EeOpcodes.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/ee/Mmi.h"
#include "x86/ee/RecRoutines.h"

namespace
{
using namespace EeWord;
using namespace MmiLanes;

// Guest address at which PlaceProgram puts each test program and at which SameOnBoth and RunOn
// start it. The block lookup in the dependent-instructions test uses the same address, so the
// three have to agree.
const u32 base = 0x00100000;

// Looks the name up in hiLoRows. Rows that just read HI or LO, such as PMFHI, PMFLO and PMFHL, are
// not in that list and give false: with rd = r0 they have no effect left.
bool writesHiOrLo(const std::string& name)
{
    for (const char* n : hiLoRows)
        if (name == n) return true;
    return false;
}

// The sa fields worth a program of their own: shift counts and formats.
std::vector<int> saFieldsOf(const std::string& name)
{
    // Halfword shifts use the low four bits of sa, so 16 acts as 0 and 31 as 15, while for the
    // word shifts both are real counts. 0 and 16 therefore also reach the case of a halfword shift
    // that is just a copy.
    if (name == "PSLLH" || name == "PSRLH" || name == "PSRAH" || name == "PSLLW" || name == "PSRLW" ||
        name == "PSRAW")
        return {0, 1, 15, 16, 31};
    // The defined PMFHL formats; 3 is LH and 4 is SH. An undefined format logs a line when
    // translated, so it is kept out of this list and has a test of its own.
    if (name == "PMFHL") return {0, 1, 2, 3, 4};
    // Format 0 is LW, which writes the even word slots of HI and LO; format 1 changes nothing and
    // must be translated to no effect.
    if (name == "PMTHL") return {0, 1};
    // In the rows of the four subtables the sa bits hold the row's index, and mmiWord ignores its
    // sa argument for them, so there is nothing to vary.
    return {0};
}

// Host levels the tests run at. The mask without names the CPU features hidden from the recompiler
// while a level is active; 0 hides none.
const struct Level {
    const char* name;
    u32 without;
} levels[] = {{"on the full host", 0}, {"with SSE2 only", x86Feature_SSSE3 | x86Feature_SSE41}};

// Register values of one run: rs, rt and rd go to r8, r9 and r10 (and r11), HI and LO also to
// r12 and r13, whose PMTHI and PMTLO leave HI and LO dirty.
struct Values {
    u128 r8, r9, r10, r11, hi, lo;
    // Goes to the SA register, the byte shift amount that QFSRV reads. It is unrelated to the sa
    // field inside an instruction word.
    u32 sa;
};

// Writes the start state straight into cpuRegs. It has to run before each engine's run, since the
// first run has already changed the registers. r0 is left alone because it must stay zero.
void setValues(const Values& v)
{
    cpuRegs.gpr[8] = v.r8;
    cpuRegs.gpr[9] = v.r9;
    cpuRegs.gpr[10] = v.r10;
    cpuRegs.gpr[11] = v.r11;
    // r12 and r13 repeat HI and LO, so a PMTHI from r12 or a PMTLO from r13 moves in the value
    // already there: the register becomes dirty in XMM but the inputs of the tested row stay the
    // same.
    cpuRegs.gpr[12] = v.hi;
    cpuRegs.gpr[13] = v.lo;
    cpuRegs.hi = v.hi;
    cpuRegs.lo = v.lo;
    cpuRegs.sa = v.sa;
}

// Lane values at the edges of every width, and two seeded random ones.
std::vector<u128> lanePatterns()
{
    // The seed is fixed, so each call returns the same ten patterns and a failing value set keeps
    // its number from run to run.
    std::mt19937_64 rng(0x4d4d49);
    std::vector<u128> p = {
        Q(0, 0),
        Q(~0ull, ~0ull),
        W(1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF),
        H(0x8000, 0x7FFF, 0xFFFF, 1, 0, 0x8000, 0x7FFF, 0xFFFF),
        Q(0x80FF7F0001807F01, 0x7F80FF0100FF8001),
        Q(0x00FF00FF00FF00FF, 0xFF00FF00FF00FF00),
        W(0x00008000, 0x0000FFFF, 0xFFFF0000, 0x80000001),
        W(0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1),
    };
    for (int i = 0; i < 2; ++i) {
        // Both halves are drawn into variables first. Two rng() calls as arguments of Q would run
        // in an unspecified order, and the pattern would then depend on the compiler.
        const u64 high = rng(), low = rng();
        p.push_back(Q(high, low));
    }
    return p;
}

// Builds one set per pattern, giving each register a different walk through the list. With ten
// patterns, set 3 has r8 = p[3], r9 = p[0], r10 = p[8], r11 = p[7], HI = p[0], LO = p[5] and SA =
// 15.
std::vector<Values> valueSets()
{
    const std::vector<u128> p = lanePatterns();
    const size_t n = p.size();
    std::vector<Values> sets;
    // The factor 3 has no common divisor with the ten patterns, so r9 also takes each of them
    // once, and 3k + 1 never equals k modulo 10, so r8 and r9 never share an index. Changing the
    // number of patterns can break both properties; a multiple of 3, for instance, makes r9 repeat
    // a few patterns and miss the others.
    for (size_t k = 0; k < n; ++k)
        sets.push_back(Values{p[k], p[(3 * k + 1) % n], p[(k + 5) % n], p[(k + 4) % n], p[(k + 7) % n],
                              p[(k + 2) % n], u32(5 * k) % 16});
    return sets;
}

// Fixture for the MMI tests. Whole programs go through PlaceProgram and then SameOnBoth or RunOn;
// tests of single translations call FreshAllocator, set cpuRegs.code and look at the bytes that
// Emitted returns.
class EeRecMmi : public EeRecTest
{
protected:
    // The MMI programs load and store nothing.
    void SetUp() override
    {
        // The base runs first, so the setting below is the last word on compareMemory.
        EeRecTest::SetUp();
        compareMemory = false;
    }
    void TearDown() override
    {
        // The watch is a global function pointer. Clearing it here, and not at the end of the
        // tests that set it, also covers a test that leaves early through a failed ASSERT;
        // otherwise the next test would run with it installed.
        recMmiOperandsWatch = nullptr;
        EeRecTest::TearDown();
    }

    // body once per host level; the recompiler reset at each change, so that no block
    // compiled under one level runs under the other.
    template <typename F> static void OnBothLevels(F body)
    {
        for (const Level& level : levels) {
            SCOPED_TRACE(level.name);
            // The guard must be in place before the reset and the body, since the features are
            // looked at while code is generated. It ends with each pass of the loop, so the levels
            // do not add up.
            ScopedHostWithout host(level.without);
            eeRecompilerCpu.ResetState();
            body();
        }
        // Here the last guard has gone out of scope, so the blocks made for the masked host are
        // dropped before another test runs. A failed ASSERT inside body returns from the lambda
        // alone and still reaches this line.
        eeRecompilerCpu.ResetState();
    }

    // The program at base (ended by a BREAK) run from the same values on both engines.
    bool SameOnBoth(const std::function<void()>& init) { return EeRecTest::SameOnBoth(base, init, "", 1000); }
    // Runs one engine and returns the resulting state, for tests that compare with fixed values
    // instead of with the other engine. init comes after Start so that its values are the ones the
    // program sees. The stop reason is part of the result and the caller has to check it.
    static EeMachineState RunOn(bool recompiler, const std::function<void()>& init)
    {
        Start(base);
        init();
        const EeRunResult r = recompiler ? eeRecRunUntilBreak(1000) : eeRunUntilBreak(eeInterpreterCpu, 1000);
        return eeMachineStateNow(r.stop, false);
    }

    // A JR after the BREAK, never reached, ends the block there rather than at the page's end,
    // so that the thousands of programs compile quickly.
    static void PlaceProgram(std::vector<u32> words)
    {
        words.push_back(opBreak);
        words.push_back(jr(31));
        // The NOP below fills the delay slot of this JR.
        words.push_back(nop);
        Place(base, words);
    }

    // Counts the places where the 32-bit address occurs in the code, at any byte offset, as it
    // would inside an instruction with an absolute operand. Just this exact address matches: an
    // access to the register's upper half, at address + 8, is not counted.
    static int CountAddress(const u8* code, size_t size, const void* address)
    {
        const u32 a = static_cast<u32>(reinterpret_cast<uptr>(address));
        int count = 0;
        // Written as i + 4 <= size because size - 4 would wrap around for fewer than four bytes;
        // such a buffer gives 0.
        for (size_t i = 0; i + 4 <= size; ++i)
            count += std::memcmp(code + i, &a, 4) == 0;
        return count;
    }
    // Finds seq at any offset, without regard to instruction boundaries. An empty seq is found in
    // any non-empty buffer, so callers have to test for an empty list before they ask.
    static bool Contains(const std::vector<u8>& bytes, std::vector<u8> seq)
    {
        return std::search(bytes.begin(), bytes.end(), seq.begin(), seq.end()) != bytes.end();
    }
    // A translation context without a block: empty tables, r0 the only constant.
    static void FreshAllocator()
    {
        resetXMMslots();
        resetMMXslots();
        resetX86slots();
        // Bit n of these masks stands for GPR n. r0 is marked both constant and stored, so nothing
        // ever has to be written back for it.
        eeConstMask = 1;
        eeConstStoredMask = 1;
        eeCurInstInfo = nullptr;
    }
};

// Where the sources of the instruction come from. Folded: PLZCW of r0 makes each a known
// constant (31 in both low words) that no instruction has stored yet.
enum class Sources { Memory, DirtyXmm, Known, Folded };

// Register numbers for one form of an instruction. sourcePrefix knows sources r0, r8 and r9: a
// source that is neither r0 nor r8 is taken to hold the value of r9.
struct Aliasing {
    const char* name;
    int rs, rt, rd;
};
// In the forms with rs = rt + 1, rs is r9 and rt is r8, so in cpuRegs the 16 bytes of rs directly
// follow those of rt. That is the 32-byte layout, rt low and rs high, from which QFSRV takes its
// result.
const Aliasing aliasings[] = {
    {"distinct", 8, 9, 10},        {"rd = rs", 8, 9, 8},          {"rd = rt", 8, 9, 9},
    {"rs = rt", 8, 8, 10},         {"rd = rs = rt", 8, 8, 8},     {"rs = r0", 0, 9, 10},
    {"rt = r0", 8, 0, 10},         {"both r0", 0, 0, 10},         {"rd = r0", 8, 9, 0},
    {"rs = rt + 1", 9, 8, 10},     {"rs = rt + 1 = rd", 9, 8, 9}, {"rs = r0, rd = rt", 0, 9, 9},
    {"rt = r0, rd = rs", 8, 0, 8},
};

// Returns the words to run ahead of the tested row so that its sources are in the wanted place.
// Memory needs none and returns an empty list, because setValues has already written the registers
// there.
std::vector<u32> sourcePrefix(Sources sources, const Aliasing& a, const Values& v)
{
    std::vector<u32> words;
    // Calls f once per distinct source. r0 is skipped because it cannot be written, and with rs =
    // rt the second call is left out so that the register is not prepared twice.
    const auto each = [&](const std::function<void(int, const u128&)>& f) {
        if (a.rs) f(a.rs, a.rs == 8 ? v.r8 : v.r9);
        if (a.rt && a.rt != a.rs) f(a.rt, a.rt == 8 ? v.r8 : v.r9);
    };
    if (sources == Sources::DirtyXmm) {
        // PAND r, r, r leaves r's value dirty in an XMM register; PMTHI and PMTLO do so for
        // HI and LO.
        each([&](int r, const u128&) { words.push_back(mmiWord("PAND", r, r, r)); });
        words.push_back(mmiWord("PMTHI", 12, 0, 0));
        words.push_back(mmiWord("PMTLO", 13, 0, 0));
    } else if (sources == Sources::Folded) {
        each([&](int r, const u128&) { words.push_back(mmiWord("PLZCW", 0, 0, r)); });
    } else if (sources == Sources::Known) {
        // LUI and ORI set the low word and sign-extend it to 64 bits; the upper 64 bits keep what
        // setValues wrote. For 0x80000000 the pair is LUI 0x8000 and ORI 0, which gives
        // 0xFFFFFFFF80000000. The value is part of the program, so each value set needs its own
        // words.
        each([&](int r, const u128& value) {
            words.push_back(lui(r, value._u32[0] >> 16));
            words.push_back(ori(r, r, value._u32[0] & 0xffff));
        });
    }
    return words;
}

TEST_F(EeRecMmi, EveryRowWithEveryAliasingAndSourceMatchesTheInterpreter)
{
    shippedRuns = false;
    const std::vector<Values> sets = valueSets();
    OnBothLevels([&] {
        // The 87 rows make 116 pairs of row and sa field: 30 from the six shifts, 5 from PMFHL, 2
        // from PMTHL and 79 others. With 13 aliasings and 3 + 1 + 1 + 1 programs for the four
        // kinds of source that is 9048 programs per level, so any added case is multiplied
        // accordingly.
        for (const char* name : mmiRows) {
            for (int saField : saFieldsOf(name)) {
                for (const Aliasing& a : aliasings) {
                    for (Sources sources :
                         {Sources::Memory, Sources::DirtyXmm, Sources::Known, Sources::Folded}) {
                        SCOPED_TRACE(std::string(name) + " sa " + std::to_string(saField) + ", " + a.name +
                                     (sources == Sources::Memory     ? ", sources in memory"
                                      : sources == Sources::DirtyXmm ? ", sources dirty in XMM"
                                      : sources == Sources::Known    ? ", sources set by LUI and ORI"
                                                                     : ", sources folded constants"));
                        // Known sources are in the program: a few value sets, one program each.
                        const size_t count = sources == Sources::Known ? 3 : sets.size();
                        // Ends the value sets of this combination at the first mismatch, so that
                        // one broken row does not fill the log; the next combination still runs.
                        bool ok = true;
                        for (size_t k = 0; k < count && ok; ++k) {
                            const Values& v = sets[k];
                            // Apart from Known sources, the words do not depend on the values: the
                            // program is placed for the first set and the later sets run the same
                            // one with other registers.
                            if (k == 0 || sources == Sources::Known) {
                                std::vector<u32> words = sourcePrefix(sources, a, v);
                                words.push_back(mmiWord(name, a.rs, a.rt, a.rd, saField));
                                PlaceProgram(words);
                            }
                            SCOPED_TRACE("value set " + std::to_string(k));
                            ok = SameOnBoth([&] { setValues(v); });
                        }
                    }
                }
            }
        }
    });
}

// Translates each such row with rd = r0 and compares the whole allocator state before and after.
// Nothing may be emitted, and no slot, data kind or constant mask may change, since later
// instructions of a block rely on them.
TEST_F(EeRecMmi, RowsWhoseOnlyEffectIsRdEmitNothingForR0AndLeaveTheAllocatorAlone)
{
    for (const char* name : mmiRows) {
        // These rows still write HI or LO when rd is r0, so they must emit code.
        if (writesHiOrLo(name)) continue;
        SCOPED_TRACE(name);
        FreshAllocator();
        // Some cached state that a wrong translation would change.
        (void)Emitted([] {
            // r8 is dirty in XMM, r9 clean in XMM and r11 dirty in MMX, so an unwanted load,
            // eviction or write-back shows in the slots or in the bytes.
            grabXMMregGPR(8, regModeRead | regModeWrite);
            grabXMMregGPR(9, regModeRead);
            grabMMXreg(11, regModeRead | regModeWrite);
            // Drops the needed marks, as between two instructions. Slots still marked needed could
            // not be evicted, and a wrong allocation might then go unnoticed.
            unmarkNeededXMMregs();
            unmarkNeededMMXregs();
        });
        // Makes r12 a known constant whose stored bit is still clear. A needless flush of
        // constants would emit a store or set that bit, and the checks below would see it.
        eeConstMask |= 1u << 12;
        XmmSlot xmm[8];
        MmxSlot mmx[8];
        int kinds[8];
        // The slots are compared as raw bytes, so a change in any field counts, bookkeeping
        // included, and not just a different register assignment.
        std::memcpy(xmm, xmmSlots, sizeof(xmm));
        std::memcpy(mmx, mmxSlots, sizeof(mmx));
        std::memcpy(kinds, xXmmDataType, sizeof(kinds));
        const u32 mask = eeConstMask, stored = eeConstStoredMask;
        // The translation routines read the instruction from cpuRegs.code, so it has to be set
        // before the opcode is looked up.
        cpuRegs.code = mmiWord(name, 8, 9, 0);
        const std::vector<u8> bytes = Emitted([] { eeGetCurrentOpcode()->recompile(); });
        EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes";
        EXPECT_EQ(0, std::memcmp(xmm, xmmSlots, sizeof(xmm)));
        EXPECT_EQ(0, std::memcmp(mmx, mmxSlots, sizeof(mmx)));
        EXPECT_EQ(0, std::memcmp(kinds, xXmmDataType, sizeof(kinds)));
        EXPECT_EQ(mask, eeConstMask);
        EXPECT_EQ(stored, eeConstStoredMask);
    }
    // Leaves no made-up slots or constants behind for the next test.
    FreshAllocator();
}

// One instruction with inputs and results worked out by hand. The table fills it by position, so a
// new field belongs at the end, with a default; inserting one earlier would shift the values of
// existing cases.
struct HandCase {
    const char* why;
    u32 word; // rs, rt, rd among r8 (rs's value), r9 (rt's value), r10 (rd's old value)
    u128 rs, rt;
    std::optional<u128> rd; // r10 afterwards; unset: unchanged
    // Start values of HI and LO; unset means hiMarker and loMarker, which lets an unexpected write
    // show.
    std::optional<u128> hi = {}, lo = {};
    // Expected HI and LO afterwards; unset means that they must still have their start values.
    std::optional<u128> hiOut = {}, loOut = {};
    // Start value of the SA register. Shift counts and formats are part of word instead.
    u32 sa = 0;
    // Instructions run before word, to make a register dirty, cached or constant.
    std::vector<u32> prefix = {};
    // The register compared with rd: 9 for cases with rd = rt, 8 for those with rd = rs.
    int rdReg = 10;
};

// Takes rd before rs, the other way round from mmiWord.
u32 plzcw(int rd, int rs)
{
    return mmiWord("PLZCW", rs, 0, rd);
}

TEST_F(EeRecMmi, WorkedValuesOnBothEngines)
{
    // W and H list their lanes from the lowest up, while Q takes the high doubleword first. An
    // example is PMADDUW: HI and LO start with 0 and 0xFFFFFFFF in their low words, 1 * 1 is
    // added, and the sum 0x100000000 goes to rd's low doubleword while LO becomes 0 and HI becomes
    // 1. The fixed results also catch an error that both engines share, which a comparison between
    // the two would miss.
    const std::vector<HandCase> cases = {
        {"PADDSW saturates up and down, keeps the wrapped sum without overflow", mmiWord("PADDSW", 8, 9, 10),
         W(0x7FFFFFFF, 0x80000000, 0x40000000, 5), W(1, 0xFFFFFFFF, 0x40000000, 7),
         W(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 12)},
        {"PSUBSW: 0 - 0x80000000, 0x80000000 - 1, 0x7FFFFFFF - -1", mmiWord("PSUBSW", 8, 9, 10),
         W(0, 0x80000000, 0x7FFFFFFF, 9), W(0x80000000, 1, 0xFFFFFFFF, 4),
         W(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 5)},
        {"PSUBSW with rd = rt uses rt's old value",
         mmiWord("PSUBSW", 8, 9, 9),
         W(0, 0x80000000, 0x7FFFFFFF, 9),
         W(0x80000000, 1, 0xFFFFFFFF, 4),
         W(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 5),
         {},
         {},
         {},
         {},
         0,
         {},
         9},
        {"PADDUW carries out to all ones", mmiWord("PADDUW", 8, 9, 10), W(0x80000000, 0xFFFFFFFF, 1, 0),
         W(0x80000000, 1, 2, 0), W(0xFFFFFFFF, 0xFFFFFFFF, 3, 0)},
        {"PSUBUW: 1 - 2 is 0, equal lanes 0", mmiWord("PSUBUW", 8, 9, 10), W(1, 5, 0xFFFFFFFF, 0),
         W(2, 5, 1, 0), W(0, 0, 0xFFFFFFFE, 0)},
        {"PSUBUW with rd = rt",
         mmiWord("PSUBUW", 8, 9, 9),
         W(1, 5, 0xFFFFFFFF, 0),
         W(2, 5, 1, 0),
         W(0, 0, 0xFFFFFFFE, 0),
         {},
         {},
         {},
         {},
         0,
         {},
         9},
        {"PADSBH with rs = rt: lower half 0, upper doubled",
         mmiWord("PADSBH", 8, 8, 10),
         H(1, 2, 3, 4, 5, 6, 7, 0x8000),
         {},
         H(0, 0, 0, 0, 10, 12, 14, 0)},
        {"PADSBH with rd = rt",
         mmiWord("PADSBH", 8, 9, 9),
         H(5, 5, 5, 5, 5, 5, 5, 5),
         H(1, 2, 3, 4, 1, 2, 3, 4),
         H(4, 3, 2, 1, 6, 7, 8, 9),
         {},
         {},
         {},
         {},
         0,
         {},
         9},
        {"PABSW of the most negative word, -1 and -5",
         mmiWord("PABSW", 0, 9, 10),
         {},
         W(0x80000000, 0xFFFFFFFF, 5, 0xFFFFFFFB),
         W(0x7FFFFFFF, 1, 5, 5)},
        {"PABSH of 0x8000",
         mmiWord("PABSH", 0, 9, 10),
         {},
         H(0x8000, 0xFFFF, 3, 0xFFFD, 0, 0, 0, 0x7FFF),
         H(0x7FFF, 1, 3, 3, 0, 0, 0, 0x7FFF)},
        {"PMINW compares signed", mmiWord("PMINW", 8, 9, 10), W(0xFFFFFFFF, 1, 0x80000000, 3),
         W(1, 0xFFFFFFFF, 0x7FFFFFFF, 3), W(0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 3)},
        {"PMAXW with rd = rt",
         mmiWord("PMAXW", 8, 9, 9),
         W(0xFFFFFFFF, 1, 0x80000000, 3),
         W(1, 0xFFFFFFFF, 0x7FFFFFFF, 3),
         W(1, 1, 0x7FFFFFFF, 3),
         {},
         {},
         {},
         {},
         0,
         {},
         9},
        {"PPAC5",
         mmiWord("PPAC5", 0, 9, 10),
         {},
         W(0xFFFFFFFF, 0x80000000, 0xF8, 0x00FF0000),
         W(0xFFFF, 0x8000, 0x1F, 0x7C00)},
        {"PEXT5 ignores the upper halfword",
         mmiWord("PEXT5", 0, 9, 10),
         {},
         W(0xFFFF, 0x7FFF, 0x8000, 0xABCD0000),
         W(0x80F8F8F8, 0x00F8F8F8, 0x80000000, 0)},
        {"QFSRV with SA 0 is rt", mmiWord("QFSRV", 8, 9, 10), rsBytes, rtBytes, rtBytes, {}, {}, {}, {}, 0},
        {"QFSRV with SA 8: rt.d1 below rs.d0",
         mmiWord("QFSRV", 8, 9, 10),
         rsBytes,
         rtBytes,
         Q(0x1716151413121110, 0x0f0e0d0c0b0a0908),
         {},
         {},
         {},
         {},
         8},
        {"QFSRV with rs = rt + 1 as the general form",
         mmiWord("QFSRV", 9, 8, 10),
         rtBytes,
         rsBytes,
         Q(0x1211100f0e0d0c0b, 0x0a09080706050403),
         {},
         {},
         {},
         {},
         3},
        {"QFSRV with SA 3",
         mmiWord("QFSRV", 8, 9, 10),
         rsBytes,
         rtBytes,
         Q(0x1211100f0e0d0c0b, 0x0a09080706050403),
         {},
         {},
         {},
         {},
         3},
        {"PINTH with rs = rt = rd",
         mmiWord("PINTH", 8, 8, 8),
         H(0, 1, 2, 3, 4, 5, 6, 7),
         {},
         H(0, 4, 1, 5, 2, 6, 3, 7),
         {},
         {},
         {},
         {},
         0,
         {},
         8},
        {"PMFHL.SH clamps to signed halfwords",
         mmiWord("PMFHL", 0, 0, 10, 4),
         {},
         {},
         H(0x7FFF, 0x8000, 0x7FFF, 0x8000, 5, 0xFFFE, 0x7FFF, 0x8000),
         W(0x8000, 0xFFFF8000, 0x7FFF, 0x80000000),
         W(0x00012345, 0xFFFF7FFF, 5, 0xFFFFFFFE)},
        {"PMFHL.LH takes the even halfwords",
         mmiWord("PMFHL", 0, 0, 10, 3),
         {},
         {},
         H(0x10, 0x12, 0x20, 0x22, 0x14, 0x16, 0x24, 0x26),
         H(0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27),
         H(0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17)},
        {"PMTHL.LW keeps the odd slots",
         mmiWord("PMTHL", 8, 0, 0, 0),
         W(1, 2, 3, 4),
         {},
         {},
         W(0x20, 0x21, 0x22, 0x23),
         W(0x10, 0x11, 0x12, 0x13),
         W(2, 0x21, 4, 0x23),
         W(1, 0x11, 3, 0x13)},
        {"PMTHL format 1 changes nothing", mmiWord("PMTHL", 8, 0, 0, 1), W(1, 2, 3, 4), {}, {}},
        {"PMULTUW of 0xFFFFFFFF squared",
         mmiWord("PMULTUW", 8, 9, 10),
         W(0xFFFFFFFF, 9, 2, 9),
         W(0xFFFFFFFF, 9, 2, 9),
         Q(4, 0xFFFFFFFE00000001),
         {},
         {},
         Q(0, 0xFFFFFFFFFFFFFFFE),
         Q(4, 1)},
        {"PMADDUW carries from LO into HI", mmiWord("PMADDUW", 8, 9, 10), W(1, 7, 0, 7), W(1, 7, 0, 7),
         Q(0, 0x100000000), W(0, 9, 0, 9), W(0xFFFFFFFF, 9, 0, 9), Q(0, 1), Q(0, 0)},
        {"PMSUBW wraps below the accumulator", mmiWord("PMSUBW", 8, 9, 10), W(3, 0, 0xFFFFFFFE, 0),
         W(4, 0, 3, 0), Q(6, 0xFFFFFFFFFFFFFFF9), W(0, 5, 0, 5), W(5, 5, 0, 5), Q(0, ~0ull),
         Q(6, 0xFFFFFFFFFFFFFFF9)},
        {"PHMADH: LO.w1 the product itself",
         mmiWord("PHMADH", 8, 9, 10),
         H(2, 3, 1, 1, 4, 0xFFFF, 0, 2),
         H(5, 7, 1, 2, 3, 3, 9, 1),
         W(31, 3, 9, 2),
         {},
         {},
         W(3, 2, 2, 2),
         W(31, 21, 9, 0xFFFFFFFD)},
        {"PHMSBH: LO.w1 the NOT of the product",
         mmiWord("PHMSBH", 8, 9, 10),
         H(2, 3, 1, 1, 4, 0xFFFF, 0, 2),
         H(5, 7, 1, 2, 3, 3, 9, 1),
         W(11, 1, 0xFFFFFFF1, 2),
         {},
         {},
         W(1, 0xFFFFFFFD, 2, 0xFFFFFFFD),
         W(11, 0xFFFFFFEA, 0xFFFFFFF1, 2)},
        {"PMULTUW with rs = r0 zeroes rd, LO and HI",
         mmiWord("PMULTUW", 0, 9, 10),
         {},
         W(5, 6, 7, 8),
         Q(0, 0),
         {},
         {},
         Q(0, 0),
         Q(0, 0)},
        {"PDIVW leaves rd, also when rd is only in an XMM register",
         mmiWord("PDIVW", 8, 9, 10),
         W(10, 0, 20, 0),
         W(3, 0, 7, 0),
         W(10, 0, 20, 0),
         {},
         {},
         Q(6, 1),
         Q(2, 3),
         0,
         {mmiWord("POR", 8, 0, 10)}},
        {"PLZCW of 0 and -1", plzcw(10, 8), W(0, 0xFFFFFFFF, 5, 6), {}, W(31, 31, 0xbbbbbbbbu, 0xaaaaaaaau)},
        {"PLZCW of 1 and 0x80000000",
         plzcw(10, 8),
         W(1, 0x80000000, 5, 6),
         {},
         W(30, 0, 0xbbbbbbbbu, 0xaaaaaaaau)},
        {"PLZCW of 0x7FFFFFFF and 0x8000",
         plzcw(10, 8),
         W(0x7FFFFFFF, 0x8000, 5, 6),
         {},
         W(0, 15, 0xbbbbbbbbu, 0xaaaaaaaau)},
        {"PLZCW of 0xFFFF0000, rd = rs in XMM",
         plzcw(8, 8),
         W(0xFFFF0000, 1, 5, 6),
         {},
         W(15, 30, 5, 6),
         {},
         {},
         {},
         {},
         0,
         {mmiWord("PAND", 8, 8, 8)},
         8},
        {"PLZCW of known 0x8000 and 0",
         plzcw(10, 8),
         {},
         {},
         W(15, 31, 0xbbbbbbbbu, 0xaaaaaaaau),
         {},
         {},
         {},
         {},
         0,
         {ori(8, 0, 0x8000)}},
        {"PLZCW of a known -1 with rd = rs",
         plzcw(8, 8),
         W(0, 0, 5, 6),
         {},
         W(31, 31, 5, 6),
         {},
         {},
         {},
         {},
         0,
         {addiu(8, 0, -1)},
         8},
        {"PLZCW of a folded constant: 0x1F counts 26",
         plzcw(10, 8),
         W(0, 0, 5, 6),
         {},
         W(26, 26, 0xbbbbbbbbu, 0xaaaaaaaau),
         {},
         {},
         {},
         {},
         0,
         {plzcw(8, 0)}},
        {"PLZCW with rd = rs cached in MMX after a DSLL",
         plzcw(8, 8),
         W(0x8000, 0, 5, 6),
         {},
         W(0, 31, 5, 6),
         {},
         {},
         {},
         {},
         0,
         {special(0, 8, 8, 16, 0x38)},
         8},
        {"PSRLVW by 0 sign-extends 0x80000000", mmiWord("PSRLVW", 8, 9, 10), W(0, 0, 1, 0),
         W(0x80000000, 5, 0x80000000, 5), Q(0x40000000, 0xFFFFFFFF80000000)},
        {"PSLLVW uses the low five bits: 33 shifts by 1", mmiWord("PSLLVW", 8, 9, 10), W(33, 0, 32, 0),
         W(3, 0, 0x40000000, 0), Q(0x40000000, 6)},
        {"PSLLH by sa 16 copies",
         mmiWord("PSLLH", 0, 9, 10, 16),
         {},
         H(1, 2, 3, 4, 5, 6, 7, 0x8000),
         H(1, 2, 3, 4, 5, 6, 7, 0x8000)},
        {"PSRAH by 15 spreads the sign",
         mmiWord("PSRAH", 0, 9, 10, 15),
         {},
         H(0x8000, 0x7FFF, 0xFFFF, 0, 1, 0x8001, 0x4000, 0xC000),
         H(0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0xFFFF)},
        {"QFSRV with SA 0x10 set directly reads as SA 0",
         mmiWord("QFSRV", 8, 9, 10),
         rsBytes,
         rtBytes,
         rtBytes,
         {},
         {},
         {},
         {},
         0x10},
        {"QFSRV with SA 0xFFFFFFF0 set directly reads as SA 0",
         mmiWord("QFSRV", 8, 9, 10),
         rsBytes,
         rtBytes,
         rtBytes,
         {},
         {},
         {},
         {},
         0xFFFFFFF0},
        {"QFSRV with rs = rt + 1 and SA 0xFFFFFFF8 reads as SA 8",
         mmiWord("QFSRV", 9, 8, 10),
         rtBytes,
         rsBytes,
         Q(0x1716151413121110, 0x0f0e0d0c0b0a0908),
         {},
         {},
         {},
         {},
         0xFFFFFFF8},
    };
    OnBothLevels([&] {
        for (const HandCase& c : cases) {
            SCOPED_TRACE(c.why);
            std::vector<u32> words = c.prefix;
            words.push_back(c.word);
            PlaceProgram(words);
            const auto init = [&] {
                // Always loads r8 and r9, whatever registers word uses. r10 gets a marker, so that
                // both an unwanted write to it and a result that was never written can be told
                // apart from the expected value.
                cpuRegs.gpr[8] = c.rs;
                cpuRegs.gpr[9] = c.rt;
                cpuRegs.gpr[10] = rdMarker;
                cpuRegs.hi = c.hi.value_or(hiMarker);
                cpuRegs.lo = c.lo.value_or(loMarker);
                cpuRegs.sa = c.sa;
            };
            for (const bool recompiler : {false, true}) {
                SCOPED_TRACE(recompiler ? "recompiler" : "interpreter");
                const EeMachineState s = RunOn(recompiler, init);
                // A failure here leaves the lambda and with it the remaining cases of this level;
                // the other level still runs.
                ASSERT_EQ(s.stop, EeRunStop::Break);
                // Without an expected rd the register has to keep its start value: rs's for r8,
                // rt's for r9 and the marker for r10. The PMTHL cases use this to show that r10 is
                // untouched.
                const u128 rd = c.rd.value_or(c.rdReg == 8 ? c.rs : c.rdReg == 9 ? c.rt : rdMarker);
                // Takes the expected result, else the case's start value, else the marker. PMTHL
                // format 1 gives none of them, so HI and LO have to come out as the markers.
                const u128 hi = c.hiOut.value_or(c.hi.value_or(hiMarker));
                const u128 lo = c.loOut.value_or(c.lo.value_or(loMarker));
                EXPECT_TRUE(same(s.gpr[c.rdReg], rd))
                    << "rd " << hex(s.gpr[c.rdReg]) << ", expected " << hex(rd);
                EXPECT_TRUE(same(s.hi, hi)) << "hi " << hex(s.hi) << ", expected " << hex(hi);
                EXPECT_TRUE(same(s.lo, lo)) << "lo " << hex(s.lo) << ", expected " << hex(lo);
            }
        }
    });
}

TEST_F(EeRecMmi, PmfhlOfAnUndefinedFormatLogsAtTranslationAndChangesNothing)
{
    OnBothLevels([&] {
        PlaceProgram({mmiWord("PMFHL", 0, 0, 10, 7)});
        // Take returns the collected lines and empties the list, so this drops whatever was logged
        // before the run.
        console.Take();
        const auto init = [] {
            cpuRegs.gpr[10] = rdMarker;
            cpuRegs.hi = hiMarker;
            cpuRegs.lo = loMarker;
        };
        // Only the recompiler runs here, so the line counted below cannot come from the
        // interpreter. OnBothLevels resets the recompiler at each level, which makes the block
        // translate, and log, once per level.
        const EeMachineState s = RunOn(true, init);
        EXPECT_TRUE(same(s.gpr[10], rdMarker));
        EXPECT_TRUE(same(s.hi, hiMarker));
        EXPECT_TRUE(same(s.lo, loMarker));
        const auto lines = console.Take();
        // An ASSERT, because the next line reads the first element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, L"PMFHL??  *ludra head esplode!*");
        // Run again: the block is translated, nothing more is written.
        (void)RunOn(true, init);
        EXPECT_TRUE(console.Take().empty());
    });
}

// An integer word of a few kinds that keep GPRs in x86 and MMX registers or as known values.
u32 randomIntegerWord(std::mt19937& rng, int rs, int rt, int rd)
{
    // None of these traps on overflow, touches memory or branches, so a random program always runs
    // straight on to its BREAK.
    const u32 functs[] = {0x2d /* DADDU */, 0x2f /* DSUBU */,  0x24 /* AND */,  0x25 /* OR */,
                          0x26 /* XOR */,   0x2a /* SLT */,    0x38 /* DSLL */, 0x3a /* DSRL */,
                          0x3b /* DSRA */,  0x3c /* DSLL32 */, 0x00 /* SLL */,  0x21 /* ADDU */};
    // A quarter of the words are ORI, a quarter ADDIU and half are register forms.
    switch (rng() % 4) {
    case 0:
        return ori(rt, rs, rng());
    case 1:
        // Covers the whole signed 16-bit range: 0 becomes -0x8000 and 0xFFFF becomes 0x7FFF.
        return addiu(rt, rs, s32(rng() % 0x10000) - 0x8000);
    default:
        return special(rs, rt, rd, int(rng() % 32), functs[rng() % std::size(functs)]);
    }
}

// Seeded random MMI programs, so that results stay in XMM registers from one instruction to
// the next: over six registers (r0 among them), over sixteen, more than the host registers, so
// that the allocator spills, and mixed with integer words that hold registers elsewhere.
TEST_F(EeRecMmi, RandomMmiProgramsMatchTheInterpreter)
{
    const std::vector<u128> patterns = lanePatterns();
    OnBothLevels([&] {
        // Seeded inside the body, so both levels start the same sequence of programs. The rounds
        // share the generator and draw varying amounts from it, so a single round cannot be
        // repeated by skipping the ones before it.
        std::mt19937 rng(0x5eed4d4d);
        for (int round = 0; round < 600; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Rounds take turns: 0, 3, 6 and so on use few registers, 1, 4, 7 many, and 2, 5, 8
            // few with integer words mixed in, which makes 200 of each.
            const bool wide = round % 3 == 1, mixed = round % 3 == 2;
            const auto reg = [&] {
                const int few[] = {0, 8, 9, 10, 11, 12};
                return wide ? int(rng() % 16) : few[rng() % 6];
            };
            std::vector<u32> words;
            const int length = 1 + rng() % (wide ? 24 : 12);
            for (int i = 0; i < length; ++i) {
                const std::string name = mmiRows[rng() % std::size(mmiRows)];
                // The sa field comes from the row's own list and not from all 32 values, which
                // would bring in undefined PMFHL formats and their log lines.
                const std::vector<int> sas = saFieldsOf(name);
                const int rs = reg(), rt = reg(), rd = reg();
                if (mixed && rng() % 2)
                    words.push_back(randomIntegerWord(rng, rs, rt, rd));
                else
                    words.push_back(mmiWord(name, rs, rt, rd, sas[rng() % sas.size()]));
            }
            PlaceProgram(words);
            // r1-r15, HI and LO: edge patterns or random.
            u128 values[17];
            // values[r - 1] belongs to GPR r, for r1 to r15, values[15] to HI and values[16] to
            // LO.
            for (u128& value : values) {
                if (rng() % 2) {
                    value = patterns[rng() % patterns.size()];
                } else {
                    for (u32& w : value._u32)
                        w = rng();
                }
            }
            const u32 sa = rng() % 16;
            // All values are drawn before this call. Drawing them inside the lambda would give the
            // two engines different inputs.
            const bool ok = SameOnBoth([&] {
                for (int r = 1; r < 16; ++r)
                    cpuRegs.gpr[r] = values[r - 1];
                cpuRegs.hi = values[15];
                cpuRegs.lo = values[16];
                cpuRegs.sa = sa;
            });
            if (!ok) break;
        }
    });
}

// The XMM paths of the integer instructions that MMI results make reachable.
TEST_F(EeRecMmi, IntegerInstructionsOnRegistersHeldInXmmMatchTheInterpreter)
{
    // A PAND of a register with itself keeps its value but leaves it dirty in XMM, so the integer
    // instruction after it cannot simply use the copy in cpuRegs.
    const u32 pand8 = mmiWord("PAND", 8, 8, 8), pand10 = mmiWord("PAND", 10, 10, 10);
    // The BLTZ has offset 2, counted from its delay slot, and so jumps over the first ADDIU: if r8
    // is negative, r11 ends as its old value plus 2, else as 3. 0x70005010 is MFHI1 with rd = r10,
    // as 10 << 11 is 0x5000 and the function code is 0x10. The LW reads from 0x00100100, past the
    // end of the short program placed at base.
    const struct {
        const char* why;
        std::vector<u32> words;
    } programs[] = {
        {"BLTZ of an rs dirty in XMM", {pand8, imm(1, 8, 0, 2), nop, addiu(11, 0, 1), addiu(11, 11, 2)}},
        {"MTLO then MFLO with rs and LO in XMM",
         {pand8, mmiWord("PMTLO", 13, 0, 0), special(8, 0, 0, 0, 0x13), special(0, 0, 10, 0, 0x12)}},
        {"MFHI1 into an rd dirty in XMM keeps rd's upper half",
         {pand10, mmiWord("PMTHI", 12, 0, 0), 0x70005010}},
        {"LUI of a register dirty in XMM keeps its upper 64 bits", {pand10, lui(10, 0x1234)}},
        {"a load into a register dirty in XMM keeps its upper half",
         {pand10, lui(9, 0x0010), lw(10, 9, 0x100)}},
        {"DADDU of two registers dirty in XMM", {pand8, pand10, daddu(11, 8, 10)}},
    };
    const std::vector<Values> sets = valueSets();
    OnBothLevels([&] {
        for (const auto& p : programs) {
            SCOPED_TRACE(p.why);
            PlaceProgram(p.words);
            for (const Values& v : sets)
                if (!SameOnBoth([&] { setValues(v); })) break;
        }
    });
}

// Checks that a result passes from one instruction to the next in a host register, by counting how
// often the block's code names the register's address in cpuRegs.
TEST_F(EeRecMmi, TwoDependentInstructionsKeepTheirResultInARegister)
{
    OnBothLevels([&] {
        PlaceProgram({mmiWord("PADDW", 8, 9, 10), mmiWord("PSUBW", 11, 10, 9), mmiWord("PCPYLD", 10, 9, 10)});
        // This run also makes the recompiler translate the block, which has to exist before the
        // lookup below.
        EXPECT_TRUE(SameOnBoth([] { setValues(valueSets()[2]); }));
        const int k = eeRecBlockIndex.Find(base);
        // A negative index means that no block was found; going on would index the table with it.
        ASSERT_GE(k, 0);
        const RecBlockEntry& block = eeRecBlockIndex[k];
        const u8* code = reinterpret_cast<const u8*>(block.hostCode);
        // r10 is written twice and read twice, and reaches cpuRegs once, at the block's end.
        EXPECT_EQ(1, CountAddress(code, block.hostBytes, &cpuRegs.gpr[10]));
    });
}

// The r0 and aliasing shortcuts seen in the bytes, with rs and rt already loaded in registers.
TEST_F(EeRecMmi, ShortcutsEmitOnlyWhatTheirCaseNeeds)
{
    // Each case names bytes that must appear, bytes that must not, or no code at all. 0F 28 is
    // MOVAPS, the register copy; 66 0F FE is PADDD, 66 0F FC PADDB, 66 0F EB POR and 66 0F 72 the
    // group of word shifts by an immediate.
    const struct {
        const char* why;
        u32 word;
        std::vector<u8> present, absent; // byte sequences that must and must not appear
        bool nothing;                    // no bytes at all
    } cases[] = {
        {"PADDW with rs = r0 is a copy", mmiWord("PADDW", 0, 9, 10), {0x0F, 0x28}, {0x66, 0x0F, 0xFE}, false},
        {"PADDB with rs = r0 adds", mmiWord("PADDB", 0, 9, 10), {0x66, 0x0F, 0xFC}, {}, false},
        {"PMINW with rs = rt = rd: no code", mmiWord("PMINW", 8, 8, 8), {}, {}, true},
        {"PMAXW with rs = rt = rd: no code", mmiWord("PMAXW", 8, 8, 8), {}, {}, true},
        {"PSLLW by 0 in place: no code", mmiWord("PSLLW", 0, 9, 9, 0), {}, {}, true},
        {"PSRAH by 16 (sa bit 10) in place: no code", mmiWord("PSRAH", 0, 9, 9, 16), {}, {}, true},
        {"PSRLW by 0 is a copy", mmiWord("PSRLW", 0, 9, 10, 0), {0x0F, 0x28}, {0x66, 0x0F, 0x72}, false},
        {"POR with rs = rt is a copy", mmiWord("POR", 8, 8, 10), {0x0F, 0x28}, {0x66, 0x0F, 0xEB}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FreshAllocator();
        (void)Emitted([] {
            // With all three registers loaded beforehand, the bytes show the operation itself. A
            // load emitted here could also contain 0F 28 and pass for the copy that is looked for.
            grabXMMregGPR(8, regModeRead);
            grabXMMregGPR(9, regModeRead);
            grabXMMregGPR(10, regModeRead);
            unmarkNeededXMMregs();
        });
        cpuRegs.code = c.word;
        const std::vector<u8> bytes = Emitted([] { eeGetCurrentOpcode()->recompile(); });
        if (c.nothing) EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes";
        // The empty lists are skipped because Contains finds an empty sequence in any code: the
        // PADDB case, which forbids nothing, would otherwise fail the second check.
        if (!c.present.empty()) EXPECT_TRUE(Contains(bytes, c.present));
        if (!c.absent.empty()) EXPECT_FALSE(Contains(bytes, c.absent));
    }
    FreshAllocator();
}

// PPACW replaces all of rd, so the old value, dirty or not, is of no use afterwards. The result
// may be built in another register and the old one dropped without a store.
TEST_F(EeRecMmi, PpacwMovesRdToANewRegisterWithoutStoringTheOldOne)
{
    FreshAllocator();
    int old = -1;
    (void)Emitted([&] {
        // Stands for an earlier instruction that left r10 dirty; the slot's number is kept to
        // compare with the one in use afterwards.
        old = grabXMMregGPR(10, regModeRead | regModeWrite);
        unmarkNeededXMMregs();
    });
    cpuRegs.code = mmiWord("PPACW", 8, 9, 10);
    const std::vector<u8> bytes = Emitted([] { recPPACW(); });
    int now = -1;
    // Searches the slots for the one that holds GPR 10 now; now stays -1 if there is none.
    for (int i = 0; i < 8; ++i)
        if (xmmSlots[i].inuse && xmmSlots[i].type == xmmTypeGpr && xmmSlots[i].reg == 10) now = i;
    ASSERT_GE(now, 0);
    EXPECT_NE(now, old);
    EXPECT_FALSE(xmmSlots[old].inuse);
    // The new slot has to be marked as written, or the result would not reach cpuRegs when the
    // slot is released.
    EXPECT_TRUE(xmmSlots[now].mode & regModeWrite);
    EXPECT_EQ(0, CountAddress(bytes.data(), bytes.size(), &cpuRegs.gpr[10])) << "the old rd is not stored";
    FreshAllocator();
}

TEST_F(EeRecMmi, SourcesHoldingFloatsTakeThePackedSingleLogicForms)
{
    // The seam marks both sources as float data right after the template.
    recMmiOperandsWatch = [](int info) {
        // info holds the host register numbers of the two sources in bits 8 to 11 and 12 to 15,
        // and xXmmDataType is indexed by host register.
        xXmmDataType[(info >> 8) & 15] = xXmmFloat;
        xXmmDataType[(info >> 12) & 15] = xXmmFloat;
    };
    FreshAllocator();
    cpuRegs.code = mmiWord("POR", 8, 9, 10);
    const std::vector<u8> orBytes = Emitted([] { recPOR(); });
    EXPECT_FALSE(Contains(orBytes, {0x66, 0x0F, 0xEB})) << "no POR";
    EXPECT_TRUE(Contains(orBytes, {0x0F, 0x56})) << "ORPS";
    FreshAllocator();
    cpuRegs.code = mmiWord("PAND", 8, 9, 10);
    EXPECT_TRUE(Contains(Emitted([] { recPAND(); }), {0x0F, 0x54})) << "ANDPS";
    FreshAllocator();

    // The watch stays installed for these runs as well. Beyond the logic rows the list has
    // compares, arithmetic and shuffles: marking a source as float may change which instructions
    // are chosen, but not the bits of the result.
    const char* const rows[] = {"PAND", "POR", "PXOR", "PNOR", "PMINW", "PMAXW", "PADDW", "PINTEH", "PSRAVW"};
    const Aliasing forms[] = {
        {"distinct", 8, 9, 10}, {"rs = r0", 0, 9, 10}, {"both r0", 0, 0, 10}, {"rd = rt", 8, 9, 9}};
    OnBothLevels([&] {
        for (const char* name : rows) {
            for (const Aliasing& a : forms) {
                SCOPED_TRACE(std::string(name) + ", " + a.name);
                PlaceProgram({mmiWord(name, a.rs, a.rt, a.rd)});
                for (const Values& v : valueSets())
                    if (!SameOnBoth([&] { setValues(v); })) break;
            }
        }
    });
}

// Makes scratch allocation fail on purpose and checks that the results still equal the
// interpreter's and that the allocator logged its error.
TEST_F(EeRecMmi, AFailedScratchRequestRunsTheInterpreterRoutine)
{
    // Every register the template left free is taken and needed: no scratch can be had.
    recMmiOperandsWatch = [](int) {
        // Free slots are turned into temporaries in use, and all slots, the instruction's own
        // operands among them, are marked needed, so the allocator finds neither a free register
        // nor one to evict.
        for (XmmSlot& slot : xmmSlots) {
            if (!slot.inuse) slot = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, 0};
            slot.needed = 1;
        }
    };
    const char* const rows[] = {"PADDSW", "PSUBUW", "PMULTH", "PPACW", "PMADDH", "PSUBW", "PMFHL"};
    OnBothLevels([&] {
        for (const char* name : rows) {
            for (const Aliasing& a : {Aliasing{"distinct", 8, 9, 10}, Aliasing{"rd = rt", 8, 9, 9}}) {
                SCOPED_TRACE(std::string(name) + ", " + a.name);
                PlaceProgram({mmiWord("PAND", 8, 8, 8), mmiWord(name, a.rs, a.rt, a.rd)});
                // Clears older lines, so that an error found below belongs to this program.
                console.Take();
                for (const Values& v : valueSets())
                    if (!SameOnBoth([&] { setValues(v); })) break;
                bool reported = false;
                for (const auto& line : console.Take())
                    reported |= line.text.find(L"XMM Reg Allocation Error") != std::wstring::npos;
                // PSUBW is the one row here that may pass without the line; for the other six a
                // missing line means that the failing path was not taken, and equal results would
                // prove nothing about it.
                EXPECT_TRUE(reported || std::string(name) == "PSUBW") << "the allocator's error line";
            }
        }
        // PPACB of rs = r0 without a free register takes its form without a scratch register.
        PlaceProgram({mmiWord("PPACB", 0, 9, 10), mmiWord("PPACB", 0, 9, 9)});
        console.Take();
        for (const Values& v : valueSets())
            if (!SameOnBoth([&] { setValues(v); })) break;
        bool tried = false;
        for (const auto& line : console.Take())
            tried |= line.text.find(L"XMM Reg Allocation Error") != std::wstring::npos;
        EXPECT_FALSE(tried) << "no allocation was tried";
    });
}

} // namespace
