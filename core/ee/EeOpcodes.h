// The EE instruction tables. Every R5900 word is decoded through them, by the interpreter, the
// recompiler and the disassembler alike, so one place decides which words are instructions,
// what they cost and who handles them.
#pragma once

#include <string>

#include "Utilities/Dependencies.h"
#include "core/base/EeRegisters.h"

struct EeOpcodeInfo;

// Returns the row for cpuRegs.code in the next table.
typedef const EeOpcodeInfo* EeSelectSubclassFn();
// Executes the instruction in cpuRegs.code; pc already points past it.
typedef void EeInterpretFn();
typedef void EeRecompileFn();
// Appends the text of the instruction word to output.
typedef void EeDisassembleFn(std::string& output, u32 code);

struct EeOpcodeInfo {
    char name[16];                      // mnemonic, class name or unknown-row name
    u32 cycles;                         // eighths of an EE cycle; 0 in class rows
    EeSelectSubclassFn* selectSubclass; // class rows only
    EeInterpretFn* interpret;           // null in class rows
    EeRecompileFn* recompile;           // null in class rows, and until the EE recompiler is set up
    EeDisassembleFn* disassemble;       // null in class rows
};

// One row per mnemonic, one per class and the four unknown rows.
static const int eeOpcodeInfoCount = 278;
extern const EeOpcodeInfo eeOpcodeInfos[eeOpcodeInfoCount];

// A row's translation routine, by its mnemonic: the EE recompiler's part of the table, which the
// recompiler hands over when it is set up.
struct EeRecompileRow {
    const char* name;
    EeRecompileFn* recompile;
};
// Fills the recompile column of every slot of the tables from the recompiler's rows; each
// instruction and unknown row is named exactly once. Runs before any word is translated.
void eeFillRecompileColumn(const EeRecompileRow* rows, size_t count);

// Copies of rows, indexed by one field of the word each; filled before any code runs and
// never changed afterwards.
extern EeOpcodeInfo eeOpTable_Main[64];     // bits 26-31
extern EeOpcodeInfo eeOpTable_SPECIAL[64];  // bits 0-5
extern EeOpcodeInfo eeOpTable_REGIMM[32];   // bits 16-20
extern EeOpcodeInfo eeOpTable_MMI[64];      // bits 0-5
extern EeOpcodeInfo eeOpTable_MMI0[32];     // bits 6-10
extern EeOpcodeInfo eeOpTable_MMI1[32];     // bits 6-10
extern EeOpcodeInfo eeOpTable_MMI2[32];     // bits 6-10
extern EeOpcodeInfo eeOpTable_MMI3[32];     // bits 6-10
extern EeOpcodeInfo eeOpTable_COP0[32];     // bits 21-25
extern EeOpcodeInfo eeOpTable_COP0_BC0[32]; // bits 16-17: only slots 0-3 are reachable
extern EeOpcodeInfo eeOpTable_COP0_C0[64];  // bits 0-5
extern EeOpcodeInfo eeOpTable_COP1[32];     // bits 21-25
extern EeOpcodeInfo eeOpTable_COP1_BC1[32]; // bits 16-20
extern EeOpcodeInfo eeOpTable_COP1_S[64];   // bits 0-5
extern EeOpcodeInfo eeOpTable_COP1_W[64];   // bits 0-5

// The instruction or unknown row of cpuRegs.code.
inline const EeOpcodeInfo* eeGetCurrentOpcode()
{
    const EeOpcodeInfo* row = &eeOpTable_Main[cpuRegs.code >> 26];
    while (row->selectSubclass)
        row = row->selectSubclass();
    return row;
}

// The same decode for any word, without touching cpuRegs (debuggers, disassembly, tools).
const EeOpcodeInfo* eeDecodeWord(u32 code);

// True for the four rows that stand for words no table knows.
bool eeIsUnknownRow(const EeOpcodeInfo& row);
