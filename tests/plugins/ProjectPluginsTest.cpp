// The project's own seven plugins, loaded by the plugin manager from their shared libraries and
// driven through the entries the system calls.
#include <cstring>

#include <gtest/gtest.h>

#include "GsPluginSums.h"
#include "System/CorePlugins.h"
#include "tests/core/StateStreams.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdSource.h"
#include "core/iop/IopHw.h"
#include "gui/FileMcd.h"

namespace
{

// Each test starts with the seven plugins loaded and initialised but not open, so a test can set
// up what must precede Open, such as the disc source, and then calls Open itself.
class ProjectPlugins : public testing::Test
{
protected:
    void SetUp() override
    {
        // The card files' component; without the settings' hooks no slot holds a card.
        mcdComponentLibrary = &fileMcdLibrary;
        manager.reset(new SysCorePlugins);
        SetCorePlugins(manager.get());
        // Indexed by PluginId: Load takes the path at position i for plugin i, so this order has
        // to follow the enum.
        const char* files[PluginId_Count] = {"ludra-gs",  "ludra-pad", "ludra-spu2", "ludra-cdvd",
                                             "ludra-usb", "ludra-fw",  "ludra-dev9"};
        wxString names[PluginId_Count];
        for (int i = 0; i < PluginId_Count; ++i)
            names[i] = wxString::FromUTF8(LUDRA_PLUGIN_DIR "/") + files[i] + L".so";
        manager->Load(names);
        manager->Init();
    }
    void TearDown() override
    {
        // The reverse of Load, Init and Open. The whole-life test has already taken these three
        // steps itself, so they also have to work on a manager with nothing loaded.
        manager->Close();
        manager->Shutdown();
        manager->Unload();
        // Cleared before the manager is destroyed, so the global pointer is not left on a dead
        // object.
        SetCorePlugins(nullptr);
        manager.reset();
        mcdComponentInstance = nullptr;
    }

    std::unique_ptr<SysCorePlugins> manager;
};

TEST_F(ProjectPlugins, AllSevenGoThroughTheirWholeLifeWithoutAnError)
{
    EXPECT_TRUE(manager->AllPluginsLoaded());
    manager->Open();
    for (int i = 0; i < PluginId_Count; ++i)
        EXPECT_TRUE(manager->IsPluginOpen(static_cast<PluginId>(i))) << i;
    manager->Close();
    EXPECT_FALSE(manager->AnyPluginOpen());
    EXPECT_TRUE(manager->Shutdown());
    manager->Unload();
    EXPECT_FALSE(manager->AnyPluginLoaded());
}

TEST_F(ProjectPlugins, ThePadAnswersADigitalPadPollWithNothingPressed)
{
    manager->Open();
    // In port 1 only slot 1 is accepted; slot 2 is refused with 0.
    EXPECT_EQ(PADsetSlot(1, 1), 1);
    EXPECT_EQ(PADsetSlot(1, 2), 0);
    EXPECT_EQ(PADstartPoll(1), 0xff);
    // 0x42 is the poll command. The reply is the digital pad's id 0x41, then 0x5a, then two bytes
    // of buttons in which a pressed button is a 0 bit, so 0xff 0xff means nothing is held.
    const u8 sent[4] = {0x42, 0x00, 0x00, 0x00};
    const u8 expected[4] = {0x41, 0x5a, 0xff, 0xff};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PADpoll(sent[i]), expected[i]) << i;
    // Any other command gets the same frame.
    EXPECT_EQ(PADstartPoll(2), 0xff);
    EXPECT_EQ(PADpoll(0x43), 0x41);
    EXPECT_EQ(PADpoll(0x00), 0x5a);
    EXPECT_EQ(PADkeyEvent(), nullptr);
}

TEST_F(ProjectPlugins, TheSpu2KeepsItsRegistersAndCompletesADmaAtTheNextAsyncCall)
{
    manager->Open();
    SPU2write(0x1f900100, 0x1234);
    SPU2write(0x1f801c08, 0xbeef);
    EXPECT_EQ(SPU2read(0x1f900100), 0x1234);
    EXPECT_EQ(SPU2read(0x1f801c08), 0xbeef);
    EXPECT_EQ(SPU2read(0x1f900102), 0);

    // Channel 4 busy, its completion enabled in DICR.
    const u32 chcr4 = 0x1f8010c8;
    iopHwStore32(chcr4, 0x01000201);
    // Bit 23 is DICR's master enable and bit 16 + n enables channel n, hence bit 20 for channel 4.
    // The matching completion flag is bit 24 + n, the bit 28 checked below.
    iopHwStore32(0x1f8010f4, 0x00800000 | (1u << 20));
    u16 samples[8] = {};
    SPU2writeDMA4Mem(samples, 8);
    EXPECT_TRUE(iopHwRead32(chcr4) & iopDmaChcrBusy) << "the channel stays busy until the plugin says";
    // The entry is a pointer, so a missing one ends the test here instead of crashing at the call.
    ASSERT_NE(SPU2async, nullptr);
    SPU2async(100);
    EXPECT_FALSE(iopHwRead32(chcr4) & iopDmaChcrBusy);
    EXPECT_TRUE(iopHwRead32(0x1f8010f4) & (1u << 28)) << "channel 4's completion flag";
    // Completed once: a later async call does not complete it again.
    iopHwStore32(chcr4, 0x01000201);
    SPU2async(100);
    EXPECT_TRUE(iopHwRead32(chcr4) & iopDmaChcrBusy);
}

TEST_F(ProjectPlugins, TheCdvdIsAnEmptyDriveThroughTheFallBacks)
{
    cdvdSelectSource(CdvdSourceType::Plugin);
    manager->Open();
    u8 sector[2352];
    EXPECT_EQ(cdvdPluginApi.readSector(sector, 16, 3), -1);
    s32 type = -1;
    u32 start = 0;
    EXPECT_EQ(cdvdPluginApi.getDualInfo(&type, &start), 0);
    EXPECT_EQ(cdvdPluginApi.getDiskType(), 0);
    EXPECT_EQ(cdvdPluginApi.getBuffer(), nullptr);
    manager->Close();
    // The chosen source outlives the manager, so it is put back for the tests that follow.
    cdvdSelectSource(CdvdSourceType::NoDisc);
}

TEST_F(ProjectPlugins, TheBusDevicesReadZeroAndRaiseNoInterrupt)
{
    manager->Open();
    EXPECT_EQ(DEV9read8(0x10000000), 0);
    EXPECT_EQ(DEV9read16(0x10000002), 0);
    EXPECT_EQ(DEV9read32(0x10000004), 0u);
    EXPECT_EQ(USBread32(0x1f801600), 0u);
    EXPECT_EQ(FWread32(0x1f808400), 0u);
    // Filled with non-zero words so that zeros afterwards prove the plugin wrote the whole buffer.
    u32 dma[4] = {1, 2, 3, 4};
    DEV9readDMA8Mem(dma, sizeof(dma));
    EXPECT_EQ(dma[0] | dma[1] | dma[2] | dma[3], 0u);
    ASSERT_NE(iopDev9IrqHandler, nullptr);
    ASSERT_NE(iopUsbIrqHandler, nullptr);
    EXPECT_EQ(iopDev9IrqHandler(), 0);
    EXPECT_EQ(iopUsbIrqHandler(), 0);
}

TEST_F(ProjectPlugins, TheGsCountsWhatReachesItAndEveryStateRoundTrips)
{
    manager->Open();
    u8 data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = u8(i * 7 + 1);
    // Sizes are in quadwords of 16 bytes: 4 cover all 64 bytes, and the 2 below cover the first
    // 32, which is why the second checksum folds only those.
    GSgifTransfer(data, 4);
    GSgifTransfer2(data, 2);
    GSvsync(0);
    GSvsync(1);
    GSsetGameCRC(0x12345678, 0);
    // The size is asked for first, with no buffer; the save then fills a buffer of that size.
    PluginFreezeData size = {0, nullptr};
    ASSERT_TRUE(manager->DoFreeze(PluginId_GS, FreezeMode_Size, &size));
    ASSERT_EQ(size.size, int(sizeof(GsPluginState)));
    GsPluginState gs;
    PluginFreezeData freeze = {sizeof(gs), reinterpret_cast<s8*>(&gs)};
    ASSERT_TRUE(manager->DoFreeze(PluginId_GS, FreezeMode_Save, &freeze));
    EXPECT_EQ(gs.transferQuadwords[0], 4u);
    EXPECT_EQ(gs.transferQuadwords[1], 2u);
    EXPECT_EQ(gs.transferQuadwords[2], 0u);
    EXPECT_EQ(gs.vsyncs, 2u);
    EXPECT_EQ(gs.gameCrc, 0x12345678u);
    // The sums over the bytes given; the third entry saw nothing.
    EXPECT_TRUE(gs.transferSums[0] == gsFold({}, data, 64)) << "GSgifTransfer's checksum";
    EXPECT_TRUE(gs.transferSums[1] == gsFold({}, data, 32)) << "GSgifTransfer2's";
    EXPECT_TRUE(gs.transferSums[2] == GsLaneSums{});
    // Lane 0 of the first entry by hand: bytes 0, 16, 32 and 48 on are the words 0x160f0801,
    // 0x867f7871, 0xf6efe8e1 and 0x665f5851.
    EXPECT_EQ(gs.transferSums[0].words[0], 0x160f0801u + 0x867f7871u + 0xf6efe8e1u + 0x665f5851u);
    // A running sum is added after every quadword, so the first word counts four times, the second
    // three times and the last once, modulo 2^32.
    EXPECT_EQ(gs.transferSums[0].runs[0], 4 * 0x160f0801u + 3 * 0x867f7871u + 2 * 0xf6efe8e1u + 0x665f5851u);

    SPU2write(0x1f900200, 0x7777);
    SavingStream saving;
    for (int i = 0; i < PluginId_Count; ++i)
        manager->FreezeSection(static_cast<PluginId>(i), saving);
    // Changes both plugins after the save, the count to 3 and the register to 0, so only a real
    // load can bring back 2 and 0x7777.
    GSvsync(0);
    SPU2write(0x1f900200, 0);
    LoadingStream loading(saving.Bytes());
    for (int i = 0; i < PluginId_Count; ++i)
        manager->FreezeSection(static_cast<PluginId>(i), loading);
    // The sections are loaded in the order they were saved, and together they must use up exactly
    // the bytes written.
    EXPECT_TRUE(loading.AtEnd());
    EXPECT_EQ(SPU2read(0x1f900200), 0x7777);
    ASSERT_TRUE(manager->DoFreeze(PluginId_GS, FreezeMode_Save, &freeze));
    EXPECT_EQ(gs.vsyncs, 2u) << "the vsync after the save is undone";
}

} // namespace
