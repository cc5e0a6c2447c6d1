/*
 * Holds the input and output quadword rings, the two-quadword window the decoders read bits from,
 * and the resets and savestate for them. Input goes from ipuInFifoWrite into its ring, and
 * ipuBitsRefill moves it on into the window, where bitPos marks the next bit. The rings do not
 * know how full they are: the input count is in ipuBitstreamState and the output count in
 * IPU_CTRL, so a ring and its count must change together. Bits must be ensured before they are
 * peeked or skipped.
 */
#include "core/ipu/IpuState.h"

#include <algorithm>
#include <cstring>

#include "SystemBase/StateBuffer.h"
#include "core/base/EeEvents.h"
#include "core/ipu/IpuDma.h"

namespace
{

// Reading input wakes the toIPU channel parked on its waiting mark.
const s32 ipu1WakeDelay = 32;

u32 outCount()
{
    return (ipuReg(IpuReg::Ctrl) & ipuCtrlOfc) >> 4;
}
void setOutCount(u32 n)
{
    u32& ctrl = ipuReg(IpuReg::Ctrl);
    ctrl = (ctrl & ~ipuCtrlOfc) | ((n & 0xf) << 4);
}

void fifoPush(IpuQuadFifo& fifo, const u8* src)
{
    // Masking with 28 gives a quadword-aligned word index, so the 16 bytes stay inside data; after
    // word 28 the position wraps to 0.
    std::memcpy(&fifo.data[fifo.writePos & 28], src, 16);
    fifo.writePos = (fifo.writePos + 4) & 31;
}
void fifoPop(IpuQuadFifo& fifo, u8* dst)
{
    std::memcpy(dst, &fifo.data[fifo.readPos & 28], 16);
    fifo.readPos = (fifo.readPos + 4) & 31;
}

u8* windowQuadword(u32 q)
{
    return &ipuBitstreamState.window[16 * q];
}

} // namespace

// --- FIFOs ---------------------------------------------------------------------------------------

int ipuInFifoWrite(u32 n, const void* src)
{
    IpuBitstreamState& bs = ipuBitstreamState;
    // The subtraction is unsigned, so a count at or past the limit has to give 0 here instead of
    // wrapping to a huge room.
    const u32 room = bs.inCount >= ipuFifoQuadwords ? 0 : ipuFifoQuadwords - bs.inCount;
    const u32 count = std::min(n, room);
    const u8* bytes = static_cast<const u8*>(src);
    for (u32 i = 0; i < count; ++i)
        fifoPush(ipuInputFifo, bytes + 16 * i);
    bs.inCount += count;
    return static_cast<int>(count);
}

int ipuInFifoReadOne(void* dst)
{
    IpuBitstreamState& bs = ipuBitstreamState;
    // Tested before the empty check, so that a read that finds nothing still wakes the channel
    // which could bring more.
    if (bs.inCount < 3 && cpuRegs.eventDelay[EeEvent::IpuTo] == ipu1WaitingMark)
        eeScheduleEvent(EeEvent::IpuTo, ipu1WakeDelay);
    if (bs.inCount == 0) return 0;
    fifoPop(ipuInputFifo, static_cast<u8*>(dst));
    --bs.inCount;
    return 1;
}

int ipuOutFifoWrite(u32 n, const void* src)
{
    // A 64-bit store to IPU_CTRL can leave OFC anywhere up to 15: that is a full FIFO too.
    const u32 have = outCount();
    // With 6 queued and 5 offered, room is 2: two are stored, OFC becomes 8 and the caller keeps
    // the other three.
    const u32 room = have >= ipuFifoQuadwords ? 0 : ipuFifoQuadwords - have;
    const u32 count = std::min(n, room);
    const u8* bytes = static_cast<const u8*>(src);
    for (u32 i = 0; i < count; ++i)
        fifoPush(ipuOutputFifo, bytes + 16 * i);
    setOutCount(have + count);
    return static_cast<int>(count);
}

void ipuOutFifoRead(u32 n, void* dst)
{
    // Asking for more than OFC would wrap this: 2 - 3 is stored as 15, and the ring would hand out
    // stale quadwords.
    setOutCount(outCount() - n);
    u8* bytes = static_cast<u8*>(dst);
    for (u32 i = 0; i < n; ++i)
        fifoPop(ipuOutputFifo, bytes + 16 * i);
}

void ipuOutFifoReadOne(void* dst)
{
    if (outCount() != 0) ipuOutFifoRead(1, dst);
}

void ipuInFifoClear()
{
    // The window and bit position stay as they are; ipuClearInput and ipuCtrlReset clear those
    // themselves.
    ipuInputFifo = IpuQuadFifo();
    ipuBitstreamState.inCount = 0;
    ipuReg(IpuReg::Ctrl) &= ~ipuCtrlIfc;
}

void ipuOutFifoClear()
{
    ipuOutputFifo = IpuQuadFifo();
    setOutCount(0);
}

void ipuFifosClear()
{
    ipuInFifoClear();
    ipuOutFifoClear();
}

// --- bit-stream reader ------------------------------------------------------------------------------

bool ipuBitsRefill(u32 n)
{
    IpuBitstreamState& bs = ipuBitstreamState;
    // Fills quadword 0 before quadword 1 and keeps whatever arrived, so a call that returns false
    // loses nothing and a later one goes on from there.
    while (bs.loaded < 2 && ipuInFifoReadOne(windowQuadword(bs.loaded)))
        ++bs.loaded;
    // With one quadword the read must end inside it: from bit 100, 28 bits are buffered but 29 are
    // not.
    return bs.loaded >= 2 || (bs.loaded >= 1 && bs.bitPos + n <= 128);
}

void ipuBitsShiftWindow()
{
    IpuBitstreamState& bs = ipuBitstreamState;
    // One subtraction is enough only while a single advance is at most 128 bits. Position 120
    // advanced by 16 is 136, which becomes bit 8 of the next quadword.
    bs.bitPos -= 128;
    if (bs.loaded == 2) {
        // Quadword 1 moves down, since bitPos counts inside quadword 0; the next refill loads the
        // free place behind it.
        std::memcpy(windowQuadword(0), windowQuadword(1), 16);
        bs.loaded = 1;
        return;
    }
    // The bits skipped lay in a quadword that never reached the window: it goes too.
    if (bs.loaded == 0) ipuInFifoReadOne(windowQuadword(0));
    bs.loaded = 0;
}

bool ipuBitsGet64(u8* dst)
{
    if (!ipuBitsEnsure(64)) return false;
    const u32 b = ipuBitstreamState.bitPos;
    const u8* p = &ipuBitstreamState.window[b >> 3];
    const u32 shift = b & 7;
    // Off a byte boundary each output byte joins two window bytes: at bit offset 3, the low 5 bits
    // of one and the top 3 of the next.
    for (int i = 0; i < 8; ++i)
        dst[i] = shift ? u8((p[i] << shift) | (p[i + 1] >> (8 - shift))) : p[i];
    ipuBitsAdvance(64);
    return true;
}

bool ipuBitsPeek8(u8* dst)
{
    if (!ipuBitsEnsure(8)) return false;
    *dst = static_cast<u8>(ipuBitsPeek(8));
    return true;
}

void ipuBitsAlign()
{
    // The outer mask makes an aligned position advance by 0, not 8; position 13 advances by 3 to
    // 16.
    ipuBitsAdvance((8 - (ipuBitstreamState.bitPos & 7)) & 7);
}

// --- resets ---------------------------------------------------------------------------------------

void ipuResetAll()
{
    // 0x40 bytes span the registers from IPU_CMD to the high word of IPU_TOP.
    std::memset(&eeHwRegs[IpuReg::Cmd & 0xffff], 0, 0x40);
    ipuBitstreamState = IpuBitstreamState();
    ipuDecoderState = IpuDecoderState();
    ipuDecoderState.pictureStructure = 3; // frame pictures only
    ipuFifos[0] = IpuQuadFifo();
    ipuFifos[1] = IpuQuadFifo();
    ipuCommandState = IpuCommandState();
    ipuCommandState.current = ipuIdleCommand;
}

// Unlike ipuResetAll this leaves ipuDecoderState alone, so the weight matrices outlive a reset
// through IPU_CTRL.
void ipuCtrlReset()
{
    ipuFifosClear();
    ipuCodedBlockPattern = 0;
    ipuReg(IpuReg::Ctrl) = 0;
    ipuReg(IpuReg::Top) = 0;
    ipuCommandState = IpuCommandState();
    ipuCommandState.current = ipuIdleCommand;
    ipuReg(IpuReg::CmdHigh) = 0;
    ipuBitstreamState = IpuBitstreamState();
}

void ipuClearInput(u32 value)
{
    ipuInFifoClear();
    ipuBitstreamState = IpuBitstreamState();
    ipuReg(IpuReg::Ctrl) &= ~ipuCtrlBusy;
    ipuReg(IpuReg::CmdHigh) = 0;
    // Set after the window state is cleared, which zeroes it. The low 7 bits of the command choose
    // where reading starts in the first quadword to arrive: 16 skips its first two bytes.
    ipuBitstreamState.bitPos = value & 0x7f;
}

// --- savestate ------------------------------------------------------------------------------------

namespace
{

// A staging copy of the section, so that loaded values can be checked before they replace the live
// ones.
struct IpuSection {
    IpuQuadFifo fifos[2];
    IpuBitstreamState bits;
    u16 vqClut[16];
    u8 threshold[2];
    u32 codedBlockPattern;
    IpuDecoderState decoder;
    IpuCommandState command;
};

// Serves both saving and loading, so the two cannot disagree. The order and sizes here are the
// savestate layout; changing either makes existing states unreadable.
void freezeBlocks(StateBuffer& state, IpuSection& s)
{
    state.SectionTag("IPU");
    state.SerializeBytes(s.fifos, int(sizeof(s.fifos)));
    state.Freeze(s.bits);
    state.SerializeBytes(s.vqClut, int(sizeof(s.vqClut)));
    state.SerializeBytes(s.threshold, int(sizeof(s.threshold)));
    state.Freeze(s.codedBlockPattern);
    state.Freeze(s.decoder);
    state.Freeze(s.command);
}

// From mb8 to the end of rgb16.
const u32 macroblockAreaQuadwords =
    (offsetof(IpuDecoderState, outCount) - offsetof(IpuDecoderState, mb8)) / 16;
// 24 quadwords of mb8, 48 of mb16, 64 of rgb32 and 32 of rgb16.
static_assert(macroblockAreaQuadwords == 168);

bool validRingPos(u32 pos)
{
    return pos <= 28 && (pos & 3) == 0;
}

// CSC and PACK index their macroblock output with pos[1]; IDEC and BDEC keep theirs elsewhere.
u32 macroblockOutputQuadwords(u32 command)
{
    // A macroblock has 256 pixels: 32 quadwords at 16 bits each, 64 at 32 bits, and 8 at 4-bit
    // indices. Other commands, the idle word among them, get a limit that no position exceeds.
    const bool rgb16 = command & (1u << 27);
    switch (command >> 28) {
    case 7:
        return rgb16 ? 32 : 64;
    case 8:
        return rgb16 ? 32 : 8;
    default:
        return ~0u;
    }
}

// The positions of a loaded section index arrays and rings: refuse any that leaves them.
const char* invalidField(const IpuSection& s)
{
    for (const IpuQuadFifo& f : s.fifos)
        if (!validRingPos(f.readPos) || !validRingPos(f.writePos)) return "FIFO position";
    if (s.bits.inCount > ipuFifoQuadwords) return "input count";
    if (s.bits.loaded > 2) return "window fill";
    if (s.bits.bitPos > 127) return "bit pointer";
    if (s.command.pos[1] > macroblockOutputQuadwords(s.command.current)) return "macroblock output position";
    // A shift count, and the output cursor into the decoder's macroblock areas.
    if (s.decoder.intraDcPrecision > 3) return "intra DC precision";
    // Added in 64 bits, so that a huge outIndex cannot wrap round to a small sum and pass.
    if (u64(s.decoder.outIndex) + s.decoder.outCount > macroblockAreaQuadwords) return "output cursor";
    const u32 code = s.command.current >> 28;
    if (s.command.current != ipuIdleCommand && (code == 1 || code == 2)) {
        const u32* pos = s.command.pos;
        if (pos[1] > 6 || pos[2] > 6) return "macroblock step or block";
        if (pos[3] > 1 || pos[5] > 1) return "coefficient sub-step";
        if (pos[4] > 63) return "coefficient position";
    }
    return nullptr;
}

} // namespace

void ipuSectionFreeze(StateBuffer& state)
{
    IpuSection s;
    if (state.IsWriting()) {
        std::memcpy(s.fifos, ipuFifos, sizeof(s.fifos));
        s.bits = ipuBitstreamState;
        std::memcpy(s.vqClut, ipuVqClut, sizeof(s.vqClut));
        std::memcpy(s.threshold, ipuThreshold, sizeof(s.threshold));
        s.codedBlockPattern = ipuCodedBlockPattern;
        s.decoder = ipuDecoderState;
        s.command = ipuCommandState;
        freezeBlocks(state, s);
        return;
    }
    freezeBlocks(state, s);
    // Thrown before the first copy below, so a refused section leaves the IPU's live state
    // untouched.
    if (const char* field = invalidField(s))
        throw Exception::SaveStateLoadError().SetDiagnosticText(wxString(L"IPU savestate section: invalid ") +
                                                                wxString::FromUTF8(field));
    std::memcpy(ipuFifos, s.fifos, sizeof(s.fifos));
    ipuBitstreamState = s.bits;
    std::memcpy(ipuVqClut, s.vqClut, sizeof(s.vqClut));
    std::memcpy(ipuThreshold, s.threshold, sizeof(s.threshold));
    ipuCodedBlockPattern = s.codedBlockPattern;
    ipuDecoderState = s.decoder;
    // Flags the decoders take as booleans.
    ipuDecoderState.alternateScan = s.decoder.alternateScan != 0;
    ipuDecoderState.intraVlcFormat = s.decoder.intraVlcFormat != 0;
    ipuDecoderState.mpeg1 = s.decoder.mpeg1 != 0;
    ipuCommandState = s.command;
}
