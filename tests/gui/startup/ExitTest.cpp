// The exit sequence driven by hand: the exit timer's ticks are called directly, never waited for.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/timer.h>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/AppErrorGuard.h"
#include "gui/GSFrame.h"
#include "gui/MainFrame.h"
#include "gui/StateArchive.h"
#include <wx/menu.h>
#include "tests/gui/ArchiveChecks.h"
#include "tests/gui/startup/StartupTestSupport.h"

namespace
{
// Walks the application through its exit: BeginExit stops the executor and starts a repeating
// timer, and each tick either postpones while saves are pending or leaves the event loop. Other
// tests cover the final clean-up and the window closings that lead into an exit. Nearly all state
// lives in the shared App() object, whose loopExits counter and log lines are what the tests read,
// so Start() has to come first. Work handed over by other threads takes effect when the GUI thread
// pumps its events.
class ExitingCounter : public AppNoticeListenerAuto
{
public:
    int exiting = 0;
    void AppNotice_OnExiting() override { ++exiting; }
};

// The whole log line for exactly one pending save; the test with several held writers builds its
// own text with its own number.
const std::wstring postponed = L"(App) 1 saves are still pending; exit postponed...";

// Adds a hand-made timer tick and a log-line count to the startup fixture.
class ExitTest : public StartupTest
{
protected:
    // Runs the timer handler synchronously on the caller's thread, with an event made from the
    // application's real exit timer. The timer must already exist, so call this after Start().
    void Tick()
    {
        wxTimerEvent tick(*App().ExitTimer());
        App().OnExitTimer(tick);
    }
    // Compares complete lines, so a message with a different number of saves or any extra text
    // does not count.
    int Count(const std::vector<std::wstring>& lines, const std::wstring& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }
};
} // namespace

TEST_F(ExitTest, BeginningTheExitTwiceSendsOneNoticeAndStopsTheExecutorAndStartsTheTimer)
{
    ASSERT_TRUE(Start());
    ExitingCounter counter;
    App().BeginExit();
    // The second call must change nothing: a repeated notice would bring the counter to 2.
    App().BeginExit();
    EXPECT_EQ(1, counter.exiting);
    EXPECT_TRUE(App().IsExiting());
    EXPECT_FALSE(App().GetSysExecutorThread().IsRunning());
    ASSERT_NE(nullptr, App().ExitTimer());
    EXPECT_TRUE(App().ExitTimer()->IsRunning());
    // At 500 ms a tick, the limit of twenty ticks tested below amounts to about ten seconds of
    // waiting.
    EXPECT_EQ(500, App().ExitTimer()->GetInterval());
    EXPECT_FALSE(App().ExitTimer()->IsOneShot());
}

TEST_F(ExitTest, AnExitBegunOnAWorkerSendsNoNoticeAndTheTimerStartsOnTheGuiThread)
{
    ASSERT_TRUE(Start());
    ExitingCounter counter;
    // The GUI thread keeps serving: the executor's work at start needs it.
    std::atomic<bool> done{false};
    // The flag is atomic because the worker sets it while the GUI thread polls it.
    std::thread worker([&] {
        App().BeginExit();
        done = true;
    });
    // Pumping has to come before the join: a GUI thread blocked in join() could not serve the
    // worker or start the timer, and the test would hang.
    pumpUntilTrue([&] { return done && App().ExitTimer()->IsRunning(); });
    worker.join();
    EXPECT_EQ(0, counter.exiting);
    EXPECT_FALSE(App().GetSysExecutorThread().IsRunning());
}

TEST_F(ExitTest, WithoutPendingSavesTheFirstTickLeavesTheLoop)
{
    ASSERT_TRUE(Start());
    App().BeginExit();
    Tick();
    EXPECT_EQ(1, App().loopExits);
    EXPECT_FALSE(App().ExitTimer()->IsRunning());
}

TEST_F(ExitTest, ASaveStartedOnAWorkerIsCountedOnTheGuiThread)
{
    ASSERT_TRUE(Start());
    // Joining at once, without pumping, also shows that the call returns without waiting for the
    // GUI thread.
    std::thread([this] { App().StartPendingSave(); }).join();
    EXPECT_EQ(0, App().PendingSaves()) << "not counted before the GUI thread ran it";
    pumpUntilTrue([this] { return App().PendingSaves() == 1; });
    EXPECT_TRUE(App().HasPendingSaves());
}

TEST_F(ExitTest, ASaveThatNeverEndsIsWaitedForNineteenTicksThenAbandoned)
{
    ASSERT_TRUE(Start());
    App().StartPendingSave();
    App().BeginExit();
    // Reads the log and drops the result, so the count below is about the ticks and not the lines
    // before them.
    Lines();
    for (int i = 0; i < 19; ++i)
        Tick();
    EXPECT_EQ(19, Count(Lines(), postponed));
    EXPECT_EQ(0, App().loopExits);
    // The twentieth tick gives up: it logs one error naming the abandoned saves and leaves the
    // loop, where the nineteen before it each logged a postponement.
    Tick();
    const std::vector<std::wstring> errors = ErrorLines();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::wstring::npos, errors[0].find(L"1 pending saves")) << wxString(errors[0]);
    EXPECT_EQ(1, App().loopExits);
    EXPECT_FALSE(App().ExitTimer()->IsRunning());
}

TEST_F(ExitTest, TheLastSaveEndingDuringTheExitLeavesTheLoopAtOnce)
{
    ASSERT_TRUE(Start());
    App().StartPendingSave();
    App().BeginExit();
    Tick();
    EXPECT_EQ(0, App().loopExits);
    Lines();
    // No tick follows, so the loop exit seen below must come from this call itself: clearing the
    // last save during an exit leaves without waiting for the timer.
    App().ClearPendingSave();
    EXPECT_EQ(1, Count(Lines(), L"App: All pending saves completed; exiting!"));
    EXPECT_EQ(1, App().loopExits);
}

namespace
{
// The bytes a writer compresses, in place of a downloaded state: a seeded pattern.
std::string heldBytes(u32 seed)
{
    // 0x40000 is 262144 bytes, the size expected for the archive's entry at the end of the test.
    std::string bytes(0x40000, '\0');
    // Writes each thirteenth byte and leaves the rest zero. The generator depends on its seed
    // alone, so the same call gives the same bytes and the u32 arithmetic wraps harmlessly.
    for (size_t i = 0; i < bytes.size(); i += 13) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

struct HeldSavesRow {
    const char* why;
    int saves; // of one file, all asked for while the archive lock is held
};

// Ties the exit fixture to the rows, so the same scenario runs with one writer and with two.
class HeldSaves : public ExitTest, public ::testing::WithParamInterface<HeldSavesRow>
{
};
} // namespace

// The exit begins while every writer waits at its start, none of them counted as a pending save
// yet (a writer counts itself once it has its turn and the archive lock): the program must not
// end before the last archive asked for is in place, whole.
TEST_P(HeldSaves, TheExitWaitsUntilTheLastArchiveIsWrittenWhole)
{
    ASSERT_TRUE(Start());
    const std::string file = SettingsFolder() + "/held.p2s";
    std::string atExit;
    bool temporaryAtExit = false;
    App().atLoopExit = [&] {
        // The counter already includes the current exit when the hook runs, so 1 means the first;
        // a later one must not overwrite the snapshot.
        if (App().loopExits != 1) return;
        atExit = readFileBytes(wxFromUtf8(file));
        // A temporary file still lying beside the archive would mean that the loop was left in the
        // middle of a write.
        temporaryAtExit = wxFileName::FileExists(wxFromUtf8(file + ".tmp"));
    };

    const int saves = GetParam().saves;
    std::string last;
    // Taken before any save is posted, so no writer can get past the lock until the test releases
    // it.
    stateArchiveMutex.Acquire();
    for (int i = 0; i < saves; ++i) {
        // Each save gets its own seed, 61 and then 62, so the final content tells which of them
        // was written last.
        last = heldBytes(u32(61 + i));
        // Shared ownership lets the list outlive this iteration, as the event that receives it is
        // handled later.
        auto list = std::make_shared<ArchiveEntryList>();
        list->buffer.ExactAlloc(int(last.size()));
        std::memcpy(list->buffer.GetPtr(), last.data(), last.size());
        list->entries.push_back({L"held.bin", 0, u32(last.size())});
        list->complete = true;
        App().GetSysExecutorThread().PostEvent(new SysExecEvent_VM_ZipToDisk(list, wxFromUtf8(file)));
    }
    // Waits until each request has become a writer in flight. BeginExit stops the executor, so a
    // request still in its queue would not set up the situation under test.
    pumpUntilTrue([&] { return stateArchiveWritesInFlight() == saves; });
    App().BeginExit();
    Lines();
    Tick();
    EXPECT_EQ(0, App().loopExits) << "the held writers are waited for";
    // The line counts the held writers: with two of them it must say "2 saves are still pending".
    EXPECT_EQ(1, Count(Lines(),
                       L"(App) " + std::to_wstring(saves) + L" saves are still pending; exit postponed..."));
    // From here the writers can proceed, one after the other.
    stateArchiveMutex.Release();

    // No tick is sent by hand here; the exit has to come about while the GUI thread simply pumps
    // its events.
    pumpUntilTrue([&] { return App().loopExits > 0; });
    // Both counts must reach zero before the file is read again, or a late writer could still
    // replace it after the comparison.
    pumpUntilTrue([&] { return !stateArchiveWritesInFlight() && !App().HasPendingSaves(); });
    EXPECT_FALSE(temporaryAtExit);
    // Compared as a bool, so that a mismatch does not print a quarter of a megabyte of binary
    // data.
    EXPECT_TRUE(atExit == readFileBytes(wxFromUtf8(file))) << "the archive in place at the exit stays";
    EXPECT_TRUE(unzipFindsNoErrors(file));
    // The columns after the name are the zip method and the size: the 4-byte version entry is
    // stored (0), and the held data is deflated (8) from 262144 bytes.
    EXPECT_EQ((std::vector<std::string>{"LUDRA Savestate Version.id|0|4|0000089a", "held.bin|8|262144|"}),
              listedArchiveEntries(file));
    EXPECT_TRUE(commandOutput("unzip -p " + shellQuoted(file) + " held.bin") == last)
        << "the last save asked for is the archive";
}

// The descriptions double as test names, and GoogleTest accepts just letters, digits and
// underscores there, hence the run-together words.
INSTANTIATE_TEST_SUITE_P(Rows, HeldSaves,
                         ::testing::Values(HeldSavesRow{"AWriterWaitingForTheArchiveLock", 1},
                                           HeldSavesRow{"ASecondWriterWaitingForItsTurnBehindTheFirst", 2}),
                         [](const ::testing::TestParamInfo<HeldSavesRow>& info) {
                             return std::string(info.param.why);
                         });

TEST_F(ExitTest, ATickWithoutAnExitOnlyStopsTheTimer)
{
    ASSERT_TRUE(Start());
    // Starts the timer without BeginExit, so the tick finds a running timer but no exit under way.
    App().ExitTimer()->Start(500);
    Tick();
    EXPECT_FALSE(App().ExitTimer()->IsRunning());
    EXPECT_EQ(0, App().loopExits);
    EXPECT_FALSE(App().IsExiting());
}

namespace
{
// The UI ini whose next write throws the given error, once.
template <typename Error> class ThrowingConfig : public wxFileConfig
{
public:
    explicit ThrowingConfig(const wxString& path)
        : wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE)
    {
    }
    // Set until the first write, so the error strikes once and later writes reach the real
    // configuration.
    bool armed = true;

protected:
    bool DoWriteString(const wxString& key, const wxString& value) override
    {
        if (armed) {
            // Cleared before the throw, since nothing after it would run.
            armed = false;
            throw Error().SetDiagnosticText(L"the settings disk is gone");
        }
        return wxFileConfig::DoWriteString(key, value);
    }
};
} // namespace

TEST_F(ExitTest, ARuntimeErrorOfTheSettingsSaveIsLoggedAndTheCleanUpFinishes)
{
    ASSERT_TRUE(Start());
    // Set() installs the new configuration and returns the previous one, which then belongs to the
    // caller, hence the delete.
    delete wxConfigBase::Set(
        new ThrowingConfig<Exception::RuntimeError>(wxFromUtf8(SettingsFolder() + "/x.ini")));
    Lines();
    App().CleanupOnExit();
    const std::vector<std::wstring> errors = ErrorLines();
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(L"Runtime exception handled during CleanupOnExit:\n", errors[0]);
    EXPECT_EQ(L"\tthe settings disk is gone", errors[1]) << "one level deeper";
    // This and the stopped executor show that the remaining clean-up steps ran although the save
    // had thrown.
    EXPECT_EQ(&defaultAssertHandler, assertionHandler);
    EXPECT_FALSE(App().GetSysExecutorThread().IsRunning());
}

TEST_F(ExitTest, ACancelDuringTheCleanUpPassesOn)
{
    ASSERT_TRUE(Start());
    delete wxConfigBase::Set(
        new ThrowingConfig<Exception::CancelEvent>(wxFromUtf8(SettingsFolder() + "/x.ini")));
    // Unlike the runtime error above, a cancel is not logged and swallowed: it must reach the
    // caller.
    EXPECT_THROW(App().CleanupOnExit(), Exception::CancelEvent);
}

struct GsCloseRow {
    const char* why;
    bool mainWindowWanted;
    bool exits;
    // The title-bar button instead of the window's destruction: the window only hides.
    bool closeButton;
};

// Runs one closing scenario for each combination of main window and way of closing.
class GsWindowClose : public ExitTest, public ::testing::WithParamInterface<GsCloseRow>
{
};

TEST_P(GsWindowClose, TheGsWindowIsTheLastWindowOnlyWithoutTheMainFrame)
{
    ASSERT_TRUE(Start(GetParam().mainWindowWanted ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"--nogui"}));
    App().OpenGsWindow();
    GSWindowFrame* frame = App().GetGsFramePtr();
    ASSERT_NE(nullptr, frame);
    if (GetParam().closeButton) {
        frame->Close();
        EXPECT_FALSE(frame->IsShown());
        // The same pointer comes back after Close(), so the window was hidden and not replaced or
        // destroyed.
        EXPECT_EQ(frame, App().GetGsFramePtr());
    } else {
        frame->Destroy();
        // wxWidgets defers the destruction of top-level windows until events are processed, so the
        // id is cleared while pumping and not inside Destroy().
        pumpUntilTrue([this] { return App().m_id_GsFrame == -1; });
    }
    EXPECT_EQ(GetParam().exits, App().IsExiting());
}

// The exit follows from the missing main frame alone: both --nogui rows expect it and both others
// do not, however the window is closed.
INSTANTIATE_TEST_SUITE_P(
    Rows, GsWindowClose,
    ::testing::Values(GsCloseRow{"NoGuiExits", false, true, false},
                      GsCloseRow{"BesideTheMainFrameOnlySuspends", true, false, false},
                      GsCloseRow{"ItsCloseButtonWithoutTheMainFrameExits", false, true, true},
                      GsCloseRow{"ItsCloseButtonBesideTheMainFrameHides", true, false, true}),
    [](const ::testing::TestParamInfo<GsCloseRow>& info) { return std::string(info.param.why); });

TEST_F(ExitTest, ClosingTheMainFrameQueuesTheExit)
{
    ASSERT_TRUE(Start());
    MainFrame* frame = App().GetMainFramePtr();
    ASSERT_NE(nullptr, frame);
    // Remembered before the close, to prove afterwards that the submenu is the same object and not
    // a rebuilt one.
    wxMenu* recent = App().GetRecentIsoSubmenu();
    frame->Close();
    EXPECT_EQ(-1, App().m_id_MainFrame);
    // The application's recent-ISO submenu left the frame's menu and lives on.
    EXPECT_EQ(nullptr, frame->CdvdMenu().FindChildItem(MenuId_IsoSelector));
    EXPECT_EQ(recent, App().GetRecentIsoSubmenu());
    EXPECT_NE(nullptr, recent->FindItem(MenuId_IsoBrowse));
    // Up to here nothing has been pumped, so the closed frame could still be read; from now on its
    // deferred deletion may run and the pointer must not be used.
    pumpUntilTrue([this] { return App().IsExiting(); });
    EXPECT_TRUE(App().ExitTimer()->IsRunning());
}

TEST_F(ExitTest, AnAbortedStartReachingTheEventLoopGuardIsAWarningAndLeavesTheLoop)
{
    ASSERT_TRUE(Start());
    // Drops the warnings of the start, so the comparison below can demand exactly one line.
    WarningLines();
    std::wstring diagnostic;
    appErrorGuard([&] {
        const Exception::StartupAborted aborted(L"User canceled FirstTime Wizard.");
        // Copied out before the throw, because the exception object is gone by the time the guard
        // returns.
        diagnostic = aborted.DiagnosticText().ToStdWstring();
        throw aborted;
    });
    EXPECT_EQ(std::vector<std::wstring>{diagnostic}, WarningLines());
    EXPECT_EQ(1, App().loopExits);
    EXPECT_TRUE(popups.empty()) << "no dialog";
}
