/*
 * Defines per-thread console and assertion counters and the helpers for thread-local instances. A
 * failed key creation is reported as an assertion, while a failed instance allocation has a helper
 * that throws.
 */
#include "Utilities/ThreadLocal.h"

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "Utilities/ScopedAlloc.h"

thread_local int tls_ConsoleIndent = 0;
thread_local int tls_ConsoleColor = 0;
thread_local int tls_AssertDepth = 0;

namespace Threading
{

void reportTlsKeyCreationFailure()
{
    reportAssertion(AssertionSite{LUDRA_WIDEN(__FILE__),
                                  "Threading::BaseTlsVariable<class FastFormatBuffers>::CreateKey", nullptr,
                                  __LINE__},
                    "Thread Local Storage Error: key creation failed.  This will most likely lead to a "
                    "rapid application crash.");
}

// Returns null on failure. Release the block with freeTlsInstanceBlock: its address is not the one
// malloc returned.
void* allocTlsInstanceBlock(size_t size)
{
    return alignedMalloc(size, 16);
}

void freeTlsInstanceBlock(void* block)
{
    alignedFree(block);
}

void throwTlsInstanceOutOfMemory()
{
    throw Exception::OutOfMemory(L"thread local storage variable instance");
}

} // namespace Threading
