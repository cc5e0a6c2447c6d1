// Program discovery: every path from the start address is followed until it ends, reaches an
// address that is already part of the program, or leaves through a jump register. Each block's
// records carry their issue cycles; delayed flag and Q effects become placeholder records at the
// cycle where they take effect.
#include <algorithm>

#include "Utilities/Console.h"
#include "core/vu/VuStep.h"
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

// A new block's walk is cut after the pair with this index (its 514th pair on VU0, its 1946th on
// VU1). VU0's bound lies past its 512 pairs, so there the end of micro memory ends a walk first.
const u32 blockPairLimit[2] = {0x201, 0x799};
// A flag result becomes visible this many cycles after its instruction issues.
const s32 flagWritebackDelay = 4;
// A status-reading FSAND starts this countdown: the block's first status writer after it counts
// down, the second and later read the previous status.
const int fsandStatusCountdown = 2;

// Lower opcodes (bits 25-31) the builder tells apart.
enum : u32 {
    opFsand = 0x16,
    opB = 0x20,
    opBal = 0x21,
    opJr = 0x24,
    opJalr = 0x25,
    opIbeq = 0x28, // the first of the conditional branches
    opIbne = 0x29,
    opIbltz = 0x2c,
    opIbgez = 0x2f, // the last
};

bool isBranchOp(u32 op)
{
    return op == opB || op == opBal || op == opJr || op == opJalr || op == opIbeq || op == opIbne ||
           (op >= opIbltz && op <= opIbgez);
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

namespace
{
bool isUnconditional(u32 op)
{
    return op == opB || op == opBal;
}

// What the walk over a new block's pairs carries from pair to pair.
struct BlockWalk {
    SvuBlock* block = nullptr;
    std::vector<SvuWriteback> pending; // delayed effects not yet placed
    int fullStatus = 0;                // the FSAND countdown
    bool flagSensitive = false;
    bool secondBranch = false; // the delay slot holds a branch too
    bool cut = false;          // the length limit ended the walk
};

// Moves b's part from startPc on into a new block, which it returns; b keeps the part before
// and falls into the new one.
SvuBlock* splitBlock(SvuBlock* b, SvuBlock* parent, u32 startPc)
{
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
    // A branch back into its own block keeps the cycles between the split point and the pair
    // before it.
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
    b->children.push_back(n);
    b->type &= svuFlagSensitive;
    b->end = u16(startPc);
    b->cycles = c;
    return n;
}

// The block of b that starts at startPc, splitting b when startPc lies in its middle; the
// write-backs that flow in are placed in it.
SvuBlock* enterExistingBlock(SvuBlock* b, SvuBlock* parent, u32 startPc, const SvuPipes& pipes)
{
    SvuBlock* entered = b->start == startPc ? b : splitBlock(b, parent, startPc);
    svuAddWritebacks(entered, pipes.writebacks);
    return entered;
}

// The FSAND countdown for a block at startPc: set by a status-reading FSAND before the block's
// branch and its delay slot.
int scanForFullStatus(u32 startPc)
{
    const u32 size = memSize();
    int fullStatus = 0;
    bool branchSeen = false;
    for (u32 pc = startPc;; pc += 8) {
        if (pc >= size) {
            MainConsole.WriteError("inf vu0 prog %x", startPc);
            break;
        }
        const bool stopAfter = branchSeen;
        const u32 upper = upperAt(pc), lower = lowerAt(pc);
        if (upper & vuEBit) branchSeen = true;
        if (!(upper & vuIBit)) {
            const u32 op = lower >> 25;
            if (op == opFsand && (lower & 0xc0)) fullStatus = fsandStatusCountdown;
            if (isBranchOp(op)) branchSeen = true;
        }
        if (stopAfter) break;
    }
    return fullStatus;
}

// A new block at startPc, with the pipelines and the write-backs that flow in.
BlockWalk beginBlock(u32 startPc, const SvuPipes& pipes)
{
    BlockWalk w;
    w.block = new SvuBlock;
    svuBlocks.push_back(w.block);
    w.block->start = u16(startPc);
    svuCompilePc = startPc;
    svuBranchState = 0;
    loadPipes(pipes);
    svuAnalysisCycle = 0;
    w.pending = pipes.writebacks;
    w.fullStatus = scanForFullStatus(startPc);
    return w;
}

// Appends the record of the pair at the compile pc and analyses it.
SvuInstr* appendPair(SvuBlock* b, bool delaySlot)
{
    if (!delaySlot) blockAt(svuCompilePc) = b;
    SvuInstr* instr = new SvuInstr;
    instr->pc = svuCompilePc;
    instr->prev = b->instrs.empty() ? nullptr : b->instrs.back();
    b->instrs.push_back(instr);
    svuAnalyzeOp(*instr);
    return instr;
}

// A VI that the branch reads but whose writer sits just before it: the writer saves the value
// from before its write for the branch.
void cacheBranchVi(SvuBlock* b, SvuInstr* branch)
{
    if (branch->regs[0].unit != UnitBranch || b->instrs.size() <= 1) return;
    SvuInstr* w = svuFindDelayWriter(b, b->instrs.size() - 1);
    if (!w) return;
    w->type |= svuBranchWriter;
    const u32 both = (w->regs[0].viDest | w->regs[1].viDest) & branch->regs[0].viSrc & 0xffff;
    for (int r = 0; r < 16; ++r)
        if (both & (1u << r)) {
            w->cachedVi = s8(r);
            break;
        }
    branch->cachedVi = w->cachedVi;
}

// Pending write-backs due by instr's issue become placeholders just before it.
void placeDueWritebacks(BlockWalk& w, SvuInstr* instr)
{
    SvuBlock* b = w.block;
    for (size_t k = 0; k < w.pending.size();) {
        if (w.pending[k].cycle > instr->cycle) {
            ++k;
            continue;
        }
        b->instrs.insert(b->instrs.end() - 1, placeholderFor(w.pending[k], instr->cycle));
        w.pending.erase(w.pending.begin() + k);
    }
    relink(b);
}

// instr's flag writes move into a write-back that takes effect after the flag delay.
void queueFlagWriteback(BlockWalk& w, SvuInstr* instr)
{
    VuRegUsage& lo = instr->regs[0];
    VuRegUsage& up = instr->regs[1];
    u32 lw = lo.viDest & flagBits;
    u32 uw = up.viDest & flagBits;
    if (instr->macMark & svuMarkWrites) uw |= 1u << 17;
    if (instr->statusMark & svuMarkWrites) uw |= 1u << 16;
    if ((instr->statusMark & svuMarkReads) || (instr->macMark & svuMarkReads) || (lo.viSrc & (3u << 16)))
        w.flagSensitive = true;
    if (!lw && !uw) return;
    SvuWriteback wb;
    if ((instr->statusMark & svuMarkWrites) && !(lo.viDest & (1u << 16)) && w.fullStatus != 0) {
        if (w.fullStatus == 1)
            wb.viRead[1] = 1u << 16;
        else
            --w.fullStatus;
    }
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
    wb.cycle = instr->cycle + flagWritebackDelay;
    w.pending.push_back(wb);
}

// Marks instr's Q and P reads, times its Q or P result and queues a Q result's write-back.
void markQAndP(BlockWalk& w, SvuInstr* instr)
{
    if (instr->qMark & svuMarkReads) instr->type |= svuReadsQ;
    if (instr->pMark & svuMarkReads) instr->type |= svuReadsP;
    if (instr->qMark & svuMarkWrites) {
        instr->qpWaitCycles = u16(svuQWaits[instr->waitIndex & 1] + 1);
        SvuWriteback wb;
        wb.parentPc = s32(instr->pc);
        wb.cycle = instr->cycle + instr->qpWaitCycles;
        wb.viWrite[0] = qBit;
        w.pending.push_back(wb);
    }
    if (instr->pMark & svuMarkWrites)
        instr->qpWaitCycles = u16(svuPWaits[std::min<u16>(instr->waitIndex, 6)] + 1);
}

// Analyses pairs from the block start until the block's branch and delay slot, the end of micro
// memory, a pair that already belongs to a block (which the block falls into) or the length
// limit.
void walkPairs(BlockWalk& w)
{
    SvuBlock* b = w.block;
    const u32 limit = blockPairLimit[svuCurrentUnit];
    for (u32 i = 0;; ++i) {
        if (svuCompilePc == memSize()) {
            svuBranchState |= svuBranchEnd;
            return;
        }
        const bool delaySlot = svuBranchState != 0;
        if (!delaySlot && blockAt(svuCompilePc)) {
            b->children.push_back(blockAt(svuCompilePc));
            return;
        }
        SvuInstr* instr = appendPair(b, delaySlot);
        cacheBranchVi(b, instr);
        if (delaySlot) {
            if (instr->regs[0].unit == UnitBranch) w.secondBranch = true;
            instr->type |= svuDelaySlot;
        }
        placeDueWritebacks(w, instr);
        queueFlagWriteback(w, instr);
        markQAndP(w, instr);

        if (delaySlot) return;
        if (i >= limit) {
            MainConsole.WriteError("VuRec base block doesn't terminate!");
            // Nothing follows the cut: the run ends there and goes on from its end next time.
            b->type |= svuCutBlock;
            svuBranchState = 0;
            w.cut = true;
            return;
        }
    }
}

// Write-backs still pending become placeholders at the block's end; Q results not yet due are
// dropped (generation times Q at run time).
void placePendingAtEnd(BlockWalk& w)
{
    sortByCycle(w.pending);
    for (const SvuWriteback& wb : w.pending)
        if (!(wb.viWrite[0] & qBit)) w.block->instrs.push_back(placeholderFor(wb, svuAnalysisCycle));
    w.pending.clear();
    relink(w.block);
}

void closeBlock(BlockWalk& w)
{
    SvuBlock* b = w.block;
    b->end = u16(svuCompilePc);
    b->cycles = svuAnalysisCycle;
    if (w.flagSensitive) b->type |= svuFlagSensitive;
    if (svuBranchState == 0 || (svuBranchState & svuBranchEnd)) placePendingAtEnd(w);
}

void appendPlainPlaceholder(SvuBlock* b)
{
    b->instrs.push_back(plainPlaceholder(svuAnalysisCycle));
    relink(b);
}

// The pipelines as the blocks after the branch see them, start cycles from their start; the
// pending flag write-backs due after the block's end go along (none past a jump register), the
// others become placeholders at its end.
SvuPipes pipesForChildren(BlockWalk& w, u32 op)
{
    SvuPipes childPipes;
    const VuCoreState& vu = unitState();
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

    SvuBlock* b = w.block;
    sortByCycle(w.pending);
    bool moved = false;
    for (const SvuWriteback& wb : w.pending) {
        if (wb.viWrite[0] & qBit) continue;
        if (wb.cycle < svuAnalysisCycle || op == opJr || op == opJalr) {
            b->instrs.push_back(placeholderFor(wb, svuAnalysisCycle));
        } else {
            SvuWriteback m = wb;
            m.cycle -= svuAnalysisCycle;
            childPipes.writebacks.push_back(m);
            moved = true;
        }
    }
    w.pending.clear();
    if (moved) b->type |= svuFlagSensitive;
    relink(b);
    return childPipes;
}

// The blocks the branch at branchPc and its delay slot lead to. A recursive build may split the
// block, so children go to the block that holds the branch by then.
void buildChildren(BlockWalk& w, u32 branchPc, const SvuPipes& childPipes)
{
    SvuBlock* b = w.block;
    const u32 size = memSize();
    const u32 branchWord = lowerAt(branchPc);
    const u32 delayWord = lowerAt(branchPc + 8);
    const u32 op = branchWord >> 25;
    const u32 delayOp = delayWord >> 25;
    const u32 fallThrough = svuCompilePc;
    const u32 target = ((fallThrough + u32(svuBranchOffset(branchWord)) * 8) & (size - 1)) - 8;
    switch (op) {
    case opB:
    case opBal:
        addChild(branchPc, svuBuildBlock(b, target, childPipes));
        break;
    case opJr:
        b->type |= svuEndsProgram;
        appendPlainPlaceholder(b);
        break;
    case opJalr:
        appendPlainPlaceholder(b);
        addChild(branchPc, svuBuildBlock(b, fallThrough, childPipes));
        break;
    default: // the six conditional branches
        addChild(branchPc, svuBuildBlock(b, target, childPipes));
        if (!(w.secondBranch && isUnconditional(delayOp)))
            addChild(branchPc, svuBuildBlock(b, fallThrough, childPipes));
        break;
    }

    // A branch in the delay slot of a conditional branch.
    if (!w.secondBranch || op < opIbeq) return;
    svuCompilePc = fallThrough;
    const u32 target2 = (fallThrough + u32(svuBranchOffset(delayWord)) * 8) & (size - 1);
    if (isUnconditional(delayOp) || delayOp >= opIbeq)
        addChild(branchPc, svuBuildBlock(blockAt(branchPc), target2, childPipes));
    else if (delayOp == opJr)
        MainConsole.WriteError("svurec bad jr jump!");
    else if (delayOp == opJalr)
        MainConsole.WriteError("svurec bad jalr jump!");
}
} // namespace

SvuBlock* svuBuildBlock(SvuBlock* parent, u32 startPc, const SvuPipes& pipes)
{
    startPc &= memSize() - 1;
    if (SvuBlock* b = blockAt(startPc)) return enterExistingBlock(b, parent, startPc, pipes);

    BlockWalk w = beginBlock(startPc, pipes);
    walkPairs(w);
    closeBlock(w);
    if (svuBranchState == 0) {
        // Falls into the block the walk met, or was cut.
        if (w.cut) appendPlainPlaceholder(w.block);
    } else if (svuBranchState & svuBranchEnd) {
        w.block->type |= svuEndsProgram | svuEndsWithE;
        appendPlainPlaceholder(w.block);
    } else {
        // The branch is the pair before the delay slot, which the walk ended after.
        const u32 branchPc = svuCompilePc - 16;
        const SvuPipes childPipes = pipesForChildren(w, lowerAt(branchPc) >> 25);
        buildChildren(w, branchPc, childPipes);
    }
    return blockAt(startPc);
}
