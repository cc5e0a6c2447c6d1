/*
 * Decides which of four rotating instances of the status, MAC and clip flags a pair reads and
 * writes, and emits the code that hands them to the next block. The state is shared through
 * unit.compile: mvuFlagHistorySearch marks needed writers during analysis, mvuScanNextFlagReads
 * looks past a branch and fills the block's exactFlags, and mvuPrepareFlags assigns slots from
 * both. It returns a timeline of when slots become visible, from which mvuEmitBlockExitFlags sorts
 * them. The scan must precede the preparation, and the preparation the exit code.
 */
#include "x86/microVU/MicroVuFlags.h"

#include <cstring>

#include "Utilities/Console.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUpper.h"

// Picks the slot that became visible last without lying after cycle; a negative time marks a slot
// without a known value. Slot 0 is the answer when none qualifies. With times {4, 1, 2, 3}, cycle
// 3 gives slot 3 and cycle 4 gives slot 0.
u32 mvuPickFlagSlot(const s32 (&validAt)[4], s32 cycle)
{
    u32 best = 0;
    s32 bestAt = -1;
    for (u32 i = 0; i < 4; ++i) {
        if (validAt[i] < 0 || validAt[i] > cycle) continue;
        if (validAt[i] > bestAt) {
            best = i;
            bestAt = validAt[i];
        }
    }
    return best;
}

// Lists the slots seen at cycle and at the three cycles after it, counting runs of equal slots.
// Times {4, 1, 2, 3} at cycle 2 give {2, 3, 0, 0} with a count of 3.
MvuSlotOrder mvuOrderFlagSlots(const s32 (&validAt)[4], s32 cycle)
{
    MvuSlotOrder order{};
    for (u32 i = 0; i < 4; ++i) {
        order.slot[i] = mvuPickFlagSlot(validAt, cycle + static_cast<s32>(i));
        if (i == 0 || order.slot[i] != order.slot[i - 1]) ++order.count;
    }
    return order;
}

xHostReg32 mvuStatusRegister(u32 slot)
{
    static const xHostReg32 statusReg[4] = {ebx, ebp, esi, edi};
    return statusReg[slot & 3];
}

// A slot number of 4 or more selects the register in the VU state instead of an instance;
// mvuClipSlot follows the same rule.
xMemOperand mvuMacSlot(const MicroVuUnit& unit, u32 slot)
{
    return slot < 4 ? xMemOperand(&unit.macSlots[slot]) : xMemOperand(&mvuState(unit).VI[REG_MAC].UL);
}

xMemOperand mvuClipSlot(const MicroVuUnit& unit, u32 slot)
{
    return slot < 4 ? xMemOperand(&unit.clipSlots[slot]) : xMemOperand(&mvuState(unit).VI[REG_CLIP].UL);
}

namespace
{

// New slot i takes the value of old slot b[i]; the orders that the timeline gives need at most
// three temporaries.
void reorderStatus(const MvuSlotOrder& order)
{
    const u32* b = order.slot;
    const auto R = mvuStatusRegister;
    switch (order.count) {
    case 1:
        xMovReg32(ebx, R(b[0]));
        xMovReg32(ebp, R(b[1]));
        xMovReg32(esi, R(b[2]));
        xMovReg32(edi, R(b[3]));
        break;
    case 2:
        // The later of the two values waits in eax because its register may be overwritten; the
        // earlier one can be read in place until its last use.
        xMovReg32(eax, R(b[3]));
        xMovReg32(ebx, R(b[0]));
        xMovReg32(ebp, b[1] == b[0] ? R(b[1]) : eax);
        xMovReg32(esi, b[2] == b[0] ? R(b[2]) : eax);
        xMovReg32(edi, eax);
        break;
    case 3: {
        // g is the middle of three values, slot 3 for {2, 3, 0, 0}. It waits in eax and the last
        // value in ecx, so writing ebx and ebp destroys nothing still needed.
        const u32 g = b[0] == b[1] ? b[2] : b[1];
        xMovReg32(eax, R(g));
        xMovReg32(ecx, R(b[3]));
        xMovReg32(ebx, R(b[0]));
        xMovReg32(ebp, g == b[1] ? eax : R(b[1]));
        xMovReg32(esi, g == b[2] ? eax : ecx);
        xMovReg32(edi, ecx);
        break;
    }
    default:
        xMovReg32(eax, R(b[0]));
        xMovReg32(ecx, R(b[1]));
        xMovReg32(edx, R(b[2]));
        // edi can be loaded directly, since the values for the other three slots are already in
        // temporaries.
        xMovReg32(edi, R(b[3]));
        xMovReg32(ebx, eax);
        xMovReg32(ebp, ecx);
        xMovReg32(esi, edx);
        break;
    }
}

void reorderSlots(u32 (&slots)[4], const xHostRegXMM& temp, const MvuSlotOrder& order)
{
    const u32* b = order.slot;
    // MOVAPS faults unless the slots lie on a 16-byte boundary.
    xMovPackedLoad(xSimd::MOVAPS, temp, xMemOperand(slots));
    // Two bits per lane name the source slot: order {2, 3, 0, 0} gives 0x0E.
    xShufpsRegReg(temp, temp, static_cast<u8>(b[3] << 6 | b[2] << 4 | b[1] << 2 | b[0]));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(slots), temp);
}
} // namespace

// Renumbers the slots of the kinds in exactFlags so that new slot i holds the value visible i
// cycles after the block ends, which is what startTimeline assumes for an exact entry. In the
// final shuffle qLane 1 with pLane 0 gives 0xE1, swapping x and y and leaving z and w.
void mvuEmitBlockExitFlags(MicroVuUnit& unit, const MvuFlagTimeline& timeline)
{
    // The reordering uses eax, ecx, edx, xmm0 and xmm1 as temporaries, so cached values go back
    // first.
    unit.regCache->writeBackAll();
    const u8 exact = unit.compile.block.pState.exactFlags;
    if (exact & 1) reorderStatus(mvuOrderFlagSlots(timeline.statusAt, timeline.cycles));
    if (exact & 2) reorderSlots(unit.macSlots, xmm0, mvuOrderFlagSlots(timeline.macAt, timeline.cycles));
    if (exact & 4) reorderSlots(unit.clipSlots, xmm1, mvuOrderFlagSlots(timeline.clipAt, timeline.cycles));
    // The current Q back to lane 0, the current P to lane 2.
    if (unit.pLane || unit.qLane)
        xSimdRegRegImm(xSimd::PSHUFD, xmm7, xmm7,
                       static_cast<u8>((unit.qLane ? 0x01 : 0x04) | (unit.pLane ? 0xB0 : 0xE0)));
}

// ---------------------------------------------------------------------------------------
// Flag preparation

MvuInstInfo& mvuPairInfo(MicroVuUnit& unit, u32 i)
{
    // Pair i counts from the block's start and wraps at the program's end; the mask needs a power
    // of two of pairs.
    const u32 pairs = unit.progWords / 2;
    return unit.compile.info[(unit.compile.startWord / 2 + i) & (pairs - 1)];
}

namespace
{
// Clears the status updates of the pairs before `from`, back to the first that keeps its
// non-sticky bits.
void dropUpdatesBefore(MicroVuUnit& unit, u32 from)
{
    for (u32 k = from; k-- > 0;) {
        MvuInstInfo& info = mvuPairInfo(unit, k);
        if (info.sFlag.updateNonSticky) return;
        info.sFlag.update = false;
    }
}

// An FSSET replaces the sticky bits, so only the status write nearest before it is observed.
void fssetOptimisation(MicroVuUnit& unit, u32 j)
{
    if (diagConsoleEnabled)
        DiagConsole.WriteLineColored(Color_Green, "microVU%d: FSSET Optimization", unit.index);
    MvuInstInfo& fsset = mvuPairInfo(unit, j);
    // The upper op of the FSSET pair may write the status itself and is then the nearest writer;
    // otherwise the search goes backwards.
    if (fsset.sFlag.update) {
        fsset.sFlag.updateNonSticky = true;
        dropUpdatesBefore(unit, j);
        return;
    }
    for (u32 k = j; k-- > 0;) {
        MvuInstInfo& info = mvuPairInfo(unit, k);
        if (info.sFlag.updateNonSticky) return;
        if (info.sFlag.update) {
            info.sFlag.updateNonSticky = true;
            dropUpdatesBefore(unit, k);
            return;
        }
    }
}

// With an exact entry slot i becomes visible at cycle i and writing starts at slot 0. Otherwise
// newest is the next slot to write, and only the one before it holds a known value: newest 0 makes
// slot 3 visible from cycle 0.
void startTimeline(s32 (&at)[4], u32& next, bool exact, u32 newest)
{
    for (s32 i = 0; i < 4; ++i)
        at[i] = i;
    next = 0;
    if (exact) return;
    next = newest;
    for (s32& a : at)
        a = -1;
    at[(newest - 1) & 3] = 0;
}
} // namespace

MvuFlagTimeline mvuPrepareFlags(MicroVuUnit& unit)
{
    MvuCompileState& c = unit.compile;
    u8& exact = c.block.pState.exactFlags;
    const u32 count = c.count;

    // The last writers within four pairs of the end are observed by the next block.
    u32 protectedCount = 0;
    // Walks back to the first status writer at least four pairs from the end, whose result is
    // visible at the exit and hides older ones. With writers at pairs 2, 5 and 8 of 10, pairs 8
    // and 5 are marked and protectedCount becomes 5.
    for (u32 a = 1; a <= count; ++a) {
        protectedCount = a;
        MvuInstInfo& info = mvuPairInfo(unit, count - a);
        if (!info.sFlag.update) continue;
        if (exact & 2) info.mFlag.update = true;
        if (exact & 1) info.sFlag.updateNonSticky = true;
        if (a >= 4) break;
    }

    MvuFlagTimeline t{};
    const MvuPipeState& entry = c.curBlock->pState;
    u32 xS, xM, xC;
    startTimeline(t.statusAt, xS, entry.exactFlags & 1, (entry.flagSlots >> 2) & 3);
    startTimeline(t.clipAt, xC, entry.exactFlags & 4, entry.flagSlots >> 6);
    for (s32 i = 0; i < 4; ++i)
        t.macAt[i] = (entry.exactFlags & 2) ? i : -1;
    xM = 0;

    s32 clock = 0;
    for (u32 i = 0; i < count; ++i) {
        MvuInstInfo& info = mvuPairInfo(unit, i);
        // An FSSET in the protected tail is left alone when the next block needs exact status, as
        // dropping updates there would remove instances it can read.
        if (info.lower.fsset && !((exact & 1) && i >= count - protectedCount)) fssetOptimisation(unit, i);
        clock += info.stallCycles;
        // Read slots are picked after the stall but before this pair claims a write slot. Both can
        // be the same slot, as in the first pair after an exact entry, so the read must be emitted
        // ahead of the write.
        info.sFlag.readSlot = static_cast<u8>(mvuPickFlagSlot(t.statusAt, clock));
        info.mFlag.readSlot = static_cast<u8>(mvuPickFlagSlot(t.macAt, clock));
        info.cFlag.readSlot = static_cast<u8>(mvuPickFlagSlot(t.clipAt, clock));
        info.sFlag.writeSlot = static_cast<u8>(xS);
        info.mFlag.writeSlot = static_cast<u8>(xM);
        info.cFlag.writeSlot = static_cast<u8>(xC);
        info.sFlag.lastSlot = static_cast<u8>((xS - 1) & 3);
        info.mFlag.lastSlot = static_cast<u8>((xM - 1) & 3);
        info.cFlag.lastSlot = static_cast<u8>((xC - 1) & 3);
        if (c.statusHack && !info.sFlag.updateNonSticky) info.sFlag.update = false;
        if (info.sFlag.update || info.lower.fsset || info.divFlagNow) {
            // A write at clock 6 is visible from clock 10; a pair at clock 9 still reads the older
            // instance.
            t.statusAt[xS] = clock + 4;
            xS = (xS + 1) & 3;
        }
        if (info.mFlag.update) {
            t.macAt[xM] = clock + 4;
            xM = (xM + 1) & 3;
        }
        if (info.cFlag.update) {
            t.clipAt[xC] = clock + 4;
            xC = (xC + 1) & 3;
        }
        clock += 1;
    }
    // An inexact kind is not reordered at the exit, so the next write slot is passed on instead.
    // The OR relies on these bits being clear.
    if (!(exact & 1)) c.block.pState.flagSlots |= static_cast<u8>(xS << 2);
    if (!(exact & 4)) c.block.pState.flagSlots |= static_cast<u8>(xC << 6);
    t.cycles = clock;
    return t;
}

// Marks the writer whose flags the pair at count will see: the nearest one at least four cycles
// back. A reader that stalls 2 cycles is 3 away from the pair before it. If no writer qualifies,
// nothing is marked.
void mvuFlagHistorySearch(MicroVuUnit& unit, bool statusReader)
{
    const u32 reader = unit.compile.count;
    // Each pair from the candidate's successor up to the reader counts 1 plus its stall.
    u32 distance = 1 + mvuPairInfo(unit, reader).stallCycles;
    for (u32 k = reader; k-- > 0;) {
        MvuInstInfo& info = mvuPairInfo(unit, k);
        if (info.sFlag.update && distance >= 4) {
            if (statusReader)
                info.sFlag.updateNonSticky = true;
            else
                info.mFlag.update = true;
            return;
        }
        distance += 1 + info.stallCycles;
    }
}

// ---------------------------------------------------------------------------------------
// Flag reads of the code after a branch

namespace
{
u32 wordAt(const MicroVuUnit& unit, u32 index)
{
    u32 word;
    std::memcpy(&word, mvuState(unit).microMem + 4 * (index & unit.progMask), 4);
    return word;
}

// The target of the branch whose lower word is at index.
u32 branchTarget(const MicroVuUnit& unit, u32 lowerIndex)
{
    // The shifts sign-extend the low 11 bits. For the pair at byte 80, an immediate of 0x7FF is -1
    // and leads back to 80, while 2 leads to 104.
    const s32 imm = static_cast<s32>(wordAt(unit, lowerIndex) << 21) >> 21;
    return ((lowerIndex / 2) * 8 + 8 + 8 * static_cast<u32>(imm)) & (unit.microSize - 8);
}
} // namespace

// Runs the translators in the scan pass, where flag readers add their kind to exactFlags, which is
// the result. Once a flag write is found, seen grows by one per pair and ends the scan at 4.
// visited stops loops between branches.
void mvuFlagReadScan(MicroVuUnit& unit, u32 start, u32 seen, u32 found, std::vector<u32>& visited)
{
    MvuCompileState& c = unit.compile;
    u8& exact = c.block.pState.exactFlags;
    start &= unit.microSize - 8;
    for (u32 v : visited)
        if (v == start) return;
    visited.push_back(start);
    // The translators work on the shared position, code word and branch kind, so these are
    // restored at the end for the caller.
    const u32 savedPc = c.wordPc, savedCode = unit.code;
    const u8 savedKind = c.branchKind;
    c.wordPc = start / 4;
    c.branchKind = 0;
    int state = 0;
    u32 target = 0;
    // Code without a flag write, an end or a branch would be scanned forever: one round of micro
    // memory has seen everything.
    for (u32 pairs = 0; seen < 4 && pairs < unit.microSize / 8; ++pairs) {
        exact &= 7;
        c.wordPc += 1;
        const u32 upper = wordAt(unit, c.wordPc);
        unit.code = upper;
        mvuTranslateUpper(unit, mvuFlagScanPass);
        if (exact & 8) found = 1;
        exact &= 7;
        if (upper & (1u << 30)) state = 1;
        if (!(upper & (1u << 31))) {
            unit.code = wordAt(unit, c.wordPc - 1);
            mvuTranslateLower(unit, mvuFlagScanPass);
        }
        bool stop = false;
        switch (state) {
        case 1:
            // The end bit takes effect after one more pair, so state 2 stops only once that pair
            // has been scanned.
            state = 2;
            break;
        case 2:
            stop = true;
            break;
        case 3:
        case 4:
            // The delay slot has now been scanned, so the target is followed with the count so
            // far. State 3 ends here, while state 4 goes on with the fall-through path.
            mvuFlagReadScan(unit, target, seen + found, found, visited);
            if (state == 3)
                stop = true;
            else
                state = 0;
            break;
        case 5:
            // This target is not followed, so all three kinds are assumed to be read unless the
            // count is used up.
            if (seen + found < 4) exact |= 7;
            stop = true;
            break;
        default:
            break;
        }
        if (stop) break;
        if (c.branchKind != 0) {
            state = c.branchKind >= 9 ? 5 : c.branchKind <= 2 ? 3 : 4;
            target = branchTarget(unit, c.wordPc - 1);
            c.branchKind = 0;
        }
        c.wordPc += 1;
        if ((exact & 7) == 7) break;
        seen += found;
    }
    exact &= 7;
    c.wordPc = savedPc;
    c.branchKind = savedKind;
    unit.code = savedCode;
}

void mvuScanNextFlagReads(MicroVuUnit& unit)
{
    MvuCompileState& c = unit.compile;
    u8& exact = c.block.pState.exactFlags;
    const u32 lowerIndex = c.wordPc - 1;
    const u32 target = branchTarget(unit, lowerIndex);
    std::vector<u32> visited;
    if (c.branchKind >= 9) {
        exact = 7;
    } else if (c.branchKind >= 3) {
        mvuFlagReadScan(unit, target, 0, 0, visited);
        const u8 taken = exact;
        exact = 0;
        // The first path may have reached an address with its count nearly used up; the second
        // must be able to scan it again from 0.
        visited.clear();
        // The fall-through path starts behind the branch and its delay slot: a branch at byte 80
        // continues at 96.
        mvuFlagReadScan(unit, (lowerIndex / 2) * 8 + 16, 0, 0, visited);
        exact = (taken | exact) & 7;
    } else {
        mvuFlagReadScan(unit, target, 0, 0, visited);
        exact &= 7;
    }
}
