// The virtual machine's guest memories as one object: the EE, IOP and VU blocks, reserved at
// their preferred host addresses, committed before each resume, reset with the VM, decommitted
// when the VM shuts down and released at exit, always in that block order.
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
    virtual ~VmMemoryReserves() = default;

    virtual void ReserveAll()
    {
        pageFaultCreateSource();
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_StrongBlue, "Mapping host memory for virtual systems...");
        ScopedConsoleIndent indent;
        m_ee.Reserve(eeMemoryHostBase);
        m_iop.Reserve(iopMemoryHostBase);
        m_vu.Reserve();
    }

    virtual void CommitAll()
    {
        vtlbAllocLookupTable();
        if (m_ee.IsCommitted() && m_iop.IsCommitted() && m_vu.IsCommitted()) return;
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_StrongBlue, "Allocating host memory for virtual systems...");
        ScopedConsoleIndent indent;
        m_ee.Commit();
        m_iop.Commit();
        m_vu.Commit();
    }

    // The EE block's reset rebuilds the EE memory map and loads the BIOS.
    virtual void ResetAll()
    {
        CommitAll();
        if (diagConsoleEnabled)
            DiagConsole.WriteLineColored(Color_StrongBlue, "Resetting host memory for virtual systems...");
        ScopedConsoleIndent indent;
        m_ee.Reset();
        m_iop.Reset();
        m_vu.Reset();
    }

    virtual void DecommitAll()
    {
        if (!m_ee.IsCommitted() && !m_iop.IsCommitted() && !m_vu.IsCommitted()) return;
        MainConsole.WriteLineColored(Color_Blue, "Decommitting host memory for virtual systems...");
        ScopedConsoleIndent indent;
        m_ee.Decommit();
        m_iop.Decommit();
        m_vu.Decommit();
        vtlbFreeLookupTable();
    }

    virtual void ReleaseAll()
    {
        DecommitAll();
        MainConsole.WriteLineColored(Color_Blue, "Releasing host memory maps for virtual systems...");
        ScopedConsoleIndent indent;
        vtlbFreeLookupTable();
        m_ee.Decommit();
        m_iop.Decommit();
        m_vu.Decommit();
        delete PageFaultSource;
        PageFaultSource = nullptr;
    }

    EeMainMemoryBlock& Ee() { return m_ee; }
    IopMainMemoryBlock& Iop() { return m_iop; }
    VuOnChipMemoryReserve& Vu() { return m_vu; }

private:
    // Destroyed in reverse order: VU, IOP, EE.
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
