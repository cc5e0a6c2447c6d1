// The exchangeable EE execution engine. The core thread runs the EE through eeCpu; every engine
// (interpreter, recompiler) has one constant table of these routines.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

namespace Exception
{
class BaseException;
}
class BaseR5900Exception;

struct EeCpuProvider {
    void (*ReserveMemory)();
    void (*ReleaseMemory)();
    void (*ResetState)();
    void (*StepOne)();
    // Returns normally when Exception::ExitCpuExecute ends the run; other exceptions pass.
    void (*RunLoop)();
    // Throws Exception::ExitCpuExecute when the core thread wants the EE to stop.
    void (*TestStopRequest)();
    void (*RethrowException)(const Exception::BaseException& ex);
    void (*RethrowCpuException)(const BaseR5900Exception& ex);
    // Forgets translations of size words from address.
    void (*ClearRange)(u32 address, u32 sizeInWords);
    u32 (*GetCacheSize)();
    void (*SetCacheSize)(u32 bytes);
};

static_assert(offsetof(EeCpuProvider, ReserveMemory) == 0 * sizeof(void*));
static_assert(offsetof(EeCpuProvider, RunLoop) == 4 * sizeof(void*));
static_assert(offsetof(EeCpuProvider, RethrowCpuException) == 7 * sizeof(void*));
static_assert(offsetof(EeCpuProvider, SetCacheSize) == 10 * sizeof(void*));
static_assert(sizeof(EeCpuProvider) == 11 * sizeof(void*), "eleven slots");

extern const EeCpuProvider eeInterpreterCpu;
// The active engine.
extern const EeCpuProvider* eeCpu;
