// Arithmetic, logic, shifts and moves, each case an assembled snippet of tests/guest/integer.S
// with its registers worked out from the R5900's rules: 32-bit results are sign-extended into
// the low doubleword, 64-bit forms use all of it, and r0 and the upper doublewords never change.
#include "EeTestSupport.h"

namespace
{

// Each row's first string is a label inside this program, where its snippet starts.
const char* const program = "integer";

class IntegerInstructions : public EeGuestTest
{
};

// A row holds the label, the reason, the registers going in and the registers expected, each
// register as a number and a value. The rows for ADD, SUB, DADD, DSUB and the immediate forms ADDI
// and DADDI use operands whose results fit, because those instructions trap on overflow; the
// wrapping results belong to the unsigned forms. In the second int_addu row, 1 + 2 gives 3
// although the upper words differ, which shows that they are ignored.
TEST_F(IntegerInstructions, AdditionAndSubtractionSignExtendTheirWordResults)
{
    RunCases(
        program,
        {
            {"int_addiu", "-1 into r0's sum is all ones", {}, {{2, 0xffffffffffffffff}}},
            {"int_ori", "the immediate is zero-extended", {}, {{2, 0x000000000000ffff}}},
            {"int_addu",
             "0x7fffffff + 1 wraps to a negative word",
             {{3, 0x7fffffff}, {4, 1}},
             {{2, 0xffffffff80000000}}},
            {"int_addu",
             "only the low words take part",
             {{3, 0x1234567800000001}, {4, 0xffffffff00000002}},
             {{2, 3}}},
            {"int_add", "no overflow: -1 + 1", {{3, 0xffffffffffffffff}, {4, 1}}, {{2, 0}}},
            {"int_subu", "0 - 1 is all ones", {{3, 0}, {4, 1}}, {{2, 0xffffffffffffffff}}},
            {"int_sub",
             "-1 - 0x80000000 fits: 0x7fffffff",
             {{3, 0xffffffffffffffff}, {4, 0xffffffff80000000}},
             {{2, 0x000000007fffffff}}},
            {"int_daddu", "64-bit sum wraps", {{3, 0x7fffffffffffffff}, {4, 1}}, {{2, 0x8000000000000000}}},
            {"int_dadd",
             "64-bit sum without overflow",
             {{3, 0x00000000ffffffff}, {4, 1}},
             {{2, 0x0000000100000000}}},
            {"int_dsubu", "64-bit difference wraps", {{3, 0}, {4, 1}}, {{2, 0xffffffffffffffff}}},
            {"int_dsub",
             "64-bit difference without overflow",
             {{3, 0x0000000100000000}, {4, 1}},
             {{2, 0x00000000ffffffff}}},
            {"int_addi_plus1", "0x7ffffffe + 1 fits", {{3, 0x7ffffffe}}, {{2, 0x000000007fffffff}}},
            {"int_addi_minus1", "the immediate is signed", {{3, 0}}, {{2, 0xffffffffffffffff}}},
            {"int_daddi", "64-bit immediate sum", {{3, 0x0000000100000000}}, {{2, 0x00000000ffffffff}}},
            {"int_daddiu",
             "64-bit immediate sum wraps",
             {{3, 0x8000000000000000}},
             {{2, 0x7fffffffffffffff}}},
        });
}

// Comparisons must look at the whole doubleword. 0x80000000 is positive there, so int_slti gives
// 0, while a 32-bit comparison would see a negative number and give 1. The immediates differ by
// kind: SLTIU sign-extends its -1 to all ones, so 5 is below it, but ANDI and XORI zero-extend, so
// XORI with 0x8000 turns all ones into 0xffffffffffff7fff and leaves the upper bits alone.
TEST_F(IntegerInstructions, LogicComparesAndImmediatesUseAllSixtyFourBits)
{
    RunCases(
        program,
        {
            {"int_and", "", {{3, 0xff00ff00ff00ff00}, {4, 0x0ff00ff00ff00ff0}}, {{2, 0x0f000f000f000f00}}},
            {"int_or", "", {{3, 0xff00000000000000}, {4, 0x00000000000000ff}}, {{2, 0xff000000000000ff}}},
            {"int_xor", "", {{3, 0xffffffff00000000}, {4, 0xffff0000ffff0000}}, {{2, 0x0000ffffffff0000}}},
            {"int_nor", "", {{3, 0}, {4, 0xff}}, {{2, 0xffffffffffffff00}}},
            {"int_slt", "-1 < 1 signed", {{3, 0xffffffffffffffff}, {4, 1}}, {{2, 1}}},
            {"int_sltu", "all ones is not below 1 unsigned", {{3, 0xffffffffffffffff}, {4, 1}}, {{2, 0}}},
            {"int_slt",
             "the upper word decides",
             {{3, 0x0000000100000000}, {4, 0x00000000ffffffff}},
             {{2, 0}}},
            {"int_slti", "-2 < -1", {{3, 0xfffffffffffffffe}}, {{2, 1}}},
            {"int_slti", "0x80000000 as a doubleword is positive", {{3, 0x0000000080000000}}, {{2, 0}}},
            {"int_sltiu", "the immediate -1 is sign-extended, then compared unsigned", {{3, 5}}, {{2, 1}}},
            {"int_sltiu", "nothing is below all ones but itself", {{3, 0xffffffffffffffff}}, {{2, 0}}},
            {"int_andi", "the immediate is zero-extended", {{3, 0xffffffffffffffff}}, {{2, 0xffff}}},
            {"int_xori", "0x8000 stays positive", {{3, 0}}, {{2, 0x8000}}},
            {"int_xori", "the upper bits of rs stay", {{3, 0xffffffffffffffff}}, {{2, 0xffffffffffff7fff}}},
            {"int_lui", "bit 31 sign-extends", {}, {{2, 0xffffffff80000000}}},
        });
}

// Word shifts take only the low word, shift it, then sign-extend: 0x0800000f << 4 is 0x800000f0,
// which becomes 0xffffffff800000f0. Even a shift by 0 rewrites the upper word. Variable amounts
// are masked by the operand width: 33 & 31 is 1 for SLLV and 0x41 & 63 is 1 for DSLLV, where the
// top bit of 0x8000000000000001 falls out and 2 remains. The forms ending in 32 add 32 to the
// encoded amount, so int_dsll32 moves 1 to bit 36 with an amount of 4.
TEST_F(IntegerInstructions, WordShiftsSignExtendAndSixtyFourBitShiftsReachPastBit31)
{
    RunCases(
        program,
        {
            {"int_sll", "the shifted word is negative", {{3, 0x000000000800000f}}, {{2, 0xffffffff800000f0}}},
            {"int_srl0", "SRL by 0 still sign-extends", {{3, 0x0000000080000000}}, {{2, 0xffffffff80000000}}},
            {"int_srl4",
             "logical: zeros enter, from the low word only",
             {{3, 0xffffffff80000000}},
             {{2, 0x0000000008000000}}},
            {"int_sra", "arithmetic: the sign enters", {{3, 0x0000000080000000}}, {{2, 0xfffffffff8000000}}},
            {"int_sllv", "the amount is rs & 31", {{3, 1}, {4, 33}}, {{2, 2}}},
            {"int_srlv", "by 31", {{3, 0x0000000080000000}, {4, 31}}, {{2, 1}}},
            {"int_srav",
             "by 31 fills with the sign",
             {{3, 0x0000000080000000}, {4, 31}},
             {{2, 0xffffffffffffffff}}},
            {"int_dsll", "by 31 crosses into the upper word", {{3, 3}}, {{2, 0x0000000180000000}}},
            {"int_dsrl", "64-bit logical", {{3, 0x8000000000000000}}, {{2, 0x0800000000000000}}},
            {"int_dsra", "64-bit arithmetic", {{3, 0x8000000000000000}}, {{2, 0xf800000000000000}}},
            {"int_dsll32", "sa + 32", {{3, 1}}, {{2, 0x0000001000000000}}},
            {"int_dsrl32", "amount 32", {{3, 0x8000000000000000}}, {{2, 0x0000000080000000}}},
            {"int_dsra32", "amount 32 keeps the sign", {{3, 0x8000000000000000}}, {{2, 0xffffffff80000000}}},
            {"int_dsllv", "the amount is rs & 63", {{3, 0x8000000000000001}, {4, 0x41}}, {{2, 2}}},
            {"int_dsrlv", "by 63", {{3, 0x8000000000000000}, {4, 63}}, {{2, 1}}},
            {"int_dsrav",
             "by 63 fills with the sign",
             {{3, 0x8000000000000000}, {4, 63}},
             {{2, 0xffffffffffffffff}}},
            {"int_dsrav",
             "by 32 from the register",
             {{3, 0x1234567800000000}, {4, 32}},
             {{2, 0x0000000012345678}}},
        });
}

// MOVZ and MOVN test all 64 bits of rt, which is why 0x100000000 counts as non-zero although its
// low word is zero. A row whose move doesn't happen lists no expected register, since r2 has to
// keep its 7. SA counts bytes: MTSAB with an immediate of 5 turns 3 into 3 ^ 5 = 6. MTSAH counts
// halfwords and doubles the result: with an immediate of 1, 4 ^ 1 is 5, giving 10, and 0xe loses
// bit 3 to become 6, then 7, giving 14.
TEST_F(IntegerInstructions, ConditionalAndShiftAmountMoves)
{
    RunCases(program, {
                          {"int_movz",
                           "rt is zero: moved",
                           {{2, 7}, {3, 0x1122334455667788}, {4, 0}},
                           {{2, 0x1122334455667788}}},
                          {"int_movz",
                           "rt is non-zero in its upper word only: not moved",
                           {{2, 7}, {3, 9}, {4, 0x100000000}},
                           {}},
                          {"int_movn",
                           "rt non-zero in its upper word: moved",
                           {{2, 7}, {3, 9}, {4, 0x100000000}},
                           {{2, 9}}},
                          {"int_movn", "rt zero: not moved", {{2, 7}, {3, 9}, {4, 0}}, {}},
                          {"int_mtsa_mfsa",
                           "SA keeps rs & 15, MFSA zero-extends it",
                           {{3, 0xffffffff}},
                           {{regSa, 0xf}, {2, 0xf}}},
                          {"int_mtsab", "(rs ^ imm) & 15", {{3, 3}}, {{regSa, 6}}},
                          {"int_mtsab", "only four bits", {{3, 0xf0}}, {{regSa, 5}}},
                          {"int_mtsah", "((rs ^ imm) & 7) * 2", {{3, 4}}, {{regSa, 10}}},
                          {"int_mtsah", "bit 3 drops out", {{3, 0xe}}, {{regSa, 14}}},
                      });
}

// MULT still has to write LO and HI when its rd is r0; only the copy to rd is dropped. LO is 9
// from 3 * 3, the low words of r3. HI of 0 shows that the upper word took no part, because
// squaring the whole of 0x100000003 would leave 6 in bits 32 to 63.
TEST_F(IntegerInstructions, ResultsAimedAtR0AreDropped)
{
    RunCases(program, {
                          {"int_r0_targets",
                           "ALU, LUI, shifts and MULT's rd leave r0 zero",
                           {{3, 0x0000000100000003}},
                           {{regLo, 9}, {regHi, 0}}},
                      });
}

} // namespace
