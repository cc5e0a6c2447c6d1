// Sequences shared by the EE and IOP recompilers: the MIPS AND, OR, XOR and NOR on eax, ecx and
// a guest register's word, and the sign mask of a result.
#pragma once

#include "x86emitter/Integer.h"

// Kinds: 0 AND, 1 OR, 2 XOR, 3 OR (the caller complements the result for NOR); other
// kinds emit nothing.
void emitLogicImmReg(int kind, s32 imm);                      // op eax, imm
void emitLogicImmMem(int kind, const void* address, s32 imm); // op dword [address], imm
void emitLogicRegMem(int kind, const void* address);          // op ecx, dword [address]
void emitLogicMemReg(int kind, const void* address);          // op dword [address], ecx
// Stores -1 to the word at address when the sign flag is set at this point, else 0; eax
// keeps the stored mask.
void emitStoreSignMask(const void* address);
