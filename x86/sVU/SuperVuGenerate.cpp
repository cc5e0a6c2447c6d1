// Code generation from the block graph: XMM registers chosen ahead for every record, each block's
// records handed to the translators with their operand registers, Q/P and flags timed at run
// time, every block ended with its jump, and the blocks linked through their jump slots.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "core/vu/VuProvider.h"
#include "x86/sVU/SuperVu.h"

// Code generation takes two walks over the block graph plus a linking pass. svuAssignVfRegs first
// plays through the XMM slots without translating anything and stores the chosen register numbers
// in the records. svuRecompileBlocks then starts svuRecompileBlock at the front block, which hands
// its records one by one to svuRecompileInstr and then its children to itself; svuOpRegInfo turns
// the stored numbers into real register grabs. svuGen holds the state of the block being generated
// and starts afresh with it. Both walks use svuVisited and xmmSlots, so the marks must be cleared
// between them.
SvuGenState svuGen;

namespace
{
VuCoreState& vu()
{
    return *vuRecCurrentUnit;
}

u32 addrOf(const void* p)
{
    // Addresses go into the code as 32-bit operands, so whatever is passed here must lie in the
    // low 4 GB.
    return u32(reinterpret_cast<uptr>(p));
}

u32 wordAt(u32 pc)
{
    u32 word;
    // The mask wraps a pc past the end back to the start of micro memory, which works only because
    // the size is a power of two.
    std::memcpy(&word, vu().microMem + (pc & (svuMemSize(svuCurrentUnit) - 1)), 4);
    return word;
}

u32 viAddr(int reg)
{
    return addrOf(&vu().VI[reg]);
}

xMem32 m32(u32 address)
{
    return xMem32(reinterpret_cast<const void*>(uptr(address)));
}

// The code must stay clear of the cache's last bytes: the compile starts again in an empty
// cache instead.
void checkRoom()
{
    const CodeCacheReserve* reserve = svuUnits[svuCurrentUnit].codeReserve;
    // Room is tested between records, not inside them, so svuCacheGuard must exceed the most code
    // emitted between two calls. The exception unwinds the recursion up to svuRecompileBlocks.
    if (!reserve || xEmitCursor >= reserve->GetPtr() + svuCacheBytes - svuCacheGuard) throw SvuCacheFull();
}

// MOVAPS [address], xmm / xmm, [address]; MOVHPS; SHUFPS xmm, [address], imm.
void sseMem(u8 opcode, int xmm, u32 address)
{
    // Emits no immediate: for SHUFPS the caller must add that byte directly afterwards.
    xEmitByte(0x0f);
    xEmitByte(opcode);
    xEmitModRmAbs(xmm, address);
}

void releaseAllXmm()
{
    for (int i = 0; i < 8; ++i)
        if (xmmSlots[i].inuse) releaseXMMslot(i);
}
} // namespace

u32* svuStaticWord()
{
    SvuUnitTables& t = svuUnits[svuCurrentUnit];
    // Words are handed out in order and not given back singly; svuRecompileBlocks rewinds
    // staticNext for a new program. The area must have been sized with svuStaticNeed beforehand.
    assert(t.staticNext + 1 <= t.staticArea + t.staticBytes / 4);
    *t.staticNext = 0;
    return t.staticNext++;
}

u32 svuStaticNeed()
{
    // An upper bound: a real record may own a status, a MAC and a clip word, and a placeholder may
    // need one private copy each of status and MAC. One placeholder and ten real records give 2 +
    // 30 = 32 words.
    u32 words = 0;
    for (const SvuBlock* block : svuBlocks)
        for (const SvuInstr* in : block->instrs)
            words += in->IsPlaceholder() ? 2 : 3;
    return words;
}

// ---------------------------------------------------------------------------------------
// Register pre-assignment

namespace
{
bool touchesVf(const SvuInstr* in, int reg, int half)
{
    const VuRegUsage& r = in->regs[half];
    return r.vfDest == reg || r.vfSrc0 == reg || r.vfSrc1 == reg;
}

bool touchesAcc(const SvuInstr* in)
{
    // Only the upper half's usage is looked at for ACC, and a read counts as much as a write.
    return ((in->regs[1].viSrc | in->regs[1].viDest) >> USAGE_BIT_ACC) & 1;
}

// Whether the value of a register (bit of word) is needed after record i of block.
bool neededAfter(const SvuBlock* block, size_t i, int word, u32 bit)
{
    // The next record's masks answer for the rest of the block: the value matters only if its bit
    // is set in both used and live. Word 0 holds the VI-side bits such as ACC, word 1 the VF
    // registers.
    if (i + 1 >= block->instrs.size()) return false;
    const SvuInstr* next = block->instrs[i + 1];
    return (next->used[word] & bit) && (next->live[word] & bit);
}

void setPriorities(const SvuBlock* block, size_t i, int half)
{
    const SvuInstr* self = block->instrs[i];
    for (XmmSlot& slot : xmmSlots) {
        if (!slot.inuse) continue;
        const bool isVf = slot.type == xmmTypeVF;
        if (half == 1 && isVf && touchesVf(self, slot.reg, 0)) break;
        int d = 0;
        // The scan measures the distance in records to the next use, and the nearer use gets the
        // higher counter. A register next touched three records on gets 997; one not touched again
        // gets 1000 less the number of records scanned. For the upper half the scan starts at the
        // following record, for the lower half at this one.
        for (size_t k = half == 1 ? i + 1 : i; k < block->instrs.size(); ++k, ++d) {
            const SvuInstr* in = block->instrs[k];
            if (isVf ? (touchesVf(in, slot.reg, 0) || touchesVf(in, slot.reg, 1)) : touchesAcc(in)) break;
        }
        slot.counter = u16(1000 - d);
    }
}

// Chooses the registers of one half: sources first, then the destination, then scratch registers,
// so that a later choice can see which sources end their life here. Only slot bookkeeping and the
// record change; the numbers are redeemed by svuOpRegInfo in the second walk, which must see the
// records in the same order.
void assignHalf(const SvuBlock* block, size_t i, int half, int upperWritten)
{
    SvuInstr* in = block->instrs[i];
    VuRegUsage& r = in->regs[half];
    setPriorities(block, i, half);
    const bool readsAcc = (r.viSrc >> USAGE_BIT_ACC) & 1;
    const bool writesAcc = (r.viDest >> USAGE_BIT_ACC) & 1;
    const bool readsVf0 = (r.viSrc >> USAGE_BIT_VF00) & 1;
    // Operands already in registers are marked before the first grab, so that fetching one does
    // not push out another that this same half needs.
    if (r.vfSrc0) markNeededXMMvf(r.vfSrc0);
    if (r.vfSrc1) markNeededXMMvf(r.vfSrc1);
    if (r.vfDest) markNeededXMMvf(r.vfDest);
    if (readsVf0) markNeededXMMvf(0);
    if (readsAcc) {
        const int a = findXMMreg(0, xmmTypeVuAcc, 0);
        if (a >= 0) {
            xmmSlots[a].counter = xmmLruClock++;
            xmmSlots[a].needed = 1;
        }
    }
    int read0 = -1, read1 = -1, acc = -1, written = -1, flush = -1;
    if (r.vfSrc0)
        read0 = grabXMMregVF(-1, r.vfSrc0, 0);
    else if (readsVf0)
        read0 = grabXMMregVF(-1, 0, 0);
    // A second VF00 operand is fetched only when the usage record really has one; 0xff in
    // vfSrcFields1 says there is none.
    if (r.vfSrc1)
        read1 = grabXMMregVF(-1, r.vfSrc1, 0);
    else if (readsVf0 && r.vfSrcFields1 != 0xff)
        read1 = grabXMMregVF(-1, 0, 0);
    if (readsAcc) acc = grabXMMregACC(-1, 0);

    if (r.vfDest || writesAcc) {
        const bool full = r.vfDest ? r.vfDestFields == 15 : r.vfDestFields == 15;
        const bool last = i + 1 >= block->instrs.size();
        // A source register may become the destination if its value dies here. The lower half may
        // not take the upper half's result register, and in the block's last record no later
        // record is left to need the value.
        auto free = [&](int reg, int word, u32 bit) {
            if (reg < 0) return false;
            if (half == 0 && reg == upperWritten) return false;
            return last || !neededAfter(block, i, word, bit);
        };
        if (full) written = r.vfDest ? findXMMreg(r.vfDest, xmmTypeVF, 0) : findXMMreg(0, xmmTypeVuAcc, 0);
        // With all four fields written the old destination value is not needed, so a dying source
        // register can simply be renamed. ACC is tried first, then the two VF sources. A partial
        // write skips this, because it has to merge with the old value.
        if (full && written < 0) {
            if (r.vfDest && free(acc, 0, 1u << USAGE_BIT_ACC))
                written = acc;
            else if (r.vfSrc0 && free(read0, 1, 1u << r.vfSrc0))
                written = read0;
            else if (r.vfSrc1 && free(read1, 1, 1u << r.vfSrc1))
                written = read1;
            if (written >= 0) {
                XmmSlot& s = xmmSlots[written];
                s.inuse = 1;
                s.reg = r.vfDest ? r.vfDest : 0;
                s.type = r.vfDest ? xmmTypeVF : xmmTypeVuAcc;
                s.vu = u8(svuCurrentUnit);
                s.mode = 0;
            }
        }
        // Either the write is partial or no source was free, so the destination gets a register by
        // the ordinary grab.
        if (written < 0) written = r.vfDest ? grabXMMregVF(-1, r.vfDest, 0) : grabXMMregACC(-1, 0);
    }

    int temp = -1, extra0 = -1, extra1 = -1;
    auto take = [] { return grabScratchXMMreg(-1, xXmmFloat); };
    const bool wantsTemp = half == 1 || r.vfDest || r.vfSrc0 || r.vfSrc1 || writesAcc || readsVf0;
    if (wantsTemp) temp = take();
    // Both halves of a pair read the values from before the pair. If the upper half writes a
    // register the lower half reads, this extra register will carry the old value;
    // svuRecompileInstr fills it.
    if (half == 0 && upperWritten >= 0 && (upperWritten == read0 || upperWritten == read1)) flush = take();
    if (half == 1 && (r.viDest & (1u << USAGE_BIT_CLIP))) {
        extra0 = take();
        extra1 = take();
    }
    if (r.viDest & (1u << USAGE_BIT_P)) {
        extra0 = take();
        // A P op without VF operands has no temp of its own, so temp and extra0 then name the same
        // register.
        if (temp < 0) temp = extra0;
    }
    in->vfWrite[half] = s8(written);
    in->vfRead0[half] = s8(read0);
    in->vfRead1[half] = s8(read1);
    in->accReg[half] = s8(acc);
    in->flushReg[half] = s8(flush);
    // Packed one register per byte: temp, extra0, extra1, with bit 31 meaning no temp. Registers
    // 5, 6 and 7 give 0x00070605.
    in->freeRegs[half] = temp < 0 ? 0x80000000u : u32(temp);
    if (extra0 >= 0) in->freeRegs[half] |= u32(extra0) << 8;
    if (extra1 >= 0) in->freeRegs[half] |= u32(extra1) << 16;
    // Scratch registers last for one half only, so their slots are given back for the next choice.
    for (int t : {temp, extra0, extra1, flush})
        if (t >= 0 && xmmSlots[t].type == xmmTypeTemp) xmmSlots[t].inuse = 0;
    unmarkNeededXMMregs();
}
} // namespace

void svuAssignVfRegs(SvuBlock* block)
{
    // The mark stops the walk at loops and joins. It must be clear in the whole graph on entry,
    // and it stays set afterwards.
    if (block->type & svuVisited) return;
    // Slots start empty in each block, so no register assignment crosses a block edge. This is
    // also why recursing into the children at the end cannot disturb this block.
    std::memset(xmmSlots, 0, sizeof(xmmSlots));
    for (size_t i = 0; i < block->instrs.size(); ++i) {
        SvuInstr* in = block->instrs[i];
        if (in->IsPlaceholder()) continue;
        assignHalf(block, i, 1, -1);
        // The lower half must not reuse the register the upper half writes.
        assignHalf(block, i, 0, in->vfWrite[1] >= 0 ? in->vfWrite[1] : in->accReg[1]);
    }
    block->type |= svuVisited;
    for (SvuBlock* child : block->children)
        svuAssignVfRegs(child);
}

// ---------------------------------------------------------------------------------------
// Operand registers and addresses

u32 svuOpRegInfo(int half, SvuInstr* instr)
{
    // Redeems the numbers from assignHalf and packs them for the translator: S in bits 8 to 11, T
    // in 12 to 15, D in 16 to 19, ACC in 20 to 23, temp in 24 to 27. S=1, T=2, D=3 and temp=4 add
    // 0x04032100. It reads currentWord, so the caller must set that to this half's word first.
    const VuRegUsage& r = instr->regs[half];
    const bool readsAcc = (r.viSrc >> USAGE_BIT_ACC) & 1;
    const bool writesAcc = (r.viDest >> USAGE_BIT_ACC) & 1;
    const bool readsVf0 = (r.viSrc >> USAGE_BIT_VF00) & 1;
    u32 info = svuInfoBlockMode;
    int s = -1, t = -1, d = -1, a = -1;
    if (instr->vfRead0[half] >= 0)
        s = grabXMMregVF(instr->vfRead0[half], r.vfSrc0 ? r.vfSrc0 : 0, regModeRead);
    if (instr->vfRead1[half] >= 0)
        t = grabXMMregVF(instr->vfRead1[half], r.vfSrc1 ? r.vfSrc1 : 0, regModeRead);
    (void)readsVf0;
    if (readsAcc && instr->accReg[half] >= 0) a = grabXMMregACC(instr->accReg[half], regModeRead);
    if (instr->vfWrite[half] >= 0) {
        // A partial write also asks for the old value, since the fields outside the mask must
        // survive.
        const int mode = regModeWrite | (r.vfDestFields != 15 ? regModeRead : 0);
        if (r.vfDest)
            d = grabXMMregVF(instr->vfWrite[half], r.vfDest, mode);
        else if (writesAcc)
            a = grabXMMregACC(instr->vfWrite[half], mode);
    }
    const u32 code = vu().currentWord;
    if (s >= 0) info |= u32(s) << 8;
    if (t >= 0) info |= u32(t) << 12;
    if (d >= 0) {
        // An op that writes its Ft without a second read finds the destination in T.
        if (int((code >> 16) & 31) == r.vfDest && !r.vfSrc1)
            info = (info & ~0xf000u) | u32(d) << 12;
        else
            info |= u32(d) << 16;
    }
    if (a >= 0) info |= u32(a) << 20;
    const u32 free = instr->freeRegs[half];
    const int temp = (free & 0x80000000u) ? -1 : int(free & 15);
    const bool clipExtras = half == 1 && (r.viDest & (1u << USAGE_BIT_CLIP));
    const bool pExtra = (r.viDest & (1u << USAGE_BIT_P)) != 0;
    const int extra0 = clipExtras || pExtra ? int((free >> 8) & 15) : -1;
    const int extra1 = clipExtras ? int((free >> 16) & 15) : -1;
    if (temp >= 0) {
        grabScratchXMMreg(temp, xXmmFloat);
        info |= u32(temp) << 24;
    }
    // CLIP has no VF destination and a P op none either, so the D and ACC fields carry the extra
    // scratch registers instead.
    if (clipExtras)
        info = (info & ~0x00ff0000u) | u32(extra0) << 16 | u32(extra1) << 20;
    else if (pExtra)
        info = (info & ~0x000f0000u) | u32(extra0) << 16;
    // The scratch registers stay the translator's by number; their slots are free again.
    for (int x : {temp, extra0, extra1, int(instr->flushReg[half])}) {
        // A record without a flush register holds -1 here. When extra0 is the same as temp it was
        // grabbed above and must not be grabbed twice.
        if (x < 0 || x > 7) continue;
        if (x != temp && !(xmmSlots[x].inuse && xmmSlots[x].type == xmmTypeTemp))
            grabScratchXMMreg(x, xXmmFloat);
        if (xmmSlots[x].type == xmmTypeTemp) releaseXMMslot(x);
    }
    // Bits 16 and 17 are the status and MAC flags. The halves are joined, so either half's flag
    // write sets the mark for both translators.
    const u32 flags = (1u << 16) | (1u << 17);
    if ((instr->regs[0].viDest | instr->regs[1].viDest) & flags) info |= svuInfoFlags;
    return info;
}

u32 svuFlagAddr(int mode, int reg)
{
    // Tells a translator where a flag or VI value lives at this point of the block. For status,
    // MAC and clip, mode 2 is the latest writer's word, mode 1 the word readers should use, and
    // any other mode the current record's own word.
    SvuGenState& g = svuGen;
    switch (reg) {
    case REG_STATUS:
        return mode == 2 ? g.prevStatusWrite : mode == 1 ? g.statusRead : g.instr->statusAddr;
    case REG_MAC:
        return mode == 2 ? g.prevMacWrite : mode == 1 ? g.macRead : g.instr->macAddr;
    case REG_CLIP:
        return mode == 2 ? g.prevClipWrite : mode == 1 ? g.clipRead : g.instr->clipAddr;
    case REG_I:
        return g.prevIWrite;
    case REG_Q:
        if (mode == 1) return viAddr(REG_Q);
        // A write goes straight to Q when qWrite found that nothing needs the old value, otherwise
        // to the latch that svuFlushQP copies later.
        return g.qWritesVi ? viAddr(REG_Q) : addrOf(&vu().divResult);
    case REG_P:
        if (mode == 1) return viAddr(REG_P);
        return addrOf(&vu().efuResult);
    default:
        // The branch must test the value from before the preceding write, which svuRecompileInstr
        // saved in svuCachedVi.
        if (mode == 1 && g.instr && g.instr->regs[0].unit == UnitBranch && g.instr->cachedVi == reg)
            return addrOf(&svuCachedVi);
        return viAddr(reg);
    }
}

// ---------------------------------------------------------------------------------------
// Q and P

void svuFlushQP(int p, bool wait)
{
    // Moves a finished result from its latch to Q or P, and with wait set first advances time
    // until it is finished. needFlush bit 1 stands for Q and bit 2 for P; a clear bit means
    // nothing can be pending and no code is emitted.
    SvuGenState& g = svuGen;
    const u32 bit = p ? 2 : 1;
    if (!(g.needFlush & bit)) return;
    const s32 r = p ? g.recWriteP : g.recWriteQ;
    const s32 cycle = g.instr->cycle;
    // The due cycle is known from this block and not reached yet, so the reader correctly sees the
    // old value.
    if (!wait && cycle < r) return;
    s32* readyAt = p ? &svuPReadyAt : &svuQReadyAt;
    std::vector<u8*> toDone;
    // With no due cycle known in this block, a result may still be pending from an earlier one.
    // Only the ready time kept in memory can tell, so the decision moves to run time.
    if (r == 0) {
        xMovRegMem(eax, xMem32(readyAt));
        // The OR changes nothing but the CPU flags: a negative ready time means nothing is
        // pending, and the JS leaves.
        xAluRegReg(xOR, eax, eax);
        xEmitByte(0x0f);
        xEmitByte(0x88); // JS done
        xEmitDword(0);
        toDone.push_back(xEmitCursor);
        // svuRunCycles is advanced only at the end of a block, so the present time is svuRunCycles
        // plus cycle. Taking cycle off the ready time lets it be compared with svuRunCycles
        // directly.
        if (cycle != 0) xAluRegImm(xSUB, eax, cycle);
        xAluRegMem(xCMP, eax, xMem32(&svuRunCycles));
        if (!wait) {
            xEmitByte(0x0f);
            xEmitByte(0x8f); // JG done
            xEmitDword(0);
            toDone.push_back(xEmitCursor);
        } else {
            xEmitByte(0x7e); // JLE over
            xEmitByte(0);
            u8* over = xEmitCursor;
            // The stall is made by moving the clock. With a ready time of 107, cycle 3 and
            // svuRunCycles 100, eax is 104 and becomes the new svuRunCycles, so this record now
            // stands at 107.
            xMovMemReg(xMem32(&svuRunCycles), eax);
            over[-1] = u8(xEmitCursor - over);
        }
    } else if (wait && cycle < r) {
        xAluMemImm(xADD, xMem32(&svuRunCycles), r);
    }
    const u32 latch = p ? addrOf(&vu().efuResult) : (g.qWritesVi ? viAddr(REG_Q) : addrOf(&vu().divResult));
    xMovRegMem(eax, m32(latch));
    // The negative value marks the result as delivered, so later run-time tests skip the copy.
    xMovMemImm(xMem32(readyAt), s32(0x80000000));
    xMovMemReg(m32(viAddr(p ? REG_P : REG_Q)), eax);
    // Each entry points just past a rel32 jump, which is the point its displacement counts from,
    // and the field itself is the four bytes before it.
    for (u8* end : toDone) {
        const s32 rel = s32(xEmitCursor - end);
        std::memcpy(end - 4, &rel, 4);
    }
    bool clear = wait;
    // Without a wait, the run-time test may have found Q not ready, so the bit stays set and later
    // readers test again until cycle 12 of the block. For P only a wait clears it.
    if (!p && !wait) clear = (r == 0 && cycle >= 12) || (r > 0 && cycle >= r);
    if (clear) g.needFlush &= ~bit;
}

// ---------------------------------------------------------------------------------------
// Records

namespace
{
bool writesFlag(const SvuInstr* in, int bit)
{
    return ((in->regs[0].viDest | in->regs[1].viDest) >> bit) & 1;
}

// The record at pc of the block that holds it, and that block.
SvuInstr* recordAt(u32 pc, SvuBlock** holder)
{
    for (SvuBlock* block : svuBlocks)
        if (pc >= block->start && pc < block->end) {
            *holder = block;
            return svuInstrAt(block, pc);
        }
    *holder = nullptr;
    return nullptr;
}

void emitSkipUnlessLastBlock(u32 parentStart)
{
    // Emits only the compare. The JNE of copyIfLast must follow at once, before anything changes
    // the CPU flags.
    xAluMemImm(xCMP, xMem32(&svuLastBlockPc), s32(parentStart));
}

// Handles a record that stands for no instruction pair but says which pair wrote the flags that
// are visible from here on. It points the block's read addresses at the right word and, if the
// writer is in another block, emits code that brings the value over.
void placeholder(SvuInstr* instr)
{
    SvuGenState& g = svuGen;
    SvuBlock* block = g.block;
    const u32 parentPc = u32(instr->parentPc);
    // The writer counts as local only if it was already translated in this block; a later pc in
    // the same block means the value came round a loop. A parentPc of -1 fails the test too.
    const bool here = parentPc >= block->start && parentPc < svuCompilePc;
    SvuInstr* p = nullptr;
    s32 parentStart = -1;
    if (here) {
        p = svuInstrAt(block, parentPc);
    } else if (instr->parentPc != -1) {
        SvuBlock* holder = nullptr;
        p = recordAt(parentPc, &holder);
        // Only a direct parent can be recognised at run time, since svuLastBlockPc remembers just
        // the block that ran last.
        if (holder && std::find(block->parents.begin(), block->parents.end(), holder) != block->parents.end())
            parentStart = holder->start;
    }
    // Copies only if the compare before it matched. Where several such records name different
    // parents, just the one whose block ran last delivers its value. The skip is a one-byte jump,
    // so the copy must stay short.
    auto copyIfLast = [](u32 from, u32 to, bool clearSource) {
        xEmitByte(0x75); // JNE skip
        xEmitByte(0);
        u8* skip = xEmitCursor;
        xMovRegMem(eax, m32(from));
        if (clearSource) xMovMemImm(m32(from), 0);
        xMovMemReg(m32(to), eax);
        skip[-1] = u8(xEmitCursor - skip);
    };
    if (instr->type & svuClipWrite) {
        if (here) {
            g.clipRead = p ? p->clipAddr : 0;
            if (!g.clipRead) {
                MainConsole.WriteLine("super ClipRead allocation error!");
                g.clipRead = viAddr(REG_CLIP);
            }
        } else if (svuGen.config.fixes.VuClipFlagHack || !p) {
            g.clipRead = viAddr(REG_CLIP);
        } else if (parentStart >= 0) {
            // The parent may not have been translated yet. Giving its record a word now makes both
            // sides agree, because svuRecompileInstr keeps an address that is already set.
            if (!p->clipAddr) p->clipAddr = addrOf(svuStaticWord());
            if (!g.clipRead) g.clipRead = viAddr(REG_CLIP);
            emitSkipUnlessLastBlock(u32(parentStart));
            copyIfLast(p->clipAddr, g.clipRead, false);
        }
    }
    if (block->type & svuFlagSensitive) {
        struct Flag {
            u16 type;
            u32 SvuInstr::*addr;
            u32 SvuGenState::*read;
            int reg;
            const char* message;
        };
        const Flag flags[] = {{svuStatusWrite, &SvuInstr::statusAddr, &SvuGenState::statusRead, REG_STATUS,
                               "super StatusRead allocation error!"},
                              {svuMacWrite, &SvuInstr::macAddr, &SvuGenState::macRead, REG_MAC, nullptr}};
        for (const Flag& f : flags) {
            if (!(instr->type & f.type)) continue;
            u32& read = g.*f.read;
            if (here) {
                read = p ? p->*f.addr : 0;
                if (!read) {
                    if (f.message) MainConsole.WriteLine(f.message);
                    read = viAddr(f.reg);
                }
            } else if (!p) {
                read = viAddr(f.reg);
            } else {
                if (!(p->*f.addr)) p->*f.addr = addrOf(svuStaticWord());
                if (parentStart >= 0) {
                    if (!read) read = viAddr(f.reg);
                    emitSkipUnlessLastBlock(u32(parentStart));
                    copyIfLast(p->*f.addr, read, true);
                } else {
                    // The writer's block is not a direct parent, so no run-time test is possible
                    // and the value is moved into a fresh word of this placeholder. These are the
                    // two words svuStaticNeed counts for it.
                    const u32 w = addrOf(svuStaticWord());
                    xMovRegMem(eax, m32(p->*f.addr));
                    xMovMemReg(m32(w), eax);
                    xMovMemImm(m32(p->*f.addr), 0);
                    read = w;
                }
            }
        }
    } else if (p && !here) {
        if (p->statusAddr) xMovMemImm(m32(p->statusAddr), 0);
        if (p->macAddr) xMovMemImm(m32(p->macAddr), 0);
    }
}

void raiseOnBit(u32 fbrstBit, u32 statBit)
{
    // VU0's registers hold the control and status bits of both units, with unit 1 eight bits
    // higher. For unit 1, 0x004 is tested as 0x400 and 0x002 is set as 0x200.
    const int unit = svuCurrentUnit;
    xTestMemImm(xMem32(&VU0.VI[REG_FBRST]), s32(unit ? fbrstBit << 8 : fbrstBit));
    xEmitByte(0x74); // JZ skip
    xEmitByte(0);
    u8* skip = xEmitCursor;
    xAluMemImm(xOR, xMem32(&VU0.VI[REG_VPU_STAT]), s32(unit ? statBit << 8 : statBit));
    xMovRegImm(ecx, unit ? 7 : 6);
    xCallTo(reinterpret_cast<const void*>(&svuRaiseIrq));
    skip[-1] = u8(xEmitCursor - skip);
}

void markJumpAndKickNeeded()
{
    // Translators grab registers of their own; the marks keep them from taking the ones that hold
    // a pending jump target or transfer address.
    if (svuGen.jumpReg > 0) markNeededX86reg(0, x86TypeSvuJump);
    if (svuGen.kickReg > 0) markNeededX86reg(0, x86TypeSvuKick);
}

void unmarkAll()
{
    unmarkNeededXMMregs();
    unmarkNeededX86regs();
}

// WAITQ or WAITP by their opcode bits: the fields they do not use may hold anything.
bool lowerIsWait(u32 lower, bool p)
{
    return (lower & 0xfe0007ffu) == (p ? 0x800007bfu : 0x800003bfu);
}

void qWrite(SvuInstr* instr)
{
    // Prepares a Q-writing op before its translator runs: delivers an older result still in the
    // latch, sets the new ready time and decides where the new result goes.
    SvuGenState& g = svuGen;
    SvuBlock* block = g.block;
    // a: does a later reader in this block need the latch?
    bool latched = true;
    auto it = std::find(block->instrs.begin(), block->instrs.end(), instr);
    // Whichever comes first decides. A reader before the next Q write, WAITQ or matching
    // placeholder must still see the old Q, so the result is latched; reaching the end of the
    // block also keeps it latched.
    for (++it; it != block->instrs.end(); ++it) {
        const SvuInstr* x = *it;
        const bool stop = x->IsPlaceholder()
                              ? (x->type & svuQWrite) && u32(x->parentPc) == instr->pc
                              : (x->regs[0].viDest & (1u << 22)) || lowerIsWait(wordAt(x->pc), false);
        if (stop) {
            latched = false;
            break;
        }
        if (x->type & svuReadsQ) break;
    }
    const bool readsQ = instr->type & svuReadsQ;
    int r = -1;
    if (latched) r = grabX86reg(-1, x86TypeTemp, 0, regModeWrite);
    // The new result would overwrite a pending older one in divResult. An op that reads Q itself
    // was already flushed with a wait in svuRecompileInstr, so only the others need this delivery.
    if (!readsQ && g.recWriteQ == 0) xMovRegMem(eax, xMem32(&svuQReadyAt));
    if (latched) xMovRegMem(xHostReg32(r), xMem32(&svuRunCycles));
    if (!readsQ) {
        if (g.recWriteQ == 0) {
            xAluRegReg(xOR, eax, eax);
            xEmitByte(0x78); // JS skip
            xEmitByte(0);
            u8* skip = xEmitCursor;
            xMovRegMem(eax, xMem32(&vu().divResult));
            xMovMemReg(m32(viAddr(REG_Q)), eax);
            skip[-1] = u8(xEmitCursor - skip);
        } else if (g.needFlush & 1) {
            xMovRegMem(eax, xMem32(&vu().divResult));
            xMovMemReg(m32(viAddr(REG_Q)), eax);
            g.needFlush &= ~1u;
        }
    }
    // Due time counted from the start of the block: an op at cycle 5 with a wait of 7 is due at
    // 12. At run time svuRunCycles is added, so with 100 there svuQReadyAt becomes 112.
    const s32 due = instr->qpWaitCycles + instr->cycle;
    if (latched) {
        xAluRegImm(xADD, xHostReg32(r), due);
        xMovMemReg(xMem32(&svuQReadyAt), xHostReg32(r));
        g.needFlush |= 1;
    } else {
        g.needFlush &= ~1u;
        // svuFlagAddr now sends the translator's result directly to Q. The ready time is made
        // negative so that run-time tests find nothing pending.
        g.qWritesVi = true;
        xMovMemImm(xMem32(&svuQReadyAt), s32(0x80000001));
    }
    g.recWriteQ = due;
    if (r >= 0) releaseX86slot(r);
}

void pWrite(SvuInstr* instr)
{
    // The same steps as qWrite, but without the search for readers: a P result always goes through
    // the latch.
    SvuGenState& g = svuGen;
    const bool readsP = instr->type & svuReadsP;
    const int r = grabX86reg(-1, x86TypeTemp, 0, regModeWrite);
    if (!readsP && g.recWriteP == 0) xMovRegMem(eax, xMem32(&svuPReadyAt));
    xMovRegMem(xHostReg32(r), xMem32(&svuRunCycles));
    if (!readsP) {
        if (g.recWriteP == 0) {
            xAluRegReg(xOR, eax, eax);
            xEmitByte(0x78);
            xEmitByte(0);
            u8* skip = xEmitCursor;
            xMovRegMem(eax, xMem32(&vu().efuResult));
            xMovMemReg(m32(viAddr(REG_P)), eax);
            skip[-1] = u8(xEmitCursor - skip);
        } else if (g.needFlush & 2) {
            xMovRegMem(eax, xMem32(&vu().efuResult));
            xMovMemReg(m32(viAddr(REG_P)), eax);
            g.needFlush &= ~2u;
        }
    }
    const s32 due = instr->qpWaitCycles + instr->cycle;
    xAluRegImm(xADD, xHostReg32(r), due);
    xMovMemReg(xMem32(&svuPReadyAt), xHostReg32(r));
    g.needFlush |= 2;
    g.recWriteP = due;
    releaseX86slot(r);
}

} // namespace

void svuRecompileInstr(SvuInstr* instr)
{
    SvuGenState& g = svuGen;
    VuCoreState& v = vu();
    g.qWritesVi = false;
    const u32 pc = svuCompilePc;
    const u32 lower = instr->IsPlaceholder() ? 0 : wordAt(pc);
    const u32 upper = instr->IsPlaceholder() ? 0 : wordAt(pc + 4);
    // Must come before everything else in the record, since the operands have to see the Q or P of
    // this cycle. An op that waits, or that writes the register again, has to let the earlier
    // result finish.
    if (instr->type & svuReadsQ)
        svuFlushQP(0, lowerIsWait(lower, false) || (instr->regs[0].viDest & (1u << 22)));
    if (instr->type & svuReadsP)
        svuFlushQP(1, lowerIsWait(lower, true) || (instr->regs[0].viDest & (1u << 23)));
    if (instr->IsPlaceholder()) {
        placeholder(instr);
        return;
    }
    // Advanced before translation, so from here on svuCompilePc names the next pair and this one
    // counts as done in placeholder.
    svuCompilePc = pc + 8;

    const bool status = writesFlag(instr, 16), mac = writesFlag(instr, 17), clip = writesFlag(instr, 18);
    if (status || mac) {
        // In a flag-sensitive block each writer keeps its own words, so a later reader can be
        // given the flags of one particular pair. Elsewhere writers share the word that readers
        // use.
        if (g.block->type & svuFlagSensitive) {
            if (!instr->macAddr) instr->macAddr = addrOf(svuStaticWord());
            if (!instr->statusAddr) instr->statusAddr = addrOf(svuStaticWord());
        } else {
            instr->macAddr = g.macRead;
            instr->statusAddr = g.statusRead;
        }
    }
    if (clip && !instr->clipAddr) instr->clipAddr = addrOf(svuStaticWord());
    if (svuCurrentUnit == 0 && (upper & (1u << 29))) xAluMemImm(xOR, xMem8(&VU0.modeFlags), VU_MBIT_SEEN);
    if (upper & (1u << 28)) raiseOnBit(0x004, 0x002);
    if (upper & (1u << 27)) raiseOnBit(0x008, 0x004);

    // With bit 31 set the lower word is a literal for I, not an instruction, so only the upper
    // half is translated.
    if (upper & (1u << 31)) {
        v.currentWord = upper;
        const u32 info = svuOpRegInfo(1, instr);
        markJumpAndKickNeeded();
        svuUpperTable[upper & 0x3f](v, info);
        g.prevIWrite = addrOf(v.microMem + (pc & (svuMemSize(svuCurrentUnit) - 1)));
        unmarkAll();
    } else {
        if (instr->regs[0].viDest & (1u << 22)) qWrite(instr);
        if (instr->regs[0].viDest & (1u << 23)) pWrite(instr);
        if (lowerIsWait(lower, false)) svuFlushQP(0, true);
        if (lowerIsWait(lower, true)) svuFlushQP(1, true);

        // 8: the upper half.
        const VuRegUsage& up = instr->regs[1];
        const VuRegUsage& lo = instr->regs[0];
        const int upWritten = instr->vfWrite[1];
        // Asked before svuOpRegInfo, which grabs the register for writing and would make the slot
        // look dirty in every case.
        const bool heldWritten = upWritten >= 0 && up.vfDest && xmmSlots[upWritten].inuse &&
                                 xmmSlots[upWritten].type == xmmTypeVF &&
                                 xmmSlots[upWritten].reg == up.vfDest &&
                                 (xmmSlots[upWritten].mode & regModeWrite);
        v.currentWord = upper;
        const u32 upInfo = svuOpRegInfo(1, instr);
        bool oldNeeded = false;
        if (up.vfDest && (lo.vfSrc0 == up.vfDest || lo.vfSrc1 == up.vfDest)) {
            // Memory is behind the register, so the old value is stored before the upper op
            // overwrites it. It is loaded again from there for the lower half.
            if (heldWritten) sseMem(0x29, upWritten, addrOf(&v.VF[up.vfDest]));
            oldNeeded = true;
        }
        markJumpAndKickNeeded();
        svuUpperTable[upper & 0x3f](v, upInfo);
        unmarkAll();
        // Only an upper op's own status: the pair's status mark also stands for FSSET in the lower
        // half, which keeps the low bits of the status from before the pair.
        if (status && svuUpperWritesFlags(upper)) g.prevStatusWrite = instr->statusAddr;

        // 9: the lower half.
        v.currentWord = lower;
        u32 info = svuOpRegInfo(0, instr);
        if (oldNeeded && instr->flushReg[0] >= 0) {
            const int f = instr->flushReg[0];
            sseMem(0x28, f, addrOf(&v.VF[up.vfDest]));
            // The operand fields that name the overwritten register are pointed at the copy. If
            // the upper op writes VF5 and the lower word has 5 in bits 11 to 15, S becomes the
            // flush register, and bits 16 to 20 do the same for T.
            if (int((lower >> 11) & 31) == up.vfDest) info = (info & ~0xf00u) | u32(f) << 8;
            if (int((lower >> 16) & 31) == up.vfDest) info = (info & ~0xf000u) | u32(f) << 12;
            xmmSlots[f].mode = 0x22;
        }
        if (up.unit == UnitFmac) info |= svuInfoUpperFmac;
        markJumpAndKickNeeded();
        // The lower op is about to change a VI register that a following branch must read
        // unchanged, so the old value is saved first.
        if (instr->type & svuBranchWriter) {
            const int r =
                grabX86reg(-1, x86TypeVI | (svuCurrentUnit ? x86TypeVU1 : 0), instr->cachedVi, regModeRead);
            xMovMemReg(xMem32(&svuCachedVi), xHostReg32(r));
        }
        svuLowerTable[lower >> 25](v, info);
    }
    unmarkAll();
    // Updated only after both halves, so that a lower op reading the clip or MAC flags gets those
    // from before this pair.
    if (clip) g.prevClipWrite = instr->clipAddr;
    if (status) g.prevStatusWrite = instr->statusAddr;
    if (mac) g.prevMacWrite = instr->macAddr;
}

// ---------------------------------------------------------------------------------------
// Blocks

void svuFlushDirtyXmm()
{
    for (int i = 0; i < 8; ++i) {
        XmmSlot& s = xmmSlots[i];
        if (!s.inuse || !(s.mode & regModeWrite)) continue;
        // A scratch register has no home in the unit, so its contents are dropped.
        if (s.type == xmmTypeTemp) {
            s.inuse = 0;
            continue;
        }
        const u32 home = s.type == xmmTypeVF ? addrOf(&vu().VF[s.reg]) : addrOf(&vu().ACC);
        if (s.mode & regModeVuXYZ) {
            sseMem(0x17, i, home + 8); // MOVHPS [home + 8], xmm
            sseMem(0xc6, i, home);     // SHUFPS xmm, [home], 0xC4
            xEmitByte(0xc4);
        } else if (s.mode & regModeVuXY) {
            // Only x and y are current in the register. Fetching z and w from memory makes it
            // whole, so that writing back all four fields does not damage them.
            sseMem(0x16, i, home + 8); // MOVHPS xmm, [home + 8]
        }
        s.mode &= ~(regModeVuXY | regModeVuXYZ);
        releaseXMMslot(i);
    }
}

void svuEmitEndOfRun(u32 tpc)
{
    // Registers are written back before TPC is stored and the code leaves, because the exit path
    // cannot know which slots this block was using. tpc is where a later run continues.
    releaseAllXmm();
    writeBackAllX86slots();
    xMovMemImm(m32(viAddr(REG_TPC)), s32(tpc));
    xJumpTo(xCondAlways, reinterpret_cast<const void*>(&svuExitProgram));
}

namespace
{
void jmpRel32Slot(SvuBlock* block, int index)
{
    xEmitByte(0xe9);
    xEmitDword(0);
    // The slot remembers the address of the displacement, and its top bit marks it as relative for
    // the linker in svuRecompileBlocks. Code addresses must therefore lie below 2 GB.
    block->jumpSlots[index] = addrOf(xEmitCursor - 4) | 0x80000000u;
}
} // namespace

void svuRecompileBlock(SvuBlock* block)
{
    if (block->type & svuVisited) return;
    checkRoom();
    // Fills up to a 16-byte boundary with INT3, which traps if it is ever run.
    while (addrOf(xEmitCursor) & 15)
        xEmitByte(0xcc);
    block->code = xEmitCursor;
    SvuGenState& g = svuGen;
    g = SvuGenState{};
    g.config = RecCompileConfig::From(coreConfig);
    g.block = block;
    g.statusRead = g.prevStatusWrite = viAddr(REG_STATUS);
    g.macRead = g.prevMacWrite = viAddr(REG_MAC);
    g.clipRead = g.prevClipWrite = viAddr(REG_CLIP);
    g.prevIWrite = viAddr(REG_I);
    svuCompilePc = block->start;
    svuBranchState = 0;
    std::memset(xmmSlots, 0, sizeof(xmmSlots));
    resetX86slots();

    for (SvuInstr* instr : block->instrs) {
        g.instr = instr;
        // An earlier record may have lost the register holding the jump target, so it is fetched
        // again and marked before the next record grabs anything.
        if (g.jumpReg > 0) {
            const X86Slot& s = x86Slots[g.jumpReg];
            if (!s.inuse || s.type != x86TypeSvuJump)
                g.jumpReg = grabX86reg(-1, x86TypeSvuJump, 0, regModeRead);
            markNeededX86reg(0, x86TypeSvuJump);
        }
        if (g.kickCountdown > 0 && g.kickReg > 0) markNeededX86reg(0, x86TypeSvuKick);
        svuRecompileInstr(instr);
        // The count includes the record that sets it: a 2 set during one record falls to 1 after
        // it and to 0 after the next, where the transfer is sent.
        if (g.kickCountdown > 0 && --g.kickCountdown == 0) svuEmitKick();
        checkRoom();
    }
    g.instr = nullptr;
    // A transfer still counting down when the block ends is sent here rather than lost.
    if (g.kickCountdown > 0) svuEmitKick();

    // 3: the last writers' flags become the unit's.
    const std::pair<u32, int> commits[] = {
        {g.prevClipWrite, REG_CLIP}, {g.prevStatusWrite, REG_STATUS}, {g.prevMacWrite, REG_MAC}};
    for (const auto& c : commits) {
        // Nothing to copy when no writer in this block moved the address away from the unit's
        // register.
        if (c.first == viAddr(c.second) || c.first == 0) continue;
        xMovRegMem(eax, m32(c.first));
        xMovMemReg(m32(viAddr(c.second)), eax);
    }
    // The literal is read now and built into the code as a constant, so the block is valid only
    // while that word of micro memory stays the same.
    if (g.prevIWrite != viAddr(REG_I)) {
        u32 value;
        std::memcpy(&value, reinterpret_cast<const void*>(uptr(g.prevIWrite)), 4);
        xMovMemImm(m32(viAddr(REG_I)), s32(value));
    }
    // Moves the time base past the block. The next block's cycles count from here, which is what
    // the ready times of Q and P are compared against.
    xAluMemImm(xADD, xMem32(&svuRunCycles), block->cycles);

    const u32 runningBit = svuCurrentUnit ? vpuStatVu1Running : vpuStatVu0Running;
    if (block->type & svuEndsWithE) {
        releaseAllXmm();
        writeBackAllX86slots();
        xAluMemImm(xAND, xMem32(&VU0.VI[REG_VPU_STAT]), s32(~runningBit));
        // Without a branch the program stops at the end of the block; otherwise TPC is left alone
        // here.
        if (svuBranchState == 0) xMovMemImm(m32(viAddr(REG_TPC)), block->end);
        xJumpTo(xCondAlways, reinterpret_cast<const void*>(&svuExitProgram));
    } else if ((block->type & svuCutBlock) && svuBranchState == 0) {
        // The running bit stays set, unlike after an E bit: the program has only been interrupted
        // and continues at the end of this block.
        svuEmitEndOfRun(block->end);
    } else {
        svuFlushDirtyXmm();
        if (g.jumpReg > 0) {
            // The target is used up by the jump below, so the write-back should not treat it as a
            // changed value. If its slot is already gone, the target is taken from svuJumpRegWord
            // instead.
            x86Slots[g.jumpReg].mode &= ~regModeWrite;
            if (svuBranchState == 1 && !x86Slots[g.jumpReg].inuse) g.jumpReg = -1;
        }
        writeBackAllX86slots();
        // Placeholders in the next block compare this with their parent's start to see whose flags
        // to take.
        xMovMemImm(xMem32(&svuLastBlockPc), block->start);
        switch (svuBranchState) {
        case 0:
        case 3:
            jmpRel32Slot(block, g.childJumpIndex);
            break;
        case 1:
            svuVu0CycleCheck(0);
            if (g.jumpReg > 0)
                xJmpReg(xHostReg32(g.jumpReg));
            else
                xCallJmpMem(true, xMem32(&svuJumpRegWord));
            break;
        case 4:
        case 0x10:
            // The target is known only at run time, so this value tells the linker to leave the
            // child's slot alone.
            if (svuBranchState == 4) block->jumpSlots[0] = 0xffffffffu;
            releaseAllXmm();
            writeBackAllX86slots();
            svuVu0CycleCheck(8);
            // Looks up the code for the target and returns its address in eax. Eight bytes of
            // arguments are still on the stack, the same 8 given to the cycle check, and they are
            // dropped before the jump.
            xCallTo(reinterpret_cast<const void*>(&svuGetProgram));
            xAluRegImm(xADD, esp, 8);
            xJmpReg(eax);
            break;
        case 0x13:
            // No lookup is made on this path, but its eight bytes are on the stack all the same
            // and must go before the jump.
            xAluRegImm(xADD, esp, 8);
            jmpRel32Slot(block, 0);
            break;
        default:
            // A jump register in a conditional branch's delay slot (0x11), or JALR after B
            // (0x07): no end handles it, so the run ends after the block.
            MainConsole.WriteError("Bad branch %x", svuBranchState);
            if (svuBranchState & (svuBranchJr | svuBranchJalr)) xAluRegImm(xADD, esp, 8);
            svuEmitEndOfRun(block->end);
            break;
        }
    }
    block->codeEnd = xEmitCursor;
    // Set before the children are visited, so a block that loops back to itself or to an ancestor
    // ends the recursion.
    block->type |= svuVisited;
    for (SvuBlock* child : block->children)
        svuRecompileBlock(child);
}

bool svuRecompileBlocks(SvuProgram& program)
{
    // Generates all blocks reachable from the front one, then links them. False means the cache
    // ran full: program.code is not set and what was emitted must not be used.
    SvuUnitTables& t = svuUnits[svuCurrentUnit];
    t.staticNext = t.staticArea;
    std::memset(xmmSlots, 0, sizeof(xmmSlots));
    xmmLruClock = 0;
    // The marks left by svuAssignVfRegs would otherwise make svuRecompileBlock return at once.
    for (SvuBlock* block : svuBlocks)
        block->type &= ~svuVisited;
    try {
        svuRecompileBlock(svuBlocks.front());
        const u32 runningBit = svuCurrentUnit ? vpuStatVu1Running : vpuStatVu0Running;
        // Linking waits until all blocks are generated, because a child's code address may not
        // exist yet when its parent's jump is emitted. Children and jump slots are matched by
        // order.
        for (SvuBlock* block : svuBlocks) {
            int i = 0;
            for (SvuBlock* child : block->children) {
                if (i >= 4) break;
                const u32 slot = block->jumpSlots[i];
                // Has to be tested before the top bit, which is set in this value as well.
                if (slot == 0xffffffffu) {
                    ++i;
                    continue;
                }
                if (slot == 0) {
                    if (child->type & svuEndsWithE) {
                        checkRoom();
                        xAluMemImm(xAND, xMem32(&VU0.VI[REG_VPU_STAT]), s32(~runningBit));
                        xMovMemImm(m32(viAddr(REG_TPC)), child->end);
                        xJumpTo(xCondAlways, reinterpret_cast<const void*>(&svuExitProgram));
                    }
                    continue;
                }
                if (slot & 0x80000000u) {
                    u8* at = reinterpret_cast<u8*>(uptr(slot & 0x7fffffffu));
                    // A relative jump counts from the end of its four-byte field. With the field
                    // at 0x1000 and the child's code at 0x1100 the displacement is 0xFC.
                    const s32 rel = s32(addrOf(child->code) - (addrOf(at) + 4));
                    std::memcpy(at, &rel, 4);
                } else {
                    // Without the top bit the slot is the address of a word that takes the child's
                    // absolute address.
                    const u32 target = addrOf(child->code);
                    std::memcpy(reinterpret_cast<void*>(uptr(slot)), &target, 4);
                }
                ++i;
            }
        }
        checkRoom();
    } catch (const SvuCacheFull&) {
        // The exception can come in the middle of a block, so the slots may still describe
        // registers of abandoned code and are emptied.
        resetX86slots();
        std::memset(xmmSlots, 0, sizeof(xmmSlots));
        return false;
    }
    program.code = svuBlocks.front()->code;
    return true;
}
