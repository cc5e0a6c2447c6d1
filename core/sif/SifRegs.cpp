// The IOP's view of the SIF registers in page 0x1d000000: the SBUS words of the EE register
// image, selected by address & 0x8f0 (16-bit accesses by address & 0xf0). Selectors that name
// no register read the IOP register image and write the SIF area of IOP memory.
#include <cstring>

#include "core/base/EeHwRegAddrs.h"
#include "core/base/EeHwRegImage.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/sif/Sif.h"

namespace
{

using namespace EeHwAddr;

template <typename T> u32 imageRead(u32 address)
{
    T v;
    std::memcpy(&v, &iopHwRegs[(address & 0xffff) & ~static_cast<u32>(sizeof(T) - 1)], sizeof(T));
    return v;
}

template <typename T> void areaWrite(u32 address, T value)
{
    // Aligned, so that the access stays inside the 256-byte area.
    const u32 offset = (address & 0xff) & ~static_cast<u32>(sizeof(T) - 1);
    std::memcpy(iopMemory + iopSifAreaOffset + offset, &value, sizeof(T));
}

// The IOP's control toggle: bits 0xa0 first settle the handshake bits of the copy, then the
// bits 4-7 of the value flip the copy as a group.
u32 toggle(u32 copy, u32 value, u32 handshakeClear)
{
    if (value & 0xa0) copy = (copy & ~handshakeClear) | 0x2000;
    const u32 m = value & 0xf0;
    return (copy & m) ? copy & ~m : copy | m;
}

} // namespace

u32 iopSifRead32(u32 address)
{
    switch (address & 0x8f0) {
    case 0x00:
        return eeHwReg(SBUS_F200);
    case 0x10:
        return eeHwReg(SBUS_F210);
    case 0x20:
        return eeHwReg(SBUS_F220);
    case 0x30:
        return eeHwReg(SBUS_F230);
    case 0x40:
        return eeHwReg(SBUS_F240) | 0xf0000002;
    case 0x60:
        return 0;
    }
    return imageRead<u32>(address);
}

u16 iopSifRead16(u32 address)
{
    switch (address & 0xf0) {
    case 0x00:
        return static_cast<u16>(eeHwReg(SBUS_F200));
    case 0x10:
        return static_cast<u16>(eeHwReg(SBUS_F210));
    case 0x40:
        return static_cast<u16>(eeHwReg(SBUS_F240) | 2);
    case 0x60:
        return 0;
    }
    return static_cast<u16>(imageRead<u16>(address));
}

void iopSifWrite32(u32 address, u32 value)
{
    switch (address & 0x8f0) {
    case 0x00:
        return;
    case 0x10:
        eeHwReg(SBUS_F210) = value;
        return;
    case 0x20:
        eeHwReg(SBUS_F220) &= ~value;
        return;
    case 0x30:
        eeHwReg(SBUS_F230) |= value;
        return;
    case 0x40:
        eeHwReg(SBUS_F240) = toggle(eeHwReg(SBUS_F240), value, 0xd000);
        return;
    case 0x60:
        eeHwReg(SBUS_F260) = 0;
        return;
    }
    areaWrite<u32>(address, value);
}

void iopSifWrite16(u32 address, u16 value)
{
    switch (address & 0xf0) {
    case 0x10:
        eeHwReg(SBUS_F210) = (eeHwReg(SBUS_F210) & 0xffff0000) | value;
        return;
    case 0x40: {
        const u32 f240 = eeHwReg(SBUS_F240);
        eeHwReg(SBUS_F240) = (f240 & 0xffff0000) | (toggle(f240 & 0xffff, value, 0xf000) & 0xffff);
        return;
    }
    case 0x60:
        eeHwReg(SBUS_F260) = 0;
        return;
    }
    areaWrite<u16>(address, value);
}
