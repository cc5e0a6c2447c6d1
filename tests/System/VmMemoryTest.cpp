// The guest memories as one object: the three blocks at their host addresses, the IOP block
// placed elsewhere when its address is taken, and what each operation writes and keeps.
#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "core/cdvd/Bios.h"
#include "core/memory/VmMemory.h"
#include "tests/core/TestBios.h"

namespace
{

// True only when a mapping starts exactly at the address; one that merely contains it does not
// count. For 0x20000000 the text sought is "20000000-", nine characters, compared with the first
// nine of each line. The cast keeps 32 bits, so the address must lie below 4 GiB.
bool mapsHasRangeAt(uptr address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    char start[32];
    std::snprintf(start, sizeof(start), "%08x-", static_cast<unsigned>(address));
    while (std::getline(maps, line))
        if (line.compare(0, 9, start) == 0) return true;
    return false;
}

struct LineAndColour {
    std::wstring text;
    int colour;
};
// The lines written since the last call, each with the colour in effect.
std::vector<LineAndColour> takeLines()
{
    std::vector<LineAndColour> lines;
    // A line written before any colour record carries -1, so it cannot pass for one in colour 13
    // or 3.
    int colour = -1;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line) lines.push_back({r.text, colour});
    }
    return lines;
}

class VmMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag is global and outlives the test, so TearDown puts back the value found here.
        savedDiag = diagConsoleEnabled;
        diagConsoleEnabled = true;
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override { diagConsoleEnabled = savedDiag; }
    bool savedDiag = false;
};

TEST_F(VmMemoryTest, TheThreeBlocksLieAtTheirHostAddresses)
{
    VmMemoryReserves& memory = sysGetVmMemory();
    memory.ReserveAll();
    EXPECT_TRUE(mapsHasRangeAt(0x20000000));
    EXPECT_TRUE(mapsHasRangeAt(0x24000000));
    EXPECT_TRUE(mapsHasRangeAt(0x28000000));
    EXPECT_EQ(reinterpret_cast<u8*>(0x20000000), memory.Ee().GetPtr());
    EXPECT_EQ(reinterpret_cast<u8*>(0x24000000), memory.Iop().GetPtr());
    const std::vector<LineAndColour> lines = takeLines();
    // A fatal check, because the next lines index the first element.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"Mapping host memory for virtual systems...", lines[0].text);
    EXPECT_EQ(13, lines[0].colour);
    EXPECT_NE(nullptr, PageFaultSource);
}

TEST_F(VmMemoryTest, ATakenIopAddressPlacesTheIopBlockElsewhereAndItWorks)
{
    // Occupies 4 MiB from 0x24000000 before ReserveAll asks for it. MAP_FIXED_NOREPLACE makes mmap
    // fail rather than replace an existing mapping, so the check below also catches an address
    // that was already in use.
    void* taken = mmap(reinterpret_cast<void*>(0x24000000), 0x400000, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(reinterpret_cast<void*>(0x24000000), taken);
    VmMemoryReserves& memory = sysGetVmMemory();
    memory.ReserveAll();
    u8* iop = memory.Iop().GetPtr();
    ASSERT_NE(nullptr, iop);
    EXPECT_NE(reinterpret_cast<u8*>(0x24000000), iop);
    bool told = false;
    // The position of the message among the lines is left open, but both of its parts must stand
    // in the same line.
    for (const LineAndColour& line : takeLines())
        told |= line.text.find(L"IOP Main Memory (2mb): host memory @ ") != std::wstring::npos &&
                line.text.find(L"is unavailable; attempting to map elsewhere...") != std::wstring::npos;
    EXPECT_TRUE(told);
    memory.CommitAll();
    iop[0] = 0x5a;
    // The far end of a span of 0x210100 bytes: offset 0x2100ff, which is 0x100ff bytes beyond the
    // 2 MiB mark. A relocated block that held only 2 MiB would not cover it.
    iop[0x210100 - 1] = 0xa5;
    EXPECT_EQ(0x5a, iop[0]);
    EXPECT_EQ(0xa5, iop[0x210100 - 1]);
    munmap(taken, 0x400000);
}

TEST_F(VmMemoryTest, CommitAndDecommitWriteNothingWhenThereIsNothingToDo)
{
    VmMemoryReserves& memory = sysGetVmMemory();
    memory.ReserveAll();
    // Drops what ReserveAll wrote, so that the emptiness checked below speaks for DecommitAll
    // alone.
    takeLines();

    // Nothing committed: DecommitAll is silent and keeps the translation table.
    vtlbAllocLookupTable();
    u32* table = vtlbVirtualMap;
    memory.DecommitAll();
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(table, vtlbVirtualMap);

    memory.CommitAll();
    std::vector<LineAndColour> lines = takeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Allocating host memory for virtual systems...", lines[0].text);
    EXPECT_EQ(13, lines[0].colour);
    EXPECT_TRUE(memory.Ee().IsCommitted() && memory.Iop().IsCommitted() && memory.Vu().IsCommitted());

    memory.CommitAll();
    EXPECT_TRUE(takeLines().empty()) << "committed memory is committed only once";

    memory.DecommitAll();
    lines = takeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Decommitting host memory for virtual systems...", lines[0].text);
    EXPECT_EQ(3, lines[0].colour);
    // Unlike the idle call above, which kept the table, a DecommitAll with committed memory leaves
    // the table pointer null.
    EXPECT_EQ(nullptr, vtlbVirtualMap);
    EXPECT_FALSE(memory.Ee().IsCommitted() || memory.Iop().IsCommitted() || memory.Vu().IsCommitted());
}

TEST_F(VmMemoryTest, ResetAllAndReleaseAllWriteTheirLines)
{
    // The process id keeps test processes that run side by side from sharing the file.
    const std::string bios = ::testing::TempDir() + std::to_string(getpid()) + "-vm-memory-bios.bin";
    {
        // The inner block closes the stream, so the whole image is on disk before the BIOS setting
        // points to it.
        std::ofstream out(bios, std::ios::binary);
        std::vector<u8> image(0x400000);
        testBiosAddRomDir(image, 0x200000);
        out.write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    // The configuration is global; the old name goes back in at the end of the test.
    const wxFileName savedBios = coreConfig.BiosFilename;
    testBiosUse(bios);

    VmMemoryReserves& memory = sysGetVmMemory();
    memory.ReserveAll();
    takeLines();
    memory.ResetAll();
    std::vector<LineAndColour> lines = takeLines();
    // The memory was only reserved, so ResetAll first commits it and the allocation line comes
    // before the reset line. More lines may follow these two, hence a lower bound and not an exact
    // count.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(L"Allocating host memory for virtual systems...", lines[0].text);
    EXPECT_EQ(L"Resetting host memory for virtual systems...", lines[1].text);
    EXPECT_EQ(13, lines[1].colour);

    memory.ReleaseAll();
    lines = takeLines();
    // ReleaseAll meets committed memory here, so it decommits before it gives up the maps, with
    // one line for each step and nothing else.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"Decommitting host memory for virtual systems...", lines[0].text);
    EXPECT_EQ(3, lines[0].colour);
    EXPECT_EQ(L"Releasing host memory maps for virtual systems...", lines[1].text);
    EXPECT_EQ(3, lines[1].colour);
    EXPECT_EQ(nullptr, PageFaultSource);
    EXPECT_EQ(nullptr, vtlbVirtualMap);

    coreConfig.BiosFilename = savedBios;
    std::remove(bios.c_str());
}

} // namespace
