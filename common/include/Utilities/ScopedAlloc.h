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

// The byte size of count elements of elementSize bytes, or false when it does not fit the
// address space: counts come from files and guest state, and a wrapped product would hand
// back a buffer far smaller than the caller indexes.
inline bool elementBytes(size_t count, size_t elementSize, size_t& bytes)
{
    return !__builtin_mul_overflow(count, elementSize, &bytes);
}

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

protected:
    AbstractScopedAlloc() = default;
    DeclareNoncopyableObject(AbstractScopedAlloc);

    T* m_buffer = nullptr;
    unsigned m_size = 0;
};

// The two buffer kinds differ only in their allocator and in the names their failures carry.
struct PlainBufferAllocator {
    static constexpr const wxChar* freshName = L"ScopedAlloc";
    static constexpr const wxChar* resizeName = L"ScopedAlloc::Resize";
    static void* Allocate(size_t bytes) { return std::malloc(bytes); }
    static void* Reallocate(void* block, size_t bytes) { return std::realloc(block, bytes); }
    static void Free(void* block) { std::free(block); }
};

struct AlignedBufferAllocator {
    static constexpr const wxChar* freshName = L"ScopedAlignedAlloc";
    static constexpr const wxChar* resizeName = L"ScopedAlignedAlloc::Resize";
    static void* Allocate(size_t bytes) { return alignedMalloc(bytes, 16); }
    static void* Reallocate(void* block, size_t bytes) { return alignedRealloc(block, bytes, 16); }
    static void Free(void* block) { alignedFree(block); }
};

template <typename T, typename Allocator> class BasicScopedAlloc : public AbstractScopedAlloc<T>
{
    using Base = AbstractScopedAlloc<T>;

public:
    explicit BasicScopedAlloc(unsigned size = 0) { AllocFresh(size); }
    ~BasicScopedAlloc() override { Release(); }

    // After a failure the object holds no buffer and size 0.
    void AllocFresh(unsigned newsize) override
    {
        Release();
        if (newsize == 0) return;
        size_t bytes;
        T* fresh =
            elementBytes(newsize, sizeof(T), bytes) ? static_cast<T*>(Allocator::Allocate(bytes)) : nullptr;
        if (!fresh) Exception::ThrowOutOfMemory(Allocator::freshName);
        Base::m_buffer = fresh;
        Base::m_size = newsize;
    }

    // After a failure the object keeps its previous buffer and size.
    void Resize(unsigned newsize) override
    {
        // A reallocation to 0 bytes frees the block and answers null, which is not a failure.
        if (newsize == 0) {
            Release();
            return;
        }
        size_t bytes;
        T* grown = elementBytes(newsize, sizeof(T), bytes)
                       ? static_cast<T*>(Allocator::Reallocate(Base::m_buffer, bytes))
                       : nullptr;
        if (!grown) Exception::ThrowOutOfMemory(Allocator::resizeName);
        Base::m_buffer = grown;
        Base::m_size = newsize;
    }

private:
    void Release()
    {
        Allocator::Free(Base::m_buffer);
        Base::m_buffer = nullptr;
        Base::m_size = 0;
    }
};

template <typename T> class ScopedAlloc : public BasicScopedAlloc<T, PlainBufferAllocator>
{
public:
    using BasicScopedAlloc<T, PlainBufferAllocator>::BasicScopedAlloc;
};

// 16-byte aligned, for SSE access.
template <typename T> class ScopedAlignedAlloc : public BasicScopedAlloc<T, AlignedBufferAllocator>
{
public:
    using BasicScopedAlloc<T, AlignedBufferAllocator>::BasicScopedAlloc;
};
