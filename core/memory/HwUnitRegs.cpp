/*
 * Carries out the side effects of guest writes to the IPU, GIF and VIF control registers. Each
 * routine updates the shared register image together with the unit's own state, so that status
 * registers agree with what the unit will do next. An IPU command write prepares the decoder
 * parameters and the BUSY bits, then either finishes at once or hands over to ipuRunCommand. The
 * VIF routines stop and restart transfers through the DMA channel's start bit and the scheduled EE
 * events.
 */
#include "core/memory/HwUnitRegs.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "System/CoreConfig.h"
#include "core/ee/EeEvents.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/gs/Ipu.h"
#include "core/memory/EeHwRegAddrs.h"
#include "core/memory/EeHwRegImage.h"
#include "core/memory/Intc.h"
#include "core/vif/VifState.h"

namespace
{

using namespace EeHwAddr;

const u32 ipuCtrlBusy = 1u << 31;
// Bit 63 of the 64-bit IPU_CMD and IPU_TOP: the high word's bit 31.
const u32 ipuHighBusy = 1u << 31;
const u32 chcrStr = 1u << 8;
const u32 vifStatStalls = VifStat::VSS | VifStat::VFS | VifStat::VIS | VifStat::INT;
const u32 gifStatM3p = 1u << 1;

void vifCancelEvents(int unit)
{
    // VIF1 transfers run under one of two events, depending on whether the DMA uses the memory
    // FIFO, so both are cleared.
    if (unit) {
        eeClearEvent(EeEvent::Vif1);
        eeClearEvent(EeEvent::Vif1Mfifo);
    } else {
        eeClearEvent(EeEvent::Vif0);
    }
}

// --- IPU ---------------------------------------------------------------------------------------

// The MPEG-2 non-linear quantiser scale, by quantiser_scale_code.
const u8 nonLinearQuantiserScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                        24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// Moves the bit pointer on; a pointer that leaves the current quadword moves the window on
// by one quadword.
void ipuAdvance(u32 v)
{
    IpuStandInState& ipu = ipuState;
    // The skip is at most 63 bits, so a pointer that starts below 128 passes at most one quadword
    // boundary and one subtraction is enough. From 120, a skip of 16 gives 136, which becomes 8 in
    // the next quadword.
    ipu.bitPointer += v & 0x3f;
    if (ipu.bitPointer < 128) return;
    ipu.bitPointer -= 128;
    // With two quadwords held, the second moves down; with one, the window becomes empty and
    // nothing is fetched yet. With none, the quadword being skipped into is read from the input
    // FIFO, and the window stays empty if that fails.
    if (ipu.fillCount == 2) {
        ipu.window[0] = ipu.window[1];
        ipu.fillCount = 1;
    } else if (ipu.fillCount == 1) {
        ipu.fillCount = 0;
    } else if (ipuInFifoReadOne(&ipu.window[0])) {
        ipu.fillCount = 1;
    }
}

void ipuDecoderFromCtrl(u32 ctrl)
{
    IpuDecoderParams& d = ipuState.decoder;
    // The picture type is fixed here, whatever the picture-type bits of ctrl say; the other fields
    // follow ctrl.
    d.pictureType = 1; // intra
    d.intraDcPrecision = (ctrl >> 16) & 3;
    d.alternateScan = ctrl & (1u << 20);
    d.alternateVlc = ctrl & (1u << 21);
    d.nonLinearScale = ctrl & (1u << 22);
    d.mpeg1 = ctrl & (1u << 23);
}

} // namespace

void ipuCommandWrite(u32 v)
{
    u32& ctrl = eeHwReg(IPU_CTRL);
    ctrl &= ~0xc000u;
    // Fresh state keeps progress of an earlier command from leaking into this one. The command
    // word has to be stored after it, or it would be wiped.
    ipuState.command = IpuCommandState();
    ipuState.command.current = v;
    IpuDecoderParams& d = ipuState.decoder;
    const u32 code = v >> 28;
    switch (code) {
    case 0: // BCLR
        ipuClearInput(v);
        intcRaiseIrq(IntcSource::Ipu);
        ctrl &= ~ipuCtrlBusy;
        break;
    case 1: // IDEC
        ipuAdvance(v);
        // The picture-type field of CTRL is forced to 1 (intra), so the register agrees with the
        // decoder parameters set next.
        ctrl = (ctrl & ~0x07000000u) | (1u << 24);
        ipuDecoderFromCtrl(ctrl);
        d.quantiserScale = (v >> 16) & 0x1f;
        d.dtd = !(v & (1u << 24));
        d.sgn = v & (1u << 25);
        d.dte = v & (1u << 26);
        d.ofm = v & (1u << 27);
        eeHwReg(IPU_TOP_HIGH) |= ipuHighBusy;
        ctrl |= ipuCtrlBusy;
        break;
    case 2: // BDEC
        ipuAdvance(v);
        ipuDecoderFromCtrl(ctrl);
        // Needs nonLinearScale, so ipuDecoderFromCtrl must have run. Code 10 gives 20 on the
        // linear scale and 12 from the table.
        d.quantiserScale =
            d.nonLinearScale ? nonLinearQuantiserScale[(v >> 16) & 0x1f] : 2 * ((v >> 16) & 0x1f);
        d.dt = v & (1u << 26);
        // Bit 25 of the command becomes 0x20, and bit 27 chooses 1 or 2 for the low part: with
        // both bits set the result is 0x21.
        d.blockFlags = (((v >> 25) & 1) << 5) | ((v & (1u << 27)) ? 1 : 2);
        // Both block buffers start at zero, so no coefficients of an earlier macroblock remain.
        std::memset(ipuState.macroblock8, 0, sizeof(ipuState.macroblock8));
        std::memset(ipuState.macroblock16, 0, sizeof(ipuState.macroblock16));
        eeHwReg(IPU_TOP_HIGH) |= ipuHighBusy;
        ctrl |= ipuCtrlBusy;
        break;
    case 3: // VDEC
    case 4: // FDEC
        ipuAdvance(v);
        // Unlike IDEC and BDEC, these two return their result through IPU_CMD, so its busy bit is
        // raised as well as that of IPU_TOP.
        eeHwReg(IPU_CMD_HIGH) |= ipuHighBusy;
        eeHwReg(IPU_TOP_HIGH) |= ipuHighBusy;
        ctrl |= ipuCtrlBusy;
        break;
    case 5: // SETIQ
        ipuAdvance(v);
        ctrl |= ipuCtrlBusy;
        break;
    case 6: // SETVQ
    case 7: // CSC
    case 8: // PACK
        // No ipuAdvance here: the low bits of these commands are not a bit count to skip.
        ctrl |= ipuCtrlBusy;
        break;
    case 9: // SETTH
        ipuState.threshold[0] = v & 0xff;
        ipuState.threshold[1] = (v >> 16) & 0xff;
        intcRaiseIrq(IntcSource::Ipu);
        ctrl &= ~ipuCtrlBusy;
        break;
    default:
        // The IPU knows ten commands; the others do nothing, so that a guest waiting for BUSY to
        // clear carries on.
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning("IPU: command code %u of IPU_CMD %08x is undefined, ignored", code, v);
        ctrl &= ~ipuCtrlBusy;
        break;
    }
    // Each case above either sets or clears BUSY, so a bit left over from an earlier command
    // cannot start anything here. Commands that finished in the switch have it clear.
    if (ctrl & ipuCtrlBusy) ipuRunCommand();
}

void ipuCtrlWrite(u32 v)
{
    u32& ctrl = eeHwReg(IPU_CTRL);
    // The guest cannot change BUSY or the low 16 bits. It can write bits 16-17, 20-26 and 30; the
    // remaining bits become zero.
    ctrl = (ctrl & 0x8000ffff) | (v & 0x47f30000);
    // Precision code 3 is reserved in MPEG-2; it is replaced by code 1, which means 9 bits.
    if (((ctrl >> 16) & 3) == 3) {
        ctrl = (ctrl & ~0x30000u) | 0x10000;
        MainConsole.WriteLine("IPU Invalid Intra DC Precision, switching to 9 bits");
    }
    if (ctrl & (1u << 30)) ipuCtrlReset();
}

// --- GIF ---------------------------------------------------------------------------------------

void gifCtrlWrite(u32 v)
{
    // Only bits 0 and 3 are kept, and the store comes before the reset so that the reset can still
    // change the register.
    eeHwReg(GIF_CTRL) = v & 9;
    if (v & 1) gifUnit.ResetState(true);
    // The status mirrors the register as the reset left it.
    eeHwReg(GIF_STAT) = (eeHwReg(GIF_STAT) & ~8u) | (eeHwReg(GIF_CTRL) & 8);
}

void gifModeWrite(u32 v)
{
    eeHwReg(GIF_MODE) = v;
    // Bits 0 and 2 appear at the same places in the status: writing 4 sets bit 2 there and clears
    // bit 0.
    eeHwReg(GIF_STAT) = (eeHwReg(GIF_STAT) & ~5u) | (v & 5);
}

// --- VIF ---------------------------------------------------------------------------------------

void vif1StatWrite(u32 v)
{
    u32& stat = vif1Regs().stat;
    // Must come before stat is changed, as the XOR detects a change of direction. Turning the FIFO
    // round during a stall also stops the VIF1 DMA channel.
    if (((stat ^ v) & VifStat::FDR) && (stat & vifStatStalls)) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLine("changing dir when vif1 fifo stalled done = %x qwc = %x", vif1State.dmaDone ? 1u : 0u,
                                  eeHwReg(VIF1_QWC) & 0xffff);
        eeHwReg(VIF1_CHCR) &= ~chcrStr;
    }
    stat = (stat & ~VifStat::FDR) | (v & VifStat::FDR);
    // Turning towards the EE shows the pending download, capped at 16 quadwords: 40 shows 16 and 5
    // shows 5. ReadFIFO_VIF1 counts on from there. The other direction shows 0.
    const u32 fqc = (stat & VifStat::FDR) ? std::min<u32>(vif1State.downloadQwc, 16) : 0;
    stat = (stat & ~VifStat::FQC) | (fqc << VifStat::FqcShift);
}

void vifMarkWrite(int unit, u32 v)
{
    VifRegisterBlock& regs = vifRegs(unit);
    regs.stat &= ~VifStat::MRK;
    regs.mark = v;
}

// The four command bits are handled in the order RST, FBK, STP, STC, and several may be set at
// once, so a later one acts on the state an earlier one left. Writing 0xc stops the VIF and at
// once resumes it; writing 9 resumes nothing, because the reset has already removed the stall.
void vifFbrstWrite(int unit, u32 v)
{
    VifRegisterBlock& regs = vifRegs(unit);
    VifState& vif = vifState(unit);
    u32& stat = regs.stat;
    u32& chcr = eeHwReg(unit ? VIF1_CHCR : VIF0_CHCR);
    if (v & 1) { // RST
        // ROW and COL survive a reset; everything else in the state returns to zero. dmaDone is
        // set after the copy, which would otherwise clear it.
        VifState cleared = {};
        std::memcpy(cleared.row, vif.row, sizeof(cleared.row));
        std::memcpy(cleared.col, vif.col, sizeof(cleared.col));
        vif = cleared;
        vif.dmaDone = 1;
        vifCancelEvents(unit);
        chcr &= ~chcrStr;
        // Both masks clear bits 0-1 and 8-11. VIF0 also loses bits 24-27, its FIFO count; VIF1
        // loses bits 23-28, the direction bit and its wider count.
        stat &= unit ? 0xe07ff0fcu : 0xf0fff0fcu;
        eeHwReg(unit ? VIF1_QWC : VIF0_QWC) = 0;
        std::memset(&eeHwRegs[(unit ? VIF1_FIFO : VIF0_FIFO) & 0xffff], 0, 16);
        regs.err = 0;
        if (unit) {
            // Only VIF1 can mask PATH3, so its reset lifts the mask in both places that record it.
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
        // STC resumes only a VIF marked as stalled, so the status bit alone would not be enough.
        vif.stalled = 1;
        if (unit) vifCancelEvents(unit);
    }
    if (v & 8) { // STC
        // Saved first, because the next line clears the very bits that decide whether to resume.
        const u32 before = stat;
        stat &= ~0x3f00u; // VSS to ER1
        if ((before & (VifStat::VSS | VifStat::VFS | VifStat::VIS)) && vif.stalled) {
            vifCycles(unit) = 0;
            if (chcr & chcrStr) {
                // Mode 2 in DMAC_CTRL bits 2-3 gives the memory FIFO to VIF1, so its own event
                // must continue the transfer. Without STR there is no transfer to continue and
                // nothing is scheduled.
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
    // Indices 4-7 wrap onto the four COL entries: index 6 writes col[2]. The store comes before
    // the queueing below, which passes the whole array and so includes the new value.
    values[index & 3] = v;
    // The VU1 thread keeps its own copy for the unpacks it runs.
    if (unit && coreConfig.MtvuMode()) {
        if (index < 4)
            mtvuQueueVifRow(vif.row);
        else
            mtvuQueueVifCol(vif.col);
    }
}
