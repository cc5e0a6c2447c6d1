// Per-thread storage: typed instances created on first use, and plain per-thread integers.
#pragma once

#include <new>
#include <pthread.h>

#include "Utilities/Dependencies.h"

// Gives each thread its own T, built on first use behind a POSIX key, beside plain thread_local
// integers. The first GetInstance on a thread allocates a block, puts it in the key's slot and
// constructs T there; later calls return the slot's pointer. The block is destroyed at thread exit
// or, for the disposing thread, by DisposeKey, after which GetInstance throws.
extern thread_local int tls_ConsoleIndent;
extern thread_local int tls_ConsoleColor;
extern thread_local int tls_AssertDepth;

namespace Threading
{

void reportTlsKeyCreationFailure();
void* allocTlsInstanceBlock(size_t size);
void freeTlsInstanceBlock(void* block);
[[noreturn]] void throwTlsInstanceOutOfMemory();

template <typename T> class BaseTlsVariable
{
public:
    BaseTlsVariable() { CreateKey(); }
    virtual ~BaseTlsVariable()
    {
        if (!m_disposed) {
            m_disposed = true;
            DisposeKey();
        }
    }
    DeclareNoncopyableObject(BaseTlsVariable);

    T& GetInstance() const
    {
        if (!m_keyValid)
            throwTlsInstanceOutOfMemory();
        if (void* existing = pthread_getspecific(m_key))
            return *static_cast<T*>(existing);
        void* block = allocTlsInstanceBlock(sizeof(T));
        if (!block)
            throwTlsInstanceOutOfMemory();
        // The slot is filled before construction, so a T constructor that calls GetInstance gets
        // this same block instead of recursing without end.
        pthread_setspecific(m_key, block);
        try {
            const_cast<BaseTlsVariable*>(this)->CreateInstance(block);
        } catch (...) {
            // A half-built instance must not stay in the slot.
            pthread_setspecific(m_key, nullptr);
            freeTlsInstanceBlock(block);
            throw;
        }
        return *static_cast<T*>(block);
    }

    // Destroys the calling thread's instance only: pthread_key_delete runs no destructors for
    // other threads. A repeated call returns at once.
    void DisposeKey()
    {
        if (!m_keyValid)
            return;
        DestroyInstance(pthread_getspecific(m_key));
        pthread_setspecific(m_key, nullptr);
        pthread_key_delete(m_key);
        m_keyValid = false;
    }

    bool IsKeyValid() const { return m_keyValid; }

protected:
    // An override must construct a T exactly at mem, because DestroyInstance later runs ~T on that
    // address.
    virtual void CreateInstance(void* mem)
    {
        if (mem)
            new (mem) T();
    }

private:
    static void DestroyInstance(void* instance)
    {
        if (!instance)
            return;
        static_cast<T*>(instance)->~T();
        freeTlsInstanceBlock(instance);
    }

    void CreateKey()
    {
        // POSIX has no "no key" value (key 0 is a valid key), so validity is kept apart.
        m_keyValid = pthread_key_create(&m_key, &BaseTlsVariable::DestroyInstance) == 0;
        if (!m_keyValid)
            reportTlsKeyCreationFailure();
    }

    pthread_key_t m_key{};
    bool m_keyValid = false;
    bool m_disposed = false;
};

} // namespace Threading
