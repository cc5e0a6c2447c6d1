// The block compiler: the pairs from one start address analysed for one entry pipeline state,
// then translated into one block of host code that ends in a link, a branch split, an indirect
// jump or a program end.
#include "x86/microVU/MicroVuCompile.h"

#include <cstring>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86/microVU/MicroVuMoves.h"
#include "x86/microVU/MicroVuPipeline.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUpper.h"

namespace
{

// Translates a run of micro instruction pairs in two passes over the same words. The analysis
// fills one MvuInstInfo per pair and advances a running pipeline state; the code pass then walks
// the pairs again and emits host code from those records. Both work through unit.compile, where
// wordPc is a word index, even at a pair's lower word and odd at its upper, and must stand at the
// right word before a translator is called. Flag preparation and the trimming of the end state sit
// between the passes. A nested compile reuses unit.compile, so nothing reads it again once a
// block's end has been emitted.
constexpr u32 iBit = 1u << 31, eBit = 1u << 30, mBit = 1u << 29, dBit = 1u << 28, tBit = 1u << 27;

// Counts the compiles in progress, also when one throws.
struct NestedCompile {
    explicit NestedCompile(MicroVuUnit& unit) : unit(unit) { ++unit.compileDepth; }
    ~NestedCompile() { --unit.compileDepth; }
    MicroVuUnit& unit;
};

bool runIsCut(const MicroVuUnit& unit)
{
    return mvuUnitFull(unit, xEmitCursor) || unit.compileDepth >= mvuCompileDepthLimit;
}

void translateUpper(MicroVuUnit& unit, int pass)
{
    unit.code = mvuMicroWord(unit, unit.compile.wordPc);
    mvuTranslateUpper(unit, pass);
}

void translateLower(MicroVuUnit& unit, int pass)
{
    unit.code = mvuMicroWord(unit, unit.compile.wordPc);
    mvuTranslateLower(unit, pass);
}

void logPairBits(const MicroVuUnit& unit, u32 upper)
{
    if (!diagConsoleEnabled) return;
    if (upper & mBit) DiagConsole.WriteLineColored(Color_Green, "microVU%d: M-bit set!", unit.index);
    if (upper & dBit) DiagConsole.WriteLineColored(Color_Green, "microVU%d: D-bit set!", unit.index);
    if (upper & tBit) DiagConsole.WriteLineColored(Color_Green, "microVU%d: T-bit set!", unit.index);
}

// The last pair of the block: a branch in an E bit's delay slot is dropped; a VI register that
// the delay slot writes and the branch reads is saved for the branch.
void delaySlotChecks(MicroVuUnit& unit, MvuInstInfo& info)
{
    // analysisPass has already counted the last pair, so count - 2 is the pair before it.
    // branchKind is still set here because the pass clears it only for pairs that do not end the
    // block.
    MvuCompileState& c = unit.compile;
    const u32 address = mvuPairAddress(unit, c.wordPc);
    if (c.count >= 2 && mvuPairInfo(unit, c.count - 2).upper.hasEbit && c.branchKind != 0) {
        MainConsole.WriteError("microVU%d Warning: Branch in E-bit delay slot! [%04x]", unit.index, address);
        info.lower.nop = true;
    }
    if (info.inDelaySlot && info.lower.viOut.reg != 0 && info.lower.viOut.used != 0 &&
        !info.lower.readsFlags) {
        info.lower.saveViForBranch = true;
        c.block.pState.viBackupReg = info.lower.viOut.reg;
    }
}

// At a branch pair (wordPc at its upper word): what the code after it needs of the flags, and the
// messages about branches where they cannot be.
void analyzeBranchPair(MicroVuUnit& unit)
{
    MvuCompileState& c = unit.compile;
    mvuScanNextFlagReads(unit);
    const u32 address = mvuPairAddress(unit, c.wordPc);
    if (c.curBlock->pState.blockKind == 1)
        MainConsole.WriteError("microVU%d Warning: Branch, E-bit, Branch! [%04x]", unit.index, address);
    else if (c.curBlock->pState.blockKind == 2)
        MainConsole.WriteError("microVU%d Warning: Branch, Branch, Branch! [%04x]", unit.index, address);
    // wordPc is at the branch's upper word, so +2 is the upper word of its delay slot.
    if (mvuMicroWord(unit, c.wordPc + 2) & eBit) {
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning("microVU%d: E-bit in Branch delay slot! [%04x]", unit.index,
                                     mvuPairAddress(unit, c.wordPc + 2));
        // Kind 1 stops analysisPass from treating the delay slot's E bit as a new program end. A
        // block entered with this kind is limited to one pair, which then serves as the E bit's
        // own delay slot.
        c.block.pState.blockKind = 1;
    }
}

// Returns the number of pairs analysed.
void analysisPass(MicroVuUnit& unit, u32 limit)
{
    MvuCompileState& c = unit.compile;
    MvuPipeState& running = c.block.pState;
    // 0 means no end in sight, 1 an E bit on this pair, 2 that the next pair is an E bit's delay
    // slot, 3 that it is a branch's. An E bit on pair 4 sets 1, then 2, and pair 5 ends the block
    // with count 6.
    u32 end = 0;
    while (c.count < limit) {
        c.wordPc += 1;
        const u32 upper = mvuMicroWord(unit, c.wordPc);
        logPairBits(unit, upper);
        MvuInstInfo& info = mvuCurrentInfo(unit);
        // The translators add to this record, for instance by taking the maximum of stallCycles,
        // so it has to start empty.
        info = MvuInstInfo{};
        c.cycleTemp = MvuCycleTemp{};
        mvuAdvanceCycles(unit, 1);
        translateUpper(unit, mvuAnalysisPass);
        const bool badFirst = info.badOpcode && c.count == 0;
        if (badFirst) {
            info.endsBlock = true;
            MainConsole.WriteWarning(
                "microVU Warning: First Instruction of block contains illegal opcode...");
        }
        // With kind 1 the E bit sits in a branch's delay slot. Setting end to 1 there would
        // overwrite the 3 and carry the block past the slot.
        if ((upper & eBit) && running.blockKind != 1) {
            info.upper.hasEbit = true;
            end = 1;
        }
        if (upper & mBit) info.upper.hasMbit = true;
        if (upper & iBit) {
            info.lower.nop = true;
            info.upper.hasIbit = true;
        } else {
            c.wordPc -= 1;
            translateLower(unit, mvuAnalysisPass);
            c.wordPc += 1;
        }
        mvuSettlePair(unit);
        // Q and P have two instances each, and a pair reads one while writing the other. With
        // qLane 0 it reads lane 0 of xmm7 and writes lane 1; P uses lanes 2 and 3 in the same way.
        info.qRead = unit.qLane;
        info.qWrite = 1 - unit.qLane;
        info.pRead = unit.pLane;
        info.pWrite = 1 - unit.pLane;
        // A block that starts with an illegal op is that one pair: what follows is not run.
        if (end >= 2 || badFirst) {
            info.endsBlock = true;
            if (end == 3) info.inDelaySlot = true;
            c.count += 1;
            delaySlotChecks(unit, info);
            return;
        }
        if (end == 1) end = 2;
        if (c.branchKind != 0) {
            analyzeBranchPair(unit);
            end = 3;
            c.branchKind = 0;
        }
        c.wordPc += 1;
        c.count += 1;
    }
}

void emitBadOpCall(MicroVuUnit& unit, u32 address)
{
    // The called function may change the xmm registers, which hold live VU values, Q and P in xmm7
    // among them. It only logs and returns; the pair is still emitted after the call.
    for (int i = 0; i < 8; ++i)
        xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.xmmSave[i]), xHostRegXMM(i));
    xMovRegImm(ecx, unit.current->number);
    xMovRegImm(edx, static_cast<s32>(address));
    xCallTo(reinterpret_cast<const void*>(unit.index ? mvuTestBadOp1 : mvuTestBadOp0));
    for (int i = 0; i < 8; ++i)
        xMovPackedLoad(xSimd::MOVAPS, xHostRegXMM(i), xMemOperand(unit.xmmSave[i]));
}

// The lower op reads a register the upper op writes, and the upper op reads the register the
// lower op writes: the lower op runs first and the upper op still sees the old value.
void emitLowerFirstPair(MicroVuUnit& unit, const MvuInstInfo& info)
{
    MvuCompileState& c = unit.compile;
    mVUxmmCache& cache = *unit.regCache;
    // Without a need for the old value, running the two ops in reverse order is enough.
    if (!info.keepOldVf || info.lower.dropVfResult) {
        translateLower(unit, mvuCodePass);
        c.wordPc += 1;
        translateUpper(unit, mvuCodePass);
        mvuEmitFdivFlagMerge(unit, info);
        return;
    }
    if (diagConsoleEnabled)
        DiagConsole.WriteLineColored(Color_Green, "microVU%d: Backing Up VF Reg [%04x]", unit.index,
                                     mvuPairAddress(unit, c.wordPc));
    // copy takes the old value before the lower op writes the register. The three XORs then swap
    // the two: copy becomes old^new, cached becomes old, copy becomes new. The upper op therefore
    // reads the old value from cached, and the last move puts the new one back.
    const int reg = info.lower.vfOut.reg;
    xHostRegXMM cached = cache.acquireReg(reg, -1, 0, false);
    const xHostRegXMM copy = cache.acquireReg(-1, -1, 0, false);
    xMovapsRegReg(xSimd::MOVAPS, copy, cached);
    cache.clearNeeded(cached);
    translateLower(unit, mvuCodePass);
    cached = cache.acquireReg(reg, reg, 15, false);
    xSimdRegReg(xSimd::XOR.PS, copy, cached);
    xSimdRegReg(xSimd::XOR.PS, cached, copy);
    xSimdRegReg(xSimd::XOR.PS, copy, cached);
    c.wordPc += 1;
    translateUpper(unit, mvuCodePass);
    mvuEmitFdivFlagMerge(unit, info);
    xMovapsRegReg(xSimd::MOVAPS, cached, copy);
    cache.clearNeeded(cached);
    cache.clearNeeded(copy);
}

void emitBlockEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline, u32 branchKind)
{
    static const xCondition conditions[] = {xCondE, xCondGE, xCondG, xCondLE, xCondL, xCondNE};
    switch (branchKind) {
    case 1:
    case 2:
        mvuEmitBranchEnd(unit, timeline);
        break;
    case 9:
    case 10:
        mvuEmitJumpEnd(unit, timeline);
        break;
    default:
        // The table is indexed from kind 3, so kind 6 gives index 3, xCondLE. A kind outside 1 to
        // 10 emits nothing.
        if (branchKind >= 3 && branchKind <= 8)
            mvuEmitCondBranchEnd(unit, timeline, conditions[branchKind - 3]);
        break;
    }
}
} // namespace

u32 mvuMicroWord(const MicroVuUnit& unit, u32 wordIndex)
{
    u32 word;
    // The mask wraps the index, so looking ahead from the last pair reads the start of micro
    // memory.
    std::memcpy(&word, mvuState(unit).microMem + 4 * (wordIndex & unit.progMask), 4);
    return word;
}

u32 mvuPairAddress(const MicroVuUnit& unit, u32 wordIndex)
{
    // Both words of a pair give the same address: words 4 and 5 are pair 2, at 0x10. The mask
    // wraps at microSize, which must be a power of two.
    return (wordIndex / 2 * 8) & (unit.microSize - 8);
}

void mvuEmitFdivFlagMerge(MicroVuUnit& unit, const MvuInstInfo& info)
{
    if (!info.divFlagNow) return;
    const xHostReg32 write = mvuStatusRegister(info.sFlag.writeSlot);
    // A pair that does not update the status has nothing current in its write slot, so the last
    // written status is copied there first. This code has to follow the upper op, whose own status
    // result goes to the same slot.
    if (!info.sFlag.update) xMovReg32(write, mvuStatusRegister(info.sFlag.lastSlot));
    // The I and D bits of the internal layout are replaced by the divide's.
    xAND(write, static_cast<s32>(0xFFF3FFFF));
    // The mask cleared only bits 18 and 19, so the sticky bits in 22 to 25 survive from earlier
    // divides.
    xOR(write, xMemOperand(&unit.divFlag));
}

void mvuEmitIbitStore(MicroVuUnit& unit, u32 value)
{
    unit.regCache->dropCachedI();
    // Magnitudes above 0x7F7FFFFF are infinities and NaNs. They become the largest finite value
    // with their sign kept: 0xFF800001 turns into 0xFF7FFFFF.
    if (unit.compileConfig.rec.vuOverflow && (value & 0x7FFFFFFF) > 0x7F7FFFFF) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_Green, "microVU%d: Clamping I Reg", unit.index);
        value = (value & 0xFF7FFFFF) | 0x7F7FFFFF;
    }
    xMovMemImm(xMem32(&mvuState(unit).VI[REG_I].UL), static_cast<s32>(value));
}

void mvuEmitPair(MicroVuUnit& unit)
{
    MvuCompileState& c = unit.compile;
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    if (info.lower.nop) {
        // Read before wordPc moves on to the upper word; the store itself is emitted after the
        // upper op's code.
        const u32 lower = mvuMicroWord(unit, c.wordPc);
        c.wordPc += 1;
        translateUpper(unit, mvuCodePass);
        mvuEmitFdivFlagMerge(unit, info);
        if (info.upper.hasIbit) mvuEmitIbitStore(unit, lower);
    } else if (info.lowerFirst) {
        emitLowerFirstPair(unit, info);
    } else {
        // The usual order is upper op first. wordPc steps back for the lower op, then returns to
        // the upper word as callers expect.
        c.wordPc += 1;
        translateUpper(unit, mvuCodePass);
        mvuEmitFdivFlagMerge(unit, info);
        c.wordPc -= 1;
        translateLower(unit, mvuCodePass);
        c.wordPc += 1;
    }
}

u8* mvuCompileBlock(MicroVuUnit& unit, u32 start, const MvuPipeState* state)
{
    MvuCompileState& c = unit.compile;
    start &= unit.microSize - 8;
    // Copied at once, because c.block and unit.resumeState are overwritten below and state could
    // point into either.
    const MvuPipeState entry = *state;
    u8* const blockStart = xEmitCursor;
    // Tested before the block is counted or registered here. The caller still gets valid host
    // code, which ends the run instead of running the block.
    if (runIsCut(unit)) {
        mvuEmitCutExit(unit, start, entry);
        return blockStart;
    }
    // Lives until the return, so a compile started while this block's end is emitted counts as one
    // level deeper.
    NestedCompile nested(unit);
    ++unit.blocksCompiled;

    // A nonzero entry kind means the block is a single delay-slot pair. Otherwise the limit is all
    // of micro memory, 512 pairs for 0x1000 bytes.
    const u32 limit = entry.blockKind ? 1 : unit.microSize / 8;
    c.wordPc = start / 4;
    mvuTrackRange(unit, start, true);
    unit.regCache->resetCache();
    c.startWord = c.wordPc;
    c.branchKind = 0;
    c.count = 0;
    c.cycles = 0;
    unit.pLane = unit.qLane = 0;
    c.block = MvuBlock{};
    c.block.pState = entry;
    // What an early exit of this block stores back; a program end empties it again.
    unit.resumeState = entry;
    c.block.codeStart = blockStart;
    // Registered while pState is still the plain entry state; the fields cleared next belong to
    // the running state that the analysis advances.
    MvuBlock* const block = mvuRegisterBlock(unit, start / 8, c.block);
    c.curBlock = block;
    MvuPipeState& running = c.block.pState;
    running.exactFlags = 0;
    running.viBackupReg = 0;
    running.blockKind = 0;
    running.flagSlots = 0;
    std::memset(running.reserved, 0, sizeof(running.reserved));
    c.statusHack = coreConfig.Speedhacks.vuFlagHack;
    unit.compileConfig = RecCompileConfig::From(coreConfig);

    analysisPass(unit, limit);
    const MvuFlagTimeline timeline = mvuPrepareFlags(unit);
    mvuTrimEndState(unit);
    c.wordPc = c.startWord;
    // The prologue charges the cycles of the whole block, so it can be emitted only after the
    // analysis.
    mvuEmitCycleCheck(unit);
    if (mvuBlockProbe) mvuBlockProbe(unit);

    u32 x = 0;
    for (; x < limit; ++x) {
        MvuInstInfo& info = mvuCurrentInfo(unit);
        const u32 address = mvuPairAddress(unit, c.wordPc);
        if (info.endsBlock) {
            if (info.badOpcode && x == 0) emitBadOpCall(unit, address);
            // Ends the loop after this pair. It also keeps x from equalling limit, which below
            // means that no end was found.
            x = 0xFFFF;
        }
        if (info.upper.hasMbit) xAluMemImm(xOR, xMem32(&mvuState(unit).modeFlags), VU_MBIT_SEEN);
        mvuEmitPair(unit);
        if (info.kickNow) mvuEmitDelayedKick(unit);
        // Entry kind 2 is a one-pair block that continues at the address held in branchEvilTarget,
        // passed by pointer rather than as a value.
        if (block->pState.blockKind == 2) {
            mvuTrackRange(unit, address, false);
            mvuEmitIndirectJump(unit, timeline, &unit.branchEvilTarget);
            return blockStart;
        }
        if (info.inDelaySlot) {
            mvuTrackRange(unit, address, false);
            // From the delay slot's upper word back to the branch's lower word: with the branch in
            // words 10 and 11 and the slot in 12 and 13, 13 - 3 is 10.
            c.wordPc -= 3;
            unit.code = mvuMicroWord(unit, c.wordPc);
            emitBlockEnd(unit, timeline, mvuCurrentInfo(unit).lower.branchKind);
            return blockStart;
        }
        c.wordPc += 1;
    }
    // A limit of 1 reaches this point normally, through an entry kind of 1, and is no error.
    if (x == limit && limit != 1)
        MainConsole.WriteError("microVU%d: Possible infinite compiling loop!", unit.index);
    mvuTrackRange(unit, mvuPairAddress(unit, c.wordPc) - 8, false);
    // wordPc has moved past the last pair, so TPC becomes the address of the pair after it.
    mvuEmitProgramEnd(unit, &timeline, mvuEndProgram);
    return blockStart;
}
