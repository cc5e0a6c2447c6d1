// Printf-style text builders on a small per-thread pool of buffers, so that building a
// message allocates nothing in the common case.
#pragma once

#include <cstdarg>

#include "Utilities/Dependencies.h"
#include "Utilities/ScopedAlloc.h"

class FastFormatBuffers;

// Ends a va_list on every way out of a variadic function.
struct ScopedVaListEnd {
    va_list& args;
    ~ScopedVaListEnd() { va_end(args); }
};

// Number of buffers a thread's pool lends at once, and their size in bytes.
static const int fastFormatPoolSize = 5;
static const int fastFormatBufferBytes = 512;
// Size of the heap buffer a builder uses when the pool is exhausted or not ready.
static const int fastFormatHeapBytes = 2048;

// True once the pool's thread-local key exists, false again once program exit began.
extern bool fastFormatPoolReady;

// Borrows a buffer (pooled when possible, else from the heap); gives it back when destroyed.
class FastFormatBufferLease
{
public:
    FastFormatBufferLease();
    ~FastFormatBufferLease();
    DeclareNoncopyableObject(FastFormatBufferLease);

    ScopedAlignedAlloc<char>* Buffer() const { return m_buffer; }
    bool IsHeapOwned() const { return m_heapOwned; }

private:
    ScopedAlignedAlloc<char>* m_buffer;
    bool m_heapOwned;
};

class FastFormatNarrow
{
public:
    FastFormatNarrow();
    DeclareNoncopyableObject(FastFormatNarrow);

    FastFormatNarrow& Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    FastFormatNarrow& WriteV(const char* fmt, va_list args);

    void Clear();
    bool IsEmpty() const;
    const char* c_str() const;
    size_t Length() const;
    size_t BufferBytes() const { return m_lease.Buffer()->GetSize(); }
    bool IsHeapOwned() const { return m_lease.IsHeapOwned(); }

private:
    char* c_strBuffer() const;

    FastFormatBufferLease m_lease;
};

class FastFormatWide
{
public:
    FastFormatWide();
    DeclareNoncopyableObject(FastFormatWide);

    // Wide formats follow the wide-character convention of the rest of the system: "%s" and
    // "%c" take wide text, "%hs" and "%hc" narrow text, "%ls" and "%lc" wide text.
    FastFormatWide& Write(const wxChar* fmt, ...);
    FastFormatWide& WriteV(const wxChar* fmt, va_list args);
    // Narrow formats are formatted as narrow (UTF-8) text and converted.
    FastFormatWide& Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    FastFormatWide& WriteV(const char* fmt, va_list args);

    wxString ToString() const;
    void AppendTo(wxString& dest) const;
    const wxChar* c_str() const;
    int Length() const { return m_length; }
    void Clear();
    bool IsEmpty() const { return m_length == 0; }
    FastFormatWide& ToUpper();
    size_t BufferChars() const { return m_lease.Buffer()->GetSize() / sizeof(wxChar); }
    bool IsHeapOwned() const { return m_lease.IsHeapOwned(); }

private:
    wxChar* Chars() const;

    FastFormatBufferLease m_lease;
    int m_length;
};

wxString operator+(const wxString& str1, const FastFormatWide& str2);
wxString operator+(const FastFormatWide& str1, const wxChar* str2);
wxString operator+(const FastFormatWide& str1, const wxString& str2);

// Appends "0x%08X.%08X.%08X.%08X", lowest-addressed word first.
void formatU128Hex(FastFormatNarrow& out, const u128& value);

// The calling thread's pool: buffers lent so far (for diagnostics and tests).
int fastFormatBuffersInUse();
