// The fixed orders of init, open, close, shutdown and unload over seven spies and the memory-card
// component, in one shared call log, with the console lines; and the init and open failures.
#include "PluginTestSupport.h"

#include "SystemBase/PluginErrors.h"
#include "core/cdvd/CdvdSource.h"

namespace
{

using Calls = std::vector<std::string>;

// Follows one manager through its whole life. Take empties the shared log, so each expected list
// holds the calls of a single step and also proves that the step made no others.
TEST_F(PluginManagerTest, EveryStepWalksThePluginsInItsOrder)
{
    LoadSpies();
    // The CDVD's open and close are those of the active disc source: the plugin's here.
    cdvdSelectSource(CdvdSourceType::Plugin);
    // The size can be asked for before Init; the calls it causes are then thrown away.
    EXPECT_EQ(manager->GetFreezeSize(PluginId_PAD), 8);
    log.Take();

    manager->Init();
    // The memory-card component comes after the seven plugins here and in Open.
    EXPECT_EQ(log.Take(), (Calls{"GSinit", "PADinit 3", "SPU2init", "CDVDinit", "USBinit", "FWinit",
                                 "DEV9init", "McdNew"}));

    manager->Open();
    // The order around each open matters as well: the GS gets its memory and callback before
    // GSopen, but its vsync and CRC after. SPU2 gets its callbacks once open, and the CDVD gets
    // its disc callback before opening and is read only afterwards.
    EXPECT_EQ(log.Take(), (Calls{"GSsetBaseMem",
                                 "GSirqCallback",
                                 "GSopen LUDRA 1",
                                 "GSsetVsync 0",
                                 "GSsetGameCRC 00000000 0",
                                 "PADopen",
                                 "SPU2open",
                                 "SPU2irqCallback 1 1 1",
                                 "SPU2setDMABaseAddr",
                                 "SPU2setClockPtr",
                                 "CDVDnewDiskCB 1",
                                 "CDVDopen",
                                 "CDVDreadTrack 16 3",
                                 "USBopen",
                                 "USBirqCallback 1",
                                 "USBirqHandler",
                                 "FWopen",
                                 "FWirqCallback 1",
                                 "DEV9open",
                                 "DEV9irqCallback 1",
                                 "DEV9irqHandler",
                                 "McdOpen"}));
    // The loop covers the plugins alone; the component's opening is proved by the McdOpen at the
    // end of the log.
    for (int i = 0; i < PluginId_Count; ++i)
        EXPECT_TRUE(manager->IsPluginOpen(static_cast<PluginId>(i)));

    // Open on an open set runs Init, which has nothing to do, and writes nothing.
    ConsoleRecorder::Get().Clear();
    // A second Open must not open anything twice.
    manager->Open();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(Lines().empty());

    manager->Close();
    // The component first; PAD closes before GS, since this GS has no GSopen2.
    EXPECT_EQ(log.Take(), (Calls{"McdClose", "DEV9close", "FWclose", "USBclose", "CDVDclose", "SPU2close",
                                 "PADclose", "GSclose"}));
    ConsoleRecorder::Get().Clear();
    manager->Close();
    EXPECT_TRUE(log.Take().empty()) << "nothing open: nothing to close";
    EXPECT_TRUE(Lines().empty());

    // The result tells whether there was anything to shut down, so the second call gives false.
    // The plugins go in the reverse of their init order, but the component goes last, whereas in
    // Close it went first.
    EXPECT_TRUE(manager->Shutdown());
    EXPECT_EQ(log.Take(), (Calls{"DEV9shutdown", "FWshutdown", "USBshutdown", "CDVDshutdown", "SPU2shutdown",
                                 "PADshutdown", "GSshutdown", "McdDelete"}));
    EXPECT_FALSE(manager->Shutdown()) << "nothing initialised";
    // McdDelete alone is not enough: the global pointer must be null as well, so nothing can reach
    // the deleted component.
    EXPECT_EQ(mcdComponentInstance, nullptr);

    manager->Unload();
    EXPECT_FALSE(manager->AnyPluginLoaded());
    // The disc source is global, so it is put back for the tests that follow.
    cdvdSelectSource(CdvdSourceType::NoDisc);
}

// Checks text, order and colour together by comparing the whole output of the four steps with one
// list.
TEST_F(PluginManagerTest, TheStepsWriteTheirLinesInTheirColours)
{
    LoadSpies();
    ConsoleRecorder::Get().Clear();
    manager->Init();
    manager->Open();
    manager->Close();
    // A global switch, on only while Shutdown runs, whose lines are part of the expected list, and
    // off again before anything else is written.
    diagConsoleEnabled = true;
    manager->Shutdown();
    diagConsoleEnabled = false;
    // Plain lines keep the colour the thread had; the progress lines have their own.
    const int plain = ConsoleWriter::GetColor();
    std::vector<std::pair<std::wstring, int>> colored;
    int color = plain;
    // Colour changes and lines are separate records. Carrying the latest colour forward gives each
    // line the one it was written in.
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) color = r.color;
        if (r.kind == ConsoleRecord::Line) colored.push_back({r.text, color});
    }
    // A line break at the start or end of a text is part of the recorded line. The memory-card
    // component has no line of its own in any step.
    const std::vector<std::pair<std::wstring, int>> expected = {
        {L"\nInitializing plugins...", Color_StrongBlue},
        {L"\tInit GS", plain},
        {L"\tInit PAD", plain},
        {L"\tInit SPU2", plain},
        {L"\tInit CDVD", plain},
        {L"\tInit USB", plain},
        {L"\tInit FW", plain},
        {L"\tInit DEV9", plain},
        {L"Plugins initialized successfully.\n", Color_StrongBlue},
        {L"Opening plugins...", Color_StrongBlue},
        {L"\tOpening GS", plain},
        {L"\tOpening PAD", plain},
        {L"\tOpening SPU2", plain},
        {L"\tOpening CDVD", plain},
        {L"\tOpening USB", plain},
        {L"\tOpening FW", plain},
        {L"\tOpening DEV9", plain},
        {L"Plugins opened successfully.", Color_StrongBlue},
        {L"Closing plugins...", Color_StrongBlue},
        {L"\tClosing DEV9", plain},
        {L"\tClosing FW", plain},
        {L"\tClosing USB", plain},
        {L"\tClosing CDVD", plain},
        {L"\tClosing SPU2", plain},
        {L"\tClosing PAD", plain},
        {L"\tClosing GS", plain},
        {L"Plugins closed successfully.", Color_StrongBlue},
        {L"Shutting down plugins...", Color_StrongGreen},
        {L"\tShutdown DEV9", plain},
        {L"\tShutdown FW", plain},
        {L"\tShutdown USB", plain},
        {L"\tShutdown CDVD", plain},
        {L"\tShutdown SPU2", plain},
        {L"\tShutdown PAD", plain},
        {L"\tShutdown GS", plain},
        {L"Plugins shutdown successfully.", Color_StrongGreen},
    };
    EXPECT_EQ(colored, expected);
}

// Three separate failures, each with a single faulty part among working spies: a plugin's init, a
// plugin's open and the memory-card component.
TEST_F(PluginManagerTest, InitAndOpenFailuresStopWithTheirPluginAndKeepTheEarlierOnes)
{
    {
        wxString names[PluginId_Count];
        spyNames(names);
        names[PluginId_SPU2] = fixturePath("spu2-init-fails");
        manager->Load(names);
        try {
            manager->Init();
            // Reached only if Init returns normally; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "initialised";
        } catch (const Exception::PluginInitError& e) {
            EXPECT_EQ(e.PluginId(), PluginId_SPU2);
            EXPECT_EQ(e.DiagnosticText(), L"SPU2 plugin initialization failed!");
        }
        // PAD comes before SPU2 in the order and keeps its state, while CDVD comes after it and
        // was never reached. The caller has to clean up, which the Shutdown below does for the
        // part that was initialised.
        EXPECT_TRUE(manager->IsPluginInitialised(PluginId_PAD));
        EXPECT_FALSE(manager->IsPluginInitialised(PluginId_SPU2));
        EXPECT_FALSE(manager->IsPluginInitialised(PluginId_CDVD));
        manager->Shutdown();
        manager->Unload();
    }
    {
        wxString names[PluginId_Count];
        spyNames(names);
        names[PluginId_USB] = fixturePath("usb-open-fails");
        manager->Load(names);
        try {
            // Open is called without Init, since it initialises the plugins itself first.
            manager->Open();
            ADD_FAILURE() << "opened";
        } catch (const Exception::PluginOpenError& e) {
            EXPECT_EQ(e.PluginId(), PluginId_USB);
            EXPECT_EQ(e.DiagnosticText(), L"USB plugin failed to open!");
        }
        // CDVD precedes USB, so it is still open after the exception and has to be closed by the
        // Close that follows.
        EXPECT_TRUE(manager->IsPluginOpen(PluginId_CDVD));
        EXPECT_FALSE(manager->IsPluginOpen(PluginId_USB));
        manager->Close();
        manager->Shutdown();
        manager->Unload();
    }
    {
        // A static switch, so it must be set before Init asks for the component and cleared
        // afterwards, or later tests would get none.
        RecordingMcd::refuseNew = true;
        LoadSpies();
        try {
            manager->Init();
            ADD_FAILURE() << "initialised without a memory-card component";
        } catch (const Exception::PluginInitError& e) {
            EXPECT_EQ(e.PluginId(), PluginId_Mcd);
            EXPECT_EQ(e.DiagnosticText(), L"Internal Memorycard Plugin failed to initialize.");
        }
        EXPECT_TRUE(manager->IsPluginInitialised(PluginId_DEV9)) << "the plugins were initialised first";
        RecordingMcd::refuseNew = false;
    }
}

// The folders are set before loading and handed to each plugin during Load.
TEST_F(PluginManagerTest, FoldersGetTheirSeparatorAndReachEveryPluginAsUtf8)
{
    manager->SetSettingsFolder(L"/home/u/inis");
    manager->SetLogFolder(L"/home/u/l\u00f6gs/");
    // The first path had no separator and gets one; the second already ended in one and is not
    // given another.
    EXPECT_EQ(manager->SettingsFolder(), L"/home/u/inis/");
    EXPECT_EQ(manager->LogFolder(), L"/home/u/l\u00f6gs/");
    wxString names[PluginId_Count];
    spyNames(names);
    manager->Load(names);
    Calls calls = log.Take();
    // The last fourteen calls are two rounds over the seven plugins, GS first and DEV9 last: the
    // log folder at 0 to 6, the settings folder at 7 to 13.
    const Calls tail(calls.end() - 14, calls.end());
    // The letter U+00F6 is the two bytes c3 b6 in UTF-8. The escape ends at the "g" because that
    // is no hex digit; a letter from a to f there would be read as part of it.
    EXPECT_EQ(tail[0], "GSsetLogDir /home/u/l\xc3\xb6gs/");
    EXPECT_EQ(tail[6], "DEV9setLogDir /home/u/l\xc3\xb6gs/");
    EXPECT_EQ(tail[7], "GSsetSettingsDir /home/u/inis/");
    EXPECT_EQ(tail[13], "DEV9setSettingsDir /home/u/inis/");
}

TEST_F(PluginManagerTest, KeyEventsReachEveryLoadedPluginButThePad)
{
    LoadSpies();
    // The log writes the key in decimal, so 0x41 appears as 65, followed by 1 for a pressed key.
    PluginKeyEvent event = {0x41, PluginKeyPressed};
    EXPECT_FALSE(manager->SendKeyEvent(&event));
    // PAD is loaded too, so its absence from this list shows that it is skipped on purpose and not
    // for want of a plugin.
    EXPECT_EQ(log.Take(), (Calls{"GSkeyEvent 65 1", "SPU2keyEvent 65 1", "CDVDkeyEvent 65 1",
                                 "USBkeyEvent 65 1", "FWkeyEvent 65 1", "DEV9keyEvent 65 1"}));
}

} // namespace
