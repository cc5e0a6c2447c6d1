// Owned heap buffers that free themselves and name themselves when an allocation fails.
#pragma once

#include <cstdlib>
#include <cstring>

#include "Utilities/Dependencies.h"

namespace Exception
{
void ThrowOutOfMemory(const wxString& allocName); // defined with the exception classes
}

void* alignedMalloc(size_t size, size_t align);
void* alignedRealloc(void* block, size_t size, size_t align);
void alignedFree(void* block);

template <typename T> class AbstractScopedAlloc
{
public:
    virtual ~AbstractScopedAlloc() = default;
    virtual void AllocFresh(unsigned newsize) = 0;
    virtual void Resize(unsigned newsize) = 0;

    T* GetPtr(unsigned idx = 0) const { return m_buffer + idx; }
    unsigned GetSize() const { return m_size; }
    unsigned GetLength() const { return m_size; }
    T& operator[](unsigned idx) { return m_buffer[idx]; }
    const T& operator[](unsigned idx) const { return m_buffer[idx]; }
    operator T*() { return m_buffer; }
    operator const T*() const { return m_buffer; }

protected:
    AbstractScopedAlloc() = default;
    DeclareNoncopyableObject(AbstractScopedAlloc);

    T* m_buffer = nullptr;
    unsigned m_size = 0;
};

template <typename T> class ScopedAlloc : public AbstractScopedAlloc<T>
{
    using Base = AbstractScopedAlloc<T>;

public:
    explicit ScopedAlloc(unsigned size = 0) { AllocFresh(size); }
    ~ScopedAlloc() override
    {
        std::free(Base::m_buffer);
        Base::m_buffer = nullptr;
        Base::m_size = 0;
    }

    void AllocFresh(unsigned newsize) override
    {
        std::free(Base::m_buffer);
        Base::m_buffer = nullptr;
        Base::m_size = 0;
        if (newsize == 0)
            return;
        Base::m_buffer = static_cast<T*>(std::malloc(newsize * sizeof(T)));
        if (!Base::m_buffer)
            Exception::ThrowOutOfMemory(L"ScopedAlloc");
        Base::m_size = newsize;
    }

    void Resize(unsigned newsize) override
    {
        T* grown = static_cast<T*>(std::realloc(Base::m_buffer, newsize * sizeof(T)));
        if (!grown && newsize != 0)
            Exception::ThrowOutOfMemory(L"ScopedAlloc::Resize");
        Base::m_buffer = grown;
        Base::m_size = newsize;
    }
};

template <typename T> class ScopedAlignedAlloc : public AbstractScopedAlloc<T>
{
    using Base = AbstractScopedAlloc<T>;

public:
    explicit ScopedAlignedAlloc(unsigned size = 0) { AllocFresh(size); }
    ~ScopedAlignedAlloc() override
    {
        alignedFree(Base::m_buffer);
        Base::m_buffer = nullptr;
        Base::m_size = 0;
    }

    void AllocFresh(unsigned newsize) override
    {
        alignedFree(Base::m_buffer);
        Base::m_buffer = nullptr;
        Base::m_size = 0;
        if (newsize == 0)
            return;
        Base::m_buffer = static_cast<T*>(alignedMalloc(newsize * sizeof(T), 16));
        if (!Base::m_buffer)
            Exception::ThrowOutOfMemory(L"ScopedAlignedAlloc");
        Base::m_size = newsize;
    }

    void Resize(unsigned newsize) override
    {
        T* grown = static_cast<T*>(alignedRealloc(Base::m_buffer, newsize * sizeof(T), 16));
        if (!grown && newsize != 0)
            Exception::ThrowOutOfMemory(L"ScopedAlignedAlloc::Resize");
        Base::m_buffer = grown;
        Base::m_size = newsize;
    }
};
