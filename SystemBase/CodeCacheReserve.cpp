/*
 * Manages the address range of one recompiler's code cache, from reservation through commits on
 * first touch to release. Reserve claims the range and returns null on failure, which
 * ThrowIfNotMapped turns into an exception with a text for the user. CommitOnFault then backs the
 * range with memory in blocks as pages are touched. The profiler learns of the range once both a
 * name and a reservation exist, and the destructor withdraws it before the range is freed.
 */
#include "SystemBase/CodeCacheReserve.h"

#include "Utilities/Exceptions.h"
#include "Utilities/Profiler.h"
#include "Utilities/Translation.h"

namespace
{
// 128 KB: a recompiler's cache costs only address space until code is written into it.
constexpr u32 codeCacheBlockPages = 32;
} // namespace

// The division rounds down to whole pages: with 4 KB pages, 5000 bytes give one page, and anything
// below 4096 bytes gives 0, which CommitOnFault treats as no default.
CodeCacheReserve::CodeCacheReserve(const wxString& name, u32 defaultCommitBytes)
    : BaseVmReserveListener(name), m_profilerRegistered(false),
      m_defaultCommitPages(defaultCommitBytes / hostPageSize)
{
    // Code is written and run in the same pages, so they need both rights at once.
    m_prot_mode = PageAccess{true, true, true};
    m_blocksize = codeCacheBlockPages;
}

CodeCacheReserve::~CodeCacheReserve()
{
    if (m_profilerRegistered) profilerRemoveRange(m_profilerName);
    // Before the base parts go, so that a fault meanwhile finds nothing reserved here.
    VmReserve::FreeRange();
}

void* CodeCacheReserve::Reserve(u32 size, void* base, void* upperBound)
{
    if (!ReserveRange(size, base, upperBound)) return nullptr;
    RegisterProfilerRange();
    return m_baseptr;
}

void CodeCacheReserve::SetProfilerName(const char* utf8Name)
{
    SetProfilerName(wxString::FromUTF8(utf8Name));
}

void CodeCacheReserve::SetProfilerName(const wxString& name)
{
    m_profilerName = name;
    RegisterProfilerRange();
}

void CodeCacheReserve::RegisterProfilerRange()
{
    // Reserve and SetProfilerName both call this, so they may come in either order: whichever
    // comes second finds the name and the range present. The flag keeps the range from being added
    // twice.
    if (m_profilerRegistered || m_profilerName.IsEmpty() || !IsReserved()) return;
    profilerAddRange(m_profilerName, m_baseptr, GetReservedBytes());
    m_profilerRegistered = true;
}

void CodeCacheReserve::ThrowIfNotMapped() const
{
    // Tests just the base pointer, so it belongs after Reserve.
    if (m_baseptr) return;
    throw Exception::OutOfMemory(m_name)
        .SetDiagnosticText(L"Recompiled code cache could not be mapped.")
        .SetUserText(guiTranslateLongText(L"!Notice:Recompiler:VirtualMemoryAlloc",
                                          L"This recompiler was unable to reserve contiguous memory required "
                                          L"for internal caches.  This error can "
                                          L"be caused by low virtual memory resources, such as a small or "
                                          L"disabled swapfile, or by another program "
                                          L"that is hogging a lot of memory.  You can also try reducing the "
                                          L"default cache sizes for all LUDRA "
                                          L"recompilers, found under Host Settings."));
}

bool CodeCacheReserve::CommitOnFault(u32 page)
{
    // While nothing is committed, the default is rounded up to whole blocks of 32 pages: 32 pages
    // give 63 / 32 = 1 block, 33 pages give 64 / 32 = 2.
    if (!m_pages_commited && m_defaultCommitPages)
        return CommitBlockRun(page, (m_defaultCommitPages + m_blocksize - 1) / m_blocksize);
    return CommitBlockRun(page, 1);
}

void CodeCacheReserve::AfterBlockCommit(u8*) {}
