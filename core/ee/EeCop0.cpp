/*
 * Turns TLB entries into VTLB page mappings and back, and holds the COP0 tests that depend on
 * cycle, DMAC and counter-mode state. An entry's registers are reduced to a mask, a virtual base
 * and two physical bases, and each valid half is then mapped page by page. Unmapping walks the
 * same fields, so it has to run while the entry still holds the values it was mapped with.
 */
#include "core/ee/EeCop0.h"

#include "Utilities/Console.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

namespace
{

const u32 dmacStatAddress = 0x1000e010;
const u32 dmacPcrAddress = 0x1000e020;
const u32 dmacChannelBits = 0x3ff;

const u32 pageWords = vtlbPageSize / 4;

// Walks the pages of one half of an entry: k counts every page of the half, p is the virtual
// page number. Pages that do not line up with the entry's base under its mask are skipped,
// which happens only for an entry whose mask has holes.
template <typename Fn> void forEachPageOfHalf(const EeTlbEntry& entry, int half, Fn fn)
{
    // With Mask 3, half 0 covers pages base to base + 3 and half 1 covers base + 4 to base + 7; m
    // leaves out the low three bits, in which these eight pages differ.
    const u32 base = entry.VPN2 >> vtlbPageShift;
    const u32 m = (~entry.Mask & 0x7ffff) << 1;
    const u32 first = base + static_cast<u32>(half) * (entry.Mask + 1);
    for (u32 k = 0; k <= entry.Mask; ++k) {
        const u32 p = first + k;
        if ((p & m) == (base & m)) fn(p, k);
    }
}

u32 entryLo(const EeTlbEntry& entry, int half)
{
    return half ? entry.EntryLo1 : entry.EntryLo0;
}

u32 pfn(const EeTlbEntry& entry, int half)
{
    return half ? entry.PFN1 : entry.PFN0;
}

void unmapHalf(const EeTlbEntry& entry, int half)
{
    if (!(entryLo(entry, half) & eeEntryLoValid)) return;
    forEachPageOfHalf(entry, half, [](u32 p, u32) {
        vtlbMapToUnmapped(p << vtlbPageShift, vtlbPageSize);
        eeCpu->ClearRange(p << vtlbPageShift, pageWords);
    });
}

void mapHalf(const EeTlbEntry& entry, int half)
{
    if (!(entryLo(entry, half) & eeEntryLoValid)) return;
    const u32 physical = pfn(entry, half);
    forEachPageOfHalf(entry, half, [physical](u32 p, u32 k) {
        // k advances over skipped pages too, so each mapped page keeps its own offset from the
        // physical base.
        vtlbMapVirtual(physical + k * vtlbPageSize, p << vtlbPageShift, vtlbPageSize);
        eeCpu->ClearRange(p << vtlbPageShift, pageWords);
    });
}

bool unsupportedPerfEvent(u32 event)
{
    return event >= 7 && event <= 10;
}

} // namespace

void eeTlbUnmapEntry(int i)
{
    const EeTlbEntry& entry = eeTlb[i];
    if (entry.isScratchpad) {
        vtlbMapToUnmapped(entry.VPN2, eeScratchpadSize);
        // Elsewhere than at its own address the entry also mapped its valid halves over the
        // scratchpad, and code may have been translated from them.
        if (entry.VPN2 == eeScratchpadVirtual) return;
    }
    unmapHalf(entry, 0);
    unmapHalf(entry, 1);
}

void eeTlbMapEntry(int i)
{
    const EeTlbEntry& entry = eeTlb[i];
    // The scratchpad goes in first, so that valid halves mapped afterwards lie over it.
    if (entry.isScratchpad) vtlbMapScratchpad(entry.VPN2, eeMemoryArea(eeAreaScratchpad));
    if (entry.VPN2 == eeScratchpadVirtual) return;
    mapHalf(entry, 0);
    mapHalf(entry, 1);
}

// Does not remove the old mapping: eeTlbUnmapEntry must come first, because the fields it needs
// are overwritten here.
void eeTlbWriteEntry(int i)
{
    const EeCop0Named& c = cpuRegs.cop0.n;
    EeTlbEntry& entry = eeTlb[i];
    entry.PageMask = c.PageMask;
    entry.EntryHi = c.EntryHi;
    entry.EntryLo0 = c.EntryLo0;
    entry.EntryLo1 = c.EntryLo1;
    eeTlbDeriveMapping(entry);
    entry.nMask = ~entry.Mask & 0xfff;
    entry.G = c.EntryLo0 & c.EntryLo1 & 1;
    entry.ASID = c.EntryHi & 0xfff;
    eeTlbMapEntry(i);
}

void eeTlbDeriveMapping(EeTlbEntry& entry)
{
    entry.Mask = (entry.PageMask >> 13) & 0xfff;
    entry.VPN2 = entry.EntryHi & (~entry.Mask << 13);
    // The PFN fields hold byte addresses. With Mask 3, an EntryLo0 of 0x1047 keeps 0x1000 and
    // becomes 0x40000; the shift also pushes the scratchpad flag out of the word.
    entry.PFN0 = ((~entry.Mask << 6) & entry.EntryLo0) << 6;
    entry.PFN1 = ((~entry.Mask << 6) & entry.EntryLo1) << 6;
    entry.isScratchpad = entry.EntryLo0 & eeEntryLoScratchpad;
}

void cop0RescheduleSoon()
{
    // The signed difference survives wraparound of the cycle counter. At cycle 100 a deadline of
    // 500 becomes 104, while one of 103, or one already past, stays.
    if (static_cast<s32>(eeEventDeadline - cpuRegs.cycle) > 4) eeEventDeadline = cpuRegs.cycle + 4;
}

void cop0WriteStatus(u32 value)
{
    cpuRegs.cop0.n.Status = value;
    cop0RescheduleSoon();
}

bool cop0Cpcond0()
{
    const u32 pcr = *eeHwRegWord(dmacPcrAddress);
    const u32 stat = *eeHwRegWord(dmacStatAddress);
    // Unselected channels count as done. PCR 3 with STAT 1 gives 0x3fc | 1 = 0x3fd, so the result
    // is false until channel 1's bit is set; with no channel selected it is true.
    return ((~pcr & dmacChannelBits) | (stat & dmacChannelBits)) == dmacChannelBits;
}

void perfCheckModes()
{
    const u32 event0 = (cpuRegs.pccr >> 5) & 0x1f;
    const u32 event1 = (cpuRegs.pccr >> 15) & 0x1f;
    if (unsupportedPerfEvent(event0))
        MainConsole.WriteWarning("PERF/PCR0 Unsupported Update Event Mode = 0x%x", event0);
    if (unsupportedPerfEvent(event1))
        MainConsole.WriteWarning("PERF/PCR1 Unsupported Update Event Mode = 0x%x", event1);
}
