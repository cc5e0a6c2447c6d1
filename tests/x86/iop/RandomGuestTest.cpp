// Seeded random words on both IOP engines: random IOP RAM, registers and COP0 state, run from the
// same start. Each run returns, ends with no exception (the IOP's faults are the guest's own
// exceptions), leaves the EE's side alone, and the two final states agree field by field.
//
// The recompiler stops only at the end of a block, so it runs first, for a bounded number of
// slices; the interpreter then steps one instruction at a time until it has run as many guest
// instructions. The words are random but for the places where the two engines part by design,
// which would make every later field differ: no branch, jump, SYSCALL or BREAK in the word after
// a branch or jump (a branch in a delay slot is undefined on the R3000A, and a SYSCALL in the slot
// of a branch not taken runs as an ordinary instruction on the interpreter), and no ADDIU $zero
// word there (the interpreter takes a jump before one as a call of an IOP module), and no JALR
// with rd = rs. One difference is set aside where it arises, in the interpreter's step: the
// recompiler's LW reads RAM for every address with bit 28 clear (loadAsTheRecompiler); and a
// round whose code ran in a later mirror of RAM is not compared.
#include <cstring>
#include <random>

#include "IopRecTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/RandomGuestFences.h"
#include "tests/core/RandomIopState.h"
#include "x86/iop/IopRecompiler.h"

namespace
{
const u32 programBase = 0x00100000;
const u32 programBytes = 0x10000;
const int sliceLimit = 2500;

// Loads, stores, COP0 moves, RFE, system calls and jumps more often than random words give them.
const u32 biasedOpcodes[] = {0x8c000000, 0xac000000, 0x80000000, 0xa0000000, 0x40800000, 0x40000000,
                             0x42000010, 0x0000000c, 0x0000000d, 0x10000000, 0x0c000000, 0x00000008};

bool changesFlow(u32 w)
{
    const u32 op = w >> 26, rt = (w >> 16) & 31, funct = w & 0x3f;
    if (op == 0) return funct == 8 || funct == 9 || funct == 12 || funct == 13;
    if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    return op >= 2 && op <= 7;
}

bool isBranch(u32 w)
{
    return changesFlow(w) && !((w >> 26) == 0 && ((w & 0x3f) == 12 || (w & 0x3f) == 13));
}

// JALR with rd = rs: the interpreter writes the link first and jumps to it, the recompiler jumps
// to rs as it was. The programs hold none (rd changed).
bool isJalrOfItsOwnLink(u32 w)
{
    return (w >> 26) == 0 && (w & 0x3f) == 9 && ((w >> 21) & 31) == ((w >> 11) & 31);
}

// A difference by design, set aside where it arises: the recompiler reads a word whose address
// has bit 28 clear from RAM, wrapped to 2 MB, without a look at the memory map, which puts RAM
// only in the first 8 MB of that range (its four mirrors). The interpreter's step of such an LW
// then takes the word the recompiler reads.
void loadAsTheRecompiler(u32 w, u32 address)
{
    const u32 rt = (w >> 16) & 31;
    if ((w >> 26) != 0x23 || (address & 0x10000000) || rt == 0) return;
    std::memcpy(&iopRegs.gpr[rt], iopMemory + (address & 0x1fffff), 4);
}

// The register that a branch or jump links before its slot runs, or 0.
u32 linkOf(u32 w)
{
    const u32 op = w >> 26, rt = (w >> 16) & 31;
    if (op == 3) return 31;
    if (op == 0 && (w & 0x3f) == 9) return (w >> 11) & 31;
    return op == 1 && (rt == 16 || rt == 17) ? 31 : 0;
}

// The address that the load or store w at pc reaches, w run after the word before it.
u32 addressOf(u32 w, u32 pc, u32 before)
{
    const u32 rs = (w >> 21) & 31;
    const u32 base = rs != 0 && rs == linkOf(before) ? pc + 4 : iopRegs.gpr[rs];
    return base + static_cast<u32>(static_cast<s16>(w & 0xffff));
}

// The extra IOP cycles the recompiler charges for a multiply or divide.
u32 penaltyOf(u32 w)
{
    if ((w >> 26) != 0 || (w & 0x3f) < 24 || (w & 0x3f) > 27) return 0;
    return (w & 2) ? 40 : 7;
}

class IopRecRandomGuest : public IopRecTest
{
protected:
    RandomGuestRound<IopEngineState> Round(int round)
    {
        RandomGuestRound<IopEngineState> r;
        r.processor = "IOP";
        r.seed = 0x1093c000u + u32(round);
        r.prepare = [this](std::mt19937& rng) {
            Prepare("done", [&] {
                u8* program = iopMemory + programBase;
                randomGuestProgram(rng, program, programBytes, biasedOpcodes);
                for (u32 at = 0; at < programBytes; at += 4) {
                    u32 w;
                    std::memcpy(&w, program + at, 4);
                    if (isJalrOfItsOwnLink(w)) w ^= 1u << 11;
                    std::memcpy(program + at, &w, 4);
                }
                for (u32 at = 0; at + 8 <= programBytes; at += 4) {
                    u32 w, slot;
                    std::memcpy(&w, program + at, 4);
                    std::memcpy(&slot, program + at + 4, 4);
                    while (isBranch(w) && (changesFlow(slot) || (slot & 0xffe00000) == 0x24000000))
                        slot = rng();
                    std::memcpy(program + at + 4, &slot, 4);
                }
                randomGuestIopState(rng, programBase, programBytes);
            });
        };
        r.engines = {{"recompiler", [this] { RunRecompiler(); }},
                     {"interpreter", [this] { RunInterpreter(); }}};
        r.capture = [] {
            IopEngineState s = Capture(0);
            s.pcSegment = s.pc & 0xe0000000;
            s.pc &= 0x1fffffff;
            return s;
        };
        r.fields = {randomGuestField("pc", &IopEngineState::pc),
                    randomGuestField("pc segment", &IopEngineState::pcSegment),
                    randomGuestField("gpr", &IopEngineState::gpr),
                    randomGuestField("hi", &IopEngineState::hi),
                    randomGuestField("lo", &IopEngineState::lo),
                    randomGuestField("cop0", &IopEngineState::cp0),
                    randomGuestField("cycle", &IopEngineState::cycle),
                    randomGuestField("RAM", &IopEngineState::ram),
                    randomGuestField("registers", &IopEngineState::hw)};
        r.differences = {
            {"cycle", "the recompiler charges a multiply 7 and a divide 40 cycles more than the interpreter, "
                      "which stops where their sum makes up the difference"},
            {"pc segment",
             "the recompiler runs one block for a RAM word reached through KUSEG, KSEG0 or KSEG1, "
             "so a block entered through another segment than the one it was compiled from "
             "leaves pc in that one"}};
        r.fences = [] { return randomGuestEeOnlyFences(); };
        // RAM's four mirrors in the first 8 MB share one translation, compiled through whichever
        // mirror ran first, whose links, branch targets and pc it keeps: a round whose code ran in
        // the second to fourth mirror is held to survival alone.
        r.comparable = [this](const IopEngineState&) { return !ranInALaterMirror; };
        return r;
    }

    void RunRecompiler()
    {
        const u32 start = iopRegs.cycle;
        iopCpu = &iopRecompilerCpu;
        iopRecompilerCpu.ResetState();
        struct Back {
            ~Back() { iopCpu = &iopInterpreterCpu; }
        } back;
        for (int slice = 0; slice < sliceLimit; ++slice)
            iopRecompilerCpu.RunCycles(64);
        recompilerCycles = iopRegs.cycle - start;
    }

    // Steps until the instructions run and the recompiler's penalties for them make up the
    // recompiler's cycles: a step runs a taken branch together with its delay slot.
    void RunInterpreter()
    {
        const u32 start = iopRegs.cycle;
        u32 penalties = 0;
        ranInALaterMirror = false;
        for (u32 k = 0; k <= recompilerCycles && iopRegs.cycle - start + penalties < recompilerCycles; ++k) {
            const u32 pc = iopRegs.pc;
            const u32 w = iopRead32(pc);
            ranInALaterMirror = ranInALaterMirror || (pc & 0x1fffffff) - iopRamSize < 3 * iopRamSize;
            penalties += penaltyOf(w);
            const u32 slot = iopRead32(pc + 4);
            const u32 address = addressOf(w, pc, 0), slotAddress = addressOf(slot, pc + 4, w);
            iopInterpretOne();
            loadAsTheRecompiler(w, address);
            if (isBranch(w) && iopRegs.pc != pc + 4) {
                penalties += penaltyOf(slot);
                loadAsTheRecompiler(slot, slotAddress);
            }
        }
    }

    u32 recompilerCycles = 0;
    bool ranInALaterMirror = false;
};

// The idle-loop skip advances the recompiler's cycles without instructions.
class WithoutIdleLoopSkip
{
public:
    WithoutIdleLoopSkip() { coreConfig.Speedhacks.WaitLoop = 0; }
    ~WithoutIdleLoopSkip() { coreConfig.Speedhacks.WaitLoop = m_kept; }

private:
    const u32 m_kept = coreConfig.Speedhacks.WaitLoop;
};

// Round 384 enters the exception handler's block, compiled at 0x80000080, through 0x00000080;
// 423, 555 and 1267 load words from addresses with bit 28 clear above RAM's mirrors (0xc2b00b2c,
// 0xc430bede unaligned, 0xaa10c6c2), which the recompiler reads from RAM; 2449 and 2898 ran a
// JALR with rd = rs; 4168 runs code at 0x00700080, compiled at 0x00100080, which links there.
const int keptRounds[] = {384, 423, 555, 1267, 2449, 2898, 4168};

TEST_F(IopRecRandomGuest, RandomProgramsMatchTheInterpreterAndNeverHaltTheHost)
{
    WithoutIdleLoopSkip noSkip;
    const int rounds = randomGuestRounds(12);
    for (int round = randomGuestFirstRound(); round < rounds; ++round)
        runRandomGuestRound(Round(round));
}

TEST_F(IopRecRandomGuest, KeptRoundsMatchTheInterpreter)
{
    WithoutIdleLoopSkip noSkip;
    for (int round : keptRounds)
        runRandomGuestRound(Round(round));
}
} // namespace
