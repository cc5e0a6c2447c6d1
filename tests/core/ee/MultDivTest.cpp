// Multiply and divide on both HI/LO pipelines (tests/guest/multdiv.S). Each half of a 64-bit
// product or of a quotient/remainder pair is sign-extended on its own; pipeline 1 keeps to the
// upper doublewords of HI and LO; division by zero and 0x80000000 / -1 give fixed results.
#include "EeTestSupport.h"

namespace
{

// Runs small guest routines from tables and checks the registers they leave. Each row names a
// routine, says what it shows, and lists the register values to set before the run and those
// expected after it. Plain numbers are general registers: 2 and 3 carry the operands, 5 takes the
// rd result where a row expects one, and 6 takes the second value read back by the moves. The rows
// favour operands at the edges of 32 bits, where a wrong extension, a lost carry or a mixed-up
// pipeline changes the result.
const char* const program = "multdiv";

// Adds nothing to the base fixture; it groups these tests under one suite name.
class MultiplyDivide : public EeGuestTest
{
};

// A 32-bit -1 after sign extension. It stands for the upper half of a small negative product, for
// a divisor of -1, and for the quotient of a non-negative or unsigned dividend divided by zero.
const u64 allOnes = 0xffffffffffffffff;

// The 64-bit product is cut into two words, and each is extended from its own bit 31. For -1 * 2
// the product is 0xfffffffffffffffe: the low word 0xfffffffe fills LO with ones above it, and the
// high word 0xffffffff becomes all ones in HI.
TEST_F(MultiplyDivide, MultipliesWriteHiLoAndRd)
{
    // The row with filled upper halves multiplies 3 by 0xfffffffb, which is -5, and gets -15;
    // using all 64 bits of register 2 would give another product.
    RunCases(program, {
                          {"md_mult",
                           "-1 * 2: both halves sign-extended, rd = LO",
                           {{2, 0xffffffff}, {3, 2}},
                           {{regLo, 0xfffffffffffffffe}, {regHi, allOnes}, {5, 0xfffffffffffffffe}}},
                          {"md_mult",
                           "0x40000000 * 4 carries into HI",
                           {{2, 0x40000000}, {3, 4}},
                           {{regLo, 0}, {regHi, 1}, {5, 0}}},
                          {"md_mult",
                           "only the low words take part",
                           {{2, 0x1234567800000003}, {3, 0xfffffffffffffffb}},
                           {{regLo, 0xfffffffffffffff1}, {regHi, allOnes}, {5, 0xfffffffffffffff1}}},
                          {"md_multu",
                           "0xffffffff squared: LO = 1, HI sign-extended from bit 31",
                           {{2, 0xffffffff}, {3, 0xffffffff}},
                           {{regLo, 1}, {regHi, 0xfffffffffffffffe}, {5, 1}}},
                          {"md_multu",
                           "a product with bit 31 set sign-extends LO",
                           {{2, 0x80000000}, {3, 1}},
                           {{regLo, 0xffffffff80000000}, {regHi, 0}, {5, 0xffffffff80000000}}},
                          {"md_mult1",
                           "pipeline 1: the upper doublewords, rd = LO1",
                           {{2, 3}, {3, 0xfffffffffffffffc}},
                           {{regLo1, 0xfffffffffffffff4}, {regHi1, allOnes}, {5, 0xfffffffffffffff4}}},
                          {"md_multu1",
                           "pipeline 1 unsigned",
                           {{2, 0xffffffff}, {3, 2}},
                           {{regLo1, 0xfffffffffffffffe}, {regHi1, 1}, {5, 0xfffffffffffffffe}}},
                      });
}

// The accumulator is the low word of HI joined to the low word of LO. With HI 0 and LO all ones it
// is 0x00000000ffffffff, so adding 1 gives HI 1 and LO 0; taking LO as a signed -1 would leave HI
// at 0.
TEST_F(MultiplyDivide, MultiplyAddsAccumulateOnTheLowWordsOfHiAndLo)
{
    // In the md_madd1 row HI starts at 9, so accumulating on the wrong pipeline would show in HI1.
    // In the last row 0x0000000200000003 + 0xfffffffe00000001 passes 64 bits; the carry is dropped
    // and 4 remains.
    RunCases(program, {
                          {"md_madd",
                           "(1 << 32 | 5) + 6",
                           {{regHi, 1}, {regLo, 5}, {2, 2}, {3, 3}},
                           {{regHi, 1}, {regLo, 11}, {5, 11}}},
                          {"md_madd",
                           "LO's low word counts unsigned and carries into HI",
                           {{regHi, 0}, {regLo, allOnes}, {2, 1}, {3, 1}},
                           {{regHi, 1}, {regLo, 0}, {5, 0}}},
                          {"md_madd",
                           "a negative product",
                           {{regHi, 0}, {regLo, 0}, {2, 0xffffffff}, {3, 1}},
                           {{regHi, allOnes}, {regLo, allOnes}, {5, allOnes}}},
                          {"md_maddu",
                           "unsigned operands",
                           {{regHi, 0}, {regLo, 1}, {2, 0xffffffff}, {3, 2}},
                           {{regHi, 1}, {regLo, allOnes}, {5, allOnes}}},
                          {"md_madd1",
                           "pipeline 1 accumulates on HI1 and LO1",
                           {{regHi1, 0}, {regLo1, 7}, {regHi, 9}, {2, 2}, {3, 3}},
                           {{regLo1, 13}, {regHi1, 0}, {5, 13}}},
                          {"md_maddu1",
                           "the 64-bit sum wraps",
                           {{regHi1, 2}, {regLo1, 3}, {2, 0xffffffff}, {3, 0xffffffff}},
                           {{regLo1, 4}, {regHi1, 0}, {5, 4}}},
                      });
}

// Division by zero leaves the dividend's low word, sign-extended, in HI. LO becomes -1 for a
// signed dividend of 5 but 1 for -5, while the unsigned forms give all ones. 0x80000000 / -1 has
// no 32-bit quotient, so LO keeps the dividend and HI is 0; a host's own signed divide may trap on
// both kinds of input.
TEST_F(MultiplyDivide, DividesNeverFaultAndNeverWriteRd)
{
    // 0x80000000 / 3 tells unsigned from signed: 3 * 0x2aaaaaaa is 0x7ffffffe, which leaves 2,
    // whereas a signed divide would give a negative quotient.
    RunCases(program,
             {
                 {"md_div",
                  "-7 / 2 truncates toward zero, the remainder takes the dividend's sign",
                  {{2, 0xfffffffffffffff9}, {3, 2}},
                  {{regLo, 0xfffffffffffffffd}, {regHi, allOnes}}},
                 {"md_div",
                  "0x80000000 / -1",
                  {{2, 0xffffffff80000000}, {3, allOnes}},
                  {{regLo, 0xffffffff80000000}, {regHi, 0}}},
                 {"md_div", "5 / 0", {{2, 5}, {3, 0}}, {{regLo, allOnes}, {regHi, 5}}},
                 {"md_div",
                  "-5 / 0",
                  {{2, 0xfffffffffffffffb}, {3, 0}},
                  {{regLo, 1}, {regHi, 0xfffffffffffffffb}}},
                 {"md_divu", "0x80000000 / 3", {{2, 0x80000000}, {3, 3}}, {{regLo, 0x2aaaaaaa}, {regHi, 2}}},
                 {"md_divu",
                  "a quotient with bit 31 set is sign-extended",
                  {{2, 0xfffffffe}, {3, 1}},
                  {{regLo, 0xfffffffffffffffe}, {regHi, 0}}},
                 {"md_divu", "by zero", {{2, 0xffffffff}, {3, 0}}, {{regLo, allOnes}, {regHi, allOnes}}},
                 {"md_div_rd",
                  "rd = 5 in the word is ignored",
                  {{2, 9}, {3, 4}, {5, 0x55}},
                  {{regLo, 2}, {regHi, 1}}},
                 {"md_div1",
                  "pipeline 1: 0x80000000 / -1",
                  {{2, 0x80000000}, {3, allOnes}, {regLo, 7}},
                  {{regLo1, 0xffffffff80000000}, {regHi1, 0}}},
                 {"md_div1",
                  "pipeline 1: by zero",
                  {{2, 0xfffffffffffffff0}, {3, 0}},
                  {{regLo1, 1}, {regHi1, 0xfffffffffffffff0}}},
                 {"md_divu1", "pipeline 1 unsigned", {{2, 100}, {3, 7}}, {{regLo1, 14}, {regHi1, 2}}},
                 {"md_divu1",
                  "pipeline 1 unsigned by zero",
                  {{2, 0x80000000}, {3, 0}},
                  {{regLo1, allOnes}, {regHi1, 0xffffffff80000000}}},
             });
}

// Unlike the arithmetic, the moves carry all 64 bits, so the operands have different upper and
// lower words: a sign-extended low word would not match. Register 2 goes through HI to register 5,
// and register 3 through LO to register 6.
TEST_F(MultiplyDivide, MovesReachTheirOwnPipelineOnly)
{
    // The r0 row starts HI and LO1 at nonzero values, so a move that did nothing would be seen,
    // with one register taken from each pipeline.
    RunCases(
        program,
        {
            {"md_moves",
             "pipeline 0",
             {{2, 0x1111111122222222}, {3, 0x3333333344444444}, {regHi1, 8}, {regLo1, 9}},
             {{regHi, 0x1111111122222222},
              {regLo, 0x3333333344444444},
              {5, 0x1111111122222222},
              {6, 0x3333333344444444}}},
            {"md_moves1",
             "pipeline 1",
             {{2, 0x1111111122222222}, {3, 0x3333333344444444}, {regHi, 8}, {regLo, 9}},
             {{regHi1, 0x1111111122222222},
              {regLo1, 0x3333333344444444},
              {5, 0x1111111122222222},
              {6, 0x3333333344444444}}},
            {"md_move_from_r0", "moves from r0 clear", {{regHi, 5}, {regLo1, 6}}, {{regHi, 0}, {regLo1, 0}}},
        });
}

} // namespace
