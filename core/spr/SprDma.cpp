/*
 * Copies blocks between the 16 KB scratchpad and EE memory, VU memory or the scratchpad itself,
 * for one DMA channel each way, in normal, chain and interleave modes. A step moves its data at
 * once and schedules the channel's event for the bus time; the handler then runs the next step or,
 * with the finished flag set and QWC 0, stops the channel and raises its interrupt. SPRdmaGetAddr
 * resolves addresses for the copy helpers. SPR0 can also fill a ring in memory, and the amount is
 * gathered in sprDmaState until the VIF1 or GIF drain is told.
 */
#include "core/spr/SprDma.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/gs/GifDma.h"
#include "core/gs/GsRing.h"
#include "core/memory/EeMemory.h"
#include "core/memory/WrappedCopy.h"
#include "core/vif/VifMfifo.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuProvider.h"

namespace
{

using namespace EeHwAddr;

const u32 scratchpadSize = 0x4000;
const u32 vuMemoryStart = 0x11004000;
const u32 vu1MicroStart = 0x11008000;
const u32 vu1DataStart = 0x1100c000;
const u32 vuMemoryEnd = 0x11010000;

DmaChannelRegs& spr0()
{
    return dmaChannelRegs(DmaChannel::SprFrom);
}

DmaChannelRegs& spr1()
{
    return dmaChannelRegs(DmaChannel::SprTo);
}

u8* scratchpad()
{
    return eeMemoryArea(eeAreaScratchpad);
}

u32 ringBase()
{
    return eeHwReg(DMAC_RBOR) & 0x7fffffff;
}

// RBSR serves as an AND mask: a 64 KB ring has 0xfff0, and its size is the mask plus 16. The
// comparisons with ringBase only work for a base aligned to that size.
u32 ringMask()
{
    return eeHwReg(DMAC_RBSR) & 0x7fffffff;
}

u32 mfd()
{
    return (dmacCtrl() >> 2) & 3;
}

u32 sts()
{
    return (dmacCtrl() >> 4) & 3;
}

// Blocks that cannot be used in place are gathered here (at most 0xffff quadwords).
std::vector<u8>& staging(u32 bytes)
{
    // One buffer serves all callers, so a pointer into it is good only until the next call.
    static std::vector<u8> buffer;
    buffer.resize(bytes);
    return buffer;
}

// The scratchpad bytes of a block at SADR, wrapping at 16 KB. inPlace: the caller may use the
// scratchpad itself when the block does not wrap.
const u8* scratchpadBlock(u32 sadr, u32 bytes, bool inPlace)
{
    const u32 offset = sadr & (scratchpadSize - 1);
    if (inPlace && offset + bytes <= scratchpadSize) return scratchpad() + offset;
    std::vector<u8>& buffer = staging(bytes);
    wrappedRead(scratchpad(), scratchpadSize, offset, buffer.data(), bytes);
    return buffer.data();
}

SprDmaTarget wrapping(SprDmaArea area, u8* base, u32 size, u32 offset)
{
    if (!base) return {SprDmaArea::None, nullptr, nullptr, 0, 0, 0};
    return {area, base + offset, base, size, offset, 0};
}

// A None target also counts as wrapping, so callers must check host before they copy.
bool wraps(const SprDmaTarget& t)
{
    return t.area != SprDmaArea::Memory;
}

// Moves qwc quadwords from src to the target; false after a bus error on the channel.
bool writeTarget(const SprDmaTarget& t, const u8* src, u32 qwc, u32 channel)
{
    if (wraps(t)) {
        wrappedWrite(t.base, t.size, t.offset, src, qwc * 16);
        return true;
    }
    return dmaWriteQuadwords(t.address, src, qwc, dmaChannelRegs(channel), channel);
}

bool readTarget(const SprDmaTarget& t, u8* dest, u32 qwc, u32 channel)
{
    if (wraps(t)) {
        wrappedRead(t.base, t.size, t.offset, dest, qwc * 16);
        return true;
    }
    return dmaReadQuadwords(dest, t.address, qwc, dmaChannelRegs(channel), channel);
}

// Scratchpad to the target, for SPR0.
bool copyOutOfScratchpad(const SprDmaTarget& t, u32 sadr, u32 qwc)
{
    // A scratchpad target may overlap the block: it is gathered first.
    const u8* src = scratchpadBlock(sadr, qwc * 16, t.area != SprDmaArea::Scratchpad);
    return writeTarget(t, src, qwc, DmaChannel::SprFrom);
}

// The target to the scratchpad, for SPR1.
bool copyIntoScratchpad(const SprDmaTarget& t, u32 sadr, u32 qwc)
{
    const u32 offset = sadr & (scratchpadSize - 1);
    const u32 bytes = qwc * 16;
    // Straight into the scratchpad when the block neither wraps nor comes from it. Otherwise the
    // source is read in full first, so an overlap cannot spoil bytes not yet read.
    if (offset + bytes <= scratchpadSize && t.area != SprDmaArea::Scratchpad)
        return readTarget(t, scratchpad() + offset, qwc, DmaChannel::SprTo);
    std::vector<u8>& buffer = staging(bytes);
    const bool read = readTarget(t, buffer.data(), qwc, DmaChannel::SprTo);
    wrappedWrite(scratchpad(), scratchpadSize, offset, buffer.data(), bytes);
    return read;
}

// What SPR0 wrote into VU1 micro memory must not run as the old translation. The range is that
// of the micro memory the block stayed in.
void sprClearVuMicroRange(const SprDmaTarget& t, u32 qwc)
{
    if (t.area != SprDmaArea::Vu1Micro) return;
    if (coreConfig.MtvuMode()) {
        if (diagConsoleEnabled) DiagConsole.WriteWarning("MTVU Warning: SPR Accessing VU1 Memory!!!");
        // The worker may still be running the code whose translation is dropped next.
        mtvuWaitIdle();
    }
    // A block that wraps clears two pieces: offset 0x3ff0 with 2 quadwords gives 16 bytes there
    // and 16 at offset 0.
    wrappedRanges(t.size, t.offset, qwc * 16,
                  [](u32 offset, u32 bytes) { vu1Provider->Clear(offset, bytes); });
}

// The MFIFO ring write: quadword i goes to RBOR + ((MADR + 16 i) AND RBSR), so the ring wraps at
// its end whatever RBSR holds, and each run of consecutive quadwords goes through the DMA
// controller's bounded copy. Stops at a bus error.
void copyToQwRing(u32 madr, const u8* src, u32 qwc)
{
    const u32 base = ringBase();
    const u32 mask = ringMask();
    if (!dmaTranslate(base, true).data) return;
    u32 i = 0;
    while (i < qwc) {
        // With base 0x100000, RBSR 0xfff0 and MADR 0x10fff0, quadword 0 goes to 0x10fff0 as a run
        // of 1, and the next ones start a new run at 0x100000.
        const u32 start = base + ((madr + 16 * i) & mask);
        u32 run = 1;
        while (i + run < qwc && base + ((madr + 16 * (i + run)) & mask) == start + 16 * run)
            ++run;
        if (!dmaWriteQuadwords(start, src + 16 * i, run, spr0(), DmaChannel::SprFrom)) return;
        i += run;
    }
}

// The block for the ring, gathered when the ring itself lies in the scratchpad.
const u8* ringSource(u32 sadr, u32 qwc)
{
    return scratchpadBlock(sadr, qwc * 16, !dmaTranslate(ringBase(), true).scratchpad);
}

void warnRingSize(u32 qwc)
{
    const u32 ringQwc = (ringMask() + 16) / 16;
    if (qwc > ringQwc && diagConsoleEnabled)
        DiagConsole.WriteWarning("MFIFO Write bigger than MFIFO! QWC=%x FifoSize=%x", qwc, ringQwc);
}

bool inRing(u32 madr)
{
    // Taken as 64 bits, because base plus mask plus 16 can pass 32 bits.
    const u64 base = ringBase();
    return madr >= base && madr < base + ringMask() + 16;
}

// A block whose address reaches nothing is a bus error: nothing more is moved and the channel
// ends at its next event.
s32 blockFailed(DmaChannelRegs& ch, bool& finished)
{
    // QWC 0 and the flag are both needed, as the event handlers end the channel only when they
    // find the two together. The -1 tells the chain steps, which set the flag again from the tag,
    // that the block failed.
    dmacStat() |= dmacStatBeis;
    ch.qwc = 0;
    finished = true;
    return -1;
}

// The block's bus time: 2 cycles a quadword (the timing fix makes every delay 8).
void schedule(u32 event, s32 qwc)
{
    eeScheduleEvent(event, 2 * std::max(qwc, 0));
}

void scheduleSpr1(s32 qwc)
{
    if (coreConfig.Gamefixes.IPUWaitHack)
        eeScheduleEvent(EeEvent::SprTo, 8);
    else
        schedule(EeEvent::SprTo, qwc);
}

// Moves all of QWC in one go and returns the quadwords moved, 0 for an empty block or -1 for a bus
// error. SADR is stepped without a mask, since the copy helpers wrap it to 16 KB.
s32 sprChain1()
{
    DmaChannelRegs& ch = spr1();
    const u32 qwc = dmaQwc16(ch);
    if (!qwc) return 0;
    const SprDmaTarget t = SPRdmaGetAddr(ch.madr, false);
    if (!t.host || !copyIntoScratchpad(t, ch.sadr, qwc)) return blockFailed(ch, sprDmaState.spr1Finished);
    ch.sadr += 16 * qwc;
    ch.madr += 16 * qwc;
    dmaCntTagFollow(ch);
    ch.qwc = 0;
    return static_cast<s32>(qwc);
}

s32 sprChain0()
{
    DmaChannelRegs& ch = spr0();
    SprDmaState& st = sprDmaState;
    const u32 qwc = dmaQwc16(ch);
    if (!qwc) return 0;
    const SprDmaTarget t = SPRdmaGetAddr(ch.madr, true);
    if (!t.host) return blockFailed(ch, st.spr0Finished);
    const u32 madr = ch.madr;
    // The ring is recognised by address alone here, whichever drain DMAC_CTRL selects.
    if (inRing(madr)) {
        if ((madr & ~ringMask()) != ringBase())
            MainConsole.WriteLine("SPR MFIFO Write outside MFIFO area");
        else
            st.mfifoTransferred += qwc;
        warnRingSize(qwc);
        copyToQwRing(madr, ringSource(ch.sadr, qwc), qwc);
        ch.sadr += 16 * qwc;
        // MADR wraps like the data: in a 64 KB ring at 0x100000, 0x10fff0 plus 2 quadwords ends at
        // 0x100010.
        ch.madr = ringBase() + ((madr + 16 * qwc) & ringMask());
        ch.qwc = 0;
        // spr0ChainTag sets the flag anew after this call, so there the tag decides.
        st.spr0Finished = true;
        return static_cast<s32>(qwc);
    }
    if (!copyOutOfScratchpad(t, ch.sadr, qwc)) return blockFailed(ch, st.spr0Finished);
    sprClearVuMicroRange(t, qwc);
    ch.madr += 16 * qwc;
    ch.sadr += 16 * qwc;
    ch.qwc = 0;
    return static_cast<s32>(qwc);
}

// Chunks of TQWC quadwords, each followed by SQWC quadwords skipped in memory; the scratchpad
// side has no gaps.
void sprInterleave(u32 channel)
{
    // The whole transfer runs in one call. With QWC 10, TQWC 4 and SQWC 2 the chunks are 4, 4 and
    // 2; after each full chunk MADR advances 6 quadwords and SADR 4. TQWC 0 makes the whole block
    // one chunk.
    DmaChannelRegs& ch = dmaChannelRegs(channel);
    SprDmaState& st = sprDmaState;
    const bool toScratchpad = channel == DmaChannel::SprTo;
    u32 q = dmaQwc16(ch);
    const u32 tqwc = (eeHwReg(DMAC_SQWC) >> 16) & 0xff;
    const u32 t = tqwc ? tqwc : q;
    const u32 s = eeHwReg(DMAC_SQWC) & 0xff;
    // The delay covers the full count, so it is set before the loop uses q up.
    schedule(toScratchpad ? EeEvent::SprTo : EeEvent::SprFrom, static_cast<s32>(q));
    const bool toRing = !toScratchpad && (mfd() == 2 || mfd() == 3);
    bool& finished = toScratchpad ? st.spr1Finished : st.spr0Finished;
    while (q > 0) {
        const u32 n = std::min(t, q);
        ch.qwc = n;
        q -= n;
        const SprDmaTarget target = SPRdmaGetAddr(ch.madr, !toScratchpad);
        bool moved = target.host != nullptr;
        if (moved && toScratchpad) {
            moved = copyIntoScratchpad(target, ch.sadr, n);
        } else if (moved && toRing) {
            warnRingSize(n);
            copyToQwRing(ch.madr, ringSource(ch.sadr, n), n);
            st.mfifoTransferred += n;
        } else if (moved) {
            moved = copyOutOfScratchpad(target, ch.sadr, n);
            sprClearVuMicroRange(target, n);
        }
        if (!moved) {
            blockFailed(ch, finished);
            break;
        }
        ch.sadr += 16 * n;
        ch.madr += 16 * (n + s);
    }
    ch.qwc = 0;
}

void sprStep1()
{
    DmaChannelRegs& ch = spr1();
    SprDmaState& st = sprDmaState;
    switch (dmaChcrMode(ch.chcr)) {
    case 0:
        scheduleSpr1(sprChain1());
        st.spr1Finished = true;
        return;
    case 1: {
        // Data left in QWC goes before the next tag; barring a bus error, the finished flag keeps
        // its value.
        if (dmaQwc16(ch) > 0) {
            scheduleSpr1(sprChain1());
            return;
        }
        const SprDmaTarget t = SPRdmaGetAddr(ch.tadr, false);
        const u32* host = reinterpret_cast<const u32*>(t.host);
        if (!dmaChannelLoadTag(host, ch, "SPR1 Tag")) {
            // No tag, so no address word either: the chain ends here.
            st.spr1Finished = true;
            scheduleSpr1(0);
            return;
        }
        u32 tag[4];
        // Copied first, because the tag may itself lie in the scratchpad, where the TTE write or
        // the block could overwrite it.
        std::memcpy(tag, host, sizeof(tag));
        ch.madr = tag[1];
        if (ch.chcr & dmaChcrTte) {
            wrappedWrite(scratchpad(), scratchpadSize, ch.sadr, reinterpret_cast<const u8*>(tag), 16);
            ch.sadr += 16;
        }
        const bool done = dmaSourceChainStep(ch, dmaTagId(tag[0]));
        const s32 n = sprChain1();
        scheduleSpr1(n);
        // This replaces the flag that blockFailed set, hence the test of n. If it is false, the
        // next event fetches another tag; if true, that event ends the channel.
        st.spr1Finished = ((ch.chcr & dmaChcrTie) && dmaTagIrq(tag[0])) || done || n < 0;
        return;
    }
    default:
        sprInterleave(DmaChannel::SprTo);
        st.spr1Finished = true;
        return;
    }
}

// SPR0's chain tags come from the scratchpad itself, ahead of their data.
void spr0ChainTag()
{
    DmaChannelRegs& ch = spr0();
    SprDmaState& st = sprDmaState;
    u32 tag[4];
    wrappedRead(scratchpad(), scratchpadSize, ch.sadr, reinterpret_cast<u8*>(tag), 16);
    ch.sadr += 16;
    dmaChannelLoadTag(tag, ch, "SPR0 Tag");
    ch.madr = tag[1];
    if (sts() == 2) MainConsole.WriteLine("SPR stall control");
    const u32 id = dmaTagId(tag[0]);
    if (id == 0 && sts() == 2) {
        u32& stadr = eeHwReg(DMAC_STADR);
        stadr = (stadr & 0x80000000) | ((ch.madr + 16 * dmaQwc16(ch)) & 0x7fffffff);
    }
    const bool done = id == 7;
    const s32 n = sprChain0();
    schedule(EeEvent::SprFrom, n);
    st.spr0Finished = ((ch.chcr & dmaChcrTie) && dmaTagIrq(tag[0])) || done || n < 0;
}

// Tells the drain channel what SPR0 put into the ring since it last did.
void announceRingData()
{
    DmaChannelRegs& ch = spr0();
    SprDmaState& st = sprDmaState;
    // Nothing to tell, or a block still has to move. The count is kept for a later call, also when
    // no drain is selected below.
    if (!st.mfifoTransferred || dmaQwc16(ch)) return;
    const u32 drain = mfd();
    if (drain != 2 && drain != 3) return;
    if ((ch.madr & ~ringMask()) != ringBase())
        MainConsole.WriteLine(drain == 3 ? "GIF MFIFO Write outside MFIFO area"
                                         : "VIF MFIFO Write outside MFIFO area");
    ch.madr = ringBase() + (ch.madr & ringMask());
    const u32 n = st.mfifoTransferred;
    if (drain == 3)
        mfifoGifTransfer(n);
    else
        mfifoVif1Transfer(n);
    st.mfifoTransferred = 0;
}

} // namespace

// Turns a channel address into a target. Bits 28 to 30 all set mean the scratchpad; otherwise the
// address is cut to 29 bits and tried as memory, then as a VU window. The low 4 bits are dropped,
// so 0x70001238 gives scratchpad offset 0x1230. A null host means nothing is there, which the
// block copies report as a bus error.
SprDmaTarget SPRdmaGetAddr(u32 address, bool write)
{
    if ((address & 0x70000000) == 0x70000000)
        return wrapping(SprDmaArea::Scratchpad, scratchpad(), scratchpadSize, address & 0x3ff0);
    const u32 a = address & 0x1ffffff0;
    if (a < 0x10000000) return {SprDmaArea::Memory, dmaTranslate(a, write).data, nullptr, 0, 0, a};
    if (a >= vuMemoryStart && a < vuMemoryEnd) {
        if (coreConfig.MtvuMode()) {
            if (diagConsoleEnabled) DiagConsole.WriteError("MTVU: SPRdmaGetAddr Accessing VU Memory!");
            // The target may be VU1 memory, which the worker could still be using.
            mtvuWaitIdle();
        }
        // VU0's 4 KB of data memory repeat through their 16 KB window.
        if (a < vu1MicroStart) return wrapping(SprDmaArea::Vu0Data, VU0.dataMem, 0x1000, a & 0xfff);
        if (a < vu1DataStart) return wrapping(SprDmaArea::Vu1Micro, VU1.microMem, 0x4000, a & 0x3fff);
        return wrapping(SprDmaArea::Vu1Data, VU1.dataMem, 0x4000, a & 0x3fff);
    }
    MainConsole.WriteError("*LUDRA*: DMA error: %8.8x", a);
    return {SprDmaArea::None, nullptr, nullptr, 0, 0, 0};
}

// Runs for the start and for each later event. The channel ends one event after its last block, so
// the interrupt comes after that block's bus time.
void dmaIrqSPR1()
{
    DmaChannelRegs& ch = spr1();
    if (sprDmaState.spr1Finished && dmaQwc16(ch) == 0) {
        ch.chcr &= ~dmaChcrStr;
        dmacRaiseChannelInterrupt(DmaChannel::SprTo);
        return;
    }
    sprStep1();
}

void dmaStartSPR1()
{
    DmaChannelRegs& ch = spr1();
    SprDmaState& st = sprDmaState;
    st.spr1Finished = false;
    // A chain started with QWC set first moves the block of the tag already in CHCR; if that tag
    // ends the chain, no further one may be fetched.
    if (dmaChcrMode(ch.chcr) == 1 && dmaQwc16(ch) > 0) {
        if (dmaTagEndsChain(dmaTagId(ch.chcr))) st.spr1Finished = true;
    }
    dmaIrqSPR1();
}

void dmaIrqSPR0()
{
    DmaChannelRegs& ch = spr0();
    SprDmaState& st = sprDmaState;
    if (st.spr0Finished && dmaQwc16(ch) == 0) {
        ch.chcr &= ~dmaChcrStr;
        dmacRaiseChannelInterrupt(DmaChannel::SprFrom);
        return;
    }
    if (sts() == 2 && diagConsoleEnabled) DiagConsole.WriteWarning("SPR0 stall %d", 2);
    switch (dmaChcrMode(ch.chcr)) {
    case 0:
        schedule(EeEvent::SprFrom, sprChain0());
        st.spr0Finished = true;
        break;
    case 1:
        if (dmaQwc16(ch) > 0)
            schedule(EeEvent::SprFrom, sprChain0());
        else
            spr0ChainTag();
        break;
    default:
        sprInterleave(DmaChannel::SprFrom);
        st.spr0Finished = true;
        break;
    }
    // Done after each step, so the drain can be told of a block before SPR0's chain has ended.
    announceRingData();
}

void dmaStartSPR0()
{
    DmaChannelRegs& ch = spr0();
    sprDmaState.spr0Finished = false;
    if (dmaChcrMode(ch.chcr) == 1 && dmaQwc16(ch) > 0 && dmaTagId(ch.chcr) == DmaTag::End)
        sprDmaState.spr0Finished = true;
    dmaIrqSPR0();
}

void sprSectionFreeze(StateBuffer& state)
{
    SprDmaState& st = sprDmaState;
    state.SectionTag("SPRdma");
    // The flags pass through bytes, so that a loaded value other than 0 or 1 still becomes a
    // proper bool.
    u8 finished0 = st.spr0Finished;
    u8 finished1 = st.spr1Finished;
    state.SerializeBytes(&finished0, 1);
    state.SerializeBytes(&finished1, 1);
    state.SerializeBytes(&st.mfifoTransferred, 4);
    if (!state.IsWriting()) {
        st.spr0Finished = finished0 != 0;
        st.spr1Finished = finished1 != 0;
    }
}
