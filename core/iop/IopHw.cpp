#include "core/iop/IopHw.h"

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/PluginEntries.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopDma.h"
#include "core/iop/IopEvents.h"
#include "core/iop/Sio.h"

GuestConsoleLine iopConsoleLine;

namespace
{

inline u32 offsetIn(u32 address)
{
    return address & 0xfff;
}

inline bool in(u32 o, u32 first, u32 last)
{
    return o >= first && o <= last;
}

inline u32 image8(u32 a)
{
    return iopHwRegs[a & 0xffff];
}
inline u32 image16(u32 a)
{
    return iopHwImageRead<u16>(a);
}
inline u32 image32(u32 a)
{
    return iopHwRead32(a);
}
inline void storeByte(u32 a, u32 v)
{
    iopHwRegs[a & 0xffff] = static_cast<u8>(v);
}
// Page 1 stores halfwords as zero-extended words: the halfword after them is cleared.
inline void storeWord(u32 a, u32 v)
{
    iopHwStore32(a, v);
}

bool isCounter16(u32 o)
{
    return in(o, 0x100, 0x12f);
}
bool isCounter32(u32 o)
{
    return in(o, 0x480, 0x4af);
}
bool isUsb(u32 o)
{
    return in(o, 0x600, 0x6ff);
}
bool isCdrom(u32 o)
{
    return in(o, 0x800, 0x803);
}
bool isSpu2(u32 o)
{
    return in(o, 0xc00, 0xdff);
}
const u32 dev9Register = 0x46e;

u32 sioData(int bytes)
{
    u32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<u32>(sioRead8()) << (8 * i);
    return v;
}

void sioDataWrite(u32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        sioWrite8(static_cast<u8>(value >> (8 * i)), false);
}

// A read of I_CTRL (either half) returns it and clears it.
u32 takeICtrl(u32 o)
{
    const u32 v = iopHwRead32(iopHwICtrl);
    iopHwStore32(iopHwICtrl, 0);
    return o == 0x078 ? v : v >> 16;
}

// The interrupt-controller writes shared by both widths; false when o is none of them.
bool writeInterruptController(u32 a, u32 o, u32 value)
{
    if (o == 0x070 || o == 0x072) {
        // Acknowledging lines delivers nothing new.
        iopHwStore32(a, iopHwRead32(a) & value);
        return true;
    }
    if (in(o, 0x074, 0x07b) && (o & 1) == 0) {
        storeWord(a, value);
        iopTestIrq();
        return true;
    }
    return false;
}

// The values read from registers 0, 1 and 3 also stand in the register image.
u32 cdromRead(u32 a, u32 o)
{
    u8 v;
    switch (o & 3) {
    case 0:
        v = psxCdromRegRead0();
        break;
    case 1:
        v = psxCdromRegRead1();
        break;
    case 2:
        return psxCdromRegRead2();
    default:
        v = psxCdromRegRead3();
        break;
    }
    storeByte(a, v);
    return v;
}

void cdromWrite(u32 o, u8 v)
{
    switch (o & 3) {
    case 0:
        return psxCdromRegWrite0(v);
    case 1:
        return psxCdromRegWrite1(v);
    case 2:
        return psxCdromRegWrite2(v);
    default:
        return psxCdromRegWrite3(v);
    }
}

} // namespace

// --- sub-page 0x1f801000 --------------------------------------------------------------------

u32 VTLB_CALL iopHwRead8Page1(u32 a)
{
    const u32 o = offsetIn(a);
    if (o == 0x040) return sioRead8();
    if (isCounter16(o)) {
        const u32 v = image8(a);
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning("HwRead8 from Counter16 [ignored] @ 0x%08x = 0x%02x", a, v);
        return v;
    }
    if (o == dev9Register) return DEV9read8(a);
    if (isCounter32(o)) {
        const u32 v = image8(a);
        if (o <= 0x49f && diagConsoleEnabled)
            DiagConsole.WriteWarning("HwRead8 from Counter32 [ignored] @ 0x%08x = 0x%02x", a, v);
        return v;
    }
    if (isUsb(o)) return USBread8(a);
    if (isCdrom(o)) return cdromRead(a, o);
    return image8(a);
}

u32 VTLB_CALL iopHwRead16Page1(u32 a)
{
    const u32 o = offsetIn(a);
    switch (o) {
    case 0x040:
        return sioData(2);
    case 0x044:
        return sio.statReg;
    case 0x048:
        return sio.modeReg;
    case 0x04a:
        return sio.ctrlReg;
    case 0x04e:
        return sio.baudReg;
    case 0x078:
    case 0x07a:
        return takeICtrl(o) & 0xffff;
    case 0x0c0:
        return SPU2ReadMemAddr(0) & 0xffff;
    case 0x500:
        return SPU2ReadMemAddr(1) & 0xffff;
    case dev9Register:
        return DEV9read16(a);
    }
    if (isCounter16(o) || isCounter32(o)) return iopCounterRead16(a);
    if (isUsb(o)) return USBread16(a);
    if (isSpu2(o)) return SPU2read(a);
    return image16(a);
}

u32 VTLB_CALL iopHwRead32Page1(u32 a)
{
    const u32 o = offsetIn(a);
    switch (o) {
    case 0x040:
        return sioData(4);
    case 0x044:
        return sio.statReg;
    case 0x048:
        return sio.modeReg | (static_cast<u32>(sio.ctrlReg) << 16);
    case 0x04a:
        return sio.ctrlReg;
    case 0x04e:
        return sio.baudReg;
    case 0x078:
    case 0x07a:
        return takeICtrl(o);
    case 0x0c0:
        return SPU2ReadMemAddr(0);
    case 0x500:
        return SPU2ReadMemAddr(1);
    case dev9Register:
        return DEV9read16(a);
    }
    if (isCounter16(o) || isCounter32(o)) return iopCounterRead32(a);
    if (isUsb(o)) return USBread32(a);
    return image32(a);
}

void VTLB_CALL iopHwWrite8Page1(u32 a, u32 value)
{
    const u32 o = offsetIn(a);
    const u8 v = static_cast<u8>(value);
    if (o == 0x040) return sioWrite8(v, false);
    if (o == dev9Register) return DEV9write8(a, v);
    if (isUsb(o)) return USBwrite8(a, v);
    if (isCdrom(o)) return cdromWrite(o, v);
    storeByte(a, v);
}

void VTLB_CALL iopHwWrite16Page1(u32 a, u32 value)
{
    const u32 o = offsetIn(a);
    const u16 v = static_cast<u16>(value);
    switch (o) {
    case 0x040:
        return sioDataWrite(v, 2);
    case 0x044:
        return;
    case 0x048:
        sio.modeReg = v;
        return;
    case 0x04a:
        sio.ctrlReg = v;
        return;
    case 0x04e:
        sio.baudReg = v;
        return;
    case dev9Register:
        DEV9write16(a, v);
        return storeWord(a, v);
    }
    if (writeInterruptController(a, o, v)) return;
    if (isCounter16(o) || isCounter32(o)) return iopCounterWrite16(a, v);
    if (isUsb(o)) return USBwrite16(a, v);
    if (isSpu2(o)) return SPU2write(a, v);
    if (iopDmaRegWrite(a, v, false)) return;
    storeWord(a, v);
}

void VTLB_CALL iopHwWrite32Page1(u32 a, u32 v)
{
    const u32 o = offsetIn(a);
    switch (o) {
    case 0x040:
        return sioDataWrite(v, 4);
    case 0x044:
        return;
    case 0x048:
        sio.modeReg = static_cast<u16>(v);
        sio.ctrlReg = static_cast<u16>(v >> 16);
        return;
    case 0x04a:
        sio.ctrlReg = static_cast<u16>(v);
        return;
    case 0x04e:
        sio.baudReg = static_cast<u16>(v);
        return;
    case dev9Register:
        DEV9write16(a, static_cast<u16>(v));
        return storeWord(a, v);
    }
    if (writeInterruptController(a, o, v)) return;
    if (isCounter16(o) || isCounter32(o)) return iopCounterWrite32(a, v);
    if (isUsb(o)) return USBwrite32(a, v);
    // The SPU2 takes halfwords only.
    if (isSpu2(o)) return;
    if (iopDmaRegWrite(a, v, true)) return;
    storeWord(a, v);
}

// --- sub-page 0x1f803000 --------------------------------------------------------------------

u32 VTLB_CALL iopHwRead8Page3(u32 a)
{
    // The BIOS polls this byte and waits for 0x10.
    if ((a & 0xffff) == 0x3100) return 0x10;
    return image8(a);
}

void VTLB_CALL iopHwWrite8Page3(u32 a, u32 value)
{
    const u8 v = static_cast<u8>(value);
    if ((a & 0xffff) == (iopHwStdout & 0xffff) && consoleLogIopOut.IsActive() && iopConsoleLine.Put(v))
        iopConsoleWrite(shiftJisToWide(iopConsoleLine.text));
    storeByte(a, v);
}

// --- sub-page 0x1f808000 --------------------------------------------------------------------

u32 VTLB_CALL iopHwRead8Page8(u32 a)
{
    if (offsetIn(a) == 0x264) return sio2FifoOut();
    return image8(a);
}

namespace
{
// The SIO2 words behind the 32-bit accesses of 0x200-0x280, or null where the image serves.
u32* sio2Word(u32 o)
{
    if (in(o, 0x200, 0x23f)) return &sio2.send3[(o - 0x200) / 4];
    if (in(o, 0x240, 0x25f)) return (o & 4) ? &sio2.send2[(o - 0x240) / 8] : &sio2.send1[(o - 0x240) / 8];
    switch (o) {
    case 0x278:
        return &sio2.reg8278;
    case 0x27c:
        return &sio2.reg827c;
    case 0x280:
        return &sio2.reg8280;
    }
    return nullptr;
}

bool isFw(u32 o)
{
    return in(o, 0x400, 0x550);
}
} // namespace

u32 VTLB_CALL iopHwRead32Page8(u32 a)
{
    const u32 o = offsetIn(a);
    if (const u32* w = sio2Word(o)) return *w;
    switch (o) {
    case 0x268:
        return sio2.ctrl;
    case 0x26c:
        return sio2.recv1;
    case 0x270:
        return 0xf;
    case 0x274:
        return sio2ReadRecv3();
    }
    if (isFw(o)) return FWread32(a);
    return image32(a);
}

void VTLB_CALL iopHwWrite8Page8(u32 a, u32 value)
{
    const u8 v = static_cast<u8>(value);
    if (offsetIn(a) == 0x260) return sio2SerialIn(v, false);
    storeByte(a, v);
}

void VTLB_CALL iopHwWrite32Page8(u32 a, u32 v)
{
    const u32 o = offsetIn(a);
    if (u32* w = sio2Word(o)) {
        *w = v;
        return;
    }
    if (o == 0x268) return sio2SetCtrl(v);
    if (isFw(o)) return FWwrite32(a, v);
    if (o <= 0x280) iopHwStore32(a, v);
}

// --- the EE's view ----------------------------------------------------------------------------

namespace
{
// The EE's stores of 8 and 16 bits land as zero-extended words; at the end of the page only the
// bytes inside the image are written.
template <typename T> void VTLB_CALL eeGenericWrite(u32 a, u32 value)
{
    const u32 o = a & 0xffff;
    const u32 word = static_cast<T>(value);
    const u32 room = 0x10000 - o;
    std::memcpy(&iopHwRegs[o], &word, room < 4 ? room : 4);
}
} // namespace

const IopHwHandlerSet iopHwPage1Handlers = {iopHwRead8Page1,  iopHwRead16Page1,  iopHwRead32Page1,
                                            iopHwWrite8Page1, iopHwWrite16Page1, iopHwWrite32Page1};
const IopHwHandlerSet iopHwPage3Handlers = {iopHwRead8Page3,  iopHwImageRead<u16>,  iopHwImageRead<u32>,
                                            iopHwWrite8Page3, iopHwImageWrite<u16>, iopHwImageWrite<u32>};
const IopHwHandlerSet iopHwPage8Handlers = {iopHwRead8Page8,  iopHwImageRead<u16>,  iopHwRead32Page8,
                                            iopHwWrite8Page8, iopHwImageWrite<u16>, iopHwWrite32Page8};
const IopHwHandlerSet iopHwGenericHandlers = {iopHwImageRead<u8>, iopHwImageRead<u16>, iopHwImageRead<u32>,
                                              eeGenericWrite<u8>, eeGenericWrite<u16>, iopHwImageWrite<u32>};

// --- reset --------------------------------------------------------------------------------------

void iopHwReset()
{
    std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
    psxCdromReset();
    cdvdResetState();
    iopCountersInit();
    sioReset();
}
