#include "Utilities/Threading.h"

#include <wx/thread.h>

namespace Threading
{

// ---------------------------------------------------------------------------------------
// Mutex

Mutex::Mutex()
{
    pthread_mutex_init(&m_mutex, nullptr);
}

Mutex::Mutex(bool) {}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::Acquire()
{
    pthread_mutex_lock(&m_mutex);
}

bool Mutex::TryAcquire()
{
    return pthread_mutex_trylock(&m_mutex) != EBUSY;
}

void Mutex::Release()
{
    pthread_mutex_unlock(&m_mutex);
}

// ---------------------------------------------------------------------------------------
// ScopedMutexLock

ScopedMutexLock::ScopedMutexLock(Mutex* mutex) : m_mutex(mutex), m_held(false)
{
    if (m_mutex) {
        m_held = true;
        m_mutex->Acquire();
    }
}

ScopedMutexLock::~ScopedMutexLock()
{
    if (m_held && m_mutex)
        m_mutex->Release();
}

void ScopedMutexLock::AssignAndLock(Mutex* mutex)
{
    m_mutex = mutex;
    if (!m_mutex)
        return;
    m_held = true;
    m_mutex->Acquire();
}

void ScopedMutexLock::Acquire()
{
    if (m_held || !m_mutex)
        return;
    m_mutex->Acquire();
    m_held = true;
}

void ScopedMutexLock::Relock()
{
    m_held = true;
    m_mutex->Acquire();
}

void ScopedMutexLock::TryAcquire()
{
    m_held = m_mutex->TryAcquire();
}

void ScopedMutexLock::Release()
{
    if (!m_held)
        return;
    m_held = false;
    if (m_mutex)
        m_mutex->Release();
}

// ---------------------------------------------------------------------------------------
// koThread

koThread::koThread(const wxString& name) : m_name(name) {}

koThread::~koThread() = default;

wxString koThread::GetNameLocked() const
{
    ScopedMutexLock lock(m_lockName);
    return m_name;
}

koThread* GetCurrentThreadObject()
{
    return nullptr;
}

wxString CurrentThreadName()
{
    if (koThread* thread = GetCurrentThreadObject())
        return thread->GetNameLocked();
    return IsGuiThread() ? L"Main/UI" : L"Unknown";
}

bool IsGuiThread()
{
    // True also before the toolkit has recorded its main thread.
    return wxThread::IsMain();
}

} // namespace Threading
