// Stand-in for the virtual machine's guest-memory manager: the EE, IOP and VU memory blocks,
// reserved, committed and reset in that order.
#pragma once

#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuMemory.h"

class VmMemoryReserves
{
public:
    void ReserveAll()
    {
        pageFaultCreateSource();
        MainConsole.WriteLine("Mapping host memory for virtual systems...");
        m_ee.Reserve(eeMemoryHostBase);
        m_iop.Reserve(iopMemoryHostBase);
        m_vu.Reserve();
    }

    void CommitAll()
    {
        vtlbAllocLookupTable();
        if (m_ee.IsCommitted() && m_iop.IsCommitted() && m_vu.IsCommitted()) return;
        MainConsole.WriteLine("Allocating host memory for virtual systems...");
        m_ee.Commit();
        m_iop.Commit();
        m_vu.Commit();
    }

    // The EE block's reset rebuilds the EE memory map.
    void ResetAll()
    {
        CommitAll();
        MainConsole.WriteLine("Resetting host memory for virtual systems...");
        m_ee.Reset();
        m_iop.Reset();
        m_vu.Reset();
    }

    void DecommitAll()
    {
        m_ee.Decommit();
        m_iop.Decommit();
        m_vu.Decommit();
    }

    void ReleaseAll()
    {
        m_ee.Release();
        m_iop.Release();
        m_vu.Release();
    }

    EeMainMemoryBlock& Ee() { return m_ee; }
    IopMainMemoryBlock& Iop() { return m_iop; }
    VuOnChipMemoryReserve& Vu() { return m_vu; }

private:
    EeMainMemoryBlock m_ee;
    IopMainMemoryBlock m_iop;
    VuOnChipMemoryReserve m_vu;
};

// The machine's memory reserves, created on first use; the application object will own them.
inline VmMemoryReserves& sysGetVmMemory()
{
    static VmMemoryReserves reserves;
    return reserves;
}
