/*
 * Carries EE reads and writes of the GS register pages to the gsPrivRegs image and adds the side
 * effects some registers need. Reads copy straight from the image, while writes arrive by page and
 * width. The display handlers pass SMODE1 and SMODE2 values to displaySideEffects; the control
 * handlers give CSR and IMR to gsCsrWrite and gsImrWrite, which decide what the image then holds.
 * Those two share the SIGNAL queued in gifUnit: a CSR write delivers or drops it, an IMR write can
 * raise its interrupt.
 */
#include "core/gs/GsPrivRegs.h"

#include <cstring>

#include "SystemBase/StateBuffer.h"
#include "core/base/Intc.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"

namespace
{

// Bits 10 and 11 are dropped too, so 0x12001010 and 0x12001410 both give offset 0x1010.
const u32 windowMask = 0x13ff;
const u32 addrSmode1 = 0x12000010;
const u32 addrSmode2 = 0x12000020;
const u32 addrCsr = 0x12001000;
const u32 addrImr = 0x12001010;
const u32 addrBusdir = 0x12001040;

const u32 csrSignal = 1u << 0;
const u32 csrReset = 1u << 9;
const u32 csrAcknowledgeBits = 0x1e; // FINISH, HSINT, VSINT, EDWINT
const u32 imrSigmsk = 1u << 8;

void store(u32 address, const void* src, u32 size)
{
    std::memcpy(gsPrivRegs + (address & windowMask), src, size);
}

u32 lowWord(const void* src)
{
    u32 v;
    std::memcpy(&v, src, 4);
    return v;
}

void resetCsrAndImr()
{
    gsReg64(gsRegCsr) = gsCsrResetValue;
    gsReg64(gsRegImr) = gsImrResetValue;
}

void storeMode(u32 mode)
{
    if (mode == eeVideoMode) return;
    eeVideoMode = mode;
    UpdateVSyncRate();
}

// The display page's rules after a store of any width from 16 bits up.
void displaySideEffects(u32 address, u32 value, bool wide)
{
    if (address == addrSmode1) {
        // The progressive bits lie above a 16-bit write.
        if (wide)
            gsSetVideoMode(value);
        else
            storeMode((value & 0x6000) == 0x6000 ? 1 : 0);
    } else if (address == addrSmode2) {
        gsInterlaceFlag = value & 1;
    }
}

// CSR and IMR of the control page from 16 bits up; false for every other address.
bool controlWrite(u32 address, u32 value)
{
    // True tells the caller not to store: the handler has already updated the image, and the raw
    // value would overwrite its result.
    if (address == addrCsr) {
        gsCsrWrite(value);
        return true;
    }
    if (address == addrImr) {
        gsImrWrite(value);
        return true;
    }
    return false;
}

void busdirWrite(u64 value)
{
    u32& stat = *gifUnit.gifStat;
    stat = (stat & ~GifStat::DIR) | (static_cast<u32>(value & 1) << 12);
    if (value & 1) {
        stat |= GifStat::OPH;
        gifUnit.FlushActivePacket();
    }
    // Must precede the wait, which ends by copying the image to the mirror; stored later, the new
    // direction would be missing there.
    gsReg64(gsRegBusdir) = value;
    // The plugin answers the GS-to-EE transfer that follows from its own copy of the registers.
    gsRingWaitGs(true);
}

} // namespace

void gsCsrWrite(u32 value)
{
    // RESET comes first and drops the queued SIGNAL, so writing 0x201 clears SIGNAL below instead
    // of delivering the old one.
    if (value & csrReset) {
        gifUnit.signalQueued = false;
        gsRingSendSimple(GsRingCommand::Reset, 0, 0, 0);
        resetCsrAndImr();
    }
    if (value & csrSignal) {
        if (gifUnit.signalQueued) {
            const u32 id = static_cast<u32>(gifUnit.queuedSignal);
            const u32 mask = static_cast<u32>(gifUnit.queuedSignal >> 32);
            u32& sigid = *reinterpret_cast<u32*>(&gsPrivRegs[gsRegSiglblid]);
            // Only bits set in the mask change: id 0x12345678 with mask 0xffff turns 0xaaaa0000
            // into 0xaaaa5678.
            sigid = (id & mask) | (sigid & ~mask);
            if (!(gsImr() & imrSigmsk)) intcRaiseIrq(IntcSource::Gs);
            gsCsr() |= csrSignal;
        } else {
            gsCsr() &= ~csrSignal;
        }
        // Cleared before the paths run again, so a SIGNAL queued during that run is not lost.
        gifUnit.signalQueued = false;
        gifUnit.ProcessPaths(false);
    }
    // Writing 1 clears a bit and 0 leaves it alone; SIGNAL is left out because the branch above
    // has settled it.
    gsCsr() &= ~(value & csrAcknowledgeBits);
}

void gsImrWrite(u32 value)
{
    // Bits 13 and 14 read as set whatever is written.
    gsImr() = (value & 0x1f00) | 0x6000;
    // Mask bits 8-12 line up with CSR bits 0-4. Writing 0x1e00 stores 0x7e00, which leaves only
    // SIGNAL unmasked, so the interrupt is raised if CSR bit 0 is set.
    if (gsCsr() & ~(gsImr() >> 8) & 0x1f) intcRaiseIrq(IntcSource::Gs);
    // The entry stays queued here; its id is merged only when gsCsrWrite acknowledges SIGNAL.
    if (gifUnit.signalQueued && !(value & imrSigmsk)) {
        gsCsr() |= csrSignal;
        intcRaiseIrq(IntcSource::Gs);
    }
}

void gsSetVideoMode(u32 smode1)
{
    // Both bits of 0x6000 are needed for mode 1 and they win over the progressive bits: 0x606000
    // gives 1, 0x200000 gives 2, 0x2000 gives 0.
    storeMode((smode1 & 0x6000) == 0x6000 ? 1 : (smode1 & 0x600000) ? 2 : 0);
}

void gsReset()
{
    gsRingResetGs();
    UpdateVSyncRate();
    std::memset(gsPrivRegs, 0, sizeof(gsPrivRegs));
    // Has to follow the memset, which would zero both reset values.
    resetCsrAndImr();
}

void gsFreeze(StateBuffer& state)
{
    state.SerializeBytes(gsPrivRegs, int(sizeof(gsPrivRegs)));
    state.Freeze(eeVideoMode);
}

// --- page handlers -------------------------------------------------------------------------------

template <typename T> u32 VTLB_CALL gsPrivRead(u32 address)
{
    T v;
    std::memcpy(&v, gsPrivRegs + (address & windowMask), sizeof(T));
    return v;
}
template <typename T> void VTLB_CALL gsPrivReadWide(u32 address, T* dest)
{
    std::memcpy(dest, gsPrivRegs + (address & windowMask), sizeof(T));
}
// The templates are defined in this source file, so each width used elsewhere must be instantiated
// here to link.
template u32 VTLB_CALL gsPrivRead<u8>(u32);
template u32 VTLB_CALL gsPrivRead<u16>(u32);
template u32 VTLB_CALL gsPrivRead<u32>(u32);
template void VTLB_CALL gsPrivReadWide<u64>(u32, u64*);
template void VTLB_CALL gsPrivReadWide<u128>(u32, u128*);

template <typename T> void VTLB_CALL gsPrivWritePlain(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    store(address, &v, sizeof(T));
}

template <typename T> void VTLB_CALL gsPrivWriteDisplay(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    if (sizeof(T) > 1) displaySideEffects(address, v, sizeof(T) == 4);
    store(address, &v, sizeof(T));
}

template <typename T> void VTLB_CALL gsPrivWriteControl(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    if (sizeof(T) == 1) {
        // Byte 0 holds the acknowledge bits, byte 1 RESET; CSR's upper bytes take nothing.
        if (address == addrCsr) return gsCsrWrite(v & 0x1f);
        // Bit 1 of this byte is bit 9 of CSR: 0x02 becomes 0x200, csrReset.
        if (address == addrCsr + 1) return gsCsrWrite((v & 2u) << 8);
        if (address == addrCsr + 2 || address == addrCsr + 3) return;
    } else {
        if (controlWrite(address, v)) return;
        if (sizeof(T) == 2 && address == addrCsr + 2) return;
    }
    store(address, &v, sizeof(T));
}

template void VTLB_CALL gsPrivWritePlain<u8>(u32, u32);
template void VTLB_CALL gsPrivWritePlain<u16>(u32, u32);
template void VTLB_CALL gsPrivWritePlain<u32>(u32, u32);
template void VTLB_CALL gsPrivWriteDisplay<u8>(u32, u32);
template void VTLB_CALL gsPrivWriteDisplay<u16>(u32, u32);
template void VTLB_CALL gsPrivWriteDisplay<u32>(u32, u32);
template void VTLB_CALL gsPrivWriteControl<u8>(u32, u32);
template void VTLB_CALL gsPrivWriteControl<u16>(u32, u32);
template void VTLB_CALL gsPrivWriteControl<u32>(u32, u32);

void VTLB_CALL gsPrivWrite64Display(u32 address, const u64* src)
{
    store(address, src, 8);
    displaySideEffects(address, lowWord(src), true);
}

void VTLB_CALL gsPrivWrite128Display(u32 address, const u128* src)
{
    store(address, src, 16);
    displaySideEffects(address, lowWord(src), true);
}

void VTLB_CALL gsPrivWrite64(u32 address, const u64* src)
{
    // For CSR and IMR only the low word counts; the upper half of the source is discarded.
    if (controlWrite(address, lowWord(src))) return;
    if (address == addrBusdir) return busdirWrite(*src);
    store(address, src, 8);
}

void VTLB_CALL gsPrivWrite128(u32 address, const u128* src)
{
    if (controlWrite(address, lowWord(src))) return;
    store(address, src, 16);
}

void VTLB_CALL gsPrivWrite64Plain(u32 address, const u64* src)
{
    store(address, src, 8);
}

void VTLB_CALL gsPrivWrite128Plain(u32 address, const u128* src)
{
    store(address, src, 16);
}
