// The handler set of a region that raises a guest TLB miss for the accesses it does not
// serve: a load miss for reads (a store miss while eeTlbMissReadForStore is set), a store
// miss for writes, with the address the handler received. Reads then give 0 or leave the
// destination as it was.
#pragma once

#include "core/ee/EeExceptions.h"
#include "core/memory/Vtlb.h"

u32 VTLB_CALL vtlbMissRead8(u32 address);
u32 VTLB_CALL vtlbMissRead16(u32 address);
u32 VTLB_CALL vtlbMissRead32(u32 address);
void VTLB_CALL vtlbMissRead64(u32 address, u64* dest);
void VTLB_CALL vtlbMissRead128(u32 address, u128* dest);
void VTLB_CALL vtlbMissWrite8(u32 address, u32 value);
void VTLB_CALL vtlbMissWrite16(u32 address, u32 value);
void VTLB_CALL vtlbMissWrite32(u32 address, u32 value);
void VTLB_CALL vtlbMissWrite64(u32 address, const u64* src);
void VTLB_CALL vtlbMissWrite128(u32 address, const u128* src);

// Registers a set that misses on every access, and returns its id.
int vtlbRegisterMissHandler();
