// Tests run as root in CI, and root ignores file modes. For its scope, this takes from the calling
// thread's effective capabilities the two that let it write into any folder and change any file
// (CAP_DAC_OVERRIDE, CAP_FOWNER), so that a folder of mode 0555 refuses it as it refuses a user.
#pragma once

#include <linux/capability.h>

class ScopedFileModesEnforced
{
public:
    ScopedFileModesEnforced();
    ~ScopedFileModesEnforced();
    ScopedFileModesEnforced(const ScopedFileModesEnforced&) = delete;
    ScopedFileModesEnforced& operator=(const ScopedFileModesEnforced&) = delete;

    // False when the capabilities could not be read or changed.
    bool Ok() const { return m_ok; }

private:
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_ok = false;
};
