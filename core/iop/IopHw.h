// Stand-in for the IOP hardware registers as the EE sees them at 0x1f800000-0x1f80ffff: an image
// of the register pages read and written byte for byte. The IOP's register semantics replace
// it; until then the special pages only differ where the EE's memory map relies on it.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/memory/Vtlb.h"

alignas(16) inline u8 iopHwRegs[0x10000];

struct IopHwHandlerSet {
    VtlbReadFn* read8;
    VtlbReadFn* read16;
    VtlbReadFn* read32;
    VtlbWriteFn* write8;
    VtlbWriteFn* write16;
    VtlbWriteFn* write32;
};

namespace IopHwStandIn
{
template <typename T> u32 VTLB_CALL read(u32 address)
{
    T v;
    std::memcpy(&v, &iopHwRegs[address & 0xffff], sizeof(T));
    return v;
}
template <typename T> void VTLB_CALL write(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    std::memcpy(&iopHwRegs[address & 0xffff], &v, sizeof(T));
}
// The BIOS polls this byte of page 0x1f803000 and waits for 16.
inline u32 VTLB_CALL page3Read8(u32 address)
{
    return address == 0x1f803100 ? 16 : read<u8>(address);
}
} // namespace IopHwStandIn

inline const IopHwHandlerSet iopHwGenericHandlers = {IopHwStandIn::read<u8>,   IopHwStandIn::read<u16>,
                                                     IopHwStandIn::read<u32>,  IopHwStandIn::write<u8>,
                                                     IopHwStandIn::write<u16>, IopHwStandIn::write<u32>};
inline const IopHwHandlerSet iopHwPage1Handlers = iopHwGenericHandlers;
inline const IopHwHandlerSet iopHwPage3Handlers = {IopHwStandIn::page3Read8, IopHwStandIn::read<u16>,
                                                   IopHwStandIn::read<u32>,  IopHwStandIn::write<u8>,
                                                   IopHwStandIn::write<u16>, IopHwStandIn::write<u32>};
inline const IopHwHandlerSet iopHwPage8Handlers = iopHwGenericHandlers;
