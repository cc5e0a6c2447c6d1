/*
 * Tests how page faults reach their listeners: first by passing records and signal data straight
 * to the dispatch and the filter, then by touching protected pages so that the kernel raises real
 * SIGSEGVs. PageFaultSource is the registry all of it goes through. Listeners derived from
 * PageFaultListener join it on construction and leave on destruction, so the order of declarations
 * in a test sets the order of calls; those derived from IEventListener_PageFault are added and
 * removed by hand. Where the process is expected to die, the body runs in the child process of an
 * EXPECT_EXIT.
 */
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FaultTestSupport.h"
#include "ProcMaps.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"

namespace
{

// Fixed addresses make fault addresses predictable. The two windows lie 0x4000000 bytes apart, so
// the four pages reserved at the first (up to 0x20004000) cannot run into the single page at the
// second.
const uptr eeWindow = 0x20000000;
const uptr iopWindow = 0x24000000;
// Protection applies to whole pages, so the ranges reserved and reprotected below are multiples of
// this size.
const u32 page = 4096;

// Writes its name to a shared log when offered a fault, and handles it when told to.
class LoggingListener : public PageFaultListener
{
public:
    // Keeps a reference to the log and the bare name pointer, so both must outlive the listener;
    // the tests declare the log first and pass string literals.
    LoggingListener(std::vector<std::string>& log, const char* name, bool handles)
        : m_log(log), m_name(name), m_handles(handles)
    {
    }

    // Holds the latest record offered. The initial value looks like a read at address null, so a
    // test that checks it has to use another address.
    PageFaultRecord seen = {nullptr, false};

protected:
    void OnPageFaultEvent(const PageFaultRecord& record, bool& handled) override
    {
        m_log.push_back(m_name);
        seen = record;
        // The flag is set but never cleared here, so a listener that declines leaves it as it came
        // in.
        if (m_handles) handled = true;
    }

private:
    std::vector<std::string>& m_log;
    const char* m_name;
    bool m_handles;
};

// Not registered by itself: the tests add it.
class CountingListener : public IEventListener_PageFault
{
public:
    int calls = 0;

protected:
    void OnPageFaultEvent(const PageFaultRecord&, bool&) override { ++calls; }
};

using PageFaultDispatch = FaultTest;

// In the second case both listeners are willing, but the newer one sets the flag, the dispatch
// ends there and the log holds just "newer". In the third the newer declines, so the older is
// asked as well and its answer becomes the result.
TEST_F(PageFaultDispatch, NewestListenerFirstUntilOneHandles)
{
    struct Case {
        const char* why;
        bool olderHandles;
        bool newerHandles;
        std::vector<std::string> calls;
        bool handled;
    };
    const Case cases[] = {
        {"nobody handles: both are offered the fault, newest first", false, false, {"newer", "older"}, false},
        {"the newer handles: the older is not called", true, true, {"newer"}, true},
        {"only the older handles", true, false, {"newer", "older"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Log and listeners live for one pass of the loop, so the next case starts without the
        // registrations and entries of this one.
        std::vector<std::string> log;
        LoggingListener older(log, "older", c.olderHandles);
        LoggingListener newer(log, "newer", c.newerHandles);
        EXPECT_EQ(c.handled, DispatchDirectly(atAddress(0x12345678), false));
        EXPECT_EQ(c.calls, log);
        // Checked on the newer listener because it is offered the fault in all three cases; in the
        // second, the older one would still hold its initial record.
        EXPECT_EQ(atAddress(0x12345678), newer.seen.address);
        EXPECT_FALSE(newer.seen.write);
    }
}

// Registration does not filter duplicates, while removal takes out every entry of the listener:
// two Adds give two calls for one fault, and after a single Remove the count stays at 2.
TEST_F(PageFaultDispatch, AListenerAddedTwiceIsRemovedEntirely)
{
    CountingListener listener;
    PageFaultSource->Add(listener);
    PageFaultSource->Add(listener);
    DispatchDirectly(nullptr);
    EXPECT_EQ(2, listener.calls);

    // Also needed because the listener is a local: the registry must not keep its address after
    // the test returns.
    PageFaultSource->Remove(listener);
    DispatchDirectly(nullptr);
    EXPECT_EQ(2, listener.calls);
}

// Removes itself when offered a fault.
class LeavingListener : public IEventListener_PageFault
{
public:
    int calls = 0;

protected:
    void OnPageFaultEvent(const PageFaultRecord&, bool&) override
    {
        ++calls;
        // Changes the registry while the dispatch is still walking through it, so the walk must
        // not depend on the list staying as it was.
        PageFaultSource->Remove(*this);
    }
};

// The leaving listener was added last and is called first. It takes itself out, yet the older one
// still gets its turn in the same dispatch. The second dispatch reaches the older one alone, which
// gives the final counts of 1 and 2.
TEST_F(PageFaultDispatch, AListenerThatLeavesDuringADispatchIsStillCalledByIt)
{
    CountingListener older;
    PageFaultSource->Add(older);
    LeavingListener leaving;
    PageFaultSource->Add(leaving);

    DispatchDirectly(nullptr);
    EXPECT_EQ(1, leaving.calls);
    EXPECT_EQ(1, older.calls) << "the rest of the dispatch goes on";
    DispatchDirectly(nullptr);
    EXPECT_EQ(1, leaving.calls);
    EXPECT_EQ(2, older.calls);
    PageFaultSource->Remove(older);
}

// The type parameter keeps the static type of the failure, which is what the catch clauses of the
// dispatch select by. The throw copies the member, so the same listener can throw again at the
// next fault.
template <typename Failure> class ThrowingListener : public PageFaultListener
{
public:
    explicit ThrowingListener(Failure failure) : m_failure(failure) {}

protected:
    void OnPageFaultEvent(const PageFaultRecord&, bool& handled) override
    {
        // Set before the throw on purpose: the dispatch has to discard this answer when the
        // exception arrives.
        handled = true;
        throw m_failure;
    }

private:
    Failure m_failure;
};

// The thrower is constructed after the older listener and so is asked first. Its exception costs
// it its turn only: the older one is still called, and as that declines, the result is false in
// spite of the flag the thrower had set.
TEST_F(PageFaultDispatch, OutsideTheHandlerAThrowingListenerIsLoggedAndSkipped)
{
    std::vector<std::string> log;
    {
        LoggingListener older(log, "older", false);
        ThrowingListener<Exception::FileNotFound> thrower(Exception::FileNotFound(L"missing.bin"));
        EXPECT_FALSE(DispatchDirectly(nullptr)) << "a listener that throws has not handled the fault";
        EXPECT_EQ(std::vector<std::string>{"older"}, log);
        const std::vector<std::wstring> lines = Lines();
        ASSERT_EQ(1u, lines.size());
        const std::wstring expected = (L"Ignoring runtime error thrown from event listener: " +
                                       Exception::FileNotFound(L"missing.bin").DiagnosticText())
                                          .ToStdWstring();
        EXPECT_EQ(expected, lines[0]);
    }
    {
        // This type is not handled as a runtime error, so it takes the other branch with its own
        // message. Finding the prefix at position 0 means that the line begins with it; the rest
        // is not compared.
        ThrowingListener<Exception::CannotApplySettings> thrower(Exception::CannotApplySettings(nullptr));
        DispatchDirectly(nullptr);
        const std::vector<std::wstring> lines = Lines();
        // One line again, so Lines() must not hand out the line of the first block a second time.
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(0u, lines[0].find(L"Ignoring non-runtime BaseException thrown from event listener: "));
    }
}

// Cancels its own thread and reaches a cancellation point while it handles the fault.
class CancellingListener : public PageFaultListener
{
protected:
    void OnPageFaultEvent(const PageFaultRecord&, bool& handled) override
    {
        handled = true;
        // With the default, deferred cancellation this just marks the request as pending. The next
        // call acts on it and unwinds the thread's stack through the frames of the dispatch.
        pthread_cancel(pthread_self());
        pthread_testcancel();
    }
};

// The C library cancels a thread by unwinding its stack, which a catch-all in the dispatch would
// see as an exception. It has to let that pass: then the code after the dispatch never runs and
// the join reports PTHREAD_CANCELED instead of the lambda's null.
TEST_F(PageFaultDispatch, AThreadCancelledInsideAListenerEndsAsCancelled)
{
    CancellingListener listener;
    // Static because the thread function must be a lambda without captures to convert to a plain
    // function pointer. The assignment below resets it for a repeated run in the same process.
    static bool returned;
    returned = false;
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(
                     &thread, nullptr,
                     [](void*) -> void* {
                         pageFaultDispatch(PageFaultRecord{nullptr, true});
                         returned = true;
                         return nullptr;
                     },
                     nullptr));
    void* result = nullptr;
    ASSERT_EQ(0, pthread_join(thread, &result));
    EXPECT_EQ(PTHREAD_CANCELED, result);
    EXPECT_FALSE(returned) << "the dispatch swallowed the cancellation";
    // The dispatch's lock was released on the way out: a later dispatch does not hang.
    std::vector<std::string> log;
    // The cancelling listener is still registered. This one is newer and handles the fault, so the
    // dispatch stops before reaching it; otherwise the test's own thread would be cancelled.
    LoggingListener later(log, "later", true);
    EXPECT_TRUE(pageFaultDispatch(PageFaultRecord{nullptr, true}));
}

// A call through the public DispatchEvent must raise one assertion and never reach
// OnPageFaultEvent. The capture object collects the assertion so that the test can compare its
// function and text.
TEST_F(PageFaultDispatch, DispatchEventIsNotTheWayIn)
{
    AssertionCapture assertions;
    CountingListener listener;
    listener.DispatchEvent(PageFaultRecord{nullptr, false});
    EXPECT_EQ(0, listener.calls);
    ASSERT_EQ(1u, AssertionCapture::captured().size());
    EXPECT_EQ("IEventListener_PageFault::DispatchEvent", AssertionCapture::captured()[0].function);
    EXPECT_EQ(L"Don't call me, damnit.  Use DispatchException instead.",
              AssertionCapture::captured()[0].message);
}

// Counts the removals and passes them on to the base class, so listeners still leave the list as
// usual.
class CountingBroadcaster : public PageFaultBroadcaster
{
public:
    int removals = 0;
    void Remove(IEventListener_PageFault& listener) override
    {
        ++removals;
        PageFaultBroadcaster::Remove(listener);
    }
};

TEST_F(PageFaultDispatch, AListenerOutlivingTheSourceLeavesItAlone)
{
    PageFaultBroadcaster* const real = PageFaultSource;
    CountingBroadcaster stand_in;
    PageFaultSource = &stand_in;
    std::vector<std::string> log;
    // On the heap so that its destruction can be placed exactly between clearing the pointer and
    // restoring it.
    LoggingListener* listener = new LoggingListener(log, "gone", false);
    PageFaultSource = nullptr;
    delete listener;
    EXPECT_EQ(0, stand_in.removals);
    PageFaultSource = real;
}

// The inner block ends the listener while the pointer is still null. The single assertion expected
// therefore covers construction and destruction together: the constructor reports, the destructor
// stays silent.
TEST_F(PageFaultDispatch, ListenerCreatedBeforeTheSourceIsReported)
{
    PageFaultBroadcaster* const real = PageFaultSource;
    PageFaultSource = nullptr;
    AssertionCapture assertions;
    {
        std::vector<std::string> log;
        LoggingListener tooEarly(log, "early", false);
    }
    PageFaultSource = real;
    EXPECT_EQ(1u, AssertionCapture::captured().size());
}

// ---------------------------------------------------------------------------------------
// The filter

TEST_F(PageFaultDispatch, FilterPassesOnWhatIsNotAnAccessFault)
{
    // This listener would handle anything it is offered. An empty log therefore shows that the
    // filter itself turned the signal away before any dispatch.
    std::vector<std::string> log;
    LoggingListener listener(log, "listener", true);

    struct Case {
        const char* why;
        int signal;
        int code;
        int result;
    };
    const Case cases[] = {
        {"a breakpoint", SIGTRAP, TRAP_BRKPT, pageFaultContinueSearch},
        {"a division by zero", SIGFPE, FPE_INTDIV, pageFaultContinueSearch},
        {"a SIGSEGV sent with kill()", SIGSEGV, SI_USER, pageFaultContinueSearch},
        {"a SIGSEGV queued by another thread", SIGSEGV, SI_TKILL, pageFaultContinueSearch},
        {"an access fault, handled", SIGSEGV, SEGV_ACCERR, pageFaultContinueExecution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The listener and its log serve all the cases, so entries of an earlier one must go.
        log.clear();
        siginfo_t info;
        std::memset(&info, 0, sizeof(info));
        info.si_signo = c.signal;
        info.si_code = c.code;
        // The address is the same in each row, so the decision has to come from the signal number
        // and its code. SI_USER and SI_TKILL mark a SIGSEGV that was sent, with no faulting access
        // behind it.
        info.si_addr = atAddress(0x20001000);
        EXPECT_EQ(c.result, pageFaultExceptionFilter(c.signal, &info, nullptr));
        EXPECT_EQ(c.result == pageFaultContinueExecution ? 1u : 0u, log.size());
    }
    // Only the last row reaches the listener, so the record it holds comes from there.
    EXPECT_EQ(atAddress(0x20001000), listener.seen.address);
}

// ---------------------------------------------------------------------------------------
// Real faults

// Opens its page to reads and writes when a fault lands in it.
class UnprotectingListener : public PageFaultListener
{
public:
    explicit UnprotectingListener(u8* page) : m_page(page) {}
    std::vector<PageFaultRecord> seen;

protected:
    void OnPageFaultEvent(const PageFaultRecord& record, bool& handled) override
    {
        u8* address = static_cast<u8*>(record.address);
        // The range is half open: offset 0xFFF still belongs to the page, 0x1000 does not. A fault
        // elsewhere is left for other listeners.
        if (address < m_page || address >= m_page + page) return;
        seen.push_back(record);
        // Handled means that the access is tried again, so the answer follows the result of the
        // protection change. Claiming success after a failed change would fault on the same
        // instruction endlessly.
        handled = hostProtectPages(PageAccess::ReadWrite, m_page, page);
    }

private:
    u8* m_page;
};

// The page gets a known byte while writable and is then made read-only. Reading that byte raises
// nothing; the write at offset 0x123 faults, the listener opens the page, and the restarted
// instruction stores 0x99.
TEST_F(PageFaultDispatch, WriteToAProtectedPageReachesTheListenerAndThenLands)
{
    VmReserve reserve(L"Protected page");
    // Set before the range is reserved, so that the page is writable once committed and the direct
    // store below does not fault.
    reserve.SetProtection(PageAccess::ReadWrite);
    u8* base = static_cast<u8*>(reserve.ReserveRange(page, atAddress(iopWindow)));
    ASSERT_EQ(atAddress(iopWindow), base);
    ASSERT_TRUE(reserve.CommitAll());
    base[0x10] = 0x42;
    ASSERT_TRUE(hostProtectPages(PageAccess::ReadOnly, base, page));

    UnprotectingListener listener(base);
    EXPECT_EQ(0x42, touchRead(base + 0x10)) << "reads do not fault";
    touchWrite(base + 0x123, 0x99);

    // Exactly one record: the read added none, and the retried write did not fault a second time.
    ASSERT_EQ(1u, listener.seen.size());
    EXPECT_EQ(base + 0x123, listener.seen[0].address);
    EXPECT_TRUE(listener.seen[0].write);
    EXPECT_EQ(0x99, base[0x123]);
    EXPECT_EQ("rw-p", protectionAt(base));
}

// Nothing is committed here, so the page has no access rights and even a read faults. Once opened,
// the untouched page reads as 0.
TEST_F(PageFaultDispatch, ReadFaultIsReportedAsARead)
{
    VmReserve reserve(L"No access page");
    u8* base = static_cast<u8*>(reserve.ReserveRange(page, atAddress(iopWindow)));
    ASSERT_EQ(atAddress(iopWindow), base);

    UnprotectingListener listener(base);
    EXPECT_EQ(0, touchRead(base + 8));
    ASSERT_EQ(1u, listener.seen.size());
    EXPECT_EQ(base + 8, listener.seen[0].address);
    EXPECT_FALSE(listener.seen[0].write);
}

// Handles faults in its page by first reading a sparse reserve's untouched block, which
// faults again while this dispatch holds the page-fault mutex.
class NestingListener : public PageFaultListener
{
public:
    NestingListener(u8* page, const u8* sparse) : m_page(page), m_sparse(sparse) {}
    // Starts at a value that an untouched page cannot give, so a 0 afterwards proves that the read
    // took place.
    u8 readFromSparse = 0xFF;

protected:
    void OnPageFaultEvent(const PageFaultRecord& record, bool& handled) override
    {
        // This also lets the nested fault through: its address lies in the sparse reserve, so the
        // call returns at once and the reserve gets to handle it.
        if (record.address < m_page || record.address >= m_page + page) return;
        // Faults while the outer handler is still running. The lock must admit its owner a second
        // time, and SIGSEGV must not be blocked in the handler, as the kernel kills a process that
        // faults with it blocked.
        readFromSparse = touchRead(m_sparse);
        handled = hostProtectPages(PageAccess::ReadWrite, m_page, page);
    }

private:
    u8* m_page;
    const u8* m_sparse;
};

// The write to the guarded page calls the nesting listener, which reads at 0x20002000. With blocks
// of one page that is block 2; the sparse reserve commits it and the read gives 0. Then the outer
// fault completes and the 7 lands.
TEST_F(PageFaultDispatch, AFaultDuringADispatchIsDispatchedOnTheSameThread)
{
    SparseVmReserve sparse(L"Nested sparse");
    sparse.SetBlockBytes(page);
    u8* table = static_cast<u8*>(sparse.ReserveRange(4 * page, atAddress(eeWindow)));
    ASSERT_EQ(atAddress(eeWindow), table);

    VmReserve guarded(L"Guarded page");
    u8* base = static_cast<u8*>(guarded.ReserveRange(page, atAddress(iopWindow)));
    ASSERT_EQ(atAddress(iopWindow), base);
    NestingListener listener(base, table + 2 * page);

    touchWrite(base, 7);
    EXPECT_EQ(7, base[0]);
    EXPECT_EQ(0, listener.readFromSparse);
    EXPECT_TRUE(sparse.IsBlockCommitted(2));
}

TEST_F(PageFaultDispatch, GuestThreadsHandleFaultsOnTheirAlternateStack)
{
    class StackProbe : public PageFaultListener
    {
    public:
        explicit StackProbe(u8* page) : m_page(page) {}
        bool onAlternateStack = false;

    protected:
        void OnPageFaultEvent(const PageFaultRecord& record, bool& handled) override
        {
            if (record.address != m_page) return;
            stack_t current;
            // With a null first argument the call changes nothing and just reports the current
            // state; SS_ONSTACK is set while the caller runs on the alternate stack.
            sigaltstack(nullptr, &current);
            onAlternateStack = (current.ss_flags & SS_ONSTACK) != 0;
            handled = hostProtectPages(PageAccess::ReadWrite, m_page, page);
        }

    private:
        u8* m_page;
    };

    VmReserve reserve(L"Stack probe");
    u8* base = static_cast<u8*>(reserve.ReserveRange(page, atAddress(iopWindow)));
    ASSERT_EQ(atAddress(iopWindow), base);
    StackProbe probe(base);

    // Written by the guest thread and read here after the join, which orders the two.
    bool disabledAfterwards = false;
    std::thread guest([&] {
        {
            // The alternate stack is a per-thread setting, so the guest sets up its own and has to
            // fault inside this block. The query after the closing brace then shows that the scope
            // took the stack away again.
            PageFaultThreadScope scope;
            touchWrite(base, 1);
        }
        stack_t after;
        sigaltstack(nullptr, &after);
        disabledAfterwards = (after.ss_flags & SS_DISABLE) != 0;
    });
    guest.join();
    EXPECT_TRUE(probe.onAlternateStack);
    EXPECT_TRUE(disabledAfterwards);
}

// ---------------------------------------------------------------------------------------
// Faults nobody handles

TEST_F(PageFaultDispatch, AFaultOutsideEveryReserveIsNotSwallowed)
{
    // The reserve is there to be offered the fault and to decline it, as the address lies outside
    // its window. If anything claimed the fault without opening the page, the write would repeat
    // forever instead of ending the child.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            void* stray = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            SparseVmReserve unrelated(L"Unrelated");
            unrelated.ReserveRange(4 * page, atAddress(eeWindow));
            touchWrite(stray, 1);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(PageFaultDispatch, ASentSigsegvIsNotSwallowed)
{
    // No access is behind this signal, so there is nothing to repair or retry. If it were
    // swallowed, raise would return and the exit code 0 would fail the check for death by signal.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            raise(SIGSEGV); // delivered to this thread before raise returns
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(PageFaultDispatch, AListenerThrowingInsideTheHandlerLeavesTheFaultToTheSystem)
{
    // Inside the signal handler the exception is not skipped as in a direct dispatch: a message
    // goes to standard error and the default action ends the child. The page is mapped at a fixed
    // address so that the message can be matched word for word.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            ThrowingListener<Exception::RuntimeError> thrower{Exception::RuntimeError()};
            void* stray = mmap(atAddress(iopWindow), page, PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            touchWrite(stray, 1);
        },
        testing::KilledBySignal(SIGSEGV),
        "A page-fault listener threw; the fault at 0x24000000 is left to the system\\.");
}

// ---------------------------------------------------------------------------------------
// Handler-path text

TEST(FaultPathText, FormatsWithoutTheHeap)
{
    struct Case {
        const char* why;
        FaultPathText text;
        const char* expected;
    };
    // Hex is padded to eight digits and decimal is not. The temporaries that build the rows are
    // gone when the loop reads them, so each copy has to carry its own characters.
    const Case cases[] = {
        {"upper-case hex", FaultPathText().Add("@ 0x").AddHex(0xDEADBEEF), "@ 0xDEADBEEF"},
        {"lower-case hex", FaultPathText().AddHex(0xDEADBEEF, false), "deadbeef"},
        {"hex keeps its leading zeros", FaultPathText().AddHex(0x1F), "0000001F"},
        {"decimal zero", FaultPathText().AddDecimal(0), "0"},
        {"the largest decimal", FaultPathText().AddDecimal(4294967295u), "4294967295"},
        {"pieces in order", FaultPathText().Add("a").AddDecimal(12).Add("b"), "a12b"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expected, c.text.c_str()) << c.why;

    // Too long: cut, leaving room for the line end.
    FaultPathText longText;
    // Offers 1000 characters, of which 510 are kept: 51 whole pieces. Further calls must leave the
    // text as it is.
    for (int i = 0; i < 100; ++i)
        longText.Add("0123456789");
    EXPECT_EQ(510u, std::strlen(longText.c_str()));
    EXPECT_EQ(0, std::strncmp(longText.c_str(), "0123456789", 10));
}

} // namespace
