// The form of the memory map's handlers: every unit that serves a page of registers or memory
// writes its handlers in it, and the VTLB and generated code call them so.
#pragma once

#include "Utilities/Dependencies.h"

// Generated code calls handlers with the address in ecx and the second argument in edx.
#define VTLB_CALL __attribute__((fastcall))

// Reads of 8 to 32 bits return the value in the low bits of a 32-bit word.
typedef u32 VTLB_CALL VtlbReadFn(u32 address);
typedef void VTLB_CALL VtlbWriteFn(u32 address, u32 value);
typedef void VTLB_CALL VtlbRead64Fn(u32 address, u64* dest);
typedef void VTLB_CALL VtlbRead128Fn(u32 address, u128* dest);
typedef void VTLB_CALL VtlbWrite64Fn(u32 address, const u64* src);
typedef void VTLB_CALL VtlbWrite128Fn(u32 address, const u128* src);
