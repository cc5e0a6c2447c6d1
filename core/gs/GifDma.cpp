/*
 * Feeds guest memory to GIF path 3 in scheduler steps. A start sets the FIFO status and runs
 * gifDmaInterrupt, which releases a waiting path 3 and goes on to gifDmaEvent; that picks the
 * MFIFO handler, the end of the transfer or a dmaIrqGIF step. Data goes through transferFrom and
 * gifWriteQwc into gifUnit, and incGifAddr moves MADR and QWC by what was taken, so a refused
 * block is offered again later. gifDmaState carries the tag end, stall and MFIFO flags between
 * events.
 */
#include "core/gs/GifDma.h"

#include <algorithm>
#include <vector>

#include "Utilities/Console.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/vif/VifState.h"

namespace
{

using namespace EeHwAddr;

const u32 fqcShift = 24;
const u32 fqcMask = 0x1fu << fqcShift;
const u32 csrFifoEmpty = 1u << 14;
const u32 csrFifoNotEmpty = 1u << 15;
const u32 gifCtrlPse = 1u << 3;
const u32 dmacStatSis = 1u << 13;
const u32 dmacStatSim = 1u << 29;
// Tags one step may read before it yields to the scheduler: a guest chain of empty tags that
// loops on itself must not hold the core thread.
const u32 tagsPerStep = 256;

DmaChannelRegs& gifCh()
{
    return dmaChannelRegs(DmaChannel::Gif);
}

bool pending(u32 event)
{
    return cpuRegs.eventPending & (1u << event);
}

// FQC is a five-bit count that tops out at 16 here: a QWC of 40 shows as 16, a QWC of 3 as 3.
void setFqc(u32 n)
{
    eeHwReg(GIF_STAT) = (eeHwReg(GIF_STAT) & ~fqcMask) | (std::min(n, 16u) << fqcShift);
}

void setCsrFifo(bool empty)
{
    gsCsr() = (gsCsr() & ~(csrFifoEmpty | csrFifoNotEmpty)) | (empty ? csrFifoEmpty : csrFifoNotEmpty);
}

u32 mfd()
{
    return (dmacCtrl() >> 2) & 3;
}

u32 std_()
{
    return (dmacCtrl() >> 6) & 3;
}

u32 stallAddress()
{
    return eeHwReg(DMAC_STADR) & 0x7fffffff;
}

u32 ringBase()
{
    return eeHwReg(DMAC_RBOR) & 0x7fffffff;
}

u32 ringMask()
{
    return eeHwReg(DMAC_RBSR) & 0x7fffffff;
}

// D_RBSR holds the ring size less 16, so 16 is added back: base 0x100000 with mask 0xfff0 ends at
// 0x110000, the first byte past the ring.
u32 ringEnd()
{
    return ringBase() + ringMask() + 16;
}

// Reads the tag at TADR into the channel (CHCR's upper half, QWC, MADR) and follows it; false
// when the tag cannot be read. ends: the chain ends with it.
bool readTag(DmaChannelRegs& ch, bool& ends)
{
    const DmaHostSpan span = dmaTranslate(ch.tadr, false);
    const u32* tag = reinterpret_cast<const u32*>(span.data);
    if (!dmaChannelLoadTag(tag, ch, "Gif")) return false;
    ch.madr = tag[1];
    ends = dmaSourceChainStep(ch, dmaTagId(tag[0]), dmaChainWithCallStack);
    return true;
}

// Hands qwc quadwords from a guest address to path 3 through the DMA controller's view of
// memory: a scratchpad block wraps inside the scratchpad, and nothing is read past the area
// the block starts in. False when the address maps to nothing.
bool transferFrom(u32 address, u32 qwc, u32& taken)
{
    taken = 0;
    const DmaHostSpan span = dmaTranslate(address, false);
    if (!span.data) return false;
    if (span.size >= qwc * 16) {
        taken = gifWriteQwc(qwc, span.data);
        return true;
    }
    static std::vector<u8> staging;
    staging.resize(qwc * 16);
    // moved can be less than qwc; QWC then keeps the remainder, because gifWriteQwc advances by
    // what path 3 took.
    const u32 moved = dmaReadReachable(staging.data(), address, qwc);
    taken = gifWriteQwc(moved, staging.data());
    return true;
}

// Closes the channel. The D_STAT bit is set and CHCR.STR cleared before the interrupt test, so
// that the guest's handler finds the channel stopped.
void endTransfer()
{
    DmaChannelRegs& ch = gifCh();
    eeHwReg(GIF_STAT) &= ~fqcMask;
    setCsrFifo(true);
    dmacStat() |= 1u << DmaChannel::Gif;
    gifDmaState.transferCycles = 0;
    gifDmaState.path3Finished = false;
    ch.chcr &= ~dmaChcrStr;
    if (dmacStat() & (1u << (16 + DmaChannel::Gif))) dmacTestInterrupt();
}

} // namespace

// n must be at most QWC, since the subtraction is unsigned. After a cnt tag the next tag sits
// right behind the data, so TADR has to move along with MADR.
void incGifAddr(u32 n)
{
    DmaChannelRegs& ch = gifCh();
    if (!(ch.chcr & dmaChcrStr)) {
        if (diagConsoleEnabled) DiagConsole.WriteError("incGifAddr() Error!");
        return;
    }
    ch.madr += n * 16;
    ch.qwc = dmaQwc16(ch) - n;
    if (dmaChcrMode(ch.chcr) == 1) dmaCntTagFollow(ch);
}

u32 gifWriteQwc(u32 n, const void* data)
{
    // SubmitTransfer counts bytes and may take fewer than offered, even 0; the channel advances by
    // the taken part alone.
    const u32 taken = gifUnit.SubmitTransfer(GifTransferDma, data, n * 16, true) / 16;
    incGifAddr(taken);
    return taken;
}

bool gifCheckPath3(u32 event)
{
    if (CanDoPath3()) return true;
    if (gifUnit.IsPath3MaskedIdle()) return false;
    eeScheduleEvent(event, 128);
    return false;
}

u32 gifChainTransfer()
{
    DmaChannelRegs& ch = gifCh();
    const u32 qwc = dmaQwc16(ch);
    u32 taken = 0;
    if (!transferFrom(ch.madr, qwc, taken)) {
        // Skips the unmapped block as if it had been sent, so the next event reads the next tag or
        // ends the transfer and does not meet the same address again.
        ch.madr += qwc * 16;
        ch.qwc = 0;
        MainConsole.WriteWarning("Hackfix - NULL GIFchain");
    }
    return taken;
}

void dmaStartGIF()
{
    DmaChannelRegs& ch = gifCh();
    eeHwReg(GIF_STAT) |= 16u << fqcShift;
    // Normal mode has no tags, so it counts as finished from the start and ends once QWC reaches
    // 0.
    gifDmaState.path3Finished = dmaChcrMode(ch.chcr) == 0;
    setCsrFifo(false);
    // A chain started with QWC set first sends that block, under the tag already in CHCR's upper
    // half; if that tag ends the chain, no other tag may be read.
    if (dmaChcrMode(ch.chcr) == 1 && dmaQwc16(ch)) {
        if (dmaTagEndsChain(dmaTagId(ch.chcr))) gifDmaState.path3Finished = true;
    }
    // The event handler's first step (path 3 leaving Wait) is the start's too.
    gifDmaInterrupt();
}

void gifDmaInterrupt()
{
    GifPathBuffer& path3 = gifUnit.path[2];
    if (path3.state == GifPathWait) {
        path3.state = GifPathIdle;
        // VIF1 waited for path 3 to let go of the GIF: let it in first.
        if (eeHwReg(VIF1_STAT) & VifStat::VGW) {
            // VIF1 after 1 cycle and the GIF after 16 gives VIF1 the first turn; its event is left
            // alone if already pending.
            if (!pending(EeEvent::Vif1)) eeScheduleEvent(EeEvent::Vif1, 1);
            eeScheduleEvent(EeEvent::Gif, 16);
            return;
        }
    }
    gifDmaEvent();
}

void gifDmaEvent()
{
    if (mfd() == 3) {
        dmaIrqGIFMfifo();
        return;
    }
    if (gifUnit.signalQueued) {
        eeScheduleEvent(EeEvent::Gif, 128);
        return;
    }
    DmaChannelRegs& ch = gifCh();
    if (!(ch.chcr & dmaChcrStr)) return;
    // The end comes an event after the last data, when the cycles charged for it have passed.
    if (dmaQwc16(ch) == 0 && gifDmaState.path3Finished) {
        endTransfer();
        return;
    }
    if (dmacCtrl() & dmacCtrlEnable) {
        dmaIrqGIF();
    } else {
        MainConsole.WriteWarning("gs dma masked, re-scheduling...");
        eeScheduleEvent(EeEvent::Gif, 64);
    }
}

void dmaIrqGIF()
{
    DmaChannelRegs& ch = gifCh();
    GifDmaState& st = gifDmaState;
    st.transferCycles = st.stallCycles;
    for (u32 tags = 0;; ++tags) {
        if (eeHwReg(GIF_CTRL) & gifCtrlPse) {
            MainConsole.WriteWarning("Gif dma temp paused? (non MFIFO GIF)");
            eeScheduleEvent(EeEvent::Gif, 16);
            return;
        }
        if (std_() == 2 && st.stallCycles) {
            if (ch.madr + dmaQwc16(ch) * 16 > stallAddress()) {
                eeScheduleEvent(EeEvent::Gif, 4);
                st.transferCycles = 0;
                return;
            }
            st.stallCycles = 0;
            // With QWC 0 the tag that stalled is read again below, from the TADR that was stepped
            // back to it.
            ch.qwc = 0;
        }
        if (dmaChcrMode(ch.chcr) == 1 && !st.path3Finished && dmaQwc16(ch) == 0) {
            if (tags == tagsPerStep) {
                eeScheduleEvent(EeEvent::Gif, st.transferCycles);
                return;
            }
            bool ends = false;
            if (!readTag(ch, ends)) return;
            st.transferCycles += 2;
            st.path3Finished = ends;
            setFqc(dmaQwc16(ch));
            if (std_() == 2 && dmaTagId(ch.chcr) == DmaTag::Refs && !ends &&
                ch.madr + dmaQwc16(ch) * 16 > stallAddress()) {
                // Beyond what the stall source has written: read the tag again later.
                ch.tadr -= 16;
                dmacStat() |= dmacStatSis;
                if (dmacStat() & dmacStatSim) dmacTestInterrupt();
                // At least 2, since the tag has just been charged, so a nonzero value also marks
                // the channel as stalled for the next step.
                st.stallCycles = st.transferCycles;
                ch.qwc = 0;
                eeScheduleEvent(EeEvent::Gif, st.transferCycles);
                st.transferCycles = 0;
                return;
            }
            // A tag interrupt with TIE set ends the transfer after this tag's data, whatever the
            // tag's kind.
            if ((ch.chcr & dmaChcrTie) && dmaTagIrq(ch.chcr)) st.path3Finished = true;
        }
        setCsrFifo(false);
        setFqc(dmaQwc16(ch));
        if (dmaQwc16(ch) > 0) {
            // QWC stays as it is on refusal, so the retry goes straight to the data without
            // another tag read.
            if (!gifCheckPath3(EeEvent::Gif)) return;
            st.transferCycles += 2 * gifChainTransfer();
            eeScheduleEvent(EeEvent::Gif, st.transferCycles);
            return;
        }
        if (!st.path3Finished && dmaChcrMode(ch.chcr) == 1) continue;
        st.stallCycles = 0;
        eeScheduleEvent(EeEvent::Gif, st.transferCycles);
        setFqc(dmaQwc16(ch));
        return;
    }
}

// Masks the offset and adds the base: with base 0x100000 and mask 0xfff0, 0x110010 becomes
// 0x100010. The low four bits drop out as well.
u32 gifMfifoRingAddress(u32 address)
{
    return (address & 0x7fffffff & ringMask()) + ringBase();
}

// The distance from address to SPR0's write position, going round the ring: with a 0x10000-byte
// ring at 0x100000, fill 0x100020 and address 0x10fff0, -0xffd0 plus 0x10000 leaves 0x30, or 3
// quadwords. Equal positions give 0, which the callers take as empty.
u32 gifMfifoQwcAvailable(u32 address)
{
    const u32 fill = dmaChannelRegs(DmaChannel::SprFrom).madr & 0x7fffffff;
    address &= 0x7fffffff;
    u32 bytes = fill - address;
    if (fill < address) bytes += ringMask() + 16;
    return bytes / 16;
}

void mfifoGifTransfer(u32 n)
{
    DmaChannelRegs& ch = gifCh();
    GifDmaState& st = gifDmaState;
    st.mfifoCycles = 0;
    st.mfifoTagIrq = false;
    if (n > 0) {
        // The handler stopped scheduling itself when the ring ran dry; this is where it starts
        // again.
        if (st.mfifoFlags & GifMfifoFlag::Empty) {
            if ((ch.chcr & dmaChcrStr) && !pending(EeEvent::GifMfifo)) eeScheduleEvent(EeEvent::GifMfifo, 4);
            st.mfifoFlags &= ~GifMfifoFlag::Empty;
        }
        setFqc(16);
        return;
    }
    if (eeHwReg(GIF_CTRL) & gifCtrlPse) {
        MainConsole.WriteWarning("Gif dma temp paused?");
        eeScheduleEvent(EeEvent::GifMfifo, 16);
        return;
    }
    if (dmaQwc16(ch) == 0) {
        ch.tadr = gifMfifoRingAddress(ch.tadr);
        if (!dmaGetAddr(ch.tadr, ch, DmaChannel::Gif, false)) return;
        bool ends = false;
        if (!readTag(ch, ends)) return;
        st.mfifoCycles += 2;
        st.path3Finished = ends;
        st.mfifoFlags = ends ? GifMfifoFlag::TagEnd : 0;
        if ((ch.chcr & dmaChcrTie) && dmaTagIrq(ch.chcr)) {
            st.mfifoFlags = GifMfifoFlag::TagEnd;
            st.mfifoTagIrq = true;
        }
        if (gifMfifoQwcAvailable(ch.tadr) == 0) st.mfifoFlags |= GifMfifoFlag::Empty;
    }
    if (dmaQwc16(ch) > 0) {
        bool mapped = true;
        const u32 madr = ch.madr & 0x7fffffff;
        if (madr >= ringBase() && madr < ringEnd()) {
            if (!CanDoPath3()) {
                if (diagConsoleEnabled) DiagConsole.WriteWarning("mfifoGIFrbTransfer() - Can't do path3");
            } else {
                const u32 count = std::min(dmaQwc16(ch), gifMfifoQwcAvailable(ch.madr));
                const u32 start = gifMfifoRingAddress(ch.madr);
                // The part up to the ring's end. With 5 quadwords to send from 0x10ffe0 in a ring
                // that ends at 0x110000, first is 2 and the other 3 come from the base.
                const u32 first = std::min(count, (ringEnd() - start) / 16);
                u32 taken = 0;
                mapped = transferFrom(start, first, taken);
                st.mfifoCycles += 2 * taken;
                // The rest from the ring's start only when the first part went whole: path 3
                // must not receive the ring's start ahead of data it gave back.
                if (mapped && count > first && taken == first) {
                    mapped = transferFrom(ringBase(), count - first, taken);
                    st.mfifoCycles += 2 * taken;
                }
                if (mapped) {
                    // MADR may stand past the ring's end here; the count still comes out right, as
                    // 0x110030 against a fill of 0x100030 gives 0 for a 0x10000-byte ring. Both
                    // addresses are folded back afterwards, TADR because it may have followed
                    // MADR.
                    if (gifMfifoQwcAvailable(ch.madr) == 0) st.mfifoFlags |= GifMfifoFlag::Empty;
                    ch.madr = gifMfifoRingAddress(ch.madr);
                    ch.tadr = gifMfifoRingAddress(ch.tadr);
                }
            }
        } else {
            u32 taken = 0;
            mapped = transferFrom(ch.madr, dmaQwc16(ch), taken);
            st.mfifoCycles += 2 * taken;
        }
        if (!mapped) {
            MainConsole.WriteError("GIF dmaChain error size=%d, madr=%lx, tadr=%lx", dmaQwc16(ch),
                                   static_cast<unsigned long>(ch.madr), static_cast<unsigned long>(ch.tadr));
            // Nothing more is read from there: the channel ends at its next event.
            ch.qwc = 0;
            st.mfifoFlags = GifMfifoFlag::Done;
        }
    }
    // TagEnd stays set over several steps until the tag's last quadword has gone.
    if (dmaQwc16(ch) == 0 && (st.mfifoFlags & GifMfifoFlag::TagEnd)) st.mfifoFlags |= GifMfifoFlag::Done;
    eeScheduleEvent(EeEvent::GifMfifo, st.mfifoCycles);
}

void dmaIrqGIFMfifo()
{
    DmaChannelRegs& ch = gifCh();
    GifDmaState& st = gifDmaState;
    st.mfifoCycles = 0;
    GifPathBuffer& path3 = gifUnit.path[2];
    if (path3.state == GifPathWait) {
        path3.state = GifPathIdle;
        if (eeHwReg(VIF1_STAT) & VifStat::VGW) eeScheduleEvent(EeEvent::Vif1, 1);
        if (!gifUnit.IsPath3MaskedIdle()) eeScheduleEvent(EeEvent::GifMfifo, 16);
        // Carries on at once just to finish a transfer with nothing left to send; otherwise the
        // event scheduled above, if any, continues.
        if (!(st.path3Finished && dmaQwc16(ch) == 0)) return;
    }
    if (mfd() != 3) {
        if (diagConsoleEnabled) DiagConsole.WriteWarning("Not in GIF MFIFO mode! Stopping GIF MFIFO");
        return;
    }
    if (gifUnit.signalQueued) {
        eeScheduleEvent(EeEvent::GifMfifo, 128);
        return;
    }
    const bool done = st.mfifoFlags & GifMfifoFlag::Done;
    if (st.mfifoFlags & GifMfifoFlag::Empty) {
        dmacRaiseMfifoEmpty();
        // No event is scheduled on this way out: mfifoGifTransfer restarts the handler when SPR0
        // adds data.
        if (!done) return;
    }
    if (!gifCheckPath3(EeEvent::GifMfifo)) return;
    if (!(ch.chcr & dmaChcrStr)) {
        MainConsole.WriteError("WTF GIFMFIFO");
        eeClearEvent(EeEvent::GifMfifo);
        return;
    }
    if (!done) {
        if (gifMfifoQwcAvailable(ch.tadr) == 0) {
            st.mfifoFlags |= GifMfifoFlag::Empty;
            eeScheduleEvent(EeEvent::GifMfifo, 4);
        } else {
            mfifoGifTransfer(0);
        }
        return;
    }
    if (dmaQwc16(ch) > 0) {
        if (diagConsoleEnabled) DiagConsole.WriteError("gifMFIFO Panic > Shouldn't go here!");
        return;
    }
    if (!st.mfifoTagIrq) st.spare = 0;
    eeHwReg(GIF_STAT) &= ~fqcMask;
    ch.chcr &= ~dmaChcrStr;
    dmacStat() |= 1u << DmaChannel::Gif;
    st.path3Finished = false;
    st.transferCycles = 0;
    st.mfifoFlags = 0;
    if (dmacStat() & (1u << (16 + DmaChannel::Gif))) dmacTestInterrupt();
    setCsrFifo(true);
}

void gifDmaReset()
{
    gifDmaState = GifDmaState();
}

void gifDmaSectionFreeze(StateBuffer& state)
{
    // The order and widths here are the savestate layout: 4, 4, 1 and 4 bytes after the tag.
    state.SectionTag("GIFdma");
    GifDmaState& st = gifDmaState;
    state.SerializeBytes(&st.mfifoFlags, int(4));
    state.SerializeBytes(&st.spare, int(4));
    u8 done = st.path3Finished;
    state.SerializeBytes(&done, int(1));
    state.SerializeBytes(&st.transferCycles, int(4));
    if (!state.IsWriting()) st.path3Finished = done != 0;
}
