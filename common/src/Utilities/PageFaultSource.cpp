#include "Utilities/PageFaultSource.h"

#include <cerrno>
#include <cxxabi.h>

#include <pthread.h>
#include <unistd.h>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

PageFaultBroadcaster* PageFaultSource = nullptr;

namespace
{

// Serialises fault handling on all threads and every change of the listener list, so that a
// listener is never entered twice at once and never called after its removal. A plain POSIX
// lock: the system's mutexes yield to the GUI when they wait, which a signal handler must not.
// Recursive, because a listener may fault while this thread holds it.
pthread_mutex_t pageFaultMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

thread_local int t_handlerDepth = 0;

class PageFaultLock
{
public:
    PageFaultLock() { pthread_mutex_lock(&pageFaultMutex); }
    ~PageFaultLock() { pthread_mutex_unlock(&pageFaultMutex); }
    DeclareNoncopyableObject(PageFaultLock);
};

class DepthScope
{
public:
    explicit DepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    DeclareNoncopyableObject(DepthScope);

private:
    int& m_depth;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Listeners

void IEventListener_PageFault::DispatchEvent(const PageFaultRecord&)
{
    reportAssertion(
        AssertionSite{LUDRA_WIDEN(__FILE__), "IEventListener_PageFault::DispatchEvent", nullptr, __LINE__},
        "Don't call me, damnit.  Use DispatchException instead.");
}

void IEventListener_PageFault::DispatchException(const PageFaultRecord& record, bool& handled)
{
    OnPageFaultEvent(record, handled);
}

void IEventListener_PageFault::OnPageFaultEvent(const PageFaultRecord&, bool&) {}

PageFaultListener::PageFaultListener()
{
    if (pxAssertMsg(PageFaultSource != nullptr, "The page-fault source is created before any listener."))
        PageFaultSource->Add(*this);
}

PageFaultListener::~PageFaultListener()
{
    if (PageFaultSource) PageFaultSource->Remove(*this);
}

// ---------------------------------------------------------------------------------------
// Broadcaster

PageFaultBroadcaster::PageFaultBroadcaster() : m_copyValid(false), m_handled(false), m_dispatching(0) {}

void PageFaultBroadcaster::Add(IEventListener_PageFault& listener)
{
    PageFaultLock lock;
    m_listeners.insert(m_listeners.begin(), &listener);
    // A listener that adds another while it is being dispatched to (which the handler path
    // forbids anyway) must not have the copy it is walked from moved under it.
    if (m_dispatching == 0) m_dispatchCopy.reserve(m_listeners.size());
    m_copyValid = false;
}

void PageFaultBroadcaster::Remove(IEventListener_PageFault& listener)
{
    PageFaultLock lock;
    for (auto it = m_listeners.begin(); it != m_listeners.end();)
        it = *it == &listener ? m_listeners.erase(it) : it + 1;
    m_copyValid = false;
}

void PageFaultBroadcaster::Dispatch(const PageFaultRecord& record)
{
    PageFaultLock lock;
    bool handled = false;
    // A nested dispatch (a listener faulted) walks the copy the outer one is still walking.
    if (!m_copyValid && m_dispatching == 0) {
        m_dispatchCopy.assign(m_listeners.begin(), m_listeners.end());
        m_copyValid = true;
    }
    if (!m_dispatchCopy.empty()) {
        IEventListener_PageFault* const* first = m_dispatchCopy.data();
        DepthScope walking(m_dispatching);
        DispatchUntilHandled(first, first + m_dispatchCopy.size(), record, handled);
    }
    m_handled = handled;
}

void PageFaultBroadcaster::DispatchUntilHandled(IEventListener_PageFault* const* first,
                                                IEventListener_PageFault* const* last,
                                                const PageFaultRecord& record, bool& handled)
{
    // On the handler path a throw is left to pageFaultDispatch, which turns it into an
    // unhandled fault; elsewhere the listener is logged and skipped.
    const bool onHandlerPath = pageFaultOnHandlerPath();
    for (; first != last; ++first) {
        if (onHandlerPath) {
            (*first)->DispatchException(record, handled);
        } else {
            try {
                (*first)->DispatchException(record, handled);
            } catch (const Exception::BaseException& ex) {
                logEventListenerFailure(ex);
                handled = false;
            }
        }
        if (handled) return;
    }
}

// ---------------------------------------------------------------------------------------
// Source and dispatch

void pageFaultCreateSource()
{
    {
        PageFaultLock lock;
        if (!PageFaultSource) PageFaultSource = new PageFaultBroadcaster();
    }
    pageFaultInstallHandler();
}

bool pageFaultOnHandlerPath()
{
    return t_handlerDepth > 0;
}

bool pageFaultDispatch(const PageFaultRecord& record)
{
    PageFaultBroadcaster* source = PageFaultSource;
    // A fault inside a nested dispatch is not dispatched a third time: it goes to the system.
    if (!source || t_handlerDepth > 1) return false;
    try {
        PageFaultLock lock;
        DepthScope onPath(t_handlerDepth);
        source->Dispatch(record);
        return source->WasHandled();
    } catch (abi::__forced_unwind&) {
        // A thread cancelled inside a listener ends as cancelled.
        throw;
    } catch (...) {
        FaultPathText()
            .Add("A page-fault listener threw; the fault at 0x")
            .AddHex(reinterpret_cast<uptr>(record.address))
            .Add(" is left to the system.")
            .WriteLine();
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Handler-path text

FaultPathText& FaultPathText::Add(const char* text)
{
    // One byte stays free for the line end, one for the terminator.
    while (*text && m_length + 2 < sizeof(m_text))
        m_text[m_length++] = *text++;
    m_text[m_length] = '\0';
    return *this;
}

FaultPathText& FaultPathText::AddHex(u32 value, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char hex[9];
    for (int i = 7; i >= 0; --i, value >>= 4)
        hex[i] = digits[value & 15];
    hex[8] = '\0';
    return Add(hex);
}

FaultPathText& FaultPathText::AddDecimal(u32 value)
{
    char text[11];
    char* p = text + sizeof(text) - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return Add(p);
}

void FaultPathText::WriteLine() const
{
    char line[sizeof(m_text)];
    size_t length = 0;
    for (; length < m_length; ++length)
        line[length] = m_text[length];
    line[length++] = '\n';
    for (size_t done = 0; done < length;) {
        const ssize_t written = ::write(STDERR_FILENO, line + done, length - done);
        if (written > 0)
            done += written;
        else if (written == 0 || errno != EINTR)
            return;
    }
}
