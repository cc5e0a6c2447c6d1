// The coprocessor condition branches (BC0x, BC1x, BC2x) share one shape: a taken branch runs its
// delay slot and moves on, a likely form that is not taken skips its slot.
#pragma once

#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace EeInterp
{

enum class NotTaken { FallThrough, SkipSlot };

// Only the interpreter folds the cycles here; a recompiler calling in does its own accounting.
// Unlike the integer branch-likely forms, a nullified slot runs no event test.
template <NotTaken Otherwise> void branchOnCondition(bool taken)
{
    if (taken) {
        eeExecuteDelaySlot(cpuRegs.pc + (static_cast<u32>(opSimm()) << 2));
        if (eeCpu == &eeInterpreterCpu) eeInterpEventTest();
        return;
    }
    if (Otherwise == NotTaken::SkipSlot) eeNullifyDelaySlot();
}

} // namespace EeInterp
