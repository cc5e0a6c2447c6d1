// The IOP interpreter's instructions over the snippets of tests/guest/iop/iopops.S: arithmetic
// without overflow traps, the shifts, multiply and divide with their corner cases, the loads and
// stores at every alignment, jumps, branches and links, COP0 and the unexecuted GTE.
#include "IopTestSupport.h"

#include <vector>

#include "SystemBase/PluginEntries.h"
#include "tests/tools/IopRunner.h"

namespace
{

using IopInterpreter = IopGuestTest;

// Every register a case does not list must keep its starting value, so these tables also catch an
// instruction that writes a register it should leave alone. The wrap values come from 0x7fffffff +
// 1 = 0x80000000 and 1 - 0x7fffffff = 0x80000002.
TEST_F(IopInterpreter, ArithmeticLogicAndShifts)
{
    // A variable shift by 36 uses 36 & 31 = 4, so it must match the shift by sa. On 0x80000001 the
    // left shift gives 0x10, the logical right shift 0x08000000 and the arithmetic one 0xf8000000,
    // which keeps the sign.
    RunCases({
        {"add_no_trap",
         "ADD, ADDI and SUB wrap instead of trapping; a result aimed at r0 is dropped",
         {{2, 0x7fffffff}, {3, 1}},
         {{4, 0x80000000}, {5, 0x80000000}, {6, 0x80000002}}},
        {"logic",
         "AND, OR, XOR, NOR",
         {{2, 0xf0f0ff00}, {3, 0x0ff0f0f0}},
         {{4, 0x00f0f000}, {5, 0xfff0fff0}, {6, 0xff000ff0}, {7, 0x000f000f}}},
        {"logic_imm",
         "ANDI, ORI, XORI zero-extend; LUI",
         {{2, 0xffff0000}},
         {{4, 0}, {5, 0xffff8001}, {6, 0xffffffff}, {7, 0x87650000}}},
        {"compare",
         "SLT signed, SLTU unsigned; SLTI and SLTIU both sign-extend -1 first",
         {{2, 5}, {3, 0xfffffffe}},
         {{4, 0}, {5, 1}, {6, 1}, {7, 1}, {8, 0}, {9, 1}}},
        {"shifts",
         "SLL, SRL, SRA by sa; the variable shifts by rs & 31 (36 shifts by 4)",
         {{2, 0x80000001}, {3, 36}},
         {{4, 0x00000010},
          {5, 0x08000000},
          {6, 0xf8000000},
          {7, 0x00000010},
          {8, 0x08000000},
          {9, 0xf8000000}}},
    });
}

// hi holds the upper half of a product or the remainder of a division, lo the lower half or the
// quotient. The same inputs go to the signed and unsigned forms so that only the interpretation of
// the sign bit can explain the difference.
TEST_F(IopInterpreter, MultiplyAndDivide)
{
    // Signed, -2 x 3 = -6 fills hi with sign bits; unsigned, 0xfffffffe x 3 = 0x2fffffffa leaves 2
    // in hi. Signed, -7 / 2 is -3 with remainder -1; unsigned it is 0x7ffffffc with remainder 1.
    // The cases that start hi and lo at 0x11 and 0x22 do so to tell "left alone" from "written":
    // division by zero must keep both, 0x80000000 / -1 must replace both.
    RunCases({
        {"mult_signed",
         "-2 x 3",
         {{2, 0xfffffffe}, {3, 3}},
         {{iopRegHi, 0xffffffff}, {iopRegLo, 0xfffffffa}}},
        {"mult_unsigned",
         "0xfffffffe x 3",
         {{2, 0xfffffffe}, {3, 3}},
         {{iopRegHi, 2}, {iopRegLo, 0xfffffffa}}},
        {"div_signed",
         "-7 / 2: quotient toward zero, remainder with the dividend's sign",
         {{2, 0xfffffff9}, {3, 2}},
         {{iopRegHi, 0xffffffff}, {iopRegLo, 0xfffffffd}}},
        {"div_unsigned",
         "0xfffffff9 / 2",
         {{2, 0xfffffff9}, {3, 2}},
         {{iopRegHi, 1}, {iopRegLo, 0x7ffffffc}}},
        {"div_signed",
         "by zero: hi and lo keep their values",
         {{2, 0x1234}, {3, 0}, {iopRegHi, 0x11}, {iopRegLo, 0x22}},
         {}},
        {"div_unsigned",
         "by zero: hi and lo keep their values",
         {{2, 0x1234}, {3, 0}, {iopRegHi, 0x11}, {iopRegLo, 0x22}},
         {}},
        {"div_signed",
         "0x80000000 / -1: the dividend and no remainder, and no host trap",
         {{2, 0x80000000}, {3, 0xffffffff}, {iopRegHi, 0x11}, {iopRegLo, 0x22}},
         {{iopRegHi, 0}, {iopRegLo, 0x80000000}}},
        {"hilo_moves",
         "MTHI, MTLO, MFHI, MFLO",
         {{2, 0xaaaa5555}, {3, 0x12345678}},
         {{iopRegHi, 0xaaaa5555}, {iopRegLo, 0x12345678}, {4, 0xaaaa5555}, {5, 0x12345678}}},
    });
}

// The base address in r8 is given as a label, so the tables hold no absolute addresses. Since the
// program is reloaded before each case, the data a store changes is fresh again for the next one.
TEST_F(IopInterpreter, LoadsAndStoresAtEveryAlignment)
{
    // The bytes are little-endian. LWL at offset 0 puts only the byte 0x11 at the top, turning
    // 0xaabbccdd into 0x11bbccdd, while LWR at offset 3 puts only 0x44 at the bottom, giving
    // 0xaabbcc44. The results skip from r7 to r9 because r8 is the base. The odd halfword joins
    // the bytes 0x81 and 0xf2 into 0xf281, which is then sign-extended.
    RunCases({
        {"loads",
         "LB and LH sign-extend, LBU and LHU zero-extend; a halfword at an odd address is read as it "
         "stands",
         {{8, 0, "loads_data"}},
         {{2, 0xffffff80}, {3, 0x81}, {4, 0xfffff3f2}, {5, 0x8180}, {6, 0xf3f28180}, {7, 0xfffff281}}},
        {"lwl_lwr",
         "LWL and LWR at offsets 0 to 3 merge the word 0x44332211 into 0xaabbccdd",
         {{8, 0, "lwl_lwr_data"},
          {2, 0xaabbccdd},
          {3, 0xaabbccdd},
          {4, 0xaabbccdd},
          {5, 0xaabbccdd},
          {6, 0xaabbccdd},
          {7, 0xaabbccdd},
          {9, 0xaabbccdd},
          {10, 0xaabbccdd}},
         {{2, 0x11bbccdd},
          {3, 0x2211ccdd},
          {4, 0x332211dd},
          {5, 0x44332211},
          {6, 0x44332211},
          {7, 0xaa443322},
          {9, 0xaabb4433},
          {10, 0xaabbcc44}}},
        {"swl_swr",
         "SWL and SWR at offsets 0 to 3, each into its own word 0x44332211",
         {{8, 0, "swl_swr_data"}, {2, 0xaabbccdd}},
         {},
         {{"swl_swr_data", 0, 0x443322aa},
          {"swl_swr_data", 4, 0x4433aabb},
          {"swl_swr_data", 8, 0x44aabbcc},
          {"swl_swr_data", 12, 0xaabbccdd},
          {"swl_swr_data", 16, 0xaabbccdd},
          {"swl_swr_data", 20, 0xbbccdd11},
          {"swl_swr_data", 24, 0xccdd2211},
          {"swl_swr_data", 28, 0xdd332211}}},
        {"stores",
         "SB, SH and SW write the low 8, 16 and 32 bits",
         {{8, 0, "stores_data"}, {2, 0x11223344}},
         {},
         {{"stores_data", 0, 0x00004400}, {"stores_data", 4, 0x33440000}, {"stores_data", 8, 0x11223344}}},
    });
}

// Three marker registers show which path ran: r5 for the delay slot, r6 for the code after it, r7
// for the target. They start at 0 and an unlisted one must stay 0, so listing slotRan and
// targetRan also proves that the fall-through code was skipped.
TEST_F(IopInterpreter, JumpsBranchesAndLinks)
{
    // A link value is the jump's own address plus 8, past the jump and its slot, hence the entries
    // of 8 relative to the snippet's label. In jalr_same the jump therefore lands just behind its
    // own slot and sets r6, instead of going to jalr_away.
    const IopReg slotRan = {5, 1};
    const IopReg afterRan = {6, 1};
    const IopReg targetRan = {7, 1};
    RunCases({
        {"jalr_same",
         "JALR with rd = rs writes the link first and jumps to it",
         {{9, 0, "jalr_away"}},
         {{9, 8, "jalr_same"}, slotRan, afterRan}},
        {"jumps",
         "JAL links past its slot; JR returns there",
         {},
         {{31, 8, "jumps"}, slotRan, afterRan, targetRan}},
        {"jump_far", "J goes to its target after the slot", {}, {slotRan, targetRan}},
        {"bgezal_not_taken",
         "BGEZAL not taken still links",
         {{2, 0xffffffff}},
         {{31, 8, "bgezal_not_taken"}, slotRan, afterRan}},
        {"bltzal_taken",
         "BLTZAL taken links",
         {{2, 0xffffffff}},
         {{31, 8, "bltzal_taken"}, slotRan, targetRan}},
        {"br_beq", "BEQ taken", {{2, 7}, {3, 7}}, {slotRan, targetRan}},
        {"br_beq", "BEQ not taken", {{2, 7}, {3, 8}}, {slotRan, afterRan}},
        {"br_bne", "BNE taken", {{2, 7}, {3, 8}}, {slotRan, targetRan}},
        {"br_blez", "BLEZ taken at 0", {{2, 0}}, {slotRan, targetRan}},
        {"br_blez", "BLEZ not taken at 1", {{2, 1}}, {slotRan, afterRan}},
        {"br_bgtz", "BGTZ not taken at 0x80000000 (negative)", {{2, 0x80000000}}, {slotRan, afterRan}},
        {"br_bgtz", "BGTZ taken at 1", {{2, 1}}, {slotRan, targetRan}},
        {"br_bltz", "BLTZ taken at -1", {{2, 0xffffffff}}, {slotRan, targetRan}},
        {"br_bgez", "BGEZ taken at 0", {{2, 0}}, {slotRan, targetRan}},
        {"br_bgez", "BGEZ not taken at -1", {{2, 0xffffffff}}, {slotRan, afterRan}},
    });
}

TEST_F(IopInterpreter, Cop0MovesAndRfe)
{
    // RFE copies Status bits 5 to 2 down to bits 3 to 0 and leaves bits 5 and 4 in place: 0x3c
    // gives 0x30 | 0x0f = 0x3f.
    RunCases({
        {"cop0_moves",
         "MTC0 Status 0x3c, RFE pops the mode stack to 0x3f; MTC0/MFC0 and CTC0/CFC0 keep plain "
         "registers",
         {{2, 0x3c}, {4, 0xcafe}},
         {{3, 0x3f}, {5, 0xcafe}, {6, 0xcafe}}},
    });
}

// The empty expected list means r2 must still be 0x55 and no other register may change. The whole
// console log is compared, so a second warning would fail too.
TEST_F(IopInterpreter, ACop2WordOnlyWarns)
{
    RunCases({{"cop2_word", "the GTE is not executed", {{2, 0x55}}, {}}});
    const std::vector<std::wstring> expected = {L"psx: Unimplemented op 4a001234"};
    EXPECT_EQ(console.Lines(), expected);
}

// The plugin entry is a plain function pointer that cannot carry state, so the spy records into
// globals.
u32 dev9Reads;
u32 dev9ReadAddress;
// The value returned is not zero, so that a load wrongly kept in r0 would show.
u32 spyDev9Read32(u32 address)
{
    ++dev9Reads;
    dev9ReadAddress = address;
    return 0x12345678;
}

TEST_F(IopInterpreter, ALoadToR0StillReachesTheDevice)
{
    u32 (*const saved)(u32) = DEV9read32;
    DEV9read32 = spyDev9Read32;
    // The counter outlives a test, so a repeated run has to start it from zero.
    dev9Reads = 0;
    RunCases({{"load_to_zero", "the result is dropped, the read is made", {{8, 0xb0000010}}, {}}});
    // A failed ASSERT inside RunCases only leaves RunCases, so this restore still happens and
    // later tests get the real entry back.
    DEV9read32 = saved;
    EXPECT_EQ(dev9Reads, 1u);
    EXPECT_EQ(dev9ReadAddress, 0x10000010u) << "the plugin sees the physical address";
}

// A long run of jumps, each in the delay slot of the one before, nests the interpreter one
// level per jump; the host stack must not run out, and the outermost jump still wins.
TEST_F(IopInterpreter, ARunOfBranchesInDelaySlotsKeepsTheHostStack)
{
    // The run is 300000 words, 0x124f80 bytes, so exit lies at 0x164f88: behind the last jump come
    // the addiu, a nop and then the break.
    const u32 start = 0x40000, count = 300000;
    const u32 exit = start + 4 * count + 8;
    // J holds the word index of an absolute target, here 0x164f88 >> 2 = 0x593e2, so the same word
    // 0x080593e2 serves at every position.
    std::vector<u32> words(count, 0x08000000 | ((exit >> 2) & 0x03ffffff)); // j exit
    words.push_back(0x24420001);                                            // addiu v0, v0, 1
    words.push_back(0);
    words.push_back(0x0000000d); // exit: break
    PlaceWords(start, words);
    PrepareSnippet("load_to_zero");
    // This has to follow PrepareSnippet, which points pc at its own label.
    iopRegs.pc = start;
    const IopRunResult result = iopRunUntilBreak(1000000);
    ASSERT_EQ(result.stop, IopRunStop::Break);
    // BREAK leaves its own address in EPC, which shows that the run stopped at exit and not at
    // some other break.
    EXPECT_EQ(iopRegs.cp0[iopCop0Epc], exit);
    // The addiu sits in the last jump's delay slot, so v0 would become 1 if the nesting went all
    // the way down.
    EXPECT_EQ(iopRegs.gpr[2], 0u) << "the run's end lies past the nesting bound";
}

} // namespace
