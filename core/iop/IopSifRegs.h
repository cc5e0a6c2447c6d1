// Stand-in for the IOP's view of the SIF registers in page 0x1d000000: the SBUS words of the EE
// register image, read and written plainly, selected by address & 0x8f0 (16-bit accesses by
// address & 0xf0). Selectors that name no register read the IOP register image and write the
// SIF area. The SIF replaces it.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeHwRegImage.h"

namespace IopSifStandIn
{
inline bool isRegister(u32 selector)
{
    return selector <= 0x40 || selector == 0x60;
}
inline u32* sbusWord(u32 selector)
{
    return eeHwRegWord(0x1000f200 + selector);
}
template <typename T> u32 read(u32 address, u32 selector)
{
    if (isRegister(selector)) return static_cast<T>(*sbusWord(selector));
    T v;
    std::memcpy(&v, &iopHwRegs[(address & 0xffff) & ~static_cast<u32>(sizeof(T) - 1)], sizeof(T));
    return v;
}
template <typename T> void write(u32 address, u32 selector, T value)
{
    if (isRegister(selector)) {
        std::memcpy(sbusWord(selector), &value, sizeof(T));
        return;
    }
    // Aligned, so that the access stays inside the 256-byte area.
    const u32 offset = (address & 0xff) & ~static_cast<u32>(sizeof(T) - 1);
    std::memcpy(iopMemory + iopSifAreaOffset + offset, &value, sizeof(T));
}
} // namespace IopSifStandIn

inline u32 iopSifRead32(u32 address)
{
    return IopSifStandIn::read<u32>(address, address & 0x8f0);
}
inline u16 iopSifRead16(u32 address)
{
    return static_cast<u16>(IopSifStandIn::read<u16>(address, address & 0xf0));
}
inline void iopSifWrite32(u32 address, u32 value)
{
    IopSifStandIn::write<u32>(address, address & 0x8f0, value);
}
inline void iopSifWrite16(u32 address, u16 value)
{
    IopSifStandIn::write<u16>(address, address & 0xf0, value);
}
