// Presents the host without the given feature bits (x86Host.FeatureBits) for its lifetime;
// the host is identified first. Code generators that choose by host features then take their
// forms for older hosts.
#pragma once

#include "x86emitter/HostCpu.h"

class ScopedHostWithout
{
public:
    explicit ScopedHostWithout(u32 bits) : m_saved((x86Host.Identify(), x86Host.FeatureBits))
    {
        x86Host.FeatureBits &= ~bits;
    }
    ~ScopedHostWithout() { x86Host.FeatureBits = m_saved; }
    ScopedHostWithout(const ScopedHostWithout&) = delete;
    ScopedHostWithout& operator=(const ScopedHostWithout&) = delete;

private:
    u32 m_saved;
};
