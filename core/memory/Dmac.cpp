/*
 * Turns the guest's writes to the DMA controller into channel starts and stops, and gives the
 * channel code shared tools for memory access, tag chains and interrupts. A CHCR write that sets
 * STR calls the channel's start routine at once or, while the controller is disabled or suspended,
 * leaves a bit in eeDmaPendingStarts for a later enable or resume to pick up. Transfers go through
 * dmaTranslate, which maps a guest address to a host block, and a copy loop that walks from block
 * to block. Chain steps work on the channel registers alone and expect MADR to hold the tag's
 * address word already.
 */
#include "core/base/Dmac.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/gs/GifDma.h"
#include "core/ipu/IpuDma.h"
#include "core/memory/EeMemory.h"
#include "core/sif/Sif.h"
#include "core/spr/SprDma.h"
#include "core/vif/VifDma.h"

// Bit n means channel n was given STR while the controller was not running, so its start is still
// owed; starting or stopping the channel clears it.
u16 eeDmaPendingStarts = 0;

namespace
{

using namespace EeHwAddr;

const u32 dmacStatMeis = 1u << 14;
const u32 dmacStatMeim = 1u << 30;
const u32 enableSuspend = 1u << 16;
const u32 fqcMask = 0x1fu << 24;

bool dmaBusyHack()
{
    return coreConfig.Gamefixes.DMABusyHack;
}

// Read from ENABLER, which dmacEnablewWrite keeps equal to ENABLEW. A value of 0 lets the
// controller run and exactly 1 counts as suspended; with 2, for example, it is neither.
u32 suspendByte()
{
    return (eeHwReg(DMAC_ENABLER) >> 16) & 0xff;
}

// Cancels both the scheduled event and the owed start; with either left behind, a channel the
// guest has stopped could still act later.
void stopChannel(u32 n)
{
    eeClearEvent(n);
    eeDmaPendingStarts &= ~(1u << n);
    // The MFIFO drains are the VIF1 and GIF channels' second events.
    if (n == DmaChannel::Vif1) {
        eeClearEvent(EeEvent::Vif1Mfifo);
        eeDmaPendingStarts &= ~(1u << EeEvent::Vif1Mfifo);
    } else if (n == DmaChannel::Gif) {
        eeClearEvent(EeEvent::GifMfifo);
        eeDmaPendingStarts &= ~(1u << EeEvent::GifMfifo);
    }
}

// In channel order.
void (*const channelStart[DmaChannel::Count])() = {
    dmaStartVIF0, dmaStartVIF1, dmaStartGIF,  dmaStartIPU0, dmaStartIPU1,
    dmaStartSIF0, dmaStartSIF1, dmaStartSIF2, dmaStartSPR0, dmaStartSPR1,
};

// While STR is set, a write cannot reconfigure the channel unless the controller is suspended:
// clearing STR stops it, anything else is dropped. Only an idle channel takes the whole value.
void chcrWrite(u32 n, u32 v)
{
    DmaChannelRegs& ch = dmaChannelRegs(n);
    if (ch.chcr & dmaChcrStr) {
        if (dmacSuspended()) {
            // A suspended channel keeps the tag it was working on.
            if (!(v & dmaChcrStr)) stopChannel(n);
            // STR lies in the lower half, so this also records a stop. If STR stays set, no start
            // is needed, because the channel is already under way or still pending.
            ch.chcr = (ch.chcr & 0xffff0000) | (v & 0xffff);
        } else if (!(v & dmaChcrStr)) {
            ch.chcr &= ~dmaChcrStr;
            stopChannel(n);
        } else if (diagConsoleEnabled) {
            DiagConsole.WriteWarning("DMA: CHCR of busy channel %u written with STR; ignored", n);
        }
        return;
    }
    ch.chcr = v;
    if (!(v & dmaChcrStr)) return;
    if (dmacRunning())
        channelStart[n]();
    else
        eeDmaPendingStarts |= 1u << n;
}

void ctrlWrite(u32 v)
{
    const u32 old = eeHwReg(DMAC_CTRL);
    // Stored before the deferred starts, since eeDmaStartDeferred asks dmacRunning, which reads
    // this register.
    eeHwReg(DMAC_CTRL) = v;
    if (diagConsoleEnabled) {
        if ((old ^ v) & 0x30) DiagConsole.WriteWarning("32bit Stall Source Changed to %x", (v >> 4) & 3);
        if ((old ^ v) & 0xc0) DiagConsole.WriteWarning("32bit Stall Destination Changed to %x", (v >> 6) & 3);
    }
    if (!(old & dmacCtrlEnable) && (v & dmacCtrlEnable) && eeDmaPendingStarts) eeDmaStartDeferred();
}

// The mask half toggles, the status half clears where v has a 1.
void statWrite(u32 v)
{
    // With STAT 0x00020002, writing 0x00020002 gives 0: mask bit 17 toggles off and status bit 1
    // is cleared. Writing 0 changes nothing.
    const u32 stat = eeHwReg(DMAC_STAT);
    eeHwReg(DMAC_STAT) = ((stat ^ v) & 0xffff0000) | (stat & ~v & 0xffff);
    dmacTestInterrupt();
}

int channelAt(u32 address)
{
    for (u32 n = 0; n < DmaChannel::Count; ++n)
        if (dmaChannelBase[n] == address) return static_cast<int>(n);
    return -1;
}

// A game that rewrites a running channel's addresses breaks its transfer; the fix drops those
// writes.
bool busyChannelDrops(u32 address)
{
    // Offset 0 of a block is CHCR and is never dropped here. For 0x10009010, the busy test reads
    // CHCR at 0x10009000.
    if (!dmaBusyHack() || !(address & 0xf0)) return false;
    if (!(eeHwReg(address & 0xffffff00) & dmaChcrStr) || !dmacRunning()) return false;
    if (diagConsoleEnabled)
        DiagConsole.WriteLine("Gamefix: Write to DMA addr %x while STR is busy! Ignoring", address);
    return true;
}

void busError(u32 n, DmaChannelRegs& channel, const char* name)
{
    MainConsole.WriteError("%s BUSERR", name);
    eeHwReg(DMAC_STAT) |= dmacStatBeis | (1u << n);
    channel.chcr &= ~dmaChcrStr;
}

// A source-chain tag's upper half goes into CHCR, its count into QWC.
DmaHostSpan areaSpan(EeMemoryAreaIndex area, u32 offset, bool scratchpad)
{
    return {eeMemoryArea(area) + offset, eeMemoryAreas[area].size - offset, scratchpad};
}

// The next quadword's address: a scratchpad block wraps inside the scratchpad.
u32 advance(u32 address, const DmaHostSpan& span, u32 bytes)
{
    // From 0x80003ff0, 16 bytes lead to 0x80000000: only bits 4 to 13 move, so the bits that
    // select the scratchpad survive.
    if (span.scratchpad) return (address & ~0x3ff0u) | ((address + bytes) & 0x3ff0u);
    return address + bytes;
}

// Moves quadwords area by area until qwc are done or an address has no target; returns how many
// were moved, with address left at the first one not moved.
template <typename Copy> u32 moveQuadwords(u32& address, u32 qwc, bool write, Copy copy)
{
    u32 done = 0;
    while (done < qwc) {
        // Translated anew for each block, because the next address may fall in another area. The
        // dummy areas are entered at offset 0 each time, so a long transfer reuses them.
        const DmaHostSpan span = dmaTranslate(address, write);
        if (!span.data) break;
        const u32 count = std::min(qwc - done, span.size / 16);
        copy(span.data, done * 16, count * 16);
        done += count;
        address = advance(address, span, count * 16);
    }
    return done;
}

// Quadwords moved before a failure stay moved. The address is a local copy that ends at the
// failing quadword, so the error names that one rather than the start of the transfer.
template <typename Copy>
bool copyQuadwords(u32 address, u32 qwc, bool write, DmaChannelRegs& channel, u32 n, Copy copy)
{
    if (moveQuadwords(address, qwc, write, copy) == qwc) return true;
    dmaGetAddr(address, channel, n, write); // raises the bus error
    return false;
}

// In both copiers "at" is the byte offset from the start of the whole transfer, while host points
// at the start of the current block.
auto readInto(void* dest)
{
    u8* out = static_cast<u8*>(dest);
    return [out](u8* host, u32 at, u32 bytes) { std::memcpy(out + at, host, bytes); };
}
auto writeFrom(const void* src)
{
    const u8* in = static_cast<const u8*>(src);
    return [in](u8* host, u32 at, u32 bytes) { std::memcpy(host, in + at, bytes); };
}

} // namespace

bool dmacSuspended()
{
    return suspendByte() == 1;
}

bool dmacRunning()
{
    return (eeHwReg(DMAC_CTRL) & dmacCtrlEnable) && suspendByte() == 0;
}

void dmacRegWrite32(u32 address, u32 v)
{
    if (const int n = channelAt(address); n >= 0) {
        chcrWrite(static_cast<u32>(n), v);
        return;
    }
    switch (address) {
    case DMAC_CTRL:
        ctrlWrite(v);
        return;
    case DMAC_STAT:
    case DMAC_STAT_ALIAS:
        statWrite(v);
        return;
    default:
        if (!busyChannelDrops(address)) eeHwReg(address) = v;
        return;
    }
}

void dmacEnablewWrite(u32 v)
{
    const u32 oldByte = suspendByte();
    eeHwReg(DMAC_ENABLEW) = v;
    eeHwReg(DMAC_ENABLER) = v;
    if ((oldByte & 1) && !(v & enableSuspend) && eeDmaPendingStarts) eeDmaStartDeferred();
}

// Each channel is checked against dmacRunning again, as an enable may come while the controller is
// still suspended; bits that cannot be served yet stay set.
void eeDmaStartDeferred()
{
    for (u32 n = 0; n < DmaChannel::Count; ++n) {
        const u32 bit = 1u << n;
        if (!(eeDmaPendingStarts & bit)) continue;
        if (!(dmaChannelRegs(n).chcr & dmaChcrStr) || !dmacRunning()) continue;
        // Cleared before the call, so that a bit set again during the start is not lost.
        eeDmaPendingStarts &= ~bit;
        channelStart[n]();
    }
}

// Bit 31 selects the scratchpad; otherwise bits 29 and 30 are ignored, so 0x20100000 reaches main
// RAM at 0x00100000. The block runs to the end of its area, and null data means a bus error for
// the caller to raise.
DmaHostSpan dmaTranslate(u32 address, bool write)
{
    if (address & 0x80000000) return areaSpan(eeAreaScratchpad, address & 0x3ff0, true);
    const u32 a = address & 0x1ffffff0;
    if (a < 0x2000000) return areaSpan(eeAreaMainRam, a, false);
    // Unmapped but harmless: the transfer goes on against a dummy area.
    if (a < 0x10000000) return areaSpan(write ? eeAreaDmaDiscard : eeAreaDmaZeroRead, 0, false);
    if (a < 0x10004000) return areaSpan(eeAreaScratchpad, address & 0x3ff0, true);
    return {nullptr, 0, false};
}

u8* dmaGetAddr(u32 address, DmaChannelRegs& channel, u32 n, bool write)
{
    const DmaHostSpan span = dmaTranslate(address, write);
    if (span.data) return span.data;
    MainConsole.WriteError("*LUDRA*: DMA error: %8.8x", address & 0x1ffffff0);
    busError(n, channel, "dmaGetAddr");
    return nullptr;
}

bool dmaReadQuadwords(void* dest, u32 address, u32 qwc, DmaChannelRegs& channel, u32 n)
{
    return copyQuadwords(address, qwc, false, channel, n, readInto(dest));
}

bool dmaWriteQuadwords(u32 address, const void* src, u32 qwc, DmaChannelRegs& channel, u32 n)
{
    return copyQuadwords(address, qwc, true, channel, n, writeFrom(src));
}

u32 dmaReadReachable(void* dest, u32 address, u32 qwc)
{
    return moveQuadwords(address, qwc, false, readInto(dest));
}

u32 dmaWriteReachable(u32 address, const void* src, u32 qwc)
{
    return moveQuadwords(address, qwc, true, writeFrom(src));
}

// A tag word of 0x70000008 puts 0x7000 into CHCR's upper half and 8 into QWC. The lower half, with
// STR and the call depth, is kept; MADR is left to the caller.
void dmaTakeTag(DmaChannelRegs& channel, const u32* tag)
{
    channel.chcr = (channel.chcr & 0xffff) | (tag[0] & 0xffff0000);
    channel.qwc = tag[0] & 0xffff;
}

// For a null tag only the bus error status is raised here; STR stays as it is, so the caller has
// to act on false.
bool dmaChannelLoadTag(const u32* tag, DmaChannelRegs& channel, const char* name)
{
    if (!tag) {
        MainConsole.WriteError("%s BUSERR", name);
        eeHwReg(DMAC_STAT) |= dmacStatBeis;
        return false;
    }
    dmaTakeTag(channel, tag);
    return true;
}

const u32* sif1DmaFetchTag(u32 address, DmaChannelRegs& channel)
{
    const u32* tag = reinterpret_cast<const u32*>(dmaGetAddr(address, channel, DmaChannel::Sif1, false));
    if (!tag) return nullptr;
    dmaTakeTag(channel, tag);
    return tag;
}

bool dmaChainTagTaken(u32 id, const DmaChainRules& rules)
{
    switch (id) {
    case DmaTag::Refs:
        return rules.refs;
    case DmaTag::Call:
    case DmaTag::Ret:
        return rules.callStack;
    default:
        return true;
    }
}

namespace
{

const u32 chcrAspShift = 4;
const u32 chcrAspMask = 3u << chcrAspShift;

u32 callDepth(const DmaChannelRegs& ch)
{
    return (ch.chcr & chcrAspMask) >> chcrAspShift;
}

void setCallDepth(DmaChannelRegs& ch, u32 depth)
{
    ch.chcr = (ch.chcr & ~chcrAspMask) | (depth << chcrAspShift);
}

// The return address is the tag after the called tag's data; a third call has no room.
bool call(DmaChannelRegs& ch)
{
    const u32 target = ch.madr;
    const u32 asp = callDepth(ch);
    ch.madr = ch.tadr + 16;
    // A null target is not followed and nothing is pushed: the chain goes on behind this tag's
    // data.
    if (target == 0) {
        if (diagConsoleEnabled) DiagConsole.WriteWarning("DMA Chain CALL next tag error. Tag Addr = 0");
        ch.tadr = ch.madr + dmaQwc16(ch) * 16;
        return false;
    }
    if (asp >= 2) {
        MainConsole.WriteWarning("Call Stack Overflow (report if it fixes/breaks anything)");
        return true;
    }
    (asp == 0 ? ch.asr0 : ch.asr1) = ch.madr + dmaQwc16(ch) * 16;
    setCallDepth(ch, asp + 1);
    ch.tadr = target;
    return false;
}

// A return with an empty stack ends the chain.
bool ret(DmaChannelRegs& ch)
{
    const u32 asp = callDepth(ch);
    // Set before TADR is replaced, since this tag's own data follows the tag itself.
    ch.madr = ch.tadr + 16;
    if (asp != 1 && asp != 2) return true;
    u32& slot = asp == 1 ? ch.asr0 : ch.asr1;
    ch.tadr = slot;
    slot = 0;
    setCallDepth(ch, asp - 1);
    return false;
}

} // namespace

// Returns true when this tag is the chain's last. A tag the rules exclude changes no register and
// does not end the chain.
bool dmaSourceChainStep(DmaChannelRegs& channel, u32 id, const DmaChainRules& rules)
{
    if (!dmaChainTagTaken(id, rules)) return false;
    switch (id) {
    case DmaTag::Refe:
        channel.tadr += 16;
        return true;
    case DmaTag::Cnt:
        channel.madr = channel.tadr + 16;
        // TADR only reaches the start of the data here; dmaCntTagFollow has to move it behind the
        // data once MADR has advanced.
        channel.tadr = channel.madr;
        return false;
    case DmaTag::Next: {
        const u32 next = channel.madr;
        channel.madr = channel.tadr + 16;
        // With nextAfterData TADR stays on this tag, and MADR no longer holds the next address, so
        // the caller must get it from the tag.
        if (!rules.nextAfterData) channel.tadr = next;
        return false;
    }
    case DmaTag::Ref:
    case DmaTag::Refs:
        channel.tadr += 16;
        return false;
    case DmaTag::Call:
        return call(channel);
    case DmaTag::Ret:
        return ret(channel);
    default: // end
        channel.madr = channel.tadr + 16;
        return true;
    }
}

// Call it after the transfer: for a tag at 0x1000 with 2 quadwords, MADR has gone from 0x1010 to
// 0x1030, where the next tag lies.
void dmaCntTagFollow(DmaChannelRegs& channel)
{
    if (dmaTagId(channel.chcr) == DmaTag::Cnt) channel.tadr = channel.madr;
}

void dmacRaiseChannelInterrupt(u32 n)
{
    eeHwReg(DMAC_STAT) |= 1u << n;
    // Bit 16 + n is the channel's mask; a masked interrupt still leaves its status bit for the
    // guest to poll.
    if (eeHwReg(DMAC_STAT) & (1u << (16 + n))) dmacTestInterrupt();
}

void dmacRaiseMfifoEmpty()
{
    eeHwReg(DMAC_STAT) |= dmacStatMeis;
    if (eeHwReg(DMAC_STAT) & dmacStatMeim) dmacTestInterrupt();
    // Bits 2 and 3 of CTRL name the channel that drains the MFIFO, and only that unit's FIFO count
    // is zeroed.
    switch ((eeHwReg(DMAC_CTRL) >> 2) & 3) {
    case 2:
        eeHwReg(VIF1_STAT) &= ~fqcMask;
        break;
    case 3:
        eeHwReg(GIF_STAT) &= ~fqcMask;
        break;
    default:
        break;
    }
}
