#include <cxxabi.h>
#include <stdexcept>

#include "ThreadingInternal.h"
#include "Utilities/DestructorGuard.h"
#include "Utilities/EventSource.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"
#include "Utilities/LogSource.h"
#include "Utilities/GuestFault.h"
#include "Utilities/StringHelpers.h"

namespace Threading
{

// ---------------------------------------------------------------------------------------
// The GUI thread and its waits

namespace
{
std::atomic<const GuiWaitHooks*> guiHooks{nullptr};

// Written once at start-up, before any other thread exists.
u32 mainThreadId = 0;
pthread_t mainThread;
bool mainThreadRecorded = false;

// GUI thread only.
bool yieldingToMain = false;
int yieldRecursion = 0;
bool reportingRecursion = false;

// Static initialisation runs on the thread that starts the program, which is the GUI thread.
struct MainThreadRecorder {
    MainThreadRecorder() { RecordMainThread(); }
} mainThreadRecorder;
} // namespace

void InstallGuiWaitHooks(const GuiWaitHooks* hooks)
{
    guiHooks.store(hooks, std::memory_order_release);
}

const GuiWaitHooks* GetGuiWaitHooks()
{
    return guiHooks.load(std::memory_order_acquire);
}

bool HasGuiApplication()
{
    return GetGuiWaitHooks() != nullptr;
}

void RecordMainThread()
{
    mainThread = pthread_self();
    mainThreadId = nativeThreadId();
    mainThreadRecorded = true;
}

bool IsGuiThread()
{
    // An unrecorded main thread makes no thread the GUI thread: a worker must never yield into
    // the GUI toolkit.
    return mainThreadRecorded && pthread_equal(pthread_self(), mainThread);
}

u32 MainThreadId()
{
    return mainThreadId;
}

u32 CurrentNativeThreadId()
{
    return nativeThreadId();
}

bool IsYieldingToMain()
{
    return yieldingToMain;
}

void YieldToMain()
{
    const GuiWaitHooks* hooks = GetGuiWaitHooks();
    if (!hooks || !hooks->yield) return;
    struct YieldingFlag {
        YieldingFlag() { yieldingToMain = true; }
        ~YieldingFlag() { yieldingToMain = false; }
    } flag;
    hooks->yield();
}

bool CheckYieldRecursion(const wxChar* waitName)
{
    if (yieldRecursion <= 0) return false;
    // The notice itself goes through the console's lock; a wait for that lock must not report
    // again.
    if (!reportingRecursion && koThreadLogSource.IsActive()) {
        reportingRecursion = true;
        try {
            FastFormatWide text;
            text.Write(L"Yield recursion in %s; opening modal dialog.", waitName);
            LogSource::WriteForThread(koThreadLogSource, CurrentThreadName(), text.ToString());
        } catch (...) {
            reportingRecursion = false;
            throw;
        }
        reportingRecursion = false;
    }
    return true;
}

GuiWaitScope::GuiWaitScope(const wxChar* waitName) : m_mode(Plain)
{
    if (!IsGuiThread() || !HasGuiApplication()) return;
    if (CheckYieldRecursion(waitName)) {
        m_mode = Nested;
        m_busyCursor.emplace(Cursor_Busy);
        return;
    }
    // Raised for the whole wait, not only while it yields: an event handled during one of its
    // yields that waits in turn must take the blocking path.
    m_mode = Yielding;
    ++yieldRecursion;
}

GuiWaitScope::~GuiWaitScope()
{
    if (m_mode == Yielding) --yieldRecursion;
}

// ---------------------------------------------------------------------------------------
// The current-thread key

namespace
{
pthread_key_t currentThreadKey;
// Published after the key is made and withdrawn before it is deleted; read without the lock.
std::atomic<bool> currentThreadKeyValid{false};
int currentThreadKeyUsers = 0;
bool keyLockDestroyed = false;
FlaggedStaticMutex keyLock(&keyLockDestroyed);
} // namespace

bool EnsureCurrentThreadKey(koThread* thread)
{
    ScopedMutexLock lock(keyLock);
    if (currentThreadKeyUsers++ == 0 || !currentThreadKeyValid) {
        if (pthread_key_create(&currentThreadKey, nullptr) == 0) {
            currentThreadKeyValid = true;
        } else if (koThreadLogSource.IsActive()) {
            LogSource::ErrorForThread(koThreadLogSource,
                                      thread ? thread->GetNameLocked() : CurrentThreadName(),
                                      L"Thread key creation failed (probably out of memory >_<)");
        }
    }
    return currentThreadKeyValid;
}

void ReleaseCurrentThreadKey()
{
    ScopedMutexLock lock(keyLockDestroyed ? nullptr : &keyLock);
    if (--currentThreadKeyUsers > 0) return;
    currentThreadKeyUsers = 0;
    if (currentThreadKeyValid.exchange(false)) pthread_key_delete(currentThreadKey);
}

koThread* GetCurrentThreadObject()
{
    // Read without the lock: the key stays valid while a thread that set its slot is running.
    if (!currentThreadKeyValid) return nullptr;
    return static_cast<koThread*>(pthread_getspecific(currentThreadKey));
}

wxString CurrentThreadName()
{
    if (koThread* thread = GetCurrentThreadObject()) return thread->GetNameLocked();
    if (IsGuiThread() || !mainThreadRecorded) return L"Main/UI";
    return L"Unknown";
}

void SleepMs(int ms)
{
    if (koThread* thread = GetCurrentThreadObject())
        thread->SleepTestCancel(ms);
    else
        sleepMs(ms);
}

// ---------------------------------------------------------------------------------------
// koThread

namespace
{
void threadNotice(const koThread& thread, const wxString& text)
{
    if (koThreadLogSource.IsActive())
        LogSource::WriteForThread(koThreadLogSource, thread.GetNameLocked(), text);
}

void threadWarning(const koThread& thread, const wxString& text)
{
    if (koThreadLogSource.IsActive())
        LogSource::WarnForThread(koThreadLogSource, thread.GetNameLocked(), text);
}

void threadError(const koThread& thread, const wxString& text)
{
    if (koThreadLogSource.IsActive())
        LogSource::ErrorForThread(koThreadLogSource, thread.GetNameLocked(), text);
}

const int startupTimeoutMs = 3000;
} // namespace

// Runs the thread's clean-up when ThreadMain's scope is left: normally, by a cancellation or by
// anything thrown.
class ThreadCleanupScope
{
public:
    explicit ThreadCleanupScope(koThread& thread) : m_thread(thread) {}
    ~ThreadCleanupScope()
    {
        // A cancellation that arrives while the thread leaves would unwind out of this destructor
        // and end the process; a leaving thread has nothing left to cancel.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        m_thread._ThreadCleanup();
        // The thread's last access to the object.
        m_thread.m_threadExists.store(false, std::memory_order_release);
    }

private:
    koThread& m_thread;
};

koThread::koThread(const wxString& name)
    : m_name(name), m_thread(pthread_t()), m_nativeId(0), m_hasCpuClock(false), m_cpuClock(0), m_detached(1),
      m_running(false), m_threadExists(false), m_pending(nullptr), m_endOfThread(new ThreadEndBroadcaster)
{
}

koThread::~koThread()
{
    runDestructorGuarded(L"Threading::koThread::~koThread", [this] {
        threadNotice(*this, L"Executing default destructor!");
        if (IsCurrentThread()) {
            // Its own object: waiting would never end.
            Detach();
            return;
        }
        if (IsRunning()) {
            threadNotice(*this, L"Waiting for running thread to end...");
            m_inThread.Wait();
            threadNotice(*this, L"Thread ended gracefully.");
        }
        WaitForThreadExit();
        Detach();
    });
    delete m_pending.exchange(nullptr);
}

void koThread::WaitForThreadExit()
{
    // Only the thread's last steps after it freed the in-thread mutex remain by now.
    while (m_threadExists.load(std::memory_order_acquire))
        sleepMs(1);
}

wxString koThread::GetNameLocked() const
{
    ScopedMutexLock lock(m_lockName);
    return m_name;
}

void koThread::SetName(const wxString& name)
{
    ScopedMutexLock lock(m_lockName);
    m_name = name;
}

bool koThread::IsCurrentThread() const
{
    return m_detached.load(std::memory_order_acquire) == 0 &&
           pthread_equal(pthread_self(), m_thread.load(std::memory_order_acquire));
}

u64 koThread::GetCpuTime() const
{
    if (!m_hasCpuClock.load(std::memory_order_acquire)) return 0;
    return cpuClockTicks(m_cpuClock);
}

void koThread::TestCancel()
{
    pthread_testcancel();
}

void koThread::SleepTestCancel(int ms) const
{
    sleepMs(ms);
    TestCancel();
}

void koThread::Start()
{
    ScopedMutexLock startLock(m_startLock);
    if (IsRunning()) {
        threadNotice(*this, L"Start() called on running thread; ignorning...");
        return;
    }
    Detach();
    // A previous run may still be taking its last steps on the object.
    WaitForThreadExit();
    ResetForStart();
    StorePending(nullptr);

    threadNotice(*this, L"Calling pthread_create...");
    m_threadExists.store(true, std::memory_order_release);
    pthread_t created;
    if (pthread_create(&created, nullptr, koThreadEntryPoint, this) != 0) {
        m_threadExists.store(false, std::memory_order_release);
        throw Exception::ThreadCreationError(this);
    }
    m_thread.store(created, std::memory_order_release);

    // In slices, so that a thread that ended without entering is noticed before the time-out.
    const timespec deadline = monotonicDeadline(startupTimeoutMs);
    for (;;) {
        const int left = msUntil(deadline);
        if (m_startupSem.WaitWithoutYield(wxTimeSpan::Milliseconds(left < 20 ? left : 20))) return;
        if (!m_threadExists.load(std::memory_order_acquire)) {
            if (m_startupSem.TryWait()) return;
            break;
        }
        if (left <= 0) break;
    }

    // The thread must not go on running on an object whose start failed: it is cancelled (it may
    // be waiting at a cancellation point) and waited for.
    pthread_cancel(created);
    pthread_join(created, nullptr);
    m_detached.store(1, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    RethrowPending();
    throw Exception::BaseThreadError(this)
        .SetDiagnosticText(L"Thread creation error: %s thread never posted startup semaphore.")
        .SetUserText(Exception::ThreadCreationError(this).UserMsg());
}

void* koThread::koThreadEntryPoint(void* arg)
{
    if (!arg) return nullptr;
    koThread& thread = *static_cast<koThread*>(arg);
    ThreadCleanupScope cleanup(thread);
    thread.ThreadMain();
    return nullptr;
}

void koThread::ThreadMain()
{
    // pthread_create may store the handle only after the thread has begun.
    m_thread.store(pthread_self(), std::memory_order_release);
    m_inThread.Acquire();
    NameThreadForDebugger(GetNameLocked().utf8_str());
    if (EnsureCurrentThreadKey(this)) pthread_setspecific(currentThreadKey, this);
    // A failure here is kept for Start, which throws it once it gives up waiting.
    if (!RunGuarded(&koThread::OnEnterThread)) return;
    m_startupSem.Post();
    RunGuarded(&koThread::RunTask);
}

void koThread::_ThreadCleanup()
{
    RunGuarded(&koThread::OnLeaveThread);
    // Cleared before the mutex is freed: a waiter that gets the mutex may free the object at once.
    m_running.store(false, std::memory_order_release);
    m_inThread.Release();
}

void koThread::OnEnterThread()
{
    m_detached.store(0, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    m_nativeId.store(nativeThreadId(), std::memory_order_release);
    if (pthread_getcpuclockid(pthread_self(), &m_cpuClock) == 0)
        m_hasCpuClock.store(true, std::memory_order_release);
}

void koThread::OnLeaveThread()
{
    if (currentThreadKeyValid) pthread_setspecific(currentThreadKey, nullptr);
    ReleaseCurrentThreadKey();
    m_hasCpuClock.store(false, std::memory_order_release);
    m_nativeId.store(0, std::memory_order_release);
    m_endOfThread->Dispatch(0);
}

void koThread::ResetForStart()
{
    m_nativeId.store(0, std::memory_order_release);
    m_hasCpuClock.store(false, std::memory_order_release);
    m_inThread.RecreateForThread(this);
    m_eventSem.Reset();
    m_startupSem.Reset();
}

bool koThread::RunGuarded(void (koThread::*member)())
{
    const auto keep = [this](Exception::BaseException* copy) {
        if (copy) copy->SetDiagnosticText(copy->DiagMsg() + L"(thread:" + GetNameLocked() + L")");
        StorePending(copy);
    };
    const auto keepAsRuntimeError = [&keep](const wxString& what) {
        keep(Exception::MakeStoredCopy(Exception::RuntimeError().SetDiagnosticText(what)));
    };
    try {
        (this->*member)();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const Exception::BaseException& ex) {
        keep(Exception::MakeStoredCopy(ex));
    } catch (const std::runtime_error& ex) {
        StorePending(Exception::MakeStoredCopy(Exception::RuntimeError(ex, GetNameLocked())));
    } catch (const std::exception& ex) {
        // Whatever leaves the thread would end the process; it is kept for the thread's waiters.
        StorePending(Exception::MakeStoredCopy(
            Exception::RuntimeError(std::runtime_error(ex.what()), GetNameLocked())));
    } catch (const Exception::Ps2Generic& ex) {
        keepAsRuntimeError(L"Unhandled guest CPU exception: " + ex.MessageText());
    } catch (const Exception::ExitCpuExecute&) {
        keepAsRuntimeError(L"CPU execution stop request outside of the CPU loop");
    } catch (...) {
        keepAsRuntimeError(L"Unknown exception");
    }
    return false;
}

void koThread::StorePending(Exception::BaseException* failure)
{
    Exception::BaseException* previous = m_pending.exchange(failure);
    if (previous != failure) delete previous;
}

void koThread::RethrowPending()
{
    Exception::BaseException* pending;
    {
        ScopedMutexLock lock(m_pendingLock);
        pending = m_pending.exchange(nullptr);
    }
    if (!pending) return;
    const std::unique_ptr<Exception::BaseException> owned(pending);
    owned->ThrowCopy();
}

bool koThread::Detach()
{
    if (m_detached.exchange(1) == 1) return false;
    pthread_detach(m_thread.load(std::memory_order_acquire));
    return true;
}

bool koThread::RequestCancel()
{
    if (!IsRunning()) return false;
    if (m_detached.load(std::memory_order_acquire) == 0) {
        pthread_cancel(m_thread.load(std::memory_order_acquire));
        return true;
    }
    threadWarning(*this, L"Ignoring attempted cancellation of detached thread.");
    return false;
}

bool koThread::Cancel(const wxTimeSpan& timeout)
{
    ScopedMutexLock startLock(m_startLock);
    if (!RequestCancel()) return true;
    if (!WaitOnSelf(m_inThread, timeout)) return false;
    Detach();
    return true;
}

void koThread::Cancel(bool blocking)
{
    ScopedMutexLock startLock(m_startLock);
    if (RequestCancel() && blocking) {
        WaitOnSelf(m_inThread);
        Detach();
    }
}

bool koThread::Block(const wxTimeSpan& timeout)
{
    return WaitOnSelf(m_inThread, timeout);
}

void koThread::Block()
{
    WaitOnSelf(m_inThread);
}

bool koThread::CheckWaitState(Mutex& mutex)
{
    if (m_pending.load(std::memory_order_acquire)) {
        threadError(*this, L"An exception was thrown while waiting on a mutex.");
        RethrowPending();
    }
    if (IsRunning()) return false;
    // A thread that ends normally frees the mutex right after it clears the flag; only one that
    // leaves it taken was torn down.
    if (mutex.TimedLockNoYield(wxTimeSpan::Milliseconds(threadWaitSliceMs))) {
        mutex.Release();
        return true;
    }
    FastFormatWide text;
    text.Write(L"Blocking thread %s was terminated while another thread was waiting on a %s.",
               GetNameLocked().wc_str(), L"mutex");
    throw Exception::CancelEvent(text.ToString());
}

void koThread::WaitOnSelf(Mutex& mutex)
{
    if (IsCurrentThread()) return;
    GuiWaitScope gui(L"WaitForSelf");
    for (;;) {
        if (mutex.TimedLockNoYield(wxTimeSpan::Milliseconds(threadWaitSliceMs))) {
            mutex.Release();
            break;
        }
        if (CheckWaitState(mutex)) break;
        gui.Yield();
    }
    // A thread that failed before the wait began has already freed the mutex: its failure still
    // belongs to this waiter.
    RethrowPending();
}

bool koThread::WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout)
{
    if (IsCurrentThread()) return true;
    GuiWaitScope gui(L"WaitForSelf");
    int remaining = toMilliseconds(timeout);
    while (remaining > 0) {
        const int slice = remaining < threadWaitSliceMs ? remaining : threadWaitSliceMs;
        if (mutex.TimedLockNoYield(wxTimeSpan::Milliseconds(slice))) {
            mutex.Release();
            RethrowPending();
            return true;
        }
        if (CheckWaitState(mutex)) {
            RethrowPending();
            return true;
        }
        gui.Yield();
        remaining -= slice;
    }
    return false;
}

} // namespace Threading
