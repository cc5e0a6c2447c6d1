// The POSIX side of the address-space reserves: mmap, mprotect, madvise and munmap.
#include "Utilities/VirtualMemory.h"

#include <cerrno>
#include <cstring>

#include <sys/mman.h>

#include "Utilities/Console.h"

int PageAccess::ToPosix() const
{
    if (!m_read) return PROT_NONE;
    return PROT_READ | (m_write ? PROT_WRITE : 0) | (m_exec ? PROT_EXEC : 0);
}

void* hostReservePages(void* base, u32 bytes)
{
    // MAP_NORESERVE: the range costs no commit charge until its pages are touched.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (base ? MAP_FIXED_NOREPLACE : 0);
    void* range = mmap(base, bytes, PROT_NONE, flags, -1, 0);
    if (range == MAP_FAILED) return nullptr;
    // Kernels before 4.17 take MAP_FIXED_NOREPLACE as a mere hint.
    if (base && range != base) {
        munmap(range, bytes);
        return nullptr;
    }
    return range;
}

bool hostDecommitPages(void* base, u32 bytes)
{
    const bool dropped = madvise(base, bytes, MADV_DONTNEED) == 0;
    return mprotect(base, bytes, PROT_NONE) == 0 && dropped;
}

void hostReleasePages(void* base, u32 bytes)
{
    munmap(base, bytes);
}

void hostZeroPages(void* base, u32 bytes)
{
    // The reserves are private anonymous mappings: a dropped page comes back filled with zeros.
    if (madvise(base, bytes, MADV_DONTNEED) != 0) std::memset(base, 0, bytes);
}

bool hostProtectPages(const PageAccess& mode, void* address, u32 bytes)
{
    if (mprotect(address, bytes, mode.ToPosix()) == 0) return true;
    const int error = errno;
    const u32 start = reinterpret_cast<uptr>(address);
    const char* reason = strerrordesc_np(error);
    if (pageFaultOnHandlerPath()) {
        FaultPathText()
            .Add("VirtualProtect failed @ 0x")
            .AddHex(start)
            .Add(" -> 0x")
            .AddHex(start + bytes)
            .Add("  (mode=")
            .Add(mode.DescribeText())
            .Add("): errno ")
            .AddDecimal(error)
            .Add(" (")
            .Add(reason ? reason : "?")
            .Add(")")
            .WriteLine();
    } else {
        MainConsole.WriteWarning("VirtualProtect failed @ 0x%08X -> 0x%08X  (mode=%s): errno %d (%s)", start,
                                 start + bytes, mode.DescribeText(), error, reason ? reason : "?");
    }
    return false;
}

void* hostAllocExecutablePage()
{
    void* page =
        mmap(nullptr, hostPageSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : page;
}

void hostFreeExecutablePage(void* page)
{
    if (page) munmap(page, hostPageSize);
}

// The reserve's pages are backed lazily by the kernel: committing only opens them to access.
// ENOMEM here means the kernel could not split the mapping or charge the commit.
int hostCommitPagesPosix(void* address, u32 bytes, const PageAccess& mode)
{
    return mprotect(address, bytes, mode.ToPosix()) == 0 ? 0 : errno;
}
