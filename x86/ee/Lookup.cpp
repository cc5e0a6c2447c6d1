// Translated code by address: the page tables in front of the translation table, the block index,
// forgetting the translations of a changed guest range, and the checks of blocks in pages that
// the guest writes while they hold code.
#include "EeRecompiler.h"

#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"
#include "core/memory/EeMemory.h"
#include "core/memory/PageProtection.h"

// Finds the table slot for a guest address and puts the slots back to compile stubs when the guest
// code behind them changes. eeRecFillPageTables reads eeRecLut and eeRecGuardTable, so both must
// be set up before it runs. The block index and the slots work on physical addresses, and
// eeRecClearRange updates the two together. The manual-page routines and eeRecVerifyRamCopy all
// discard code through it. It spares the block whose slot is recCurBlockLutSlot, so a block being
// compiled does not lose its own record.
u32 eeRecLutPages[0x10000];
u32 eeRecPhysOffset[0x10000];
RecBlockIndex eeRecBlockIndex;
u32* eeRecGuardTable;
u16 eeRecManualExecCount[8192];
// Indexed by physical address over 4096, modulo 8192, which gives one counter per 4 KB page of 32
// MB.
u8 eeRecManualClearCount[8192];

namespace
{

// Slots are 32 bits wide, so a stub must lie at an address that fits in them.
u32 stubValue(const u8* stub)
{
    return static_cast<u32>(reinterpret_cast<uptr>(stub));
}

// Stores the table address less the segment base, so adding the whole pc gives the slot. With base
// 0x80000000, pc 0x80001000 lands at table + 0x1000. Sums wrap in 32 bits on purpose.
void setPageRun(u32 segmentBase, u32 pages, u8* table, u32 physOffset)
{
    const u32 first = segmentBase >> 16;
    for (u32 p = first; p < first + pages; ++p) {
        eeRecLutPages[p] = static_cast<u32>(reinterpret_cast<uptr>(table)) - segmentBase;
        eeRecPhysOffset[p] = physOffset;
    }
}

// The table entry of a physical address of RAM, ROM or ROM1; null for any other.
u32* lutEntryForPhys(u32 phys)
{
    if (!eeRecLut || !eeRecLut->GetPtr()) return nullptr;
    u8* const base = eeRecLut->GetPtr();
    if (phys < eeRecRamBytes) return reinterpret_cast<u32*>(base + phys);
    if (phys >= 0x1fc00000 && phys < 0x20000000)
        return reinterpret_cast<u32*>(base + eeRecLutRomOffset + (phys - 0x1fc00000));
    if (phys >= 0x1e000000 && phys < 0x1e040000)
        return reinterpret_cast<u32*>(base + eeRecLutRom1Offset + (phys - 0x1e000000));
    return nullptr;
}

u32 blockEnd(const RecBlockEntry& e)
{
    return e.startPc + 4 * e.size;
}

void emms()
{
    asm volatile("emms");
}

} // namespace

// A page without a table holds the guard address less its own base, so adding the base back gives
// exactly the guard.
bool eeRecPageHasTable(u32 pc)
{
    return eeRecLutPages[pc >> 16] + (pc & 0xffff0000) != static_cast<u32>(reinterpret_cast<uptr>(eeRecGuardTable));
}

void eeRecFillPageTables()
{
    for (u32 p = 0; p < 0x10000; ++p) {
        eeRecLutPages[p] = static_cast<u32>(reinterpret_cast<uptr>(eeRecGuardTable)) - (p << 16);
        eeRecPhysOffset[p] = 0;
    }
    u8* const ram = eeRecLut->GetPtr();
    u8* const rom = ram + eeRecLutRomOffset;
    u8* const rom1 = ram + eeRecLutRom1Offset;
    for (u32 s : {0x00000000u, 0x20000000u, 0x30000000u, 0x80000000u, 0xa0000000u, 0xb0000000u, 0xc0000000u,
                  0xd0000000u})
        setPageRun(s, 512, ram, 0u - s);
    const u32 romBases[3] = {0x1fc00000, 0x9fc00000, 0xbfc00000};
    const u32 rom1Bases[3] = {0x1e000000, 0x9e000000, 0xbe000000};
    // Added to a pc modulo 2^32, these give the physical address: 0xbfc00000 + 0x60000000 wraps to
    // 0x1fc00000.
    const u32 offsets[3] = {0, 0x80000000, 0x60000000};
    for (int i = 0; i < 3; ++i) {
        setPageRun(romBases[i], 64, rom, offsets[i]);
        setPageRun(rom1Bases[i], 4, rom1, offsets[i]);
    }
}

void eeRecClearRange(u32 a, u32 s)
{
    if (!eeRecGuardTable || !eeRecPageHasTable(a)) return;
    const u32 p = eeRecPhysical(a);
    // Blocks are found by their physical start, so the bound is physical too: mirrors of RAM
    // under any segment raise it alike.
    if (p >= recMaxCompiledPc) return;
    // Translated code may call this while its MMX registers are in use.
    emms();
    // The size s counts words, not bytes, and e is the first address past the range.
    const u32 e = p + 4 * s;
    RecBlockIndex& index = eeRecBlockIndex;
    int k = index.Find(e - 4);
    if (k < 0) return;

    u32 lowest = 0xffffffff;
    u32 highest = 0;
    // Start of the record after the found one, read before removals shift the indices; it later
    // caps the refill so that it stops short of that block's slot.
    const u32 next = k + 1 < index.Count() ? index[k + 1].startPc : 0xffffffff;
    int last = k;
    for (; k >= 0; --k) {
        const RecBlockEntry& entry = index[k];
        if (entry.startPc >= e) {
            // Only the first record can lie past the range: the index found nothing below it.
            last = k - 1;
            continue;
        }
        const u32 x = blockEnd(entry);
        // The current block keeps its record. RemoveRange takes one contiguous run, so the records
        // above it go now and a new run starts below it.
        if (recCurBlockLutSlot && lutEntryForPhys(entry.startPc) == recCurBlockLutSlot) {
            index.RemoveRange(k + 1, last);
            last = k - 1;
            continue;
        }
        // Any overlap drops the whole block, so the refilled span can exceed the request. Clearing
        // two words at 0x1008 with a four-word block at 0x1000 resets 0x1000 to 0x1010, four
        // slots.
        if (x > p) {
            if (entry.startPc < lowest) lowest = entry.startPc;
            if (x > highest) highest = x;
            if (u32* slot = lutEntryForPhys(entry.startPc)) *slot = stubValue(eeRecStubCompileInBlock);
            continue;
        }
        if (x > lowest) lowest = x;
        break;
    }
    index.RemoveRange(k + 1, last);
    if (highest > next) highest = next;

    for (int j = 0; j < index.Count(); ++j) {
        const RecBlockEntry& entry = index[j];
        if (recCurBlockLutSlot && lutEntryForPhys(entry.startPc) == recCurBlockLutSlot) continue;
        const bool overlaps =
            (entry.startPc < p && p < blockEnd(entry)) || (p <= entry.startPc && entry.startPc < e);
        if (overlaps) {
            MainConsole.WriteError("Impossible block clearing failure");
            break;
        }
        if (entry.startPc >= e) break;
    }

    if (highest > lowest) {
        u32* const first = lutEntryForPhys(lowest);
        if (!first) return;
        for (u32 i = 0; i < (highest - lowest) / 4; ++i)
            first[i] = stubValue(eeRecStubCompile);
    }
}

// Compares the RAM under older overlapping blocks with the copy taken when they were compiled, and
// clears the range on a difference. The copy is refreshed last, since doing it earlier would hide
// the change.
void eeRecVerifyRamCopy(u32 startPc, u32 physStart, u32 physEnd)
{
    const u8* const ram = eeMemoryArea(eeAreaMainRam);
    u8* const copy = eeRecRamCopy->GetPtr();
    RecBlockIndex& index = eeRecBlockIndex;
    for (int k = index.Find(physEnd - 4); k >= 0; --k) {
        const RecBlockEntry& entry = index[k];
        if (&entry == recCurBlock || entry.startPc >= physEnd) continue;
        if (blockEnd(entry) <= physStart) break;
        if (blockEnd(entry) > eeRecRamBytes) continue;
        if (std::memcmp(ram + entry.startPc, copy + entry.startPc, 4 * entry.size) != 0) {
            eeRecClearRange(startPc, (physEnd - physStart) / 4);
            const int again = index.Find(physStart);
            // The clearing may have removed records and moved this one, so the pointer is looked
            // up again.
            recCurBlock = &index[again];
            break;
        }
    }
    std::memcpy(copy + physStart, ram + physStart, recCompilePc - startPc);
}

void EEREC_FASTCALL eeRecManualDiscard(u32 physStart, u32 words)
{
    if (consoleLogEeRecPerf.IsActive())
        consoleLogEeRecPerf.WriteLnf(Color_StrongGray, "Clearing Manual Block @ 0x%08X  [size=%d]", physStart,
                              static_cast<int>(words * 4));
    eeRecClearRange(physStart, words);
}

// Unlike eeRecManualDiscard, this drops the translations of the whole 4 KB page, 1024 words,
// before ramPageProtect is called on it.
void EEREC_FASTCALL eeRecManualReset(u32 physStart, u32)
{
    eeRecClearRange(physStart & 0xfffff000, 1024);
    const u32 page = (physStart >> 12) & 8191;
    ++eeRecManualClearCount[page];
    ramPageProtect(physStart);
}
