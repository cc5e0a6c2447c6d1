/*
 * Cuts the byte stream of the IOP drivers into packets for the SIO0 devices and keeps the answers
 * in one buffer for reading back. Bytes come in singly or by DMA, and both ways go through
 * sio2SerialIn, which sends a byte and stores the reply it fetches straight after. A control write
 * without bit 0 empties that buffer and restarts the send3 list; one with bit 0 raises the
 * interrupt and rewinds the reading position. DMA moves its bytes at once, and only its completion
 * comes later, as an event.
 */
#include <cstring>
#include <limits>

#include "Utilities/Console.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"

namespace
{

const u32 dma11Madr = 0x1f801540;
const u32 dma11Chcr = 0x1f801548;
const u32 dma12Madr = 0x1f801550;
const u32 dma12Chcr = 0x1f801558;
const u32 dmaInControl = 0x01000201;
const u32 dmaOutControl = 0x41000200;
const s32 commandWords = 16;

// Guest-sized delays may exceed what one event delay holds: they wait as long as the IOP can.
s32 eventDelay(u64 cycles)
{
    // 65535 blocks of 65535 words ask for 4294836225 cycles in sio2DmaOut, which a plain cast
    // would turn negative.
    const u64 largest = static_cast<u64>(std::numeric_limits<s32>::max());
    return static_cast<s32>(cycles < largest ? cycles : largest);
}

// The answer at recvIndex; false at an overrun, which answers 0.
bool nextAnswer(u8* out)
{
    if (sio2.recvIndex > sio2.sendSize || sio2.recvIndex >= sio2BufSize) {
        MainConsole.WriteError("*LUDRA*: buffer overrun");
        *out = 0;
        return false;
    }
    *out = sio2.buf[sio2.recvIndex++];
    return true;
}

} // namespace

void sio2SerialIn(u8 value, bool fromDma)
{
    // The next send3 word is taken only when the previous packet is used up: 0x501 gives five
    // bytes on port 1, selected with 0x2002, and the sixth byte looks at the word after it.
    if (sio2.cmdPort >= 0 && sio2.cmdPort < commandWords && sio2.send3[sio2.cmdPort] != 0 &&
        sio2.cmdLength == 0) {
        const u32 word = sio2.send3[sio2.cmdPort];
        sio2.cmdLength = (word >> 8) & 0x1ff;
        sioWriteCtrl16((word & 1) ? 0x2002 : 0x2);
        sio2.cmdPort++;
    }
    if (sio2.cmdLength) sio2.cmdLength--;
    sioWrite8(value, fromDma);
    if (sio2.sendSize < sio2BufSize) {
        sio2.buf[sio2.sendSize++] = sioRead8();
    } else if (fromDma) {
        MainConsole.WriteLine("*LUDRA*: sendSize >= %d", sio2BufSize);
    } else {
        MainConsole.WriteWarning("*LUDRA*: sendSize >= %d", sio2BufSize);
    }
}

u8 sio2FifoOut()
{
    u8 value;
    nextAnswer(&value);
    return value;
}

void sio2SetCtrl(u32 value)
{
    sio2.ctrl = value;
    if (value & 1) {
        iopRaiseIrq(IopIrq::Sio2);
        sio2.ctrl = value & ~1u;
        sio2.recvIndex = 0;
        return;
    }
    sio2.sendSize = 0;
    sio2.cmdPort = 0;
    sio2.cmdLength = 0;
    // SIO0's devices go idle as on its own control reset.
    sioWriteCtrl16(0x40);
}

u32 sio2ReadRecv3()
{
    const u32 status = sio2.recv3;
    // With recv3 at 0x8b the first read gives 0x8b and the next 0x8b0000, as long as nothing else
    // changes packetSize.
    if (status == 0x83 || status == 0x8b || status == 0x8c) {
        sio.packetSize = status;
        sio2.recv3 = 0;
        return status;
    }
    return sio.packetSize << 16;
}

void sio2DmaIn(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr != dmaInControl) return;
    const u32 words = bcr & 0xffff;
    const u32 blocks = bcr >> 16;
    u32 address = madr;
    for (u32 b = 0; b < blocks && sio2.sendSize < sio2BufSize; b++) {
        sio.firstByteEnabled = 1;
        for (u64 i = 0; i < 4ull * words && sio2.sendSize < sio2BufSize; i++)
            sio2SerialIn(iopRead8(address++), true);
    }
    iopHwStore32(dma11Madr, address);
    // The delay follows the programmed size even when a full buffer ended the loop early: two
    // blocks of 16 words wait 32 / 4 = 8 cycles.
    iopScheduleEvent(IopEvent::Sio2In, eventDelay(static_cast<u64>(words) * blocks / 4));
}

void sio2DmaOut(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr != dmaOutControl) return;
    const u64 n = static_cast<u64>(bcr >> 16) * (bcr & 0xffff) * 4;
    sio2.recvIndex = 0;
    u32 address = madr;
    for (u64 i = 0; i < n; i++) {
        u8 value;
        const bool held = nextAnswer(&value);
        iopWrite8(address++, value);
        if (!held || sio2.recvIndex == sio2.sendSize) break;
    }
    iopHwStore32(dma12Madr, address);
    iopScheduleEvent(IopEvent::Sio2Out, eventDelay(n / 4));
}

void sio2InDmaDone()
{
    iopDmaClearBusy(dma11Chcr);
    iopDicr2Raise(4);
}

void sio2OutDmaDone()
{
    iopDmaClearBusy(dma12Chcr);
    iopDicr2Raise(5);
}

void sio2SectionFreeze(StateBuffer& state)
{
    state.SectionTag("sio2");
    if (state.IsWriting()) {
        state.SerializeBytes(&sio2, int(sizeof(sio2)));
        return;
    }
    // Loading goes through a copy, so a rejected image leaves the running sio2 as it was. The
    // limits themselves are allowed: a full buffer has sendSize 8448, and a finished list of 16
    // words has cmdPort 16.
    Sio2State image;
    state.SerializeBytes(&image, int(sizeof(image)));
    if (image.sendSize < 0 || image.sendSize > sio2BufSize || image.recvIndex < 0 ||
        image.recvIndex > sio2BufSize || image.cmdPort < 0 || image.cmdPort > commandWords ||
        image.cmdLength < 0)
        throw Exception::SaveStateLoadError().SetDiagnosticText(
            L"The sio2 section holds positions outside its buffers.");
    sio2 = image;
}
