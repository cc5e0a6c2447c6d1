// The EE's coprocessor 2 translated inside EE blocks: VU0's single operations run as the same
// code microVU emits for one pair of a VU0 micro program, bracketed so that the pair starts with
// an empty register cache and the flags and Q in VU0's registers; the transfers between EE and
// VU0 registers, the branches on VU1's busy bit and the micro-program calls emit their own code.
// Everything runs at translation time on the thread that compiles EE code.
#pragma once

#include "Utilities/Dependencies.h"

using Cop2RecFn = void (*)();

// By rs; by bits 20-16; by bits 5-0; by bits 10-6 times 4 plus bits 1-0.
extern const Cop2RecFn cop2RecTable[32];
extern const Cop2RecFn cop2RecBC2Table[32];
extern const Cop2RecFn cop2RecSpecial1Table[64];
extern const Cop2RecFn cop2RecSpecial2Table[128];

// The recompile routine of the EE table's COP2 row: the word is in cpuRegs.code.
void cop2RecDispatch();
void cop2RecBC2Dispatch();
void cop2RecSpecial1Dispatch();
void cop2RecSpecial2Dispatch();

// What one macro operation needs around its translator.
enum macroNeeds : u32 {
    macroReadsQ = 0x01,
    macroWritesQ = 0x02,
    macroClipDirect = 0x08,  // the clip flag read from and written to VI[18]
    macroFlagsDirect = 0x10, // status and MAC updated in VI[16] and VI[17]
};
void mvuMacroBegin(u32 needs);
void mvuMacroEnd(u32 needs);

void cop2RecQMFC2();
void cop2RecQMTC2();
void cop2RecCFC2();
void cop2RecCTC2();
void cop2RecBC2F();
void cop2RecBC2T();
void cop2RecBC2FL();
void cop2RecBC2TL();
void cop2RecVCALLMS();
void cop2RecVCALLMSR();
// An encoding that names nothing: one error line per translation, no code.
void cop2RecBadOp();
