// One block of R3000A code into x86: how far it reaches, the backward register-use pass, the
// translation loop, and the accounting, event check and link that every block end carries.
#include "IopRecompiler.h"

#include <cstring>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopMemory.h"
#include "x86emitter/x86emitter.h"

// Compiles one guest block at a time, with the variables below as the state shared with the opcode
// handlers. iopRecCompileBlock resets them, finds the end of the block, marks register use from
// last instruction to first, then calls iopRecTranslateNext until a handler sets iopRecBranchKind
// or the end is reached. Handlers for branches call back into the link functions here, which store
// pc, charge the cycles, test for events and jump on.
u32 iopRecPc;
u32 iopRecBlockEnd;
u32 iopRecBranchTarget;
int iopRecBranchKind;
bool iopRecIdleLoop;
u32 iopRecBlockCycles;
u32 iopRecCyclePenalty;
u32* iopRecCurEntry;
RecBlockEntry* iopRecCurBlock;
bool iopRecInDelaySlot;
u32 iopRecCompileCount;

namespace
{

// live0 says the value is still wanted at that point, used that the block touches the register
// from there on, and lastuse that the instruction is the last to touch it.
enum : u8 {
    live0 = 0x01,
    blockEnd = 0x04,
    lastuse = 0x08,
    used = 0x40,
};
const u8 kindGpr = 5;

u32 stubValue(u8* stub)
{
    return (u32)(uptr)stub;
}

// True while no block starts at the address; a word inside another block carries the in-block stub
// and counts as free too.
bool entryIsStub(u32 address)
{
    const u32 e = *iopRecEntry(address);
    return e == stubValue(iopRecCompileStub) || e == stubValue(iopRecCompileInBlockStub);
}

void scanBlockEnd(u32 startPc)
{
    for (u32 a = startPc;; a += 4) {
        // The start is exempt because its entry already points at the new code when the scan runs.
        // Later words stop the scan if they are unmapped, already start a block or reach the
        // length limit.
        if (a != startPc &&
            (!iopRecPageMapped(a) || !entryIsStub(a) || a - startPc >= 4 * iopRecMaxBlockWords)) {
            iopRecBlockEnd = a;
            return;
        }
        const u32 w = iopRead32(a);
        const u32 op = w >> 26;
        if (!iopRecIsBranch(w)) continue;
        if (op == 0) {
            iopRecBlockEnd = a + 8;
            return;
        }
        if (op != 2 && op != 3) {
            const u32 target = a + 4 + ((u32)(s32)(s16)(w & 0xffff) << 2);
            iopRecBranchTarget = target;
            // A branch back into the middle cuts the block at its target, so the loop gets a block
            // of its own. With start 0x1000 and a branch at 0x1010 to 0x1008, the block ends at
            // 0x1008. A target equal to the start keeps the whole loop and its delay slot.
            iopRecBlockEnd = (startPc < target && target < a) ? target : a + 8;
            return;
        }
        iopRecBranchTarget = ((w & 0x3ffffff) << 2) | ((a + 4) & 0xf0000000);
        iopRecBlockEnd = a + 8;
        return;
    }
}

// A block idles if it branches to its own start and every other word, delay slot included, is zero
// (NOP). The branch sits 8 bytes before the end: with the end at 0x100c, the word at 0x1004 is
// skipped.
bool isIdleLoop(u32 startPc)
{
    if (iopRecBranchTarget != startPc) return false;
    for (u32 a = startPc; a < iopRecBlockEnd; a += 4)
        if (a != iopRecBlockEnd - 8 && iopRead32(a) != 0) return false;
    return true;
}

// cur describes the registers after the instruction, prev before it. As the pass runs backwards, a
// register not yet marked used in cur has no later use, so this one is the last.
void setRead(EeInstInfo* prev, EeInstInfo* cur, int r)
{
    if (!(cur->gpr[r] & used)) cur->gpr[r] |= lastuse;
    prev->gpr[r] |= live0 | used;
    cur->gpr[r] |= used;
    for (int s = 0; s < 4; ++s)
        if (!cur->readKind[s]) {
            cur->readKind[s] = kindGpr;
            cur->readReg[s] = (u8)r;
            break;
        }
}

void setWrite(EeInstInfo* prev, EeInstInfo* cur, int r)
{
    prev->gpr[r] &= ~live0;
    if (!(cur->gpr[r] & used)) cur->gpr[r] |= lastuse;
    cur->gpr[r] |= used;
    prev->gpr[r] |= used;
    for (int s = 0; s < 3; ++s)
        if (!cur->writeKind[s]) {
            cur->writeKind[s] = kindGpr;
            cur->writeReg[s] = (u8)r;
            break;
        }
}

void analyzeBlock(u32 startPc)
{
    const u32 n = (iopRecBlockEnd - startPc) / 4;
    instInfoInitDefault(iopRecInstInfo[n]);
    for (int k = (int)n - 1; k >= 0; --k) {
        iopRegs.code = iopRead32(startPc + 4 * k);
        // The copy must precede the analysis, which then puts lastuse and the operand slots into
        // entry k + 1 alone; copied later, they would leak into the earlier instruction.
        iopRecInstInfo[k] = iopRecInstInfo[k + 1];
        iopRecAnalyzeInst(&iopRecInstInfo[k], &iopRecInstInfo[k + 1]);
    }
}

IOPREC_FASTCALL void eventTestSafely()
{
    recGuarded(iopEventTest);
}

// The idle loop skips ahead to the next event or to the end of the budget; the budget may be
// spent already and cycle may be past the deadline, and neither moves backwards.
IOPREC_FASTCALL int idleSkip()
{
    if (iopCycleBudget > 0) {
        // Rounds up, so a small remainder still makes progress: a budget of 20 gives (20 + 7) >> 3
        // = 3 cycles. A deadline 2 cycles away cuts that to 2. The signed difference keeps the
        // comparison right when the cycle counter wraps.
        u32 t = iopRegs.cycle + ((u32)(iopCycleBudget + 7) >> 3);
        if ((s32)(t - iopEventDeadline) >= 0) t = iopEventDeadline;
        const s32 skipped = (s32)(t - iopRegs.cycle);
        if (skipped > 0) {
            iopRegs.cycle = t;
            iopCycleBudget -= iopEeCyclesPerCycle * skipped;
        }
    }
    return iopCycleBudget <= 0;
}

// Returns the address of the 32-bit displacement, not of the opcode, so that the block index can
// fill it in and redirect it later.
u32* emitJmp32()
{
    xEmitByte(0xe9);
    xEmitDword(0);
    return (u32*)(xEmitCursor - 4);
}

void emitJmpAttached(u32 newPc)
{
    // Unmapped pages share one table of interpreter stubs, so there is no block to chain to.
    if (!iopRecPageMapped(newPc)) {
        xJumpTo(xCondAlways, iopRecDispatch);
        return;
    }
    iopRecBlockIndex.AttachJump(iopRecPhysical(newPc), emitJmp32());
}

void emitAccounting(u32 cycles)
{
    xAluMemImm(xADD, xMem32(&iopRegs.cycle), (s32)cycles);
    // The subtraction comes last because iopRecEmitBranchTest jumps on its flags.
    xAluMemImm(xSUB, xMem32(&iopCycleBudget), (s32)(iopEeCyclesPerCycle * cycles));
}

} // namespace

void iopRecFlushForCall(int flushType)
{
    // Slots 0 to 2 are eax, ecx and edx, which a called function may overwrite.
    for (int i : {0, 1, 2})
        if (x86Slots[i].inuse) releaseX86slot(i);
    if (flushType & 1) iopRecFlushAllConsts();
}

// pc must be stored before this code runs, since both the exit and the event test rely on it. A
// newPc of 0xffffffff means the target is known only at run time, so no comparison is made.
void iopRecEmitBranchTest(u32 newPc)
{
    // Only the exit that loops back takes this path. idleSkip charges the cycles itself, so the
    // normal accounting is left out.
    if (coreConfig.Speedhacks.WaitLoop && iopRecIdleLoop && newPc == iopRecBranchTarget) {
        xCallTo((const void*)idleSkip);
        xTestRegReg(eax, eax);
        xJumpTo(xCondNE, iopRecExit);
        xCallTo((const void*)eventTestSafely);
        if (newPc != 0xffffffff) {
            xAluMemImm(xCMP, xMem32(&iopRegs.pc), (s32)newPc);
            xJumpTo(xCondNE, iopRecDispatch);
        }
        return;
    }
    emitAccounting(iopRecBlockCycles);
    xJumpTo(xCondLE, iopRecExit);
    xMovRegMem(eax, xMemOperand(&iopRegs.cycle));
    xAluRegMem(xSUB, eax, xMemOperand(&iopEventDeadline));
    // The sign is set while the deadline lies ahead: cycle 100 against 103 gives -3 and skips the
    // test, against 100 gives 0 and runs it.
    xPendingJump8 noEvent(xCondS);
    xCallTo((const void*)eventTestSafely);
    if (newPc != 0xffffffff) {
        xAluMemImm(xCMP, xMem32(&iopRegs.pc), (s32)newPc);
        // The event test may have moved pc, for example into an exception handler; the direct link
        // would then lead to the wrong code.
        xJumpTo(xCondNE, iopRecDispatch);
    }
    noEvent.SetTarget();
}

void iopRecLinkImmediate(u32 newPc)
{
    iopRecBranchKind = 1;
    xMovMemImm(xMem32(&iopRegs.pc), (s32)newPc);
    iopRecFlushForCall(1);
    iopRecEmitBranchTest(newPc);
    emitJmpAttached(newPc);
}

void iopRecStorePcFromScratch()
{
    // esi still holds the target unless the allocator gave it away, which spilled it to its home.
    if (x86Slots[esi.Id].inuse && x86Slots[esi.Id].type == x86TypeIopScratch) {
        xMovMemReg(xMemOperand(&iopRegs.pc), esi);
        std::memset(&x86Slots[esi.Id], 0, sizeof(x86Slots[esi.Id]));
    } else {
        xMovRegMem(eax, xMemOperand(&iopRecScratchWord));
        xMovMemReg(xMemOperand(&iopRegs.pc), eax);
    }
}

// The target is read before the delay slot, which may overwrite the register. With reg -1 the
// caller has already translated the slot and stored pc.
void iopRecLinkRegister(int reg)
{
    iopRecBranchKind = 1;
    if (reg != -1) {
        grabX86reg(esi.Id, x86TypeIopScratch, 0, regModeWrite);
        iopRecLoadGpr(esi, reg);
        iopRecInDelaySlot = true;
        iopRecTranslateNext();
        iopRecInDelaySlot = false;
        iopRecStorePcFromScratch();
    }
    iopRecFlushForCall(1);
    iopRecEmitBranchTest(0xffffffff);
    xJumpTo(xCondAlways, iopRecDispatch);
}

// SYSCALL and BREAK are not counted as branches, so a block can run on past them.
bool iopRecIsBranch(u32 w)
{
    const u32 op = iopOpcode(w), rt = iopRt(w);
    if (op == 0) return iopFunct(w) == 8 || iopFunct(w) == 9;
    if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    return op >= 2 && op <= 7;
}

void iopRecTranslateNext()
{
    iopRegs.code = iopRead32(iopRecPc);
    iopRecBlockCycles += 1;
    // Advanced before the handler runs: branch handlers compute targets and return addresses from
    // the delay slot's address.
    iopRecPc += 4;
    // Now points at the entry after this instruction, where the analysis left its lastuse marks
    // and operands.
    ++eeCurInstInfo;
    iopRecCyclePenalty = 0;
    if (iopRecInDelaySlot && iopRecIsBranch(iopRegs.code)) {
        // A branch in a delay slot runs on the interpreter, its own delay slot with it, and the
        // outer branch's exit then takes over, as on the interpreter; translating it would nest
        // the compiler once per branch of a run and let the inner exit win.
        iopRecEmitInterpreted(true, true);
        // The interpreter may have changed registers, so known constants are forgotten except r0,
        // bit 0.
        iopConstMask = iopConstStoredMask = 1;
        unmarkNeededX86regs();
        return;
    }
    iopRecOpTable[iopOpcode()]();
    iopRecBlockCycles += iopRecCyclePenalty;
    unmarkNeededX86regs();
}

void iopRecCompileBlock(u32 startPc)
{
    ++iopRecCompileCount;
    // Checked before anything is emitted, as a reset discards all translations and moves the write
    // cursor back.
    if (iopRecWriteCursor >= iopRecCodeCache->GetPtrEnd() - iopRecCacheReserveTail) iopRecResetState();
    iopRecWriteCursor = (u8*)(((uptr)iopRecWriteCursor + 15) & ~(uptr)15);
    xEmitCursor = iopRecWriteCursor;

    iopRecCurEntry = iopRecEntry(startPc);
    const u32 physStart = iopRecPhysical(startPc);
    const int k = iopRecBlockIndex.Find(physStart);
    if (k >= 0 && iopRecBlockIndex[k].startPc == physStart) {
        // A second compilation of the same start: the old record takes the new code.
        iopRecCurBlock = &iopRecBlockIndex[k];
        *iopRecCurBlock = RecBlockEntry{physStart, (u32)(uptr)xEmitCursor, 0, 0};
        iopRecBlockIndex.PointJumps(physStart, (uptr)xEmitCursor);
    } else {
        iopRecCurBlock = iopRecBlockIndex.Add(physStart, (uptr)xEmitCursor);
    }
    *iopRecCurEntry = (u32)(uptr)xEmitCursor;
    u8* const blockStart = xEmitCursor;

    iopRecBranchKind = 0;
    iopRecBlockCycles = 0;
    iopRecPc = startPc;
    iopConstMask = iopConstStoredMask = 1;
    iopConstValues[0] = 0;
    resetX86slots();
    // No word address equals 0xffffffff, so a block without a known branch target cannot pass for
    // an idle loop.
    iopRecBlockEnd = iopRecBranchTarget = 0xffffffff;
    iopRecInDelaySlot = false;

    scanBlockEnd(startPc);
    iopRecIdleLoop = isIdleLoop(startPc);
    analyzeBlock(startPc);

    eeCurInstInfo = &iopRecInstInfo[0];
    while (iopRecBranchKind == 0 && iopRecPc < iopRecBlockEnd)
        iopRecTranslateNext();

    iopRecCurBlock->size = (u16)((iopRecPc - startPc) / 4);
    // Invalidation ignores words that still hold the plain compile stub. The in-block stub makes a
    // write to the middle of the block noticed, while entries with code of their own are kept.
    for (u32 a = startPc + 4; a < iopRecPc; a += 4)
        if (*iopRecEntry(a) == stubValue(iopRecCompileStub))
            *iopRecEntry(a) = stubValue(iopRecCompileInBlockStub);
    // Raises the mark above which RAM writes need no check. ROM addresses have bit 28 set and are
    // left out; the mask drops the segment bits, so 0x80012340 counts as 0x12340.
    if (!(iopRecPc & 0x10000000)) {
        const u32 end = iopRecPc & ~0xa0000000u;
        if (end > iopRecMaxRamEnd) iopRecMaxRamEnd = end;
    }

    // No branch ended the block, so it only charges its cycles and falls into the next one. pc is
    // stored because the successor may still be the compile stub, which reads it.
    if (iopRecBranchKind == 0) {
        emitAccounting(iopRecBlockCycles);
        iopRecFlushForCall(1);
        xMovMemImm(xMem32(&iopRegs.pc), (s32)iopRecPc);
        emitJmpAttached(iopRecPc);
        iopRecBranchKind = 3;
    }

    pxAssertMsg(xEmitCursor <= iopRecCodeCache->GetPtrEnd(), "IOP block overran the code cache");
    iopRecCurBlock->hostBytes = (u16)(xEmitCursor - blockStart);
    iopRecWriteCursor = xEmitCursor;
    iopRecCurEntry = nullptr;
    iopRecCurBlock = nullptr;
}

// Writes are recorded before reads, because a write clears live0 and a read sets it. For ADDU r3,
// r3, r4 the reverse order would declare the old r3 dead before the instruction that needs it.
void iopRecAnalyzeInst(EeInstInfo* prev, EeInstInfo* cur)
{
    const u32 code = iopRegs.code;
    const u32 op = iopOpcode(code);
    const int rs = iopRs(code), rt = iopRt(code), rd = iopRd(code);
    const int hi = 32, lo = 33;
    auto read = [&](int r) { setRead(prev, cur, r); };
    auto write = [&](int r) { setWrite(prev, cur, r); };
    switch (op) {
    case 0:
        switch (iopFunct(code)) {
        case 0:
        case 2:
        case 3:
            write(rd), read(rt);
            return;
        case 8:
            read(rs);
            return;
        case 9:
            write(rd), read(rs);
            return;
        case 12:
        case 13:
            // The exception handler may read or change registers, so what later instructions need
            // says nothing about the state before this point.
            instInfoInitDefault(*prev);
            prev->info = 0;
            return;
        case 15:
            return;
        case 16:
            write(rd), read(hi);
            return;
        case 18:
            write(rd), read(lo);
            return;
        case 17:
            write(hi), read(rs);
            return;
        case 19:
            write(lo), read(rs);
            return;
        case 24:
        case 25:
        case 26:
        case 27:
            write(lo), write(hi), read(rs), read(rt);
            return;
        case 32:
        case 33:
        case 34:
        case 35:
            write(rd);
            // r0 is not recorded as an operand here, so ADDU rd, rs, r0 shows a single source,
            // like a move.
            if (rs) read(rs);
            if (rt) read(rt);
            return;
        default:
            write(rd), read(rs), read(rt);
            return;
        }
    case 1:
        if (rt == 0 || rt == 1 || rt == 16 || rt == 17) read(rs);
        return;
    case 2:
    case 18:
        return;
    case 3:
        write(31);
        return;
    case 4:
    case 5:
        read(rs), read(rt);
        return;
    case 6:
    case 7:
        read(rs);
        return;
    case 15:
        write(rt);
        return;
    case 16:
        if (rs == 0 || rs == 2)
            write(rt);
        else if (rs == 4 || rs == 6)
            read(rt);
        return;
    // Stores write no register: rt is the data and rs the base address.
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:
        read(rt), read(rs);
        return;
    default:
        // Immediate arithmetic and loads; ADDIU r4, r4, 1 leaves r4 live before it, again because
        // the read comes second.
        write(rt), read(rs);
        return;
    }
}
