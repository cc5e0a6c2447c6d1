#include "core/ee/EeEventHandlers.h"

#include <algorithm>

#include "Utilities/Console.h"
#include "core/ee/EeEvents.h"
#include "core/gs/GifUnit.h"
#include "core/gs/Sif.h"
#include "core/gs/GsDma.h"
#include "core/gs/GsPrivRegs.h"
#include "core/memory/Dmac.h"
#include "core/memory/EeHwRegAddrs.h"
#include "core/memory/Intc.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

namespace
{

using namespace EeHwAddr;

const u32 fqcMask = 0x1fu << 24;
const u32 vifStatStall = VifStat::VSS | VifStat::VFS | VifStat::VIS;
const u32 csrFinish = 1u << 14;
const u32 csrTransferring = 1u << 15;
// Call-stack depth of a source chain: CHCR bits 4-5.
const u32 chcrAspShift = 4;
const u32 chcrAspMask = 3u << chcrAspShift;

bool pending(u32 event)
{
    return cpuRegs.eventPending & (1u << event);
}

u32 qwc16(const DmaChannelRegs& ch)
{
    return ch.qwc & 0xffff;
}

void refreshVif0Fqc()
{
    const u32 count = std::min(qwc16(dmaChannelRegs(DmaChannel::Vif0)), 8u);
    eeHwReg(VIF0_STAT) = (eeHwReg(VIF0_STAT) & ~fqcMask) | (count << 24);
}

// A call pushes the address after its data; true when the chain has to end.
bool vif0ChainCall(DmaChannelRegs& ch, u32 target)
{
    ch.madr = ch.tadr + 16;
    const u32 returnAddress = ch.madr + qwc16(ch) * 16;
    const u32 depth = (ch.chcr & chcrAspMask) >> chcrAspShift;
    if (depth >= 2) {
        MainConsole.WriteError("Call Stack Overflow (report if it fixes/breaks anything)");
        return true;
    }
    (depth == 0 ? ch.asr0 : ch.asr1) = returnAddress;
    ch.chcr = (ch.chcr & ~chcrAspMask) | ((depth + 1) << chcrAspShift);
    ch.tadr = target;
    if (!target) {
        MainConsole.WriteError("DMA Chain CALL next tag error. Tag Addr = 0");
        return true;
    }
    return false;
}

// A ret's data follows it; with nothing on the stack it ends the chain.
bool vif0ChainRet(DmaChannelRegs& ch)
{
    ch.madr = ch.tadr + 16;
    const u32 depth = (ch.chcr & chcrAspMask) >> chcrAspShift;
    if (depth == 0) return true;
    ch.tadr = depth == 2 ? ch.asr1 : ch.asr0;
    ch.chcr = (ch.chcr & ~chcrAspMask) | ((depth - 1) << chcrAspShift);
    return false;
}

// Reads the tag at TADR and follows it; false when there is no tag (a bus error).
bool vif0ReadChainTag()
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    const u32* tag = reinterpret_cast<const u32*>(dmaGetAddr(ch.tadr, ch, DmaChannel::Vif0, false));
    if (!dmaChannelLoadTag(tag, ch, "vif0 Tag")) return false;
    ch.madr = tag[1];
    if (ch.chcr & dmaChcrTte) vif0RunTransfer(&tag[2], 2, true);
    bool done;
    switch (const u32 id = dmaTagId(tag[0])) {
    case DmaTag::Call:
        done = vif0ChainCall(ch, tag[1]);
        break;
    case DmaTag::Ret:
        done = vif0ChainRet(ch);
        break;
    default:
        done = dmaSourceChainStep(ch, id);
        break;
    }
    if (dmaTagIrq(tag[0]) && (ch.chcr & dmaChcrTie)) done = true;
    if (done) vif0State.dmaDone = true;
    // The tag's quadwords move on the next pass.
    if (qwc16(ch)) vif0State.dataPending = true;
    return true;
}

} // namespace

void vif0DmaInterrupt()
{
    VifState& vif = vif0State;
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    vif0Cycles = 0;
    refreshVif0Fqc();
    if (!(ch.chcr & dmaChcrStr)) MainConsole.WriteLine("vif0 running when CHCR == %x", ch.chcr);

    if (vif.irqPending && !vif.stalled) {
        eeHwReg(VIF0_STAT) |= VifStat::INT;
        intcRaiseIrq(IntcSource::Vif0);
        --vif.irqPending;
        if ((eeHwReg(VIF0_STAT) & vifStatStall) && !(qwc16(ch) == 0 && vif.dmaDone)) {
            refreshVif0Fqc();
            return;
        }
    }
    if (vif.vuWait) return;

    if (!vif.curCmd)
        eeHwReg(VIF0_STAT) &= ~VifStat::VPS;
    else if (vif.dmaDone && qwc16(ch) == 0)
        eeHwReg(VIF0_STAT) = (eeHwReg(VIF0_STAT) & ~VifStat::VPS) | 1;

    if (vif.dataPending) {
        vif0DmaTransferData();
        refreshVif0Fqc();
        eeScheduleEvent(EeEvent::Vif0, static_cast<s32>(vif0Cycles));
        return;
    }
    if (vif.dmaDone) {
        if (vif.stalled) {
            if (diagConsoleEnabled) DiagConsole.WriteLine("VIF0 looping on stall\n");
            eeScheduleEvent(EeEvent::Vif0, 0);
            return;
        }
        ch.chcr &= ~dmaChcrStr;
        refreshVif0Fqc();
        dmacRaiseChannelInterrupt(DmaChannel::Vif0);
        eeHwReg(VIF0_STAT) &= ~fqcMask;
        return;
    }
    if (!(dmacCtrl() & dmacCtrlEnable)) {
        MainConsole.WriteLine("vif0 dma masked");
        return;
    }
    if (dmaChcrMode(ch.chcr) == 0) {
        vif.dataPending = true;
        vif.dmaDone = true;
    } else if (!vif0ReadChainTag()) {
        return;
    }
    eeScheduleEvent(EeEvent::Vif0, static_cast<s32>(vif0Cycles));
}

namespace
{

// Events 17 and 18: a VIF command waited for its VU.
void vuFinished(int unit)
{
    VuCpuProvider& vu = unit ? *vu1Provider : *vu0Provider;
    const u32 running = unit ? vpuStatVu1Running : vpuStatVu0Running;
    if (vpuStat() & running) {
        const u32 start = vu.cycle;
        unit ? vu1WaitFinish() : vu0WaitFinish();
        eeScheduleEvent(unit ? EeEvent::Vu1Finish : EeEvent::Vu0Finish,
                        static_cast<s32>((vu.cycle - start) * 2));
        return;
    }
    eeHwReg(unit ? VIF1_STAT : VIF0_STAT) &= ~VifStat::VEW;
    VifState& vif = vifState(unit);
    if (!vif.vuWait) return;
    vif.vuWait = false;
    vifRunPendingMicroCall(unit);
    if (unit == 0) {
        if (!pending(EeEvent::Vif0)) vif0DmaInterrupt();
        return;
    }
    if (pending(EeEvent::Vif1) || pending(EeEvent::Vif1Mfifo)) return;
    if (!(dmaChannelRegs(DmaChannel::Vif1).chcr & dmaChcrStr)) return;
    if (((dmacCtrl() >> 2) & 3) == 2)
        dmaIrqVIF1Mfifo();
    else
        vif1DmaInterrupt();
}

void sifEnd(u32 n)
{
    dmacRaiseChannelInterrupt(n);
    dmaChannelRegs(n).chcr &= ~dmaChcrStr;
}

} // namespace

void gifDmaInterrupt()
{
    GifPathBuffer& path3 = gifUnit.path[2];
    if (path3.state == GifPathWait) {
        path3.state = GifPathIdle;
        // VIF1 waited for path 3 to let go of the GIF: let it in first.
        if (eeHwReg(VIF1_STAT) & VifStat::VGW) {
            if (!pending(EeEvent::Vif1)) eeScheduleEvent(EeEvent::Vif1, 1);
            eeScheduleEvent(EeEvent::Gif, 16);
            return;
        }
    }
    if (((dmacCtrl() >> 2) & 3) == 3) {
        dmaIrqGIFMfifo();
        return;
    }
    if (gifUnit.signalQueued) {
        eeScheduleEvent(EeEvent::Gif, 128);
        return;
    }
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Gif);
    if (!(ch.chcr & dmaChcrStr)) return;
    if (qwc16(ch) || !gifDmaState.path3Finished) {
        if (!(dmacCtrl() & dmacCtrlEnable)) {
            MainConsole.WriteWarning("gs dma masked, re-scheduling...");
            eeScheduleEvent(EeEvent::Gif, 64);
        } else {
            dmaIrqGIF();
        }
        return;
    }
    eeHwReg(GIF_STAT) &= ~fqcMask;
    ch.chcr &= ~dmaChcrStr;
    gsCsr() = (gsCsr() & ~csrTransferring) | csrFinish;
    dmacRaiseChannelInterrupt(DmaChannel::Gif);
    gifDmaState.transferCycles = 0;
    gifDmaState.path3Finished = false;
}

void sif0DmaInterrupt()
{
    if (sif0EeContinue()) return;
    sifEnd(DmaChannel::Sif0);
}

void sif1DmaInterrupt()
{
    if (sif1EeContinue()) return;
    sifEnd(DmaChannel::Sif1);
}

void vif0VuFinished()
{
    vuFinished(0);
}

void vif1VuFinished()
{
    vuFinished(1);
}
