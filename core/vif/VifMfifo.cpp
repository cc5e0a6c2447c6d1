/*
 * Runs VIF1's DMA chain out of a ring in memory, one step per scheduled event. A step raises a
 * waiting interrupt, reports an empty ring or the end of the chain, or else reads a tag, hands its
 * data to VIF1 and normally schedules the next event. Progress between steps lies in the channel
 * registers and in vif1State.dataPending, where bit 0 means tag data is still to be sent and the
 * ring-empty bit means the reader has caught up with SPR0. A dry ring stops the events until
 * mfifoVif1Transfer learns of new quadwords.
 */
#include "core/vif/VifMfifo.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifState.h"
#include "core/vif/VifUnpack.h"
#include "core/vif/VifUnpackCache.h"

namespace
{

using namespace EeHwAddr;

const u32 vifStatStops = VifStat::VSS | VifStat::VFS | VifStat::VIS;
const u32 chcrDir = 1u << 0;
const u32 spr0Madr = fromSPR_CHCR + 0x10;

DmaChannelRegs& vif1Channel()
{
    return dmaChannelRegs(DmaChannel::Vif1);
}

u32 ringBase()
{
    return eeHwReg(DMAC_RBOR) & 0x7fffffff;
}

// One past the ring's last byte.
u32 ringEnd()
{
    // RBSR is the ring's size less 16, so 0xff0 gives a ring of 0x1000 bytes.
    return ringBase() + eeHwReg(DMAC_RBSR) + 16;
}

void setFqc(u32 count)
{
    u32& stat = vif1Regs().stat;
    stat = (stat & ~VifStat::FQC) | (std::min(count, 16u) << VifStat::FqcShift);
}

void devWarning(const char* text)
{
    if (diagConsoleEnabled) DiagConsole.WriteWarning("%s", text);
}

// The host words at a ring or memory address, no more than the area it lies in holds; null and
// reported when nothing answers there.
const u32* ringWords(u32 address, bool write, u32& words)
{
    const DmaHostSpan span = dmaTranslate(address, write);
    if (!span.data) {
        MainConsole.WriteError("*LUDRA*: DMA error: %8.8x", address & 0x1ffffff0);
        words = 0;
        return nullptr;
    }
    words = std::min(words, span.size / 4);
    return reinterpret_cast<const u32*>(span.data);
}

// Hands up to words words from address to VIF1, skipping the part of the quadword an earlier
// stall consumed; false when VIF1 stalled or the address is unreachable.
bool handBlock(u32 address, u32 words)
{
    VifState& vif = vif1State;
    const u32* data = ringWords(address, !(vif1Channel().chcr & chcrDir), words);
    if (!data) return false;
    // qwordOffset counts from the quadword at address: with 3 and a block of 8 words, data moves
    // on by 3 and 5 words are handed over. Otherwise VIF1 would take the first words twice.
    if (vif.stalled) {
        const u32 skip = std::min<u32>(vif.qwordOffset & 3, words);
        data += skip;
        words -= skip;
    }
    return vif1RunTransfer(data, words, false);
}

// Moves the current tag's data from the ring (in at most two parts, across its end) or from
// memory outside it.
void mfifoTransferData()
{
    VifState& vif = vif1State;
    DmaChannelRegs& ch = vif1Channel();
    if (ch.madr >= ringBase() && ch.madr < ringEnd()) {
        ch.madr = vifMfifoRingAddress(ch.madr);
        // No more is sent than SPR0 has written: with QWC 8 and 5 quadwords in the ring, 20 words
        // go now and the rest waits.
        u32 words = std::min(dmaQwc16(ch), vifMfifoQwcAvailable(ch.madr)) * 4;
        // Up to the ring's end, then on from its base.
        for (int part = 0; part < 2 && words; ++part) {
            if (part == 1 && vif.qwordOffset && diagConsoleEnabled)
                DiagConsole.WriteWarning("VIF1 MFIFO Offest != 0! vifoffset=%x", u32{vif.qwordOffset});
            // In a 0x1000-byte ring at 0x100000, 20 words from 0x100fe0 go as 8 words up to
            // 0x101000, which wraps to 0x100000 here, and then as 12 more.
            ch.madr = vifMfifoRingAddress(ch.madr);
            const u32 start = ch.madr;
            const bool running = handBlock(start, std::min(words, (ringEnd() - start) / 4));
            // Progress is read from how far the transfer moved MADR, not from what was offered, so
            // start has to be saved before the call.
            words -= std::min(words, (ch.madr - start) / 4);
            if (!running) break;
        }
        ch.tadr = vifMfifoRingAddress(ch.tadr);
        ch.madr = vifMfifoRingAddress(ch.madr);
        if (vifMfifoQwcAvailable(ch.madr) == 0) vif.dataPending |= vifMfifoRingEmpty;
        return;
    }
    handBlock(ch.madr, dmaQwc16(ch) * 4);
}

// Reads the next ring tag; false when its address is unreachable (BEIS set, the step stops and
// is not retried).
bool mfifoReadTag()
{
    VifState& vif = vif1State;
    DmaChannelRegs& ch = vif1Channel();
    ch.tadr = vifMfifoRingAddress(ch.tadr);
    u32 words = 4;
    const u32* tag = ringWords(ch.tadr, false, words);
    if (!tag || words < 4) {
        dmacStat() |= dmacStatBeis;
        return false;
    }
    if (ch.chcr & dmaChcrTte) {
        // The two zero words keep qwordOffset usable as an index: a first try starts at word 2,
        // and a stall at 3 leaves only the last word to send.
        const u32 buffer[4] = {0, 0, tag[2], tag[3]};
        bool running;
        if (vif.stalled) {
            const u32 offset = vif.qwordOffset & 3;
            running = vif1RunTransfer(buffer + offset, 4 - offset, true);
        } else {
            vif.qwordOffset = 2;
            running = vif1RunTransfer(buffer + 2, 2, true);
        }
        // After a stall inside the tag's words, TADR has not moved and bit 0 is clear, so a later
        // step reads the same tag and continues at the offset. With offset 0 the quadword was used
        // up, and the tag is taken despite the stall.
        if (!running && vif.qwordOffset) {
            vif.dataPending &= ~1u;
            return true;
        }
        vif1Cycles += 2;
    }
    vif.qwordOffset = 0;
    dmaTakeTag(ch, tag);
    ch.madr = tag[1];
    bool done = dmaSourceChainStep(ch, dmaTagId(tag[0]), dmaChainWithCallStack);
    if (dmaTagIrq(tag[0]) && (ch.chcr & dmaChcrTie)) done = true;
    // This only rules out further tags; the current tag's QWC must still reach 0 before the
    // channel ends.
    if (done) vif.dmaDone = 1;
    if (dmaQwc16(ch)) vif.dataPending |= 1;
    ch.tadr = vifMfifoRingAddress(ch.tadr);
    if (vifMfifoQwcAvailable(ch.tadr) == 0) vif.dataPending |= vifMfifoRingEmpty;
    return true;
}

// mfifoVif1Transfer (0); false when the tag was unreachable.
bool mfifoTagStep()
{
    vif1Cycles = 0;
    if (dmaQwc16(vif1Channel())) {
        devWarning("Vif MFIFO QWC not 0 on tag");
        return true;
    }
    return mfifoReadTag();
}

} // namespace

u32 vifMfifoRingAddress(u32 address)
{
    return (address & eeHwReg(DMAC_RBSR)) + ringBase();
}

u32 vifMfifoQwcAvailable(u32 address)
{
    // address must already lie in the ring. If SPR0 has wrapped, one ring size is added: address
    // 0x100ff0 and fill 0x100020 in a 0x1000-byte ring give 0x30 bytes, or 3 quadwords. Equal
    // positions count as empty.
    u32 fill = eeHwReg(spr0Madr);
    if (fill < address) fill += eeHwReg(DMAC_RBSR) + 16;
    return (fill - address) / 16;
}

void mfifoVif1Transfer(u32 n)
{
    VifState& vif = vif1State;
    DmaChannelRegs& ch = vif1Channel();
    vif1Cycles = 0;
    if (n > 0) {
        // n is only tested, since the fill level comes from SPR0's MADR. An event that is already
        // pending keeps its own time.
        if ((vif.dataPending & vifMfifoRingEmpty) && (ch.chcr & dmaChcrStr) &&
            !(cpuRegs.eventPending & (1u << EeEvent::Vif1Mfifo)))
            eeScheduleEvent(EeEvent::Vif1Mfifo, 16);
        vif.dataPending &= ~vifMfifoRingEmpty;
        return;
    }
    mfifoTagStep();
}

void dmaIrqVIF1Mfifo()
{
    VifState& vif = vif1State;
    VifRegisterBlock& regs = vif1Regs();
    DmaChannelRegs& ch = vif1Channel();
    vif1Cycles = 0;
    if (((dmacCtrl() >> 2) & 3) != 2) {
        devWarning("Not in VIF MFIFO mode! Stopping VIF MFIFO");
        return;
    }
    if (ch.chcr & chcrDir) {
        const u32 cmd = vif.curCmd & 0x7f;
        // DIRECT and DIRECTHL need GIF path 2; while it is taken, the step is retried 128 cycles
        // later.
        if ((cmd == 0x50 && !gifUnit.CanTransferPath2()) || (cmd == 0x51 && !gifUnit.CanTransferPath2HL())) {
            eeScheduleEvent(EeEvent::Vif1Mfifo, 128);
            return;
        }
    }
    if (vif.vuWait) return;
    if (vif.irqPending && vif.wordsLeft == 0) {
        regs.stat |= VifStat::INT;
        intcRaiseIrq(IntcSource::Vif1);
        --vif.irqPending;
        // A stopped unit leaves without a new event and waits for FBRST.STC. A finished transfer
        // or a dry ring goes on, because its report further down is still due.
        if (regs.stat & vifStatStops) {
            setFqc(dmaQwc16(ch));
            if (!(vif.dmaDone && dmaQwc16(ch) == 0) && !(vif.dataPending & vifMfifoRingEmpty)) return;
        }
    }
    if (!vif.curCmd)
        regs.stat &= ~VifStat::VPS;
    else if (vif.dmaDone && dmaQwc16(ch) == 0)
        regs.stat = (regs.stat & ~VifStat::VPS) | 1;

    if (vif.dataPending & vifMfifoRingEmpty) {
        dmacRaiseMfifoEmpty();
        // No event is scheduled here; the next SPR0 write restarts the channel.
        if (!(vif.dmaDone && dmaQwc16(ch) == 0)) return;
    }
    if (vif.dmaDone && dmaQwc16(ch) == 0) {
        ch.chcr &= ~dmaChcrStr;
        regs.stat &= ~VifStat::FQC;
        dmacStat() |= 1u << DmaChannel::Vif1;
        vif.dmaDone = 1;
        vif.stalled = 0;
        vif1Cycles = 0;
        // The channel's mask bit lies 16 above its status bit, so for channel 1 bit 17 decides
        // whether bit 1 may interrupt.
        if (dmacStat() & (1u << (16 + DmaChannel::Vif1))) dmacTestInterrupt();
        return;
    }
    if (!(vif.dataPending & 1)) {
        if (vifMfifoQwcAvailable(vifMfifoRingAddress(ch.tadr)) == 0) {
            // Only marks the ring empty; the event 4 cycles later raises the empty interrupt.
            vif.dataPending |= vifMfifoRingEmpty;
            eeScheduleEvent(EeEvent::Vif1Mfifo, 4);
            return;
        }
        if (!mfifoTagStep()) return;
        setFqc(dmaQwc16(ch));
    }
    // Tested again because the tag just read may have set it, so a tag and its first data can go
    // in one step.
    if (vif.dataPending & 1) {
        if (dmaQwc16(ch) == 0)
            vif.dataPending &= ~1u;
        else
            mfifoTransferData();
    }
    // While VIF1 waits for a busy GIF path, no event is scheduled. Otherwise the delay is the
    // cycles charged by the transfer, or 4 if there were none.
    if (!((regs.stat & VifStat::VGW) && gifUnit.path[2].state != GifPathIdle))
        eeScheduleEvent(EeEvent::Vif1Mfifo, vif1Cycles ? static_cast<s32>(vif1Cycles) : 4);
    setFqc(dmaQwc16(ch));
}
