// Translation of every EE load and store: one 32-bit entry per 4 KB page of the 4 GB
// virtual space, either "host minus virtual" (a direct page) or a handler mark with the
// handler's id in its low byte. Bit 31 of (address + entry) tells them apart, which holds
// only because guest memory lives at host addresses below 0x80000000.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/base/VtlbCall.h"
#include "core/memory/EeDataCache.h"
#include "core/memory/EeMemory.h"

static const u32 vtlbPageShift = 12;
static const u32 vtlbPageSize = 0x1000;
static const u32 vtlbVirtualPageCount = 0x100000; // 4 GB
static const u32 vtlbPhysicalPageCount = 0x20000; // 512 MB
static const u32 vtlbPhysicalSize = 0x20000000;
static const u32 vtlbHandlerMark = 0x80000000;
static const int vtlbHandlerIdCount = 128;

enum VtlbWidth : int {
    vtlbWidth8 = 0,
    vtlbWidth16,
    vtlbWidth32,
    vtlbWidth64,
    vtlbWidth128,
    vtlbWidthCount,
};

enum VtlbDirection : int {
    vtlbDirRead = 0,
    vtlbDirWrite,
};

// One entry per virtual page; null until vtlbAllocLookupTable.
extern u32* vtlbVirtualMap;
// Direct entries hold the host address of the page itself; handler entries 0x80000000 | id.
extern u32 vtlbPhysicalMap[vtlbPhysicalPageCount];
// [width][direction][id]; each slot of a registered id holds a function of the form its width
// and direction name (never null); slots of ids not registered since vtlbInit are null.
extern void* vtlbHandlers[vtlbWidthCount][2][vtlbHandlerIdCount];

// The base handler sets that vtlbInit registers first (ids 0 to 4).
extern int vtlbUnmappedVirtualLowerId;
extern int vtlbUnmappedVirtualUpperId;
extern int vtlbUnmappedPhysicalLowerId;
extern int vtlbUnmappedPhysicalUpperId;
extern int vtlbDefaultPhysicalId;

// TLB-miss lines written so far by the unmapped-virtual sets, which stop at 50: a guest that
// runs wild through unmapped space would otherwise drown the log.
extern u32 vtlbUnmappedVirtualLogCount;
static const u32 vtlbUnmappedVirtualLogLimit = 50;

// Throws Exception::OutOfMemory when the 4 MB table cannot be allocated.
void vtlbAllocLookupTable();
void vtlbFreeLookupTable();

// Forgets every handler and mapping: ids 0-4 are the base sets again, every physical page is
// the default set and every virtual page is unmapped. Needs the lookup table.
void vtlbInit();

int vtlbNewHandler();
// Null slots get the default handler of their form (reads 0 or leave the destination,
// writes do nothing).
int vtlbRegisterHandler(VtlbReadFn* read8, VtlbReadFn* read16, VtlbReadFn* read32, VtlbRead64Fn* read64,
                        VtlbRead128Fn* read128, VtlbWriteFn* write8, VtlbWriteFn* write16,
                        VtlbWriteFn* write32, VtlbWrite64Fn* write64, VtlbWrite128Fn* write128);

// The physical mappers take page-aligned, non-empty ranges (anything else is reported as a
// failed assertion; a partial page is then mapped whole, size 0 maps nothing). They never
// write outside the range, and a range that runs past the end of the 512 MB physical space
// wraps around to its start.
void vtlbMapHandler(u32 physicalStart, int id, u32 size);
// mirrorSize 0 means size; a smaller one repeats the host block across the range, the last
// copy cut off at the range's end.
void vtlbMapBlock(u32 physicalStart, u32 size, void* hostBase, u32 mirrorSize = 0);

// The virtual mappers cover ((size - 1) >> 12) + 1 pages, so size 0 means the whole 4 GB.
// Entries are copies of the physical map as it is now.
void vtlbMapVirtual(u32 physical, u32 virtualStart, u32 size);
void vtlbMapToUnmapped(u32 virtualStart, u32 size);
// Exactly 16 KB.
void vtlbMapScratchpad(u32 virtualStart, void* hostBuffer);

// Side-effect-free inspection for debuggers and tests: the host byte behind a virtual
// address, or null when a handler serves its page (running the handler could change state).
u8* vtlbPeekHost(u32 address);
// The handler id serving a virtual address, or -1 for a direct page.
int vtlbPeekHandlerId(u32 address);

// --- EE virtual-address access ---------------------------------------------------------
// No alignment check and no page split: the page of the address decides, and W/8 bytes are
// touched from there. The 64/128-bit reads hand dest itself to the handler, so that a read
// that fails leaves the caller's own destination (a guest register or eeDiscardReg) as it
// was; never pass a temporary that is copied to the guest afterwards.

namespace vtlbDetail
{

inline u32 entryOf(u32 address)
{
    return vtlbVirtualMap[address >> vtlbPageShift];
}

// Handler values carry the mark. At the top of the 4 GB an unmapped page's value (address plus
// set id) carries out of 32 bits instead and lands in the first host page, which no direct page
// maps: it is a handler value too, and the handler's address comes out right modulo 2^32.
inline bool isHandler(u32 translated)
{
    return (translated & vtlbHandlerMark) != 0 || translated < vtlbPageSize;
}

template <typename Fn> inline Fn* handler(VtlbWidth width, VtlbDirection dir, u32 entry)
{
    return reinterpret_cast<Fn*>(vtlbHandlers[width][dir][entry & 0xff]);
}

// What the handler of a handler page receives.
inline u32 handlerAddress(u32 translated, u32 entry)
{
    return translated - (entry & 0xff) - vtlbHandlerMark;
}

// Direct pages that the guest has made cacheable go through the data cache when it is in use.
inline bool throughDataCache(u32 address)
{
    return eeDataCacheInUse() && eeAddressIsCached(address);
}

template <typename T> inline T dataCacheRead(u32 address)
{
    if constexpr (sizeof(T) == 1) return dcacheRead8(address);
    if constexpr (sizeof(T) == 2) return dcacheRead16(address);
    if constexpr (sizeof(T) == 4) return dcacheRead32(address);
    if constexpr (sizeof(T) == 8) return dcacheRead64(address);
}

template <typename T> inline void dataCacheWrite(u32 address, const T& value)
{
    if constexpr (sizeof(T) == 1) dcacheWrite8(address, value);
    if constexpr (sizeof(T) == 2) dcacheWrite16(address, value);
    if constexpr (sizeof(T) == 4) dcacheWrite32(address, value);
    if constexpr (sizeof(T) == 8) dcacheWrite64(address, value);
    if constexpr (sizeof(T) == 16) dcacheWrite128(address, &value);
}

template <typename T, VtlbWidth W> inline T readSmall(u32 address)
{
    const u32 entry = entryOf(address);
    const u32 t = address + entry;
    if (isHandler(t))
        return static_cast<T>(handler<VtlbReadFn>(W, vtlbDirRead, entry)(handlerAddress(t, entry)));
    if (throughDataCache(address)) return dataCacheRead<T>(address);
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uptr>(t)), sizeof(T));
    return value;
}

template <typename T, VtlbWidth W> inline void writeSmall(u32 address, T value)
{
    const u32 entry = entryOf(address);
    const u32 t = address + entry;
    if (isHandler(t)) {
        handler<VtlbWriteFn>(W, vtlbDirWrite, entry)(handlerAddress(t, entry), value);
        return;
    }
    if (eeStoreReachesReadOnly(t, sizeof(T))) return;
    if (throughDataCache(address)) {
        dataCacheWrite<T>(address, value);
        return;
    }
    std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(t)), &value, sizeof(T));
}

template <typename T, typename Fn, VtlbWidth W> inline void readWide(u32 address, T* dest)
{
    const u32 entry = entryOf(address);
    const u32 t = address + entry;
    if (isHandler(t)) {
        handler<Fn>(W, vtlbDirRead, entry)(handlerAddress(t, entry), dest);
        return;
    }
    if (throughDataCache(address)) {
        // 128 bits are read as two doublewords.
        u64 parts[sizeof(T) / 8];
        for (size_t i = 0; i < sizeof(T) / 8; ++i)
            parts[i] = dcacheRead64(address + static_cast<u32>(i) * 8);
        std::memcpy(dest, parts, sizeof(T));
        return;
    }
    std::memcpy(dest, reinterpret_cast<const void*>(static_cast<uptr>(t)), sizeof(T));
}

template <typename T, typename Fn, VtlbWidth W> inline void writeWide(u32 address, const T* src)
{
    const u32 entry = entryOf(address);
    const u32 t = address + entry;
    if (isHandler(t)) {
        handler<Fn>(W, vtlbDirWrite, entry)(handlerAddress(t, entry), src);
        return;
    }
    if (eeStoreReachesReadOnly(t, sizeof(T))) return;
    if (throughDataCache(address)) {
        dataCacheWrite<T>(address, *src);
        return;
    }
    std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(t)), src, sizeof(T));
}

} // namespace vtlbDetail

inline u8 eeRead8(u32 address)
{
    return vtlbDetail::readSmall<u8, vtlbWidth8>(address);
}
inline u16 eeRead16(u32 address)
{
    return vtlbDetail::readSmall<u16, vtlbWidth16>(address);
}
inline u32 eeRead32(u32 address)
{
    return vtlbDetail::readSmall<u32, vtlbWidth32>(address);
}
inline void eeRead64(u32 address, u64* dest)
{
    vtlbDetail::readWide<u64, VtlbRead64Fn, vtlbWidth64>(address, dest);
}
inline void eeRead128(u32 address, u128* dest)
{
    vtlbDetail::readWide<u128, VtlbRead128Fn, vtlbWidth128>(address, dest);
}

inline void eeWrite8(u32 address, u8 value)
{
    vtlbDetail::writeSmall<u8, vtlbWidth8>(address, value);
}
inline void eeWrite16(u32 address, u16 value)
{
    vtlbDetail::writeSmall<u16, vtlbWidth16>(address, value);
}
inline void eeWrite32(u32 address, u32 value)
{
    vtlbDetail::writeSmall<u32, vtlbWidth32>(address, value);
}
inline void eeWrite64(u32 address, const u64* src)
{
    vtlbDetail::writeWide<u64, VtlbWrite64Fn, vtlbWidth64>(address, src);
}
inline void eeWrite128(u32 address, const u128* src)
{
    vtlbDetail::writeWide<u128, VtlbWrite128Fn, vtlbWidth128>(address, src);
}
