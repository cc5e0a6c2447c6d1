// The configuration the front end's core thread puts in force for the game being run: the game
// database's settings and patches, the command line's speed-hack and game-fix choices, the
// console title; applied at once while the machine is held and through a pause while it runs; the
// game's start, and the disc source noted for the next resume.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "AppCoreTestSupport.h"
#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "core/TestRecording.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"
#include "core/ee/CoreThreadLink.h"
#include "core/gs/GsRing.h"
#include "core/memory/Vtlb.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// A database of one game, with values whose effects can be told apart. Rounding 5 lies outside the
// four MXCSR modes 0 to 3 and must be refused, while VU rounding 2, clamp mode 7, the one fix and
// the one patch must all take effect.
const char* const gameDbText = "Serial = SLES-12345\n"
                               "Name   = Game\n"
                               "Region = PAL\n"
                               "Compat = 5\n"
                               "eeRoundMode = 5\n"
                               "vuRoundMode = 2\n"
                               "eeClampMode = 7\n"
                               "FpuMulHack = 1\n"
                               "[patches]\n"
                               "patch=0,EE,00100000,word,11111111\n"
                               "[/patches]\n"
                               "---------------------------------------------\n";

// Adds a one-game database to the core thread fixture. The boot serial and CRC, the command line's
// overrides and the patch list are globals or belong to the application, so they outlive a test
// and TearDown empties them for the next one.
class AppCoreConfig : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        GameDbTextFile* db = new GameDbTextFile;
        gameDbReadText(gameDbText, *db);
        testApp().GetResources().gameDb.reset(db);
        savedUi = uiConfig();
        bootDiscSerial.clear();
        bootElfCrc = 0;
        ConsoleRecorder::Get().Clear();
    }
    // The base class goes first: it cancels the core thread, so the database, the overrides and
    // the patch list are cleared only when no machine can still be using them.
    void TearDown() override
    {
        AppCoreTest::TearDown();
        testApp().CloseGameDb();
        testApp().Overrides = RunOverrides();
        bootDiscSerial.clear();
        bootElfCrc = 0;
        patchCount = 0;
        TestRecording::enabled = false;
    }
    // The titles and the game database's lines written since the last call.
    void Take(std::vector<std::wstring>& titles, std::vector<std::wstring>& gameDbLines)
    {
        titles.clear();
        gameDbLines.clear();
        // One pass sorts the records into both lists, since Take empties the recorder and a second
        // call would find nothing. Records of other kinds and lines without the prefix are
        // dropped.
        for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
            if (r.kind == ConsoleRecord::Title) titles.push_back(r.text);
            if (r.kind == ConsoleRecord::Line && r.text.compare(0, 8, L"(GameDB)") == 0)
                gameDbLines.push_back(r.text);
        }
    }

    UiConfig savedUi;
};

// Four applies in a row on a core thread that is not resumed: a known game, the same game again,
// an unknown serial, and neither serial nor CRC. Each step builds on what the one before left in
// coreConfig and the patch list.
TEST_F(AppCoreConfig, TheGameDatabaseSetsTheTitleTheSettingsAndThePatches)
{
    bootDiscSerial = L"SLES-12345";
    bootElfCrc = 0x1234abcd;
    const u32 eeRounding = coreConfig.Cpu.sseMXCSR.RoundMode();
    std::vector<std::wstring> titles, lines;
    core->ApplyConfig(uiConfig().Core);
    Take(titles, lines);
    // The three fixes counted are the VU rounding, the clamp mode and FpuMulHack; the EE rounding,
    // had it been taken, would make four.
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Game (PAL) [SLES-12345] [Status = Playable] [3 Fixes] [1 Patches]"}),
        titles);
    // The EE rounding of 5 is no rounding mode: no line, not counted, not applied.
    EXPECT_EQ((std::vector<std::wstring>{L"(GameDB) Patches Loaded: 1",
                                         L"(GameDB) Changing VU0/VU1 roundmode to 2 [PositiveInfinity]",
                                         L"(GameDB) Changing EE/FPU clamp mode [mode=7]",
                                         L"(GameDB) Enabled Gamefix: FpuMulHack"}),
              lines);
    EXPECT_EQ(eeRounding, coreConfig.Cpu.sseMXCSR.RoundMode());
    EXPECT_EQ(2u, coreConfig.Cpu.sseVUMXCSR.RoundMode());
    // Mode 2 shifted up by 13 bits is 0x4000; the mask 0x6000 keeps the two rounding bits alone.
    EXPECT_EQ(0x4000u, coreConfig.Cpu.sseVUMXCSR.bitmask & 0x6000u) << "rounding is MXCSR bits 13 and 14";
    EXPECT_TRUE(coreConfig.Cpu.Recompiler.fpuOverflow && coreConfig.Cpu.Recompiler.fpuExtraOverflow &&
                coreConfig.Cpu.Recompiler.fpuFullMode);
    EXPECT_TRUE(coreConfig.Gamefixes.FpuMulHack) << "the database's fix, with game fixes off in the settings";
    ASSERT_EQ(1, patchCount);
    EXPECT_EQ(0x00100000u, patchTable[0].address);

    // The same game again: the same title, no lines.
    core->ApplyConfig(uiConfig().Core);
    Take(titles, lines);
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Game (PAL) [SLES-12345] [Status = Playable] [3 Fixes] [1 Patches]"}),
        titles);
    EXPECT_TRUE(lines.empty());

    // An unknown game: its serial only, and the patch list emptied.
    bootDiscSerial = L"SLUS-99999";
    bootElfCrc = 0;
    core->ApplyConfig(uiConfig().Core);
    Take(titles, lines);
    EXPECT_EQ(std::vector<std::wstring>{L" [SLUS-99999]"}, titles);
    EXPECT_EQ(0, patchCount);

    // No serial, no CRC.
    bootDiscSerial.clear();
    // The CRC is still 0 from the step above, so nothing identifies a game any more and the title
    // falls back to the BIOS one.
    core->ApplyConfig(uiConfig().Core);
    Take(titles, lines);
    EXPECT_EQ(std::vector<std::wstring>{L"Booting PS2 BIOS... "}, titles);
    EXPECT_TRUE(lines.empty());
}

// Runs the same configuration through five combinations of switches and compares what ends up in
// coreConfig. The settings ask for one fix and the command line for another, so the resulting bit
// set shows which source was used.
TEST_F(AppCoreConfig, TheCommandLineAndTheSettingsSwitchSpeedHacksAndFixes)
{
    const auto applied = [&](bool noHacks, bool hacksOn, bool customFixes, bool fixesOn) {
        CoreConfig given = uiConfig().Core;
        given.Speedhacks.EECycleRate = 2;
        given.Speedhacks.VUCycleSteal = 1;
        given.Gamefixes.SetFix(Fix_SkipMpeg, true);
        testApp().Overrides.DisableSpeedhacks = noHacks;
        testApp().Overrides.ApplyCustomGamefixes = customFixes;
        testApp().Overrides.Gamefixes = GamefixConfig();
        testApp().Overrides.Gamefixes.SetFix(Fix_VuAddSub, true);
        uiConfig().EnableSpeedHacks = hacksOn;
        uiConfig().EnableGameFixes = fixesOn;
        core->ApplyConfig(given);
        return coreConfig;
    };
    const struct {
        const char* why;
        bool noHacks, hacksOn, customFixes, fixesOn;
        bool hacksKept;
        u32 fixes;
    } cases[] = {
        {"everything as given", false, true, false, true, true, 1u << Fix_SkipMpeg},
        {"no hacks on the command line", true, true, false, true, false, 1u << Fix_SkipMpeg},
        {"speed hacks off in the settings", false, false, false, true, false, 1u << Fix_SkipMpeg},
        {"game fixes off in the settings", false, true, false, false, true, 0},
        {"the command line's fixes win over the settings", false, true, true, false, true,
         1u << Fix_VuAddSub},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CoreConfig result = applied(c.noHacks, c.hacksOn, c.customFixes, c.fixesOn);
        if (c.hacksKept) {
            EXPECT_EQ(2, result.Speedhacks.EECycleRate);
            EXPECT_EQ(1, result.Speedhacks.VUCycleSteal);
            EXPECT_EQ(uiConfig().Core.Speedhacks.bitset, result.Speedhacks.bitset);
        } else {
            EXPECT_EQ(0u, result.Speedhacks.bitset);
            EXPECT_EQ(0, result.Speedhacks.EECycleRate);
            EXPECT_EQ(0, result.Speedhacks.VUCycleSteal);
        }
        // Comparing the whole set also catches a mixture: with both sources merged, two bits would
        // be set instead of one.
        EXPECT_EQ(c.fixes, result.Gamefixes.bitset);
    }

    // The configuration in force once more: only the title is written.
    core->ClearResetFlags();
    ConsoleRecorder::Get().Clear();
    // coreConfig has already been through the switches of the last case, which still stand: hacks
    // kept, VuAddSub from the command line. Passing it in again therefore changes nothing, and the
    // recompilers need no reset.
    core->ApplyConfig(coreConfig);
    EXPECT_FALSE(core->ResetRecompilers());
    std::vector<std::wstring> titles, lines;
    Take(titles, lines);
    EXPECT_EQ(1u, titles.size());
}

std::atomic<bool> nestedRan;
// Runs on the GUI thread in the middle of the outer apply. It asks for a cycle rate of 3, which
// would show in coreConfig if it were applied, and sets the flag only after ApplyConfig has
// returned.
void applyNested()
{
    CoreConfig nested = coreConfig;
    nested.Speedhacks.EECycleRate = 3;
    GetAppCoreThread()->ApplyConfig(nested);
    nestedRan = true;
}

TEST_F(AppCoreConfig, ARunningMachineIsPausedForTheApplyAndACallFromInsideItEndsEarly)
{
    ResumeAndRun(1);
    // The executor serves the pause only once the GUI thread, waiting for it, has run the nested
    // call.
    nestedRan = false;
    // Queued before the outer call, so it can run only when that call processes GUI events while
    // it waits for the pause.
    testApp().PostMethodCall(applyNested);
    // Keeps the executor busy ahead of the pause request. An outer call that waited without
    // processing events would never return.
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_VoidMethod([] {
        while (!nestedRan.load())
            Threading::SleepMs(1);
    }));
    const int loops = scriptedEe::runLoops.load();
    ConsoleRecorder::Get().Clear();
    CoreConfig given = uiConfig().Core;
    given.Speedhacks.EECycleRate = 1;
    core->ApplyConfig(given);
    EXPECT_TRUE(nestedRan.load());
    EXPECT_EQ(1, coreConfig.Speedhacks.EECycleRate) << "the nested call applied nothing";
    std::vector<std::wstring> titles, lines;
    Take(titles, lines);
    EXPECT_EQ(2u, titles.size()) << "each call writes its title";
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    pumpEventsUntil([&] { return scriptedEe::runLoops.load() > loops; });
}

// The state of the core thread when the configuration sync writes the title.
std::atomic<int> stateAtTitle{-1};
void recordStateAtTitle(const wxString&)
{
    stateAtTitle = static_cast<int>(GetAppCoreThread()->GetExecutionState());
}

TEST_F(AppCoreConfig, AtTheGamesStartTheSettingsApplyWhileTheStateReadsPaused)
{
    ResumeAndRun(1);
    bootDiscSerial = L"SLES-12345";
    bootElfCrc = 0x1234abcd;
    uiConfig().Core.Speedhacks.EECycleRate = 2;
    // Clears the word that the database's patch writes, so reading 0x11111111 there later shows
    // that the patch was applied.
    eeWrite32(0x00100000, 0);
    ConsoleWriter titled = MainConsole.Current();
    titled.SetTitleFn = recordStateAtTitle;
    ConsoleWriter::Install(titled);
    GsRingTap::packets.clear();
    TestRecording::enabled = true;
    std::atomic<bool> started{false};
    scriptedEe::script = [&] {
        // The script runs on each entry into the loop, but the game may start only once: exchange
        // returns true from the second entry on.
        if (started.exchange(true)) return;
        eeCoreThreadLink().GameStarted();
    };
    // A pause lets the EE back into its loop, where the game starts.
    core->Pause();
    core->Resume();
    pumpEventsUntil([&] { return started.load() && coreConfig.Speedhacks.EECycleRate == 2; });
    pumpEventsUntil([] { return eeRead32(0x00100000) == 0x11111111u; });
    TestRecording::enabled = false;
    // The script refers to locals of this test, so it is taken away before they go out of scope.
    scriptedEe::script = nullptr;
    ConsoleRecorder::Get().Install();
    EXPECT_EQ(static_cast<int>(VmThreadState::Paused), stateAtTitle.load()) << "no pause was asked for";
    ASSERT_FALSE(GsRingTap::packets.empty());
    EXPECT_EQ(9u, GsRingTap::packets.back().command);
    EXPECT_EQ(0x1234abcdu, GsRingTap::packets.back().a);
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
}

TEST_F(AppCoreConfig, AChangedDiscIsNotedAndTheNextResumeSelectsItAndOpensTheTray)
{
    // A kept machine: its resume resets nothing, the drive included.
    ResumeAndRun(1);
    core->Suspend();
    // Drive and settings first agree on the source and the image, so the first sync has nothing to
    // note.
    cdvdSelectSource(CdvdSourceType::Iso);
    cdvdSetSourceFile(L"/discs/old.iso");
    uiConfig().CdvdSource = CdvdSourceType::Iso;
    uiConfig().CurrentIso = L"/discs/old.iso";
    testApp().SyncCoreWithUiConfig();
    EXPECT_FALSE(core->pendingCdvdChange.load()) << "the same image";
    uiConfig().CurrentIso = L"/discs/new.iso";
    testApp().SyncCoreWithUiConfig();
    EXPECT_TRUE(core->pendingCdvdChange.load());
    EXPECT_EQ(L"/discs/new.iso", cdvdGetSourceFile(CdvdSourceType::Iso));

    // The drive of the plugin opens without an image: the resume selects it.
    uiConfig().CdvdSource = CdvdSourceType::Plugin;
    // With the flag cleared and no sync run, the resume itself has to notice that the settings
    // name another source than the drive.
    core->pendingCdvdChange = false;
    // Zeroed so that the 0x01 below can come only from this resume.
    cdvdState.status = 0;
    ResumeAndRun(2);
    EXPECT_FALSE(core->pendingCdvdChange.load());
    EXPECT_EQ(CdvdSourceType::Plugin, cdvdGetSourceType());
    EXPECT_EQ(0x01, cdvdState.status) << "the tray opened";
}

} // namespace
