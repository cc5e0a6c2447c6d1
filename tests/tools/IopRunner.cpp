/*
 * Puts a program into IOP memory, runs it in small steps and prints the machine afterwards. The
 * guest state lives in the global iopRegs, so a caller loads the bytes and sets pc before a run,
 * and prints before anything else changes the registers. Both run loops measure progress by how
 * far the cycle counter moved, but they detect BREAK differently.
 */
#include "tests/tools/IopRunner.h"

#include "core/iop/IopCore.h"
#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"

void iopRunnerLoad(const std::vector<u8>& bytes, u32 address)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        iopWrite8(address + static_cast<u32>(i), bytes[i]);
}

bool iopAtBreakpointEntry()
{
    // The mask keeps the exception code, bits 2 to 6 of Cause. The two addresses below are the
    // general vector with BEV clear and set.
    if ((iopRegs.cp0[iopCop0Cause] & 0x7c) != iopExcBreak) return false;
    return iopRegs.pc == 0x80000080 || iopRegs.pc == 0xbfc00180;
}

IopRunResult iopRunUntilBreak(u64 instructionLimit)
{
    IopRunResult result{IopRunStop::Limit, 0};
    while (result.instructions < instructionLimit) {
        const u32 before = iopRegs.cycle;
        iopInterpretOne();
        // Unsigned subtraction survives a wrap of the counter: from 0xffffffff to 1 counts 2. The
        // BREAK test follows, so a step that also reaches the limit reports Break.
        result.instructions += iopRegs.cycle - before;
        if (iopAtBreakpointEntry()) {
            result.stop = IopRunStop::Break;
            break;
        }
    }
    return result;
}

IopRunResult iopRunUntilBreak(const IopCpuProvider& cpu, u64 instructionLimit)
{
    if (&cpu == &iopInterpreterCpu) return iopRunUntilBreak(instructionLimit);
    const IopCpuProvider* const kept = iopCpu;
    iopCpu = &cpu;
    // The destructor puts the previous engine back on every way out, including an exception thrown
    // by the engine.
    struct Back {
        const IopCpuProvider* cpu;
        ~Back() { iopCpu = cpu; }
    } back{kept};
    cpu.ResetState();
    IopRunResult result{IopRunStop::Limit, 0};
    while (result.instructions < instructionLimit) {
        const u32 before = iopRegs.cycle;
        // Taken before the block runs, because Cause keeps an old BREAK code; only a change in
        // Cause or EPC marks a new entry.
        const u32 cause = iopRegs.cp0[iopCop0Cause], epc = iopRegs.cp0[iopCop0Epc];
        // The smallest budget: one block, or the blocks linked to it without a budget test.
        cpu.RunCycles(1);
        result.instructions += iopRegs.cycle - before;
        // Translated code goes on at the exception vector; the entry shows in Cause and EPC.
        const bool entered = iopRegs.cp0[iopCop0Cause] != cause || iopRegs.cp0[iopCop0Epc] != epc;
        if (entered && (iopRegs.cp0[iopCop0Cause] & 0x7c) == iopExcBreak) {
            result.stop = IopRunStop::Break;
            break;
        }
    }
    return result;
}

void iopRunnerPrintState(std::FILE* out, const IopRunResult& result)
{
    for (int r = 0; r < 32; ++r)
        std::fprintf(out, "r%d %08x\n", r, iopRegs.gpr[r]);
    std::fprintf(out, "hi %08x\n", iopRegs.hi);
    std::fprintf(out, "lo %08x\n", iopRegs.lo);
    std::fprintf(out, "pc %08x\n", iopRegs.pc);
    std::fprintf(out, "epc %08x\n", iopRegs.cp0[iopCop0Epc]);
    std::fprintf(out, "cause %08x\n", iopRegs.cp0[iopCop0Cause]);
    std::fprintf(out, "status %08x\n", iopRegs.cp0[iopCop0Status]);
    std::fprintf(out, "cycle %u\n", iopRegs.cycle);
    std::fprintf(out, "instructions %llu\n", static_cast<unsigned long long>(result.instructions));
    std::fprintf(out, "stop %s\n", result.stop == IopRunStop::Break ? "break" : "limit");
}
