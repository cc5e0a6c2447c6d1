// The IOP's address space: where every access lands by address and width, what the unmapped
// pages and the devices answer, the isolated cache, the invalidation hook of mapped writes, and
// accesses that run past the end of a 64 KB page.
#include "IopTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "SystemBase/PluginEntries.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"

namespace
{

// One plugin call as a spy saw it; reads record 0 as their value.
struct DeviceCall {
    std::string what;
    u32 address;
    u32 value;
};
std::vector<DeviceCall> deviceCalls;

// Each DEV9 read spy answers with a different value, so a read that goes through the entry of the
// wrong width is recognised by its result as well as by its name in the log.
u8 spyDev9Read8(u32 a)
{
    deviceCalls.push_back({"dev9 read8", a, 0});
    return 0x81;
}
u16 spyDev9Read16(u32 a)
{
    deviceCalls.push_back({"dev9 read16", a, 0});
    return 0x8216;
}
u32 spyDev9Read32(u32 a)
{
    deviceCalls.push_back({"dev9 read32", a, 0});
    return 0x83323232;
}
void spyDev9Write8(u32 a, u8 v)
{
    deviceCalls.push_back({"dev9 write8", a, v});
}
void spyDev9Write16(u32 a, u16 v)
{
    deviceCalls.push_back({"dev9 write16", a, v});
}
void spyDev9Write32(u32 a, u32 v)
{
    deviceCalls.push_back({"dev9 write32", a, v});
}
u16 spySpu2Read(u32 a)
{
    deviceCalls.push_back({"spu2 read", a, 0});
    return 0x5252;
}
void spySpu2Write(u32 a, u16 v)
{
    deviceCalls.push_back({"spu2 write", a, v});
}

std::vector<u32> clearRanges;
// Records where translations are dropped. Each call must cover exactly one word, so a wider access
// that crosses a page shows up as several entries.
void spyClearRange(u32 address, u32 count)
{
    clearRanges.push_back(address);
    EXPECT_EQ(count, 1u);
}

class IopMemoryMap : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        // The initializer fills Saved by position, so this order must match the order of its
        // members.
        saved = {DEV9read8,   DEV9read16,  DEV9read32, DEV9write8,
                 DEV9write16, DEV9write32, SPU2read,   SPU2write};
        DEV9read8 = spyDev9Read8;
        DEV9read16 = spyDev9Read16;
        DEV9read32 = spyDev9Read32;
        DEV9write8 = spyDev9Write8;
        DEV9write16 = spyDev9Write16;
        DEV9write32 = spyDev9Write32;
        SPU2read = spySpu2Read;
        SPU2write = spySpu2Write;
        // A copy of the interpreter's provider with one entry replaced: everything else behaves as
        // usual while the invalidations are recorded.
        spyProvider = iopInterpreterCpu;
        spyProvider.ClearRange = spyClearRange;
        iopCpu = &spyProvider;
        // Both logs are globals and would otherwise carry entries over from the test before.
        deviceCalls.clear();
        clearRanges.clear();
    }
    void TearDown() override
    {
        // iopCpu points into this fixture, which is about to be destroyed, so it must be set back
        // here.
        iopCpu = &iopInterpreterCpu;
        DEV9read8 = saved.r8;
        DEV9read16 = saved.r16;
        DEV9read32 = saved.r32;
        DEV9write8 = saved.w8;
        DEV9write16 = saved.w16;
        DEV9write32 = saved.w32;
        SPU2read = saved.spuRead;
        SPU2write = saved.spuWrite;
    }

    struct Saved {
        u8 (*r8)(u32);
        u16 (*r16)(u32);
        u32 (*r32)(u32);
        void (*w8)(u32, u8);
        void (*w16)(u32, u16);
        void (*w32)(u32, u32);
        u16 (*spuRead)(u32);
        void (*spuWrite)(u32, u16);
    } saved;
    IopCpuProvider spyProvider;
};

// Copying the bytes avoids any demand on the pointer's alignment.
u32 hostWord(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(IopMemoryMap, RamIsSeenFourTimesInTheFirstEightMegabytesThroughEverySegment)
{
    iopWrite32(0x00000010, 0xdeadbeef);
    // The aliases cover the second and third copies of RAM, the fourth through the 0x80000000
    // segment and the first through 0xa0000000. Each leaves offset 0x10 once reduced to 2 MB.
    for (u32 alias : {0x00200010u, 0x00400010u, 0x80600010u, 0xa0000010u})
        EXPECT_EQ(iopRead32(alias), 0xdeadbeefu) << std::hex << alias;
    EXPECT_EQ(hostWord(iopMemory + 0x10), 0xdeadbeefu);
    EXPECT_EQ(iopRead32(0x00800010), 0u) << "beyond the mirrors nothing is mapped";
    EXPECT_EQ(iopRamPointer(0x00200010), iopMemory + 0x10) << "DMA's view wraps at 2 MB";
}

TEST_F(IopMemoryMap, RomAndRom1AreTheEesImagesAndReadOnly)
{
    EXPECT_EQ(iopRead32(0xbfc00000), 0x1000ffffu) << "the runner BIOS's first word";
    // 0x1fc00000 is the physical address of 0xbfc00000, so both names must show the same unchanged
    // word.
    iopWrite32(0x1fc00000, 0x12345678);
    EXPECT_EQ(iopRead32(0x1fc00000), 0x1000ffffu) << "the write reached no memory";
    EXPECT_EQ(hostWord(eeMemoryArea(eeAreaRom)), 0x1000ffffu);

    // The image is filled through the host pointer because guest writes to ROM1 are dropped.
    // 0x3fffc is the last word of its 256 KB, and the next address must read 0.
    std::memcpy(eeMemoryArea(eeAreaRom1) + 0x3fffc, "\x11\x22\x33\x44", 4);
    EXPECT_EQ(iopRead32(0x1e03fffc), 0x44332211u);
    iopWrite32(0x1e03fffc, 0);
    EXPECT_EQ(iopRead32(0x1e03fffc), 0x44332211u);
    EXPECT_EQ(iopRead32(0x1e040000), 0u) << "ROM1 is 256 KB";
    EXPECT_TRUE(clearRanges.empty());
}

// Each row writes a value, checks the host memory it should reach, reads it back at the same width
// and compares the device calls both steps made. Rows without a host pointer and without calls
// prove that the access reached no device.
TEST_F(IopMemoryMap, WhereEachAccessLands)
{
    struct Case {
        u32 address;
        int width;
        u32 value;
        u8* host; // where the value must stand afterwards, or null
        u32 readBack;
        std::vector<std::string> calls;
        const char* why;
    };
    // The expansion area's bytes lie directly behind the 2 MB of RAM in the host block, hence
    // offset 0x200020 for 0x1f000020. For device rows readBack is the spy's fixed answer, not the
    // value written.
    const std::vector<Case> cases = {
        {0x1f000020, 32, 0xcafef00d, iopMemory + 0x200020, 0xcafef00d, {}, "the expansion area"},
        {0x1f500000, 32, 0x11111111, nullptr, 0, {}, "an unmapped page: writes dropped, reads 0"},
        {0x1f900010, 16, 0x1234, nullptr, 0x5252, {"spu2 write", "spu2 read"}, "16-bit SPU2 window"},
        {0x1f900010, 32, 0x1234, nullptr, 0, {}, "the SPU2 window takes only halfwords"},
        {0x1f900010, 8, 0x12, nullptr, 0, {}, "nor bytes"},
        {0x10000020, 8, 0x12, nullptr, 0x81, {"dev9 write8", "dev9 read8"}, "DEV9, 8 bits"},
        {0x10000020, 16, 0x1234, nullptr, 0x8216, {"dev9 write16", "dev9 read16"}, "DEV9, 16 bits"},
        {0xb0000020, 32, 0x12345678, nullptr, 0x83323232, {"dev9 write32", "dev9 read32"}, "DEV9, 32 bits"},
        {0x1f800100,
         32,
         0x01020304,
         iopHwRegs + 0x100,
         0x01020304,
         {},
         "the scratchpad in the register image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        deviceCalls.clear();
        iopWriteWidth(c.address, c.width, c.value);
        if (c.host) {
            // Only the bytes of the access are copied into a zeroed word, so a narrower value can
            // be compared without its neighbours.
            u32 stored = 0;
            std::memcpy(&stored, c.host, c.width / 8);
            EXPECT_EQ(stored, c.value);
        }
        EXPECT_EQ(iopReadWidth(c.address, c.width), c.readBack);
        ASSERT_EQ(deviceCalls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(deviceCalls[i].what, c.calls[i]);
            // For example, 0xb0000020 must arrive as 0x10000020, without its segment bits.
            EXPECT_EQ(deviceCalls[i].address, c.address & 0x1fffffff)
                << "the device sees the physical address";
        }
        if (!c.calls.empty() && c.calls[0].find("write") != std::string::npos)
            EXPECT_EQ(deviceCalls[0].value, c.value);
    }
}

TEST_F(IopMemoryMap, TheConsolePageKeepsOnlyTheLowHalfOfAWord)
{
    // The upper halfword is preset so that the word write can be seen to leave it alone: 0x5678 is
    // stored below, while 0x1234 must not replace 0xaaaa.
    iopWrite16(0x1f803002, 0xaaaa);
    iopWrite32(0x1f803000, 0x12345678);
    EXPECT_EQ(iopRead16(0x1f803000), 0x5678u);
    EXPECT_EQ(iopRead16(0x1f803002), 0xaaaau);
}

TEST_F(IopMemoryMap, ByteWritesToTheSifPageAreLoggedAndStored)
{
    iopWrite8(0x1d000004, 0xab);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"sw8 [0x1D000004]=0x000000AB"});
    EXPECT_EQ(iopRead8(0x1d000004), 0xabu);
    EXPECT_EQ(iopMemory[iopSifAreaOffset + 4], 0xab);
    EXPECT_EQ(iopReadPointer(0x1d000004), iopMemory + iopSifAreaOffset + 4);
    EXPECT_EQ(iopReadPointer(0x1d000100), nullptr) << "the SIF page stands for 256 bytes";
    EXPECT_EQ(iopWritePointer(0x1d000004), nullptr) << "SIF writes never go straight to memory";
}

TEST_F(IopMemoryMap, TheCdvdRegistersTakeBytesOnly)
{
    cdvdResetState();
    // A recognisable command value is planted so that the byte read at 0xbf402004 shows which
    // register answered.
    cdvdState.nCommand = 0x4a;
    iopWrite8(0x1f402005, 0x33);
    EXPECT_EQ(cdvdState.paramCount, 1u) << "a parameter byte";
    EXPECT_EQ(cdvdState.param[0], 0x33);
    EXPECT_EQ(iopRead8(0xbf402004), 0x4au);
    iopWrite16(0x1f402006, 0x4444);
    EXPECT_EQ(cdvdState.howTo, 0u) << "wider accesses do not reach the drive";
    EXPECT_EQ(iopRead16(0x1f402006), 0u);
}

// The hook gets the physical address rounded down to a word: 0x1237 becomes 0x1234, and 0x80001242
// becomes 0x1240.
TEST_F(IopMemoryMap, MappedWritesDropTranslationsOfTheirWordUnlessTheCacheIsIsolated)
{
    iopWrite8(0x00001237, 1);
    iopWrite16(0x80001242, 2);
    iopWrite32(0x1f000008, 3);
    EXPECT_EQ(clearRanges, (std::vector<u32>{0x1234, 0x1240, 0x1f000008}));

    clearRanges.clear();
    iopWrite32(0x1f801400, 4);
    iopWrite32(0x1fc00000, 5);
    iopWrite32(0x10000000, 6);
    iopWrite32(0x1d000040, 7);
    EXPECT_TRUE(clearRanges.empty()) << "registers, ROM, devices and SIF hold no code";

    // While this bit is set, writes to RAM and the expansion area must neither change memory nor
    // drop translations.
    iopRegs.cp0[iopCop0Status] |= iopStatusIsolateCache;
    iopWrite32(0x00002000, 0x55555555);
    // 0x1f000000 is the first byte of the expansion area, checked below at host offset 0x200000.
    iopWrite8(0x1f000000, 0x55);
    EXPECT_EQ(hostWord(iopMemory + 0x2000), 0u) << "the kernel isolates the cache to flush it";
    EXPECT_EQ(iopMemory[0x200000], 0);
    EXPECT_TRUE(clearRanges.empty());
    iopRegs.cp0[iopCop0Status] &= ~iopStatusIsolateCache;
}

TEST_F(IopMemoryMap, AnAccessPastThePageEndGoesByteByByteThroughEachPage)
{
    iopMemory[0x1ffffe] = 0x11;
    iopMemory[0x1fffff] = 0x22;
    iopMemory[0x000000] = 0x33;
    iopMemory[0x000001] = 0x44;
    // The bytes 0x11 and 0x22 end RAM, and the next two addresses fall into the mirror, which
    // begins again at RAM offset 0 with 0x33 and 0x44.
    EXPECT_EQ(iopRead32(0x001ffffe), 0x44332211u) << "the last RAM page and the first mirror page";
    EXPECT_EQ(iopRead16(0x001fffff), 0x3322u);

    std::memcpy(eeMemoryArea(eeAreaRom1) + 0x3fffe, "\x55\x66", 2);
    // The two bytes past ROM1 read 0 and form the upper half of the result.
    EXPECT_EQ(iopRead32(0x1e03fffe), 0x6655u) << "ROM1's end, then nothing";

    // The last two register bytes are cleared first, so that the values found afterwards can only
    // come from the write.
    iopHwRegs[0xfffe] = iopHwRegs[0xffff] = 0;
    iopWrite32(0x1f80fffe, 0x88776655);
    EXPECT_EQ(iopHwRegs[0xfffe], 0x55);
    EXPECT_EQ(iopHwRegs[0xffff], 0x66);
    EXPECT_EQ(iopRead32(0x1f80fffe), 0x6655u) << "the bytes past the image went to an unmapped page";
    EXPECT_EQ(iopRead16(0x1f80ffff), 0x66u);

    clearRanges.clear();
    iopWrite32(0x0001fffe, 0x04030201);
    EXPECT_EQ(iopRead32(0x0001fffe), 0x04030201u);
    // The bytes at 0x1fffe and 0x1ffff both belong to the word 0x1fffc, the other two to 0x20000.
    EXPECT_EQ(clearRanges, (std::vector<u32>{0x1fffc, 0x1fffc, 0x20000, 0x20000})) << "one per byte";

    deviceCalls.clear();
    // A split word write reaches the device as a byte write. The lowest byte, 0xdd, goes to the
    // lowest address.
    iopWrite32(0x1000ffff, 0xaabbccdd);
    ASSERT_EQ(deviceCalls.size(), 1u) << "only the first byte is in the DEV9 page";
    EXPECT_EQ(deviceCalls[0].what, "dev9 write8");
    EXPECT_EQ(deviceCalls[0].address, 0x1000ffffu);
    EXPECT_EQ(deviceCalls[0].value, 0xddu);
}

} // namespace
