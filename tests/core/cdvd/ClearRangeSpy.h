// The IOP provider's ClearRange calls, recorded while a spy is installed: the disc controllers
// tell it which words of IOP RAM their DMA wrote.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/iop/IopCore.h"

namespace DiscTest
{

struct Clear {
    u32 address, words;
    bool operator==(const Clear& o) const { return address == o.address && words == o.words; }
};
inline std::vector<Clear> clears;

// Installs a copy of the active provider whose ClearRange records into clears; Remove puts the
// provider back.
class ClearRangeSpy
{
public:
    void Install()
    {
        m_saved = iopCpu;
        m_spy = *iopCpu;
        m_spy.ClearRange = [](u32 a, u32 n) { clears.push_back({a, n}); };
        iopCpu = &m_spy;
        clears.clear();
    }
    void Remove() { iopCpu = m_saved; }

private:
    const IopCpuProvider* m_saved = nullptr;
    IopCpuProvider m_spy;
};

} // namespace DiscTest
