// The FIFO windows of the EE register space: VIF0_FIFO (page 0x10004000), VIF1_FIFO
// (0x10005000), GIF_FIFO (0x10006000) and the IPU's two FIFOs (0x10007000: IPUout_FIFO with
// address bit 4 clear, IPUin_FIFO with it set). The natural access is a quadword; narrower ones
// are widened or narrowed to one quadword operation. VIF1's FIFO also reads back GS downloads.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/Vtlb.h"

// The quadword operations that every access of the windows leads to.
void vif0FifoWrite(const u128* quadword);
void vif1FifoWrite(const u128* quadword);
void gifFifoWrite(const u128* quadword);
void ipuFifoWrite(u32 address, const u128* quadword);
// One quadword of a GS download; zero when there is none.
void ReadFIFO_VIF1(u128* out);
// One quadword of the IPU output FIFO; zero for IPUin_FIFO and while the output FIFO is empty.
void ipuFifoRead(u32 address, u128* out);

// The other handlers of one window, page 4-7 (instantiated for those pages only).
template <u32 Page> struct EeHwFifoPage {
    static_assert(Page >= 4 && Page <= 7, "the FIFO windows are pages 4-7");
    static u32 VTLB_CALL read16(u32 address);
    static u32 VTLB_CALL read32(u32 address);
    static void VTLB_CALL read64(u32 address, u64* dest);
    static void VTLB_CALL read128(u32 address, u128* dest);
    static void VTLB_CALL write8(u32 address, u32 value);
    static void VTLB_CALL write16(u32 address, u32 value);
    static void VTLB_CALL write32(u32 address, u32 value);
    static void VTLB_CALL write64(u32 address, const u64* src);
    static void VTLB_CALL write128(u32 address, const u128* src);

    static constexpr EeHwPageSet handlers()
    {
        return {eeHwRead8, read16, read32, read64, read128, write8, write16, write32, write64, write128};
    }
};
