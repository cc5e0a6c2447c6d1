// Opening a file beneath a folder so that no part of the path leaves it: not by "..", not by an
// absolute path, not by a symbolic link.
#pragma once

#include <cstddef>

// The kernel's openat2 as the kernel takes it (how: its open_how record of size bytes).
long hostOpenat2Syscall(int dirFd, const char* path, void* how, size_t size);
using HostOpenat2Fn = long (*)(int dirFd, const char* path, void* how, size_t size);

// openat2 with RESOLVE_BENEATH through the given entry; the descriptor, or -1 with errno set
// (ENOSYS where the kernel has no openat2).
long hostOpenBeneath(int dirFd, const char* path, int flags, unsigned mode, HostOpenat2Fn openat2);
