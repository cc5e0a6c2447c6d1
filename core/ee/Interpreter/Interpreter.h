// The EE interpreter: one instruction at a time from guest memory, decoded through the
// instruction tables, with its cost charged and its delay slot run by the branch itself.
#pragma once

#include "Utilities/Dependencies.h"

// Costs of executed instructions, in eighths of a cycle, not yet folded into cpuRegs.cycle.
// The remainder below one cycle carries over from fold to fold.
extern u32 eeOpCycleAccum;

// Executes the instruction at pc.
void eeInterpretOne();

// A taken branch or jump: runs the delay slot, continues at target, folds the accumulated
// costs into the cycle counter and runs the event test.
void eeDoBranch(u32 target);
// The first half of eeDoBranch: the delay slot and the move to target. The branch machinery
// changes pc and inDelaySlot in these routines only.
void eeExecuteDelaySlot(u32 target);
// The second half: the fold and the event test.
void eeInterpEventTest();
// A branch-likely that is not taken: its delay slot is skipped.
void eeNullifyDelaySlot();

void eeInterpRunLoop();
void eeInterpTestStopRequest();
