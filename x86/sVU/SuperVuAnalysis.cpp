// Per-pair analysis with the VU pipelines modelled at build time (every record carries the cycle
// at which it issues, stalls included), liveness over the block graph, and the trimming of flag
// write-backs nobody reads.
#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "x86/sVU/SuperVu.h"

// Times each instruction pair against the shared FMAC, FDIV, EFU and IALU pipelines, then works
// out which registers and flags are still needed. The block builder calls svuAnalyzeOp pair by
// pair in program order, as each call moves the compile pc and the clock on and leaves its results
// in the pipeline slots for the next. When the blocks are complete, svuInitLiveness turns their
// records into masks, svuLiveness spreads these over the block graph, and svuTrimFlagWrites
// removes what proves dead. Each of these three steps relies on the one before it.
s32 svuAnalysisCycle;
u32 svuProgramStartPc;

// Both wait tables are indexed by a record's waitIndex, and the block builder adds one to the
// entry: index 1 here gives 12 + 1 = 13 cycles.
const u16 svuQWaits[2] = {6, 12};
const u16 svuPWaits[7] = {53, 43, 28, 23, 17, 11, 10};

namespace
{
const u32 flagBits = 7u << 16;

VuCoreState& vu()
{
    return *vuRecCurrentUnit;
}

// The signed cast matters because child blocks inherit slots rebased to their own start. A write
// issued at 18 in a block that ends at 20 arrives as -2, so at cycle 1 its age is 3.
s32 since(u32 start)
{
    return svuAnalysisCycle - s32(start);
}

// plain: an entry is done once its length has passed; intermediate (after a stall): only once
// it has passed by more.
void retire(bool plain)
{
    // The end-of-pair call runs just before the clock steps, so an age equal to the length is
    // already enough for the next pair. After a stall the current pair is still being tested, and
    // an FMAC entry of age 3 can yet cost it one more cycle, so it must stay busy.
    auto done = [plain](u32 start, u32 length) {
        return plain ? since(start) >= s32(length) : since(start) > s32(length);
    };
    VuCoreState& v = vu();
    for (VuFmacSlot& s : v.fmacPipe)
        if (s.busy && done(s.issueCycle, s.latency)) s.busy = 0;
    if (v.fdivPipe.busy && done(v.fdivPipe.issueCycle, v.fdivPipe.latency)) v.fdivPipe.busy = 0;
    if (v.efuPipe.busy && done(v.efuPipe.issueCycle, v.efuPipe.latency)) v.efuPipe.busy = 0;
    for (VuIaluSlot& s : v.ialuPipe)
        if (s.busy && done(s.issueCycle, s.latency)) s.busy = 0;
}

// Moves the clock to the fourth cycle after a pending write that overlaps the fields read: written
// at 10 and read at 11, the reader issues at 14. The slot is released even when no stall was
// needed, and the closing retire frees whatever the stall has outlasted.
void fmacTest(int reg, u32 mask)
{
    for (VuFmacSlot& s : vu().fmacPipe) {
        if (!s.busy || s.vfReg != reg || !(s.vfFields & mask)) continue;
        s.busy = 0;
        if (since(s.issueCycle) < 4) svuAnalysisCycle = s32(s.issueCycle) + 4;
        break;
    }
    retire(false);
}

void ialuTest(int reg)
{
    for (VuIaluSlot& s : vu().ialuPipe) {
        if (!s.busy || s32(s.viReg) != reg) continue;
        s.busy = 0;
        // The value can be read one cycle after the latency has passed. With latency 1, a write at
        // 10 read at 11 has age 1 and need 2, so the clock moves to 12.
        const s32 need = s32(s.latency) + 1;
        if (since(s.issueCycle) < need) svuAnalysisCycle += need - since(s.issueCycle);
        break;
    }
    retire(false);
}

void vfTests(const VuRegUsage& r)
{
    if (r.vfSrc0) {
        // Two reads of one register are tested as a single read of the combined fields. Register
        // number 0 causes no test at all.
        if (r.vfSrc0 == r.vfSrc1) {
            fmacTest(r.vfSrc0, r.vfSrcFields0 | r.vfSrcFields1);
        } else {
            fmacTest(r.vfSrc0, r.vfSrcFields0);
            if (r.vfSrc1) fmacTest(r.vfSrc1, r.vfSrcFields1);
        }
    } else if (r.vfSrc1) {
        fmacTest(r.vfSrc1, r.vfSrcFields1);
    }
}

void ialuTests(const VuRegUsage& r)
{
    // VI0 never causes a stall, so its bit is masked off. The early return also keeps zero away
    // from the bit-scan builtins, whose result for it is undefined. Reads of 0x28 test VI3 and
    // VI5.
    const u32 reads = r.viSrc & 0xfffe;
    if (!reads) return;
    const int lowest = __builtin_ctz(reads);
    const int highest = 31 - __builtin_clz(r.viSrc & 0xffff);
    ialuTest(lowest);
    if (highest != lowest) ialuTest(highest);
}

// An op that writes no VF still takes a slot, but with field mask 0, so fmacTest can never match
// it. With all slots busy the write is only reported, and later readers will not stall on it.
void fmacEntry(const VuRegUsage& r)
{
    s32 reg = 0;
    u32 mask = 0;
    if (r.vfDest) {
        reg = r.vfDest;
        mask = r.vfDestFields;
    } else if (r.viDest & (1u << 18)) {
        reg = vuFmacClipOnly;
    }
    for (VuFmacSlot& s : vu().fmacPipe) {
        if (s.busy) continue;
        s = VuFmacSlot{1, reg, mask, u32(svuAnalysisCycle), 3, 0, 0, 0};
        return;
    }
    MainConsole.WriteError("*LUDRA*: error , out of fmacs");
}

void ialuEntry(const VuRegUsage& r)
{
    // Only the highest VI written gets a slot. Results with latency 0 and writes to VI0 need none,
    // since nobody has to wait for them.
    const u32 writes = r.viDest & 0xffff;
    if (!writes || r.latency == 0) return;
    const int reg = 31 - __builtin_clz(writes);
    if (reg == 0) return;
    for (VuIaluSlot& s : vu().ialuPipe) {
        if (s.busy) continue;
        s = VuIaluSlot{1, u32(reg), u32(svuAnalysisCycle), r.latency};
        return;
    }
    MainConsole.WriteError("*LUDRA*: error , out of ialus");
}

// Picks the svuPWaits entry from the low byte of the lower word: 0xfe gives index 1 and so 43
// cycles, and a byte not listed gives index 6 and 10 cycles.
u16 pWaitIndex(u32 lower)
{
    switch (lower & 0xff) {
    case 0xfd:
    case 0x7c:
    case 0x7d:
        return 0;
    case 0xfe:
        return 1;
    case 0xfc:
        return 2;
    case 0x3f:
        return 3;
    case 0x3e:
    case 0x3d:
    case 0xbd:
        return 4;
    case 0xbe:
    case 0xbc:
    case 0x7e:
        return 5;
    default:
        return 6;
    }
}

u32 wordAt(u32 pc)
{
    u32 word;
    // The mask wraps the address at the end of micro memory, which relies on the size being a
    // power of two.
    std::memcpy(&word, vu().microMem + (pc & (svuMemSize(svuCurrentUnit) - 1)), 4);
    return word;
}

void addMarks(SvuInstr& instr, const VuRegUsage& r)
{
    // Marks are OR-ed in because the upper half has already set its own in the same fields.
    auto mark = [&r](u8& m, u32 bit) {
        if (r.viSrc & (1u << bit)) m |= svuMarkReads;
        if (r.viDest & (1u << bit)) m |= svuMarkWrites;
    };
    mark(instr.statusMark, 16);
    mark(instr.macMark, 17);
    mark(instr.qMark, 22);
    mark(instr.pMark, 23);
}
} // namespace

// MAX and MINI in all forms, ITOF, FTOI, ABS, CLIP and NOP leave the status and MAC flags alone.
bool svuUpperWritesFlags(u32 upper)
{
    const u32 op = upper & 0x3f;
    if ((op >= 0x10 && op <= 0x17) || op == 0x1d || op == 0x1f || op == 0x2b || op == 0x2f) return false;
    // From 0x3c up, the low six bits only select one of four tables and bits 6 to 10 give the row.
    // For 0x2ff, op is 0x3f, table 3 and row 11, which is the NOP case.
    if (op >= 0x3c) {
        const u32 row = (upper >> 6) & 0x1f;
        const u32 table = op & 3;
        if (row == 4 || row == 5) return false;                   // ITOF, FTOI
        if (row == 7 && (table == 1 || table == 3)) return false; // ABS, CLIP
        if (row == 11 && table == 3) return false;                // NOP
    }
    return true;
}

void svuAnalyzeOp(SvuInstr& instr)
{
    VuCoreState& v = vu();
    const VuUsageTables& tables = svuCurrentUnit ? vu1UsageTables : vu0UsageTables;
    const u32 pc = svuCompilePc;
    svuCompilePc = pc + 8;
    const u32 lower = wordAt(pc), upper = wordAt(pc + 4);
    // The E bit makes the branch state nonzero, so the block walk treats the next pair as a delay
    // slot and ends after it.
    if (upper & (1u << 30)) svuBranchState |= svuBranchEnd;
    // The usage functions are handed only the record to fill, so the word to decode must be in
    // currentWord before each table call.
    v.currentWord = upper;
    tables.upper[upper & 0x3f](instr.regs[1]);
    const VuRegUsage& up = instr.regs[1];
    // Sources of both halves are tested before either half enters a pipeline. Entering the upper
    // result here would make the lower half stall on its own pair.
    if (up.unit == UnitFmac) vfTests(up);
    if (svuUpperWritesFlags(upper)) {
        instr.statusMark |= svuMarkWrites;
        instr.macMark |= svuMarkWrites;
    }
    if (up.viSrc & (1u << 22)) instr.qMark |= svuMarkReads;
    if (up.viSrc & (1u << 23)) instr.pMark |= svuMarkReads;

    if (upper & (1u << 31)) {
        instr.cycle = svuAnalysisCycle;
        instr.regs[0] = VuRegUsage{};
    } else {
        v.currentWord = lower;
        tables.lower[lower >> 25](instr.regs[0]);
        const VuRegUsage& lo = instr.regs[0];
        switch (lo.unit) {
        case UnitFmac:
            vfTests(lo);
            if (lo.viSrc & 0xffff) ialuTests(lo);
            break;
        case UnitFdiv:
            vfTests(lo);
            if (lo.viSrc & 0xffff) ialuTests(lo);
            if (v.fdivPipe.busy) {
                // This cannot move the clock backwards: each pair ends by retiring slots that have
                // run their length, and each stall retires those it has passed, so a slot still
                // busy ends no earlier than now.
                svuAnalysisCycle = s32(v.fdivPipe.issueCycle + v.fdivPipe.latency) + 1;
                v.fdivPipe.busy = 0;
            }
            break;
        case UnitEfu:
            vfTests(lo);
            if (lo.viSrc & 0xffff) ialuTests(lo);
            if (v.efuPipe.busy) {
                // P is available one cycle sooner than Q would be: for an issue at 10 with latency
                // 12, this gives 22, where the FDIV case gives 23.
                svuAnalysisCycle = s32(v.efuPipe.issueCycle + v.efuPipe.latency);
                v.efuPipe.busy = 0;
            }
            break;
        case UnitIalu:
        case UnitBranch:
            ialuTests(lo);
            break;
        default:
            break;
        }
        // The issue cycle is recorded only now, when the stalls of both halves are included.
        instr.cycle = svuAnalysisCycle;
        if (lo.unit == UnitBranch) svuBranchState |= svuBranchSeen;

        if (lo.viDest & (1u << 22)) {
            instr.qMark |= svuMarkWrites;
            instr.cycles = s32(lo.latency);
            instr.waitIndex = (lower & 2) ? 1 : 0;
        } else if (lo.unit == UnitFdiv) {
            // Added to the marks, not in their place: the upper half may read Q beside a WAITQ.
            instr.qMark |= 9;
            instr.waitIndex = 0;
        }
        if (lo.viDest & (1u << 23)) {
            instr.pMark |= svuMarkWrites;
            instr.cycles = s32(lo.latency);
            instr.waitIndex = pWaitIndex(lower);
        } else if (lo.unit == UnitEfu) {
            instr.pMark |= 9;
        }
        addMarks(instr, lo);
        switch (lo.unit) {
        case UnitFmac:
            fmacEntry(lo);
            break;
        case UnitFdiv:
            // An FDIV op that does not write Q has only waited for the divider, and must not
            // occupy it.
            if (lo.viDest & (1u << 22)) v.fdivPipe = VuFdivSlot{1, 0, u32(svuAnalysisCycle), lo.latency, 0};
            break;
        case UnitEfu:
            if (lo.viDest & (1u << 23)) v.efuPipe = VuEfuSlot{1, 0, u32(svuAnalysisCycle), lo.latency};
            break;
        case UnitIalu:
            ialuEntry(lo);
            break;
        default:
            break;
        }
    }
    if (up.unit == UnitFmac) fmacEntry(up);
    retire(true);
    ++svuAnalysisCycle;
}

// ---------------------------------------------------------------------------------------
// Liveness

void svuInitLiveness(SvuBlock* block)
{
    for (SvuInstr* in : block->instrs) {
        if (in->type & svuPlain) {
            // A plain placeholder keeps everything live. The builder puts one at each program
            // exit, where later readers are unknown.
            in->live[0] = in->live[1] = in->added[0] = in->added[1] = in->kept[0] = in->kept[1] = ~0u;
            in->used[0] = in->used[1] = 0;
            continue;
        }
        u32 full = 0;
        in->added[0] = in->regs[0].viSrc | in->regs[1].viSrc;
        in->added[1] = 0;
        for (int h = 0; h < 2; ++h) {
            const VuRegUsage& r = in->regs[h];
            if (r.vfSrc0) in->added[1] |= 1u << r.vfSrc0;
            if (r.vfSrc1) in->added[1] |= 1u << r.vfSrc1;
            // Number 0 in a source field also means no source, so a real read of VF0 has to be
            // recognised by its usage bit.
            const bool readsVf0 = r.viSrc & (1u << USAGE_BIT_VF00);
            if (readsVf0 && !r.vfSrc0) in->added[1] |= 1;
            if (readsVf0 && !r.vfSrc1 && r.vfSrcFields1 != 0xff) in->added[1] |= 1;
            if (r.vfDest) {
                // Only a write of all four fields ends the life of the old value. A partial write
                // leaves the other fields in place, so it counts as a read.
                if (r.vfDestFields == 15)
                    full |= 1u << r.vfDest;
                else
                    in->added[1] |= 1u << r.vfDest;
            }
        }
        if ((in->regs[1].viDest & (1u << USAGE_BIT_ACC)) && in->regs[1].vfDestFields != 15)
            in->added[1] |= 1u << USAGE_BIT_ACC;
        const u32 writes = in->regs[0].viDest | in->regs[1].viDest;
        in->used[0] = in->added[0] | writes;
        in->kept[0] = ~writes;
        in->used[1] = in->added[1] | full;
        in->kept[1] = ~full;
    }
    // Runs backwards so that used covers everything touched from a record to the end of its block.
    // Blocks with fewer than two records skip the loop.
    for (size_t i = block->instrs.size(); i-- > 1;) {
        block->instrs[i - 1]->used[0] |= block->instrs[i]->used[0];
        block->instrs[i - 1]->used[1] |= block->instrs[i]->used[1];
    }
}

void svuLiveMerge(u32& out, u32 after, u32 kept, u32 added)
{
    u32 merged = (after & kept) | added;
    // A status or MAC write that also reads the old flag needs it only if its own result is
    // needed. With the bit clear in both after and kept, the read is dropped, so a chain of dead
    // flag updates dies as a whole.
    for (u32 bit : {1u << 16, 1u << 17})
        if (!(after & bit) && !(kept & bit)) merged &= ~bit;
    out = merged;
}

// Repeats until a whole pass changes nothing, as loops in the block graph feed a block's result
// back into itself. Each live mask describes what is needed just before its record. The reverse
// order affects only the number of passes.
void svuLiveness()
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t b = svuBlocks.size(); b-- > 0;) {
            SvuBlock* block = svuBlocks[b];
            if (block->instrs.empty()) continue;
            SvuInstr* last = block->instrs.back();
            if (!block->children.empty()) {
                u32 after[2] = {0, 0};
                for (SvuBlock* child : block->children)
                    if (!child->instrs.empty()) {
                        after[0] |= child->instrs.front()->live[0];
                        after[1] |= child->instrs.front()->live[1];
                    }
                for (int w = 0; w < 2; ++w) {
                    u32 merged;
                    svuLiveMerge(merged, after[w], last->kept[w], last->added[w]);
                    if (merged != last->live[w]) {
                        last->live[w] = merged;
                        changed = true;
                    }
                }
            }
            for (size_t i = block->instrs.size(); i-- > 1;) {
                SvuInstr* in = block->instrs[i];
                SvuInstr* pred = block->instrs[i - 1];
                for (int w = 0; w < 2; ++w) {
                    u32 merged;
                    svuLiveMerge(merged, in->live[w], pred->kept[w], pred->added[w]);
                    if (merged != pred->live[w]) {
                        pred->live[w] = merged;
                        changed = true;
                    }
                }
            }
        }
    }
}

SvuInstr* svuInstrAt(SvuBlock* block, u32 pc)
{
    u32 at = block->start;
    // Placeholders take up no micro memory, so only real pairs advance the address. If pc is not
    // met, the first record stands in, and an empty block gives null.
    for (SvuInstr* in : block->instrs) {
        if (in->IsPlaceholder()) continue;
        if (at == pc) return in;
        at += 8;
    }
    return block->instrs.empty() ? nullptr : block->instrs.front();
}

std::vector<SvuInstr*> svuParentInstrs(SvuBlock* block, s32 parentPc)
{
    // A parentPc of -1 becomes the largest u32, which lies in no block, so the result is empty.
    // Several blocks can cover one pc because delay slots are not entered in the block map.
    const u32 pc = u32(parentPc);
    if (pc >= block->start && pc < block->end) return {svuInstrAt(block, pc)};
    std::vector<SvuInstr*> found;
    for (SvuBlock* other : svuBlocks)
        if (other != block && pc >= other->start && pc < other->end) found.push_back(svuInstrAt(other, pc));
    return found;
}

namespace
{
// Drops the flag bits of placeholder x that no reader needs, and gives its parents the flag
// writes that are needed. fmacRule: an FMAC op that writes neither a VF nor ACC exists only for
// its flags, so they stay.
void trimOne(SvuBlock* block, SvuInstr* x, u32 live, bool fmacRule)
{
    // The builder moved the flag writes out of the issuing pair into x. What survives this mask is
    // handed back to the pair below, so later code sees only the writes that matter.
    x->regs[0].viDest &= live;
    x->regs[1].viDest &= live;
    const u32 needed = x->regs[0].viDest | x->regs[1].viDest;
    u16 drop = 0;
    for (SvuInstr* p : svuParentInstrs(block, x->parentPc)) {
        if (!p) continue;
        const u32 clip = 1u << 18;
        if (needed & clip) {
            p->regs[0].viDest |= x->regs[0].viDest & clip;
            p->regs[1].viDest |= x->regs[1].viDest & clip;
        } else {
            drop |= svuClipWrite;
        }
        auto flag = [&](u8 mark, u16 type, u32 bit) {
            // A parent with no mark for this flag has no such write to keep. Drops accumulate over
            // all parents, so one parent is enough to remove the type from x.
            if (mark == 0 || !(x->type & type)) {
                drop |= type;
                return;
            }
            if (needed & bit) {
                p->regs[0].viDest |= x->regs[0].viDest & bit;
                p->regs[1].viDest |= x->regs[1].viDest & bit;
            } else if (fmacRule && p->regs[1].unit == UnitFmac && p->regs[1].vfDest == 0 &&
                       !(p->regs[1].viDest & (1u << USAGE_BIT_ACC))) {
                p->regs[0].viDest |= bit;
                p->regs[1].viDest |= bit;
            } else {
                drop |= type;
            }
        };
        flag(p->macMark, svuMacWrite, 1u << 17);
        flag(p->statusMark, svuStatusWrite, 1u << 16);
    }
    x->type &= ~drop;
}
} // namespace

void svuTrimFlagWrites()
{
    const u16 flagTypes = svuClipWrite | svuStatusWrite | svuMacWrite;
    for (SvuBlock* block : svuBlocks) {
        auto& list = block->instrs;
        for (size_t i = 0; i + 1 < list.size();) {
            SvuInstr* x = list[i];
            if (!(x->type & flagTypes)) {
                ++i;
                continue;
            }
            SvuInstr* y = list[i + 1];
            u32 live = y->live[0];
            // When x and y are write-backs of two different pairs, the test looks past y and uses
            // what is needed by the record after it.
            if (x->parentPc != -1 && y->parentPc != -1 && x->parentPc != y->parentPc && i + 2 < list.size())
                live = list[i + 2]->live[0];
            trimOne(block, x, live, true);
            if (x->type == 0) {
                delete x;
                // The index stays put after an erase, because the next record has moved into this
                // position.
                list.erase(list.begin() + i);
            } else {
                ++i;
            }
        }
        if (!list.empty()) {
            SvuInstr* x = list.back();
            if ((x->type & flagTypes) && x->parentPc != -1) {
                // The last record has no successor in the block, so its need is the union of what
                // the child blocks need on entry.
                u32 live = 0;
                for (SvuBlock* child : block->children)
                    if (!child->instrs.empty()) live |= child->instrs.front()->live[0];
                trimOne(block, x, live, false);
                if (x->type == 0) {
                    delete x;
                    list.pop_back();
                }
            }
        }
        // Deleted records may still be the prev of their successors, so the links are rebuilt for
        // the whole block.
        SvuInstr* prev = nullptr;
        for (SvuInstr* in : list) {
            in->prev = prev;
            prev = in;
        }
    }
}
