// Stand-in for the few services of the EE recompiler that the register allocator and the
// VTLB code generator call: the flush before a call out of generated code and the load of a
// GPR's low word into an x86 register. The EE recompiler replaces this file.
#pragma once

#include "x86emitter/x86emitter.h"

// Flags of recFlushForCall.
enum : u32 {
    recFlushConstants = 0x001,    // store every known constant not yet stored
    recFlushXmmWriteBack = 0x002, // write XMM slots back, keep them
    recFlushXmmRelease = 0x004,   // release every XMM slot
    recFlushMmxWriteBack = 0x008,
    recFlushMmxRelease = 0x010,
    recFlushPc = 0x200,   // cpuRegs.pc := recCompilePc
    recFlushCode = 0x800, // cpuRegs.code := recInstructionWord
};

// Translation state of the instruction being translated.
extern u32 recCompilePc;
extern u32 recInstructionWord;
// Whether pc or code has been stored for this instruction already; the block compiler
// clears both before each instruction.
extern bool recPcStored;
extern bool recCodeStored;

// Always frees eax, ecx and edx (storing what they hold), then writes back what the flags
// name; ends with EMMS while the MMX-used flag is set.
void recFlushForCall(u32 flags);

// Puts the low 32 bits of GPR gpr into reg: XOR for r0, an immediate for a known constant, a
// move from an XMM or MMX register that holds a newer value, else a load from cpuRegs.
void recLoadGprToX86(int gpr, const xHostReg32& reg);
