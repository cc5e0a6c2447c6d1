/*
 * Turns each access that reaches this handler set into a guest TLB miss through cpuTlbMiss, and
 * moves no data. The handlers differ only in signature and miss code, and vtlbRegisterMissHandler
 * puts them into one set whose id the mapping functions accept.
 */
#include "core/memory/VtlbMissHandlers.h"

#include "core/base/EeRegisters.h"

namespace
{

// The delay-slot flag is read from cpuRegs at the moment of the miss, so it must still describe
// the instruction making the access.
void raiseMiss(u32 address, u32 code)
{
    cpuTlbMiss(address, code, cpuRegs.inDelaySlot);
}

u32 readMissCode()
{
    // The read of an unaligned store's read-modify-write misses as the store.
    return eeTlbMissReadForStore ? eeExcTlbStore : eeExcTlbLoad;
}

} // namespace

u32 VTLB_CALL vtlbMissRead8(u32 address)
{
    raiseMiss(address, readMissCode());
    return 0;
}
u32 VTLB_CALL vtlbMissRead16(u32 address)
{
    raiseMiss(address, readMissCode());
    return 0;
}
u32 VTLB_CALL vtlbMissRead32(u32 address)
{
    raiseMiss(address, readMissCode());
    return 0;
}
void VTLB_CALL vtlbMissRead64(u32 address, u64*)
{
    raiseMiss(address, readMissCode());
}
void VTLB_CALL vtlbMissRead128(u32 address, u128*)
{
    raiseMiss(address, readMissCode());
}
void VTLB_CALL vtlbMissWrite8(u32 address, u32)
{
    raiseMiss(address, eeExcTlbStore);
}
void VTLB_CALL vtlbMissWrite16(u32 address, u32)
{
    raiseMiss(address, eeExcTlbStore);
}
void VTLB_CALL vtlbMissWrite32(u32 address, u32)
{
    raiseMiss(address, eeExcTlbStore);
}
void VTLB_CALL vtlbMissWrite64(u32 address, const u64*)
{
    raiseMiss(address, eeExcTlbStore);
}
void VTLB_CALL vtlbMissWrite128(u32 address, const u128*)
{
    raiseMiss(address, eeExcTlbStore);
}

// Each call uses up a new id. Call it after vtlbInit, which clears the slots and starts the ids
// over.
int vtlbRegisterMissHandler()
{
    return vtlbRegisterHandler(vtlbMissRead8, vtlbMissRead16, vtlbMissRead32, vtlbMissRead64, vtlbMissRead128,
                               vtlbMissWrite8, vtlbMissWrite16, vtlbMissWrite32, vtlbMissWrite64,
                               vtlbMissWrite128);
}
