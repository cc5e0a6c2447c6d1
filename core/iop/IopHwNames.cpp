/*
 * Looks up a trace name for an IOP register address: the table row either carries a fixed name or
 * a nameAt function, which takes precedence, and the counter functions choose by the low four
 * address bits.
 */
#include "core/iop/IopHw.h"
#include "core/iop/IopHwTable.h"

const char* iopHwCounter16Name(u32 address)
{
    switch (address & 0xf) {
    case 0x0:
        return "CNT16_COUNT";
    case 0x4:
        return "CNT16_MODE";
    case 0x8:
        return "CNT16_TARGET";
    default:
        return "Invalid Counter";
    }
}

const char* iopHwCounter32Name(u32 address)
{
    switch (address & 0xf) {
    case 0x0:
        return "CNT32_COUNT";
    case 0x2:
        return "CNT32_COUNT_hi";
    case 0x4:
        return "CNT32_MODE";
    case 0x8:
        return "CNT32_TARGET";
    case 0xa:
        return "CNT32_TARGET_hi";
    default:
        return "Invalid Counter";
    }
}

const char* iopHwRegName(u32 address)
{
    // The table is indexed by page offset alone, so other pages must be rejected first.
    if ((address & 0xffff0000) != 0x1f800000) return nullptr;
    const IopHwRegister* r = iopHwRegisterAt(address & 0xffff);
    if (!r) return nullptr;
    return r->nameAt ? r->nameAt(address) : r->name;
}
