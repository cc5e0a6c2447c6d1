// The recompiler against the interpreter on the same snippets and operands: every register,
// HI, LO, COP0, pc, the cycle count (less the recompiler's multiply and divide penalties) and all
// of RAM must match.
#include "IopRecTestSupport.h"

#include <random>

#include "core/iop/IopMemory.h"
#include "x86/iop/IopRecompiler.h"

namespace
{

// Operands that sit on the edges of 32-bit arithmetic, shift amounts of 32 and more included.
const u32 operands[] = {0, 1, 0xffffffff, 0x7fffffff, 0x80000000, 5, 32, 33, 0x12345678, 0xfffffff9};

struct Snippet {
    const char* label;
    u32 penalty; // 7 per MULT/MULTU and 40 per DIV/DIVU executed
    const char* why;
};

const Snippet aluSnippets[] = {
    {"alu_variable", 0, "no operand known"},
    {"alu_known_rs", 0, "rs known from LUI/ORI, and the known-zero rows"},
    {"alu_known_rt", 0, "rt known from ADDIU"},
    {"alu_known_both", 0, "both known: folded at translation time"},
    {"immediates", 0, "immediate forms, variable and known"},
    {"shifts_imm", 0, "shifts by an immediate, in place and by 0"},
    {"muldiv_variable", 7 + 7 + 40 + 40, "multiply and divide at run time, DIV by 0 and 0x80000000 / -1"},
    {"muldiv_known_rs", 7 + 7 + 40 + 40 + 40, "a known dividend or multiplicand"},
    {"muldiv_known_rt", 7 + 7 + 40 + 40 + 40, "a known divisor or multiplier"},
    {"muldiv_known_both", 40 + 7 + 7 + 40 + 40, "both known, 0x80000000 / -1 folded"},
    {"cop0_moves", 0, "MFC0 and MTC0, known and variable"},
    {"branches", 0, "every branch, known and variable conditions, delay slots writing their source or r31"},
    {"calls", 0, "JAL, JR, JALR"},
    {"loop", 0, "a hot loop that links its exit straight to its body"},
};

TEST_F(IopRecTest, SnippetsMatchTheInterpreterForEveryOperandPair)
{
    for (const Snippet& s : aluSnippets)
        for (u32 a : operands)
            for (u32 b : {0u, 0xffffffffu, 0x80000000u, 33u}) {
                ExpectSame(
                    s.label,
                    [&] {
                        iopRegs.gpr[2] = a;
                        iopRegs.gpr[3] = b;
                        iopRegs.gpr[4] = a ^ b;
                        iopRegs.gpr[5] = b + 1;
                        iopRegs.gpr[6] = a;
                        iopRegs.gpr[7] = ~b;
                    },
                    s.penalty, s.why);
                if (HasFailure()) return;
            }
}

TEST_F(IopRecTest, LoadsAndStoresMatchOverSegmentsMirrorsAndDevices)
{
    // $4 a RAM data window at every alignment the snippet needs, $5 the interrupt status register.
    for (u32 value : {0x80ff7f01u, 0xffffffffu, 0x00008000u, 0x12345678u}) {
        ExpectSame(
            "loads_stores",
            [&] {
                iopRegs.gpr[2] = value;
                iopRegs.gpr[3] = ~value;
                iopRegs.gpr[4] = 0x00180010;
                iopRegs.gpr[5] = 0x1f801070;
            },
            0, "loads and stores");
        if (HasFailure()) return;
    }
    ExpectSame("self_modify", nullptr, 0, "a store into its own block runs the new word on the next pass");
    EXPECT_EQ(Run(iopRecompilerCpu, "self_modify", nullptr).gpr[8], 1u + 16u);
}

TEST_F(IopRecTest, SyscallAndBreakMidBlockAndInADelaySlot)
{
    ExpectSame("syscall_mid", nullptr, 0,
               "SYSCALL mid-block, in a delay slot, and BREAK; the handler ends in RFE");
}

TEST_F(IopRecTest, JalrWithRdEqualToRsJumpsToTheOldRs)
{
    const IopEngineState s = Run(iopRecompilerCpu, "jalr_same", nullptr);
    ASSERT_EQ(s.pc, Symbol("done"));
    EXPECT_EQ(s.gpr[14], Symbol("jalr_same_link")) << "the target saw the link in r6";
    EXPECT_EQ(s.gpr[6], Symbol("jalr_same_link"));
}

} // namespace
