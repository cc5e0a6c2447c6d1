// Words that no table knows (tests/guest/unknown.S) execute as nothing: no register changes, no
// guest exception, the unknown row's cost; the coprocessor and MMI classes warn.
#include "EeTestSupport.h"

#include "core/ee/Interpreter/Interpreter.h"

namespace
{

// Runs words that decode to no instruction and checks registers, cycle cost and console output.
// Unused primary opcodes must stay silent, while an unknown word in the MMI, COP1 or COP0 class
// must give one warning.
const char* const program = "unknown";

class UnknownWords : public EeGuestTest
{
};

// Distinct nonzero values, HI, LO and SA included, so that a stray write or a swap shows.
const std::vector<RegValue> everyRegisterSet = {
    {1, 0x101}, {2, 0x202}, {3, 0x303}, {4, 0x404}, {31, 0x1f1f}, {regHi, 0x77}, {regLo, 0x88}, {regSa, 3},
};

TEST_F(UnknownWords, UnusedPrimaryOpcodesAreSilentNoOpsAtCostNine)
{
    RunCases(program,
             {{"unk_primary", "primaries 19, 29, 48, 50, 52, 53, 56, 58, 59, 60, 61", everyRegisterSet, {}, {},
               "the recompiler charges by block and reports unknown words when it translates them"}});
    // Twelve instructions at 9 each, 108 in total.
    EXPECT_EQ(eeOpCycleAccum, 11 * 9 + 9u) << "eleven unknown words and the BREAK";
    // EPC names the twelfth word, 44 bytes in; an earlier exception would leave a lower address.
    EXPECT_EQ(cpuRegs.cop0.n.EPC, Symbol(program, "unk_primary") + 11 * 4) << "no exception before the BREAK";
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(UnknownWords, ClassUnknownsWarnAndChangeNothing)
{
    struct Case {
        const char* label;
        const wchar_t* warning;
    };
    const Case cases[] = {
        {"unk_mmi", L"Unknown MMI opcode called"},
        {"unk_cop1_w", L"Unknown FPU/COP1 opcode called"},
        {"unk_cop0", L"Unknown COP0 opcode called"},
    };
    for (const Case& c : cases) {
        RunCases(program, {{c.label, "registers unchanged", everyRegisterSet, {}, {},
                            "the recompiler reports unknown words when it translates them"}});
        // Take also empties the log, so the next case sees just its own line.
        const std::vector<RecordedLine> lines = console.Take();
        ASSERT_EQ(lines.size(), 1u) << c.label;
        EXPECT_EQ(lines[0].text, c.warning);
        EXPECT_EQ(lines[0].color, Color_StrongOrange);
    }
}

} // namespace
