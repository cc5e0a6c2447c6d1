/*
 * Moves quadwords between memory and the IPU FIFOs, one burst per call. The input channel is a
 * small state machine in ipu1DmaStatus: dmaStartIPU1 sets it, ipu1DmaRun uses inTransfer to choose
 * between dataStep and readTag, and ipu1DmaEvent closes the channel once finished is set and the
 * block has drained. The output channel has no such record: ipu0DmaComplete calls ipu0DmaRun while
 * QWC is non-zero and ends the channel when it is zero. When a step moves data, its next event is
 * scheduled before a busy IPU command is resumed.
 */
#include "core/ipu/IpuDma.h"

#include <algorithm>

#include "Utilities/Console.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/ipu/IpuCommands.h"
#include "core/ipu/IpuState.h"

namespace
{

using namespace EeHwAddr;

// Serves both as the delay before the first IPU0 step and as the retry interval while the output
// FIFO is empty.
const s32 ipu0PollDelay = 64;
const u32 ctrlStallSource = 3u << 4;
// STADR's top bit is outside the address and keeps its value when the stall address is updated.
const u32 stadrAddressBits = 0x7fffffff;
// The toIPU chain: no call stack, no REFS, and a NEXT tag's address is taken after its data.
const DmaChainRules ipu1Chain{false, false, true};

DmaChannelRegs& ipu0()
{
    return dmaChannelRegs(DmaChannel::IpuFrom);
}
DmaChannelRegs& ipu1()
{
    return dmaChannelRegs(DmaChannel::IpuTo);
}

bool ipuBusy()
{
    return ipuReg(IpuReg::Ctrl) & ipuCtrlBusy;
}

bool eventPending(u32 n)
{
    return cpuRegs.eventPending & (1u << n);
}

// A QWC with bits above 15 set stops the channel at once.
void qwcTooLarge(DmaChannelRegs& ch, u32 n, const char* format)
{
    if (!(ch.qwc >> 16)) return;
    if (diagConsoleEnabled) DiagConsole.WriteWarning(format, ch.qwc >> 16);
    // The caller isn't told. In chain mode dmaStartIPU1 carries on with QWC 0, and ipu1DmaRun then
    // returns at its first test because STR is clear.
    ch.chcr &= ~dmaChcrStr;
    ch.qwc = 0;
    dmacRaiseChannelInterrupt(n);
}

void noTarget(u32 address)
{
    MainConsole.WriteError("*LUDRA*: DMA error: %8.8x", address & 0x1ffffff0);
}

// Moves what the input FIFO has room for; the blocks's area ends (scratchpad wrap, the areas
// past RAM) are followed as the addresses decode.
u32 ipu1Data()
{
    DmaChannelRegs& ch = ipu1();
    // The inner min keeps the unsigned subtraction from wrapping should inCount exceed the
    // capacity. The result also bounds the read to the size of buffer.
    const u32 room = ipuFifoQuadwords - std::min(ipuBitstreamState.inCount, ipuFifoQuadwords);
    const u32 want = std::min(dmaQwc16(ch), room);
    u8 buffer[16 * ipuFifoQuadwords];
    const u32 got = dmaReadReachable(buffer, ch.madr, want);
    if (got < want) {
        noTarget(ch.madr + 16 * got);
        if (got == 0) MainConsole.WriteError("ipu1dma NULL!");
    }
    const u32 n = static_cast<u32>(ipuInFifoWrite(got, buffer));
    // MADR and QWC advance by what the FIFO accepted, not by what was read, so a quadword it
    // refused is read again on a later step.
    ch.madr += 16 * n;
    ch.qwc -= n;
    return n;
}

// The end of a tag's data.
void tagEnd()
{
    DmaChannelRegs& ch = ipu1();
    switch (ipu1DmaStatus.tagId) {
    case DmaTag::Refe:
    case DmaTag::End:
        ipu1DmaStatus.finished = 1;
        break;
    case DmaTag::Cnt:
        // MADR now stands just past the data, where a cnt tag's successor lies: data ending at
        // 0x1030 makes TADR 0x1030. This is why tagEnd may run only once QWC has reached zero.
        ch.tadr = ch.madr;
        break;
    case DmaTag::Next:
        ch.tadr = ipu1DmaStatus.nextTagAddress;
        break;
    default:
        break;
    }
}

// A block closes only when QWC reaches zero. If the FIFO fills first, inTransfer stays 1 and the
// next call goes on with the same block.
u32 dataStep()
{
    DmaChannelRegs& ch = ipu1();
    u32 moved = 0;
    if (ch.qwc != 0) moved = ipu1Data();
    if (ch.qwc == 0) {
        if (ipu1DmaStatus.transferMode == 1) tagEnd();
        ipu1DmaStatus.inTransfer = 0;
    }
    return moved;
}

// Reads the next chain tag; false after a bus error on it.
bool readTag()
{
    DmaChannelRegs& ch = ipu1();
    const DmaHostSpan span = dmaTranslate(ch.tadr, false);
    if (!span.data) noTarget(ch.tadr);
    const u32* tag = reinterpret_cast<const u32*>(span.data);
    // The tag words may be read only after this call has accepted the pointer, which is null when
    // TADR has no target.
    if (!dmaChannelLoadTag(tag, ch, "IPU1")) return false;
    ipu1DmaStatus.tagId = static_cast<u8>(dmaTagId(tag[0]));
    if ((ch.chcr & dmaChcrTte) && diagConsoleEnabled) DiagConsole.WriteLine("TTE?");
    const u32 id = ipu1DmaStatus.tagId;
    if (dmaChainTagTaken(id, ipu1Chain)) {
        ch.madr = tag[1];
        if (id == DmaTag::Next) ipu1DmaStatus.nextTagAddress = tag[1];
        // The chain ends with the tag's data (tagEnd), not with the tag.
        dmaSourceChainStep(ch, id, ipu1Chain);
    } else {
        MainConsole.WriteError("IPU ERROR: different transfer mode!, Please report to LUDRA Team");
    }
    if (ch.qwc != 0) {
        ipu1DmaStatus.inTransfer = 1;
    } else {
        // A tag without data ends at once: an end tag ends the chain here.
        tagEnd();
    }
    // This can set finished while the tag's data is still to go. The data is not lost, since
    // ipu1DmaEvent also waits for inTransfer to leave 1.
    if ((ch.chcr & dmaChcrTie) && dmaTagIrq(tag[0])) ipu1DmaStatus.finished = 1;
    return true;
}

} // namespace

void dmaStartIPU0()
{
    qwcTooLarge(ipu0(), DmaChannel::IpuFrom, "IPU0dma's upper 16 bits set to %x");
    eeScheduleEvent(EeEvent::IpuFrom, ipu0PollDelay);
}

void dmaStartIPU1()
{
    DmaChannelRegs& ch = ipu1();
    qwcTooLarge(ch, DmaChannel::IpuTo, "IPU1dma's upper 16 bits set to %x\n");
    if (dmaChcrMode(ch.chcr) == 1) {
        if (ch.qwc != 0) {
            // A chain started with QWC left over first finishes that block. Its tag id comes from
            // CHCR, so that tagEnd knows how to go on from it.
            ipu1DmaStatus.tagId = static_cast<u8>(dmaTagId(ch.chcr));
            ipu1DmaStatus.inTransfer = 1;
            ipu1DmaStatus.finished = dmaTagIrq(ch.chcr) && (ch.chcr & dmaChcrTie);
        } else {
            // With nothing left over, these two zeros make ipu1DmaRun begin by reading a tag.
            ipu1DmaStatus.inTransfer = 0;
            ipu1DmaStatus.finished = 0;
        }
        ipu1DmaStatus.transferMode = 1;
        ipu1DmaRun();
    } else if (ch.qwc != 0) {
        ipu1DmaStatus.inTransfer = 1;
        ipu1DmaStatus.transferMode = 0;
        // Normal mode reads no tags, so finished is set from the start and only the data holds
        // back completion.
        ipu1DmaStatus.finished = 1;
        ipu1DmaRun();
    } else {
        // A normal transfer of zero quadwords ends here, without an event: the channel stops, BUSY
        // is cleared and the interrupt is raised at once.
        ch.chcr &= ~dmaChcrStr;
        ipuReg(IpuReg::Ctrl) &= ~ipuCtrlBusy;
        ipuReg(IpuReg::CmdHigh) = 0;
        ipuReg(IpuReg::TopHigh) = 0;
        dmacRaiseChannelInterrupt(DmaChannel::IpuTo);
        MainConsole.WriteWarning("IPU1 Normal error!");
    }
}

int ipu1DmaRun()
{
    DmaChannelRegs& ch = ipu1();
    Ipu1DmaStatus& st = ipu1DmaStatus;
    if (!(ch.chcr & dmaChcrStr) || st.transferMode == 2) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLine("IPU1 running when IPU1 DMA disabled! CHCR %x QWC %x", ch.chcr, ch.qwc);
        return 0;
    }
    u32 moved = 0;
    if (st.inTransfer == 1) moved += dataStep();
    // At most one tag is read per call. A call can therefore finish an open block, read the next
    // tag and move the first part of its data; longer chains go on from the event.
    if (st.transferMode == 1 && st.inTransfer == 0 && st.finished == 0) {
        if (!readTag()) return static_cast<int>(moved);
        if (st.inTransfer == 1) moved += dataStep();
    }
    if (moved == 0 && ch.qwc != 0) {
        // Nothing could be moved, so no event is scheduled and the channel sleeps until ipu1DmaRun
        // is called again.
        cpuRegs.eventDelay[EeEvent::IpuTo] = ipu1WaitingMark;
        return 0;
    }
    // The delay is 2 per quadword, so 8 quadwords give 16. A tag without data gives 0, and the
    // event then reads the next tag. An event already pending keeps its time.
    if (!eventPending(EeEvent::IpuTo)) eeScheduleEvent(EeEvent::IpuTo, static_cast<s32>(2 * moved));
    if (ipuBusy()) ipuRunCommand();
    return static_cast<int>(moved);
}

void ipu1DmaEvent()
{
    if (ipu1DmaStatus.finished && ipu1DmaStatus.inTransfer != 1) {
        ipu1().chcr &= ~dmaChcrStr;
        // Mode 2 makes later calls of ipu1DmaRun return at once until the channel is started
        // again.
        ipu1DmaStatus.transferMode = 2;
        dmacRaiseChannelInterrupt(DmaChannel::IpuTo);
        return;
    }
    ipu1DmaRun();
}

void ipu0DmaRun()
{
    DmaChannelRegs& ch = ipu0();
    const u32 available = (ipuReg(IpuReg::Ctrl) & ipuCtrlOfc) >> 4;
    if (available == 0) {
        // The retry is scheduled before the command runs, so the channel looks again whether or
        // not the command produces output.
        eeScheduleEvent(EeEvent::IpuFrom, ipu0PollDelay);
        if (ipuBusy()) ipuRunCommand();
        return;
    }
    // A pending event means the previous burst is still being timed, so a second one must not
    // start over it.
    if (!(ch.chcr & dmaChcrStr) || eventPending(EeEvent::IpuFrom) || ch.qwc == 0) {
        if (diagConsoleEnabled) DiagConsole.WriteLine("How??");
        return;
    }
    // With 8 quadwords available and QWC 3, only 3 are taken; the last operand keeps the burst
    // within buffer.
    const u32 n = std::min({available, ch.qwc, ipuFifoQuadwords});
    u8 buffer[16 * ipuFifoQuadwords];
    ipuOutFifoRead(n, buffer);
    // What has no target is dropped as if into the discard area, so the channel still ends.
    const u32 written = dmaWriteReachable(ch.madr, buffer, n);
    if (written < n) noTarget(ch.madr + 16 * written);
    ch.madr += 16 * n;
    ch.qwc -= n;
    const u32 dctrl = eeHwReg(DMAC_CTRL);
    // Both source bits must be set to select this channel. STADR moves only when the whole
    // transfer is done, not after each burst.
    if (ch.qwc == 0 && (dctrl & ctrlStallSource) == ctrlStallSource) {
        u32& stadr = eeHwReg(DMAC_STADR);
        stadr = (stadr & ~stadrAddressBits) | (ch.madr & stadrAddressBits);
        // Bits 6 and 7 name the channel that waits on the stall address: 0x80 gives 2, the GIF.
        // The flag set here is reported and cleared in ipu0DmaComplete.
        switch ((dctrl >> 6) & 3) {
        case 1:
            MainConsole.WriteWarning("VIFSTALL");
            ipuStallFlags |= ipuStallVif;
            break;
        case 2:
            MainConsole.WriteWarning("GIFSTALL");
            ipuStallFlags |= ipuStallGif;
            break;
        case 3:
            MainConsole.WriteWarning("SIFSTALL");
            ipuStallFlags |= ipuStallSif;
            break;
        default:
            break;
        }
    }
    eeScheduleEvent(EeEvent::IpuFrom, static_cast<s32>(2 * n));
    if (ipuBitstreamState.inCount > 0 && ipuBusy()) ipuRunCommand();
}

void ipu0DmaComplete()
{
    // The event serves two purposes: with QWC left it runs another burst, and with QWC zero it
    // completes the channel.
    if (ipu0().qwc != 0) {
        ipu0DmaRun();
        return;
    }
    const struct {
        u32 flag;
        const char* warning;
    } stalls[] = {
        {ipuStallGif, "IPU GIF Stall"}, {ipuStallVif, "IPU VIF Stall"}, {ipuStallSif, "IPU SIF Stall"}};
    for (const auto& s : stalls)
        if (ipuStallFlags & s.flag) {
            MainConsole.WriteWarning(s.warning);
            ipuStallFlags &= ~s.flag;
        }
    ipu0().chcr &= ~dmaChcrStr;
    dmacRaiseChannelInterrupt(DmaChannel::IpuFrom);
}

void ipuDmaReset()
{
    // With finished set and no block open, ipu1DmaRun would neither move data nor read a tag.
    ipu1DmaStatus.inTransfer = 0;
    ipu1DmaStatus.transferMode = 0;
    ipu1DmaStatus.finished = 1;
    ipuStallFlags = 0;
}

void ipuDmaSectionFreeze(StateBuffer& state)
{
    state.SectionTag("IPUdma");
    state.Freeze(ipuStallFlags);
    state.Freeze(ipu1DmaStatus);
    // The record is loaded raw, so its ranges can be tested only after the Freeze, and only when
    // loading.
    if (!state.IsWriting() && !ipu1DmaStatusCheck(ipu1DmaStatus))
        throw Exception::SaveStateLoadError().SetDiagnosticText(
            L"Savestate section IPUdma holds a ipu1DmaStatus record its unit cannot use.");
}

bool ipu1DmaStatusCheck(const Ipu1DmaStatus& s)
{
    return s.inTransfer <= 1 && s.transferMode <= 2 && s.finished <= 1 && s.tagId <= 7;
}
