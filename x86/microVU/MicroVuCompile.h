// The block compiler's pieces: the pairs of a block, its prologue and its ends.
#pragma once

#include "x86/microVU/MicroVuFlags.h"

// The word at a word index of micro memory (wrapping).
u32 mvuMicroWord(const MicroVuUnit& unit, u32 wordIndex);
// The byte address of the pair holding a word index.
u32 mvuPairAddress(const MicroVuUnit& unit, u32 wordIndex);

// One pair, compile.wordPc at its lower word on entry and at its upper word on exit.
void mvuEmitPair(MicroVuUnit& unit);
// The FDIV flags merged into the pair's status slot when they arrive at it.
void mvuEmitFdivFlagMerge(MicroVuUnit& unit, const MvuInstInfo& info);
// The lower word of an I-bit pair into I, clamped with vuOverflow.
void mvuEmitIbitStore(MicroVuUnit& unit, u32 value);

// The block prologue: the budget test with its early exit, then the block's cycles charged.
void mvuEmitCycleCheck(MicroVuUnit& unit);

// Block ends; compile.wordPc is at the branch pair's lower word, unit.code holds that word.
void mvuEmitBranchEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline);
void mvuEmitJumpEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline);
void mvuEmitCondBranchEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline, xCondition cond);
void mvuEmitIndirectJump(MicroVuUnit& unit, const MvuFlagTimeline& timeline, const u32* target);

enum MvuEndKind : int {
    mvuEndInterrupted = 0, // the run stops at a block start, the program goes on
    mvuEndProgram = 1,     // the program ends, TPC is set
    mvuEndProgramNoTpc = 2 // the program ends, the caller sets TPC
};
// The flags, Q and P written back (and at a program end the busy bit cleared), then TPC and the
// jump to the exit routine. TPC is the pair at compile.wordPc. The timeline is read for program
// ends only.
void mvuEmitProgramEnd(MicroVuUnit& unit, const MvuFlagTimeline* timeline, MvuEndKind kind);

// In place of a block that is not compiled: the run ends at start with the busy bit kept,
// resumeState = the block's entry state, and Execute takes it up again.
void mvuEmitCutExit(MicroVuUnit& unit, u32 start, const MvuPipeState& entry);
