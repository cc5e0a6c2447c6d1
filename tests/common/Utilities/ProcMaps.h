// What the kernel says about the calling process's mappings, for the tests of the reserves.
#pragma once

#include <cstdio>
#include <string>

#include <sys/mman.h>

#include "Utilities/Dependencies.h"

// The protection of the mapping that holds the address, as /proc/self/maps writes it
// ("rw-p", "---p", ...); empty when nothing is mapped there.
inline std::string protectionAt(const void* address)
{
    const unsigned long wanted = reinterpret_cast<uptr>(address);
    std::string found;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (found.empty() && std::fgets(line, sizeof(line), maps)) {
            unsigned long start, end;
            char perms[8];
            if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3 && start <= wanted && wanted < end)
                found = perms;
        }
        std::fclose(maps);
    }
    return found;
}

inline void* atAddress(uptr address)
{
    return reinterpret_cast<void*>(address);
}

// A mapping the test places itself, to take an address before a reserve wants it.
class TestMapping
{
public:
    TestMapping(uptr address, u32 bytes, int protection = PROT_READ) : m_bytes(bytes)
    {
        void* got = mmap(atAddress(address), bytes, protection,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        m_base = got == atAddress(address) ? got : nullptr;
        if (got != MAP_FAILED && got != atAddress(address)) munmap(got, bytes);
    }
    ~TestMapping()
    {
        if (m_base) munmap(m_base, m_bytes);
    }
    TestMapping(const TestMapping&) = delete;
    TestMapping& operator=(const TestMapping&) = delete;

    bool IsMapped() const { return m_base != nullptr; }

private:
    void* m_base;
    u32 m_bytes;
};
