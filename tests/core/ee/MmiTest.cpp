// The parallel MMI instructions: one table per family with rs, rt, HI, LO and SA in and rd, HI
// and LO out, decoded through the instruction tables and run by the interpreter's routine, then
// by the recompiler on the full host and with SSE2 only; then a few programs written with the
// MMI mnemonics (tests/guest/mmi.S).
#include <optional>

#include "EeTestSupport.h"
#include "MmiLanes.h"
#include "core/ee/EeOpcodes.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "x86/ee/EeRecompiler.h"

namespace
{
using namespace MmiLanes;

// Fills the lanes an instruction must not read, such as the odd words of a PMULTW operand; if one
// took part, the result would miss its expected value.
const u32 junk = 0xdeadbeef;

// The Mmi values go into the low six bits of the word and choose a sub-table. Direct is no such
// value, being too large for six bits; it marks instructions whose own number sits there.
enum Family : u32 { Direct = 0xff, Mmi0 = 8, Mmi1 = 40, Mmi2 = 9, Mmi3 = 41 };

// MMI words with rs = r1, rt = r2, rd = r3 (or the rd given).
u32 mmi(Family family, u32 op, u32 sa = 0, u32 rd = 3)
{
    // The top six bits are 28, the primary opcode of the MMI group.
    const u32 fields = 0x70000000 | (1 << 21) | (2 << 16) | (rd << 11);
    // The amount isn't masked, so a value above 31 would spill into the rd field.
    if (family == Direct) return fields | (sa << 6) | op;
    // Here the operation takes the place of the shift amount, so the sa argument is dropped.
    // PADDH, mmi(Mmi0, 4), comes out as 0x70221908.
    return fields | (op << 6) | family;
}

// One table row, filled by position: the empty braces in the tables skip a member to reach a later
// one. The optionals keep "expected to be zero" apart from "not expected to change", which a plain
// u128 could not do.
struct MmiCase {
    const char* why;
    u32 word;
    u128 rs, rt;
    std::optional<u128> rd = {};                // expected; unset: rd keeps rdMarker
    std::optional<u128> hi = {}, lo = {};       // in; unset: the markers
    std::optional<u128> hiOut = {}, loOut = {}; // expected; unset: as they went in
    // This is the SA register that QFSRV reads, not the shift amount in the instruction word. It
    // comes last so that the other rows can leave it out.
    u32 sa = 0;
};

// Runs one word through the same tables that the decoder uses, so a row in the wrong table slot
// fails as surely as a wrong routine.
void decodeAndRun(u32 word)
{
    // Neither selectSubclass nor interpret takes the word as an argument, so it has to be in
    // cpuRegs.code before the walk.
    cpuRegs.code = word;
    const EeOpcodeInfo* row = &eeOpTable_Main[word >> 26];
    // Each step goes to a narrower table until a row has no further selector; that row holds the
    // instruction's routine.
    while (row->selectSubclass)
        row = row->selectSubclass();
    row->interpret();
}

// The word and a BREAK as a guest program, translated and run by the recompiler.
void runOnRecompiler(u32 word)
{
    const u32 at = 0x00100000;
    // The second word is BREAK, which ends the run straight after the instruction under test.
    const u32 words[] = {word, 0x0000000d};
    // The end pointer words + 2 counts u32 elements, so the vector gets eight bytes, in the host's
    // little-endian order, which is also the guest's.
    eeRunnerLoad(std::vector<u8>(reinterpret_cast<const u8*>(words), reinterpret_cast<const u8*>(words + 2)),
                 at);
    cpuRegs.cop0.n.Status = eeRunnerStatus;
    cpuRegs.pc = at;
    // The runner resets the recompiler before each run: nothing translated under another host
    // level or from another word runs here.
    ASSERT_EQ(eeRecRunUntilBreak(10).stop, EeRunStop::Break);
}

// Runs the whole table once per engine and compares complete 128-bit values, so a stray write to
// an upper lane fails too. All three passes share the same expected values, so the interpreter and
// both forms of generated code are held to the same results.
void runCases(const std::vector<MmiCase>& cases)
{
    // The console is in place before the machine reset, so that it records the lines read at the
    // end.
    RecordingConsole console;
    eeRunnerResetMachine();
    // The last entry hides SSSE3 and SSE4.1, which forces the recompiler onto its SSE2 sequences
    // even on a newer host.
    const struct {
        const char* name;
        bool recompiler;
        u32 without;
    } engines[] = {{"the interpreter's routine", false, 0},
                   {"the recompiler on the full host", true, 0},
                   {"the recompiler with SSE2 only", true, x86Feature_SSSE3 | x86Feature_SSE41}};
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        // The object lives for one pass of the outer loop, so the host level changes between
        // engines and never between the cases of one engine.
        ScopedHostWithout host(engine.without);
        for (const MmiCase& c : cases) {
            SCOPED_TRACE(c.why);
            // The reset comes before the inputs are stored; later it would wipe them. It also
            // keeps one case's results from passing as the next one's.
            eeResetRegisterFile();
            cpuRegs.gpr[1] = c.rs;
            cpuRegs.gpr[2] = c.rt;
            // With the marker in rd, an instruction that should leave rd alone can be told from
            // one that writes zero.
            cpuRegs.gpr[3] = rdMarker;
            cpuRegs.hi = c.hi.value_or(hiMarker);
            cpuRegs.lo = c.lo.value_or(loMarker);
            cpuRegs.sa = c.sa;
            if (engine.recompiler)
                runOnRecompiler(c.word);
            else
                decodeAndRun(c.word);
            const u128 rd = c.rd.value_or(rdMarker);
            // The expected value falls back twice: to the row's own input, then to the marker.
            // PMFHL.LW gives HI and LO as inputs only, so both must come out as they went in.
            const u128 hi = c.hiOut.value_or(c.hi.value_or(hiMarker));
            const u128 lo = c.loOut.value_or(c.lo.value_or(loMarker));
            EXPECT_TRUE(same(cpuRegs.gpr[3], rd)) << "rd " << hex(cpuRegs.gpr[3]) << ", expected " << hex(rd);
            EXPECT_TRUE(same(cpuRegs.hi, hi)) << "hi " << hex(cpuRegs.hi) << ", expected " << hex(hi);
            EXPECT_TRUE(same(cpuRegs.lo, lo)) << "lo " << hex(cpuRegs.lo) << ", expected " << hex(lo);
            // The sources are compared as well, because generated code could use a guest register
            // as scratch and still deliver the right rd.
            EXPECT_TRUE(same(cpuRegs.gpr[1], c.rs)) << "rs is only read";
            EXPECT_TRUE(same(cpuRegs.gpr[2], c.rt)) << "rt is only read";
            EXPECT_EQ(cpuRegs.sa, c.sa);
            // ORing the halves checks all 128 bits at once, which matters for the rows whose rd is
            // r0.
            EXPECT_EQ(cpuRegs.gpr[0]._u64[0] | cpuRegs.gpr[0]._u64[1], 0u) << "r0 stays 0";
        }
    }
    // The last pass translated code for the reduced host level. The reset comes after the loop,
    // when that level is no longer in force, so later tests don't start with that code.
    eeRecompilerCpu.ResetState();
    // The recompiler's resets log; an unknown word would log on either engine.
    for (const std::wstring& line : console.Lines()) {
        // A word that no table knows could leave every register alone and so pass a row that
        // expects no change; the log exposes it.
        EXPECT_EQ(line.find(L"Unknown"), std::wstring::npos) << "no word of the table is unknown";
        EXPECT_EQ(line.find(L"Unrecognized"), std::wstring::npos) << "no word of the table is unknown";
    }
}

// Each saturating form is tried on both sides of its limit. PADDSH takes 0x7000 + 0x2000 to 0x7fff
// and 0x8000 + 0xffff, which is -32769, to 0x8000. PADDUB takes 0xf0 + 0x20 to 0xff, and the
// unsigned subtractions stop at 0. PSUBSW has the case of 0 - 0x80000000, whose true result 2^31
// doesn't fit and becomes 0x7fffffff. In the last row rd is r0, so r3 must keep its marker and r0
// must stay zero.
TEST(MmiInstructions, AddAndSubtract)
{
    runCases({
        {"PADDW wraps", mmi(Mmi0, 0), W(0xffffffff, 0x7fffffff, 1, 0x80000000), W(1, 1, 2, 0x80000000),
         W(0, 0x80000000, 3, 0)},
        {"PADDH wraps", mmi(Mmi0, 4), H(0xffff, 0x7fff, 1, 2, 3, 4, 5, 0x8000),
         H(1, 1, 1, 1, 1, 1, 1, 0x8000), H(0, 0x8000, 2, 3, 4, 5, 6, 0)},
        {"PADDB wraps", mmi(Mmi0, 8), Q(0x0102030405060708, 0x80ff7f0010203040),
         Q(0x0101010101010101, 0x8001010101010101), Q(0x0203040506070809, 0x0000800111213141)},
        {"PSUBB wraps", mmi(Mmi0, 9), Q(0, 0), Q(0x0101010101010101, 0x0101010101010101), Q(~0ull, ~0ull)},
        {"PSUBH", mmi(Mmi0, 5), H(0, 5, 0x8000, 0, 0, 0, 0, 0), H(1, 3, 1, 0, 0, 0, 0, 0),
         H(0xffff, 2, 0x7fff, 0, 0, 0, 0, 0)},
        {"PSUBW", mmi(Mmi0, 1), W(0, 0x80000000, 5, 5), W(1, 1, 5, 7),
         W(0xffffffff, 0x7fffffff, 0, 0xfffffffe)},
        {"PADSBH subtracts the low four, adds the high four", mmi(Mmi1, 4), H(5, 5, 5, 5, 5, 5, 5, 5),
         H(7, 7, 7, 7, 7, 7, 7, 7), H(0xfffe, 0xfffe, 0xfffe, 0xfffe, 12, 12, 12, 12)},
        {"PADDSH saturates", mmi(Mmi0, 20), H(0x7000, 0x8000, 0x7fff, 1, 0xffff, 0, 0x8000, 0x4000),
         H(0x2000, 0xffff, 1, 2, 0xffff, 0, 0x8000, 0x4000),
         H(0x7fff, 0x8000, 0x7fff, 3, 0xfffe, 0, 0x8000, 0x7fff)},
        {"PSUBSH saturates", mmi(Mmi0, 21), H(0x8000, 0x7fff, 5, 0, 0, 0, 0, 0),
         H(1, 0xffff, 7, 0, 0, 0, 0, 0), H(0x8000, 0x7fff, 0xfffe, 0, 0, 0, 0, 0)},
        {"PADDSB saturates", mmi(Mmi0, 24), Q(0, 0x807f), Q(0, 0xff01), Q(0, 0x807f)},
        {"PSUBSB saturates", mmi(Mmi0, 25), Q(0, 0x7f80), Q(0, 0xff01), Q(0, 0x7f80)},
        {"PADDSW saturates", mmi(Mmi0, 16), W(0x7fffffff, 0x80000000, 5, 0x40000000),
         W(1, 0xffffffff, 0xfffffffd, 0x40000000), W(0x7fffffff, 0x80000000, 2, 0x7fffffff)},
        {"PSUBSW saturates", mmi(Mmi0, 17), W(0x80000000, 0x7fffffff, 0, 3), W(1, 0xffffffff, 0x80000000, 5),
         W(0x80000000, 0x7fffffff, 0x7fffffff, 0xfffffffe)},
        {"PADDUB saturates on carry", mmi(Mmi1, 24), Q(0, 0x10f0), Q(0, 0x2020), Q(0, 0x30ff)},
        {"PADDUH saturates on carry", mmi(Mmi1, 20), H(0xffff, 0x8000, 1, 0, 0, 0, 0, 0),
         H(1, 0x7fff, 2, 0, 0, 0, 0, 0), H(0xffff, 0xffff, 3, 0, 0, 0, 0, 0)},
        {"PADDUW saturates on carry", mmi(Mmi1, 16), W(0xffffffff, 0x80000000, 1, 0), W(1, 0x80000000, 2, 0),
         W(0xffffffff, 0xffffffff, 3, 0)},
        {"PSUBUB clamps at 0", mmi(Mmi1, 25), Q(0, 0x2010), Q(0, 0x1020), Q(0, 0x1000)},
        {"PSUBUH clamps at 0", mmi(Mmi1, 21), H(1, 0x8000, 0, 0, 0, 0, 0, 0), H(2, 1, 0, 0, 0, 0, 0, 0),
         H(0, 0x7fff, 0, 0, 0, 0, 0, 0)},
        {"PSUBUW clamps at 0", mmi(Mmi1, 17), W(5, 7, 0xffffffff, 5), W(7, 5, 1, 5), W(0, 2, 0xfffffffe, 0)},
        {"PADDW with rd = r0 has no effect", mmi(Mmi0, 0, 0, 0), W(1, 2, 3, 4), W(5, 6, 7, 8)},
    });
}

// Comparisons fill a lane with ones or zeros. In PCGTB the lowest byte compares 1 with 0xff, which
// is -1, and gives 0xff; the next compares 0x80 with 0x7f, -128 with 127, and gives 0. Unsigned
// code would swap the two. The absolute values read only rt, so rs holds junk, and the most
// negative value, which has no positive counterpart, must clamp: 0x8000 gives 0x7fff and not
// itself.
TEST(MmiInstructions, CompareMinimumMaximumAbsolute)
{
    runCases({
        {"PCGTB is signed", mmi(Mmi0, 10), Q(0, 0x058001), Q(0, 0x057fff), Q(0, 0x0000ff)},
        {"PCGTH is signed", mmi(Mmi0, 6), H(0, 0xffff, 0x7fff, 0x8000, 0, 0, 0, 0),
         H(0xffff, 0, 0x8000, 0x7fff, 0, 0, 0, 0), H(0xffff, 0, 0xffff, 0, 0, 0, 0, 0)},
        {"PCGTW is signed", mmi(Mmi0, 2), W(1, 0x80000000, 0, 7), W(0xffffffff, 0x7fffffff, 0, 6),
         W(0xffffffff, 0, 0, 0xffffffff)},
        {"PCEQB", mmi(Mmi1, 10), Q(0x1122334455667788, 0), Q(0x1122334455667789, 0),
         Q(0xffffffffffffff00, 0xffffffffffffffff)},
        {"PCEQH", mmi(Mmi1, 6), H(1, 2, 0, 0, 0, 0, 0, 9), H(1, 3, 0, 0, 0, 0, 0, 8),
         H(0xffff, 0, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0)},
        {"PCEQW", mmi(Mmi1, 2), W(5, 6, 7, 8), W(5, 0, 7, 0), W(0xffffffff, 0, 0xffffffff, 0)},
        {"PMAXH is signed", mmi(Mmi0, 7), H(0x8000, 0x7fff, 0xffff, 1, 0, 0, 0, 0),
         H(1, 0, 0xfffe, 0xffff, 0, 0, 0, 0), H(1, 0x7fff, 0xffff, 1, 0, 0, 0, 0)},
        {"PMAXW is signed", mmi(Mmi0, 3), W(0x80000000, 5, 0xffffffff, 0), W(0x7fffffff, 6, 0xfffffffe, 0),
         W(0x7fffffff, 6, 0xffffffff, 0)},
        {"PMINH is signed", mmi(Mmi1, 7), H(0x8000, 0x7fff, 0xffff, 1, 0, 0, 0, 0),
         H(1, 0, 0xfffe, 0xffff, 0, 0, 0, 0), H(0x8000, 0, 0xfffe, 0xffff, 0, 0, 0, 0)},
        {"PMINW is signed", mmi(Mmi1, 3), W(0x80000000, 5, 0xffffffff, 0), W(0x7fffffff, 6, 0xfffffffe, 0),
         W(0x80000000, 5, 0xfffffffe, 0)},
        {"PABSH: 0x8000 gives 0x7fff", mmi(Mmi1, 5), W(junk, junk, junk, junk),
         H(0x8000, 0xffff, 5, 0x8001, 0, 0x7fff, 0xfffe, 1), H(0x7fff, 1, 5, 0x7fff, 0, 0x7fff, 2, 1)},
        {"PABSW: 0x80000000 gives 0x7fffffff", mmi(Mmi1, 1), W(junk, junk, junk, junk),
         W(0x80000000, 0xffffffff, 7, 0x80000001), W(0x7fffffff, 1, 7, 0x7fffffff)},
    });
}

TEST(MmiInstructions, Logical)
{
    // Together a and b put every pairing of a 0 or 1 bit with a 0 or 1 bit in each half, so a
    // swapped or inverted operation can't match.
    const u128 a = Q(0xff00ff00ff00ff00, 0x0f0f0f0f0f0f0f0f);
    const u128 b = Q(0xf0f0f0f0f0f0f0f0, 0x00000000ffffffff);
    runCases({
        {"PAND", mmi(Mmi2, 18), a, b, Q(0xf000f000f000f000, 0x000000000f0f0f0f)},
        {"POR", mmi(Mmi3, 18), a, b, Q(0xfff0fff0fff0fff0, 0x0f0f0f0fffffffff)},
        {"PXOR", mmi(Mmi2, 19), a, b, Q(0x0ff00ff00ff00ff0, 0x0f0f0f0ff0f0f0f0)},
        {"PNOR", mmi(Mmi3, 19), a, b, Q(0x000f000f000f000f, 0xf0f0f0f000000000)},
    });
}

// The immediate shifts read only rt, so rs gets a marker. Halfword shifts use four bits of the
// amount, so 16 acts as 0 and 31 as 15; x86 vector shifts don't wrap that way and clear the lane
// for a count that is too large. The variable shifts read words 0 and 2 and sign-extend each
// result into a doubleword: 0x40000000 << 1 gives 0xffffffff80000000, and 1 << (33 & 31) gives 2.
// PSRLVW sign-extends as well, so 0xffffffff shifted by 0 fills its doubleword.
TEST(MmiInstructions, Shifts)
{
    const u128 halves = H(0x8001, 0x7fff, 0x0001, 0xffff, 0x1234, 0, 0x8000, 0x4000);
    const u128 words = W(1, 3, 0x80000000, 0xffffffff);
    runCases({
        {"PSLLH by 4", mmi(Direct, 52, 4), rdMarker, halves,
         H(0x0010, 0xfff0, 0x0010, 0xfff0, 0x2340, 0, 0, 0)},
        {"PSRLH by 4", mmi(Direct, 54, 4), rdMarker, halves,
         H(0x0800, 0x07ff, 0, 0x0fff, 0x0123, 0, 0x0800, 0x0400)},
        {"PSRAH by 4", mmi(Direct, 55, 4), rdMarker, halves,
         H(0xf800, 0x07ff, 0, 0xffff, 0x0123, 0, 0xf800, 0x0400)},
        {"PSRAH by 15", mmi(Direct, 55, 15), rdMarker, halves, H(0xffff, 0, 0, 0xffff, 0, 0, 0xffff, 0)},
        {"PSLLH by 16 is by 0 (sa & 15)", mmi(Direct, 52, 16), rdMarker, halves, halves},
        {"PSRLH by 31 is by 15", mmi(Direct, 54, 31), rdMarker, halves, H(1, 0, 0, 1, 0, 0, 1, 0)},
        {"PSLLW by 31", mmi(Direct, 60, 31), rdMarker, words, W(0x80000000, 0x80000000, 0, 0x80000000)},
        {"PSRLW by 31", mmi(Direct, 62, 31), rdMarker, words, W(0, 0, 1, 1)},
        {"PSRAW by 31", mmi(Direct, 63, 31), rdMarker, words, W(0, 0, 0xffffffff, 0xffffffff)},
        {"PSRAW by 0", mmi(Direct, 63, 0), rdMarker, words, words},
        {"PSLLVW sign-extends the 32-bit results; the shift is rs & 31", mmi(Mmi2, 2), W(1, junk, 33, junk),
         W(0x40000000, junk, 1, junk), Q(2, 0xffffffff80000000)},
        {"PSRLVW", mmi(Mmi2, 3), W(31, junk, 0, junk), W(0x80000000, junk, 0xffffffff, junk), Q(~0ull, 1)},
        {"PSRAVW", mmi(Mmi3, 3), W(4, junk, 30, junk), W(0x80000000, junk, 0x7fffffff, junk),
         Q(1, 0xfffffffff8000000)},
    });
}

// QFSRV joins rs above rt into 32 bytes and takes 16 of them, starting at byte SA. As every byte
// holds its own position, the result reads directly: with SA = 9 it runs from 0x09 to 0x18. Zero
// needs its own row, because an implementation made of two opposite shifts would then shift one
// half by its full width.
TEST(MmiInstructions, QuadwordFunnelShift)
{
    auto qfsrv = [](u32 sa, const char* why, u128 expected) {
        MmiCase c{why, mmi(Mmi1, 27), rsBytes, rtBytes, expected};
        // The amount is set on the case because QFSRV has no field for it in the instruction word.
        c.sa = sa;
        return c;
    };
    runCases({
        qfsrv(0, "SA = 0 copies rt", rtBytes),
        qfsrv(1, "one byte", Q(0x100f0e0d0c0b0a09, 0x0807060504030201)),
        qfsrv(8, "SA = 8: (rs.d0, rt.d1)", Q(0x1716151413121110, 0x0f0e0d0c0b0a0908)),
        qfsrv(9, "nine bytes", Q(0x1817161514131211, 0x100f0e0d0c0b0a09)),
        qfsrv(15, "fifteen bytes", Q(0x1e1d1c1b1a191817, 0x161514131211100f)),
    });
}

// Each expected byte names its source: below 0x10 it comes from rt, otherwise from rs. PEXTLB thus
// starts 00, 10, 01, 11 from the low end, with rt first in each pair, and PPACB takes the even
// bytes of rt into the low half and those of rs into the high half. PCPYUD is the odd one: its low
// doubleword is the upper half of rs and its high one that of rt, the reverse of PCPYLD.
TEST(MmiInstructions, PackExtendInterleavePermute)
{
    auto perm = [](const char* why, u32 word, u128 expected) {
        return MmiCase{why, word, rsBytes, rtBytes, expected};
    };
    // PPAC5 keeps the top five bits of three bytes and the top bit of the fourth: 0x80f8f8f8
    // becomes 0xffff, and 0x7f000800 loses its fourth byte and gives 0x20. PEXT5 goes back with
    // the low three bits zero and ignores the upper halfword, so 0xffff0001 gives 8. PLZCW counts
    // the leading bits equal to the sign bit, less one: 0 and all ones give 31, 0x00ff0000 gives 7
    // and 0x80000000 gives 0. It writes only the low doubleword.
    runCases({
        perm("PPACB", mmi(Mmi0, 27), Q(0x1e1c1a1816141210, 0x0e0c0a0806040200)),
        perm("PPACH", mmi(Mmi0, 23), Q(0x1d1c191815141110, 0x0d0c090805040100)),
        perm("PPACW", mmi(Mmi0, 19), Q(0x1b1a191813121110, 0x0b0a090803020100)),
        perm("PEXTLB", mmi(Mmi0, 26), Q(0x1707160615051404, 0x1303120211011000)),
        perm("PEXTLH", mmi(Mmi0, 22), Q(0x1716070615140504, 0x1312030211100100)),
        perm("PEXTLW", mmi(Mmi0, 18), Q(0x1716151407060504, 0x1312111003020100)),
        perm("PEXTUB", mmi(Mmi1, 26), Q(0x1f0f1e0e1d0d1c0c, 0x1b0b1a0a19091808)),
        perm("PEXTUH", mmi(Mmi1, 22), Q(0x1f1e0f0e1d1c0d0c, 0x1b1a0b0a19180908)),
        perm("PEXTUW", mmi(Mmi1, 18), Q(0x1f1e1d1c0f0e0d0c, 0x1b1a19180b0a0908)),
        perm("PINTH", mmi(Mmi2, 10), Q(0x1f1e07061d1c0504, 0x1b1a030219180100)),
        perm("PINTEH", mmi(Mmi3, 10), Q(0x1d1c0d0c19180908, 0x1514050411100100)),
        perm("PCPYLD", mmi(Mmi2, 14), Q(0x1716151413121110, 0x0706050403020100)),
        perm("PCPYUD", mmi(Mmi3, 14), Q(0x0f0e0d0c0b0a0908, 0x1f1e1d1c1b1a1918)),
        perm("PCPYH", mmi(Mmi3, 27), Q(0x0908090809080908, 0x0100010001000100)),
        perm("PEXCH", mmi(Mmi3, 26), Q(0x0f0e0b0a0d0c0908, 0x0706030205040100)),
        perm("PEXCW", mmi(Mmi3, 30), Q(0x0f0e0d0c07060504, 0x0b0a090803020100)),
        perm("PEXEH", mmi(Mmi2, 26), Q(0x0f0e09080b0a0d0c, 0x0706010003020504)),
        perm("PEXEW", mmi(Mmi2, 30), Q(0x0f0e0d0c03020100, 0x070605040b0a0908)),
        perm("PREVH", mmi(Mmi2, 27), Q(0x09080b0a0d0c0f0e, 0x0100030205040706)),
        perm("PROT3W", mmi(Mmi2, 31), Q(0x0f0e0d0c03020100, 0x0b0a090807060504)),
        {"PPAC5", mmi(Mmi0, 31), rdMarker, W(0x80f8f8f8, 8, 0x7f000800, 0x00080000),
         W(0xffff, 1, 0x20, 0x400)},
        {"PEXT5", mmi(Mmi0, 30), rdMarker, W(0xffff, 0xffff0001, 0x20, 0x8400),
         W(0x80f8f8f8, 8, 0x800, 0x80080000)},
        {"PLZCW of 0 and all ones; words 2 and 3 of rd stay", mmi(Direct, 4), W(0, 0xffffffff, junk, junk),
         rdMarker, Q(rdMarker._u64[1], 0x0000001f0000001f)},
        {"PLZCW of 0x00ff0000 and 0x80000000", mmi(Direct, 4), W(0x00ff0000, 0x80000000, 0, 0), rdMarker,
         Q(rdMarker._u64[1], 0x0000000000000007)},
        {"PLZCW of 1 and -2", mmi(Direct, 4), W(1, 0xfffffffe, 0, 0), rdMarker,
         Q(rdMarker._u64[1], 0x0000001e0000001e)},
    });
}

// PMADDH adds to what HI and LO held: LO.w0 is -5 + 5 = 0 and HI.w0 is 1 + 21 = 22. The pair forms
// work on neighbouring products: PHMADH gives 5 + 12 = 17, and PHMSBH takes the even one from the
// odd, 12 - 5 = 7. Their odd words hold the odd product itself for PHMADH and its complement for
// PHMSBH, so 12 appears as 0xfffffff3. In every row that expects an rd, it gathers LO.w0, HI.w0,
// LO.w2 and HI.w2.
TEST(MmiInstructions, HalfwordMultiplies)
{
    // Lanes 4 and 5 multiply the extremes: 0x8000 squared is +2^30, the largest product of two
    // signed halfwords. Lanes 6 and 7 give negative products, which show a missing sign extension.
    const u128 a = H(1, 2, 3, 4, 0x8000, 0x7fff, 0xffff, 0x8000);
    const u128 b = H(5, 6, 7, 8, 0x8000, 0x7fff, 0x0002, 1);
    // p0..p7 = 5, 12, 21, 32, 0x40000000, 0x3fff0001, -2, -32768
    runCases({
        {"PMULTH: products to LO.w0, LO.w1, HI.w0, HI.w1, LO.w2, LO.w3, HI.w2, HI.w3",
         mmi(Mmi2, 28),
         a,
         b,
         W(5, 21, 0x40000000, 0xfffffffe),
         {},
         {},
         W(21, 32, 0xfffffffe, 0xffff8000),
         W(5, 12, 0x40000000, 0x3fff0001)},
        {"PMULTH with rd = r0 still writes HI and LO",
         mmi(Mmi2, 28, 0, 0),
         a,
         b,
         {},
         {},
         {},
         W(21, 32, 0xfffffffe, 0xffff8000),
         W(5, 12, 0x40000000, 0x3fff0001)},
        {"PMADDH adds, wrapping", mmi(Mmi2, 16), a, b, W(0, 22, 0x80000000, 1), W(1, 2, 3, 4),
         W(0xfffffffb, 1, 0x40000000, 0), W(22, 34, 1, 0xffff8004), W(0, 13, 0x80000000, 0x3fff0001)},
        {"PMSUBH subtracts", mmi(Mmi2, 20), a, b, W(0, 0xffffffeb, 0xc0000000, 2), W(0, 0, 0, 0),
         W(5, 0, 0, 0), W(0xffffffeb, 0xffffffe0, 2, 0x8000), W(0, 0xfffffff4, 0xc0000000, 0xc000ffff)},
        {"PHMADH: pair sums in the even words, odd products in the odd",
         mmi(Mmi2, 17),
         a,
         b,
         W(17, 53, 0x7fff0001, 0xffff7ffe),
         {},
         {},
         W(53, 32, 0xffff7ffe, 0xffff8000),
         W(17, 12, 0x7fff0001, 0x3fff0001)},
        {"PHMADH: the sum 2^30 + 2^30 wraps",
         mmi(Mmi2, 17),
         H(0x8000, 0x8000, 0, 0, 0, 0, 0, 0),
         H(0x8000, 0x8000, 0, 0, 0, 0, 0, 0),
         W(0x80000000, 0, 0, 0),
         {},
         {},
         W(0, 0, 0, 0),
         W(0x80000000, 0x40000000, 0, 0)},
        {"PHMSBH: differences, and the complement of the odd product",
         mmi(Mmi2, 21),
         a,
         b,
         W(7, 11, 0xffff0001, 0xffff8002),
         {},
         {},
         W(11, 0xffffffdf, 0xffff8002, 0x00007fff),
         W(7, 0xfffffff3, 0xffff0001, 0xc000fffe)},
    });
}

// rd gets the 64-bit result whole, while LO and HI get its two words, each sign-extended:
// 0xffffffff * 2 unsigned is 0x1fffffffe, so HI is 1 and LO is 0xfffffffffffffffe. The
// accumulating forms build their starting value from the low word of each HI and LO doubleword.
// The PMADDW row fills some of the words above with noise that must not count, and its second lane
// starts at -1 and adds 1 * 1 to reach 0. PMSUBW's first lane is 0 - 3 * 4 = -12.
TEST(MmiInstructions, WordMultiplies)
{
    runCases({
        {"PMULTW: rd gets the whole products",
         mmi(Mmi2, 12),
         W(0xffffffff, junk, 0x10000, junk),
         W(2, junk, 0x10000, junk),
         Q(0x100000000, 0xfffffffffffffffe),
         {},
         {},
         Q(1, ~0ull),
         Q(0, 0xfffffffffffffffe)},
        {"PMULTUW",
         mmi(Mmi3, 12),
         W(0xffffffff, junk, 0x10000, junk),
         W(2, junk, 0x10000, junk),
         Q(0x100000000, 0x1fffffffe),
         {},
         {},
         Q(1, 1),
         Q(0, 0xfffffffffffffffe)},
        {"PMADDW: LO.w0 is taken unsigned, rd.d0 = 0x80000000 zero-extended", mmi(Mmi2, 0),
         W(0, junk, 1, junk), W(0, junk, 1, junk), Q(0, 0x80000000),
         Q(0xaaaaaaaaffffffff, 0x9999999900000000), Q(0x00000000ffffffff, 0x5555555580000000), Q(0, 0),
         Q(0, 0xffffffff80000000)},
        {"PMADDUW", mmi(Mmi3, 0), W(0xffffffff, junk, 0, junk), W(0xffffffff, junk, 0, junk),
         Q(0, 0xffffffff00000001), Q(0, 1), Q(0, 0), Q(0, ~0ull), Q(0, 1)},
        {"PMSUBW", mmi(Mmi2, 4), W(3, junk, 0xffffffff, junk), W(4, junk, 1, junk),
         Q(0x100000002, 0xfffffffffffffff4), Q(1, 0), Q(1, 0), Q(1, ~0ull), Q(2, 0xfffffffffffffff4)},
    });
}

// Quotients go to LO and remainders to HI, and the remainder takes the dividend's sign: -7 / 2 is
// -3, remainder -1. The x86 divide instruction faults on a zero divisor and on 0x80000000 / -1, so
// those inputs need their own path and their own rows. PDIVBW divides all four words by the signed
// low halfword of rt: 0xfff9 is -7, so 100 gives -14, remainder 2. In its zero row rt's word is
// 0x00010000, which is zero only in that halfword.
TEST(MmiInstructions, Divides)
{
    runCases({
        {"PDIVW truncates; 0x80000000 / -1",
         mmi(Mmi2, 13),
         W(0xfffffff9, junk, 0x80000000, junk),
         W(2, junk, 0xffffffff, junk),
         {},
         {},
         {},
         Q(0, ~0ull),
         Q(0xffffffff80000000, 0xfffffffffffffffd)},
        {"PDIVW by zero: LO = 1 for a negative dividend, -1 otherwise; HI = the dividend",
         mmi(Mmi2, 13),
         W(0xfffffffb, junk, 5, junk),
         W(0, junk, 0, junk),
         {},
         {},
         {},
         Q(5, 0xfffffffffffffffb),
         Q(~0ull, 1)},
        {"PDIVUW, and by zero",
         mmi(Mmi3, 13),
         W(0x80000000, junk, 0xffffffff, junk),
         W(3, junk, 0, junk),
         {},
         {},
         {},
         Q(~0ull, 2),
         Q(~0ull, 0x2aaaaaaa)},
        {"PDIVBW: every word by rt.h0",
         mmi(Mmi2, 29),
         W(100, 0xffffff9c, 0x80000000, 7),
         Q(0x1234, 0x56780000fff9),
         {},
         {},
         {},
         W(2, 0xfffffffe, 0xfffffffe, 0),
         W(0xfffffff2, 14, 0x12492492, 0xffffffff)},
        {"PDIVBW by zero",
         mmi(Mmi2, 29),
         W(0x80000000, 5, 0, 0xffffffff),
         W(0x00010000, 0, 0, 0),
         {},
         {},
         {},
         W(0x80000000, 5, 0, 0xffffffff),
         W(1, 0xffffffff, 0xffffffff, 1)},
        {"PDIVBW by -1",
         mmi(Mmi2, 29),
         W(0x80000000, 6, 0, 1),
         W(0xffff, 0, 0, 0),
         {},
         {},
         {},
         W(0, 0, 0, 0),
         W(0x80000000, 0xfffffffa, 0, 0xffffffff)},
    });
}

TEST(MmiInstructions, HiLoTransfers)
{
    // The first digit tells the register, a for LO and b for HI, and the second the lane, so a
    // wrongly picked word names its origin.
    const u128 lo = W(0xa0, 0xa1, 0xa2, 0xa3);
    const u128 hi = W(0xb0, 0xb1, 0xb2, 0xb3);
    const u128 loH = H(0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7);
    const u128 hiH = H(0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7);
    const u128 x = Q(0x0123456789abcdef, 0xfedcba9876543210);
    // PMFHL's format travels in the shift amount field. SLW joins HI.w0 and LO.w0 into one 64-bit
    // number and clamps it to a word: 0 and 0x80000000 make 2^31, which becomes 0x7fffffff, while
    // 0xffffffff and 0x80000000 make -2^31, which fits. SH clamps each word by itself, so
    // 0xffff7fff, -32769, becomes 0x8000. PMTHL.LW deals rs out to LO.w0, HI.w0, LO.w2 and HI.w2,
    // and the odd words keep their old values.
    runCases({
        {"PMFHI", mmi(Mmi2, 8), x, x, hiMarker},
        {"PMFLO", mmi(Mmi2, 9), x, x, loMarker},
        {"PMTHI", mmi(Mmi3, 8), x, rdMarker, {}, {}, {}, x},
        {"PMTLO", mmi(Mmi3, 9), x, rdMarker, {}, {}, {}, {}, x},
        {"PMFHL.LW", mmi(Direct, 48, 0), x, x, W(0xa0, 0xb0, 0xa2, 0xb2), hi, lo},
        {"PMFHL.UW", mmi(Direct, 48, 1), x, x, W(0xa1, 0xb1, 0xa3, 0xb3), hi, lo},
        {"PMFHL.SLW clamps 2^31; -2^31 fits", mmi(Direct, 48, 2), x, x, Q(0xffffffff80000000, 0x7fffffff),
         W(0, junk, 0xffffffff, junk), W(0x80000000, junk, 0x80000000, junk)},
        {"PMFHL.SLW clamps -2^31 - 1; 5 fits", mmi(Direct, 48, 2), x, x, Q(5, 0xffffffff80000000),
         W(0xffffffff, junk, 0, junk), W(0x7fffffff, junk, 5, junk)},
        {"PMFHL.LH", mmi(Direct, 48, 3), x, x, H(0xa0, 0xa2, 0xb0, 0xb2, 0xa4, 0xa6, 0xb4, 0xb6), hiH, loH},
        {"PMFHL.SH clamps each word to a halfword", mmi(Direct, 48, 4), x, x,
         H(0x7fff, 0x8000, 0x7fff, 0x8000, 0x1234, 0xfffe, 0x7fff, 0x8000),
         W(0x7fff, 0x80000000, 0x7fffffff, 0xffff8000), W(0x00008000, 0xffff7fff, 0x00001234, 0xfffffffe)},
        {"PMFHL with format 5 leaves rd", mmi(Direct, 48, 5), x, x, {}, hi, lo},
        {"PMTHL.LW writes the even words",
         mmi(Direct, 49, 0),
         W(1, 2, 3, 4),
         x,
         {},
         hi,
         lo,
         W(2, 0xb1, 4, 0xb3),
         W(1, 0xa1, 3, 0xa3)},
        {"PMTHL with format 1 does nothing", mmi(Direct, 49, 1), W(1, 2, 3, 4), x, {}, hi, lo},
    });
}

// Programs written with the MMI mnemonics, through the shared guest runner.
class MmiPrograms : public EeGuestTest
{
};

// These snippets pass results from one instruction to the next. In the first, r8 takes words 0 and
// 2 of r6 into its low half and those of r7 into its high half. In the second, the funnel starts
// at byte 3, so r4 and its upper half run from 0x03 to 0x12. In the third, the products 5, 12, 21
// and 32 land in LO and HI, are read back into r4 and r5, and the upper half of r7 keeps its
// marker because PLZCW doesn't write it.
TEST_F(MmiPrograms, AssembledSnippets)
{
    RunCases("mmi", {
                        {"mmi_build_and_pack",
                         "PCPYLD builds quadwords from doublewords; PPACW packs their even words",
                         {{2, 0x2222222211111111},
                          {3, 0x4444444433333333},
                          {4, 0x6666666655555555},
                          {5, 0x8888888877777777}},
                         {{6, 0x4444444433333333},
                          {upper(6), 0x2222222211111111},
                          {7, 0x8888888877777777},
                          {upper(7), 0x6666666655555555},
                          {8, 0x1111111133333333},
                          {upper(8), 0x5555555577777777}}},
                        {"mmi_funnel",
                         "MTSAB sets SA = 3 bytes for QFSRV",
                         {{2, 0x0706050403020100},
                          {upper(2), 0x0f0e0d0c0b0a0908},
                          {3, 0x1716151413121110},
                          {upper(3), 0x1f1e1d1c1b1a1918}},
                         {{regSa, 3}, {4, 0x0a09080706050403}, {upper(4), 0x1211100f0e0d0c0b}}},
                        {"mmi_multiply_sum",
                         "PMULTH then PMFLO and PMFHI, and PLZCW",
                         {{2, 0x0004000300020001},
                          {upper(2), 0},
                          {3, 0x0008000700060005},
                          {upper(3), 0},
                          {6, 0x00ff0000}},
                         {{regLo, 0x0000000c00000005},
                          {regHi, 0x0000002000000015},
                          {regLo1, 0},
                          {regHi1, 0},
                          {4, 0x0000000c00000005},
                          {upper(4), 0},
                          {5, 0x0000002000000015},
                          {upper(5), 0},
                          {7, 0x0000001f00000007},
                          {upper(7), upperMarker}}},
                    });
}

} // namespace
