// Address-space reserves: named ranges of host address space, reserved with no access at a
// chosen address, then committed whole or, for the listener kinds, block by block when a page
// fault first touches a block; protected and given back in whole pages.
#pragma once

#include <atomic>
#include <string>

#include "Utilities/Dependencies.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/ScopedAlloc.h"

static const u32 hostPageSize = 4096;
static const u32 hostPageShift = 12;

inline u32 pagesForBytes(u32 bytes)
{
    return (bytes >> hostPageShift) + ((bytes & (hostPageSize - 1)) != 0);
}

struct PageAccess {
    bool m_read;
    bool m_write;
    bool m_exec;

    bool CanRead() const { return m_read; }
    bool CanWrite() const { return m_write; }
    bool CanExecute() const { return m_exec; }
    bool IsNone() const { return !m_read && !m_write && !m_exec; }

    // The host protection: nothing at all without read access, whatever write and exec say.
    int ToPosix() const;
    // "Read", "Write", "Exec" for the set flags; "Only" after a single one; "NoAccess".
    wxString Describe() const;
    // The same text as a constant, for the fault handler's path.
    const char* DescribeText() const;
    PageAccess WithoutWrite() const { return PageAccess{m_read, false, m_exec}; }

    static const PageAccess NoAccess;
    static const PageAccess ReadOnly;
    static const PageAccess ReadWrite;
};

inline constexpr PageAccess PageAccess::NoAccess{false, false, false};
inline constexpr PageAccess PageAccess::ReadOnly{true, false, false};
inline constexpr PageAccess PageAccess::ReadWrite{true, true, false};

// ---------------------------------------------------------------------------------------
// Host memory

// Reserves pages with no access at base exactly (null when that range is taken), or anywhere
// when base is null. Null on failure.
void* hostReservePages(void* base, u32 bytes);
// Gives the pages' memory back and leaves them reserved with no access.
bool hostDecommitPages(void* base, u32 bytes);
void hostReleasePages(void* base, u32 bytes);
// Makes committed pages read as zeros, keeping their protection: the kernel drops them and backs
// only those touched afterwards, so that a large block costs what its use costs, not its size.
void hostZeroPages(void* base, u32 bytes);
// Writes a warning with the system's error and answers false when the protection could not
// be changed.
bool hostProtectPages(const PageAccess& mode, void* address, u32 bytes);
// One committed read-write-execute page (null on failure), for small generated stubs.
void* hostAllocExecutablePage();
void hostFreeExecutablePage(void* page);

// Commits reserved pages with the mode's protection: 0, or the system's error number, where
// ENOMEM means the system is short of memory. Replaceable, so that tests can play a system
// under memory pressure.
typedef int HostCommitFn(void* address, u32 bytes, const PageAccess& mode);
int hostCommitPagesPosix(void* address, u32 bytes, const PageAccess& mode);
extern HostCommitFn* hostCommitPages;

// Frees memory elsewhere (the recompilers' code caches) when a commit fails for lack of it.
// It may run on the fault handler's path, on the faulting thread: it must not throw.
typedef void MemoryPressureFn(u32 bytes);
extern MemoryPressureFn* memoryPressureCallback;

// Commits the range; when the system is short of memory, calls the memory-pressure callback
// and tries once more.
bool MmapCommit(const PageAccess& mode, u32 bytes, void* address);

// ---------------------------------------------------------------------------------------
// Reserves

class VmReserve
{
public:
    VmReserve(const wxString& name, u32 defaultSize = 0);
    virtual ~VmReserve();
    DeclareNoncopyableObject(VmReserve);

    // Size 0 means the default size. A null base means the wished base (SetBaseAddress) or
    // anywhere; when the wished range is taken the range is reserved elsewhere, so callers
    // that need the exact address compare the result. Null when nothing could be reserved,
    // or only above upperBound.
    virtual void* ReserveRange(u32 size = 0, void* base = nullptr, void* upperBound = nullptr);
    virtual void* ReserveDefaultSize(void* base = nullptr, void* upperBound = nullptr);
    // Gives the memory back; the range stays reserved.
    virtual void DecommitAll();
    virtual void FreeRange();
    virtual bool Resize(u32 newSize);
    virtual bool CommitAll();
    // The protection changes answer false when any of them failed (each failure is logged).
    virtual bool LockWrites();
    virtual bool UnlockWrites();
    virtual bool ProtectCommitted(const PageAccess& mode);

    // Only while nothing is reserved.
    void SetBaseAddress(void* base);
    // For later commits; committed pages keep theirs.
    void SetProtection(const PageAccess& mode) { m_prot_mode = mode; }

    const wxString& GetName() const { return m_name; }
    u8* GetPtr() const { return m_baseptr; }
    u8* GetPtrEnd() const { return m_baseptr + GetReservedBytes(); }
    u32 GetReservedPages() const { return m_pages_reserved; }
    u32 GetReservedBytes() const { return m_pages_reserved * hostPageSize; }
    u32 GetCommittedPages() const { return m_pages_commited; }
    bool IsReserved() const { return m_pages_reserved != 0; }
    bool IsCommitted() const { return m_pages_commited != 0; }
    bool AllowsWrites() const { return m_allow_writes; }
    const PageAccess& GetProtection() const { return m_prot_mode; }

protected:
    wxString m_name;
    // The name as UTF-8, for messages written on the fault handler's path.
    std::string m_faultName;
    u32 m_defsize;
    u8* m_baseptr;
    u32 m_pages_reserved;
    u32 m_pages_commited;
    PageAccess m_prot_mode;
    bool m_allow_writes;
};

class BaseVmReserveListener;

// Hands the faults of the page-fault source to its owner reserve.
class VmReserveFaultHook : public PageFaultListener
{
public:
    explicit VmReserveFaultHook(BaseVmReserveListener& owner) : m_owner(&owner) {}

protected:
    void OnPageFaultEvent(const PageFaultRecord& record, bool& handled) override;

    BaseVmReserveListener* m_owner;
};

// A reserve that commits its pages when a page fault first touches them.
class BaseVmReserveListener : public VmReserve
{
public:
    BaseVmReserveListener(const wxString& name, u32 defaultSize = 0);

    // Set before anything is committed; answers the block size in bytes.
    virtual u32 SetBlockBytes(u32 bytes);
    u32 GetBlockPages() const { return m_blocksize; }

    void OnPageFaultEvent(const PageFaultRecord& record, bool& handled);

    // A block commit that failed on the fault path cannot throw there: it is kept, and the
    // thread that owns the reserve raises it with this (an Exception::OutOfMemory naming the
    // reserve). Nothing happens when no commit failed.
    void ThrowPendingCommitFailure();
    bool HasPendingCommitFailure() const { return m_failurePending.load(std::memory_order_acquire); }

protected:
    // True when the page can be accessed now.
    virtual bool CommitOnFault(u32 page) = 0;
    virtual void AfterBlockCommit(u8* blockAddress) = 0;
    virtual bool CommitBlockRun(u32 page, u32 blocks);

    // Bytes from page to the reserve's end, at most `pages` pages' worth: a block that runs
    // past the end is cut there.
    u32 ClampedBytes(u32 page, u32 pages) const;

    VmReserveFaultHook m_pagefault_listener;
    u32 m_blocksize; // the commit unit, in pages

    // The last failed block commit; written on the fault path under the page-fault mutex.
    u32 m_failedBlocks;
    u8* m_failedAddress;
    std::atomic<bool> m_failurePending;
};

// Commits one block at a time on first touch and remembers which blocks are committed.
class SparseVmReserve : public BaseVmReserveListener
{
public:
    explicit SparseVmReserve(const wxString& name);
    ~SparseVmReserve() override;

    void* ReserveRange(u32 size = 0, void* base = nullptr, void* upperBound = nullptr) override;
    void DecommitAll() override;
    void FreeRange() override;
    bool Resize(u32 newSize) override;
    bool ProtectCommitted(const PageAccess& mode) override;
    u32 SetBlockBytes(u32 bytes) override;

    // As SetBlockBytes, in pages; nothing happens once pages are committed.
    void SetBlockPages(u32 pages);

    u32 GetBlockCount() const { return m_numblocks; }
    bool IsBlockCommitted(u32 block) const;

protected:
    bool CommitOnFault(u32 page) override;
    void AfterBlockCommit(u8* blockAddress) override;

    // Bitmap bytes for the block count: whole 16-byte units, so that it clears with SSE.
    static u32 BitmapBytes(u32 blocks) { return ((blocks + 7) / 8 + 15) & ~15u; }
    void AllocBitmap();
    void UpdateBlockCount();

    u32 m_numblocks;
    ScopedAlignedAlloc<u8> m_blockbits;
};
