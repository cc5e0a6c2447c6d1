/*
 * Builds the guest's physical memory map on top of the VTLB. Small access functions, split by
 * width and direction, are registered as sets, and the ids that come back are kept in eeMapIds and
 * eeHwPageHandlerIds. The mapRows table then ties address ranges either to one of those ids or
 * straight to host memory, and the finished physical map is carried over into the virtual
 * segments. eeMemoryMapSetup runs these stages in that order, since mapping reads the ids that
 * registration stored. eeHwBindPage0F can also run later on its own, swapping two read handlers in
 * place.
 */
#include "core/memory/MemoryMap.h"

#include <cstring>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/Intc.h"
#include "core/cdvd/Bios.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/EeMemory.h"
#include "core/memory/VtlbMissHandlers.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuProviderClear.h"

// Zero-filled until registerHandlerSets runs; 0 is no marker for an unregistered set here, unlike
// the -1 used below.
EeMemoryMapIds eeMapIds;
int eeHwPageHandlerIds[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// eeMemoryMapSetup leaves this alone, so a reset of the map does not restart the cycle.
u32 eeRegion1aCounter = 0;

namespace
{

// Index of page 0x1000f000 in both eeHwPageSets and eeHwPageHandlerIds: (0x1000f000 - 0x10000000)
// / 0x1000 = 15.
const int hwPage0F = 15;
// The IntcStat choice page 0x1000f000 was last bound with; -1 before the first bind of a map.
int boundIntcWait = -1;

// --- zero set ---------------------------------------------------------------------------

u32 VTLB_CALL zeroRead(u32)
{
    return 0;
}
// The 64- and 128-bit handlers hand their result back through dest, so a read of nothing must
// still store zeros there or the caller would see what dest held before.
void VTLB_CALL zeroRead64(u32, u64* dest)
{
    *dest = 0;
}
void VTLB_CALL zeroRead128(u32, u128* dest)
{
    std::memset(dest, 0, sizeof(*dest));
}

// --- CDVD registers, regions 0x18000000 and 0x1a000000 -----------------------------------

u32 VTLB_CALL cdvdRead8(u32 address)
{
    return cdvdRegRead8(address);
}
void VTLB_CALL cdvdWrite8(u32 address, u32 value)
{
    // The value arrives in a u32 whatever the access width, so it is cut to its low byte here.
    cdvdRegWrite8(address, static_cast<u8>(value));
}

// The address is ignored: a 16-bit read anywhere in the region gives 0, while the other widths and
// all writes of this set go to the miss handlers.
u32 VTLB_CALL region18Read16(u32)
{
    return 0;
}

// The BIOS polls this halfword and waits for it to cycle.
u32 VTLB_CALL region1aRead16(u32 address)
{
    // The whole address is compared, so other halfwords of the region read as 0 and do not advance
    // the counter.
    if (address != 0x1a000006) return 0;
    // Incremented before it is returned, so the first read after start gives 1, then 2, then 0
    // again.
    eeRegion1aCounter = (eeRegion1aCounter + 1) % 3;
    return eeRegion1aCounter;
}
void VTLB_CALL ignoreWrite(u32, u32) {}

// --- DEV9 and SPU2 plugins --------------------------------------------------------------

// The plugin sees the expansion bay at its own addresses.
const u32 dev9AddressMask = 0x5bffffff;

// The DEV9 handlers mask the address first, so the log shows the same address that the plugin
// receives. With the mask clearing bits 31, 29 and 26, guest address 0x14000020 becomes
// 0x10000020.
u32 VTLB_CALL dev9Read8(u32 address)
{
    const u32 a = address & dev9AddressMask;
    const u32 v = DEV9read8(a);
    // The casts match the %lx conversions, which take an unsigned long; u32 need not be that type.
    MainConsole.WriteLine("DEV9 read8 %8.8lx: %2.2lx", static_cast<unsigned long>(a),
                          static_cast<unsigned long>(v));
    return v;
}
u32 VTLB_CALL dev9Read16(u32 address)
{
    const u32 a = address & dev9AddressMask;
    const u32 v = DEV9read16(a);
    MainConsole.WriteLine("DEV9 read16 %8.8lx: %4.4lx", static_cast<unsigned long>(a),
                          static_cast<unsigned long>(v));
    return v;
}
u32 VTLB_CALL dev9Read32(u32 address)
{
    const u32 a = address & dev9AddressMask;
    const u32 v = DEV9read32(a);
    MainConsole.WriteLine("DEV9 read32 %8.8lx: %8.8lx", static_cast<unsigned long>(a),
                          static_cast<unsigned long>(v));
    return v;
}
// Writes are logged before the plugin call, reads after it because the value is not known sooner.
// The log masks the value to the access width, so writing 0x1234 as a byte shows 34, which is also
// what the plugin gets.
void VTLB_CALL dev9Write8(u32 address, u32 value)
{
    const u32 a = address & dev9AddressMask;
    MainConsole.WriteLine("DEV9 write8 %8.8lx: %2.2lx", static_cast<unsigned long>(a),
                          static_cast<unsigned long>(value & 0xff));
    DEV9write8(a, static_cast<u8>(value));
}
void VTLB_CALL dev9Write16(u32 address, u32 value)
{
    const u32 a = address & dev9AddressMask;
    MainConsole.WriteLine("DEV9 write16 %8.8lx: %4.4lx", static_cast<unsigned long>(a),
                          static_cast<unsigned long>(value & 0xffff));
    DEV9write16(a, static_cast<u16>(value));
}
void VTLB_CALL dev9Write32(u32 address, u32 value)
{
    const u32 a = address & dev9AddressMask;
    MainConsole.WriteLine("DEV9 write32 %8.8lx: %8.8lx", static_cast<unsigned long>(a),
                          static_cast<unsigned long>(value));
    DEV9write32(a, value);
}

// The address is passed on unmasked. This set serves both 0x1f000000 and 0x1f900000, so the plugin
// can still tell which window was used.
u32 VTLB_CALL spu2Read16(u32 address)
{
    return SPU2read(address);
}
void VTLB_CALL spu2Write16(u32 address, u32 value)
{
    SPU2write(address, static_cast<u16>(value));
}

// --- VU memory windows ------------------------------------------------------------------

bool mtvuMode()
{
    // Asked again on each VU1 access instead of being fixed at registration, so the handler sets
    // need no new registration when the mode changes.
    return coreConfig.MtvuMode();
}

// Copying through memcpy allows any offset and avoids type punning. The callers return the result
// as u32, so narrow values are zero-extended: a byte 0xff reads as 0x000000ff.
template <typename T> T loadAt(const u8* base, u32 offset)
{
    T v;
    std::memcpy(&v, base + offset, sizeof(T));
    return v;
}

// Micro memory: a write that changes code makes the unit's provider drop its translations;
// writing what is already there costs nothing.
void microStore(int unit, u8* micro, u32 offset, const void* src, u32 size)
{
    // The order matters: the comparison needs the old contents, so it must come before the copy.
    // Equal bytes leave both the memory and the translations untouched.
    if (std::memcmp(micro + offset, src, size) == 0) return;
    // Sizes 1, 2, 4 and 8 are all reported to the provider as 8 bytes, and only a 16-byte store as
    // 16. A 32-bit write to 0x11001104 thus stores 4 bytes at offset 0x104 but clears 8 from
    // there.
    vuProviderClear(unit, offset, size == 16 ? 16 : 8);
    std::memcpy(micro + offset, src, size);
}

// Address 0x11003010 masks to offset 0x010, the same byte as 0x11000010.
const u32 vu0MicroMask = 0xfff; // 4 KB repeated over the 16 KB window
// Shared by the micro and data windows of VU1, which are 16 KB each. Masking drops the window's
// base, so 0x11008040 and 0x1100c040 both give offset 0x40, in different memories.
const u32 vu1Mask = 0x3fff;

template <typename T> u32 VTLB_CALL vu0MicroRead(u32 address)
{
    return loadAt<T>(VU0.microMem, address & vu0MicroMask);
}
template <typename T> void VTLB_CALL vu0MicroReadWide(u32 address, T* dest)
{
    std::memcpy(dest, VU0.microMem + (address & vu0MicroMask), sizeof(T));
}
template <typename T> void VTLB_CALL vu0MicroWrite(u32 address, u32 value)
{
    // Narrowing first makes the address of v point at exactly the bytes to store, whatever the
    // host's byte order: 0x12345678 written as u8 stores 0x78.
    const T v = static_cast<T>(value);
    microStore(0, VU0.microMem, address & vu0MicroMask, &v, sizeof(T));
}
template <typename T> void VTLB_CALL vu0MicroWriteWide(u32 address, const T* src)
{
    microStore(0, VU0.microMem, address & vu0MicroMask, src, sizeof(T));
}

template <typename T> u32 VTLB_CALL vu1MicroRead(u32 address)
{
    // With MTVU on, writes go into a queue, so a read has to wait for the VU thread or it could
    // miss writes queued before it.
    if (mtvuMode()) mtvuWaitIdle();
    return loadAt<T>(VU1.microMem, address & vu1Mask);
}
template <typename T> void VTLB_CALL vu1MicroReadWide(u32 address, T* dest)
{
    if (mtvuMode()) mtvuWaitIdle();
    std::memcpy(dest, VU1.microMem + (address & vu1Mask), sizeof(T));
}
// All VU1 micro writes, narrow and wide, meet here. In MTVU mode the write is only queued, and
// neither the comparison nor the provider clear of microStore is done on this path; calling
// microStore directly would change code under a running VU thread.
void vu1MicroStore(u32 address, const void* src, u32 size)
{
    if (mtvuMode())
        mtvuQueueMicroWrite(address & vu1Mask, src, size);
    else
        microStore(1, VU1.microMem, address & vu1Mask, src, size);
}
template <typename T> void VTLB_CALL vu1MicroWrite(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    vu1MicroStore(address, &v, sizeof(T));
}
template <typename T> void VTLB_CALL vu1MicroWriteWide(u32 address, const T* src)
{
    vu1MicroStore(address, src, sizeof(T));
}

// Waits just as the micro reads do, because data writes pass through the MTVU queue as well.
template <typename T> u32 VTLB_CALL vu1DataRead(u32 address)
{
    if (mtvuMode()) mtvuWaitIdle();
    return loadAt<T>(VU1.dataMem, address & vu1Mask);
}
template <typename T> void VTLB_CALL vu1DataReadWide(u32 address, T* dest)
{
    if (mtvuMode()) mtvuWaitIdle();
    std::memcpy(dest, VU1.dataMem + (address & vu1Mask), sizeof(T));
}
// Data memory holds no translated code, so the direct path is a plain copy without the compare and
// clear that microStore does for micro memory.
void vu1DataStore(u32 address, const void* src, u32 size)
{
    if (mtvuMode())
        mtvuQueueDataWrite(address & vu1Mask, src, size);
    else
        std::memcpy(VU1.dataMem + (address & vu1Mask), src, size);
}
template <typename T> void VTLB_CALL vu1DataWrite(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    vu1DataStore(address, &v, sizeof(T));
}
template <typename T> void VTLB_CALL vu1DataWriteWide(u32 address, const T* src)
{
    vu1DataStore(address, src, sizeof(T));
}

// --- the EE hardware register pages, 0x1000f000 bound apart -------------------------------

void registerHwPages()
{
    for (int n = 0; n < 16; ++n) {
        const EeHwPageSet& s = eeHwPageSets[n];
        eeHwPageHandlerIds[n] = vtlbRegisterHandler(s.read8, s.read16, s.read32, s.read64, s.read128,
                                                    s.write8, s.write16, s.write32, s.write64, s.write128);
        // Has to follow the assignment above, since eeHwBindPage0F returns without doing anything
        // while the page's id is negative.
        if (n == hwPage0F) eeHwBindPage0F();
    }
}

// The IOP sets supply only 8-, 16- and 32-bit functions, so 64- and 128-bit accesses are sent to
// the miss handlers.
int registerIopSet(const IopHwHandlerSet& s)
{
    return vtlbRegisterHandler(s.read8, s.read16, s.read32, vtlbMissRead64, vtlbMissRead128, s.write8,
                               s.write16, s.write32, vtlbMissWrite64, vtlbMissWrite128);
}

// Every GS page reads the same image; the pages differ in their write rules.
int registerGsSet(VtlbWriteFn* write8, VtlbWriteFn* write16, VtlbWriteFn* write32, VtlbWrite64Fn* write64,
                  VtlbWrite128Fn* write128)
{
    return vtlbRegisterHandler(gsPrivRead<u8>, gsPrivRead<u16>, gsPrivRead<u32>, gsPrivReadWide<u64>,
                               gsPrivReadWide<u128>, write8, write16, write32, write64, write128);
}

// Sets 1 to 32, in this order; the ids carry no meaning beyond naming the sets.
void registerHandlerSets()
{
    // Each registration stores its id for mapRow to look up later, so this must run before any row
    // is mapped. Widths that a region does not support get a miss handler: the cdvd set takes only
    // 8-bit accesses, the spu2 set only 16-bit ones.
    EeMemoryMapIds& m = eeMapIds;
    m.zero = vtlbRegisterHandler(zeroRead, zeroRead, zeroRead, zeroRead64, zeroRead128, ignoreWrite,
                                 ignoreWrite, ignoreWrite, nullptr, nullptr);
    m.cdvd =
        vtlbRegisterHandler(cdvdRead8, vtlbMissRead16, vtlbMissRead32, vtlbMissRead64, vtlbMissRead128,
                            cdvdWrite8, vtlbMissWrite16, vtlbMissWrite32, vtlbMissWrite64, vtlbMissWrite128);
    m.region18 = vtlbRegisterHandler(vtlbMissRead8, region18Read16, vtlbMissRead32, vtlbMissRead64,
                                     vtlbMissRead128, vtlbMissWrite8, vtlbMissWrite16, vtlbMissWrite32,
                                     vtlbMissWrite64, vtlbMissWrite128);
    m.region1a =
        vtlbRegisterHandler(vtlbMissRead8, region1aRead16, vtlbMissRead32, vtlbMissRead64, vtlbMissRead128,
                            vtlbMissWrite8, ignoreWrite, vtlbMissWrite32, vtlbMissWrite64, vtlbMissWrite128);
    m.dev9 = vtlbRegisterHandler(dev9Read8, dev9Read16, dev9Read32, vtlbMissRead64, vtlbMissRead128,
                                 dev9Write8, dev9Write16, dev9Write32, vtlbMissWrite64, vtlbMissWrite128);
    m.spu2 =
        vtlbRegisterHandler(vtlbMissRead8, spu2Read16, vtlbMissRead32, vtlbMissRead64, vtlbMissRead128,
                            vtlbMissWrite8, spu2Write16, vtlbMissWrite32, vtlbMissWrite64, vtlbMissWrite128);
    m.vu0Micro =
        vtlbRegisterHandler(vu0MicroRead<u8>, vu0MicroRead<u16>, vu0MicroRead<u32>, vu0MicroReadWide<u64>,
                            vu0MicroReadWide<u128>, vu0MicroWrite<u8>, vu0MicroWrite<u16>, vu0MicroWrite<u32>,
                            vu0MicroWriteWide<u64>, vu0MicroWriteWide<u128>);
    m.vu1Micro =
        vtlbRegisterHandler(vu1MicroRead<u8>, vu1MicroRead<u16>, vu1MicroRead<u32>, vu1MicroReadWide<u64>,
                            vu1MicroReadWide<u128>, vu1MicroWrite<u8>, vu1MicroWrite<u16>, vu1MicroWrite<u32>,
                            vu1MicroWriteWide<u64>, vu1MicroWriteWide<u128>);
    m.vu1Data = vtlbRegisterHandler(vu1DataRead<u8>, vu1DataRead<u16>, vu1DataRead<u32>, vu1DataReadWide<u64>,
                                    vu1DataReadWide<u128>, vu1DataWrite<u8>, vu1DataWrite<u16>,
                                    vu1DataWrite<u32>, vu1DataWriteWide<u64>, vu1DataWriteWide<u128>);
    m.iopGeneric = registerIopSet(iopHwGenericHandlers);
    m.iopPage1 = registerIopSet(iopHwPage1Handlers);
    m.iopPage3 = registerIopSet(iopHwPage3Handlers);
    m.iopPage8 = registerIopSet(iopHwPage8Handlers);
    registerHwPages();
    m.gsGeneric = registerGsSet(gsPrivWritePlain<u8>, gsPrivWritePlain<u16>, gsPrivWritePlain<u32>,
                                gsPrivWrite64Plain, gsPrivWrite128Plain);
    m.gsPage00 = registerGsSet(gsPrivWriteDisplay<u8>, gsPrivWriteDisplay<u16>, gsPrivWriteDisplay<u32>,
                               gsPrivWrite64Display, gsPrivWrite128Display);
    m.gsPage01 = registerGsSet(gsPrivWriteControl<u8>, gsPrivWriteControl<u16>, gsPrivWriteControl<u32>,
                               gsPrivWrite64, gsPrivWrite128);
}

// --- the physical map -------------------------------------------------------------------

enum class Backing {
    area,    // an area of eeMemory, direct
    iop,     // the IOP memory block, direct, the rest of the window zero
    vu0Data, // VU0's data memory, direct
    handler, // the set whose id field is named
    hwPages, // one EE hardware register set per page
};

// One range of the physical map. The backing decides which of the other fields are read; area, id
// and mirror hold fillers in rows that do not use them.
struct MapRow {
    u32 start;
    u32 size;
    Backing backing;
    EeMemoryAreaIndex area;  // Backing::area
    // A pointer to member, not an id, because the table is constant while the ids are only known
    // once the sets are registered.
    int EeMemoryMapIds::*id; // Backing::handler
    u32 mirror;              // direct rows: repeat size, 0 for none
    bool vuWindow;           // mapped by vtlbMapVuRegions
};

// Filler for rows without an area; mapRow looks at the area field only for Backing::area.
const EeMemoryAreaIndex noArea = eeAreaCount;

// In address order. Where rows overlap, the later one wins: a region's own pages follow its
// generic range.
// clang-format off
const MapRow mapRows[] = {
    // start       size        backing            area          set                           mirror  VU
    {0x00000000, 0x02000000, Backing::area,    eeAreaMainRam, nullptr,                        0,      false},
    {0x02000000, 0x0e000000, Backing::handler, noArea,        &EeMemoryMapIds::zero,          0,      false},
    {0x10000000, 0x00010000, Backing::hwPages, noArea,        nullptr,                        0,      false},
    {0x11000000, 0x00004000, Backing::handler, noArea,        &EeMemoryMapIds::vu0Micro,      0,      true},
    {0x11004000, 0x00004000, Backing::vu0Data, noArea,        nullptr,                        0x1000, true},
    {0x11008000, 0x00004000, Backing::handler, noArea,        &EeMemoryMapIds::vu1Micro,      0,      true},
    {0x1100c000, 0x00004000, Backing::handler, noArea,        &EeMemoryMapIds::vu1Data,       0,      true},
    {0x12000000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::gsGeneric,     0,      false},
    {0x12000000, 0x00001000, Backing::handler, noArea,        &EeMemoryMapIds::gsPage00,      0,      false},
    {0x12001000, 0x00001000, Backing::handler, noArea,        &EeMemoryMapIds::gsPage01,      0,      false},
    {0x14000000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::dev9,          0,      false},
    {0x18000000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::region18,      0,      false},
    {0x1a000000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::region1a,      0,      false},
    {0x1c000000, 0x00800000, Backing::iop,     noArea,        nullptr,                        0,      false},
    {0x1e000000, 0x00040000, Backing::area,    eeAreaRom1,    nullptr,                        0,      false},
    {0x1e040000, 0x001c0000, Backing::area,    eeAreaErom,    nullptr,                        0,      false},
    {0x1e400000, 0x00080000, Backing::area,    eeAreaRom2,    nullptr,                        0,      false},
    {0x1f000000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::spu2,          0,      false},
    {0x1f400000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::cdvd,          0,      false},
    {0x1f800000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::iopGeneric,    0,      false},
    {0x1f801000, 0x00001000, Backing::handler, noArea,        &EeMemoryMapIds::iopPage1,      0,      false},
    {0x1f803000, 0x00001000, Backing::handler, noArea,        &EeMemoryMapIds::iopPage3,      0,      false},
    {0x1f808000, 0x00001000, Backing::handler, noArea,        &EeMemoryMapIds::iopPage8,      0,      false},
    {0x1f900000, 0x00010000, Backing::handler, noArea,        &EeMemoryMapIds::spu2,          0,      false},
    {0x1fc00000, 0x00400000, Backing::area,    eeAreaRom,     nullptr,                        0,      false},
};
// clang-format on

// Only the IOP block's own pages are direct: the window is 8 MB, the block far smaller, and
// the rest must not reach host memory beyond it.
void mapIopWindow(const MapRow& row)
{
    // Rounds up to whole VTLB pages, which relies on the page size being a power of two: with 4 KB
    // pages, 0x1001 bytes become 0x2000. The result must not exceed row.size, or the unsigned
    // subtraction for the rest of the window would wrap.
    const u32 blockBytes = (iopMemoryBlockSize + vtlbPageSize - 1) & ~(vtlbPageSize - 1);
    // Without an IOP block the whole window reads as zero instead of pointing at host address 0.
    if (!iopMemory) {
        vtlbMapHandler(row.start, eeMapIds.zero, row.size);
        return;
    }
    vtlbMapBlock(row.start, blockBytes, iopMemory);
    vtlbMapHandler(row.start + blockBytes, eeMapIds.zero, row.size - blockBytes);
}

void mapRow(const MapRow& row)
{
    switch (row.backing) {
    case Backing::area:
        vtlbMapBlock(row.start, row.size, eeMemoryArea(row.area), row.mirror);
        break;
    case Backing::iop:
        mapIopWindow(row);
        break;
    // The mirror of 0x1000 repeats the 4 KB of data memory four times over the 16 KB window, so
    // 0x11005010 reaches offset 0x10. The choice is made when mapping, so a block committed or
    // moved later needs vtlbMapVuRegions again.
    case Backing::vu0Data:
        // An uncommitted VU block leaves nothing to reach.
        if (VU0.dataMem)
            vtlbMapBlock(row.start, row.size, VU0.dataMem, row.mirror);
        else
            vtlbMapHandler(row.start, eeMapIds.zero, row.size);
        break;
    case Backing::handler:
        // The id is read from eeMapIds now and goes into the map, so registering sets anew calls
        // for mapping again too.
        vtlbMapHandler(row.start, eeMapIds.*row.id, row.size);
        break;
    // The loop covers sixteen pages regardless of row.size; the entry for 0x1000f000 takes
    // eeHwPageHandlerIds[15].
    case Backing::hwPages:
        for (u32 n = 0; n < 16; ++n)
            vtlbMapHandler(row.start + n * vtlbPageSize, eeHwPageHandlerIds[n], vtlbPageSize);
        break;
    }
}

// Splitting the table in two passes lets the VU windows be mapped again alone. Table order still
// settles overlaps, because no VU row overlaps a row of the other pass; a new row that did would
// break this.
void mapRows_(bool vuWindows)
{
    for (const MapRow& row : mapRows)
        if (row.vuWindow == vuWindows) mapRow(row);
}

} // namespace

// --- setup ---------------------------------------------------------------------------------

void vtlbMapPhysicalRegions()
{
    mapRows_(false);
}

void vtlbMapVuRegions()
{
    mapRows_(true);
}

void vtlbMapKernelSegments()
{
    // Both segments show the same physical memory: 0x9fc00000 and 0xbfc00000 each lead to the ROM
    // at 0x1fc00000.
    vtlbMapVirtual(0, 0x80000000, vtlbPhysicalSize);
    vtlbMapVirtual(0, 0xa0000000, vtlbPhysicalSize);
}

void eeHwBindPage0F()
{
    const int id = eeHwPageHandlerIds[hwPage0F];
    // No set is registered for the page yet; the call in registerHwPages does the binding once
    // there is one.
    if (id < 0) return;
    const bool intcWait = coreConfig.Speedhacks.IntcStat;
    const EeHwPageSet& s = eeHwPageSets[hwPage0F];
    // Only these two table entries are replaced. The id stays the same, so the pages mapped to it
    // follow the new choice without being mapped again.
    vtlbHandlers[vtlbWidth16][vtlbDirRead][id] =
        reinterpret_cast<void*>(intcWait ? eeHwIntcWaitRead16 : s.read16);
    vtlbHandlers[vtlbWidth32][vtlbDirRead][id] =
        reinterpret_cast<void*>(intcWait ? eeHwIntcWaitRead32 : s.read32);
    // Code compiled for constant loads of INTC_STAT chose between the image and the handler.
    if (boundIntcWait >= 0 && boundIntcWait != int(intcWait) && eeCpu && eeCpu->ResetState)
        eeCpu->ResetState();
    // Stored last, because the test above needs the previous choice. Going from -1 to 1 resets
    // nothing, 1 to 1 resets nothing, and 1 to 0 discards the recompiled code.
    boundIntcWait = intcWait;
}

void eeMemoryMapSetup()
{
    vtlbInit();
    // Forgets the id of the previous map, so that eeHwBindPage0F cannot patch a table slot before
    // the page is registered again.
    eeHwPageHandlerIds[hwPage0F] = -1;
    // Makes the bind during registration count as the first one, so it does not call ResetState.
    boundIntcWait = -1;
    registerHandlerSets();
    vtlbMapPhysicalRegions();
    vtlbMapVuRegions();
    // Virtual entries are copies: the physical map must be complete first.
    vtlbMapKernelSegments();
    // The lowest 512 MB map one to one onto physical addresses; the next call covers 0x20000000 up
    // to 0x7fffffff, ending where the kernel segments begin.
    vtlbMapVirtual(0, 0x00000000, vtlbPhysicalSize);
    vtlbMapToUnmapped(0x20000000, 0x60000000);
    // Loading can throw; by then all the mapping above is done.
    biosLoadImage();
}
