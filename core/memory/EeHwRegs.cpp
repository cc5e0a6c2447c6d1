/*
 * Serves the guest's loads and stores to the EE's hardware registers through a table with one set
 * of ten handlers for each 4 KB page. Outside the FIFO pages, most widths are reduced to a word
 * access, where registers with side effects are passed to their subsystem and the rest go straight
 * to the eeHwRegs image. Byte reads take a common path that skips most page-specific effects, and
 * the IPU page has its own wide accesses. The same code collects the characters the guest prints
 * and, in eeHwReset, clears the image before the subsystems are reset.
 */
#include "core/memory/EeHwRegs.h"

#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/LogSource.h"
#include "Utilities/ShiftJis.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifRegs.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/ipu/IpuCommands.h"
#include "core/ipu/IpuDma.h"
#include "core/ipu/IpuRegs.h"
#include "core/ipu/IpuState.h"
#include "core/memory/HwFifos.h"
#include "core/sif/Sif.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifRegs.h"
#include "core/vif/VifState.h"
#include "core/vif/VifUnpack.h"

// How many devices have answered the current count, from 0 to 2; mchDrdRead raises it and a new
// count command written to MCH_RICM zeroes it.
u32 rdramDeviceCount = 0;
// Gathers the characters written to SIO_TXFIFO, by byte or by word, until a piece of text is ready
// for the console.
EeOutputBuffer eeOutputBuffer;

namespace
{

using namespace EeHwAddr;

const u32 gifStatOph = 1u << 9;

bool ophFlagHack()
{
    return coreConfig.Gamefixes.OPHFlagHack;
}
bool vifFifoHack()
{
    return coreConfig.Gamefixes.VIFFIFOHack;
}

// VIF1's DMA address as the guest expects it while data sits in the FIFO.
u32 vif1MadrWithFifo()
{
    // This is the address at which the transfer would end: MADR 0x1000 with QWC 4 reads as 0x1040.
    return eeHwReg(VIF1_MADR) + 16 * (eeHwReg(VIF1_QWC) & 0xffff);
}

// --- the memory controller handshake ----------------------------------------------------

u32 mchDrdRead()
{
    const u32 ricm = eeHwReg(MCH_RICM);
    if (ricm & 0x3c0) return 0;
    switch ((ricm >> 16) & 0xfff) {
    case 0x21:
        // Two reads answer 0x1f and later ones 0, so a guest that counts the answers finds two
        // devices. Reading therefore changes state.
        if (rdramDeviceCount < 2) {
            ++rdramDeviceCount;
            return 0x1f;
        }
        return 0;
    case 0x23:
        return 0x0d0d;
    case 0x24:
        return 0x0090;
    case 0x40:
        return ricm & 0x1f;
    default:
        return 0;
    }
}

// --- per-page 32-bit access --------------------------------------------------------------

bool isCounterRegister(u32 address)
{
    // The mask folds the page's two counters together, so 0x10000810 is tested as offset 0x10.
    // Addresses that match no register fall back to the plain image.
    const u32 offset = address & 0x7ff;
    const u32 page = (address >> 12) & 0xf;
    if (offset > 0x30 || (offset & 0xf)) return false;
    // T2 and T3 have no HOLD.
    return page == 0 || offset != 0x30;
}

u32 vifRowColRead(u32 address)
{
    const bool unit1 = address >= VIF1_ROW0;
    // With the VU1 thread in use, the current values live in vu1Worker.vif, which may be read only
    // after the thread has gone idle.
    const bool mtvu = unit1 && coreConfig.MtvuMode();
    // The VU1 thread's unpacks change its own copies (difference mode writes the row back).
    if (mtvu) mtvuWaitIdle();
    const VifState& vif = mtvu ? vu1Worker.vif : unit1 ? vif1State : vif0State;
    // Rows have index 0 to 3 and columns 4 to 7: an address ending in 0x40 gives 4, which is
    // col[0].
    const u32 index = ((address & 0xff) >> 4) & 7;
    return index < 4 ? vif.row[index] : vif.col[index - 4];
}

// The page is a template argument, so each handler contains only its own page's cases. The address
// must be word-aligned, because registers are matched by exact address.
template <u32 Page> u32 read32(u32 address)
{
    if constexpr (Page <= 1) {
        if (isCounterRegister(address)) return eeCounterReadRegister(address);
        return eeHwReg(address);
    } else if constexpr (Page == 2) {
        return ipuRegRead32(address);
    } else if constexpr (Page == 3) {
        if ((address >= VIF0_ROW0 && address <= VIF0_COL3) || (address >= VIF1_ROW0 && address <= VIF1_COL3))
            return vifRowColRead(address);
        // The flag is flipped in the image itself, so successive reads alternate and a loop
        // waiting for either state gets out. Byte reads do not come through here and leave it
        // alone.
        if (address == GIF_STAT && ophFlagHack()) eeHwReg(GIF_STAT) ^= gifStatOph;
        return eeHwReg(address);
    } else if constexpr (Page == 9) {
        if (address == VIF1_MADR && vifFifoHack()) return vif1MadrWithFifo();
        return eeHwReg(address);
    } else if constexpr (Page == 15) {
        return eeHwReadCommon32(address);
    } else {
        return eeHwReg(address);
    }
}

void writeSioTxFifo(u32 value)
{
    // The lowest byte goes first: 0x64636261 prints "abcd".
    for (int i = 0; i < 4; ++i)
        eeOutputPutChar(static_cast<u8>(value >> (8 * i)));
}

void page0FWrite32(u32 address, u32 value)
{
    switch (address) {
    case INTC_STAT:
        intcWriteStat(value);
        break;
    case INTC_MASK:
        intcWriteMask(value);
        break;
    case SIO_TXFIFO:
        writeSioTxFifo(value);
        break;
    case SBUS_F220:
        // A write here can only set bits, while the next register's write can only clear them;
        // zeros in the value change nothing in either.
        eeHwReg(address) |= value;
        break;
    case SBUS_F230:
        eeHwReg(address) &= ~value;
        break;
    case SBUS_F240:
        // Only bit 8 can be written; the other bits keep their stored value.
        eeHwReg(address) = (eeHwReg(address) & ~0x100u) | (value & 0x100);
        break;
    case SBUS_F260:
        eeHwReg(address) = 0;
        break;
    case MCH_RICM:
        // A new "count the devices" command restarts the handshake.
        if (((value >> 16) & 0xfff) == 0x21 && (value & 0x3c0) == 0x40 && !(eeHwReg(MCH_DRD) & 0x80))
            rdramDeviceCount = 0;
        // Guest reads of this register give 0, but mchDrdRead needs the stored command to choose
        // its reply.
        eeHwReg(address) = value & 0x7fffffff;
        break;
    case DMAC_ENABLEW:
        dmacEnablewWrite(value);
        break;
    default:
        eeHwReg(address) = value;
        break;
    }
}

void page3Write32(u32 address, u32 value)
{
    // Only quadword-aligned addresses name a row or column register; other words in the range are
    // stored in the image.
    if (address >= VIF0_ROW0 && address <= VIF0_COL3 && !(address & 0xf)) {
        vifRowColWrite(0, ((address & 0xff) >> 4) & 7, value);
        return;
    }
    if (address >= VIF1_ROW0 && address <= VIF1_COL3 && !(address & 0xf)) {
        vifRowColWrite(1, ((address & 0xff) >> 4) & 7, value);
        return;
    }
    switch (address) {
    case GIF_CTRL:
        gifCtrlWrite(value);
        break;
    case GIF_MODE:
        gifModeWrite(value);
        break;
    case VIF0_STAT:
        break; // read-only on the hardware
    case VIF1_STAT:
        vif1StatWrite(value);
        break;
    case VIF0_FBRST:
        vifFbrstWrite(0, value);
        break;
    case VIF1_FBRST:
        vifFbrstWrite(1, value);
        break;
    case VIF0_MARK:
        vifMarkWrite(0, value);
        break;
    case VIF1_MARK:
        vifMarkWrite(1, value);
        break;
    default:
        eeHwReg(address) = value;
        break;
    }
}

template <u32 Page> void write32(u32 address, u32 value)
{
    if constexpr (Page <= 1) {
        if (isCounterRegister(address)) {
            eeCounterWriteRegister(address, value);
            return;
        }
        eeHwReg(address) = value;
    } else if constexpr (Page == 2) {
        // Writing the command or control word acts on the IPU, so both go to its code instead of
        // being stored here.
        switch (address & 0xfff) {
        case 0x000:
            ipuCommandStart(value);
            break;
        case 0x010:
            ipuCtrlWrite(value);
            break;
        default:
            eeHwReg(address) = value;
            break;
        }
    } else if constexpr (Page == 3) {
        page3Write32(address, value);
    } else if constexpr (Page >= 8 && Page <= 14) {
        dmacRegWrite32(address, value);
    } else if constexpr (Page == 15) {
        page0FWrite32(address, value);
    } else {
        eeHwReg(address) = value;
    }
}

// --- the width rules common to all pages --------------------------------------------------
// Wider accesses act on the word their address lies in. Only host-side callers (patch rows, the
// debugger) bring an unaligned one: the guest's loads and stores raise their address error first.

template <u32 Page> u32 VTLB_CALL read16(u32 address)
{
    // The word is read in full, with its side effects, and then shifted: an address ending in 2
    // returns bits 16 to 31.
    return (read32<Page>(address & ~3u) >> (((address >> 1) & 1) * 16)) & 0xffff;
}
template <u32 Page> u32 VTLB_CALL read32Handler(u32 address)
{
    return read32<Page>(address & ~3u);
}
// Only one register word is read; the upper half of the result is zero.
template <u32 Page> void VTLB_CALL read64(u32 address, u64* dest)
{
    *dest = read32<Page>(address & ~3u);
}
template <u32 Page> void VTLB_CALL read128(u32 address, u128* dest)
{
    const u32 words[4] = {read32<Page>(address & ~3u), 0, 0, 0};
    std::memcpy(dest, words, sizeof(words));
}

// Write-one-to-clear and toggle registers take a narrow write as a shifted word, so that the
// other lanes write zeros and change nothing.
bool isShiftedWriteRegister(u32 aligned)
{
    return aligned == DMAC_STAT || aligned == DMAC_STAT_ALIAS || aligned == INTC_STAT || aligned == INTC_MASK;
}

// Other registers are read, merged and written back as a whole word: byte 0x12 at offset 1 over
// 0xaabbccdd writes 0xaabb12dd. Both the read and the write have their usual side effects.
template <u32 Page> void narrowWrite(u32 address, u32 value, u32 bits)
{
    const u32 aligned = address & ~3u;
    const u32 shift = (address & 3) * 8;
    const u32 mask = (bits == 8 ? 0xffu : 0xffffu) << shift;
    // Without this, stray upper bits of the value would spill into the neighbouring lanes.
    value &= bits == 8 ? 0xffu : 0xffffu;
    if (isShiftedWriteRegister(aligned)) {
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning(
                bits == 8 ? "8bit write mem = %x value %x" : "16bit write mem = %x value %x", address, value);
        // Writing byte 0x02 at DMAC_STAT + 2 becomes 0x00020000, which toggles mask bit 17 only.
        // Merging in the old value would instead clear pending status bits and toggle masks.
        write32<Page>(aligned, value << shift);
        return;
    }
    const u32 old = Page == 15 ? eeHwReadCommon32(aligned) : read32<Page>(aligned);
    write32<Page>(aligned, (old & ~mask) | (value << shift));
}

template <u32 Page> void VTLB_CALL write8(u32 address, u32 value)
{
    // A byte is one character. The merged word write would send four characters to the output.
    if (Page == 15 && address == SIO_TXFIFO) {
        eeOutputPutChar(static_cast<u8>(value));
        return;
    }
    narrowWrite<Page>(address, value, 8);
}
template <u32 Page> void VTLB_CALL write16(u32 address, u32 value)
{
    narrowWrite<Page>(address, value, 16);
}
template <u32 Page> void VTLB_CALL write32Handler(u32 address, u32 value)
{
    write32<Page>(address & ~3u, value);
}
template <u32 Page> void VTLB_CALL write64(u32 address, const u64* src)
{
    write32<Page>(address & ~3u, static_cast<u32>(*src));
}
template <u32 Page> void VTLB_CALL write128(u32 address, const u128* src)
{
    // The register takes the lowest word; the other twelve bytes are dropped.
    u32 low;
    std::memcpy(&low, src, 4);
    write32<Page>(address & ~3u, low);
}

// --- the IPU page's wide accesses -----------------------------------------------------------

void VTLB_CALL ipuRead64(u32 address, u64* dest)
{
    ipuRegRead64(address, dest);
}
void VTLB_CALL ipuRead128(u32 address, u128* dest)
{
    u64 halves[2] = {0, 0};
    ipuRead64(address, &halves[0]);
    std::memcpy(dest, halves, sizeof(halves));
}
// At offset 0 the low word starts a command. Elsewhere 8 bytes go directly into the image, without
// passing through write32, and a 128-bit write also stores only its lower half.
void ipuWideWrite(u32 address, const void* src)
{
    if ((address & 0xfff) == 0) {
        u32 low;
        std::memcpy(&low, src, 4);
        ipuCommandStart(low);
        return;
    }
    std::memcpy(&eeHwRegs[address & 0xffff], src, 8);
}
void VTLB_CALL ipuWrite64(u32 address, const u64* src)
{
    ipuWideWrite(address, src);
}
void VTLB_CALL ipuWrite128(u32 address, const u128* src)
{
    ipuWideWrite(address, src);
}

// The order must match the members of EeHwPageSet: reads from 8 to 128 bits, then writes. All
// pages built here share eeHwRead8, so a byte read of a counter returns the image, not
// eeCounterReadRegister's value.
template <u32 P> constexpr EeHwPageSet commonSet()
{
    return {eeHwRead8, read16<P>,  read32Handler<P>,  read64<P>,  read128<P>,
            write8<P>, write16<P>, write32Handler<P>, write64<P>, write128<P>};
}
template <u32 P> constexpr EeHwPageSet fifoSet()
{
    return EeHwFifoPage<P>::handlers();
}
constexpr EeHwPageSet ipuSet()
{
    return {eeHwRead8, read16<2>,  read32Handler<2>,  ipuRead64,  ipuRead128,
            write8<2>, write16<2>, write32Handler<2>, ipuWrite64, ipuWrite128};
}

} // namespace

// In hardware order.
const EeHwPageSet eeHwPageSets[16] = {
    commonSet<0>(),  // 0x10000000 counters T0, T1
    commonSet<1>(),  // 0x10001000 counters T2, T3
    ipuSet(),        // 0x10002000 IPU registers
    commonSet<3>(),  // 0x10003000 GIF, VIF0, VIF1 registers
    fifoSet<4>(),    // 0x10004000 VIF0 FIFO
    fifoSet<5>(),    // 0x10005000 VIF1 FIFO
    fifoSet<6>(),    // 0x10006000 GIF FIFO
    fifoSet<7>(),    // 0x10007000 IPU FIFOs
    commonSet<8>(),  // 0x10008000 VIF0 channel
    commonSet<9>(),  // 0x10009000 VIF1 channel
    commonSet<10>(), // 0x1000a000 GIF channel
    commonSet<11>(), // 0x1000b000 IPU channels
    commonSet<12>(), // 0x1000c000 SIF channels
    commonSet<13>(), // 0x1000d000 SPR channels
    commonSet<14>(), // 0x1000e000 DMAC
    commonSet<15>(), // 0x1000f000 INTC, SIO, SBUS, MCH, DMAC enable
};

u32 VTLB_CALL eeHwRead8(u32 address)
{
    return (eeHwReadCommon32(address & ~3u) >> ((address & 3) * 8)) & 0xff;
}

// Expects a word-aligned address. Some registers read differently from what is stored: SBUS_F260
// reads as 0 even though reset puts a value in the image.
u32 eeHwReadCommon32(u32 address)
{
    switch (address) {
    case SIO_ISR:
    case SBUS_F260:
    case MCH_F410:
    case MCH_RICM:
        return 0;
    case SBUS_F240:
        // These bits read as set whatever was written.
        return eeHwReg(SBUS_F240) | 0xf0000102;
    case MCH_DRD:
        return mchDrdRead();
    case VIF1_MADR:
        if (vifFifoHack()) return vif1MadrWithFifo();
        return eeHwReg(address);
    default:
        return eeHwReg(address);
    }
}

namespace
{
// A guest loop that polls INTC_STAT may as well be at the next event at once.
void intcWaitAdvance(u32 address)
{
    if ((address & ~3u) != INTC_STAT) return;
    // The signed difference copes with the cycle counter wrapping: from 0xfffffff0 to a deadline
    // of 0x10 it is 0x20, so time moves on. A deadline already reached never turns the counter
    // back.
    if (static_cast<s32>(eeEventDeadline - cpuRegs.cycle) > 0) cpuRegs.cycle = eeEventDeadline;
}
} // namespace

u32 VTLB_CALL eeHwIntcWaitRead16(u32 address)
{
    intcWaitAdvance(address);
    return read16<15>(address);
}

u32 VTLB_CALL eeHwIntcWaitRead32(u32 address)
{
    intcWaitAdvance(address);
    return eeHwReadCommon32(address & ~3u);
}

// Returns the stored word without any read effect: no flag is toggled and no device counted. The
// result can therefore differ from what the guest would read.
u32 eeHwPeek32(u32 address)
{
    return eeHwReg(address & ~3u);
}

// --- program output ------------------------------------------------------------------------

void eeOutputWriteLine(const wxString& text)
{
    guestConsoleWriteRaw(Color_Cyan, text);
}

void eeOutputPutChar(u8 c)
{
    // Put comes first so that the buffer is fed even while the log is off; text completed in that
    // state is not shown.
    if (eeOutputBuffer.Put(c) && consoleLogEeOut.IsActive())
        eeOutputWriteLine(shiftJisToWide(eeOutputBuffer.text));
}

// --- reset -----------------------------------------------------------------------------------

void eeHwReset()
{
    static bool firstReset = true;
    if (firstReset) {
        firstReset = false;
        // Done on the first reset of the process only; later resets reach the GS through gsReset
        // alone.
        std::memset(gsPrivRegs, 0, sizeof(gsPrivRegs));
    }
    // Generated once a run: an engine installed after the first reset still gets them.
    if (vifUnpackEngine) vifUnpackEngine->generateSseRoutines();
    // Must precede the values below and the subsystem resets, or it would wipe whatever they store
    // in the image.
    std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
    eeHwReg(SBUS_F260) = 0x1d000060;
    // Both registers are set directly, not through dmacEnablewWrite, so no deferred channel starts
    // in the middle of a reset. Bits 16 to 23 are 0, which means not suspended.
    eeHwReg(DMAC_ENABLEW) = 0x1201;
    eeHwReg(DMAC_ENABLER) = 0x1201;
    SPU2reset();
    sifReset();
    gsReset();
    gifUnit.ResetState(false);
    gifDmaReset();
    ipuResetAll();
    vif0ClearState();
    vif1ClearState();
    ipuDmaReset();
}
