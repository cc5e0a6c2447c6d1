// Shared pieces of the page-fault and sparse-reserve tests.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "Utilities/Assertions.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"

struct CapturedAssertion {
    std::string function;
    std::wstring message;
};

// Collects the assertion reports made while it lives.
class AssertionCapture
{
public:
    AssertionCapture() : m_previous(assertionHandler)
    {
        captured().clear();
        assertionHandler = record;
    }
    ~AssertionCapture() { assertionHandler = m_previous; }
    AssertionCapture(const AssertionCapture&) = delete;
    AssertionCapture& operator=(const AssertionCapture&) = delete;

    static std::vector<CapturedAssertion>& captured()
    {
        static std::vector<CapturedAssertion> reports;
        return reports;
    }

private:
    static bool record(const AssertionSite& site, const wchar_t* message)
    {
        captured().push_back({site.function ? site.function : "", message ? message : L""});
        return false;
    }

    AssertionHandlerFn* m_previous;
};

// Accesses that may fault. The fences tell the compiler that the fault handler reads and
// changes state around the access, so that nothing is moved across it.
inline void touchWrite(void* p, u8 value)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    *static_cast<volatile u8*>(p) = value;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

inline u8 touchRead(const void* p)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const u8 value = *static_cast<const volatile u8*>(p);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return value;
}

// For death tests: the child dies of the fault without leaving a core file behind.
inline void withoutCoreDump()
{
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// The page-fault source and its handler exist; the console is recorded; the commit call is
// restored after each test.
class FaultTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        pageFaultCreateSource();
        ConsoleRecorder::Get().Install();
        m_savedCommit = hostCommitPages;
        m_savedPressure = memoryPressureCallback;
    }
    void TearDown() override
    {
        hostCommitPages = m_savedCommit;
        memoryPressureCallback = m_savedPressure;
    }

    std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }

    // A fault at the address, dispatched as the handler would but outside it.
    static bool DispatchDirectly(const void* address, bool write = true)
    {
        PageFaultSource->Dispatch(PageFaultRecord{const_cast<void*>(address), write});
        return PageFaultSource->WasHandled();
    }

private:
    HostCommitFn* m_savedCommit;
    MemoryPressureFn* m_savedPressure;
};
