// COP0 moves, BC0 branches, TLB and interrupt-enable instructions. Count and the performance
// counters advance lazily, so every read or write of them first brings them up to date.
#include "Utilities/Console.h"
#include "core/ee/EeCop0.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/CopBranch.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace EeInterp
{

namespace
{

EeCop0Named& cop0()
{
    return cpuRegs.cop0.n;
}

u32 debugCode()
{
    return cpuRegs.code & 0x3ff;
}

u32 perfSelector()
{
    return cpuRegs.code & 0x3f;
}

void updateCount()
{
    const u32 elapsed = cpuRegs.cycle - lastCountCycle;
    // A read in the same cycle as the last one still sees Count move.
    cop0().Count += elapsed ? elapsed : 1;
    lastCountCycle = cpuRegs.cycle;
}

// The index field is 6 bits wide but the table has 48 entries; -1 for the 16 beyond it.
int tlbIndex(u32 reg)
{
    const int i = static_cast<int>(reg & 0x3f);
    return i < eeTlbEntryCount ? i : -1;
}

void tlbWrite(int i)
{
    if (i < 0) return;
    eeTlbUnmapEntry(i);
    eeTlbWriteEntry(i);
}

void diagTlbLine(const char* fmt)
{
    if (!diagConsoleEnabled) return;
    const EeCop0Named& c = cop0();
    DiagConsole.WriteWarning(fmt, c.Random, c.PageMask, c.EntryHi, c.EntryLo0, c.EntryLo1);
}

// EI and DI work in kernel mode, at exception level, or when EDI allows them in user mode.
bool interruptEnableAllowed()
{
    const u32 status = cop0().Status;
    return (status & (eeStatusEdi | eeStatusExl | eeStatusErl)) || (status & eeStatusKsu) == 0;
}

} // namespace

void MFC0()
{
    const u32 rt = opRt();
    const u32 rd = opRd();
    if (rd == eeCop0Count) {
        // Count advances also when the value is thrown away.
        updateCount();
        if (rt) setGpr64(rt, cop0().Count);
        return;
    }
    if (rt == 0) return;
    switch (rd) {
    case eeCop0Status:
        setGpr32(rt, cop0().Status & eeStatusReadMask);
        break;
    case eeCop0Debug:
        MainConsole.WriteLine("MFC0 Breakpoint debug Registers code = %x", debugCode());
        break;
    case eeCop0Perf:
        switch (perfSelector()) {
        case 0:
            setGpr32(rt, cpuRegs.pccr);
            break;
        case 1:
            eeUpdatePerfCounters();
            setGpr32(rt, cpuRegs.pcr0);
            break;
        case 3:
            eeUpdatePerfCounters();
            setGpr32(rt, cpuRegs.pcr1);
            break;
        default:
            break;
        }
        break;
    default:
        setGpr64(rt, cpuRegs.cop0.r[rd]);
        break;
    }
}

void MTC0()
{
    const u32 value = gprU32(opRt());
    switch (opRd()) {
    case eeCop0Count:
        cop0().Count = value;
        lastCountCycle = cpuRegs.cycle;
        break;
    case eeCop0Status:
        cop0WriteStatus(value);
        break;
    case eeCop0Debug:
        MainConsole.WriteLine("MTC0 Breakpoint debug Registers code = %x", debugCode());
        break;
    case eeCop0Perf:
        switch (perfSelector()) {
        case 0:
            // The counters run up to now under the old modes.
            eeUpdatePerfCounters();
            cpuRegs.pccr = value;
            perfCheckModes();
            break;
        case 1:
            cpuRegs.pcr0 = value;
            lastPerfCycle[0] = cpuRegs.cycle;
            break;
        case 3:
            cpuRegs.pcr1 = value;
            lastPerfCycle[1] = cpuRegs.cycle;
            break;
        default:
            break;
        }
        break;
    default:
        cpuRegs.cop0.r[opRd()] = value;
        break;
    }
}

void BC0F()
{
    branchOnCondition<NotTaken::FallThrough>(!cop0Cpcond0());
}
void BC0T()
{
    branchOnCondition<NotTaken::FallThrough>(cop0Cpcond0());
}
void BC0FL()
{
    branchOnCondition<NotTaken::SkipSlot>(!cop0Cpcond0());
}
void BC0TL()
{
    branchOnCondition<NotTaken::SkipSlot>(cop0Cpcond0());
}

void TLBR()
{
    diagTlbLine("COP0_TLBR %d:%x,%x,%x,%x\n");
    const int i = tlbIndex(cop0().Index);
    // The 16 indices beyond the table read as an empty entry.
    static const EeTlbEntry none = {};
    const EeTlbEntry& entry = i < 0 ? none : eeTlb[i];
    const u32 globalBit = (entry.EntryHi >> 12) & 1;
    cop0().PageMask = entry.PageMask;
    cop0().EntryHi = entry.EntryHi & ~(entry.PageMask | 0x1f00);
    cop0().EntryLo0 = (entry.EntryLo0 & ~1u) | globalBit;
    cop0().EntryLo1 = (entry.EntryLo1 & ~1u) | globalBit;
}
void TLBWI()
{
    tlbWrite(tlbIndex(cop0().Index));
}
void TLBWR()
{
    diagTlbLine("COP0_TLBWR %d:%x,%x,%x,%x\n");
    tlbWrite(tlbIndex(cop0().Random));
}
void TLBP()
{
    const u32 hi = cop0().EntryHi;
    for (int i = 0; i < eeTlbEntryCount; ++i) {
        const EeTlbEntry& entry = eeTlb[i];
        if (entry.VPN2 != (hi & (~entry.Mask << 13))) continue;
        if (entry.G || (entry.ASID & 0xff) == (hi & 0xff)) {
            cop0().Index = static_cast<u32>(i);
            return;
        }
    }
    cop0().Index = eeTlbProbeMiss;
}

void ERET()
{
    if (cop0().Status & eeStatusErl) {
        cpuRegs.pc = cop0().ErrorEPC;
        cop0().Status &= ~eeStatusErl;
    } else {
        cpuRegs.pc = cop0().EPC;
        cop0().Status &= ~eeStatusExl;
    }
    cop0RescheduleSoon();
}
void EI()
{
    if (!interruptEnableAllowed()) return;
    cop0().Status |= eeStatusEie;
    cop0RescheduleSoon();
}
void DI()
{
    if (!interruptEnableAllowed()) return;
    cop0().Status &= ~eeStatusEie;
}

} // namespace EeInterp
