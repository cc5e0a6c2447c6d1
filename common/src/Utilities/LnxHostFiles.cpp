/*
 * Opens a path with openat2 so that the kernel refuses any resolution leading out of dirFd.
 */
#include "Utilities/HostFiles.h"

#include <cstring>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

long hostOpenat2Syscall(int dirFd, const char* path, void* how, size_t size)
{
    return syscall(SYS_openat2, dirFd, path, how, size);
}

long hostOpenBeneath(int dirFd, const char* path, int flags, unsigned mode, HostOpenat2Fn openat2)
{
    struct open_how how;
    // The kernel rejects unknown non-zero fields, so the whole structure is cleared first.
    std::memset(&how, 0, sizeof(how));
    how.flags = static_cast<unsigned long long>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH;
    return openat2(dirFd, path, &how, sizeof(how));
}
