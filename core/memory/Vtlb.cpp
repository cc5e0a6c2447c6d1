/*
 * Builds the tables behind guest memory accesses in two stages: the physical mappers fill
 * vtlbPhysicalMap with host addresses or handler ids, and vtlbMapVirtual copies those entries,
 * rebased, into the table that loads and stores index. A later physical change therefore reaches
 * the guest only once its virtual range is mapped again. The lookup table must be allocated first;
 * vtlbInit then registers the base handler sets and resets both maps, so other handlers have to be
 * registered and mapped after it. Unmapped pages lead to sets that log the miss and carry on.
 */
#include "core/memory/Vtlb.h"

#include <algorithm>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "core/ee/R5900Exceptions.h"
#include "Utilities/ScopedAlloc.h"

u32* vtlbVirtualMap = nullptr;
u32 vtlbPhysicalMap[vtlbPhysicalPageCount];
void* vtlbHandlers[vtlbWidthCount][2][vtlbHandlerIdCount];

int vtlbUnmappedVirtualLowerId = 0;
int vtlbUnmappedVirtualUpperId = 1;
int vtlbUnmappedPhysicalLowerId = 2;
int vtlbUnmappedPhysicalUpperId = 3;
int vtlbDefaultPhysicalId = 4;

u32 vtlbUnmappedVirtualLogCount = 0;

namespace
{

int nextHandlerId = 0;

const u32 pageOffsetMask = vtlbPageSize - 1;
const u32 physicalPageMask = vtlbPhysicalPageCount - 1;

// Pages touched by a range of size bytes, with a partial last page counted whole; computed
// wide so that sizes near 4 GB do not wrap.
u32 pagesCovering(u32 size)
{
    // Adding 0xfff before the shift rounds up: size 0x1001 gives 0x2000 >> 12 = 2 pages, and size
    // 0 gives none.
    return static_cast<u32>((static_cast<u64>(size) + pageOffsetMask) >> vtlbPageShift);
}

// Wraps within the 512 MB physical space, so that no range can index past the table.
u32& physicalEntry(u32 physicalAddress)
{
    return vtlbPhysicalMap[(physicalAddress >> vtlbPageShift) & physicalPageMask];
}

u32& virtualEntry(u32 virtualAddress)
{
    // Needs no mask, unlike physicalEntry: a 32-bit address shifted right by 12 is at most
    // 0xfffff, the table's last index.
    return vtlbVirtualMap[virtualAddress >> vtlbPageShift];
}

// --- default handlers: reads give 0 or leave the destination, writes do nothing ---------

u32 VTLB_CALL defaultRead(u32)
{
    return 0;
}
void VTLB_CALL defaultRead64(u32, u64*) {}
void VTLB_CALL defaultRead128(u32, u128*) {}
void VTLB_CALL defaultWrite(u32, u32) {}
void VTLB_CALL defaultWrite64(u32, const u64*) {}
void VTLB_CALL defaultWrite128(u32, const u128*) {}

// --- unmapped space: report the miss on the console, raise nothing -----------------------

enum class MissKind { virtualSpace, physicalSpace };

// The upper-half sets receive the address with bit 31 cleared by the handler mark.
template <MissKind kind, bool upper> void reportMiss(u32 address, bool onWrite)
{
    // Only virtual misses count towards the limit; physical ones are reported every time.
    if (kind == MissKind::virtualSpace) {
        if (vtlbUnmappedVirtualLogCount >= vtlbUnmappedVirtualLogLimit) return;
        ++vtlbUnmappedVirtualLogCount;
    }
    // An upper-half miss at 0x80001234 arrives as 0x1234 and gets bit 31 back here. The exception
    // object only supplies the message text and is not thrown.
    const R5900Exception::TLBMiss miss(upper ? address | vtlbHandlerMark : address, onWrite);
    MainConsole.WriteError(L"%s", miss.MessageWithPc().wc_str());
}

template <MissKind kind, bool upper> u32 VTLB_CALL missRead(u32 address)
{
    reportMiss<kind, upper>(address, false);
    return 0;
}
template <MissKind kind, bool upper> void VTLB_CALL missRead64(u32 address, u64*)
{
    reportMiss<kind, upper>(address, false);
}
template <MissKind kind, bool upper> void VTLB_CALL missRead128(u32 address, u128*)
{
    reportMiss<kind, upper>(address, false);
}
template <MissKind kind, bool upper> void VTLB_CALL missWrite(u32 address, u32)
{
    reportMiss<kind, upper>(address, true);
}
template <MissKind kind, bool upper> void VTLB_CALL missWrite64(u32 address, const u64*)
{
    reportMiss<kind, upper>(address, true);
}
template <MissKind kind, bool upper> void VTLB_CALL missWrite128(u32 address, const u128*)
{
    reportMiss<kind, upper>(address, true);
}

// The space and the half are template arguments because a handler is given no more than the
// address, so each set needs its own functions to know which miss it reports.
template <MissKind kind, bool upper> int registerMissSet()
{
    return vtlbRegisterHandler(missRead<kind, upper>, missRead<kind, upper>, missRead<kind, upper>,
                               missRead64<kind, upper>, missRead128<kind, upper>, missWrite<kind, upper>,
                               missWrite<kind, upper>, missWrite<kind, upper>, missWrite64<kind, upper>,
                               missWrite128<kind, upper>);
}

// Fn is deduced from both pointers, so a handler and a fallback of different forms do not compile.
// This is the last type check: the access code casts the void* back by width and direction alone.
template <typename Fn> void setSlot(VtlbWidth width, VtlbDirection dir, int id, Fn* fn, Fn* fallback)
{
    vtlbHandlers[width][dir][id] = reinterpret_cast<void*>(fn ? fn : fallback);
}

} // namespace

void vtlbAllocLookupTable()
{
    // A second call keeps the table and its mappings. The entries of a new one are set by
    // vtlbInit.
    if (vtlbVirtualMap) return;
    const size_t bytes = vtlbVirtualPageCount * sizeof(u32);
    vtlbVirtualMap = static_cast<u32*>(alignedMalloc(bytes, 16));
    if (!vtlbVirtualMap)
        throw Exception::OutOfMemory(L"VTLB Virtual Address Translation LUT")
            .SetDiagnosticText(wxString::Format(L"(%u megs)", static_cast<unsigned>(bytes >> 20)));
}

void vtlbFreeLookupTable()
{
    alignedFree(vtlbVirtualMap);
    // Lets vtlbAllocLookupTable allocate again, and makes the peek functions answer null and -1
    // instead of reading freed memory.
    vtlbVirtualMap = nullptr;
}

void vtlbInit()
{
    // Ids restart before anything registers, so the base sets get 0 to 4 in the order below.
    // Registration has to precede the mapping calls: vtlbMapHandler refuses ids not yet handed
    // out, and vtlbMapToUnmapped writes the ids just stored.
    nextHandlerId = 0;
    std::fill(&vtlbHandlers[0][0][0], &vtlbHandlers[0][0][0] + sizeof(vtlbHandlers) / sizeof(void*), nullptr);

    vtlbUnmappedVirtualLowerId = registerMissSet<MissKind::virtualSpace, false>();
    vtlbUnmappedVirtualUpperId = registerMissSet<MissKind::virtualSpace, true>();
    vtlbUnmappedPhysicalLowerId = registerMissSet<MissKind::physicalSpace, false>();
    vtlbUnmappedPhysicalUpperId = registerMissSet<MissKind::physicalSpace, true>();
    vtlbDefaultPhysicalId = vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);

    vtlbMapHandler(0, vtlbDefaultPhysicalId, vtlbPhysicalSize);
    vtlbMapToUnmapped(0, 0);
}

// Ids count up and are not given back before the next vtlbInit. Once all 128 are taken, the result
// stays at 127, which keeps the index inside vtlbHandlers but makes a further registration replace
// that set.
int vtlbNewHandler()
{
    // The memory map registers a few dozen sets; ids must fit the entry's low 7 bits.
    if (!pxAssertMsg(nextHandlerId < vtlbHandlerIdCount, "VTLB handler ids are used up"))
        return vtlbHandlerIdCount - 1;
    return nextHandlerId++;
}

int vtlbRegisterHandler(VtlbReadFn* read8, VtlbReadFn* read16, VtlbReadFn* read32, VtlbRead64Fn* read64,
                        VtlbRead128Fn* read128, VtlbWriteFn* write8, VtlbWriteFn* write16,
                        VtlbWriteFn* write32, VtlbWrite64Fn* write64, VtlbWrite128Fn* write128)
{
    const int id = vtlbNewHandler();
    setSlot(vtlbWidth8, vtlbDirRead, id, read8, defaultRead);
    setSlot(vtlbWidth16, vtlbDirRead, id, read16, defaultRead);
    setSlot(vtlbWidth32, vtlbDirRead, id, read32, defaultRead);
    setSlot(vtlbWidth64, vtlbDirRead, id, read64, defaultRead64);
    setSlot(vtlbWidth128, vtlbDirRead, id, read128, defaultRead128);
    setSlot(vtlbWidth8, vtlbDirWrite, id, write8, defaultWrite);
    setSlot(vtlbWidth16, vtlbDirWrite, id, write16, defaultWrite);
    setSlot(vtlbWidth32, vtlbDirWrite, id, write32, defaultWrite);
    setSlot(vtlbWidth64, vtlbDirWrite, id, write64, defaultWrite64);
    setSlot(vtlbWidth128, vtlbDirWrite, id, write128, defaultWrite128);
    return id;
}

// The entry holds just the mark and the id; vtlbMapVirtual adds the page address when it copies
// the entry.
void vtlbMapHandler(u32 physicalStart, int id, u32 size)
{
    pxAssertMsg(size != 0 && ((physicalStart | size) & pageOffsetMask) == 0,
                "physical mappings take whole, non-empty pages");
    if (!pxAssertMsg(id >= 0 && id < nextHandlerId, "mapping a handler id that was never registered")) return;
    // One lap of the table is enough: physicalEntry wraps, so more pages would only rewrite the
    // same entries.
    const u32 pages = std::min(pagesCovering(size), vtlbPhysicalPageCount);
    for (u32 page = 0; page < pages; ++page)
        physicalEntry(physicalStart + (page << vtlbPageShift)) = vtlbHandlerMark | static_cast<u32>(id);
}

void vtlbMapBlock(u32 physicalStart, u32 size, void* hostBase, u32 mirrorSize)
{
    if (mirrorSize == 0) mirrorSize = size;
    pxAssertMsg(size != 0 && ((physicalStart | size | mirrorSize) & pageOffsetMask) == 0,
                "physical mappings take whole, non-empty pages");
    const uptr host = reinterpret_cast<uptr>(hostBase);
    const u32 pages = std::min(pagesCovering(size), vtlbPhysicalPageCount);
    // With size 0x5000 and mirrorSize 0x2000, five pages get the host offsets 0, 0x1000, 0,
    // 0x1000, 0. The minimum of 1 keeps the divisor in the loop from being zero.
    const u32 mirrorPages = std::max(pagesCovering(mirrorSize), 1u);
    // Only host pages that get mapped count, so a mirrorSize beyond the range does not matter. An
    // entry with bit 31 set would be taken for a handler.
    pxAssertMsg(host + static_cast<u64>(std::min(mirrorPages, pages)) * vtlbPageSize <= vtlbHandlerMark,
                "direct pages must lie below host address 0x80000000");
    // Copies repeat the block from its start; the range's end cuts off the last one.
    for (u32 page = 0; page < pages; ++page)
        physicalEntry(physicalStart + (page << vtlbPageShift)) =
            static_cast<u32>(host) + ((page % mirrorPages) << vtlbPageShift);
}

void vtlbMapVirtual(u32 physical, u32 virtualStart, u32 size)
{
    pxAssertMsg(((physical | virtualStart) & pageOffsetMask) == 0, "virtual mappings start on a page");
    physical &= ~pageOffsetMask;
    virtualStart &= ~pageOffsetMask;
    // Subtracting first makes size 0 wrap to 0xffffffff, which gives 0xfffff + 1 = 0x100000 pages;
    // size 0x1001 gives 2.
    const u32 pages = ((size - 1) >> vtlbPageShift) + 1; // size 0: the whole 4 GB
    for (u32 page = 0; page < pages; ++page) {
        u32 entry;
        // The physical table ends at 512 MB, so higher addresses get an unmapped set, chosen by
        // bit 31 because the handler mark hides that bit from the handler.
        if (physical < vtlbPhysicalSize) {
            entry = vtlbPhysicalMap[physical >> vtlbPageShift];
            // A handler learns the physical address, not the virtual one.
            if (entry & vtlbHandlerMark) entry |= physical;
        } else {
            const int id =
                physical < vtlbHandlerMark ? vtlbUnmappedPhysicalLowerId : vtlbUnmappedPhysicalUpperId;
            entry = static_cast<u32>(id) | physical | vtlbHandlerMark;
        }
        // For host page 0x10005000 at virtual 0x00400000 the entry is 0x0fc05000, so an access to
        // 0x00400010 adds up to 0x10005010. The low 12 bits of virtualStart are zero, so a handler
        // id survives the subtraction in the low byte.
        virtualEntry(virtualStart) = entry - virtualStart;
        physical += vtlbPageSize;
        virtualStart += vtlbPageSize;
    }
}

void vtlbMapToUnmapped(u32 virtualStart, u32 size)
{
    pxAssertMsg((virtualStart & pageOffsetMask) == 0, "virtual mappings start on a page");
    virtualStart &= ~pageOffsetMask;
    const u32 pages = ((size - 1) >> vtlbPageShift) + 1; // size 0: the whole 4 GB
    for (u32 page = 0; page < pages; ++page) {
        const int id =
            virtualStart < vtlbHandlerMark ? vtlbUnmappedVirtualLowerId : vtlbUnmappedVirtualUpperId;
        // The handler receives the virtual address itself.
        virtualEntry(virtualStart) = (virtualStart | static_cast<u32>(id) | vtlbHandlerMark) - virtualStart;
        virtualStart += vtlbPageSize;
    }
}

void vtlbMapScratchpad(u32 virtualStart, void* hostBuffer)
{
    pxAssertMsg((virtualStart & pageOffsetMask) == 0, "virtual mappings start on a page");
    virtualStart &= ~pageOffsetMask;
    const u32 host = static_cast<u32>(reinterpret_cast<uptr>(hostBuffer));
    pxAssertMsg(host < vtlbHandlerMark, "direct pages must lie below host address 0x80000000");
    for (u32 page = 0; page < 4; ++page) {
        const u32 offset = page << vtlbPageShift;
        // Written without going through vtlbPhysicalMap. The difference may wrap: host 0x10000000
        // at virtual 0x70000000 gives 0xa0000000, and adding 0x70000010 comes back to 0x10000010
        // modulo 2^32.
        virtualEntry(virtualStart + offset) = (host + offset) - (virtualStart + offset);
    }
}

u8* vtlbPeekHost(u32 address)
{
    if (!vtlbVirtualMap) return nullptr;
    // The same sum as in the access functions, so both agree on the page. The data cache that
    // those consult for cacheable pages is not looked at here.
    const u32 translated = address + vtlbDetail::entryOf(address);
    if (vtlbDetail::isHandler(translated)) return nullptr;
    return reinterpret_cast<u8*>(static_cast<uptr>(translated));
}

int vtlbPeekHandlerId(u32 address)
{
    // Without a table the answer is also -1, so that value alone does not prove a direct page.
    if (!vtlbVirtualMap) return -1;
    const u32 entry = vtlbDetail::entryOf(address);
    if (!vtlbDetail::isHandler(address + entry)) return -1;
    return static_cast<int>(entry & 0xff);
}
