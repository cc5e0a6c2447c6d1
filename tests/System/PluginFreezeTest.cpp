// Plugin state in savestates: the section round trip, the rules for empty and missing state, and
// the mended failures (short streams, failed size queries, negative sizes, plugins that change
// their size).
#include "PluginTestSupport.h"

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include <wx/mstream.h>

#include "SystemBase/PluginErrors.h"
#include "tests/core/StateStreams.h"
#include "core/gs/GsThread.h"

namespace
{

char* fixtureState(const char* name)
{
    // The manager's handle and this one are the same library.
    DynamicLibrary library;
    wxString error;
    EXPECT_TRUE(library.Load(fixturePath(name), error));
    auto state = reinterpret_cast<char* (*)()>(library.GetSymbol("FixtureState"));
    return state ? state() : nullptr;
}

// Caps the process's address space a little above what it holds, for the scope.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(unsigned long extra)
    {
        getrlimit(RLIMIT_AS, &m_saved);
        unsigned long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit cap = m_saved;
        cap.rlim_cur = pages * sysconf(_SC_PAGESIZE) + extra;
        EXPECT_EQ(0, setrlimit(RLIMIT_AS, &cap));
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &m_saved); }

private:
    rlimit m_saved;
};

class PluginFreeze : public PluginManagerTest
{
protected:
    void LoadWith(PluginId pid, const char* fixture)
    {
        wxString names[PluginId_Count];
        spyNames(names);
        names[pid] = fixturePath(fixture);
        manager->Load(names);
        log.Take();
    }
};

TEST_F(PluginFreeze, ASectionRoundTripsThePluginStateInPlace)
{
    LoadSpies();
    char* state = fixtureState("spy-spu2");
    ASSERT_NE(state, nullptr);
    std::strcpy(state, "saved!");

    SavingStream saving;
    manager->FreezeSection(PluginId_SPU2, saving);
    ASSERT_EQ(saving.Bytes().size(), 12u);
    const u8 sizeWord[4] = {8, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(saving.Bytes().data(), sizeWord, 4)) << "little-endian size word";
    EXPECT_EQ(0, std::memcmp(saving.Bytes().data() + 4, "saved!", 7));

    std::strcpy(state, "other");
    LoadingStream loading(saving.Bytes());
    manager->FreezeSection(PluginId_SPU2, loading);
    EXPECT_TRUE(loading.AtEnd());
    EXPECT_STREQ(state, "saved!");
}

TEST_F(PluginFreeze, AStoredSizeOfZeroWarnsAndLeavesThePluginAlone)
{
    LoadSpies();
    char* state = fixtureState("spy-pad");
    std::strcpy(state, "keep");
    LoadingStream loading({0, 0, 0, 0});
    ConsoleRecorder::Get().Clear();
    manager->FreezeSection(PluginId_PAD, loading);
    EXPECT_STREQ(state, "keep");
    const std::vector<std::wstring> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"\tLoading PAD");
    EXPECT_EQ(lines[1], L"Warning: No data for this plugin was found. Plugin status may be unpredictable.");
}

TEST_F(PluginFreeze, AnUnloadedPluginOrOneWithoutStateWritesASizeOfZero)
{
    LoadWith(PluginId_FW, "fw-no-freeze");
    SavingStream saving;
    manager->FreezeSection(PluginId_FW, saving);
    manager->UnloadPlugin(PluginId_DEV9);
    manager->FreezeSection(PluginId_DEV9, saving);
    EXPECT_EQ(saving.Bytes(), std::vector<u8>(8, 0));
    EXPECT_EQ(manager->GetFreezeSize(PluginId_FW), 0);
}

TEST_F(PluginFreeze, TheMendedFailuresThrowInsteadOfCorruptingTheState)
{
    // A failed size query on save would leave the plugin out and report success.
    LoadWith(PluginId_USB, "usb-freeze-fails");
    {
        SavingStream saving;
        EXPECT_THROW(manager->FreezeSection(PluginId_USB, saving), Exception::FreezePluginFailure);
    }
    manager->Unload();

    // A plugin that reports more bytes than it was given room for.
    LoadWith(PluginId_USB, "usb-freeze-grows");
    {
        SavingStream saving;
        EXPECT_THROW(manager->FreezeSection(PluginId_USB, saving), Exception::FreezePluginFailure);
    }

    // Loading moves by the stored size, whatever the plugin leaves in its record.
    LoadSpies();
    {
        std::vector<u8> bytes = {8, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0xee};
        LoadingStream loading(bytes);
        manager->FreezeSection(PluginId_USB, loading);
        EXPECT_EQ(loading.BytesLeft(), 1u);
    }

    // A negative stored size, from a corrupt or foreign state.
    {
        LoadingStream loading({0xff, 0xff, 0xff, 0xff, 1, 2, 3});
        EXPECT_THROW(manager->FreezeSection(PluginId_GS, loading), Exception::SaveStateLoadError);
    }
    // Fewer bytes left than the stored size.
    {
        LoadingStream loading({8, 0, 0, 0, 1, 2, 3});
        EXPECT_THROW(manager->FreezeSection(PluginId_PAD, loading), Exception::SaveStateLoadError);
    }
    // A size of nearly 2 GB with three bytes behind it: refused before any buffer is made (with
    // the address space capped, making one would throw std::bad_alloc instead).
    {
        AddressSpaceCap cap(256 << 20);
        LoadingStream loading({0xf0, 0xff, 0xff, 0x7f, 1, 2, 3});
        EXPECT_THROW(manager->FreezeSection(PluginId_PAD, loading), Exception::SaveStateLoadError);
    }
}

TEST_F(PluginFreeze, AShortStreamDoesNotThawThePlugin)
{
    LoadSpies();
    char* state = fixtureState("spy-cdvd");
    std::strcpy(state, "keep");
    const char shortData[5] = {'s', 'h', 'o', 'r', 't'};
    wxMemoryInputStream stream(shortData, sizeof(shortData));
    EXPECT_THROW(manager->LoadStateFromStream(PluginId_CDVD, &stream), Exception::ThawPluginFailure);
    EXPECT_STREQ(state, "keep");

    const char fullData[8] = {'f', 'u', 'l', 'l', 0, 0, 0, 0};
    wxMemoryInputStream full(fullData, sizeof(fullData));
    manager->LoadStateFromStream(PluginId_CDVD, &full);
    EXPECT_STREQ(state, "full");
}

TEST_F(PluginFreeze, TheGsIsFrozenThroughTheGsThread)
{
    LoadSpies();
    manager->Init();
    PluginFreezeData size = {0, nullptr};
    EXPECT_TRUE(manager->DoFreeze(PluginId_GS, FreezeMode_Size, &size));
    EXPECT_EQ(size.size, 8);
    EXPECT_TRUE(manager->IsPluginOpen(PluginId_GS)) << "a GS freeze opens the plugin first";
    manager->Close();
    manager->Shutdown();
    manager->Unload();

    LoadWith(PluginId_GS, "gs-freeze-fails");
    manager->Init();
    EXPECT_FALSE(manager->DoFreeze(PluginId_GS, FreezeMode_Size, &size));
}

} // namespace
