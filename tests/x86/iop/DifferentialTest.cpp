// The recompiler against the interpreter on the same snippets and operands: every register,
// HI, LO, COP0, pc, the cycle count (less the recompiler's multiply and divide penalties) and all
// of RAM must match.
#include "IopRecTestSupport.h"

#include <cstring>
#include <random>

#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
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

TEST_F(IopRecTest, CodeInRomAndAcrossTheEndOfRamIntoItsMirror)
{
    const u32 done = Symbol("done");
    auto put = [](u8* at, std::initializer_list<u32> words) {
        std::memcpy(at, words.begin(), words.size() * 4);
    };
    const u32 toDone[] = {0x3c190000 | (done >> 16), 0x37390000 | (done & 0xffff), 0x03200008 /* jr $25 */,
                          0};
    const auto init = [&] {
        // RAM's last two words run on into the first mirror, where RAM's first words follow.
        put(iopMemory + 0x1ffff8, {0x24420001 /* addiu $2, $2, 1 */, 0x24420002 /* addiu $2, $2, 2 */});
        put(iopMemory, {0x24630001 /* addiu $3, $3, 1 */, 0x3c19bfc0 /* lui $25, 0xbfc0 */,
                        0x37390100 /* ori $25, $25, 0x100 */, 0x03200008 /* jr $25 */, 0});
        // ROM at 0xbfc00100 calls ROM1 at 0x9e000040, which returns; then on to done.
        u8* rom = eeMemoryArea(eeAreaRom);
        u8* rom1 = eeMemoryArea(eeAreaRom1);
        put(rom + 0x100, {0x24840007 /* addiu $4, $4, 7 */, 0x3c089e00 /* lui $8, 0x9e00 */,
                          0x35080040 /* ori $8, $8, 0x40 */, 0x0100f809 /* jalr $8 */, 0});
        std::memcpy(rom + 0x114, toDone, sizeof(toDone));
        put(rom1 + 0x40,
            {0x24a50003 /* addiu $5, $5, 3 */, 0x03e00008 /* jr $31 */, 0x24a50010 /* addiu $5, $5, 16 */});
        iopRegs.pc = 0x001ffff8;
    };
    ExpectSame("done", init, 0, "ROM, ROM1 and the end of RAM");
    const IopEngineState s = Run(iopRecompilerCpu, "done", init);
    EXPECT_EQ(s.gpr[2], 3u);
    EXPECT_EQ(s.gpr[3], 1u);
    EXPECT_EQ(s.gpr[4], 7u);
    EXPECT_EQ(s.gpr[5], 19u);
    EXPECT_EQ(iopRecMaxRamEnd, 0x00200014u) << "the ROM blocks leave the end of RAM code alone";
}

TEST_F(IopRecTest, BranchesInDelaySlotsRunAsOnTheInterpreter)
{
    // A run of branches each in the delay slot of the one before: the interpreter runs every
    // delay slot and ends at the first branch's target; the compiler must not nest without bound.
    const u32 done = Symbol("done");
    for (u32 length : {2u, 3u, 3000u}) {
        const auto init = [&] {
            const u32 chain = 0x00140000, land = 0x00150000;
            for (u32 k = 0; k < length; ++k) {
                const u32 a = chain + 4 * k;
                const u32 w = 0x10000000 | (((land + 8 * (k & 1) - (a + 4)) >> 2) & 0xffff); // b land(+8)
                std::memcpy(iopMemory + a, &w, 4);
            }
            const u32 tail[] = {0x24630001 /* addiu $3, $3, 1 */, 0};
            std::memcpy(iopMemory + chain + 4 * length, tail, sizeof(tail));
            const u32 j = 0x08000000 | ((done >> 2) & 0x3ffffff);
            const u32 landing[] = {0x24420001 /* addiu $2, $2, 1 */, j, 0, j, 0};
            std::memcpy(iopMemory + land, landing, sizeof(landing));
            iopRegs.pc = chain;
        };
        ExpectSame("done", init, 0, ("a run of " + std::to_string(length) + " branches").c_str());
        if (HasFailure()) return;
    }
}

} // namespace
