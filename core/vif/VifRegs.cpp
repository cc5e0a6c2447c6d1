/*
 * Applies guest writes to the VIF control registers, changing the register block, the processing
 * record and the DMA channel together. FBRST is the centre: it can reset, break, stop or resume a
 * unit, and it cancels or schedules the events that drive the unit's DMA. Resuming relies on the
 * stalled flag and the stop bits left in STAT by earlier steps.
 */
#include "core/vif/VifRegs.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/EeHwRegImage.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"

namespace
{

using namespace EeHwAddr;

const u32 chcrStr = 1u << 8;
const u32 vifStatStalls = VifStat::VSS | VifStat::VFS | VifStat::VIS | VifStat::INT;
const u32 gifStatM3p = 1u << 1;

void vifCancelEvents(int unit)
{
    // VIF1 runs on either its normal or its MFIFO event, so both are cleared.
    if (unit) {
        eeClearEvent(EeEvent::Vif1);
        eeClearEvent(EeEvent::Vif1Mfifo);
    } else {
        eeClearEvent(EeEvent::Vif0);
    }
}
} // namespace

void vif1StatWrite(u32 v)
{
    u32& stat = vif1Regs().stat;
    // The old FDR is needed here, so the comparison comes before the store. Turning the FIFO round
    // on a stopped unit, or with INT set, ends its channel.
    if (((stat ^ v) & VifStat::FDR) && (stat & vifStatStalls)) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLine("changing dir when vif1 fifo stalled done = %x qwc = %x",
                                  vif1State.dmaDone ? 1u : 0u, eeHwReg(VIF1_QWC) & 0xffff);
        eeHwReg(VIF1_CHCR) &= ~chcrStr;
    }
    stat = (stat & ~VifStat::FDR) | (v & VifStat::FDR);
    // FQC shows at most 16: a download of 40 quadwords reads as 16, and FDR clear gives 0.
    const u32 fqc = (stat & VifStat::FDR) ? std::min<u32>(vif1State.downloadQwc, 16) : 0;
    stat = (stat & ~VifStat::FQC) | (fqc << VifStat::FqcShift);
}

void vifMarkWrite(int unit, u32 v)
{
    VifRegisterBlock& regs = vifRegs(unit);
    regs.stat &= ~VifStat::MRK;
    regs.mark = v;
}

void vifFbrstWrite(int unit, u32 v)
{
    VifRegisterBlock& regs = vifRegs(unit);
    VifState& vif = vifState(unit);
    u32& stat = regs.stat;
    u32& chcr = eeHwReg(unit ? VIF1_CHCR : VIF0_CHCR);
    // The four bits are handled in this order within one write. RST with STC restarts nothing,
    // since RST has cleared both stalled and STR.
    if (v & 1) { // RST
        VifState cleared = {};
        std::memcpy(cleared.row, vif.row, sizeof(cleared.row));
        std::memcpy(cleared.col, vif.col, sizeof(cleared.col));
        vif = cleared;
        vif.dmaDone = 1;
        vifCancelEvents(unit);
        chcr &= ~chcrStr;
        // Both masks clear VPS, the stop bits, INT and FQC, and VIF1's also clears FDR. ER0, ER1
        // and MRK survive.
        stat &= unit ? 0xe07ff0fcu : 0xf0fff0fcu;
        eeHwReg(unit ? VIF1_QWC : VIF0_QWC) = 0;
        std::memset(&eeHwRegs[(unit ? VIF1_FIFO : VIF0_FIFO) & 0xffff], 0, 16);
        regs.err = 0;
        if (unit) {
            regs.path3Masked = 0;
            eeHwReg(GIF_STAT) &= ~gifStatM3p;
        }
    }
    if (v & 2) { // FBK
        vifCancelEvents(unit);
        stat = (stat & ~VifStat::VPS) | VifStat::VFS;
        MainConsole.WriteLine(unit ? "vif1 force break" : "vif0 force break");
    }
    if (v & 4) { // STP
        stat = (stat & ~VifStat::VPS) | VifStat::VSS;
        vif.stalled = 1;
        if (unit) vifCancelEvents(unit);
    }
    if (v & 8) { // STC
        const u32 before = stat;
        stat &= ~0x3f00u; // VSS to ER1
        // INT alone does not resume. stalled stays set here, so that handBlock can skip the words
        // consumed before the stop.
        if ((before & (VifStat::VSS | VifStat::VFS | VifStat::VIS)) && vif.stalled) {
            vifCycles(unit) = 0;
            if (chcr & chcrStr) {
                const bool mfifo = ((eeHwReg(DMAC_CTRL) >> 2) & 3) == 2;
                eeScheduleEvent(unit ? (mfifo ? EeEvent::Vif1Mfifo : EeEvent::Vif1) : EeEvent::Vif0, 0);
            }
        }
    }
}

void vifRowColWrite(int unit, int index, u32 v)
{
    VifState& vif = vifState(unit);
    u32* values = index < 4 ? vif.row : vif.col;
    // Index 6, for example, is col[2].
    values[index & 3] = v;
    // The VU1 thread keeps its own copy for the unpacks it runs.
    if (unit && coreConfig.MtvuMode()) {
        if (index < 4)
            mtvuQueueVifRow(vif.row);
        else
            mtvuQueueVifCol(vif.col);
    }
}
