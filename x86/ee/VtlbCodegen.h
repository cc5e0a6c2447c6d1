// Inline VTLB translation for recompiled EE loads and stores. A load or store at a run-time
// address is, in this order: the address in ecx (128-bit accesses masked with 0xFFFFFFF0),
// the flush of cached registers, p = vtlbEmitLookup(), vtlbEmitHandlerBranch, the direct
// access, and *p = the address right after it, where the handler path returns.
//
// Register contract: ecx holds the EE address, then the host address (direct page) or the
// handler address; eax the lookup entry and then the loaded 8-32-bit value, extended to 32
// bits; edx the value to store (dl, dx, edx) or the pointer to the 64/128-bit source or
// destination; ebx the resume address while a handler runs. Handlers are fastcall (address
// in ecx, second argument in edx, result in eax) and must not throw: no C++ exception may
// unwind through generated code.
#pragma once

#include "x86emitter/x86emitter.h"

// Twelve dispatchers, 64 bytes apart, in one page of the program's data: slot = 7 x mode +
// width + 5 x sign (mode 0 read, 1 write; width 0-4 for 8-128 bits; sign only for 8- and
// 16-bit reads). The rest of the page is 0xCC.
alignas(4096) extern u8 vtlbHandlerStubs[4096];

// Once per process; later calls do nothing.
void vtlbGenerateDispatchers();
u8* vtlbDispatcherSlot(int mode, int sign, int width);

// Returns the resume-address immediate inside the emitted code, for the caller to fill.
u32* vtlbEmitLookup();
// bits: 8, 16, 32, 64 or 128.
void vtlbEmitHandlerBranch(int bits, int mode, bool sign);
// The same, and a value below 4096 to the dispatcher too: an unmapped page's value that carried
// out of 32 bits lands in host page 0 and is a handler value (the dispatcher's arithmetic is
// right modulo 2^32), never a host address.
void vtlbEmitHandlerBranchWrapped(int bits, int mode, bool sign);
// JMP to the same dispatcher, for a handler path of the caller's own.
void vtlbEmitHandlerJump(int bits, int mode, bool sign);
void vtlbEmitHostLoad(int bits, bool sign);
// Skips the store, in eax, when its bytes would touch the BIOS images.
void vtlbEmitHostStore(int bits);

// Addresses known at translation time: translated now, so the code captures the page's
// mapping and handler; whoever changes either must discard that code.
void vtlbEmitLoadConstAddr(u32 address, int bits, bool sign);
// 64 or 128 bits into the destination that edx points to.
void vtlbEmitLoadConstAddrWide(u32 address, int bits);
void vtlbEmitStoreConstAddr(int bits, u32 address);
// Whether the code those three emit for this access calls a handler (a handler page, but for a
// 32-bit read of INTC_STAT that reads the register image).
bool vtlbConstAddrCallsHandler(u32 address, int bits, int mode);

// Flags of the flush before a handler call on a constant address: every XMM and MMX
// register is released, since the handler is C++ code that may use any of them; eax, ecx
// and edx are always freed by the flush.
static const u32 vtlbConstCallFlushFlags = 0x014;

// Memory-to-memory copies; both operands of emitCopy128 must be 16-byte aligned.
void emitCopy64(const xMemOperand& source, const xMemOperand& destination);
void emitCopy128(const xMemOperand& destination, const xMemOperand& source);
