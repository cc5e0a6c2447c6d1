/*
 * Reserves ranges of host address space and commits memory inside them, either all at once or
 * block by block as page faults arrive. The base reserve tracks a range as a start pointer plus
 * counts of reserved and committed pages, and a range must be reserved before anything can be
 * committed. A listener reserve receives page faults through its hook, works out the page that was
 * hit and commits the block around it. The sparse reserve adds a bitmap with one bit per block, so
 * that committed blocks may lie anywhere in the range. A commit that fails inside the fault
 * handler is recorded there and thrown later by ThrowPendingCommitFailure.
 */
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cerrno>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"
#include "Utilities/MemcpyFast.h"

// MmapCommit reads this pointer at each call, so a replacement takes effect from the next commit.
// The function returns 0 on success or an errno value; ENOMEM is the one value that leads to a
// retry.
HostCommitFn* hostCommitPages = hostCommitPagesPosix;
// While this is null, a commit that runs out of memory fails at once without a second try.
MemoryPressureFn* memoryPressureCallback = nullptr;

namespace
{

const u32 megabyte = 1024 * 1024;

// Keeps the low 32 bits, so the range arithmetic in this file holds for memory below 4 GB.
u32 addressOf(const void* p)
{
    return static_cast<u32>(reinterpret_cast<uptr>(p));
}

// True when [start, start + bytes) reaches past upperBound (never for a null bound).
bool endsAbove(const void* start, u32 bytes, const void* upperBound)
{
    // The sum is made in 64 bits because it can pass 4 GB: 0xFFFF0000 + 0x20000 would wrap to
    // 0x10000 in 32 bits and look as if it lay below the bound. A range that ends exactly at the
    // bound is accepted.
    return upperBound && static_cast<u64>(addressOf(start)) + bytes > addressOf(upperBound);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Access modes

const char* PageAccess::DescribeText() const
{
    // Indexed by read | write << 1 | exec << 2.
    static const char* const names[8] = {"NoAccess", "ReadOnly", "WriteOnly", "ReadWrite",
                                         "ExecOnly", "ReadExec", "WriteExec", "ReadWriteExec"};
    // Read and exec without write give 1 | 4 = 5, which is "ReadExec".
    return names[(m_read ? 1 : 0) | (m_write ? 2 : 0) | (m_exec ? 4 : 0)];
}

wxString PageAccess::Describe() const
{
    return wxString::FromAscii(DescribeText());
}

// Tries at most twice. The callback runs between the tries and is told how many bytes are wanted,
// so that it can give memory back; errors other than ENOMEM are not retried.
bool MmapCommit(const PageAccess& mode, u32 bytes, void* address)
{
    const int error = hostCommitPages(address, bytes, mode);
    if (error == 0) return true;
    if (error != ENOMEM || !memoryPressureCallback) return false;
    memoryPressureCallback(bytes);
    return hostCommitPages(address, bytes, mode) == 0;
}

// ---------------------------------------------------------------------------------------
// VmReserve

VmReserve::VmReserve(const wxString& name, u32 defaultSize)
    : m_name(name), m_faultName(name.ToUTF8().data()), m_defsize(defaultSize), m_baseptr(nullptr),
      m_pages_reserved(0), m_pages_commited(0), m_prot_mode(PageAccess::NoAccess), m_allow_writes(true)
{
}

VmReserve::~VmReserve()
{
    VmReserve::FreeRange();
}

void VmReserve::SetBaseAddress(void* base)
{
    // The address is just a wish for the next ReserveRange; once a range exists, m_baseptr is its
    // real start and must not move.
    if (!m_pages_reserved) m_baseptr = static_cast<u8*>(base);
}

void* VmReserve::ReserveRange(u32 size, void* base, void* upperBound)
{
    // A second call does not resize or move the range, whatever size it asks for.
    if (m_pages_reserved) return m_baseptr;
    if (size == 0) size = m_defsize;
    // The limit is the largest page-aligned 32-bit size, 0xFFFFF000 with 4096-byte pages. Anything
    // above it would round up to 4 GB and wrap to zero bytes.
    if (size == 0 || size > ~(hostPageSize - 1)) return nullptr;

    const u32 pages = pagesForBytes(size);
    const u32 bytes = pages * hostPageSize;
    // An explicit base takes precedence over one set by SetBaseAddress. The member is cleared
    // next, so a failed reserve leaves no base behind.
    void* wished = base ? base : m_baseptr;
    m_baseptr = nullptr;

    void* range = hostReservePages(wished, bytes);
    if (!range || endsAbove(range, bytes, upperBound)) {
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning(
                L"%s: host memory @ 0x%08X -> 0x%08X is unavailable; attempting to map elsewhere...",
                m_name.wc_str(), addressOf(wished), addressOf(wished) + size);
        if (range) hostReleasePages(range, bytes);
        // Without a wished address the first try already left the place open, so repeating it
        // would gain nothing.
        range = wished ? hostReservePages(nullptr, bytes) : nullptr;
    }
    // The range found elsewhere has to respect the upper bound as well; there is no third try.
    if (range && endsAbove(range, bytes, upperBound)) {
        hostReleasePages(range, bytes);
        range = nullptr;
    }
    if (!range) return nullptr;

    // Set only after success, so a nonzero m_pages_reserved implies a valid m_baseptr.
    m_baseptr = static_cast<u8*>(range);
    m_pages_reserved = pages;
    if (diagConsoleEnabled) {
        const wxString sizeText = bytes >= megabyte ? wxString::Format(L"[%umb]", bytes / megabyte)
                                                    : wxString::Format(L"[%ukb]", bytes / 1024);
        DiagConsole.WriteLineColored(Color_Gray, L"%-32s @ 0x%08X -> 0x%08X %s", m_name.wc_str(),
                                     addressOf(range), addressOf(range) + bytes, sizeText.wc_str());
    }
    return range;
}

void* VmReserve::ReserveDefaultSize(void* base, void* upperBound)
{
    return ReserveRange(m_defsize, base, upperBound);
}

// Gives the memory back but keeps the address range reserved. The committed pages are taken to be
// one run from the base, which holds after CommitAll.
void VmReserve::DecommitAll()
{
    if (!m_pages_commited) return;
    ProtectCommitted(PageAccess::NoAccess);
    hostDecommitPages(m_baseptr, m_pages_commited * hostPageSize);
    m_pages_commited = 0;
}

// The counts go with the range: a later reserve starts from nothing committed.
void VmReserve::FreeRange()
{
    // The release needs the old page count through GetReservedBytes, so it comes before the fields
    // are reset.
    if (m_pages_reserved && m_baseptr) hostReleasePages(m_baseptr, GetReservedBytes());
    m_baseptr = nullptr;
    m_pages_reserved = 0;
    m_pages_commited = 0;
}

bool VmReserve::CommitAll()
{
    if (!m_pages_reserved) return false;
    if (m_pages_commited) return true;
    // Counted only once committed, so that a failed commit is not taken for one later.
    if (!MmapCommit(m_prot_mode, GetReservedBytes(), m_baseptr)) return false;
    m_pages_commited = m_pages_reserved;
    return true;
}

// m_prot_mode keeps its write bit, which is how UnlockWrites can restore the former access. The
// cleared flag also makes the listener's fault handler refuse to commit blocks.
bool VmReserve::LockWrites()
{
    m_allow_writes = false;
    return ProtectCommitted(m_prot_mode.WithoutWrite());
}

bool VmReserve::UnlockWrites()
{
    m_allow_writes = true;
    return ProtectCommitted(m_prot_mode);
}

bool VmReserve::ProtectCommitted(const PageAccess& mode)
{
    if (!m_pages_commited) return true;
    return hostProtectPages(mode, m_baseptr, m_pages_commited * hostPageSize);
}

// Grows or shrinks at the end, so the base and pointers into the remaining part stay valid. Sizes
// are compared in whole pages: with 4096-byte pages, 9000 and 12000 bytes are both 3 pages, and
// going from one to the other changes nothing.
bool VmReserve::Resize(u32 newSize)
{
    const u32 newPages = pagesForBytes(newSize);

    if (newPages > m_pages_reserved) {
        const u32 addedPages = newPages - m_pages_reserved;
        const u32 addedBytes = addedPages * hostPageSize;
        u8* end = GetPtrEnd();
        if (diagConsoleEnabled)
            DiagConsole.WriteLine(L"%-32s is being expanded by %u pages.", m_name.wc_str(), addedPages);
        // With nothing reserved there is no end to extend, so growth from zero fails here and has
        // to go through ReserveRange.
        if (!m_pages_reserved || !hostReservePages(end, addedBytes)) {
            MainConsole.WriteWarning(L"%-32s could not be passively resized due to virtual memory conflict!",
                                     m_name.wc_str());
            MainConsole.WithIndent(1).WriteWarning(L"(attempted to map memory @ %08X -> %08X)",
                                                   addressOf(end), addressOf(end) + addedBytes);
            return false;
        }
        m_pages_reserved = newPages;
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_Gray, L"%-32s @ %08X -> %08X [%umb]", m_name.wc_str(),
                                         addressOf(end), addressOf(end) + addedBytes, addedBytes / megabyte);
        return true;
    }

    if (newPages < m_pages_reserved) {
        // Shrinking never discards committed pages to make room; the caller gets false and the
        // range stays as it was.
        if (m_pages_commited > newPages) return false;
        const u32 removedPages = m_pages_reserved - newPages;
        const u32 removedBytes = removedPages * hostPageSize;
        if (diagConsoleEnabled)
            DiagConsole.WriteLine(L"%-32s is being shrunk by %u pages.", m_name.wc_str(), removedPages);
        // Unlike a reservation on Windows, a mapping can be given back in part: the tail is
        // released rather than left reserved until the whole range goes.
        hostReleasePages(m_baseptr + newPages * hostPageSize, removedBytes);
        m_pages_reserved = newPages;
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_Gray, L"%-32s @ %08X -> %08X [%umb]", m_name.wc_str(),
                                         addressOf(m_baseptr), addressOf(m_baseptr) + removedBytes,
                                         removedBytes / megabyte);
        // A leftover base would be taken as the wished address by the next ReserveRange.
        if (!m_pages_reserved) m_baseptr = nullptr;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Listener reserves

void VmReserveFaultHook::OnPageFaultEvent(const PageFaultRecord& record, bool& handled)
{
    m_owner->OnPageFaultEvent(record, handled);
}

// m_blocksize counts pages, not bytes: the starting 4096 means 16 MB per block with 4096-byte
// pages.
BaseVmReserveListener::BaseVmReserveListener(const wxString& name, u32 defaultSize)
    : VmReserve(name, defaultSize), m_pagefault_listener(*this), m_blocksize(4096), m_failedBlocks(0),
      m_failedAddress(nullptr), m_failurePending(false)
{
}

u32 BaseVmReserveListener::SetBlockBytes(u32 bytes)
{
    // At least one page, because the block size is used as a divisor. With 4096-byte pages, 5000
    // bytes become 2 pages and 8192 is returned.
    m_blocksize = std::max(1u, pagesForBytes(bytes));
    return m_blocksize * hostPageSize;
}

u32 BaseVmReserveListener::ClampedBytes(u32 page, u32 pages) const
{
    // The last block may be cut short by the end of the range: with 10 pages reserved, 4 pages
    // from page 8 give 2. The page must lie inside the range, or the subtraction wraps.
    return std::min(pages, m_pages_reserved - page) * hostPageSize;
}

void BaseVmReserveListener::OnPageFaultEvent(const PageFaultRecord& record, bool& handled)
{
    // Unsigned: an address below the base counts as far beyond the end.
    const u32 page = (addressOf(record.address) - addressOf(m_baseptr)) / hostPageSize;
    // Also rejects every address while nothing is reserved. The handled flag is left as it came,
    // since the fault belongs to someone else.
    if (page >= m_pages_reserved) return;
    if (m_allow_writes) {
        handled = CommitOnFault(page);
        return;
    }

    // Left unhandled: the fault goes on to the other listeners and then to the system.
    if (pageFaultOnHandlerPath()) {
        // m_faultName is a narrow copy made at construction, so no string conversion is needed on
        // the handler path.
        FaultPathText()
            .Add("Memory Protection Fault @ 0x")
            .AddHex(addressOf(record.address))
            .Add(" (")
            .Add(m_faultName.c_str())
            .Add(")\nModification of this reserve has been disabled (m_allow_writes == false).")
            .WriteLine();
        return;
    }
    FastFormatNarrow message;
    message.Write("Memory Protection Fault @ 0x%08X (%s)\nModification of this reserve has been disabled "
                  "(m_allow_writes == false).",
                  addressOf(record.address), m_faultName.c_str());
    reportAssertion(
        AssertionSite{LUDRA_WIDEN(__FILE__), "BaseVmReserveListener::OnPageFaultEvent", nullptr, __LINE__},
        message.c_str());
}

// Commits the blocks starting at the given page, lets AfterBlockCommit note each one, then adds
// the pages to the count. On failure no block is noted and the count is unchanged.
bool BaseVmReserveListener::CommitBlockRun(u32 page, u32 blocks)
{
    const u32 bytes = ClampedBytes(page, blocks * m_blocksize);
    u8* at = m_baseptr + page * hostPageSize;
    if (!MmapCommit(m_prot_mode, bytes, at)) {
        // Recorded rather than thrown: this runs inside the fault handler.
        m_failedBlocks = blocks;
        m_failedAddress = at;
        // Stored last with release order, so a thread that sees the flag in
        // ThrowPendingCommitFailure also sees the block count and address written before it.
        m_failurePending.store(true, std::memory_order_release);
        if (pageFaultOnHandlerPath()) {
            FaultPathText()
                .Add("Out of memory while allocating '")
                .Add(m_faultName.c_str())
                .Add("':\nAn additional ")
                .AddDecimal(blocks)
                .Add(" blocks @ 0x")
                .AddHex(addressOf(at), false)
                .Add(" were requested, but could not be committed!")
                .WriteLine();
        } else {
            MainConsole.WriteError(
                L"%s",
                Exception::OutOfMemory(m_name)
                    .SetDiagnosticText(FastFormatWide()
                                           .Write("An additional %u blocks @ 0x%08x were requested, but "
                                                  "could not be committed!",
                                                  blocks, addressOf(at))
                                           .ToString())
                    .DiagnosticText()
                    .wc_str());
        }
        return false;
    }

    for (u32 block = 0; block < blocks; ++block) {
        const u32 blockPage = page + block * m_blocksize;
        // Blocks past the end were cut off by ClampedBytes and were not committed, so they must
        // not be noted.
        if (blockPage >= m_pages_reserved) break;
        AfterBlockCommit(m_baseptr + blockPage * hostPageSize);
    }
    // Counts the clamped pages, so a short last block adds just the pages it really has.
    m_pages_commited += bytes / hostPageSize;
    return true;
}

// To be called outside the fault handler, where throwing is possible. The exchange clears the
// flag, so one recorded failure is thrown once; a newer failure overwrites the details of one not
// yet collected.
void BaseVmReserveListener::ThrowPendingCommitFailure()
{
    if (!m_failurePending.exchange(false, std::memory_order_acq_rel)) return;
    throw Exception::OutOfMemory(m_name).SetDiagnosticText(
        FastFormatWide()
            .Write("An additional %u blocks @ 0x%08x were requested, but could not be committed!",
                   m_failedBlocks, addressOf(m_failedAddress))
            .ToString());
}

// ---------------------------------------------------------------------------------------
// SparseVmReserve

SparseVmReserve::SparseVmReserve(const wxString& name) : BaseVmReserveListener(name), m_numblocks(0)
{
    m_prot_mode = PageAccess::ReadWrite;
}

SparseVmReserve::~SparseVmReserve()
{
    // Before the base parts go, so that a fault meanwhile finds nothing reserved here.
    SparseVmReserve::FreeRange();
}

bool SparseVmReserve::IsBlockCommitted(u32 block) const
{
    // The range test comes first because it guards the bitmap access. Block 10 is bit 2 of byte 1.
    return block < m_numblocks && (m_blockbits[block / 8] & (1u << (block % 8))) != 0;
}

void SparseVmReserve::UpdateBlockCount()
{
    // Rounded up so that a short last block gets its own bit: 10 pages in blocks of 4 make 3
    // blocks.
    m_numblocks = (m_pages_reserved + m_blocksize - 1) / m_blocksize;
}

void SparseVmReserve::AllocBitmap()
{
    const u32 bytes = BitmapBytes(m_numblocks);
    m_blockbits.AllocFresh(bytes);
    // Fresh bytes hold no defined value, and a stray set bit would make CommitOnFault refuse that
    // block.
    if (bytes) zeroMemorySse(bytes, m_blockbits.GetPtr());
}

void* SparseVmReserve::ReserveRange(u32 size, void* base, void* upperBound)
{
    void* range = VmReserve::ReserveRange(size, base, upperBound);
    // The base call also succeeds when a range already exists; rebuilding the bitmap then would
    // lose the marks of committed blocks.
    if (range && m_blocksize && !m_pages_commited) {
        UpdateBlockCount();
        AllocBitmap();
    }
    return range;
}

u32 SparseVmReserve::SetBlockBytes(u32 bytes)
{
    // The bits are indexed by block, so another block size would make existing marks point at
    // different pages. The size in force is returned instead.
    if (m_pages_commited) return m_blocksize * hostPageSize;
    BaseVmReserveListener::SetBlockBytes(bytes);
    UpdateBlockCount();
    AllocBitmap();
    return m_blocksize * hostPageSize;
}

void SparseVmReserve::SetBlockPages(u32 pages)
{
    if (!m_pages_commited) SetBlockBytes(pages * hostPageSize);
}

bool SparseVmReserve::CommitOnFault(u32 page)
{
    const u32 block = page / m_blocksize;
    // A fault in a committed block is a protection fault, not a first touch: committing it
    // again would undo ProtectCommitted and count its pages twice.
    if (IsBlockCommitted(block)) return false;
    // The commit starts at the block's first page, not at the page that faulted: with blocks of 16
    // pages, a fault on page 35 commits from page 32.
    return CommitBlockRun(block * m_blocksize, 1);
}

void SparseVmReserve::AfterBlockCommit(u8* blockAddress)
{
    // Turns the address back into a block number, the reverse of the step in CommitBlockRun; the
    // address must be the start of a block.
    const u32 block = (blockAddress - m_baseptr) / (m_blocksize * hostPageSize);
    m_blockbits[block / 8] |= 1u << (block % 8);
}

// Works block by block, as committed blocks may have gaps between them. A failure does not stop
// the loop: the remaining blocks are still changed and the result is false.
bool SparseVmReserve::ProtectCommitted(const PageAccess& mode)
{
    if (!m_pages_commited) return true;
    bool all = true;
    for (u32 block = 0; block < m_numblocks; ++block) {
        if (!IsBlockCommitted(block)) continue;
        const u32 page = block * m_blocksize;
        all &= hostProtectPages(mode, m_baseptr + page * hostPageSize, ClampedBytes(page, m_blocksize));
    }
    return all;
}

void SparseVmReserve::DecommitAll()
{
    for (u32 block = 0; block < m_numblocks; ++block) {
        if (!IsBlockCommitted(block)) continue;
        const u32 page = block * m_blocksize;
        hostDecommitPages(m_baseptr + page * hostPageSize, ClampedBytes(page, m_blocksize));
    }
    if (m_blockbits.GetSize()) zeroMemorySse(m_blockbits.GetSize(), m_blockbits.GetPtr());
}

void SparseVmReserve::FreeRange()
{
    VmReserve::FreeRange();
    // At zero blocks, IsBlockCommitted answers false before it reads the bitmap, which is emptied
    // next.
    m_numblocks = 0;
    m_blockbits.AllocFresh(0);
}

bool SparseVmReserve::Resize(u32 newSize)
{
    // Every committed block must stay inside the range: the highest one bounds the new size.
    u32 neededPages = 0;
    for (u32 block = m_numblocks; block-- > 0;) {
        if (IsBlockCommitted(block)) {
            // Clamped for a short last block: with 10 pages in blocks of 4, block 2 would ask for
            // 12 pages, and even keeping the present size would be refused.
            neededPages = std::min(m_pages_reserved, (block + 1) * m_blocksize);
            break;
        }
    }
    // The base class compares page counts only, which is not enough here: one committed block of 4
    // pages at pages 8 to 11 would let it shrink the range to 5 pages and release that block.
    if (pagesForBytes(newSize) < neededPages) return false;
    if (!VmReserve::Resize(newSize)) return false;

    const u32 oldBytes = m_blockbits.GetSize();
    // Done after the base resize succeeded, so a refused resize leaves the block count and bitmap
    // matching the old range.
    UpdateBlockCount();
    const u32 newBytes = BitmapBytes(m_numblocks);
    if (newBytes != oldBytes) {
        m_blockbits.Resize(newBytes);
        // The added bytes are uninitialised; their blocks are not committed.
        if (newBytes > oldBytes) zeroMemorySse(newBytes - oldBytes, m_blockbits.GetPtr(oldBytes));
    }
    return true;
}
