/*
 * Checks the EE memory map from the guest's side: which host memory or handler set an address
 * reaches, and what the regions do with reads and writes of different widths. The MemoryMap
 * fixture writes a patterned BIOS and three side images to disk, resets the machine from them and
 * empties the recorders for GS packets, queued VU1 work and dropped translations. The tests then
 * access guest addresses or peek at the mapping, and look for the outcome in host memory,
 * registers or those recorders. The machine is global, so a test that swaps plugin entries, the
 * CPU provider or the frame clock undoes that itself.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/core/MtvuQueued.h"
#include "Utilities/LogSource.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/PluginEntries.h"
#include "core/cdvd/Bios.h"
#include "core/memory/VmMemory.h"
#include "tests/core/TestBios.h"
#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/EeMemory.h"
#include "core/memory/MemoryMap.h"
#include "core/memory/PageProtection.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuCore.h"
#include "tests/core/vu/ScriptedVu.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/tools/EeRunner.h"

namespace
{

// Tests run in parallel processes: each gets its own files.
std::string tempPath(const std::string& name)
{
    return ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

// The path comes back even when the file cannot be opened, so a failure here surfaces later, when
// the machine is reset with it.
std::string writeFile(const std::string& name, const std::vector<u8>& bytes)
{
    const std::string path = tempPath(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// A 4 MB image whose words tell their own offset, with a marker at the start.
std::vector<u8> patternBios()
{
    std::vector<u8> bytes(0x400000);
    // Offsets stay below 0x400000 and never touch the top byte, so the XOR acts as an addition:
    // offset 0x100 holds 0x5a000100.
    for (u32 i = 0; i < bytes.size(); i += 4) {
        const u32 word = i ^ 0x5a000000;
        std::memcpy(&bytes[i], &word, 4);
    }
    // The directory goes to 0x200000, away from offsets 0, 0x100 and 0x3ffffc, whose pattern words
    // the BIOS test reads back.
    testBiosAddRomDir(bytes, 0x200000);
    return bytes;
}

class MemoryMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CoreConfig() wipes the configured BIOS name along with the rest, so it is saved before
        // the defaults go in; TearDown puts it back after its own wipe.
        savedBios = coreConfig.BiosFilename;
        coreConfig = CoreConfig();
        // The BIOS and its side images must be on disk and configured before
        // eeRunnerResetMachine(), which loads them into the ROM areas.
        testBiosUse(writeFile("memory-map-bios.bin", patternBios()));
        writeFile("memory-map-bios.bin.rom1", std::vector<u8>(16, 0x11));
        writeFile("memory-map-bios.rom2", std::vector<u8>(16, 0x22));
        writeFile("memory-map-bios.bin.erom", std::vector<u8>(16, 0x33));
        eeRunnerResetMachine();
        eeHwReset();
        // These records are static and would still hold what earlier tests, or the resets just
        // made, put there; the tests count entries from zero.
        GsRingTap::packets.clear();
        MtvuQueued::drop();
        ScriptedVu::drops.clear();
        clearCpuFault();
    }
    void TearDown() override
    {
        coreConfig = CoreConfig();
        coreConfig.BiosFilename = savedBios;
        // Every case writes 4 MB: left behind, a full run fills the disk.
        for (const char* name : {"memory-map-bios.bin", "memory-map-bios.bin.rom1", "memory-map-bios.rom2",
                                 "memory-map-bios.bin.erom", "memory-map-fake-bios.bin"})
            std::remove(tempPath(name).c_str());
    }

    // A guest exception leaves its traces in three registers of coprocessor 0. Clearing them
    // between accesses keeps one row's Cause and BadVAddr from satisfying the check of the next.
    static void clearCpuFault()
    {
        cpuRegs.cop0.n.Status = eeRunnerStatus;
        cpuRegs.cop0.n.Cause = 0;
        cpuRegs.cop0.n.BadVAddr = 0;
    }

    wxFileName savedBios;
    // The micro memory windows tell the providers what changed.
    ScopedScriptedVus vus;
};

// --- where an access lands ---------------------------------------------------------------

enum class Land { ram, rom, rom1, rom2, erom, iop, vu0Data, set, unmappedLower, unmappedUpper };

// Which columns count depends on land: the memory areas use offset and compare host pointers,
// Land::set uses a handler id found through set or hwPage, and the two unmapped kinds need the
// address alone. Unused columns hold 0 or null.
struct LandingCase {
    u32 address;
    Land land;
    u32 offset;               // in the area (direct landings)
    int EeMemoryMapIds::*set; // Land::set, or null for the hardware page below
    int hwPage;               // Land::set with set null: the EE hardware page, -1 for the default set
    const char* why;
};

// The EE block holds 32 MB of RAM, the 16 KB scratchpad, then ROM, ROM1, ROM2 and EROM. So ROM
// starts at 0x2000000 + 0x4000 = 0x2004000 and ROM1 4 MB later at 0x2404000. Changing the order or
// the size of an area means changing these literals. Kinds without host memory give null.
u8* hostOf(Land land, u32 offset)
{
    switch (land) {
    case Land::ram:
        return eeMemory + offset;
    case Land::rom:
        return eeMemory + 0x2004000 + offset;
    case Land::rom1:
        return eeMemory + 0x2404000 + offset;
    case Land::rom2:
        return eeMemory + 0x2444000 + offset;
    case Land::erom:
        return eeMemory + 0x24c4000 + offset;
    case Land::iop:
        return iopMemory + offset;
    case Land::vu0Data:
        return VU0.dataMem + offset;
    default:
        return nullptr;
    }
}

TEST_F(MemoryMap, EveryRowOfThePhysicalMapAndTheSegmentsLandsWhereTheMapSays)
{
    using M = EeMemoryMapIds;
    // clang-format off
    const LandingCase cases[] = {
        {0x00000000, Land::ram,  0x0000000, nullptr, 0, "first RAM byte"},
        {0x00100000, Land::ram,  0x0100000, nullptr, 0, "RAM, user segment"},
        {0x80100000, Land::ram,  0x0100000, nullptr, 0, "RAM, cached kernel segment"},
        {0xa0100000, Land::ram,  0x0100000, nullptr, 0, "RAM, uncached kernel segment"},
        {0x01ffffff, Land::ram,  0x1ffffff, nullptr, 0, "last RAM byte"},
        {0x02000000, Land::set,  0, &M::zero, 0, "past RAM: zero set"},
        {0x0ffff000, Land::set,  0, &M::zero, 0, "last page of the zero set"},
        {0x10000000, Land::set,  0, nullptr, 0, "counter page T0/T1"},
        {0xb0003020, Land::set,  0, nullptr, 3, "GIF page through kseg1"},
        {0x1000e010, Land::set,  0, nullptr, 14, "DMAC page"},
        {0x1000f000, Land::set,  0, nullptr, 15, "INTC page"},
        {0x10010000, Land::set,  0, nullptr, -1, "past the register pages: default"},
        {0x11000000, Land::set,  0, &M::vu0Micro, 0, "VU0 micro"},
        {0x11003fff, Land::set,  0, &M::vu0Micro, 0, "end of the VU0 micro window"},
        {0x11004000, Land::vu0Data, 0x000, nullptr, 0, "VU0 data"},
        {0x11005010, Land::vu0Data, 0x010, nullptr, 0, "VU0 data, second copy"},
        {0x11007fff, Land::vu0Data, 0xfff, nullptr, 0, "VU0 data, last byte of the fourth copy"},
        {0x11008000, Land::set,  0, &M::vu1Micro, 0, "VU1 micro"},
        {0x1100c000, Land::set,  0, &M::vu1Data, 0, "VU1 data"},
        {0x1100ffff, Land::set,  0, &M::vu1Data, 0, "end of VU1 data"},
        {0x12000000, Land::set,  0, &M::gsPage00, 0, "GS page 0x12000000"},
        {0x12001000, Land::set,  0, &M::gsPage01, 0, "GS page 0x12001000"},
        {0x12002000, Land::set,  0, &M::gsGeneric, 0, "GS window, generic"},
        {0x1200f000, Land::set,  0, &M::gsGeneric, 0, "GS window, last page"},
        {0x14000000, Land::set,  0, &M::dev9, 0, "DEV9"},
        {0x1400f000, Land::set,  0, &M::dev9, 0, "DEV9, last page"},
        {0x14010000, Land::set,  0, nullptr, -1, "past DEV9: default"},
        {0x18000000, Land::set,  0, &M::region18, 0, "region 0x18000000"},
        {0x1a000000, Land::set,  0, &M::region1a, 0, "region 0x1a000000"},
        {0x1c000000, Land::iop,  0x000000, nullptr, 0, "IOP RAM"},
        {0x1c1fffff, Land::iop,  0x1fffff, nullptr, 0, "last IOP RAM byte"},
        {0x1c210000, Land::iop,  0x210000, nullptr, 0, "IOP block's SIF area"},
        {0x1c211000, Land::set,  0, &M::zero, 0, "beyond the IOP block: zero"},
        {0x1c7ff000, Land::set,  0, &M::zero, 0, "last page of the IOP window: zero"},
        {0x1e000000, Land::rom1, 0x00000, nullptr, 0, "ROM1"},
        {0x1e03ffff, Land::rom1, 0x3ffff, nullptr, 0, "last ROM1 byte"},
        {0x1e040000, Land::erom, 0x000000, nullptr, 0, "EROM"},
        {0x1e1fffff, Land::erom, 0x1bffff, nullptr, 0, "last EROM byte"},
        {0x1e400000, Land::rom2, 0x00000, nullptr, 0, "ROM2"},
        {0x1e47ffff, Land::rom2, 0x7ffff, nullptr, 0, "last ROM2 byte"},
        {0x1f000000, Land::set,  0, &M::spu2, 0, "SPU2"},
        {0x1f400000, Land::set,  0, &M::cdvd, 0, "CDVD"},
        {0x1f800000, Land::set,  0, &M::iopGeneric, 0, "IOP registers, generic"},
        {0x1f801000, Land::set,  0, &M::iopPage1, 0, "IOP page 1"},
        {0x1f802000, Land::set,  0, &M::iopGeneric, 0, "IOP page 2 is generic"},
        {0x1f803000, Land::set,  0, &M::iopPage3, 0, "IOP page 3"},
        {0x1f808000, Land::set,  0, &M::iopPage8, 0, "IOP page 8"},
        {0x1f900000, Land::set,  0, &M::spu2, 0, "SPU2, second window"},
        {0x1fc00000, Land::rom,  0x000000, nullptr, 0, "ROM"},
        {0x9fc00100, Land::rom,  0x000100, nullptr, 0, "ROM, cached"},
        {0xbfffffff, Land::rom,  0x3fffff, nullptr, 0, "last ROM byte, uncached"},
        {0x20100000, Land::unmappedLower, 0, nullptr, 0, "user space above 512 MB"},
        {0x7ffff000, Land::unmappedLower, 0, nullptr, 0, "last lower page"},
        {0xc0000000, Land::unmappedUpper, 0, nullptr, 0, "kernel segment 3"},
        {0xfffff000, Land::unmappedUpper, 0, nullptr, 0, "last page"},
    };
    // clang-format on
    for (const LandingCase& c : cases) {
        SCOPED_TRACE(c.why);
        switch (c.land) {
        case Land::set: {
            // Handler ids are given out when the map is reset, so the table holds a pointer to the
            // member and the id is looked up here. The GIF address 0xb0003020 has a null set and
            // hwPage 3 and resolves to eeHwPageHandlerIds[3]; -1 selects the default set.
            const int id = c.set          ? eeMapIds.*c.set
                           : c.hwPage < 0 ? vtlbDefaultPhysicalId
                                          : eeHwPageHandlerIds[c.hwPage];
            EXPECT_EQ(id, vtlbPeekHandlerId(c.address));
            break;
        }
        case Land::unmappedLower:
            EXPECT_EQ(vtlbUnmappedVirtualLowerId, vtlbPeekHandlerId(c.address));
            break;
        case Land::unmappedUpper:
            EXPECT_EQ(vtlbUnmappedVirtualUpperId, vtlbPeekHandlerId(c.address));
            break;
        default:
            // Mirrors are checked by comparing host addresses, not contents: 0x11005010 is 0x1010
            // into the VU0 data window and must give the same host byte as offset 0x010.
            EXPECT_EQ(hostOf(c.land, c.offset), vtlbPeekHost(c.address));
        }
    }
}

TEST_F(MemoryMap, SetsAreRegisteredAfterTheBaseSetsInTheirOrder)
{
    const EeMemoryMapIds& m = eeMapIds;
    const int inOrder[] = {
        m.zero,     m.cdvd,    m.region18,   m.region1a, m.dev9,     m.spu2,     m.vu0Micro,
        m.vu1Micro, m.vu1Data, m.iopGeneric, m.iopPage1, m.iopPage3, m.iopPage8, eeHwPageHandlerIds[0]};
    // Ids 0 to 4 belong to the sets registered before the map's own. The fourteen in the list run
    // from 5 to 18, the sixteen hardware pages from 18 to 33, and the GS sets follow at 34.
    int expected = 5;
    for (int id : inOrder)
        EXPECT_EQ(expected++, id);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(18 + n, eeHwPageHandlerIds[n]);
    EXPECT_EQ(34, m.gsGeneric);
    EXPECT_EQ(35, m.gsPage00);
    EXPECT_EQ(36, m.gsPage01);
}

TEST_F(MemoryMap, OneRamByteThroughAllThreeSegmentsAndNothingUntilATlbEntryAbove512Mb)
{
    eeWrite32(0x80100000, 0x01020304);
    EXPECT_EQ(0x01020304u, eeRead32(0x00100000));
    EXPECT_EQ(0x01020304u, eeRead32(0xa0100000));
    EXPECT_EQ(0x04u, eeRead8(0xa0100000));
    EXPECT_EQ(nullptr, vtlbPeekHost(0x20100000)) << "no host memory behind it";
    EXPECT_EQ(0u, eeRead32(0x20100000));
}

TEST_F(MemoryMap, TheFaultListenerIsMadeByTheFirstResetAndGoesWithTheRelease)
{
    MainMemoryFaultListener* const listener = mainMemoryFaultListener;
    ASSERT_NE(nullptr, listener);
    sysGetVmMemory().Ee().Reset();
    EXPECT_EQ(listener, mainMemoryFaultListener) << "it lives across resets";
    sysGetVmMemory().Ee().Release();
    EXPECT_EQ(nullptr, mainMemoryFaultListener);
    EXPECT_EQ(nullptr, eeMemory);
    // The release took the EE block and the listener with it. The block is reserved at the same
    // base and reset again, so that the rest of the process has guest memory to work with.
    sysGetVmMemory().Ee().Reserve(eeMemoryHostBase);
    sysGetVmMemory().Ee().Reset();
    EXPECT_NE(nullptr, mainMemoryFaultListener);
}

TEST_F(MemoryMap, TheBiosAndItsSideImagesAreLoadedIntoTheRomAreas)
{
    EXPECT_EQ(0x5a000000u, eeRead32(0xbfc00000));
    EXPECT_EQ(0x5a000100u, eeRead32(0x9fc00100));
    EXPECT_EQ(0x5a3ffffcu, eeRead32(0xbffffffc));
    EXPECT_EQ(0x11111111u, eeRead32(0xbe000000)) << "rom1 beside the file's full name";
    EXPECT_EQ(0x22222222u, eeRead32(0xbe400000)) << "rom2 with the extension replaced";
    EXPECT_EQ(0x33333333u, eeRead32(0xbe040000));
    // The side files are 16 bytes long, so offset 0x10 is the first byte that no file supplied.
    EXPECT_EQ(0u, eeRead32(0xbe000010)) << "past the side image the area stays zero";
}

TEST_F(MemoryMap, GuestStoresOfEveryWidthLeaveTheBiosImagesByteForByte)
{
    const std::vector<u8> before(eeMemory + eeReadOnlyOffset, eeMemory + eeReadOnlyOffset + eeReadOnlyBytes);
    // A TLB entry's scratchpad, whose last page lies just below the ROM in the block.
    vtlbMapScratchpad(0x70000000, eeMemoryArea(eeAreaScratchpad));
    u128 value;
    value._u64[0] = 0xffeeddccbbaa9900ull;
    value._u64[1] = 0x7766554433221100ull;
    const u64 doubleword = 0x8877665544332211ull;
    // Mostly the first and last quadwords of the four ROM areas, through different segments. The
    // final address is the last quadword of the scratchpad, from which a store can run over into
    // the ROM.
    const u32 addresses[] = {0x1fc00000, 0xbfc00000, 0x9fc3fff0, 0xbffffff0, 0x1e000000, 0xbe03fff0,
                             0xbe400000, 0x9e47fff0, 0xbe040000, 0x9e1ffff0, 0x70003ff0};
    for (const u32 a : addresses) {
        SCOPED_TRACE(testing::Message() << std::hex << "at 0x" << a);
        eeWrite128(a, &value);
        eeWrite8(a + 0xf, 0x5a);
        eeWrite16(a + 0xe, 0x5a5a);
        eeWrite32(a + 0xc, 0x5a5a5a5a);
        eeWrite64(a + 0x8, &doubleword);
        // At 0x70003ff0 this store starts 4 bytes before the scratchpad's end and would put 4 more
        // into the ROM. It is expected to be dropped whole: had its first half landed, the last
        // doubleword would read 0x4433221144332211.
        eeWrite64(a + 0xc, &doubleword); // no alignment check here: across the page's end
    }
    EXPECT_TRUE(std::memcmp(before.data(), eeMemory + eeReadOnlyOffset, eeReadOnlyBytes) == 0);
    u64 scratchpadEnd;
    std::memcpy(&scratchpadEnd, eeMemoryArea(eeAreaScratchpad) + 0x3ff8, 8);
    EXPECT_EQ(0x8877665544332211ull, scratchpadEnd) << "a store that ends in the scratchpad lands";
}

TEST_F(MemoryMap, AMissingBiosFailsTheResetWithTheConfigurationNotice)
{
    const wxString missing = wxString::FromUTF8((tempPath("no-such-bios.bin")).c_str());
    testBiosUse(std::string(missing.ToUTF8()));
    try {
        sysGetVmMemory().Ee().Reset();
        FAIL() << "the reset went through without a BIOS";
    } catch (const Exception::BiosLoadFailed& ex) {
        EXPECT_EQ(missing, ex.StreamName());
        EXPECT_EQ(L"Path: " + missing + L"\nThe configured BIOS file does not exist.  Please re-configure.",
                  ex.UserText());
        EXPECT_EQ(L"Path: " + missing + L"\nConfigured BIOS file does not exist, or has a file size of zero.",
                  ex.DiagnosticText());
    }
}

TEST_F(MemoryMap, TheIopWindowBeyondTheBlockReadsZeroAndKeepsNothing)
{
    eeWrite32(0xbc300000, 0xdeadbeef);
    EXPECT_EQ(0u, eeRead32(0xbc300000));
    u128 q;
    // Filled with ones first: the handler has to store zeros into the caller's buffer, and an
    // untouched buffer would fail.
    std::memset(&q, 0xff, sizeof(q));
    eeRead128(0xbc7ffff0, &q);
    const u128 zero = {};
    EXPECT_EQ(0, std::memcmp(&q, &zero, sizeof(q))) << "128-bit reads store zeros";
    eeWrite32(0xbc000010, 0x12345678);
    EXPECT_EQ(0x12345678u, *reinterpret_cast<u32*>(iopMemory + 0x10));
}

// --- the regions' own sets, width by width -------------------------------------------------

struct WidthCase {
    u32 address;
    int bits;
    bool write;
    // The code is the exception field as it sits in Cause: a TLB miss on a load, number 2, is 2 <<
    // 2 = 0x08, and one on a store, number 3, is 0x0c.
    u32 missCode; // 0: served
    const char* why;
};

// Lets a table row choose the width and direction at run time. A 64-bit read returns just its low
// word; 128-bit accesses return 0, and a 128-bit write stores zeros whatever value says. Writes of
// up to 32 bits return 0.
u32 access(u32 address, int bits, bool write, u32 value = 0)
{
    u64 wide = value;
    u128 quad = {};
    switch (bits) {
    case 8:
        if (write) eeWrite8(address, static_cast<u8>(value));
        return write ? 0 : eeRead8(address);
    case 16:
        if (write) eeWrite16(address, static_cast<u16>(value));
        return write ? 0 : eeRead16(address);
    case 32:
        if (write) eeWrite32(address, value);
        return write ? 0 : eeRead32(address);
    case 64:
        if (write)
            eeWrite64(address, &wide);
        else
            eeRead64(address, &wide);
        return static_cast<u32>(wide);
    default:
        if (write)
            eeWrite128(address, &quad);
        else
            eeRead128(address, &quad);
        return 0;
    }
}

TEST_F(MemoryMap, UnsupportedWidthsOfARegionRaiseTheGuestTlbMiss)
{
    // clang-format off
    const WidthCase cases[] = {
        {0x1f402004, 8,   false, 0,    "CDVD read8"},
        {0x1f402004, 8,   true,  0,    "CDVD write8"},
        {0x1f402004, 16,  false, 0x08, "CDVD read16"},
        {0x1f402004, 32,  true,  0x0c, "CDVD write32"},
        {0x1f402004, 128, false, 0x08, "CDVD read128"},
        {0x18000000, 16,  false, 0,    "region 0x18000000 read16 gives 0"},
        {0x18000000, 32,  false, 0x08, "region 0x18000000 read32"},
        {0x18000000, 16,  true,  0x0c, "region 0x18000000 write16"},
        {0x1a000004, 16,  true,  0,    "region 0x1a000000 write16 is ignored"},
        {0x1a000004, 8,   false, 0x08, "region 0x1a000000 read8"},
        {0x1a000004, 64,  true,  0x0c, "region 0x1a000000 write64"},
        {0x14000000, 64,  false, 0x08, "DEV9 read64"},
        {0x14000000, 128, true,  0x0c, "DEV9 write128"},
        {0x1f900400, 16,  false, 0,    "SPU2 read16"},
        {0x1f900400, 32,  false, 0x08, "SPU2 read32"},
        {0x1f000400, 8,   true,  0x0c, "SPU2 write8"},
        {0x1f801070, 32,  false, 0,    "IOP page 1 read32"},
        {0x1f801070, 64,  false, 0x08, "IOP page 1 read64"},
        {0x1f808000, 128, true,  0x0c, "IOP page 8 write128"},
        {0x1c300000, 64,  false, 0,    "beyond the IOP block: zero, no miss"},
        {0x10000000, 128, false, 0,    "hardware pages serve every width"},
    };
    // clang-format on
    cdvdState.nCommand = 0x55;
    cdvdState.intrReason = 0;
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.why);
        clearCpuFault();
        const u32 entries = eeExceptionEntries;
        // The access goes through the uncached segment: the row for 0x1f402004 is issued as
        // 0xbf402004, and BadVAddr is expected to hold 0x1f402004, without the segment bits.
        access(0xa0000000 | c.address, c.bits, c.write);
        if (c.missCode == 0) {
            EXPECT_EQ(entries, eeExceptionEntries);
            continue;
        }
        EXPECT_EQ(entries + 1, eeExceptionEntries);
        EXPECT_EQ(c.missCode, cpuRegs.cop0.n.Cause & eeCauseCodeMask);
        EXPECT_EQ(c.address, cpuRegs.cop0.n.BadVAddr) << "the physical address the handler received";
    }
    EXPECT_EQ(0u, cdvdState.nCommand) << "the byte write reached the drive as CdSync";
    EXPECT_EQ(0x02u, cdvdState.intrReason);
}

TEST_F(MemoryMap, TheRegion1aCounterRunsOneTwoZeroOnlyAtItsAddress)
{
    // The counter is global, so it is given a known start. Reads at offset 6 step it to 1, 2 and
    // then back to 0; the read at offset 4 in between must not use up a step.
    eeRegion1aCounter = 0;
    EXPECT_EQ(1u, eeRead16(0xba000006));
    EXPECT_EQ(0u, eeRead16(0xba000004)) << "another address reads 0 and leaves the counter";
    EXPECT_EQ(2u, eeRead16(0xba000006));
    EXPECT_EQ(0u, eeRead16(0xba000006));
    EXPECT_EQ(1u, eeRead16(0xba000006));
}

u16 dev9Read16Test(u32 address)
{
    return static_cast<u16>(address == 0x10000004 ? 0xbeef : 0);
}
std::vector<std::pair<u32, u32>> dev9Writes;
void dev9Write32Test(u32 address, u32 value)
{
    dev9Writes.push_back({address, value});
}

TEST_F(MemoryMap, Dev9AccessesGoToThePluginMaskedAndAreLogged)
{
    ConsoleRecorder::Get().Install();
    DEV9read16 = dev9Read16Test;
    DEV9write32 = dev9Write32Test;
    dev9Writes.clear();
    // 0xb4000004 is physical 0x14000004; clearing bit 26 gives the 0x10000004 that the plugin sees
    // and the log prints.
    EXPECT_EQ(0xbeefu, eeRead16(0xb4000004));
    eeWrite32(0xb4000008, 0x00c0ffee);
    // The plugin entries are replaced again before the first ASSERT, which would leave the
    // function early on a failure and let the test's stubs leak into later tests.
    DEV9read16 = PluginNothingAttached::read16;
    DEV9write32 = PluginNothingAttached::write32;
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"DEV9 read16 10000004: beef", lines[0]);
    EXPECT_EQ(L"DEV9 write32 10000008: 00c0ffee", lines[1]);
    ASSERT_EQ(1u, dev9Writes.size());
    EXPECT_EQ(0x10000008u, dev9Writes[0].first);
    EXPECT_EQ(0x00c0ffeeu, dev9Writes[0].second);
}

// --- VU windows ------------------------------------------------------------------------------

TEST_F(MemoryMap, Vu0MicroWritesClearTranslationsOnlyWhenTheyChangeSomething)
{
    eeWrite32(0xb1000010, 0);
    EXPECT_TRUE(ScriptedVu::drops.empty()) << "the same value: nothing to drop";
    eeWrite32(0xb1000010, 0x8000033c);
    ASSERT_EQ(1u, ScriptedVu::drops.size());
    EXPECT_EQ(0, ScriptedVu::drops[0].unit);
    EXPECT_EQ(0x10u, ScriptedVu::drops[0].offset);
    // The dropped range is widened to a whole 8-byte instruction pair: the 4-byte store at 0x10
    // drops 8 bytes, while the 16-byte store below drops 16.
    EXPECT_EQ(8u, ScriptedVu::drops[0].size);
    EXPECT_EQ(0x8000033cu, *reinterpret_cast<u32*>(VU0.microMem + 0x10));
    EXPECT_EQ(0x8000033cu, eeRead32(0xb1003010)) << "4 KB repeated over the window";

    u128 q;
    std::memset(&q, 0x77, sizeof(q));
    eeWrite128(0xb1001020, &q);
    ASSERT_EQ(2u, ScriptedVu::drops.size());
    EXPECT_EQ(0x20u, ScriptedVu::drops[1].offset);
    EXPECT_EQ(16u, ScriptedVu::drops[1].size);
}

TEST_F(MemoryMap, Vu0DataRepeatsFourTimesAndVu1WindowsReachVu1)
{
    VU0.dataMem[0x123] = 0xa5;
    EXPECT_EQ(0xa5u, eeRead8(0x11004123));
    EXPECT_EQ(0xa5u, eeRead8(0x11005123));
    EXPECT_EQ(0xa5u, eeRead8(0x11007123));
    eeWrite32(0x1100c010, 0x11223344);
    EXPECT_EQ(0x11223344u, *reinterpret_cast<u32*>(VU1.dataMem + 0x10));
    eeWrite16(0x1100a000, 0x5566);
    EXPECT_EQ(0x5566u, *reinterpret_cast<u16*>(VU1.microMem + 0x2000));
    ASSERT_EQ(1u, ScriptedVu::drops.size());
    EXPECT_EQ(1, ScriptedVu::drops[0].unit);
    EXPECT_EQ(0x2000u, ScriptedVu::drops[0].offset);
    EXPECT_TRUE(MtvuQueued::queued().writes.empty());
}

TEST_F(MemoryMap, WithTheVu1ThreadVu1WritesAreQueuedAndReadsWaitForIt)
{
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    // waitIdleCalls is a running total, so its value is noted first and only the difference is
    // checked: one wait for the micro memory read and one for the data memory read.
    const int waits = MtvuQueued::waitIdleCalls;
    eeWrite32(0x11008004, 0xcafef00d);
    eeWrite16(0x1100c006, 0xbeef);
    ASSERT_EQ(2u, MtvuQueued::queued().writes.size());
    EXPECT_TRUE(MtvuQueued::queued().writes[0].micro);
    EXPECT_EQ(4u, MtvuQueued::queued().writes[0].offset);
    EXPECT_EQ((std::vector<u8>{0x0d, 0xf0, 0xfe, 0xca}), MtvuQueued::queued().writes[0].bytes);
    EXPECT_FALSE(MtvuQueued::queued().writes[1].micro);
    EXPECT_EQ(6u, MtvuQueued::queued().writes[1].offset);
    EXPECT_EQ(0u, *reinterpret_cast<u32*>(VU1.microMem + 4)) << "the thread stores it";
    EXPECT_TRUE(ScriptedVu::drops.empty());
    eeRead32(0x11008004);
    eeRead8(0x1100c000);
    EXPECT_EQ(waits + 2, MtvuQueued::waitIdleCalls);
}

// --- GS privileged register window ------------------------------------------------------------

TEST_F(MemoryMap, GsReadsRepeatTheFirstKilobyteOfBothPages)
{
    *reinterpret_cast<u32*>(&gsPrivRegs[0x0010]) = 0x11112222;
    *reinterpret_cast<u32*>(&gsPrivRegs[0x1080]) = 0x33334444;
    EXPECT_EQ(0x11112222u, eeRead32(0x12000010));
    EXPECT_EQ(0x11112222u, eeRead32(0x12000410)) << "0x410 & 0x13ff";
    EXPECT_EQ(0x11112222u, eeRead32(0x12002010));
    EXPECT_EQ(0x33334444u, eeRead32(0x12001080));
    // 0x3480 & 0x13ff = 0x1080: bit 12 picks the page and the low ten bits the register, while
    // bits 10, 11 and 13 drop out.
    EXPECT_EQ(0x33334444u, eeRead32(0x12003480));
    u64 csr = 0;
    eeRead64(0x12001000, &csr);
    EXPECT_EQ(u64(0x551b4000), csr);
}

TEST_F(MemoryMap, CsrWritesActAndStoreNothing)
{
    const u32 csr = gsCsr();
    eeWrite16(0x12001002, 0xffff);
    EXPECT_EQ(csr, gsCsr()) << "bits 16-31 of CSR have no write effects";
    EXPECT_TRUE(GsRingTap::packets.empty());

    // CSR flags are cleared by writing ones: 0x1e without the bits 0x0c leaves 0x12. IMR gets a
    // value that a reset does not leave, so the 0x7f00 further down shows that RESET restored it.
    gsCsr() = 0x551b401e;
    gsImr() = 0x1234;
    eeWrite32(0x12001000, 0x0000000c); // HSINT and VSINT acknowledged
    EXPECT_EQ(0x551b4012u, gsCsr());
    eeWrite8(0x12001001, 0x02); // RESET through its byte lane
    EXPECT_EQ(0x551b4000u, gsCsr());
    EXPECT_EQ(0x7f00u, gsImr());
    ASSERT_EQ(1u, GsRingTap::packets.size());
    EXPECT_EQ(6u, GsRingTap::packets[0].command);
    EXPECT_EQ(0u, GsRingTap::packets[0].a);
}

TEST_F(MemoryMap, ACsrSignalWriteTakesTheQueuedSignal)
{
    u32& siglblid = *reinterpret_cast<u32*>(&gsPrivRegs[0x1080]);
    siglblid = 0x0000aaaa;
    GsRingTap::dropUnconsumed();
    gifUnit.ResetState(false);
    // The low half is the data and the high half the mask. The mask 0xffff0000 takes the upper 16
    // bits from 0x12345678 and keeps the lower ones of 0x0000aaaa, giving 0x1234aaaa.
    gifUnit.queuedSignal = 0xffff000012345678ull;
    gifUnit.signalQueued = true;
    // A packet that waited on path 2 while the SIGNAL was queued: one IMAGE tag with EOP.
    const u32 packet[4] = {0x8000, 0x08000000, 0, 0};
    gifUnit.path[1].CopyIn(packet, 16, false);
    // The tap is emptied after the packet has been copied in, so the single entry expected below
    // can only come from the CSR write that lets the GIF go on.
    GsRingTap::packets.clear();
    intcStat() = 0;
    // The write acknowledges SIGNAL, but the queued one takes its place at once, so bit 0 of CSR
    // reads 1 afterwards. The second write finds nothing queued and really clears it.
    eeWrite32(0x12001000, 1);
    EXPECT_EQ(0x1234aaaau, siglblid);
    EXPECT_EQ(0x551b4001u, gsCsr());
    EXPECT_EQ(0u, intcStat()) << "IMR bit 8 (SIGMSK) is set after reset";
    EXPECT_FALSE(gifUnit.signalQueued);
    ASSERT_EQ(1u, GsRingTap::packets.size()) << "the GIF resumed";
    EXPECT_EQ(u32(GsRingCommand::PathPacket), GsRingTap::packets[0].command);
    EXPECT_EQ(1u, GsRingTap::packets[0].c);

    eeWrite32(0x12001000, 1);
    EXPECT_EQ(0x551b4000u, gsCsr()) << "nothing queued: SIGNAL cleared";
    GsRingTap::dropUnconsumed();
    gifUnit.ResetState(false);
}

TEST_F(MemoryMap, ImrWritesForceBits13And14AndRaiseForPendingSources)
{
    intcStat() = 0;
    eeWrite32(0x12001010, 0xffffffff);
    EXPECT_EQ(0x7f00u, gsImr()) << "(v & 0x1f00) | 0x6000";
    EXPECT_EQ(0u, intcStat());

    // HSINT is bit 2 of CSR and its mask is bit 10 of IMR. Writing 0 unmasks a source that is
    // already pending, so the interrupt must come from the IMR write itself.
    gsCsr() = 0x551b4004; // HSINT pending
    eeWrite16(0x12001010, 0x0000);
    EXPECT_EQ(0x6000u, gsImr());
    EXPECT_EQ(1u, intcStat()) << "HSINT now unmasked";

    intcStat() = 0;
    // HSINT is still pending and unmasked here, so INTC_STAT staying 0 shows that the byte write
    // does not look at the sources.
    eeWrite8(0x12001010, 0x55);
    EXPECT_EQ(0x6055u, gsImr()) << "an 8-bit write only stores its byte";
    EXPECT_EQ(0u, intcStat());
}

TEST_F(MemoryMap, SmodeWritesSetTheVideoModeAndTheInterlaceFlag)
{
    eeVideoMode = 0;
    // Every rate update restarts the limiter's field: its clock reads count the updates.
    static int clockReads;
    clockReads = 0;
    const EeFrameLimitClock saved = eeFrameLimitClock;
    // clockReads is static so that the lambda can count without capturing anything. A static keeps
    // its value between runs of the function, hence the reset to 0 above.
    eeFrameLimitClock.now = [] { return u64(++clockReads); };
    const int calls = 0;
    struct Case {
        int bits;
        u32 value;
        u32 mode;
        int rateCalls;
        const char* why;
    };
    // The rows build on each other: the rate is updated only when the mode changes, so the second
    // PAL write counts nothing, and a row moved elsewhere could need another count. Bits 13-14 win
    // over bit 21: 0x00606000 has all three and gives PAL.
    const Case cases[] = {
        {32, 0x00006000, 1, 1, "bits 13-14 both set: PAL"},
        {32, 0x00006000, 1, 0, "unchanged: no rate update"},
        {16, 0x00002000, 0, 1, "one of them: NTSC"},
        {32, 0x00200000, 2, 1, "bit 21: progressive"},
        {32, 0x00606000, 1, 1, "PAL wins over progressive"},
        {8, 0x00, 1, 0, "8-bit writes only store"},
    };
    int expectedCalls = calls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        access(0x12000010, c.bits, true, c.value);
        expectedCalls += c.rateCalls;
        EXPECT_EQ(c.mode, eeVideoMode);
        EXPECT_EQ(expectedCalls, clockReads);
        EXPECT_EQ(c.mode == 1 ? 2500u : c.mode == 2 ? 3000u : 2997u, eeVsyncInfo.framerate);
    }
    eeFrameLimitClock = saved;
    EXPECT_EQ(0x00606000u & 0xffffff00u, *reinterpret_cast<u32*>(&gsPrivRegs[0x10]));

    gsInterlaceFlag = 0;
    eeWrite16(0x12000020, 0x0003);
    EXPECT_EQ(1, gsInterlaceFlag);
    EXPECT_EQ(3u, *reinterpret_cast<u16*>(&gsPrivRegs[0x20]));
}

// --- page 0x1000f000 bound by the IntcStat hack ------------------------------------------------

TEST_F(MemoryMap, TheIntcPageTakesTheWaitingReadersOnlyWithTheHack)
{
    // The hack is on by default.
    coreConfig.Speedhacks.IntcStat = false;
    // The setting alone changes nothing in the handler tables; the page has to be bound again
    // after each change.
    eeHwBindPage0F();
    const int id = eeHwPageHandlerIds[15];
    EXPECT_EQ(reinterpret_cast<void*>(eeHwPageSets[15].read32), vtlbHandlers[vtlbWidth32][vtlbDirRead][id]);
    coreConfig.Speedhacks.IntcStat = true;
    eeHwBindPage0F();
    // Only the 16-bit and 32-bit reads get the waiting versions. The page keeps its id and just
    // the table entries under it are exchanged; the 8-bit read and 32-bit write checks guard
    // against replacing too much.
    EXPECT_EQ(reinterpret_cast<void*>(eeHwIntcWaitRead32), vtlbHandlers[vtlbWidth32][vtlbDirRead][id]);
    EXPECT_EQ(reinterpret_cast<void*>(eeHwIntcWaitRead16), vtlbHandlers[vtlbWidth16][vtlbDirRead][id]);
    EXPECT_EQ(reinterpret_cast<void*>(eeHwPageSets[15].read8), vtlbHandlers[vtlbWidth8][vtlbDirRead][id]);
    EXPECT_EQ(reinterpret_cast<void*>(eeHwPageSets[15].write32), vtlbHandlers[vtlbWidth32][vtlbDirWrite][id]);
    coreConfig.Speedhacks.IntcStat = false;
    eeHwBindPage0F();
    EXPECT_EQ(reinterpret_cast<void*>(eeHwPageSets[15].read16), vtlbHandlers[vtlbWidth16][vtlbDirRead][id]);
}

// Global, because countProviderReset goes into the provider as a plain function and has no object
// to count in.
int providerResets;
void countProviderReset()
{
    ++providerResets;
}

TEST_F(MemoryMap, RebindingTheIntcPageDiscardsRecompiledCodeOnlyWhenTheChoiceChanges)
{
    coreConfig.Speedhacks.IntcStat = false;
    eeHwBindPage0F();
    // Every entry but ResetState is empty, so no guest code may run while eeCpu points here.
    EeCpuProvider provider = {};
    provider.ResetState = countProviderReset;
    const EeCpuProvider* const savedCpu = eeCpu;
    eeCpu = &provider;
    providerResets = 0;
    eeHwBindPage0F();
    EXPECT_EQ(0, providerResets) << "the same binding: compiled loads stay valid";
    coreConfig.Speedhacks.IntcStat = true;
    eeHwBindPage0F();
    EXPECT_EQ(1, providerResets) << "constant loads of INTC_STAT were compiled without the hack";
    eeHwBindPage0F();
    EXPECT_EQ(1, providerResets);
    // The provider is a local object: an eeCpu still pointing at it would dangle once the test
    // returns.
    eeCpu = savedCpu;
}

// --- the fake BIOS booted at reset ------------------------------------------------------------

TEST_F(MemoryMap, AFakeBiosRunsFromTheResetVectorAndPrintsThroughTheOutputPort)
{
    const GuestImage program = GuestImage::Load(std::string(LUDRA_GUEST_DIR) + "/fakebios.bin");
    std::vector<u8> image(0x400000);
    // The start of the image is the start of the ROM, where the reset vector 0xbfc00000 points, so
    // the program's first instruction is the first one executed.
    std::memcpy(image.data(), program.bytes.data(), program.bytes.size());
    testBiosAddRomDir(image, 0x200000);
    // Replaces the pattern BIOS chosen in SetUp; the machine is reset a second time because the
    // ROM is loaded during the reset.
    testBiosUse(writeFile("memory-map-fake-bios.bin", image));
    eeRunnerResetMachine();
    eeHwReset();
    ASSERT_EQ(eeResetPc, cpuRegs.pc);

    consoleLogEeOut.SetEnabled(true);
    ConsoleRecorder::Get().Install();
    const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 1000);
    // The log source is global and is switched off before the checks, since an ASSERT that fails
    // would skip anything after it.
    consoleLogEeOut.SetEnabled(false);

    EXPECT_EQ(EeRunStop::Break, result.stop);
    EXPECT_EQ(0x1234u, cpuRegs.gpr[2]._u32[0]) << "written through kseg0, read through kseg1";
    std::vector<std::wstring> raw;
    // Only raw records count as guest output here; records of other kinds are left out. Each
    // finished line arrives as one record, newline included.
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
        if (r.kind == ConsoleRecord::Raw) raw.push_back(r.text);
    ASSERT_EQ(2u, raw.size());
    EXPECT_EQ(L"boot\n", raw[0]);
    EXPECT_EQ(L"ok!\n", raw[1]);
}

} // namespace
