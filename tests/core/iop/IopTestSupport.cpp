/*
 * Runs tables of guest snippets and checks the whole register file after each one. For every case
 * the program is loaded afresh, the initial values go into the registers, the code runs to its
 * BREAK, and then all registers and the listed memory words are compared. All of this works on the
 * global iopRegs and iopMemory, so a test that sets registers or pc itself must do so after
 * PrepareSnippet, which overwrites them.
 */
#include "IopTestSupport.h"

#include <cstring>
#include <string>

#include "core/iop/IopMemory.h"
#include "tests/tools/IopRunner.h"

namespace
{
const char* const program = "iop/iopops";

// Numbers 32 and 33 select hi and lo; any other number indexes gpr unchecked.
u32& slot(int reg)
{
    if (reg == iopRegHi) return iopRegs.hi;
    if (reg == iopRegLo) return iopRegs.lo;
    return iopRegs.gpr[reg];
}

std::string name(int reg)
{
    if (reg == iopRegHi) return "hi";
    if (reg == iopRegLo) return "lo";
    return "r" + std::to_string(reg);
}
} // namespace

u32 iopReadWidth(u32 address, int width)
{
    switch (width) {
    case 8:
        return iopRead8(address);
    case 16:
        return iopRead16(address);
    default:
        return iopRead32(address);
    }
}

void iopWriteWidth(u32 address, int width, u32 value)
{
    switch (width) {
    case 8:
        return iopWrite8(address, static_cast<u8>(value));
    case 16:
        return iopWrite16(address, static_cast<u16>(value));
    default:
        return iopWrite32(address, value);
    }
}

void IopGuestTest::SetUp()
{
    eeRunnerResetMachine();
    console.Take();
}

u32 IopGuestTest::Symbol(const char* label) const
{
    return guestProgram(program).Symbol(label);
}

void IopGuestTest::PrepareSnippet(const char* label)
{
    iopRunnerLoad(guestProgram(program).bytes, iopGuestLoadAddress);
    std::memset(iopRegs.gpr, 0, sizeof(iopRegs.gpr));
    iopRegs.hi = iopRegs.lo = 0;
    iopRegs.cp0[iopCop0Status] = iopResetStatus;
    iopRegs.cp0[iopCop0Cause] = 0;
    iopRegs.pc = Symbol(label);
}

void IopGuestTest::PlaceWords(u32 address, const std::vector<u32>& words)
{
    // Only the start address is folded into RAM, so the block must end before the end of RAM.
    std::memcpy(iopMemory + (address & (iopRamSize - 1)), words.data(), words.size() * 4);
}

void IopGuestTest::RunCases(const std::vector<IopCase>& cases)
{
    for (const IopCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.why);
        PrepareSnippet(c.label);
        u32 expected[34] = {};
        for (const IopReg& r : c.initial) {
            const u32 v = r.value + (r.label ? Symbol(r.label) : 0);
            slot(r.reg) = v;
            // Initial values double as expected ones; the case's own expectations then override
            // them.
            expected[r.reg] = v;
        }
        for (const IopReg& r : c.expected)
            expected[r.reg] = r.value + (r.label ? Symbol(r.label) : 0);
        expected[0] = 0;

        const IopRunResult result = iopRunUntilBreak(1000);
        // The assertion leaves RunCases, so the remaining cases of the table are skipped.
        ASSERT_EQ(result.stop, IopRunStop::Break);
        for (int reg = 0; reg < 34; ++reg)
            EXPECT_EQ(slot(reg), expected[reg]) << name(reg);
        for (const IopMem& m : c.memory)
            EXPECT_EQ(iopRead32(Symbol(m.label) + m.offset), m.value) << m.label << " + " << m.offset;
    }
}
