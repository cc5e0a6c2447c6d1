// Named heap arrays that free themselves and say which buffer failed when memory runs out.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "Utilities/Dependencies.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/ScopedAlloc.h"

// Each throws Exception::OutOfMemory naming the container, with the operation and the sizes
// as diagnostic text.
[[noreturn]] void throwSafeArrayCtorFailure(const wxString& name, int size);
[[noreturn]] void throwSafeArrayExactAllocFailure(const wxString& name, int oldSize, int newSize);
[[noreturn]] void throwSafeListCtorFailure(const wxString& name, int length);
[[noreturn]] void throwSafeListMakeRoomFailure(const wxString& name, int oldLength, int newLength);

// The byte arrays (savestates, ELF images) have always gone unnamed by default.
template <typename T> inline const wxChar* safeArrayDefaultName()
{
    return L"Unnamed";
}
template <> inline const wxChar* safeArrayDefaultName<u8>()
{
    return L"";
}

// A named array that only ever resizes exactly; owners that grow it use ChunkSize as their
// step. Elements are plain data: they are moved with realloc and left uninitialised.
template <typename T> class SafeArray
{
    static_assert(std::is_trivially_copyable<T>::value, "SafeArray moves its elements as raw bytes");

public:
    wxString Name;
    int ChunkSize = 4096 * sizeof(T);

    explicit SafeArray(const wxString& name = safeArrayDefaultName<T>()) : Name(name) {}

    explicit SafeArray(int initialSize, const wxString& name = safeArrayDefaultName<T>()) : Name(name)
    {
        if (initialSize == 0) return;
        m_ptr = initialSize > 0 ? ReallocBuffer(initialSize) : nullptr;
        if (!m_ptr) throwSafeArrayCtorFailure(Name, initialSize);
        m_size = initialSize;
    }

    virtual ~SafeArray() { Dispose(); }
    DeclareNoncopyableObject(SafeArray);

    // A new heap array named "Unnamed" with a copy of the elements; the caller owns it.
    virtual SafeArray<T>* Duplicate() const
    {
        SafeArray<T>* copy = new SafeArray<T>(m_size, L"Unnamed");
        if (m_size != 0) fastMemCopy(copy->m_ptr, m_ptr, m_size * sizeof(T));
        return copy;
    }

    // Keeps the contents that fit. After a failure the array keeps its buffer and size.
    void ExactAlloc(int newSize)
    {
        if (newSize == m_size) return;
        if (newSize == 0) {
            Dispose();
            return;
        }
        T* grown = newSize > 0 ? ReallocBuffer(newSize) : nullptr;
        if (!grown) throwSafeArrayExactAllocFailure(Name, m_size, newSize);
        m_ptr = grown;
        m_size = newSize;
    }

    void Dispose()
    {
        std::free(m_ptr);
        m_ptr = nullptr;
        m_size = 0;
    }

    bool IsDisposed() const { return m_ptr == nullptr; }
    int GetLength() const { return m_size; }
    int GetSizeInBytes() const { return m_size * sizeof(T); }
    T* GetPtr(int idx = 0) { return m_ptr + idx; }
    const T* GetPtr(int idx = 0) const { return m_ptr + idx; }
    T* GetPtrEnd() { return m_ptr + m_size; }
    T& operator[](int idx) { return m_ptr[idx]; }
    const T& operator[](int idx) const { return m_ptr[idx]; }

protected:
    // The new block of newSize (> 0) elements, or null; the old block stays valid on failure.
    virtual T* ReallocBuffer(int newSize)
    {
        size_t bytes;
        if (!elementBytes(newSize, sizeof(T), bytes)) return nullptr;
        return static_cast<T*>(m_ptr ? std::realloc(m_ptr, bytes) : std::malloc(bytes));
    }

    T* m_ptr = nullptr;
    int m_size = 0;
};

// A named list that grows by ChunkSize elements beyond what is asked for, so that appending
// one element at a time reallocates only once per chunk. Every allocated slot holds a
// constructed element.
template <typename T> class SafeList
{
public:
    wxString Name;
    int ChunkSize = 128 * sizeof(T);

    explicit SafeList(int initialSize = 0, const wxString& name = safeArrayDefaultName<T>()) : Name(name)
    {
        if (initialSize == 0) return;
        m_ptr = initialSize > 0 ? ReallocBuffer(initialSize) : nullptr;
        if (!m_ptr) throwSafeListCtorFailure(Name, m_length);
        constructRange(0, initialSize);
        m_allocsize = initialSize;
    }

    virtual ~SafeList()
    {
        destroyRange(0, m_allocsize);
        std::free(m_ptr);
        m_ptr = nullptr;
        m_allocsize = m_length = 0;
    }
    DeclareNoncopyableObject(SafeList);

    // A new heap list named "Unnamed" with a copy of the elements in use; the caller owns it.
    virtual SafeList<T>* Duplicate() const
    {
        SafeList<T>* copy = new SafeList<T>(m_length, L"Unnamed");
        if constexpr (std::is_trivially_copyable<T>::value) {
            if (m_length != 0) fastMemCopy(copy->m_ptr, m_ptr, m_length * sizeof(T));
        } else {
            for (int i = 0; i < m_length; ++i)
                copy->m_ptr[i] = m_ptr[i];
        }
        copy->m_length = m_length;
        return copy;
    }

    // After a failure the list keeps its buffer, its allocation and its length.
    void MakeRoomFor(int newLength)
    {
        if (m_allocsize >= newLength) return;
        int newAlloc;
        T* grown = nullptr;
        if (newLength > 0 && !__builtin_add_overflow(newLength, ChunkSize, &newAlloc))
            grown = ReallocBuffer(newAlloc);
        if (!grown) throwSafeListMakeRoomFailure(Name, m_length, newLength);
        m_ptr = grown;
        constructRange(m_allocsize, newAlloc);
        m_allocsize = newAlloc;
    }

    T& Add(const T& item)
    {
        MakeRoomFor(m_length + 1);
        m_ptr[m_length] = item;
        return m_ptr[m_length++];
    }

    // Appends a default element and returns it.
    T& New()
    {
        MakeRoomFor(m_length + 1);
        m_ptr[m_length] = T();
        return m_ptr[m_length++];
    }

    // Later elements move down by one.
    void Remove(int index)
    {
        for (int i = index + 1; i < m_length; ++i)
            m_ptr[i - 1] = std::move(m_ptr[i]);
        --m_length;
    }

    // Forgets the elements in use; the allocation stays for reuse.
    void Clear() { m_length = 0; }

    int GetLength() const { return m_length; }
    int GetAllocated() const { return m_allocsize; }
    int GetSizeInBytes() const { return m_length * sizeof(T); }
    T* GetPtr(int idx = 0) { return m_ptr + idx; }
    const T* GetPtr(int idx = 0) const { return m_ptr + idx; }
    T& operator[](int idx) { return m_ptr[idx]; }
    const T& operator[](int idx) const { return m_ptr[idx]; }

protected:
    // The new block of newAlloc (> 0) slots holding the current elements, or null with the old
    // block untouched. Elements that are not plain data are moved one by one: a raw byte move
    // would break those that point into themselves.
    virtual T* ReallocBuffer(int newAlloc)
    {
        size_t bytes;
        if (!elementBytes(newAlloc, sizeof(T), bytes)) return nullptr;
        if constexpr (std::is_trivially_copyable<T>::value)
            return static_cast<T*>(m_ptr ? std::realloc(m_ptr, bytes) : std::malloc(bytes));

        T* fresh = static_cast<T*>(std::malloc(bytes));
        if (fresh && m_ptr) {
            for (int i = 0; i < m_allocsize; ++i) {
                new (fresh + i) T(std::move(m_ptr[i]));
                m_ptr[i].~T();
            }
            std::free(m_ptr);
        }
        return fresh;
    }

    T* m_ptr = nullptr;
    int m_allocsize = 0;
    int m_length = 0;

private:
    void constructRange(int first, int last)
    {
        for (int i = first; i < last; ++i)
            new (m_ptr + i) T();
    }
    void destroyRange(int first, int last)
    {
        for (int i = first; i < last; ++i)
            m_ptr[i].~T();
    }
};

// Empties the slot before the object is destroyed, so that the object never sees itself
// through its owner while it goes.
template <typename T> void ownedPtrDelete(T*& slot)
{
    T* doomed = slot;
    slot = nullptr;
    delete doomed;
}
