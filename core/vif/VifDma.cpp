/*
 * Feeds the VIFcode stream of DMA channels 0 and 1 to the command loops and, on VIF1, also stores
 * GS data into memory. A start chooses the mode and schedules the channel's event; an event reads
 * at most one tag, moves at most one run of data and schedules its successor until the channel
 * ends. Runs go through vifRunTransfer, which turns the words consumed into QWC, MADR, cycles and
 * a position inside the quadword, so that a stopped run resumes at the exact word. VifState
 * carries the progress between events: dmaDone means no further tag follows, dataPending that a
 * block waits, vuWait that the VU-end event must come first.
 */
#include "core/vif/VifDma.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/EeEvents.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/base/Dmac.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/vif/VifCommands.h"
#include "core/vif/VifMfifo.h"
#include "core/vif/VifUnpackCache.h"
#include "core/vif/VifUnpack.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"

namespace
{

using namespace EeHwAddr;

// Tested right after an interrupt is raised: with one of these set, the event can return without
// scheduling another.
const u32 vifStatStops = VifStat::VSS | VifStat::VFS | VifStat::VIS;
const u32 gifStatOph = 1u << 9;
const u32 dmacStatSis = 1u << 13;
const u32 dmacStatSim = 1u << 29;
// Set means memory to VIF. In normal mode VIF1 takes this bit as its dmaKind, so there 0 is a
// store to memory and 1 a feed, while 2 stands for a chain. VIF0 uses 0 for its plain feed.
const u32 chcrDir = 1u << 0;
const u32 vifCodeMark = 0x07;

// The count is the low 16 bits; the upper half of the register is kept.
void setQwc(DmaChannelRegs& ch, u32 value)
{
    ch.qwc = (ch.qwc & 0xffff0000) | (value & 0xffff);
}

DmaChannelRegs& vifChannel(int unit)
{
    return dmaChannelRegs(unit ? DmaChannel::Vif1 : DmaChannel::Vif0);
}

// VPS: idle with no command, waiting for data when the channel has nothing more to give.
void vifUpdateVps(int unit)
{
    const VifState& vif = vifState(unit);
    u32& stat = vifRegs(unit).stat;
    if (!vif.curCmd)
        stat &= ~VifStat::VPS;
    else if (vif.dmaDone && dmaQwc16(vifChannel(unit)) == 0)
        stat = (stat & ~VifStat::VPS) | 1;
}

// The tag's upper half goes to the VIF before the tag is followed. True when the tag may be
// consumed: a stop inside it leaves the rest of its words for the next run.
bool vifSendTagWords(int unit, const u32* tag)
{
    VifState& vif = vifState(unit);
    // Laid out as a whole quadword so that qwordOffset indexes it directly. If the unit is stalled
    // at position 0, the two leading zeros are sent too and, with no command open, run as NOPs.
    const u32 buffer[4] = {0, 0, tag[2], tag[3]};
    bool running;
    if (vif.stalled) {
        const u32 offset = vif.qwordOffset & 3;
        running = vifRunTransfer(unit, buffer + offset, 4 - offset, true);
    } else {
        // Counting starts at 2 because the tag's lower half is not sent: both words taken gives 2
        // + 2 = 4, position 0. A stop after the first gives 3, and the next run sends only
        // buffer[3].
        vif.qwordOffset = 2;
        running = vifRunTransfer(unit, buffer + 2, 2, true);
    }
    // An interrupt on the last word stops the unit although the tag is used up; position 0 tells
    // that case from a stop inside the tag.
    return running || vif.qwordOffset == 0;
}

// Reads the tag at TADR and follows it. False on a bus error, which also ends the channel: read
// again it would fail again at every event.
bool vifReadTag(int unit)
{
    VifState& vif = vifState(unit);
    DmaChannelRegs& ch = vifChannel(unit);
    const u32* tag = reinterpret_cast<const u32*>(
        dmaGetAddr(ch.tadr, ch, unit ? DmaChannel::Vif1 : DmaChannel::Vif0, false));
    if (!dmaChannelLoadTag(tag, ch, unit ? "Vif1 Tag" : "vif0 Tag")) return false;
    ch.madr = tag[1];
    ++vifCycles(unit);

    // Stall control with VIF1 as the drain: a REFS block that reaches STADR has to wait. MADR
    // 0x1000 with 4 quadwords ends at 0x1040 and waits while STADR is 0x1040 or lower. Returning
    // before the tag words and the chain step leaves the tag to be read again; the cycle counted
    // above makes the caller schedule that event.
    if (unit == 1 && ((dmacCtrl() >> 6) & 3) == 1 && dmaTagId(tag[0]) == DmaTag::Refs) {
        const u32 stadr = eeHwReg(DMAC_STADR) & 0x7fffffff;
        if (ch.madr + dmaQwc16(ch) * 16 >= stadr) {
            dmacStat() |= dmacStatSis;
            if (dmacStat() & dmacStatSim) dmacTestInterrupt();
            return true;
        }
    }

    // Must be cleared before the tag words go out: if they stop midway, the next event finds no
    // data pending, reads the same tag again and sends the remaining words.
    vif.dataPending = 0;
    if ((ch.chcr & dmaChcrTte) && !vifSendTagWords(unit, tag)) return true;
    vif.qwordOffset = 0;

    bool done = dmaSourceChainStep(ch, dmaTagId(tag[0]), dmaChainWithCallStack);
    // A tag interrupt ends the chain after this tag, but the tag's own block is still transferred,
    // since dataPending is set independently of dmaDone.
    if (dmaTagIrq(tag[0]) && (ch.chcr & dmaChcrTie)) done = true;
    if (done) vif.dmaDone = 1;
    if (dmaQwc16(ch)) vif.dataPending = 1;
    return true;
}

bool vifDmaTransfer(int unit)
{
    VifState& vif = vifState(unit);
    DmaChannelRegs& ch = vifChannel(unit);
    if (dmaQwc16(ch) == 0) {
        vif.dataPending = 0;
        if (unit) vif.qwordOffset = 0;
        return true;
    }
    // For VIF1 kind 0 is the store to memory; VIF0's kind 0 is an ordinary feed and goes on below.
    if (unit && vif.dmaKind == 0) {
        vif1TransferToMemory();
        vif.dataPending = 0;
        return true;
    }
    // The words handed over end with the area MADR lies in; the next run goes on from the
    // advanced MADR.
    const DmaHostSpan span = dmaTranslate(ch.madr, unit && !(ch.chcr & chcrDir));
    if (!span.data) {
        MainConsole.WriteError("*LUDRA*: DMA error: %8.8x", ch.madr & 0x1ffffff0);
        vif.curCmd = 0;
        vif.wordsLeft = 0;
        setQwc(ch, 0);
        return true;
    }
    const u32* data = reinterpret_cast<const u32*>(span.data);
    // With QWC 3 and 32 bytes left in the area, 8 of the 12 words are offered; MADR then advances
    // by 32 and QWC drops to 1 for the next run.
    u32 words = std::min(dmaQwc16(ch) * 4, span.size / 4);
    // MADR and QWC move by whole quadwords only, so a resumed run skips the words already taken.
    // After a stop at word 6, MADR is 16 bytes on and 2 words are skipped.
    if (vif.stalled) {
        const u32 skip = std::min<u32>(vif.qwordOffset & 3, words);
        data += skip;
        words -= skip;
    }
    return vifRunTransfer(unit, data, words, false);
}

// Steps of event 1 from the DIRECT check on; the VU-end event also continues here.
void vif1DmaContinue()
{
    VifState& vif = vif1State;
    VifRegisterBlock& regs = vif1Regs();
    DmaChannelRegs& ch = vifChannel(1);
    const bool fromMemory = ch.chcr & chcrDir;

    if (fromMemory) {
        // DIRECT (0x50) and DIRECTHL (0x51) need GIF path 2. While it is not available, the event
        // polls again after 128 cycles instead of offering data that would be refused.
        const u32 cmd = vif.curCmd & 0x7f;
        if ((cmd == 0x50 && !gifUnit.CanTransferPath2()) || (cmd == 0x51 && !gifUnit.CanTransferPath2HL())) {
            eeScheduleEvent(EeEvent::Vif1, 128);
            return;
        }
        vifFqcUpdate(1);
    }
    // No event is scheduled here: vif1VuEndEvent clears vuWait and continues the channel.
    if (vif.vuWait) return;
    if (!(ch.chcr & dmaChcrStr)) MainConsole.WriteLine("Vif1 running when CHCR == %x", ch.chcr);

    // The interrupt is held back until the current command has all its data.
    if (vif.irqPending && vif.wordsLeft == 0) {
        regs.stat |= VifStat::INT;
        intcRaiseIrq(IntcSource::Vif1);
        --vif.irqPending;
        if (regs.stat & vifStatStops) {
            vifFqcUpdate(1);
            // A stopped channel gets no further event from here. One with no words left and no tag
            // to follow goes on, so that it can still finish.
            if ((dmaQwc16(ch) || !vif.dmaDone) && !coreConfig.Gamefixes.VIF1StallHack) return;
        }
    }
    vifUpdateVps(1);

    if (!vif.dmaDone) {
        if (!(dmacCtrl() & dmacCtrlEnable)) {
            MainConsole.WriteLine("vif1 dma masked");
            return;
        }
        if (!(vif.dataPending & 1) && vif.dmaKind == 2 && !vifReadTag(1)) return;
        if (fromMemory) vifFqcUpdate(1);
        // The tag's own words may have held a command that waits for the VU.
        if (vif.vuWait) return;
    }
    if (vif.dataPending & 1) {
        vif1DmaStep();
        if (fromMemory) vifFqcUpdate(1);
    }
    // Reading a tag or moving data leaves cycles behind, so the channel ends only on a pass that
    // finds neither cycles nor QWC. The delay is at least 8 cycles. While the VIF waits for the
    // GIF and path 3 is busy, no event is scheduled here.
    if (vif1Cycles || dmaQwc16(ch)) {
        if (!((regs.stat & VifStat::VGW) && gifUnit.path[2].state != GifPathIdle))
            eeScheduleEvent(EeEvent::Vif1, static_cast<s32>(std::max<u32>(vif1Cycles, 8)));
        return;
    }
    if ((regs.stat & VifStat::VPS) == 3 && diagConsoleEnabled)
        DiagConsole.WriteLine("Cycles %x, cmd %x, qwc %x, waitonvu %x", vif1Cycles, vif.curCmd, 0u,
                              u32{vif.vuWait});
    // An interrupt is still to be raised: the event runs again at once, and the channel must not
    // end before that.
    if (vif.stalled && vif.irqPending) {
        if (diagConsoleEnabled) DiagConsole.WriteLine("VIF1 looping on stall\n");
        eeScheduleEvent(EeEvent::Vif1, 0);
        return;
    }
    if (!fromMemory && vif.downloadQwc <= 16) eeHwReg(GIF_STAT) &= ~gifStatOph;
    if (fromMemory) vifFqcUpdate(1);
    ch.chcr &= ~dmaChcrStr;
    dmacStat() |= 1u << DmaChannel::Vif1;
    vif.stalled = 0;
    vif1Cycles = 0;
    // The mask bits of DMAC_STAT lie 16 above the status bits.
    if (dmacStat() & (1u << (16 + DmaChannel::Vif1))) dmacTestInterrupt();
}

// Events 17 and 18 while the VU still runs: it runs one wait slice, and the event looks again
// after twice the slice's cycles, so the EE goes on beside a program that never ends.
bool vifVuStillRunning(int unit)
{
    if (!(vpuStat() & (unit ? vpuStatVu1Running : vpuStatVu0Running))) return false;
    const u32 event = unit ? EeEvent::Vu1Finish : EeEvent::Vu0Finish;
    const VuCoreState& vu = unit ? VU1 : VU0;
    // The cycles the slice really used set the next delay: a slice of 100 cycles brings the event
    // back after 200.
    const u32 start = vu.cycleCount;
    vuRunWaitSlice(unit);
    eeClearEvent(event);
    eeScheduleEvent(event, static_cast<s32>((vu.cycleCount - start) * 2));
    return true;
}

bool eventPending(u32 event)
{
    return cpuRegs.eventPending & (1u << event);
}

void clearState(int unit)
{
    VifState& vif = vifState(unit);
    vif = VifState();
    vifRegs(unit) = VifRegisterBlock();
    VifUnpackCache& cache = vifUnpackCache(unit);
    cache.unit = static_cast<u32>(unit);
    cache.partialBytes = 0;
    std::memset(cache.partialBuffer, 0, sizeof(cache.partialBuffer));
    // The engine keeps state of its own for the unit, which has to be reset along with the
    // registers.
    if (vifUnpackEngine) vifUnpackEngine->reset(unit);
    // VIF1's row and column are read from the VU1 thread's copies in that mode.
    if (unit == 1 && coreConfig.MtvuMode()) {
        // Queued after the state was replaced, so that the VU1 thread receives the reset values.
        mtvuQueueVifRow(vif.row);
        mtvuQueueVifCol(vif.col);
    }
}

void sectionFreeze(int unit, StateBuffer& state)
{
    state.SectionTag(unit ? "VIF1dma" : "VIF0dma");
    VifState& vif = vifState(unit);
    VifUnpackCache& cache = vifUnpackCache(unit);
    // The order is cycles, the raw VifState, the byte count, then that many bytes. Since VifState
    // is stored as it lies in memory, a change to its layout changes the savestate format.
    if (state.IsWriting()) {
        state.Freeze(vifCycles(unit));
        state.SerializeBytes(&vif, int(sizeof(vif)));
        state.Freeze(cache.partialBytes);
        state.SerializeBytes(cache.partialBuffer, int(cache.partialBytes));
        return;
    }
    u32 cycles, bytes;
    VifState loaded;
    state.Freeze(cycles);
    state.SerializeBytes(&loaded, int(sizeof(loaded)));
    state.Freeze(bytes);
    // Checked before the buffer is filled, as a larger count would run past it. Everything is
    // loaded into locals first, so a rejected section leaves the unit as it was.
    if (bytes > vifPartialBufferBytes || bytes % 4 || loaded.qwordOffset > 3)
        throw Exception::SaveStateLoadError().SetDiagnosticText(
            unit ? L"VIF1dma: unpack buffer or quadword position out of range"
                 : L"VIF0dma: unpack buffer or quadword position out of range");
    u8 buffer[vifPartialBufferBytes];
    state.SerializeBytes(buffer, int(bytes));
    vifCycles(unit) = cycles;
    vif = loaded;
    cache.partialBytes = bytes;
    std::memcpy(cache.partialBuffer, buffer, bytes);
}

} // namespace

const char* dmaChcrToString(u32 chcr)
{
    // One buffer shared by all calls: the text holds only until the next call.
    static char text[32];
    std::snprintf(text, sizeof(text), "Chcr: 0x%x", chcr);
    return text;
}

void vifFqcUpdate(int unit)
{
    // FQC shows at most what the FIFO holds, 16 quadwords on VIF1 and 8 on VIF0: QWC 20 reads as
    // 16 or 8.
    const u32 count = std::min(dmaQwc16(vifChannel(unit)), unit ? 16u : 8u);
    u32& stat = vifRegs(unit).stat;
    stat = (stat & ~VifStat::FQC) | (count << VifStat::FqcShift);
}

bool vifRunTransfer(int unit, const u32* data, u32 words, bool fromTag)
{
    VifState& vif = vifState(unit);
    DmaChannelRegs& ch = vifChannel(unit);
    if (vifTransferHook) vifTransferHook(unit, data, words, fromTag);
    // Saved before the reset because the count below starts at the quadword's first word, not at
    // data.
    const u32 offset = vif.qwordOffset;
    vif.qwordOffset = 0;
    vif.stalled = 0;
    vif.reserved46 = 0;
    vif.chunkWords = words;
    unit ? vif1CommandLoop(data) : vif0CommandLoop(data);

    // Six words offered from position 2 with one left over give 6 + 2 - 1 = 7: one whole quadword,
    // position 3 and 3 cycles. Fewer than 4 words still cost 1 cycle, which keeps VIF1's event
    // coming.
    const u32 consumed = words + offset - vif.chunkWords;
    vifCycles(unit) += consumed >= 4 ? consumed / 2 : 1;
    vif.qwordOffset = consumed & 3;
    // Tag words are not part of the block, so they leave MADR and QWC alone.
    if (!fromTag) {
        const u32 quadwords = consumed / 4;
        setQwc(ch, dmaQwc16(ch) - quadwords);
        ch.madr += quadwords * 16;
        if (ch.chcr & dmaChcrStr) dmaCntTagFollow(ch);
        if (dmaQwc16(ch) == 0) {
            vif.dataPending &= ~1u;
            // Nothing is left to offer again, so a stall from the command loop ends with the
            // block.
            vif.stalled = 0;
        }
    } else if (vif.qwordOffset == 0) {
        vif.stalled = 0;
    }
    // Has to follow the clearing above, so that an interrupt stops the unit even at the end of a
    // block. MARK raises its interrupt without stopping; the mask drops the interrupt bit, so 0x87
    // compares as 0x07.
    if (vif.irqPending && !vif.curCmd && ((vifRegs(unit).code >> 24) & 0x7f) != vifCodeMark) {
        vifRegs(unit).stat |= VifStat::VIS;
        vif.stalled = 1;
    }
    return !vif.stalled;
}

bool vif0RunTransfer(const u32* data, u32 words, bool fromTag)
{
    return vifRunTransfer(0, data, words, fromTag);
}

bool vif1RunTransfer(const u32* data, u32 words, bool fromTag)
{
    return vifRunTransfer(1, data, words, fromTag);
}

void vifRunPendingMicroCall(int unit)
{
    VifState& vif = vifState(unit);
    // A deferred MSCAL, MSCALF or MSCNT has already consumed its VIFcode and left it in curCmd, so
    // it must be started here. Other commands that waited are continued by the command loop. The
    // address counts 8-byte instructions: 0x10 becomes byte 0x80.
    switch (vif.curCmd & 0x7f) {
    case 0x14:
    case 0x15:
        vifExecMicro(unit, static_cast<s32>((vifRegs(unit).code & 0xffff) * 8));
        break;
    case 0x17:
        vifExecMicro(unit, -1);
        break;
    default:
        return;
    }
    vif.curCmd = 0;
    vif.phase = 0;
    vif.stalled = 1;
}

void vif1VuEndEvent()
{
    if (vifVuStillRunning(1)) return;
    vif1Regs().stat &= ~VifStat::VEW;
    VifState& vif = vif1State;
    if (!vif.vuWait) return;
    // Cleared before the start, as the event steps below return at once while it is set.
    vif.vuWait = 0;
    vifRunPendingMicroCall(1);
    // A pending event will continue the channel by itself; going on here as well would run it
    // twice.
    if (eventPending(EeEvent::Vif1) || eventPending(EeEvent::Vif1Mfifo)) return;
    if (!(vifChannel(1).chcr & dmaChcrStr)) return;
    if (((dmacCtrl() >> 2) & 3) == 2) {
        dmaIrqVIF1Mfifo();
        return;
    }
    vif1DmaContinue();
}

void vif0VuEndEvent()
{
    if (vifVuStillRunning(0)) return;
    vif0Regs().stat &= ~VifStat::VEW;
    VifState& vif = vif0State;
    if (!vif.vuWait) return;
    vif.vuWait = 0;
    vifRunPendingMicroCall(0);
    if (!eventPending(EeEvent::Vif0)) vif0DmaEvent();
}

void dmaStartVIF1()
{
    VifState& vif = vif1State;
    DmaChannelRegs& ch = vifChannel(1);
    vif1Cycles = 0;
    // QWC 0 is treated as a chain in any mode, and the first event reads the first tag.
    if (dmaQwc16(ch) == 0) {
        vif.dataPending = 0;
        vif.dmaKind = 2;
        vif.dmaDone = 0;
    } else if (dmaChcrMode(ch.chcr) == 1 && (ch.chcr & chcrDir)) {
        // A chain started with QWC set moves that block first. The tag ID in CHCR then decides
        // whether it was the last: dmaDone set means no tag is read afterwards.
        vif.dmaKind = 2;
        vif.dataPending = 1;
        vif.dmaDone = dmaTagEndsChain(dmaTagId(ch.chcr));
    } else {
        if (((dmacCtrl() >> 6) & 3) == 1) MainConsole.WriteLine("DMA Stall Control on VIF1 normal");
        vif.dmaKind = ch.chcr & chcrDir;
        vif.dataPending = 1;
        vif.dmaDone = 1;
    }
    if (ch.chcr & chcrDir) vifFqcUpdate(1);
    eeScheduleEvent(EeEvent::Vif1, 4);
}

void dmaStartVIF0()
{
    VifState& vif = vif0State;
    DmaChannelRegs& ch = vifChannel(0);
    vif0Cycles = 0;
    if (dmaChcrMode(ch.chcr) != 0 && dmaQwc16(ch) == 0) {
        vif.dmaKind = 2;
        vif.dmaDone = 0;
    } else {
        // A normal transfer starts with dmaDone clear: the first event marks the block pending and
        // sets dmaDone, and a later one moves the data.
        vif.dmaKind = 0;
        vif.dmaDone = 0;
        if (dmaChcrMode(ch.chcr) == 1 && dmaQwc16(ch)) {
            vif.dmaKind = 2;
            if (diagConsoleEnabled)
                DiagConsole.WriteLine("VIF0 QWC on Chain CHCR %s", dmaChcrToString(ch.chcr));
            vif.dmaDone = dmaTagEndsChain(dmaTagId(ch.chcr));
        }
    }
    vifFqcUpdate(0);
    eeScheduleEvent(EeEvent::Vif0, 4);
}

void vif1DmaEvent()
{
    eeClearEvent(EeEvent::Vif1);
    vif1Cycles = 0;
    DmaChannelRegs& ch = vifChannel(1);
    // Bits 2 and 3 of DMAC_CTRL choose the MFIFO drain, and 2 is VIF1: a value of 8 gives 2.
    if (((dmacCtrl() >> 2) & 3) == 2) {
        if (dmaChcrMode(ch.chcr) == 0)
            MainConsole.WriteLine("MFIFO mode is normal (which isn't normal here)! %x", ch.chcr);
        vifFqcUpdate(1);
        dmaIrqVIF1Mfifo();
        return;
    }
    vif1DmaContinue();
}

void vif0DmaEvent()
{
    VifState& vif = vif0State;
    VifRegisterBlock& regs = vif0Regs();
    DmaChannelRegs& ch = vifChannel(0);
    eeClearEvent(EeEvent::Vif0);
    vif0Cycles = 0;
    vifFqcUpdate(0);
    if (!(ch.chcr & dmaChcrStr)) MainConsole.WriteLine("vif0 running when CHCR == %x", ch.chcr);

    if (vif.irqPending && vif.wordsLeft == 0) {
        regs.stat |= VifStat::INT;
        intcRaiseIrq(IntcSource::Vif0);
        --vif.irqPending;
        if (regs.stat & vifStatStops) {
            vifFqcUpdate(0);
            if (dmaQwc16(ch) || !vif.dmaDone) return;
        }
    }
    if (vif.vuWait) return;
    vifUpdateVps(0);

    // Each event takes one step, data before the end check and the end check before a new tag, so
    // the last tag's block still goes out after dmaDone was set.
    if (vif.dataPending) {
        vif0DmaTransferData();
        vifFqcUpdate(0);
        eeScheduleEvent(EeEvent::Vif0, static_cast<s32>(vif0Cycles));
        return;
    }
    if (vif.dmaDone) {
        if (vif.stalled && vif.irqPending) {
            if (diagConsoleEnabled) DiagConsole.WriteLine("VIF0 looping on stall\n");
            eeScheduleEvent(EeEvent::Vif0, 0);
            return;
        }
        ch.chcr &= ~dmaChcrStr;
        vifFqcUpdate(0);
        dmacStat() |= 1u << DmaChannel::Vif0;
        vif0Cycles = 0;
        if (dmacStat() & (1u << (16 + DmaChannel::Vif0))) dmacTestInterrupt();
        regs.stat &= ~VifStat::FQC;
        return;
    }
    if (!(dmacCtrl() & dmacCtrlEnable)) {
        MainConsole.WriteLine("vif0 dma masked");
        return;
    }
    if (vif.dmaKind == 0) {
        vif.dataPending = 1;
        vif0Cycles = 2;
        vif.dmaDone = 1;
    } else if (!vifReadTag(0)) {
        return;
    }
    vifFqcUpdate(0);
    eeScheduleEvent(EeEvent::Vif0, static_cast<s32>(vif0Cycles));
}

bool vif0DmaTransferData()
{
    return vifDmaTransfer(0);
}

bool vif1DmaStep()
{
    return vifDmaTransfer(1);
}

void vif1TransferToMemory()
{
    VifState& vif = vif1State;
    DmaChannelRegs& ch = vifChannel(1);
    if (!dmaTranslate(ch.madr, true).data) {
        // The rest of the block is dropped and dmaDone set, so the event scheduled here finds no
        // work and can end the channel.
        MainConsole.WriteError("Vif1 Tag BUSERR");
        dmacStat() |= dmacStatBeis;
        vif1Regs().stat &= ~VifStat::FQC;
        setQwc(ch, 0);
        vif.dmaDone = 1;
        eeScheduleEvent(EeEvent::Vif1, 0);
        return;
    }
    const u32 qwc = dmaQwc16(ch);
    const u32 n = std::min(qwc, vif.downloadQwc);
    // GS data first, then zeros for what the GS does not hold; written as the DMA address rule
    // says, so that a scratchpad block wraps inside the scratchpad.
    std::vector<u64> buffer(size_t{qwc} * 2, 0);
    // The GS has to catch up first, or the read below could miss data still on its way.
    gsRingWaitGs(true);
    // With QWC 8 and 5 quadwords available, 5 come from the GS and the last 3 stay zero.
    if (n) GSreadFIFO2(buffer.data(), static_cast<int>(n));
    if (n < qwc && diagConsoleEnabled) DiagConsole.WriteLine("GS Transfer < VIF QWC, Clearing end of space");
    dmaWriteQuadwords(ch.madr, buffer.data(), qwc, ch, DmaChannel::Vif1);
    ch.madr += qwc * 16;
    vif1Cycles += qwc * 2;
    u32& stat = vif1Regs().stat;
    stat &= ~VifStat::FQC;
    // FQC now shows what the GS still holds, capped at 16: 40 available less a QWC of 30 leaves
    // 10. A block larger than the supply leaves both at 0.
    if (vif.downloadQwc >= qwc) {
        vif.downloadQwc -= qwc;
        stat |= std::min(vif.downloadQwc, 16u) << VifStat::FqcShift;
    } else {
        vif.downloadQwc = 0;
    }
    setQwc(ch, 0);
}

void vif0ClearState()
{
    clearState(0);
}

void vif1ClearState()
{
    clearState(1);
}

void vif0DmaSectionFreeze(StateBuffer& state)
{
    sectionFreeze(0, state);
}

void vif1DmaSectionFreeze(StateBuffer& state)
{
    sectionFreeze(1, state);
}
