#include "FileModesEnforced.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Pid 0: the calling thread; capabilities belong to each thread on their own.
__user_cap_header_struct header()
{
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

const unsigned ignoredModes = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_FOWNER);
} // namespace

ScopedFileModesEnforced::ScopedFileModesEnforced()
{
    __user_cap_header_struct head = header();
    if (syscall(SYS_capget, &head, m_saved) != 0) return;
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
        reduced[i] = m_saved[i];
    reduced[0].effective &= ~ignoredModes;
    head = header();
    m_ok = syscall(SYS_capset, &head, reduced) == 0;
}

ScopedFileModesEnforced::~ScopedFileModesEnforced()
{
    if (!m_ok) return;
    // The permitted set was kept, so the effective bits may be raised again.
    __user_cap_header_struct head = header();
    syscall(SYS_capset, &head, m_saved);
}
