// The branch translators: they record the branch kind for the block end, leave the compare value
// or the jump target in the unit's run-time words, write the link register, let a conditional
// branch test the value a VI register had before the write just before it, and handle a branch in
// the delay slot of another.
#include <cstring>

#include "Utilities/Console.h"
#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuCompile.h"
#include "x86/microVU/MicroVuLower.h"

namespace
{
// Zero is left free to mean "no branch", which analyzeBranchInBranch relies on. The values also
// index kindNames, and the six conditional kinds must stay consecutive because kindConditions is
// indexed by kind - kindIBEQ.
enum BranchKind : u32 {
    kindB = 1,
    kindBAL,
    kindIBEQ,
    kindIBGEZ,
    kindIBGTZ,
    kindIBLEZ,
    kindIBLTZ,
    kindIBNE,
    kindJR,
    kindJALR
};

const char kindNames[16][8] = {"None", "B",  "BAL",  "IBEQ", "IBGEZ", "IBGTZ", "IBLEZ", "IBLTZ",
                               "IBNE", "JR", "JALR", "N/A",  "N/A",   "N/A",   "N/A",   "N/A"};

// The condition under which the branch is taken when its compare value is tested against 0, in
// enum order: kindIBGTZ is 5 and kindIBEQ is 3, so entry 2, xCondG, applies.
const xCondition kindConditions[] = {xCondE, xCondGE, xCondG, xCondLE, xCondL, xCondNE};

// Byte address of the target. wordPc counts 32-bit words and a pair is two of them, so wordPc 8
// with immediate 3 gives word 8 + 2 + 6 = 16, byte 64. A negative immediate works through unsigned
// wraparound, and progMask then wraps the result into program memory.
u32 targetAddress(const MicroVuUnit& unit)
{
    return ((unit.compile.wordPc + 2 + 2 * static_cast<u32>(vuImm11(unit.code))) & unit.progMask) * 4;
}
// One pair past the target. When a branch sits in another's delay slot, the pair at the outer
// target serves as the inner branch's delay slot, so execution that follows the outer branch goes
// on 8 bytes later.
u32 targetPlus8(const MicroVuUnit& unit)
{
    return ((unit.compile.wordPc + 4 + 2 * static_cast<u32>(vuImm11(unit.code))) & unit.progMask) * 4;
}
// The pair index of the pair after the delay slot.
u32 linkValue(const MicroVuUnit& unit)
{
    // For a branch at byte 0x10 this is (0x10 + 16) >> 3 = 4: the branch is pair 2, its delay slot
    // pair 3. The mask wraps a link past the end of memory back to the start.
    return ((mvuPairAddress(unit, unit.compile.wordPc) + 16) >> 3) & ((unit.microSize - 8) >> 3);
}

// A branch to the pair right after its delay slot that writes no link changes nothing.
bool offsetOne(const MicroVuUnit& unit, u32 kind)
{
    // A branch at 0x20 with immediate 1 goes to 0x30, where execution would arrive anyway. BAL
    // qualifies only when its link register is 0.
    return vuImm11(unit.code) == 1 && (kind != kindBAL || vuIt(unit.code) == 0);
}

// The analysis pass records the kind in both the compile state and the pair's info; other passes
// only set the compile state again. Register jumps return early because their target is known only
// at run time, so they can't be dropped as no-ops.
void setBranchKind(MicroVuUnit& unit, int pass, u32 kind)
{
    MvuCompileState& c = unit.compile;
    if (kind == kindJR || kind == kindJALR) {
        c.branchKind = static_cast<u8>(kind);
        if (pass == mvuAnalysisPass) mvuCurrentInfo(unit).lower.branchKind = kind;
        return;
    }
    const bool one = offsetOne(unit, kind);
    if (pass != mvuAnalysisPass) {
        if (!one) c.branchKind = static_cast<u8>(kind);
        return;
    }
    if (one) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_Green, "microVU%d: Branch Optimization", unit.index);
        // branchKind stays unset here, so a following branch does not see this pair as an outer
        // branch.
        mvuCurrentInfo(unit).lower.nop = true;
        return;
    }
    c.branchKind = static_cast<u8>(kind);
    mvuCurrentInfo(unit).lower.branchKind = kind;
}

// The analysis of a branch in the delay slot of the pair before: true when it is one.
bool analyzeBranchInBranch(MicroVuUnit& unit, u32 kind)
{
    // Only the pair before in the same block is examined; a branch in the first pair is never
    // treated as nested. Both pairs are marked, because each has its own target word to store in
    // the code pass.
    MvuCompileState& c = unit.compile;
    if (c.count == 0) return false;
    MvuInstInfo& before = mvuPairInfo(unit, c.count - 1);
    if (before.lower.branchKind == 0) return false;
    before.lower.branchHasBranch = true;
    mvuCurrentInfo(unit).lower.branchInBranch = true;
    MvuPipeState& running = c.block.pState;
    // The three bits cover status, MAC and clip. The next block is then looked up by the full
    // state compare, and its flags are taken from slot 3 instead of from flagSlots.
    running.exactFlags |= 7;
    running.blockKind = 2;
    running.flagSlots = 0;
    std::memset(running.reserved, 0, 5);
    if (diagConsoleEnabled)
        DiagConsole.WriteWarning("microVU%d: %s in %s delay slot! [%04x]", unit.index, kindNames[kind & 15],
                                 kindNames[before.lower.branchKind & 15], mvuPairAddress(unit, c.wordPc));
    return true;
}

// A conditional branch right after a write of the register it tests tests the old value: the
// farthest writer within four cycles saves it in viBackup, and the branch reads it there.
void analyzeBranchViDelay(MicroVuUnit& unit, u32 n, bool& fromMemory)
{
    // Walks back from the branch: i counts pairs, cycles adds up their time and j remembers the
    // farthest writer of n. If pairs 1 and 3 before the branch write n without stalls, j ends as 2
    // and the pair at held - 3 is told to save the old value.
    MvuCompileState& c = unit.compile;
    const bool log = diagConsoleEnabled;
    if (n == 0) return;
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    const u32 address = mvuPairAddress(unit, c.wordPc);
    // When the branch itself stalls, the walk is skipped and the register is read normally.
    if (info.stallCycles) {
        if (log)
            DiagConsole.WriteWarning("microVU%d: %d cycle stall on branch instruction [%04x]", unit.index,
                                     info.stallCycles, address);
        return;
    }
    const u32 held = c.count;
    u32 i = 0, j = 0, cycles = 0;
    while (cycles < 4) {
        if (i == held) {
            bool small = i == 1;
            // The walk reached the block start and the preceding block already saved this
            // register, so viBackup is used as it stands and no pair here is marked. Raising i
            // keeps the i == 0 test below from cancelling this when the branch is the block's
            // first pair.
            if (c.curBlock->pState.viBackupReg == n) {
                if (log)
                    DiagConsole.WriteLineColored(
                        Color_Green, "microVU%d: Loading Branch VI value from previous block", unit.index);
                if (i == 0) small = true;
                j = i;
                fromMemory = true;
                ++i;
            }
            if (small && log)
                DiagConsole.WriteWarning("microVU%d: Branch VI-Delay with small block (%d) [%04x]",
                                         unit.index, i, mvuPairAddress(unit, c.startWord - 2));
            break;
        }
        const MvuInstInfo& p = mvuPairInfo(unit, held - 1 - i);
        const u32 at = mvuPairAddress(unit, c.startWord + 2 * (held - 1 - i));
        if (i > 0 && p.stallCycles && log)
            DiagConsole.WriteWarning("microVU%d: Branch VI-Delay with %d cycle stall (%d) [%04x]", unit.index,
                                     p.stallCycles, i, at);
        if (p.lower.viOut.reg == n && p.lower.viOut.used) {
            // A writer that also reads flags is not used as a save point. Directly before the
            // branch it cancels the whole case; farther back it ends the walk and leaves j at a
            // nearer writer.
            if (p.lower.readsFlags) {
                if (i == 0) return;
                if (log)
                    DiagConsole.WriteWarning("microVU%d: Branch VI-Delay with Read Flags Set (%d) [%04x]",
                                             unit.index, i, at);
                break;
            }
            // The pair directly before the branch must write n, or there is no delay to model.
            // Farther pairs only move j back.
            j = i;
        } else if (i == 0) {
            return;
        }
        // Stalls shorten the reach: a pair without stalls followed back by one with two gives 1 +
        // 3 = 4 cycles, and the walk ends after two pairs.
        cycles += p.stallCycles + 1u;
        if (++i == 4) break;
    }
    if (i == 0) return;
    if (!fromMemory) {
        mvuPairInfo(unit, held - 1 - j).lower.saveViForBranch = true;
        fromMemory = true;
    }
    if (log)
        DiagConsole.WriteLineColored(Color_Green, "microVU%d: Branch VI-Delay (%d) [%04x][%03d]", unit.index,
                                     j + 1, address, unit.current->number);
}

void storeBranchTargets(MicroVuUnit& unit)
{
    // Nothing is stored for a branch that is not nested, because its target is fixed at
    // translation and the block end computes it from the instruction.
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    if (info.lower.branchHasBranch)
        xMovMemImm(xMem32(&unit.branchBadTarget), static_cast<s32>(targetPlus8(unit)));
    if (info.lower.branchInBranch)
        xMovMemImm(xMem32(&unit.branchEvilTarget), static_cast<s32>(targetAddress(unit)));
}

void emitBranchInBranchCond(MicroVuUnit& unit, xCondition cc)
{
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    if (info.lower.branchHasBranch) {
        // The block end still needs the compare value, while branchBadTarget receives the address
        // for the inner branch to use. The taken address is written first and replaced if the
        // condition fails.
        xMovMemReg(xMemOperand(&unit.branchTarget), eax);
        xMovMemImm(xMem32(&unit.branchBadTarget), static_cast<s32>(targetPlus8(unit)));
        xCMP(ax, 0);
        xPendingJump8 taken(cc);
        // Not taken: the pair after the delay slot, plus 8.
        const u32 after = (mvuPairAddress(unit, unit.compile.wordPc) + 24) & (unit.microSize - 8);
        // For an outer branch at 0x40, the inner one is at 0x48 and its delay slot at 0x50, so the
        // untaken path goes on at 0x58.
        xMovMemImm(xMem32(&unit.branchBadTarget), static_cast<s32>(after));
        taken.SetTarget();
    } else {
        xMovMemImm(xMem32(&unit.branchEvilTarget), static_cast<s32>(targetAddress(unit)));
        xCMP(ax, 0);
        xPendingJump8 taken(cc);
        // Not taken, the inner branch goes on where the outer one's decision led.
        xMovRegMem(eax, xMemOperand(&unit.branchBadTarget));
        xMovMemReg(xMemOperand(&unit.branchEvilTarget), eax);
        taken.SetTarget();
    }
}

void conditional(MicroVuUnit& unit, int pass, u32 kind)
{
    const u32 code = unit.code, is = vuIs(code), it = vuIt(code);
    const bool twoSources = kind == kindIBEQ || kind == kindIBNE;
    setBranchKind(unit, pass, kind);
    if (pass == mvuAnalysisPass) {
        MvuInstInfo& info = mvuCurrentInfo(unit);
        mvuAnalyzeViSource(unit, is, 0);
        if (twoSources) mvuAnalyzeViSource(unit, it, 1);
        // A nested branch skips the delay analysis, so it reads its registers as they are.
        if (analyzeBranchInBranch(unit, kind)) return;
        analyzeBranchViDelay(unit, is, info.lower.isFromMemory);
        // The two sources can share the one viBackup word: the pair before, or the saved register
        // at a block start, names a single register, so two different sources can't both come from
        // there.
        if (twoSources) analyzeBranchViDelay(unit, it, info.lower.itFromMemory);
        return;
    }
    if (pass != mvuCodePass) return;
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    if (info.lower.isFromMemory)
        xMovRegMem(eax, xMemOperand(&unit.viBackup));
    else
        mvuLoadVi(unit, eax, is);
    if (twoSources) {
        // XOR leaves 0 only for equal values, so both two-register kinds become a test against 0:
        // 5 and 5 give 0, 5 and 3 give 6.
        if (info.lower.itFromMemory) {
            xXOR(eax, xMemOperand(&unit.viBackup));
        } else {
            mvuLoadVi(unit, ecx, it);
            xXOR(eax, ecx);
        }
    }
    // Here branchTarget holds the compare value, not an address. mvuEmitCondBranchEnd compares its
    // low 16 bits with 0, as a signed number for the ordered conditions.
    if (!info.lower.branchHasBranch && !info.lower.branchInBranch)
        xMovMemReg(xMemOperand(&unit.branchTarget), eax);
    else
        emitBranchInBranchCond(unit, kindConditions[kind - kindIBEQ]);
}

void direct(MicroVuUnit& unit, int pass, u32 kind)
{
    const u32 it = vuIt(unit.code);
    setBranchKind(unit, pass, kind);
    if (pass == mvuAnalysisPass) {
        analyzeBranchInBranch(unit, kind);
        if (kind == kindBAL && it != 0) mvuAnalyzeViDest(unit, it, 1);
        return;
    }
    if (pass != mvuCodePass) return;
    if (kind == kindBAL) {
        xMovRegImm(eax, static_cast<s32>(linkValue(unit)));
        mvuStoreVi(unit, eax, it);
    }
    storeBranchTargets(unit);
}

void jumpRegister(MicroVuUnit& unit, int pass, u32 kind)
{
    const u32 is = vuIs(unit.code), it = vuIt(unit.code);
    setBranchKind(unit, pass, kind);
    if (pass == mvuAnalysisPass) {
        analyzeBranchInBranch(unit, kind);
        mvuAnalyzeViSource(unit, is, 0);
        if (kind == kindJALR && it != 0) mvuAnalyzeViDest(unit, it, 1);
        return;
    }
    if (pass != mvuCodePass) return;
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    const s32 mask = static_cast<s32>(unit.microSize - 8);
    // The register holds a pair index: 0x20 becomes byte address 0x100, and the mask wraps larger
    // values into program memory.
    mvuLoadVi(unit, eax, is);
    xSHL(eax, 3);
    xAND(eax, mask);
    xMovMemReg(xMemOperand(info.lower.branchInBranch ? &unit.branchEvilTarget : &unit.branchTarget), eax);
    if (info.lower.branchHasBranch) {
        // eax still holds the target. The second mask is needed for a target in the last pair,
        // whose successor is address 0.
        xADD(eax, 8);
        xAND(eax, mask);
        xMovMemReg(xMemOperand(&unit.branchBadTarget), eax);
    }
    // The target is taken before the link is written.
    if (kind == kindJALR) {
        // If is and it name the same register, writing the link first would send the jump to its
        // own return point.
        xMovRegImm(eax, static_cast<s32>(linkValue(unit)));
        mvuStoreVi(unit, eax, it);
    }
}
} // namespace

void mVU_B(MicroVuUnit& unit, int pass)
{
    direct(unit, pass, kindB);
}
void mVU_BAL(MicroVuUnit& unit, int pass)
{
    direct(unit, pass, kindBAL);
}
void mVU_IBEQ(MicroVuUnit& unit, int pass)
{
    conditional(unit, pass, kindIBEQ);
}
void mVU_IBGEZ(MicroVuUnit& unit, int pass)
{
    conditional(unit, pass, kindIBGEZ);
}
void mVU_IBGTZ(MicroVuUnit& unit, int pass)
{
    conditional(unit, pass, kindIBGTZ);
}
void mVU_IBLEZ(MicroVuUnit& unit, int pass)
{
    conditional(unit, pass, kindIBLEZ);
}
void mVU_IBLTZ(MicroVuUnit& unit, int pass)
{
    conditional(unit, pass, kindIBLTZ);
}
void mVU_IBNE(MicroVuUnit& unit, int pass)
{
    conditional(unit, pass, kindIBNE);
}
void mVU_JR(MicroVuUnit& unit, int pass)
{
    jumpRegister(unit, pass, kindJR);
}
void mVU_JALR(MicroVuUnit& unit, int pass)
{
    jumpRegister(unit, pass, kindJALR);
}
