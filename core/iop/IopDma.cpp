/*
 * Runs the IOP's DMA inside the register write that starts it. A CHCR write stores the register,
 * checks the busy bit and the channel's enable bit, then calls the channel's routine from a table
 * with MADR and BCR read back from the register image. Channels 6 and 8 complete within that call;
 * channels 4 and 7 pass their data to the SPU2 plugin and get their completion from iopDma4Done
 * and iopDma7Done. Completion goes through finish, which raises the channel in DICR or DICR2 and
 * so may interrupt the IOP.
 */
#include "core/iop/IopDma.h"

#include <algorithm>

#include "Utilities/Console.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"
#include "core/sif/Sif.h"

namespace
{

const u32 dma4Chcr = 0x1f8010c8;
const u32 dma6Chcr = 0x1f8010e8;
const u32 dma7Chcr = 0x1f801508;
const u32 dma8Chcr = 0x1f801518;
const u32 dpcr = 0x1f8010f0;
const u32 dpcr2 = 0x1f801570;

const u32 spu2Write = 0x01000201;
const u32 spu2Read = 0x01000200;
const u32 otcChcr = 0x11000002;
const u32 ramMask = iopRamSize - 1;

void sif0Start(u32, u32, u32)
{
    sifTransferIopToEe();
}
void sif1Start(u32, u32, u32)
{
    sifTransferEeToIop();
}

using Transfer = void (*)(u32 madr, u32 bcr, u32 chcr);
// In channel order; null where no device is served.
const Transfer transfers[14] = {
    nullptr,      nullptr,     nullptr,   psxCdromDma, iopDma4Start, nullptr,    iopDma6Otc,
    iopDma7Start, iopDma8Dev9, sif0Start, sif1Start,   sio2DmaIn,    sio2DmaOut, nullptr,
};

u32 channelBase(u32 n)
{
    // Channel 8 gives 0x1f801510; its BCR follows at +4 and its CHCR at +8, which is dma8Chcr.
    return n < 7 ? 0x1f801080 + 16 * n : 0x1f801500 + 16 * (n - 7);
}

bool enabled(u32 n)
{
    // The enable is the top bit of the channel's nibble: bit 19 of DPCR for channel 4, bit 7 of
    // DPCR2 for channel 8.
    return n < 7 ? (iopHwRead32(dpcr) >> (4 * n + 3)) & 1 : (iopHwRead32(dpcr2) >> (4 * (n - 7) + 3)) & 1;
}

// Bits 0-23 follow the value; flags 24-31 are cleared where it has ones.
u32 dicrRule(u32 old, u32 value)
{
    // With old 0x05100000 and value 0x01100000 the result is 0x04100000: flag 24 is acknowledged,
    // flag 26 stays.
    return (value & 0x00ffffff) | (old & ~value & 0xff000000);
}

void dicrWrite(u32 dicrAddress, u32 address, u32 value)
{
    const u32 old = iopHwRead32(dicrAddress);
    if (address == dicrAddress) {
        iopHwStore32(dicrAddress, dicrRule(old, value));
        return;
    }
    // The upper half, stored as a word of its own.
    iopHwStore32(address, dicrRule(old, value << 16) >> 16);
}

void iopDmaSpu2(u32 madr, u32 bcr, u32 chcr, int core, void (*write)(u16*, u32), void (*read)(u16*, u32))
{
    // Block count times block size in words: a BCR of 0x00100010 is 256 words, so 1024 bytes and a
    // timer interval of 768 cycles.
    const u64 words = static_cast<u64>(bcr >> 16) * (bcr & 0xffff);
    if (SPU2async) {
        // The plugin is first caught up on the cycles since the timer's start; the restart moves
        // startCycle, so the difference must be taken before it.
        SPU2async(iopRegs.cycle - iopCounters[6].startCycle);
        iopCountersRestartSpu2Timer(static_cast<s32>(std::min<u64>(words * 3, 0x7fffffff)));
    }
    if (chcr == spu2Write) {
        iopRamPieces(madr, words * 4,
                     [write](u8* host, u32, u32 n) { write(reinterpret_cast<u16*>(host), n / 2); });
    } else if (chcr == spu2Read) {
        iopRamPieces(madr, words * 4, [read](u8* host, u32 address, u32 n) {
            read(reinterpret_cast<u16*>(host), n / 2);
            // The plugin has overwritten this RAM, so code translated from it is dropped; the
            // length is in words.
            iopCpu->ClearRange(address, n / 4);
        });
    } else {
        MainConsole.WriteError("*** DMA %c - SPU unknown *** %x addr = %x size = %x", core == 0 ? '4' : '7',
                               chcr, madr, bcr);
    }
}

void finish(u32 chcrAddress, u32 n)
{
    // Busy is cleared before the completion is raised, so the channel already reads as idle when
    // the interrupt is tested.
    iopDmaClearBusy(chcrAddress);
    if (n < 7)
        iopDicrRaise(n);
    else
        iopDicr2Raise(n - 7);
}

u32* ramWord(u32 address)
{
    return reinterpret_cast<u32*>(iopMemory + (address & ramMask & ~3u));
}

} // namespace

void iopDmaChcrWrite(u32 a, u32 value, bool word)
{
    const u32 o = a & 0xfff;
    const u32 n = o < 0x500 ? (o - 0x080) >> 4 : 7 + ((o - 0x500) >> 4);
    const u32 base = channelBase(n);
    // Stored before the transfer, because channels 6 and 8 clear the busy bit on finishing and a
    // later store would set it again.
    iopHwStore32(a, value);
    // A halfword write stores a zero-extended CHCR and so never starts the channel.
    if (word && (value & iopDmaChcrBusy) && enabled(n) && transfers[n])
        transfers[n](iopHwRead32(base), iopHwRead32(base + 4), value);
}

void iopDmaDicrWrite(u32 a, u32 value)
{
    dicrWrite((a & 0xfff) < 0x500 ? iopHwDicr : iopHwDicr2, a, value);
}

void iopDmaSpu2MadrWrite(u32 a, u32 value)
{
    iopHwStore32(a, value);
    if (SPU2WriteMemAddr) SPU2WriteMemAddr((a & 0xfff) < 0x500 ? 0 : 1, value);
}

void iopDma4Start(u32 madr, u32 bcr, u32 chcr)
{
    iopDmaSpu2(madr, bcr, chcr, 0, SPU2writeDMA4Mem, SPU2readDMA4Mem);
}

void iopDma7Start(u32 madr, u32 bcr, u32 chcr)
{
    iopDmaSpu2(madr, bcr, chcr, 1, SPU2writeDMA7Mem, SPU2readDMA7Mem);
}

void iopDma6Otc(u32 madr, u32 bcr, u32 chcr)
{
    // With MADR 0x100 and BCR 3, 0x100 points to 0xfc, 0xfc to 0xf8, and 0xf8 holds the end mark.
    if (chcr == otcChcr) {
        // Entry k sits at madr - 4k. Within one lap of RAM later entries overwrite earlier ones
        // at the same word, so only the last lap is written.
        const u32 lap = iopRamSize / 4;
        const u32 first = bcr > lap ? bcr - lap : 0;
        for (u32 k = first; k < bcr; ++k) {
            const u32 address = madr - 4 * k;
            *ramWord(address) = (address - 4) & 0xffffff;
        }
        // The last entry, or with no entries the word after MADR, ends the list.
        *ramWord(madr - 4 * (bcr - 1)) = 0xffffff;
    }
    finish(dma6Chcr, 6);
}

void iopDma8Dev9(u32 madr, u32 bcr, u32 chcr)
{
    const u64 size = static_cast<u64>(bcr >> 16) * (bcr & 0xffff) * 8;
    void (*entry)(u32*, int) = nullptr;
    if ((chcr & spu2Write) == spu2Write)
        entry = DEV9writeDMA8Mem;
    else if ((chcr & spu2Write) == spu2Read)
        entry = DEV9readDMA8Mem;
    // Without an entry no data moves, but the channel still completes.
    if (entry)
        iopRamPieces(madr, size, [entry](u8* host, u32, u32 n) {
            entry(reinterpret_cast<u32*>(host), static_cast<int>(n));
        });
    finish(dma8Chcr, 8);
}

void iopDma4Done()
{
    if (SPU2interruptDMA4) SPU2interruptDMA4();
    finish(dma4Chcr, 4);
}

void iopDma7Done()
{
    if (SPU2interruptDMA7) SPU2interruptDMA7();
    finish(dma7Chcr, 7);
}
