// One guest store of a chosen width through the EE memory map, for the register tables of the
// console's tests. A 128-bit store carries the value in its low doubleword and high in the
// other.
#pragma once

#include "core/memory/Vtlb.h"

inline void eeStoreOfWidth(u32 address, int bits, u64 value, u64 high = 0)
{
    switch (bits) {
    case 8:
        eeWrite8(address, static_cast<u8>(value));
        break;
    case 16:
        eeWrite16(address, static_cast<u16>(value));
        break;
    case 32:
        eeWrite32(address, static_cast<u32>(value));
        break;
    case 64:
        eeWrite64(address, &value);
        break;
    default: {
        u128 q = {};
        q._u64[0] = value;
        q._u64[1] = high;
        eeWrite128(address, &q);
    }
    }
}
