// Program discovery: every path from the start address is followed until it ends, reaches an
// address that is already part of the program, or leaves through a jump register. Each block's
// records carry their issue cycles; delayed flag and Q effects become placeholder records at the
// cycle where they take effect.
#include <algorithm>

#include "Utilities/Console.h"
#include "x86/sVU/SuperVu.h"

std::vector<SvuBlock*> svuBlocks;
u32 svuCompilePc;
int svuBranchState;

SvuBlock::~SvuBlock()
{
    for (SvuInstr* instr : instrs)
        delete instr;
}

void svuDeleteBlocks()
{
    for (SvuBlock* block : svuBlocks)
        delete block;
    svuBlocks.clear();
}

namespace
{
const u32 flagBits = 7u << 16;
const u32 qBit = 1u << 22;

VuCoreState& unitState()
{
    return *vuRecCurrentUnit;
}

u32 memSize()
{
    return svuMemSize(svuCurrentUnit);
}

SvuBlock*& blockAt(u32 pc)
{
    return svuUnits[svuCurrentUnit].blockByPc[(pc & (memSize() - 1)) / 8];
}

u32 lowerAt(u32 pc)
{
    u32 word;
    std::memcpy(&word, unitState().microMem + (pc & (memSize() - 1)), 4);
    return word;
}

u32 upperAt(u32 pc)
{
    return lowerAt(pc + 4);
}

bool isBranchOp(u32 op)
{
    return op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || op == 0x28 || op == 0x29 ||
           (op >= 0x2c && op <= 0x2f);
}

SvuInstr* placeholderFor(const SvuWriteback& wb, s32 cycle)
{
    SvuInstr* p = new SvuInstr;
    const u32 writes = wb.viWrite[0] | wb.viWrite[1];
    if (writes & qBit) p->type |= svuQWrite;
    if (writes & (1u << 16)) p->type |= svuStatusWrite;
    if (writes & (1u << 17)) p->type |= svuMacWrite;
    if (writes & (1u << 18)) p->type |= svuClipWrite;
    p->parentPc = wb.parentPc;
    p->cycle = cycle;
    p->regs[0].viDest = wb.viWrite[0];
    p->regs[1].viDest = wb.viWrite[1];
    p->regs[0].viSrc = wb.viRead[0];
    p->regs[1].viSrc = wb.viRead[1];
    return p;
}

SvuInstr* plainPlaceholder(s32 cycle)
{
    SvuInstr* p = new SvuInstr;
    p->type = svuPlain;
    p->cycle = cycle;
    return p;
}

void relink(SvuBlock* block)
{
    SvuInstr* prev = nullptr;
    for (SvuInstr* instr : block->instrs) {
        instr->prev = prev;
        prev = instr;
    }
}

void loadPipes(const SvuPipes& pipes)
{
    VuCoreState& vu = unitState();
    std::copy(std::begin(pipes.fmac), std::end(pipes.fmac), vu.fmacPipe);
    vu.fdivPipe = pipes.fdiv;
    vu.efuPipe = pipes.efu;
    std::copy(std::begin(pipes.ialu), std::end(pipes.ialu), vu.ialuPipe);
}

void sortByCycle(std::vector<SvuWriteback>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const SvuWriteback& a, const SvuWriteback& b) { return a.cycle < b.cycle; });
}

void addChild(u32 branchPc, SvuBlock* child)
{
    blockAt(branchPc)->children.push_back(child);
}
} // namespace

u32 svuPcOf(const SvuBlock* block, size_t index)
{
    u32 pc = block->start;
    for (size_t i = 0; i < index; ++i)
        if (!block->instrs[i]->IsPlaceholder()) pc += 8;
    return pc;
}

void svuAddWritebacks(SvuBlock* block, const std::vector<SvuWriteback>& writebacks)
{
    for (const SvuWriteback& wb : writebacks) {
        auto at = std::find_if(block->instrs.begin(), block->instrs.end(), [&](const SvuInstr* i) {
            return !i->IsPlaceholder() && i->cycle >= wb.cycle;
        });
        block->instrs.insert(at, placeholderFor(wb, svuAnalysisCycle));
    }
    relink(block);
}

SvuInstr* svuFindDelayWriter(SvuBlock* block, size_t branchIndex)
{
    SvuInstr* branch = block->instrs[branchIndex];
    const u32 branchReads = branch->regs[0].viSrc & 0xffff;
    SvuInstr* found = nullptr;
    int accepted = 0;
    size_t k = branchIndex;
    for (int i = 1; i <= 4 && k > 0; ++i) {
        SvuInstr* x = block->instrs[--k];
        if (i == 4 && diagConsoleEnabled)
            DiagConsole.WriteLine("supervu: cycle branch delay maximum (4) is reached");
        if (x->cycle + i != branch->cycle) break;
        if (x->regs[0].unit != UnitIalu && x->regs[0].unit != UnitFmac) break;
        const u32 writes = (x->regs[0].viDest | x->regs[1].viDest) & 0xffff;
        if (!(writes & branchReads)) break;
        if (i > 1) {
            const SvuInstr* first = block->instrs[branchIndex - 1];
            const u32 differ =
                ((first->regs[0].viSrc | first->regs[1].viSrc) ^ branch->regs[0].viSrc) & 0xffff;
            if (writes & differ) break;
        }
        if ((x->regs[0].viSrc | x->regs[1].viSrc) & flagBits) break;
        found = x;
        ++accepted;
    }
    if (found && accepted > 1 && diagConsoleEnabled)
        DiagConsole.WriteLine("supervu: %d cycle branch delay detected: %x %x", accepted, svuCompilePc,
                              svuProgramStartPc);
    return found;
}

SvuBlock* svuBuildBlock(SvuBlock* parent, u32 startPc, const SvuPipes& pipes)
{
    const u32 size = memSize();
    startPc &= size - 1;

    // 2: an existing block, perhaps entered in its middle.
    if (SvuBlock* b = blockAt(startPc)) {
        if (b->start == startPc) {
            svuAddWritebacks(b, pipes.writebacks);
            return b;
        }
        const u32 realCount = (startPc - b->start) / 8;
        size_t at = 0;
        u32 counted = 0;
        s32 remembered = 0;
        while (at < b->instrs.size() && counted < realCount) {
            if (!b->instrs[at]->IsPlaceholder()) {
                remembered = b->instrs[at]->cycle;
                ++counted;
            }
            ++at;
        }
        while (at < b->instrs.size() && b->instrs[at]->IsPlaceholder())
            ++at;
        const s32 c = at < b->instrs.size() ? b->instrs[at]->cycle : b->cycles;
        const s32 offset = parent == b ? c - remembered : 0;

        SvuBlock* n = new SvuBlock;
        svuBlocks.push_back(n);
        n->start = u16(startPc);
        n->end = b->end;
        n->cycles = b->cycles + offset - c;
        n->type = b->type;
        n->children = std::move(b->children);
        b->children.clear();
        n->instrs.assign(b->instrs.begin() + at, b->instrs.end());
        b->instrs.erase(b->instrs.begin() + at, b->instrs.end());
        for (u32 pc = startPc; pc < b->end; pc += 8)
            if (blockAt(pc) == b) blockAt(pc) = n;
        for (SvuInstr* instr : n->instrs)
            instr->cycle -= c;
        relink(n);
        relink(b);
        svuAddWritebacks(n, pipes.writebacks);
        b->children.push_back(n);
        b->type &= svuFlagSensitive;
        b->end = u16(startPc);
        b->cycles = c;
        return n;
    }

    // 3: a new block.
    SvuBlock* b = new SvuBlock;
    svuBlocks.push_back(b);
    b->start = u16(startPc);
    svuCompilePc = startPc;
    svuBranchState = 0;
    loadPipes(pipes);
    svuAnalysisCycle = 0;
    std::vector<SvuWriteback> pending = pipes.writebacks;

    // 4: a status-reading FSAND makes the later status writers of the block read the previous
    // status.
    int fullStatus = 0;
    {
        bool branchSeen = false;
        for (u32 pc = startPc;; pc += 8) {
            if (pc >= size) {
                MainConsole.WriteError("inf vu0 prog %x", startPc);
                break;
            }
            const bool stopAfter = branchSeen;
            const u32 upper = upperAt(pc), lower = lowerAt(pc);
            if (upper & (1u << 30)) branchSeen = true;
            if (!(upper & (1u << 31))) {
                const u32 op = lower >> 25;
                if (op == 0x16 && (lower & 0xc0)) fullStatus = 2;
                if (isBranchOp(op)) branchSeen = true;
            }
            if (stopAfter) break;
        }
    }

    // 5: the walk.
    bool flagSensitive = false;
    bool secondBranch = false;
    const u32 limit = svuCurrentUnit ? 0x799 : 0x201;
    for (u32 i = 0;; ++i) {
        if (svuCompilePc == size) {
            svuBranchState |= svuBranchEnd;
            break;
        }
        const bool delaySlot = svuBranchState != 0;
        if (!delaySlot && blockAt(svuCompilePc)) {
            b->children.push_back(blockAt(svuCompilePc));
            break;
        }
        if (!delaySlot) blockAt(svuCompilePc) = b;
        SvuInstr* instr = new SvuInstr;
        instr->pc = svuCompilePc;
        instr->prev = b->instrs.empty() ? nullptr : b->instrs.back();
        b->instrs.push_back(instr);
        svuAnalyzeOp(*instr);

        // e: a VI the branch reads but whose writer sits just before it.
        if (instr->regs[0].unit == UnitBranch && b->instrs.size() > 1) {
            if (SvuInstr* w = svuFindDelayWriter(b, b->instrs.size() - 1)) {
                w->type |= svuBranchWriter;
                const u32 both = (w->regs[0].viDest | w->regs[1].viDest) & instr->regs[0].viSrc & 0xffff;
                for (int r = 0; r < 16; ++r)
                    if (both & (1u << r)) {
                        w->cachedVi = s8(r);
                        break;
                    }
                instr->cachedVi = w->cachedVi;
            }
        }
        if (delaySlot) {
            if (instr->regs[0].unit == UnitBranch) secondBranch = true;
            instr->type |= svuDelaySlot;
        }

        // g: write-backs due now.
        for (size_t k = 0; k < pending.size();) {
            if (pending[k].cycle > instr->cycle) {
                ++k;
                continue;
            }
            b->instrs.insert(b->instrs.end() - 1, placeholderFor(pending[k], instr->cycle));
            pending.erase(pending.begin() + k);
        }
        relink(b);

        // h: flag write-backs.
        VuRegUsage& lo = instr->regs[0];
        VuRegUsage& up = instr->regs[1];
        u32 lw = lo.viDest & flagBits;
        u32 uw = up.viDest & flagBits;
        if (instr->macMark & svuMarkWrites) uw |= 1u << 17;
        if (instr->statusMark & svuMarkWrites) uw |= 1u << 16;
        if ((instr->statusMark & svuMarkReads) || (instr->macMark & svuMarkReads) || (lo.viSrc & (3u << 16)))
            flagSensitive = true;
        if (lw || uw) {
            SvuWriteback wb;
            if ((instr->statusMark & svuMarkWrites) && !(lo.viDest & (1u << 16)) && fullStatus != 0) {
                if (fullStatus == 1)
                    wb.viRead[1] = 1u << 16;
                else
                    --fullStatus;
            }
            wb.viRead[0] = lo.viSrc & flagBits;
            for (u32 bit : {1u << 16, 1u << 17}) {
                if ((lo.viSrc & bit) && (lo.viDest & bit)) lo.viSrc &= ~bit;
                if ((up.viSrc & bit) && (up.viDest & bit)) up.viSrc &= ~bit;
            }
            wb.viRead[0] = lo.viSrc & flagBits;
            wb.viRead[1] |= up.viSrc & flagBits;
            if (instr->macMark & svuMarkReads) wb.viRead[1] |= 1u << 17;
            if (instr->statusMark & svuMarkReads) wb.viRead[1] |= 1u << 16;
            lo.viDest &= ~flagBits;
            up.viDest &= ~flagBits;
            wb.viWrite[0] = lw;
            wb.viWrite[1] = uw;
            wb.parentPc = s32(instr->pc);
            wb.cycle = instr->cycle + 4;
            pending.push_back(wb);
        }

        // i: Q and P.
        if (instr->qMark & svuMarkReads) instr->type |= svuReadsQ;
        if (instr->pMark & svuMarkReads) instr->type |= svuReadsP;
        if (instr->qMark & svuMarkWrites) {
            instr->qpWaitCycles = u16(svuQWaits[instr->waitIndex & 1] + 1);
            SvuWriteback wb;
            wb.parentPc = s32(instr->pc);
            wb.cycle = instr->cycle + instr->qpWaitCycles;
            wb.viWrite[0] = qBit;
            pending.push_back(wb);
        }
        if (instr->pMark & svuMarkWrites)
            instr->qpWaitCycles = u16(svuPWaits[std::min<u16>(instr->waitIndex, 6)] + 1);

        if (delaySlot) break;
        if (i >= limit) {
            MainConsole.WriteError("VuRec base block doesn't terminate!");
            // Nothing follows the cut: the run ends there and goes on from its end next time.
            b->type |= svuCutBlock;
            svuBranchState = 0;
            b->end = u16(svuCompilePc);
            b->cycles = svuAnalysisCycle;
            if (flagSensitive) b->type |= svuFlagSensitive;
            sortByCycle(pending);
            for (const SvuWriteback& wb : pending)
                if (!(wb.viWrite[0] & qBit)) b->instrs.push_back(placeholderFor(wb, svuAnalysisCycle));
            b->instrs.push_back(plainPlaceholder(svuAnalysisCycle));
            relink(b);
            return blockAt(startPc);
        }
    }

    // 6: close the block.
    b->end = u16(svuCompilePc);
    b->cycles = svuAnalysisCycle;
    if (flagSensitive) b->type |= svuFlagSensitive;

    // 7
    if (svuBranchState == 0 || (svuBranchState & svuBranchEnd)) {
        sortByCycle(pending);
        for (const SvuWriteback& wb : pending)
            if (!(wb.viWrite[0] & qBit)) b->instrs.push_back(placeholderFor(wb, svuAnalysisCycle));
        pending.clear();
        relink(b);
    }
    // 8
    if (svuBranchState == 0) return blockAt(startPc);
    // 9
    if (svuBranchState & svuBranchEnd) {
        b->type |= svuEndsProgram | svuEndsWithE;
        b->instrs.push_back(plainPlaceholder(svuAnalysisCycle));
        relink(b);
        return blockAt(startPc);
    }

    // 10: a branch.
    const u32 branchPc = svuCompilePc - 16;
    const u32 branchWord = lowerAt(branchPc);
    const u32 delayWord = lowerAt(branchPc + 8);
    const s32 offset = s32(branchWord << 21) >> 21;
    const u32 target = ((svuCompilePc + u32(offset) * 8) & (size - 1)) - 8;
    SvuPipes childPipes;
    {
        VuCoreState& vu = unitState();
        std::copy(std::begin(vu.fmacPipe), std::end(vu.fmacPipe), childPipes.fmac);
        childPipes.fdiv = vu.fdivPipe;
        childPipes.efu = vu.efuPipe;
        std::copy(std::begin(vu.ialuPipe), std::end(vu.ialuPipe), childPipes.ialu);
        for (VuFmacSlot& s : childPipes.fmac)
            s.issueCycle -= u32(svuAnalysisCycle);
        childPipes.fdiv.issueCycle -= u32(svuAnalysisCycle);
        childPipes.efu.issueCycle -= u32(svuAnalysisCycle);
        for (VuIaluSlot& s : childPipes.ialu)
            s.issueCycle -= u32(svuAnalysisCycle);
    }
    const u32 op = branchWord >> 25;
    sortByCycle(pending);
    bool moved = false;
    for (const SvuWriteback& wb : pending) {
        if (wb.viWrite[0] & qBit) continue;
        if (wb.cycle < svuAnalysisCycle || op == 0x24 || op == 0x25) {
            b->instrs.push_back(placeholderFor(wb, svuAnalysisCycle));
        } else {
            SvuWriteback m = wb;
            m.cycle -= svuAnalysisCycle;
            childPipes.writebacks.push_back(m);
            moved = true;
        }
    }
    pending.clear();
    if (moved) b->type |= svuFlagSensitive;
    relink(b);

    // 11: children.
    const u32 fallThrough = svuCompilePc;
    const u32 delayOp = delayWord >> 25;
    const bool delayIsBranch = secondBranch;
    switch (op) {
    case 0x20:
    case 0x21:
        addChild(branchPc, svuBuildBlock(b, target, childPipes));
        break;
    case 0x24:
        b->type |= svuEndsProgram;
        b->instrs.push_back(plainPlaceholder(svuAnalysisCycle));
        relink(b);
        break;
    case 0x25:
        b->instrs.push_back(plainPlaceholder(svuAnalysisCycle));
        relink(b);
        addChild(branchPc, svuBuildBlock(b, fallThrough, childPipes));
        break;
    default: // the six conditional branches
        addChild(branchPc, svuBuildBlock(b, target, childPipes));
        if (!(delayIsBranch && (delayOp == 0x20 || delayOp == 0x21)))
            addChild(branchPc, svuBuildBlock(b, fallThrough, childPipes));
        break;
    }

    // 12: a branch in the delay slot of a conditional branch.
    if (delayIsBranch && op >= 0x28) {
        svuCompilePc = fallThrough;
        const s32 offset2 = s32(delayWord << 21) >> 21;
        const u32 target2 = (fallThrough + u32(offset2) * 8) & (size - 1);
        if (delayOp == 0x20 || delayOp == 0x21 || delayOp >= 0x28)
            addChild(branchPc, svuBuildBlock(blockAt(branchPc), target2, childPipes));
        else if (delayOp == 0x24)
            MainConsole.WriteError("svurec bad jr jump!");
        else if (delayOp == 0x25)
            MainConsole.WriteError("svurec bad jalr jump!");
    }
    return blockAt(startPc);
}
