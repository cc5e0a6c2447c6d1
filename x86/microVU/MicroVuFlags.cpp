#include "x86/microVU/MicroVuFlags.h"

#include "x86/microVU/MicroVuRegCache.h"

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

MvuSlotOrder mvuOrderFlagSlots(const s32 (&validAt)[4], s32 cycle)
{
    MvuSlotOrder order{};
    for (u32 i = 0; i < 4; ++i) {
        order.slot[i] = mvuPickFlagSlot(validAt, cycle + static_cast<s32>(i));
        if (i == 0 || order.slot[i] != order.slot[i - 1]) ++order.count;
    }
    return order;
}

namespace
{
const xHostReg32 statusReg[4] = {ebx, ebp, esi, edi};

// New slot i takes the value of old slot b[i]; the orders that the timeline gives need at most
// three temporaries.
void reorderStatus(const MvuSlotOrder& order)
{
    const u32* b = order.slot;
    const auto R = [](u32 slot) { return statusReg[slot]; };
    switch (order.count) {
    case 1:
        xMovReg32(ebx, R(b[0]));
        xMovReg32(ebp, R(b[1]));
        xMovReg32(esi, R(b[2]));
        xMovReg32(edi, R(b[3]));
        break;
    case 2:
        xMovReg32(eax, R(b[3]));
        xMovReg32(ebx, R(b[0]));
        xMovReg32(ebp, b[1] == b[0] ? R(b[1]) : eax);
        xMovReg32(esi, b[2] == b[0] ? R(b[2]) : eax);
        xMovReg32(edi, eax);
        break;
    case 3: {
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
    xMovPackedLoad(xSimd::MOVAPS, temp, xMemOperand(slots));
    xShufpsRegReg(temp, temp, static_cast<u8>(b[3] << 6 | b[2] << 4 | b[1] << 2 | b[0]));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(slots), temp);
}
} // namespace

void mvuEmitBlockExitFlags(MicroVuUnit& unit, const MvuFlagTimeline& timeline)
{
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
