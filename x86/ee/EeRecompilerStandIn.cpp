/*
 * Offers a provider table that logs its reserve, release and reset calls, throws on request, and
 * hands execution to the interpreter. A caller sets the switches in the EeRecompilerStandIn
 * namespace beforehand and reads the call list afterwards; the cache size is merely stored and
 * returned.
 */
#include "x86/ee/EeRecompilerStandIn.h"

#include <stdexcept>

#include "Utilities/Exceptions.h"

namespace
{
void recReserve()
{
    using namespace EeRecompilerStandIn;
    calls.push_back("reserve");
    // The call is logged before this check, so refused reserves appear in the list too. The
    // setting is not cleared here and applies until it is changed.
    if (reserveFailure == ReserveFailure::RuntimeError)
        throw Exception::RuntimeError().SetDiagnosticText(L"EE recompiler stand-in refused its reserve.");
    if (reserveFailure == ReserveFailure::OutOfMemory)
        throw Exception::OutOfMemory(L"R5900-32 Recompiler Cache");
}

void recRelease()
{
    using namespace EeRecompilerStandIn;
    calls.push_back("release");
    if (releaseThrowsStd) {
        // Cleared before the throw, so that a second release returns normally.
        releaseThrowsStd = false;
        throw std::logic_error("EE recompiler stand-in failed to release");
    }
}

void recResetState()
{
    EeRecompilerStandIn::calls.push_back("reset");
    eeInterpreterCpu.ResetState();
}

u32 recGetCacheSize()
{
    return EeRecompilerStandIn::cacheMb;
}

void recSetCacheSize(u32 megabytes)
{
    EeRecompilerStandIn::cacheMb = megabytes;
}

// The interpreter runs the machine.
void recStepOne()
{
    eeInterpreterCpu.StepOne();
}
void recRunLoop()
{
    eeInterpreterCpu.RunLoop();
}
void recTestStopRequest()
{
    eeInterpreterCpu.TestStopRequest();
}
void recRethrow(const Exception::BaseException& ex)
{
    eeInterpreterCpu.RethrowException(ex);
}
void recRethrowCpu(const BaseR5900Exception& ex)
{
    eeInterpreterCpu.RethrowCpuException(ex);
}
void recClearRange(u32 address, u32 sizeInWords)
{
    eeInterpreterCpu.ClearRange(address, sizeInWords);
}
} // namespace

const EeCpuProvider eeRecompilerCpu = {
    recReserve, recRelease,    recResetState, recStepOne,      recRunLoop,      recTestStopRequest,
    recRethrow, recRethrowCpu, recClearRange, recGetCacheSize, recSetCacheSize,
};
