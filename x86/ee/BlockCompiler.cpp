// One block of R5900 code into x86: how far it reaches, its prologue (boot hooks, the checks of
// a page the guest writes), the translation loop, the cycle charge and the exits that link it to
// the next block or send it through the event test.
#include "EeRecompiler.h"

#include <cstring>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "core/base/EeEvents.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeOpcodes.h"
#include "core/memory/EeMemory.h"
#include "core/memory/PageProtection.h"
#include "core/memory/Vtlb.h"
#include "x86emitter/MmxState.h"
#include "x86emitter/x86emitter.h"

// Translates one guest block at a time into the code cache. eeRecCompileBlock makes room, finds
// the block's end, emits the prologue and feeds instructions to recCompileNextInstruction until
// the end is reached or a branch sets recBranchState; then it emits an exit if none was written.
// These globals describe the block in hand and are shared with the opcode translators, so compiles
// cannot overlap. Branch translators call back for the delay slot and, for conditional branches,
// save and restore the register state between the two paths. Exits charge the cycles and continue
// at the next block or the event test.
u32 recCompilePc;
u32 recBlockEndPc;
u32 recBlockCost;
// 0 while no branch has ended the block, 1 when an exit has already been emitted, 2 when
// eeRecCompileBlock still has to emit one whose target is known only at run time.
int recBranchState;
u32 recBranchTarget;
bool recIdleLoop;
bool recPcStored;
bool recCodeStored;
bool recTryCleanRegs;
bool recInDelaySlot;
u8* recNextBlockCode;
u32* recCurBlockLutSlot;
RecBlockEntry* recCurBlock;
u32 recMaxCompiledPc;
// Allocated with malloc and kept from block to block; it grows when a longer block needs more
// records.
EeInstInfo* eeRecInstInfoBuf;
u32 eeRecInstInfoCapacity;
u32 eeRecCompileCount;
RecCompileConfig recCompileConfig;

namespace
{

const u32 configHalveCosts = 0x40000;
// Branch targets are multiples of four, so this value cannot be mistaken for one.
const u32 noTarget = 0xffffffff;
const u32 uncountedManualPc = 0x81fc0;

// Whether the scan stopped at a page boundary or at a block that already exists.
bool scanStoppedEarly;
u8* blockStart;

// What translating one path of a branch changes and the other path must find as it was.
// recCompilePc is not part of it; recBranchFinish moves that itself.
struct CompileState {
    u32 blockCost;
    u32 constMask;
    u32 constStoredMask;
    u128 constValues[32];
    EeInstInfo* instInfo;
    u16 mmxUsedFlag;
    MmxSlot mmx[8];
    XmmSlot xmm[8];
};
// There is one copy, so a second save before the restore would overwrite the first.
CompileState savedState;

u32 stubValue(const u8* stub)
{
    return static_cast<u32>(reinterpret_cast<uptr>(stub));
}

bool entryIsStub(u32 pc)
{
    // True for both compile stubs. An entry that leads to the interpreter stub is not counted and
    // ends a scan as an existing block does.
    const u32 e = *eeRecLutEntry(pc);
    return e == stubValue(eeRecStubCompile) || e == stubValue(eeRecStubCompileInBlock);
}

bool isConditionalBranch(u32 w)
{
    const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    // Opcode 1 also holds instructions that do not branch, hence the test of the rt field.
    if (op == 1) return rt <= 3 || (rt >= 16 && rt <= 19);
    if ((op >= 4 && op <= 7) || (op >= 20 && op <= 23)) return true;
    return op >= 16 && op <= 18 && rs == 8;
}

// The branches and jumps that a delay slot may not hold: all of them. A slot is translated at
// its own address, so a branch there would take itself for its slot and translate itself
// without end (JR, JALR and the coprocessor branches included).
bool refusedInDelaySlot(u32 w)
{
    const u32 op = w >> 26, funct = w & 0x3f;
    if (op == 2 || op == 3) return true;
    if (op == 0) return funct == 0x08 || funct == 0x09;
    return isConditionalBranch(w);
}

void scanBlockEnd(u32 pc)
{
    recBranchTarget = noTarget;
    scanStoppedEarly = false;
    for (u32 i = pc;; i += 4) {
        // The first instruction is exempt: a block may start on a page boundary, and stopping
        // there would make it empty.
        if (i != pc) {
            if ((i & 0xffc) == 0) {
                if (consoleLogEeRecPerf.IsActive())
                    consoleLogEeRecPerf.WriteFormatted("Pagesplit @ %08X : size=%d insts", pc, static_cast<int>((i - pc) / 4));
                recBlockEndPc = i;
                scanStoppedEarly = true;
                return;
            }
            // Another block starts here. Ending in front of it lets this block run into the
            // existing code instead of translating it twice.
            if (!entryIsStub(i)) {
                recBlockEndPc = i;
                scanStoppedEarly = true;
                return;
            }
        }
        const u32 w = recFetchWord(i);
        cpuRegs.code = w;
        const u32 op = w >> 26;
        if (op == 0 && ((w & 0x3f) == 8 || (w & 0x3f) == 9)) {
            // The end includes the delay slot, so a branch in the last word of a page makes the
            // block reach one word into the next page.
            recBlockEndPc = i + 8;
            return;
        }
        if (op == 2 || op == 3) {
            // The upper four bits come from the address of the delay slot. A jump word 0x08000400
            // at 0x80001000 gives 0x80001000, a jump to itself.
            recBranchTarget = ((i + 4) & 0xf0000000) | ((w & 0x3ffffff) << 2);
            recBlockEndPc = i + 8;
            return;
        }
        if (op == 16 && ((w >> 21) & 31) == 0x10 && (w & 0x3f) == 0x18) {
            // ERET has no delay slot.
            recBlockEndPc = i + 4;
            return;
        }
        if (isConditionalBranch(w)) {
            const u32 target = i + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xffff))) << 2);
            recBranchTarget = target;
            // A branch back into the middle of the block cuts the block at the target, so the loop
            // body becomes a block of its own. With pc 0x1000 and a branch at 0x1010 to 0x1008,
            // this block ends at 0x1008. A branch to pc itself keeps the whole loop, which
            // idleLoopTest then examines.
            recBlockEndPc = (pc < target && target < i) ? target : i + 8;
            return;
        }
    }
}

bool idleLoopTest(u32 pc)
{
    // Bit sets of registers. Those in known were computed within the pass from known values,
    // beginning with register 0; those in inputs were read with the value they had before. If an
    // input is written, the next pass could differ from this one and the loop does work.
    u32 known = 1, inputs = 0;
    for (u32 a = pc; a < recBlockEndPc; a += 4) {
        // Skips the closing branch but not its delay slot, the last instruction.
        if (a == recBlockEndPc - 8) continue;
        const u32 w = recFetchWord(a);
        const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const u32 fn = w & 0x3f;
        if (w == 0 || op == 0x2f || (op == 0 && fn == 0x0f)) continue;
        const bool immediate = (op >= 8 && op <= 15) || op == 24 || op == 25;
        const bool load = (op >= 32 && op <= 39) || op == 26 || op == 27 || op == 55;
        if (immediate || load) {
            if (known & (1u << rs)) {
                known |= 1u << rt;
            } else {
                inputs |= 1u << rs;
                // A counter fails here: adding 1 to register 2 makes it an input and then writes
                // it. Loading register 2 through register 4 passes, as register 4 stays unchanged.
                if (inputs & (1u << rt)) return false;
            }
            continue;
        }
        if (op == 0 && fn >= 0x20 && fn <= 0x2f && fn != 0x28 && fn != 0x29) {
            if ((known & (1u << rs)) && (known & (1u << rt))) {
                known |= 1u << rd;
            } else {
                inputs |= (1u << rs) | (1u << rt);
                if (inputs & (1u << rd)) return false;
            }
            continue;
        }
        if (op >= 16 && op <= 19 && rs < 4) {
            known |= 1u << rt;
            continue;
        }
        // Whatever is not recognised, stores included, counts as work.
        return false;
    }
    return true;
}

void fillRecords(u32 pc)
{
    const u32 n = (recBlockEndPc - pc) / 4;
    // One record more than there are instructions, because recCompileNextInstruction advances to
    // the next record before it uses it.
    if (eeRecInstInfoCapacity < n + 1) {
        std::free(eeRecInstInfoBuf);
        // Zeroed before the allocation, so if that fails the buffer is null with capacity 0 and a
        // later compile tries again.
        eeRecInstInfoCapacity = 0;
        eeRecInstInfoBuf = static_cast<EeInstInfo*>(std::malloc((n + 10) * sizeof(EeInstInfo)));
        if (!eeRecInstInfoBuf) throw Exception::OutOfMemory(L"R5900-32 InstCache");
        eeRecInstInfoCapacity = n + 10;
    }
    EeInstInfo& end = eeRecInstInfoBuf[n];
    std::memset(&end, 0, sizeof(end));
    std::memset(end.gpr, 0x05, sizeof(end.gpr));
    std::memset(end.fpr, 0x01, sizeof(end.fpr));
    // Copies the end record backwards, so all n + 1 records are alike.
    for (int k = static_cast<int>(n) - 1; k >= 0; --k)
        eeRecInstInfoBuf[k] = eeRecInstInfoBuf[k + 1];
}

u32* emitJcc32(xCondition cc)
{
    if (cc == xCondAlways) {
        xEmitByte(0xe9);
    } else {
        xEmitByte(0x0f);
        xEmitByte(static_cast<u8>(0x80 | cc));
    }
    xEmitDword(0);
    // Returns the address of the displacement, not of the instruction, for the caller to patch.
    // While it is zero the jump goes to the instruction after it.
    return reinterpret_cast<u32*>(xEmitCursor - 4);
}

// A jump to a known guest address: linked through the block index where the address has a
// table, else through the dispatcher.
void emitLinkedJump(xCondition cc, u32 target)
{
    if (!eeRecPageHasTable(target)) {
        xJumpTo(cc, eeRecStubDispatch);
        return;
    }
    // Keyed by physical address, so jumps through different mirrors lead to the same block.
    eeRecBlockIndex.AttachJump(eeRecPhysical(target), emitJcc32(cc));
}

void emitManualPrologue(u32 pc, u32 physStart, u32 n)
{
    const u32 page = physStart >> 12;
    // As long as the page is not in this state, protecting it is enough to notice writes and the
    // block needs no checks of its own.
    if (ramPageInfo[page].state != RamPageState::WrittenAfterProtect) {
        ramPageProtect(physStart);
        eeRecManualExecCount[page] = 0;
        return;
    }
    const u8* const ram = eeMemoryArea(eeAreaMainRam);
    // Start and length are loaded ahead of the compares, which leave them alone, so they are in
    // ecx and edx at whichever jump is taken.
    xMovRegImm(ecx, static_cast<s32>(physStart));
    xMovRegImm(edx, static_cast<s32>(n));
    for (u32 k = 0; k < n; ++k) {
        const u32 a = physStart + 4 * k;
        if (a >= eeRecRamBytes) break;
        u32 w;
        std::memcpy(&w, ram + a, 4);
        // Compares the guest word in RAM with its value at compile time, one compare per
        // instruction, each time the block is entered.
        xAluMemImm(xCMP, xMem32(ram + a), static_cast<s32>(w));
        xJumpTo(xCondNE, recManualBlockDiscard);
    }
    const bool counted = pc != uncountedManualPc && eeRecManualClearCount[page] <= 3;
    if (counted) {
        // A 16-bit counter that grows by the length of the block on each run. The carry takes the
        // jump: starting from 0, a block of 16 instructions gets there on its 4096th run.
        xAluMemImm(xADD, xMem16(&eeRecManualExecCount[page]), static_cast<s32>(n));
        xJumpTo(xCondB, recManualPageReset);
        if (consoleLogEeRecPerf.IsActive())
            consoleLogEeRecPerf.WriteLnf(Color_Gray,
                                  "Manual block @ %08X : size =%3d  page/offs = 0x%05X/0x%03X  inpgsz = %d  clearcnt = %d",
                                  pc, static_cast<int>(n), page, physStart & 0xfff, static_cast<int>(n * 4),
                                  eeRecManualClearCount[page]);
    } else if (consoleLogEeRecPerf.IsActive()) {
        consoleLogEeRecPerf.WriteLnf(Color_Gray, "Uncounted Manual block @ 0x%08X : size =%3d page/offs = 0x%05X/0x%03X  inpgsz = %d",
                              pc, static_cast<int>(n), page, physStart & 0xfff, static_cast<int>(n * 4));
    }
}

EEREC_FASTCALL void osdsysHook()
{
    // Armed once per reset; a block compiled while armed keeps the call.
    recGuarded([] {
        if (eeFastBootPending) eeBootHookReplaceOsdsys();
    });
}

EEREC_FASTCALL void elfEntryHook()
{
    recGuarded(eeGameStarting);
}

void emitBootHooks(u32 pc, u32 physStart)
{
    if (eeFastBootPending && physStart == eeBiosLoaderAddress) {
        xCallTo((const void*)osdsysHook);
        // The hook may redirect the guest. If the pc is no longer the one this block was compiled
        // for, the dispatcher takes over before any guest instruction runs.
        xAluMemImm(xCMP, xMem32(&cpuRegs.pc), static_cast<s32>(pc));
        xJumpTo(xCondNE, eeRecStubDispatch);
    }
    if (physStart == bootElfEntry) xCallTo((const void*)elfEntryHook);
}

void resetCompileState(u32 pc)
{
    recBranchState = 0;
    recBlockCost = 0;
    recCompilePc = pc;
    recInDelaySlot = false;
    recTryCleanRegs = false;
    mmxUsed = 0;
    // Bit 0 stands for register 0: its value is known to be zero and counts as stored, so no
    // write-back is due for it.
    eeConstMask = 1;
    eeConstStoredMask = 1;
    eeConstValues[0] = u128{};
    resetX86slots();
    resetXMMslots();
    resetMMXslots();
}

void endInstruction()
{
    unmarkNeededX86regs();
    unmarkNeededMMXregs();
    unmarkNeededXMMregs();
}

} // namespace

bool eeRecPageIsDirect(u32 pc)
{
    return !(vtlbPhysicalMap[(pc & 0x1fffffff) >> vtlbPageShift] & vtlbHandlerMark);
}

u32 recFetchWord(u32 pc)
{
    const u32 entry = vtlbPhysicalMap[(pc & 0x1fffffff) >> vtlbPageShift];
    // A page served by a handler has no memory to read directly; it yields 0, which is the
    // encoding of NOP.
    if (entry & vtlbHandlerMark) return 0;
    u32 w;
    std::memcpy(&w, reinterpret_cast<const u8*>(static_cast<uptr>(entry + (pc & (vtlbPageSize - 1) & ~3u))), 4);
    return w;
}

void EEREC_FASTCALL eeRecCompileBlock(u32 pc)
{
    ++eeRecCompileCount;
    recCompileConfig = RecCompileConfig::From(coreConfig);
    // Room is checked once, before the block, so recCacheTail must cover the longest block that
    // can be emitted.
    if (recNextBlockCode >= eeRecCodeCache->GetPtrEnd() - recCacheTail) {
        eeRecResetPending.exchange(1);
    } else if (eeRecConstPoolFill >= 0x1ff00) {
        MainConsole.WriteLine("EE recompiler stack reset");
        eeRecResetPending.exchange(1);
    }
    // Also taken when the reset was requested elsewhere since the last compile.
    if (eeRecResetPending.load()) {
        // A reset nothing has run since would be skipped: this one must happen, or the next
        // block could be written past the cache.
        eeRecFreshlyReset.store(0);
        eeRecReset();
    }

    // Nothing to compile where the address has no table or its memory no direct page: those
    // run on the interpreter's step until the next reset.
    if (!eeRecPageHasTable(pc)) return;
    if (!eeRecPageIsDirect(pc)) {
        // All 1024 words of the page are redirected together, so the other addresses in it do not
        // come here one by one.
        u32* entries = eeRecLutEntry(pc & ~0xfffu);
        for (u32 i = 0; i < 1024; ++i)
            entries[i] = stubValue(eeRecStubInterpret);
        return;
    }

    // Rounds up to the next multiple of 16: 0x1003 becomes 0x1010 and 0x1010 stays.
    if (!(x86Host.FeatureBits & x86Feature_SSSE3))
        recNextBlockCode = reinterpret_cast<u8*>((reinterpret_cast<uptr>(recNextBlockCode) + 15) & ~uptr(15));
    xEmitCursor = recNextBlockCode;
    blockStart = xEmitCursor;

    recCurBlockLutSlot = eeRecLutEntry(pc);
    const u32 physStart = eeRecPhysical(pc);
    recCurBlock = eeRecBlockIndex.Add(physStart, reinterpret_cast<uptr>(blockStart));

    emitBootHooks(pc, physStart);
    resetCompileState(pc);
    if (coreConfig.Cpu.Recompiler.PreBlockCheckEE) {
        xMovRegImm(ecx, static_cast<s32>(pc));
        xCallTo((const void*)eeRecPreBlockHook);
    }

    scanBlockEnd(pc);
    // The register test makes sense only for a block that branches back to its own start.
    recIdleLoop = recBranchTarget == pc && idleLoopTest(pc);
    fillRecords(pc);
    const u32 n = (recBlockEndPc - pc) / 4;
    if (physStart < eeRecRamBytes) emitManualPrologue(pc, physStart, n);

    if (!recMpegIsEndFix(pc)) {
        eeCurInstInfo = &eeRecInstInfoBuf[0];
        // Ends early when a translator has emitted or requested an exit, or when
        // recCompileNextInstruction has pulled recBlockEndPc in because the host code grew too
        // long.
        while (recCompilePc < recBlockEndPc && recBranchState == 0)
            recCompileNextInstruction(false);
    }

    // Measured by how far translation got, not by the scanned end, since the block may have been
    // cut short.
    recCurBlock->size = static_cast<u16>((recCompilePc - pc) / 4);
    const u32 physEnd = physStart + (recCompilePc - pc);
    if (physEnd <= eeRecRamBytes) eeRecVerifyRamCopy(pc, physStart, physEnd);

    *recCurBlockLutSlot = stubValue(blockStart);
    for (u32 a = pc + 4; a < recCompilePc; a += 4) {
        if (!eeRecPageHasTable(a)) break;
        // Replaces the plain stub alone, so an address inside this block that already has a block
        // of its own keeps it.
        if (*eeRecLutEntry(a) == stubValue(eeRecStubCompile)) *eeRecLutEntry(a) = stubValue(eeRecStubCompileInBlock);
    }
    // Compared with physical addresses: blocks of every RAM mirror raise it alike.
    if (physEnd <= eeRecRamBytes && physEnd > recMaxCompiledPc) recMaxCompiledPc = physEnd;

    if (recBranchState == 2) {
        recFlushForCall(recFlushBlockExit);
        recEmitBlockExit(noTarget);
    } else if (recBranchState == 0) {
        recFlushForCall(recFlushBlockExit);
        // A longer block leaves through the event test. One of up to six instructions just adds
        // its cycles and jumps on, leaving the test to a later exit.
        if (recCurBlock->size > 6) {
            recEmitBranchToPc(recCompilePc);
        } else {
            xMovMemImm(xMem32(&cpuRegs.pc), static_cast<s32>(recCompilePc));
            xAluMemImm(xADD, xMem32(&cpuRegs.cycle), static_cast<s32>(recBlockCyclesMin1()));
            emitLinkedJump(xCondAlways, recCompilePc);
        }
    }

    pxAssertMsg(xEmitCursor <= eeRecCodeCache->GetPtrEnd(), "EE block overran the code cache");
    recCurBlock->hostBytes = static_cast<u16>(xEmitCursor - blockStart);
    recNextBlockCode = xEmitCursor;
    // These pointers are meaningful only during a compile.
    recCurBlockLutSlot = nullptr;
    recCurBlock = nullptr;
    eeCurInstInfo = nullptr;
}

void recCompileNextInstruction(bool delaySlot)
{
    cpuRegs.code = recFetchWord(recCompilePc);
    if (!delaySlot) {
        // Advanced before the translator runs, so a branch sees the address of its delay slot. The
        // slot itself is translated at its own address and stepped over afterwards.
        recCompilePc += 4;
        recPcStored = recCodeStored = false;
    }
    ++eeCurInstInfo;
    recInDelaySlot = delaySlot;

    // LRU hints: the distance to the next write of each cached register.
    const int remaining = static_cast<int>((recBlockEndPc - recCompilePc) / 4) + 1;
    for (int i = 0; i < 8; ++i) {
        if (mmxSlots[i].inuse) {
            const int d = instInfoNextWriteDistance(eeCurInstInfo, remaining, xmmTypeGpr, mmxSlots[i].reg);
            // A write 3 instructions ahead gives 997 and no write found gives 0, so the register
            // written again soonest gets the highest value.
            mmxSlots[i].counter = static_cast<u16>(d ? 1000 - d : 0);
        }
        if (xmmSlots[i].inuse) {
            const int d = instInfoNextWriteDistance(eeCurInstInfo, remaining, xmmSlots[i].type, xmmSlots[i].reg);
            xmmSlots[i].counter = static_cast<u16>(d ? 1000 - d : 0);
        }
    }

    const u32 w = cpuRegs.code;
    const EeOpcodeInfo* row = eeGetCurrentOpcode();
    if (delaySlot && refusedInDelaySlot(w)) {
        MainConsole.WriteWarning("branch %x in delay slot!", w);
        endInstruction();
        // Stepped past as a translated slot would be, so that a fall-through exit after the
        // calling branch continues behind it.
        recCompilePc += 4;
        recPcStored = recCodeStored = false;
        recInDelaySlot = false;
        return;
    }

    u32 cost = w == 0 ? 9 : (row->cycles & 0xff);
    // With the bit clear a cost is doubled, so a NOP counts 18 instead of 9.
    if (!(cpuRegs.cop0.n.Config & configHalveCosts)) cost *= 2;
    recBlockCost += cost;
    if (w != 0) row->recompile();

    if (!delaySlot) {
        // A written-back MMX register makes the next instruction outside a delay slot skip this
        // step, which spreads the stores out. XMM registers are considered only if no MMX register
        // was cleaned.
        if (recTryCleanRegs) {
            int cleaned = 0;
            if (countDirtyMMXslots() > 3) cleaned = recCleanOneMmxGpr();
            if (!cleaned && countDirtyXMMslots() > 2) recCleanOneXmmGpr();
            recTryCleanRegs = cleaned == 0;
        } else {
            recTryCleanRegs = true;
        }
    } else {
        recTryCleanRegs = true;
    }
    endInstruction();
    if (delaySlot) {
        recCompilePc += 4;
        recPcStored = recCodeStored = false;
        recInDelaySlot = false;
    } else if (static_cast<u32>(xEmitCursor - blockStart) > recBlockHostLimit) {
        // The block ends behind this instruction; the loop in eeRecCompileBlock then stops and
        // emits a fall-through exit.
        recBlockEndPc = recCompilePc;
    }
}

int recCleanOneMmxGpr()
{
    const int remaining = static_cast<int>((recBlockEndPc - recCompilePc) / 4) + 1;
    for (int i = 0; i < 8; ++i) {
        MmxSlot& s = mmxSlots[i];
        if (!s.inuse || s.needed || !(s.mode & regModeWrite) || s.reg > 33) continue;
        // Passes over a register that is written again in this block, since storing it now would
        // be wasted.
        if (instInfoNextWriteDistance(eeCurInstInfo, remaining, xmmTypeGpr, s.reg)) continue;
        const MmxSlot keep = s;
        // The release empties the slot, so the saved copy puts it back with read mode. The
        // register goes on caching the value but no longer counts as dirty.
        releaseMMXslot(i);
        s = keep;
        s.mode = regModeRead;
        return 1;
    }
    return 0;
}

int recCleanOneXmmGpr()
{
    const int remaining = static_cast<int>((recBlockEndPc - recCompilePc) / 4) + 1;
    for (int i = 0; i < 8; ++i) {
        XmmSlot& s = xmmSlots[i];
        if (!s.inuse || s.needed || !(s.mode & regModeWrite) || s.type != xmmTypeGpr) continue;
        if (instInfoNextWriteDistance(eeCurInstInfo, remaining, xmmTypeGpr, s.reg)) continue;
        const XmmSlot keep = s;
        releaseXMMslot(i);
        s = keep;
        s.mode = regModeRead;
        return 1;
    }
    return 0;
}

u32 recBlockCycles()
{
    const u32 c = recBlockCost;
    const s8 rate = coreConfig.Speedhacks.EECycleRate;
    // Costs are in eighths of a cycle, so 100 gives 12. With rate 1 the same cost is multiplied by
    // 7 and divided by 32, which gives 21; a cost of 200 uses 5 and gives 31. Rates other than 0
    // and 1 start from 7.
    if (c <= 40 || rate == 0) return c >> 3;
    u32 m = static_cast<u8>(rate) == 1 ? 5 : 7;
    if (c > 80 && c <= 168) m += 2;
    return (c * m) >> 5;
}

u32 recBlockCyclesMin1()
{
    const u32 cycles = recBlockCycles();
    // A cost below 8 rounds down to zero, and a loop of such blocks would never reach the event
    // deadline.
    return cycles ? cycles : 1;
}

void recEmitBlockExit(u32 targetPc)
{
    // Callers have flushed the registers and stored cpuRegs.pc before this point, because the
    // dispatcher and the event test leave the block for good.
    recEmitStackFrameCheck();
    if (coreConfig.Speedhacks.WaitLoop && recIdleLoop && targetPc == recBranchTarget) {
        // Nothing but an event can end the loop: time moves on to the deadline, never back.
        xMovRegMem(eax, xMemOperand(&eeEventDeadline));
        xAluMemImm(xADD, xMem32(&cpuRegs.cycle), static_cast<s32>(recBlockCyclesMin1()));
        xAluRegMem(xCMP, eax, xMemOperand(&cpuRegs.cycle));
        // Keeps the later of the two times. With a deadline of 500 and the cycle at 430 the result
        // is 500; with the cycle at 505 it stays 505.
        xCmovccEaxMem(xCondS, xMemOperand(&cpuRegs.cycle));
        xMovMemReg(xMemOperand(&cpuRegs.cycle), eax);
        xJumpTo(xCondAlways, eeRecStubEventTest);
        return;
    }
    xMovRegMem(eax, xMemOperand(&cpuRegs.cycle));
    xAluRegImm(xADD, eax, static_cast<s32>(recBlockCyclesMin1()));
    xMovMemReg(xMemOperand(&cpuRegs.cycle), eax);
    // The sign of the difference decides, so the test still works when the counter wraps: cycle
    // 0xfffffff0 against deadline 0x10 is negative and goes on to the next block.
    xAluRegMem(xSUB, eax, xMemOperand(&eeEventDeadline));
    if (targetPc == noTarget) {
        xJumpTo(xCondS, eeRecStubDispatch);
    } else if (eeRecPageHasTable(targetPc)) {
        eeRecBlockIndex.AttachJump(eeRecPhysical(targetPc), emitJcc32(xCondS));
    } else {
        xJumpTo(xCondS, eeRecStubDispatch);
    }
    xJumpTo(xCondAlways, eeRecStubEventTest);
}

void recEmitBranchToPc(u32 pc)
{
    recBranchState = 1;
    recFlushForCall(recFlushBlockExit);
    // Stored even though the exit may be a direct link, as the event test can be taken instead.
    xMovMemImm(xMem32(&cpuRegs.pc), static_cast<s32>(pc));
    recEmitBlockExit(pc);
}

void recStorePcFromWriteBack()
{
    const X86Slot& slot = x86Slots[esi.Id];
    // The target still sits in esi if the delay slot left it there; otherwise it is read from the
    // write-back word.
    if (slot.inuse && slot.type == x86TypeEePcWriteBack) {
        xMovMemReg(xMemOperand(&cpuRegs.pc), esi);
        // Clears the slot without another write-back, the value having just been stored.
        std::memset(&x86Slots[esi.Id], 0, sizeof(X86Slot));
    } else {
        xMovRegMem(eax, xMemOperand(&eeRecPcWriteBackWord));
        xMovMemReg(xMemOperand(&cpuRegs.pc), eax);
    }
}

void recEmitBranchToGpr(int gpr)
{
    recBranchState = 1;
    // With -1 there is no target register and no delay slot to translate, and the caller has to
    // have stored the pc.
    if (gpr != -1) {
        grabX86reg(esi.Id, x86TypeEePcWriteBack, 0, regModeWrite);
        // The target is read ahead of the delay slot, which may change that register.
        recLoadGprToX86(gpr, esi);
        recCompileNextInstruction(true);
        recStorePcFromWriteBack();
    }
    recBranchState = 1;
    recFlushForCall(recFlushBlockExit);
    recEmitBlockExit(noTarget);
}

void recSaveCompileState()
{
    savedState.blockCost = recBlockCost;
    savedState.constMask = eeConstMask;
    savedState.constStoredMask = eeConstStoredMask;
    std::memcpy(savedState.constValues, eeConstValues, sizeof(savedState.constValues));
    savedState.instInfo = eeCurInstInfo;
    savedState.mmxUsedFlag = mmxUsed;
    std::memcpy(savedState.mmx, mmxSlots, sizeof(savedState.mmx));
    std::memcpy(savedState.xmm, xmmSlots, sizeof(savedState.xmm));
}

void recRestoreCompileState()
{
    recBlockCost = savedState.blockCost;
    eeConstMask = savedState.constMask;
    eeConstStoredMask = savedState.constStoredMask;
    std::memcpy(eeConstValues, savedState.constValues, sizeof(savedState.constValues));
    eeCurInstInfo = savedState.instInfo;
    mmxUsed = savedState.mmxUsedFlag;
    std::memcpy(mmxSlots, savedState.mmx, sizeof(savedState.mmx));
    std::memcpy(xmmSlots, savedState.xmm, sizeof(savedState.xmm));
}

void recBranchImmFinish(u32* skipJumpSite, bool likely)
{
    recBranchFinish(&skipJumpSite, 1, likely);
}

void recBranchFinish(u32* const* skipJumpSites, int count, bool likely)
{
    // recCompilePc is the address of the delay slot here: a branch at 0x1000 with offset 3 goes to
    // 0x1004 + 12 = 0x1010.
    const u32 target = recCompilePc + (recSimm() << 2);
    // Taken after the condition was tested and before the delay slot, which is the state in which
    // the skip jumps arrive.
    recSaveCompileState();
    recCompileNextInstruction(true);
    recEmitBranchToPc(target);
    // A displacement counts from the end of its own four bytes: a site at 0x100 with the cursor at
    // 0x180 gets 0x7c.
    for (int i = 0; i < count; ++i)
        *skipJumpSites[i] = static_cast<u32>(xEmitCursor - (reinterpret_cast<u8*>(skipJumpSites[i]) + 4));
    recRestoreCompileState();
    // A likely branch that is not taken skips its delay slot. For the others the slot is
    // translated a second time, now from the restored registers, and the restored cost keeps it
    // from being charged twice.
    if (!likely) {
        recCompilePc -= 4;
        recCompileNextInstruction(true);
    }
    recEmitBranchToPc(recCompilePc);
}

bool recMpegIsEndFix(u32 startPc)
{
    if (!coreConfig.Gamefixes.SkipMPEGHack || recBlockEndPc != startPc + 12) return false;
    const u32 w0 = recFetchWord(startPc), w1 = recFetchWord(startPc + 4), w2 = recFetchWord(startPc + 8);
    // The register loaded by the first instruction may be any, but the third must use the same one
    // as its base.
    const u32 rt = (w0 >> 16) & 31;
    if ((w0 & 0xffe0ffff) != 0x8c800040 || w1 != 0x03e00008 || w2 != (0x8c000000 | (rt << 21) | (2u << 16)))
        return false;
    // The function is replaced by its outcome: register 2 becomes 1 and the guest returns to the
    // address in register 31.
    xMovMemImm(xMem32(&cpuRegs.gpr[2]._u32[0]), 1);
    xMovMemImm(xMem32(&cpuRegs.gpr[2]._u32[1]), 0);
    xMovRegMem(eax, xMemOperand(&cpuRegs.gpr[31]._u32[0]));
    xMovMemReg(xMemOperand(&cpuRegs.pc), eax);
    // No instruction was translated, so the block's cost is still zero and the exit charges the
    // minimum of one cycle.
    recEmitBlockExit(noTarget);
    recBranchState = 1;
    // Marks all three instructions as covered, so the block gets its full size, and the state set
    // above prevents a second exit.
    recCompilePc = recBlockEndPc;
    MainConsole.WriteLineColored(Color_StrongGreen, "sceMpegIsEnd pattern found! Recompiling skip video fix...");
    return true;
}
