// Access faults on guest memory and on write-protected code pages become page-fault events:
// every listener is offered the fault, newest first, until one has made the access possible;
// the faulting instruction then runs again. A fault that nobody handles is passed on to the
// system, which ends the program with its usual report.
//
// The handler path runs inside a signal handler: listeners must not throw, allocate, or take
// locks other than the page-fault mutex, and they write their messages with FaultPathText.
#pragma once

#include <signal.h>

#include <vector>

#include "Utilities/Dependencies.h"
#include "Utilities/EventSource.h"

struct PageFaultRecord {
    void* address; // the host address whose access faulted
    bool write;    // the access was a write (false for reads and instruction fetches)
};

class IEventListener_PageFault : public EventListenerBase<PageFaultRecord>
{
public:
    // Page faults carry a handled flag: they go through DispatchException, never through here.
    void DispatchEvent(const PageFaultRecord& record) override;
    virtual void DispatchException(const PageFaultRecord& record, bool& handled);

protected:
    // Sets handled once the access has been made possible.
    virtual void OnPageFaultEvent(const PageFaultRecord& record, bool& handled);
};

// Registers with the page-fault source for its whole life; the source must exist first.
class PageFaultListener : public IEventListener_PageFault
{
public:
    PageFaultListener();
    ~PageFaultListener() override;
    DeclareNoncopyableObject(PageFaultListener);
};

// Not an EventBroadcaster: its dispatch runs inside the fault handler, where the shared
// broadcaster's snapshot allocation and its GUI-yielding lock cannot be used.
class PageFaultBroadcaster
{
public:
    PageFaultBroadcaster();
    virtual ~PageFaultBroadcaster() = default;
    DeclareNoncopyableObject(PageFaultBroadcaster);

    // The newest listener is offered a fault first; the same listener may be added twice.
    virtual void Add(IEventListener_PageFault& listener);
    // Removes every entry of the listener. Once it returns, a dispatch on another thread has
    // finished with the listener, so it may be destroyed.
    virtual void Remove(IEventListener_PageFault& listener);

    // Offers the fault to the listeners until one handles it; WasHandled tells the outcome.
    virtual void Dispatch(const PageFaultRecord& record);
    bool WasHandled() const { return m_handled; }

protected:
    virtual void DispatchUntilHandled(IEventListener_PageFault* const* first,
                                      IEventListener_PageFault* const* last, const PageFaultRecord& record,
                                      bool& handled);

    std::vector<IEventListener_PageFault*> m_listeners; // newest first
    // What a dispatch walks; refreshed from m_listeners after a change. Its capacity is kept
    // at least the list's size, so that the refresh on the handler path never allocates.
    std::vector<IEventListener_PageFault*> m_dispatchCopy;
    bool m_copyValid;
    bool m_handled;
    int m_dispatching; // walks in progress, all on the thread that holds the page-fault mutex
};

// The one source; null until pageFaultCreateSource runs.
extern PageFaultBroadcaster* PageFaultSource;

// Creates the source unless it exists and installs the process-wide fault handler. Called
// once at start-up, before any reserve or listener is created.
void pageFaultCreateSource();

// Dispatches one fault under the page-fault mutex and answers whether it was handled. The
// mutex is recursive: a fault raised while this thread dispatches is dispatched again, once.
bool pageFaultDispatch(const PageFaultRecord& record);

// True while the calling thread is inside the fault handler's dispatch.
bool pageFaultOnHandlerPath();

// Results of the filter: let the faulting instruction run again, or pass the fault on.
constexpr int pageFaultContinueExecution = -1;
constexpr int pageFaultContinueSearch = 0;

// The filter behind the fault handler: an access violation (a SIGSEGV raised by the kernel
// for a memory access) is dispatched; anything else is passed on at once.
int pageFaultExceptionFilter(int signal, const siginfo_t* info, const void* context);

// Installs the SIGSEGV handler once; a fault it cannot handle restores the previous handler
// (or the default) and recurs, so that the system reports it.
void pageFaultInstallHandler();

// Held by a thread around its guest work: gives the thread an alternate signal stack, so
// that the fault handler can run however deep the faulting code's stack is.
class PageFaultThreadScope
{
public:
    PageFaultThreadScope();
    ~PageFaultThreadScope();
    DeclareNoncopyableObject(PageFaultThreadScope);

private:
    void* m_stack;
    size_t m_stackBytes;
    stack_t m_previous;
};

// Text built in a fixed buffer without allocating, for messages written from the handler path,
// where the console writers (which allocate and lock) cannot be used. Excess text is cut.
class FaultPathText
{
public:
    FaultPathText& Add(const char* text);
    // Eight hex digits, without prefix.
    FaultPathText& AddHex(u32 value, bool upperCase = true);
    FaultPathText& AddDecimal(u32 value);

    const char* c_str() const { return m_text; }
    // Writes the text and a line end to standard error.
    void WriteLine() const;

private:
    char m_text[512] = {};
    size_t m_length = 0;
};
