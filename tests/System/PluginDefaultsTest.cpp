// The default routines bound in place of entries a plugin does not export, seen through fixture
// plugins that lack them.
#include "PluginTestSupport.h"

#include <cstring>

#include "core/cdvd/CdvdSource.h"

namespace
{

using Calls = std::vector<std::string>;

class PluginDefaults : public PluginManagerTest
{
protected:
    // Loads the spies for all plugins but one, which comes from the named fixture. The calls made
    // while loading are dropped from the log, so a test sees only what it causes itself. Call
    // Unload before loading another set within a test.
    void LoadWith(PluginId pid, const char* fixture)
    {
        wxString names[PluginId_Count];
        spyNames(names);
        names[pid] = fixturePath(fixture);
        manager->Load(names);
        log.Take();
    }
};

TEST_F(PluginDefaults, GsTransfersAndDownloadsFallBackToTheEntriesThePluginHas)
{
    LoadWith(PluginId_GS, "gs-only-transfer2");
    // Two units of 16 bytes, matching the size of 2 passed on; the logged 5a is the first byte.
    const u8 data[32] = {0x5a};
    GSgifTransfer(data, 2);
    EXPECT_EQ(log.Take(), (Calls{"GSgifTransfer2 2 5a"}));
    char title[128];
    GSgetTitleInfo2(title, sizeof(title));
    EXPECT_STREQ(title, "GS");
    manager->Unload();

    LoadWith(PluginId_GS, "gs-readfifo1");
    // Room for three reads of 16 bytes, two u64 values each. The default makes three single reads
    // and must move the pointer on after each: the pairs are 1 and ~1, then 2 and ~2, then 3 and
    // ~3.
    u64 quadwords[6] = {};
    GSreadFIFO2(quadwords, 3);
    EXPECT_EQ(log.Take(), (Calls{"GSreadFIFO", "GSreadFIFO", "GSreadFIFO"}));
    for (u64 i = 0; i < 3; ++i) {
        EXPECT_EQ(quadwords[2 * i], i + 1) << "each read fills the next 16 bytes";
        EXPECT_EQ(quadwords[2 * i + 1], ~(i + 1));
    }
    manager->Unload();

    // Neither read entry: a download gives zeros instead of calling nothing.
    LoadWith(PluginId_GS, "gs-no-readfifo");
    // Starts with nonzero values, so zeros can only come from the call; the OR below is zero only
    // if all four are.
    u64 filled[4] = {1, 2, 3, 4};
    GSreadFIFO2(filled, 2);
    EXPECT_EQ(filled[0] | filled[1] | filled[2] | filled[3], 0u);
}

TEST_F(PluginDefaults, Spu2ResetWritesBothCoresAndPadEntriesAnswerZero)
{
    LoadSpies();
    EXPECT_EQ(SPU2reset(), 0);
    // The default reset is made of two register writes of 0x8000, 0x400 apart, one for each core.
    EXPECT_EQ(log.Take(), (Calls{"SPU2write 1f90019a 8000", "SPU2write 1f90059a 8000"}));
    EXPECT_EQ(PADsetSlot(1, 1), 0);
    EXPECT_EQ(PADqueryMtap(1), 0);
}

class CdvdDefaults : public PluginDefaults
{
protected:
    // The base set-up comes first because LoadWith needs its manager. The log is emptied last, so
    // the source change leaves no calls behind.
    void SetUp() override
    {
        PluginDefaults::SetUp();
        LoadWith(PluginId_CDVD, "cdvd-old");
        cdvdSelectSource(CdvdSourceType::Plugin);
        setenv("LUDRA_FIXTURE_SECTORS", "1", 1);
        log.Take();
    }
    // The environment is shared by the whole process, so variables a test has set are removed even
    // when it stopped early.
    void TearDown() override
    {
        cdvdSelectSource(CdvdSourceType::NoDisc);
        unsetenv("LUDRA_FIXTURE_TOC");
        unsetenv("LUDRA_FIXTURE_NO_BUFFER");
        unsetenv("LUDRA_FIXTURE_SECTORS");
        PluginDefaults::TearDown();
    }
};

TEST_F(CdvdDefaults, ReadSectorCopiesTheSizeOfItsModeThroughReadTrackAndGetBuffer)
{
    const struct {
        s32 mode;
        size_t bytes;
    } cases[] = {{0, 2352}, {1, 2340}, {2, 2328}, {3, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        u8 sector[2400];
        // The filler shows where the copy ends: for mode 1, byte 2339 must hold 0x21 and byte 2340
        // must still be 0xcc.
        std::memset(sector, 0xcc, sizeof(sector));
        EXPECT_EQ(cdvdPluginApi.readSector(sector, 0x21, c.mode), 0);
        EXPECT_EQ(sector[c.bytes - 1], 0x21);
        EXPECT_EQ(sector[c.bytes], 0xcc) << "no byte past the mode's size";
    }
    u8 sector[2400];
    // A mode the fall-back does not know keeps the size before (2048).
    std::memset(sector, 0xcc, sizeof(sector));
    // The 2048 expected here is the size of mode 3, the last case of the loop, so keep that case
    // last.
    EXPECT_EQ(cdvdPluginApi.readSector(sector, 0x22, 7), 0);
    EXPECT_EQ(sector[2047], 0x22);
    EXPECT_EQ(sector[2048], 0xcc);
    // The two failures have different results: -1 when the read itself fails, -2 when it succeeds
    // but gives no data.
    EXPECT_EQ(cdvdPluginApi.readSector(sector, 0xdead, 3), -1) << "a failing readTrack";
    setenv("LUDRA_FIXTURE_NO_BUFFER", "1", 1);
    EXPECT_EQ(cdvdPluginApi.readSector(sector, 1, 3), -2) << "no buffer";
}

TEST_F(CdvdDefaults, DualInfoComesFromTocByte14)
{
    const struct {
        const char* toc;
        s32 result;
        s32 type;
        u32 start;
    } cases[] = {
        {"14=00,21=04,22=00,23=00,25=09,26=00,27=00", 1, 0, 0x40000 - 0x2ffff},
        {"14=20,21=04,22=00,23=00,25=09,26=00,27=00", 1, 1, 0x40000 - 0x2ffff},
        {"14=70,21=04,22=00,23=00,25=09,26=00,27=00", 1, 2, 0x90000 - 0x2ffff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toc);
        setenv("LUDRA_FIXTURE_TOC", c.toc, 1);
        s32 type = -1;
        u32 start = 0;
        EXPECT_EQ(cdvdPluginApi.getDualInfo(&type, &start), c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(start, c.start);
    }
    unsetenv("LUDRA_FIXTURE_TOC");
    s32 type = -1;
    u32 start = 0;
    EXPECT_EQ(cdvdPluginApi.getDualInfo(&type, &start), 0) << "no table of contents";
}

} // namespace
