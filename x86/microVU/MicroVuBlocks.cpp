// Blocks keyed by their entry pipeline state, the generated state compare and block links.
#include <cstring>

#include "Utilities/VirtualMemory.h"
#include "x86/microVU/MicroVuUnit.h"

// Stays null until mvuEmitStateCompare has run. MvuBlockSet::find calls through it for exact
// states, so the generator has to run before the first such lookup.
MvuStateCompareFn mvuStateCompare = nullptr;

MvuBlockSet::~MvuBlockSet()
{
    for (MvuBlockNode* list : {looseFirst, exactFirst}) {
        while (list) {
            MvuBlockNode* next = list->next;
            delete[] list->block.jumpCache;
            delete list;
            list = next;
        }
    }
}

// The state's exactFlags choose both the list and the compare. With none set, the first 8 bytes
// alone decide, so states that differ only later share a block; otherwise all 160 compared bytes
// must be equal. Null means that no stored block fits.
MvuBlock* MvuBlockSet::find(const MvuPipeState& state) const
{
    if (state.exactFlags) {
        for (MvuBlockNode* node = exactFirst; node; node = node->next)
            if (mvuStateCompare(&state, &node->block.pState) == 15) return &node->block;
        return nullptr;
    }
    for (MvuBlockNode* node = looseFirst; node; node = node->next)
        if (std::memcmp(&state, &node->block.pState, 8) == 0) return &node->block;
    return nullptr;
}

// Returns the stored block, which is the older one if the state is already present. Nodes are
// allocated singly and never move, so the pointer holds until the set is destroyed.
MvuBlock* MvuBlockSet::add(const MvuBlock& block)
{
    if (MvuBlock* found = find(block.pState)) return found;
    MvuBlockNode* node = new MvuBlockNode;
    node->block = block;
    // The copy must not share the caller's array, since the destructor deletes the jumpCache of
    // each node.
    node->block.jumpCache = nullptr;
    node->next = nullptr;
    const bool exact = block.pState.exactFlags != 0;
    MvuBlockNode*& first = exact ? exactFirst : looseFirst;
    MvuBlockNode*& last = exact ? exactLast : looseLast;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    ++(exact ? exactCount : looseCount);
    return &node->block;
}

MvuBlock* mvuRegisterBlock(MicroVuUnit& unit, u32 pair, const MvuBlock& block)
{
    MvuBlockSet& set = mvuBlockSetFor(unit, pair);
    const u32 before = set.looseCount + set.exactCount;
    MvuBlock* stored = set.add(block);
    // add does not tell whether it made a node, so the counts do; a duplicate adds no bytes.
    if (set.looseCount + set.exactCount != before) unit.recordBytes += sizeof(MvuBlockNode);
    return stored;
}

// The routine takes the two states in ecx and edx and returns a lane mask in eax. Its MOVAPS and
// PCMPEQD memory operands fault unless both states are 16-byte aligned.
void mvuEmitStateCompare()
{
    u8* page = static_cast<u8*>(hostAllocExecutablePage());
    if (!page) throw Exception::OutOfMemory(L"microVU state compare");
    hostProtectPages(PageAccess::ReadWrite, page, hostPageSize);
    std::memset(page, 0xCC, hostPageSize);
    u8* const saved = xEmitCursor;
    xEmitCursor = page;
    const auto pair = [](const xHostRegXMM& first, const xHostRegXMM& second, s32 offset) {
        xMovPackedLoad(xSimd::MOVAPS, first, ecx + offset);
        xSimdRegMem(xSimd::PCMPEQD, first, edx + offset);
        xMovPackedLoad(xSimd::MOVAPS, second, ecx + (offset + 16));
        xSimdRegMem(xSimd::PCMPEQD, second, edx + (offset + 16));
        xSimdRegReg(xSimd::PAND, first, second);
    };
    // The first 32 bytes (flags, Q/P, VI latencies) reject most states on their own.
    pair(xmm0, xmm1, 0);
    xSimdRegReg(xSimd::MOVMSKPS, eax, xmm0);
    xCMP(eax, 15);
    // A difference in the second lane alone gives 1101b, or 13, which is returned as it is: the
    // caller only tests for 15.
    xPendingJump8 differs(xCondL);
    pair(xmm0, xmm1, 32);
    pair(xmm2, xmm3, 64);
    pair(xmm4, xmm5, 96);
    pair(xmm6, xmm7, 128);
    xSimdRegReg(xSimd::PAND, xmm0, xmm2);
    xSimdRegReg(xSimd::PAND, xmm4, xmm6);
    xSimdRegReg(xSimd::PAND, xmm0, xmm4);
    xSimdRegReg(xSimd::MOVMSKPS, eax, xmm0);
    differs.SetTarget();
    xRet();
    xEmitCursor = saved;
    hostProtectPages(PageAccess{true, false, true}, page, hostPageSize);
    mvuStateCompare = reinterpret_cast<MvuStateCompareFn>(page);
}

void mvuLinkBlock(MicroVuUnit& unit, u32 target)
{
    target &= unit.microSize - 8;
    MvuBlockSet& set = mvuBlockSetFor(unit, target / 8);
    if (MvuBlock* block = set.find(unit.compile.block.pState)) {
        xJumpTo(xCondAlways, block->codeStart);
        return;
    }
    // With no block to jump to, the target is compiled at this spot and control runs straight into
    // it.
    mvuCompileBlock(unit, target, &unit.compile.block.pState);
}
