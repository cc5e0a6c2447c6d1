// EE instruction words as assembler text: the lower-case mnemonic, a tab and the operands, with
// register names, unsigned hexadecimal numbers and the symbol name of a known branch or jump
// target. The routines sit in the disassembly slots of the EE instruction tables; they render the
// word they are passed and append to the caller's string.
#pragma once

#include <string>

#include "Utilities/Dependencies.h"
#include "core/ee/EeOpcodes.h"

// The address of the word being rendered; branch and jump targets are relative to it.
extern u32 disasmPc;

namespace R5900TextDisasm
{

extern const char* const gprNames[32];
extern const char* const cop0Names[32];
extern const char* const fprNames[32];
extern const char* const fcrNames[32];
extern const char* const vfNames[32];
extern const char* const viNames[32];

// "0x%08X" of the target, with the symbol's name and a blank in front when the map knows it.
void appendTarget(u32 target, std::string& output);
// The target of the branch or jump word at disasmPc.
void appendBranchTarget(std::string& output, u32 code);
void appendJumpTarget(std::string& output, u32 code);

// The routines, one per form of operands; a routine shared by several rows takes the mnemonic
// from the row its word decodes to.
EeDisassembleFn mnemonicOnly, rdRsRt, rdRsSpaceRt, rdRtRs, rdRtSa, mmiShift, rsRt, rsOnly, rdOnly, rdRt,
    rdRtUntabbed, rdRs, pmthl, pmfhl, rsImm, rsImmTight, rtRsImm, rtImm, rtOffset, fprOffset, vfOffset,
    rtCop0, rtFpr, rtFcr, fdFsFt, fsFt, fdFs, fdFt, rsRtBranch, rsBranch, branchOnly, jumpOnly;
EeDisassembleFn SLL, JALR, CACHE, BREAK, SYSCALL, PREF, SYNC;
EeDisassembleFn Unknown, MMI_Unknown, COP0_Unknown, COP1_Unknown;

// The COP2 row: VU0 macro instructions in the vector units' syntax.
EeDisassembleFn COP2, COP2_BC2, COP2_SPECIAL1, COP2_SPECIAL2;
// The dest letters of the word in x, y, z, w order, in a buffer every call rewrites.
const char* destText(u32 code);
char fsfLetter(u32 code);
char ftfLetter(u32 code);

} // namespace R5900TextDisasm
