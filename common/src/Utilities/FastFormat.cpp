/*
 * Builds narrow and wide text from printf-style formats in buffers borrowed from a per-thread
 * pool. A builder holds one lease for its whole life and appends after the text already present;
 * when the result does not fit, the buffer is enlarged and the same arguments are formatted again.
 * If the pool is not ready or is fully lent, the lease owns a heap buffer instead. Pool slots are
 * handed out as a stack, so the leases of a thread have to end in the reverse order of their
 * start.
 */
#include "Utilities/FastFormat.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/ThreadLocal.h"

// Constant-initialised, so it already reads false while other static objects are being
// constructed; formatting done that early takes heap buffers.
bool fastFormatPoolReady = false;

// Texts longer than this stop growing their buffer and are cut.
static const unsigned growthLimitBytes = 0x80000;
// Counted in characters, so wide growth stops at 0x80000 * sizeof(wxChar) bytes: 2 MiB with a
// four-byte wxChar.
static const unsigned growthLimitChars = 0x80000;

class FastFormatBuffers
{
public:
    FastFormatBuffers() : m_inUse(fastFormatPoolSize + 1)
    {
        // While the pool is built it counts as fully lent, so that formatting done meanwhile
        // (the text of an allocation failure) goes to the heap.
        for (auto& buffer : m_buffers)
            buffer.AllocFresh(fastFormatBufferBytes);
        m_inUse = 0;
    }
    virtual ~FastFormatBuffers() = default;

    // Lends the lowest free slot and keeps ownership of it; null tells the lease to fall back to
    // the heap.
    ScopedAlignedAlloc<char>* Lend()
    {
        if (m_inUse >= fastFormatPoolSize)
            return nullptr;
        return &m_buffers[m_inUse++];
    }
    // Frees whichever slot was lent last, not a particular one: a lease ended out of order would
    // let a buffer still in use be lent again.
    void GiveBack() { --m_inUse; }
    int InUse() const { return m_inUse; }

private:
    int m_inUse;
    ScopedAlignedAlloc<char> m_buffers[fastFormatPoolSize];
};

static Threading::BaseTlsVariable<FastFormatBuffers> formatPool;

namespace
{
// Readiness follows the pool's key: set once it exists, cleared at exit before it is disposed.
struct PoolReadiness {
    // poolReadiness is declared after formatPool in the same source, so it is constructed after it
    // and destroyed before it. Moving it above would break both halves.
    PoolReadiness() { fastFormatPoolReady = formatPool.IsKeyValid(); }
    ~PoolReadiness() { fastFormatPoolReady = false; }
} poolReadiness;
} // namespace

// Counts the calling thread's pool slots alone; leases that fell back to the heap do not show.
int fastFormatBuffersInUse()
{
    return fastFormatPoolReady ? formatPool.GetInstance().InUse() : 0;
}

FastFormatBufferLease::FastFormatBufferLease() : m_buffer(nullptr), m_heapOwned(false)
{
    if (fastFormatPoolReady)
        m_buffer = formatPool.GetInstance().Lend();
    if (!m_buffer) {
        m_heapOwned = true;
        m_buffer = new (std::nothrow) ScopedAlignedAlloc<char>();
        if (!m_buffer)
            Exception::ThrowOutOfMemory(L"ScopedAlignedAlloc");
        try {
            m_buffer->AllocFresh(fastFormatHeapBytes);
        } catch (...) {
            // The lease's destructor does not run when its constructor throws, so the holder has
            // to be freed here.
            delete m_buffer;
            throw;
        }
    }
}

FastFormatBufferLease::~FastFormatBufferLease()
{
    // The origin is remembered from construction, because pool readiness may have changed since.
    if (m_heapOwned)
        delete m_buffer;
    else
        formatPool.GetInstance().GiveBack();
}

// ---------------------------------------------------------------------------------------
// Narrow builder

FastFormatNarrow::FastFormatNarrow()
{
    c_strBuffer()[0] = 0;
}

char* FastFormatNarrow::c_strBuffer() const
{
    return m_lease.Buffer()->GetPtr();
}

const char* FastFormatNarrow::c_str() const
{
    return c_strBuffer();
}

size_t FastFormatNarrow::Length() const
{
    return std::strlen(c_strBuffer());
}

void FastFormatNarrow::Clear()
{
    c_strBuffer()[0] = 0;
}

bool FastFormatNarrow::IsEmpty() const
{
    return c_strBuffer()[0] == 0;
}

FastFormatNarrow& FastFormatNarrow::Write(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    return *this;
}

// Appends at the current terminator. With 100 bytes held in a 1000-byte buffer and 3000 more
// needed, the first pass reports 3000, the buffer grows to 3228 and the second pass fits.
FastFormatNarrow& FastFormatNarrow::WriteV(const char* fmt, va_list args)
{
    ScopedAlignedAlloc<char>& buffer = *m_lease.Buffer();
    const size_t len = std::strlen(buffer.GetPtr());
    for (;;) {
        const unsigned size = buffer.GetSize();
        va_list attempt;
        // Formatting uses up a va_list, so every pass works on its own copy.
        va_copy(attempt, args);
        int needed = std::vsnprintf(buffer.GetPtr() + len, size - len, fmt, attempt);
        va_end(attempt);
        buffer[size - 1] = 0;
        // At the limit the text stays as cut by the terminator above. This also ends the loop for
        // a format that fails on every pass.
        if (size >= growthLimitBytes)
            break;
        if (needed < 0)
            needed = size + size / 4;
        if (len + needed < size)
            break;
        buffer.Resize(len + needed + 128);
    }
    return *this;
}

// Words are printed in index order, element 0 first: {1, 2, 3, 4} gives
// 0x00000001.00000002.00000003.00000004.
void formatU128Hex(FastFormatNarrow& out, const u128& value)
{
    out.Write("0x%08X.%08X.%08X.%08X", value._u32[0], value._u32[1], value._u32[2], value._u32[3]);
}

// ---------------------------------------------------------------------------------------
// Wide builder

namespace
{
// The system's wide formats take wide text for "%s" and "%c" and narrow text for "%hs" and
// "%hc"; the C library's wide formatter reads "%s" as narrow text, so the directives are
// rewritten to the library's spelling.
class WideFormatSpelling
{
public:
    // Turns L"%-8s=%hs" into L"%-8ls=%s"; an explicit "%ls" passes through as it is.
    explicit WideFormatSpelling(const wxChar* fmt)
    {
        for (const wxChar* p = fmt; *p; ++p) {
            m_text.push_back(*p);
            if (*p != L'%')
                continue;
            ++p;
            if (*p == L'%') {
                m_text.push_back(*p);
                continue;
            }
            // Flags, width, precision and positional markers pass unchanged.
            while (*p && std::wcschr(L"-+ #0123456789.*$'", *p))
                m_text.push_back(*p++);
            // A format ending inside a directive has to stop here, or the loop's increment would
            // step past the terminator.
            if (!*p)
                break;
            if (*p == L'h' && (p[1] == L's' || p[1] == L'c')) {
                ++p; // narrow text: the library's plain form
            } else if (*p == L's' || *p == L'c') {
                m_text.push_back(L'l');
            }
            m_text.push_back(*p);
        }
    }
    const wchar_t* c_str() const { return m_text.c_str(); }

private:
    std::wstring m_text;
};
} // namespace

FastFormatWide::FastFormatWide() : m_length(0)
{
    Chars()[0] = 0;
}

wxChar* FastFormatWide::Chars() const
{
    return reinterpret_cast<wxChar*>(m_lease.Buffer()->GetPtr());
}

const wxChar* FastFormatWide::c_str() const
{
    return Chars();
}

void FastFormatWide::Clear()
{
    m_length = 0;
    Chars()[0] = 0;
}

wxString FastFormatWide::ToString() const
{
    return wxString(Chars());
}

void FastFormatWide::AppendTo(wxString& dest) const
{
    // Uses the tracked length, which every change to the text must therefore keep up to date.
    dest.append(Chars(), m_length);
}

FastFormatWide& FastFormatWide::ToUpper()
{
    for (wxChar* ch = Chars(); *ch; ++ch)
        *ch = std::towupper(*ch);
    return *this;
}

FastFormatWide& FastFormatWide::Write(const wxChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    return *this;
}

FastFormatWide& FastFormatWide::WriteV(const wxChar* fmt, va_list args)
{
    const WideFormatSpelling spelled(fmt);
    ScopedAlignedAlloc<char>& buffer = *m_lease.Buffer();
    const int len = m_length;
    for (;;) {
        const int chars = buffer.GetSize() / sizeof(wxChar);
        // Fetched again on each pass, since Resize may move the storage.
        wxChar* text = Chars();
        va_list attempt;
        va_copy(attempt, args);
        int needed = std::vswprintf(text + len, chars - len, spelled.c_str(), attempt);
        va_end(attempt);
        text[chars - 1] = 0;
        if (chars >= static_cast<int>(growthLimitChars)) {
            // The result was possibly cut or failed, so the length is measured from the text
            // itself.
            m_length = std::wcslen(text);
            break;
        }
        // The C library's wide formatter reports only failure, never the length it needs.
        if (needed < 0)
            needed = chars + chars / 4;
        // After a failure the guess exceeds the capacity and so forces growth: 1000 characters
        // with none held give 1250, then a buffer of 1378.
        if (len + needed < chars) {
            m_length = len + needed;
            break;
        }
        buffer.Resize((len + needed + 128) * sizeof(wxChar));
    }
    return *this;
}

FastFormatWide& FastFormatWide::Write(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    return *this;
}

// Formats in a second, narrow builder and converts the result from UTF-8. The inner scope ends
// that builder's lease before this buffer is touched.
FastFormatWide& FastFormatWide::WriteV(const char* fmt, va_list args)
{
    wxString converted;
    {
        FastFormatNarrow narrow;
        narrow.WriteV(fmt, args);
        converted = utf8ToWxString(narrow.c_str());
    }
    ScopedAlignedAlloc<char>& buffer = *m_lease.Buffer();
    // The 64 spare characters also cover the terminator that the copy below brings along.
    const size_t wanted = (m_length + converted.length() + 64) * sizeof(wxChar);
    if (buffer.GetSize() < wanted)
        buffer.Resize(wanted);
    fastMemCopy(Chars() + m_length, converted.wc_str(), (converted.length() + 1) * sizeof(wxChar));
    m_length += converted.length();
    return *this;
}

wxString operator+(const wxString& str1, const FastFormatWide& str2)
{
    wxString result(str1);
    str2.AppendTo(result);
    return result;
}

wxString operator+(const FastFormatWide& str1, const wxChar* str2)
{
    wxString result(str1.ToString());
    result += str2;
    return result;
}

wxString operator+(const FastFormatWide& str1, const wxString& str2)
{
    wxString result(str1.ToString());
    result += str2;
    return result;
}
