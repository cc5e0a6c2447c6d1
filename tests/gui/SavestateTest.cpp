// Savestate archives and slots on the front end's core thread and executor: archives written by
// the program are checked with unzip and Python's zip library, and the loader meets archives that
// Python writes (odd, foreign, damaged). Expected layouts are the archive format's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/menu.h>

#include "AppCoreTestSupport.h"
#include "System/SaveState.h"
#include "core/cdvd/BootInfo.h"
#include "Utilities/Console.h"
#include "Utilities/DynamicLibrary.h"
#include "core/base/EeHwRegImage.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/vu/VuCore.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/SaveSlots.h"
#include "gui/StateArchive.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/common/Utilities/IoTestHelpers.h"
#include "tests/gui/ArchiveChecks.h"

namespace
{
bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

long fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// The nine guest areas of an archive, by their own pointers and sizes.
struct Area {
    const char* name;
    u8* (*at)();
    u32 size;
};
const Area areas[] = {
    {"eeMemory.bin", [] { return eeMemoryArea(eeAreaMainRam); }, 0x2000000},
    {"iopMemory.bin", [] { return iopMemory; }, 0x200000},
    {"eeHwRegs.bin", [] { return &eeHwRegs[0]; }, 0x10000},
    {"iopHwRegs.bin", [] { return &iopHwRegs[0]; }, 0x10000},
    {"Scratchpad.bin", [] { return eeMemoryArea(eeAreaScratchpad); }, 0x4000},
    {"vu0Memory.bin", [] { return VU0.dataMem; }, 0x1000},
    {"vu1Memory.bin", [] { return VU1.dataMem; }, 0x4000},
    {"vu0MicroMem.bin", [] { return VU0.microMem; }, 0x1000},
    {"vu1MicroMem.bin", [] { return VU1.microMem; }, 0x4000},
};

using Snapshot = std::vector<std::string>;

Snapshot snapshot()
{
    Snapshot out;
    for (const Area& a : areas)
        out.emplace_back(reinterpret_cast<const char*>(a.at()), a.size);
    return out;
}

// A seeded pattern in every area, sparse enough to compress quickly; seed 0 clears.
void fillAreas(u32 seed)
{
    for (const Area& a : areas) {
        u8* const p = a.at();
        std::memset(p, 0, a.size);
        if (!seed) continue;
        u32 x = seed;
        for (u32 i = 0; i < a.size; i += 61) {
            x = x * 1103515245u + 12345u;
            p[i] = u8(x >> 16);
        }
    }
}

bool sameAreas(const Snapshot& expected, const char** differing)
{
    const Snapshot now = snapshot();
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != expected[i]) {
            *differing = areas[i].name;
            return false;
        }
    return true;
}
} // namespace

class SavestateTest : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        char folder[] = "/tmp/ludra-sstates-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        dir = folder;
        uiConfig().Folders.Savestates = wxDirName(wxFromUtf8(dir));
        // A plugin without state: its entry is left out.
        plugins->UnloadPlugin(PluginId_FW);
        plugins->LoadPlugin(PluginId_FW, fixturePath("fw-no-freeze"));
        saveLoadPending = 0;
        savestateSlot = 0;
        ResumeAndRun(1);
        ConsoleRecorder::Get().Take();
    }
    void TearDown() override
    {
        loadBackupMenuItem = nullptr;
        AppCoreTest::TearDown();
        commandOutput("rm -rf " + shellQuoted(dir));
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Saves and waits until the writer has moved the archive into place and is gone.
    void Save(const std::string& file)
    {
        saveStateToFile(wxFromUtf8(file));
        WaitForWriters(file);
    }
    void WaitForWriters(const std::string& file)
    {
        DrainExecutor();
        // A writer that fails leaves its temporary file: its error ends the wait instead of the watchdog.
        std::vector<TestLudraApp::HandledError> errors;
        pumpEventsUntil([&] {
            for (TestLudraApp::HandledError& e : testApp().TakeHandledErrors())
                errors.push_back(e);
            return !exists(file + ".tmp") || !errors.empty();
        });
        for (const TestLudraApp::HandledError& e : errors)
            ADD_FAILURE() << "the save failed: " << e.type << " " << wxString(e.diagnostic).utf8_str();
        // The writer's count was posted before its move.
        testApp().ProcessPendingEvents();
        pumpEventsUntil([] { return !testApp().HasPendingSaves(); });
    }

    // The load's error, or null.
    std::unique_ptr<Exception::BaseException> Load(const std::string& file)
    {
        BlockingActionState sync;
        PostLoad(file, sync);
        return WaitForLoad(sync);
    }
    void PostLoad(const std::string& file, BlockingActionState& sync)
    {
        auto* request = new SysExecEvent_VM_UnzipFromDisk(wxFromUtf8(file));
        request->SetSyncState(&sync);
        testApp().GetSysExecutorThread().PostEvent(request);
    }
    static std::unique_ptr<Exception::BaseException> WaitForLoad(BlockingActionState& sync)
    {
        try {
            sync.WaitForResult();
        } catch (const Exception::BaseException& e) {
            return std::unique_ptr<Exception::BaseException>(e.MakeCopy());
        }
        return nullptr;
    }

    int SavedLines()
    {
        int saves = 0;
        for (const std::wstring& l : Lines())
            saves += l == L"(gzipThread) Data saved to disk without error.";
        return saves;
    }

    std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }
    static bool Has(const std::vector<std::wstring>& lines, const std::wstring& line)
    {
        for (const std::wstring& l : lines)
            if (l == line) return true;
        return false;
    }

    // The line was written in the colour.
    static bool HasColored(const std::vector<std::pair<std::wstring, int>>& lines, const std::wstring& line,
                           int color)
    {
        for (const auto& l : lines)
            if (l.first == line && l.second == color) return true;
        return false;
    }

    // Fills the areas with the machine held, and lets it run on.
    Snapshot FillHeld(u32 seed)
    {
        core->Suspend();
        fillAreas(seed);
        const Snapshot filled = snapshot();
        ResumeAndRun(scriptedEe::runLoops.load() + 1);
        return filled;
    }

    // The machine goes on running: the EE comes back to its loop.
    void ExpectRunsOn()
    {
        const int loops = scriptedEe::runLoops.load();
        core->Suspend();
        ResumeAndRun(loops + 1);
        EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    }

    std::string dir;
};

TEST_F(SavestateTest, ASavedArchiveIsAStandardZipInTheFormatsOrderAndLoadsBackByteForByte)
{
    const Snapshot saved = FillHeld(7);
    const std::string file = Path("state.p2s");
    Save(file);
    ASSERT_TRUE(exists(file));
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_TRUE(Has(Lines(), L"(gzipThread) Data saved to disk without error."));

    EXPECT_TRUE(unzipFindsNoErrors(file));
    const std::vector<std::string> rows = listedArchiveEntries(file);
    ASSERT_EQ(17u, rows.size()) << commandOutput("python3 " + shellQuoted(savestateScript()) + " list " +
                                                 shellQuoted(file));
    EXPECT_EQ("LUDRA Savestate Version.id|0|4|0000089a", rows[0]);
    EXPECT_EQ(0u, rows[1].find("LUDRA Internal Structures.dat|8|")) << rows[1];
    const char* images[] = {
        "eeMemory.bin|8|33554432|", "iopMemory.bin|8|2097152|", "eeHwRegs.bin|8|65536|",
        "iopHwRegs.bin|8|65536|",   "Scratchpad.bin|8|16384|",  "vu0Memory.bin|8|4096|",
        "vu1Memory.bin|8|16384|",   "vu0MicroMem.bin|8|4096|",  "vu1MicroMem.bin|8|16384|"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(images[i], rows[2 + i]);
    // The spies' state is "fixture" and its zero; FW has no state and no entry.
    const char* pluginRows[] = {
        "Plugin GS.dat|8|8|6669787475726500",   "Plugin PAD.dat|8|8|6669787475726500",
        "Plugin SPU2.dat|8|8|6669787475726500", "Plugin CDVD.dat|8|8|6669787475726500",
        "Plugin USB.dat|8|8|6669787475726500",  "Plugin DEV9.dat|8|8|6669787475726500"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pluginRows[i], rows[11 + i]);

    FillHeld(99);
    // The GS spy's state changed after the save comes back from its entry.
    DynamicLibrary spy;
    wxString error;
    ASSERT_TRUE(spy.Load(fixturePath("spy-gs"), error));
    auto spyState = reinterpret_cast<char* (*)()>(spy.GetSymbol("FixtureState"));
    ASSERT_TRUE(spyState);
    spyState()[0] = 'F';
    EXPECT_EQ(nullptr, Load(file));
    EXPECT_STREQ("fixture", spyState());
    const char* differing = "";
    EXPECT_TRUE(sameAreas(saved, &differing)) << differing;
    ExpectRunsOn();
}

// Archives written by Python's zip library from a saved one.
TEST_F(SavestateTest, TheLoaderMeetsOddForeignAndDamagedArchives)
{
    const Snapshot saved = FillHeld(3);
    const std::string source = Path("source.p2s");
    Save(source);
    commandOutput("python3 " + shellQuoted(savestateScript()) + " variants " + shellQuoted(source) + " " +
                  shellQuoted(dir));

    const std::wstring missing =
        L"Savestate cannot be loaded: some required components were not found or are incomplete.";
    const std::wstring notZip = L"Savestate file is not a valid gzip archive.";
    const std::wstring notZipUser =
        L"This savestate cannot be loaded because it is not a valid gzip archive.  It "
        L"may have been created by an older unsupported version of LUDRA, or it may be "
        L"corrupted.";
    const struct {
        const char* file;
        const char* why;
        // Empty: the load succeeds and the areas are the saved ones.
        std::wstring diagnostic;
        std::wstring userText;
        std::wstring line; // a console line the load writes, in its colour
        int color;
        bool pauses; // the machine was paused (a load that fails before never pauses it)
    } cases[] = {
        {"upper-case", "names match without case", L"", L"", L" ... found 'EEMEMORY.BIN'", Color_Green, true},
        {"duplicate", "the later of two entries counts", L"", L"", L"", 0, true},
        {"half-ee", "a short image loads what it has", L"", L"",
         L" 'eeMemory.bin' is incomplete (expected 0x2000000 bytes, loading only 0x1000000 bytes)",
         Color_Yellow, true},
        {"version-same", "the current version word", L"", L"", L"", 0, true},
        {"no-vu1micro", "a missing required image", missing,
         L"This savestate cannot be loaded due to missing critical components.  See the log file for "
         L"details.",
         L" ... not found 'vu1MicroMem.bin'!", Color_Red, false},
        {"no-internals", "the internal structures named",
         L"Savestate file does not contain 'LUDRA Internal Structures.dat'",
         L"This file is not a valid LUDRA savestate.  See the logfile for details.", L"", 0, false},
        {"version-above", "one above the version word: two blanks",
         L"Savestate uses an unsupported or unknown savestate version.\n(LUDRA ver=9a080000, state "
         L"ver=9a080001)",
         L"Cannot load this savestate.  The state is an unsupported version.", L"", 0, false},
        {"version-older", "another upper half: one blank",
         L"Savestate uses an unknown savestate version.\n(LUDRA ver=9a080000, state ver=99080000)",
         L"Cannot load this savestate. The state is an unsupported version.", L"", 0, false},
        {"text", "not an archive at all", notZip, notZipUser, L"", 0, false},
        {"cut-half", "an archive cut in half", notZip, notZipUser, L"", 0, false},
        {"flipped", "a flipped byte in the deflated EE memory: the CRC check",
         L"Savestate entry 'eeMemory.bin'", notZipUser, L"", 0, false},
        {"huge-internals", "a directory declaring 2 GB of internal structures",
         L"Savestate entry 'LUDRA Internal Structures.dat' declares 0x80000000 bytes", notZipUser, L"", 0,
         false},
        {"internals-short", "internal structures cut short: applied, failed, rolled back",
         L"Savestate data ends before", L"", L"", 0, true},
    };
    diagConsoleEnabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        // A machine that differs from the archive: a load that fails must leave it so.
        core->Suspend();
        fillAreas(11);
        if (std::strcmp(c.file, "half-ee") == 0) std::memset(eeMemoryArea(eeAreaMainRam), 0xa5, 0x2000000);
        const Snapshot before = snapshot();
        ResumeAndRun(scriptedEe::runLoops.load() + 1);
        ConsoleRecorder::Get().Take();
        const int loops = scriptedEe::runLoops.load();

        std::unique_ptr<Exception::BaseException> error = Load(Path(std::string(c.file) + ".p2s"));
        const auto lines = takeColoredLines();
        if (!c.line.empty()) {
            EXPECT_TRUE(HasColored(lines, c.line, c.color)) << wxString(c.line).utf8_str();
        }
        if (c.pauses)
            pumpEventsUntil([&] { return scriptedEe::runLoops.load() > loops; });
        else
            EXPECT_EQ(loops, scriptedEe::runLoops.load()) << "never paused";
        const char* differing = "";
        if (c.diagnostic.empty()) {
            EXPECT_EQ(nullptr, error) << (error ? error->DiagMsg().utf8_str().data() : "");
            if (std::strcmp(c.file, "half-ee") == 0) {
                EXPECT_EQ(0, std::memcmp(eeMemoryArea(eeAreaMainRam), saved[0].data(), 0x1000000));
                const std::string upper(
                    reinterpret_cast<const char*>(eeMemoryArea(eeAreaMainRam)) + 0x1000000, 0x1000000);
                EXPECT_EQ(std::string(0x1000000, char(0xa5)), upper) << "the upper half is kept";
            } else {
                EXPECT_TRUE(sameAreas(saved, &differing)) << differing;
            }
        } else {
            ASSERT_NE(nullptr, error);
            auto* loadError = dynamic_cast<Exception::SaveStateLoadError*>(error.get());
            ASSERT_NE(nullptr, loadError) << typeid(*error).name();
            EXPECT_NE(std::wstring::npos, loadError->DiagMsg().ToStdWstring().find(c.diagnostic))
                << loadError->DiagMsg().utf8_str();
            EXPECT_EQ(wxFromUtf8(Path(std::string(c.file) + ".p2s")), loadError->StreamName());
            if (!c.userText.empty()) {
                EXPECT_EQ(c.userText, loadError->UserMsg().ToStdWstring());
            }
            EXPECT_TRUE(sameAreas(before, &differing)) << "untouched or rolled back: " << differing;
        }
        // The machine was paused at most for the load: it runs on either way.
        ExpectRunsOn();
    }
    diagConsoleEnabled = false;
}

TEST_F(SavestateTest, ADownloadWithoutAMachineLeavesTheDestinationAlone)
{
    const std::string file = Path("kept.p2s");
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("the previous archive", f);
        std::fclose(f);
    }
    core->Cancel();
    ASSERT_FALSE(core->IsMachineActive());
    saveStateToFile(wxFromUtf8(file));
    DrainExecutor();
    pumpEventsUntil([] { return true; });
    EXPECT_EQ("the previous archive", readFileBytes(wxFromUtf8(file)));
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_FALSE(testApp().HasPendingSaves());
    testApp().ProcessPendingEvents();
    const auto errors = testApp().TakeHandledErrors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::wstring::npos,
              errors[0].diagnostic.find(
                  L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!"));
}

TEST_F(SavestateTest, WritersRunOneAtATimeAndALoadWaitsForTheWriteInProgress)
{
    const std::string first = Path("first.p2s"), second = Path("second.p2s");
    stateArchiveMutex.Acquire();
    saveStateToFile(wxFromUtf8(first));
    saveStateToFile(wxFromUtf8(second));
    DrainExecutor();
    testApp().ProcessPendingEvents();
    EXPECT_TRUE(exists(first + ".tmp"));
    EXPECT_TRUE(exists(second + ".tmp"));
    EXPECT_EQ(0, testApp().PendingSaves()) << "both wait at their start";
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(second));
    stateArchiveMutex.Release();
    WaitForWriters(first);
    WaitForWriters(second);
    EXPECT_TRUE(exists(first) && exists(second));
    EXPECT_EQ(2, SavedLines());

    // A write in progress: the load posted now reads the archive it finishes.
    const Snapshot written = FillHeld(21);
    const long before = fileSize(first);
    saveStateToFile(wxFromUtf8(first));
    DrainExecutor();
    // The writer holds the lock once it writes past the version entry.
    pumpEventsUntil([&] { return fileSize(first + ".tmp") > 4096 || !exists(first + ".tmp"); });
    FillHeld(22);
    EXPECT_EQ(nullptr, Load(first));
    EXPECT_FALSE(exists(first + ".tmp"));
    EXPECT_GT(before, 0);
    const char* differing = "";
    EXPECT_TRUE(sameAreas(written, &differing)) << differing;
    WaitForWriters(first);
}

// The second save of a file while its first archive waits to be written: each writer writes its
// own whole archive under the one temporary name, one after the other, and the later one stays; a
// load of the file posted meanwhile waits for both and reads the later.
TEST_F(SavestateTest, ASecondSaveOfAFileStillBeingWrittenFollowsTheFirstAndTheLaterArchiveStays)
{
    const std::string file = Path("twice.p2s");
    FillHeld(31);
    // Held, the first writer waits at its start with only the version entry written.
    stateArchiveMutex.Acquire();
    saveStateToFile(wxFromUtf8(file));
    DrainExecutor();
    EXPECT_TRUE(exists(file + ".tmp"));
    const Snapshot later = FillHeld(32);
    saveStateToFile(wxFromUtf8(file));
    // The second zip request has run: it never waits for a writer.
    DrainExecutor();
    FillHeld(33);
    ConsoleRecorder::Get().Take();
    BlockingActionState load;
    PostLoad(file, load);
    stateArchiveMutex.Release();

    EXPECT_EQ(nullptr, WaitForLoad(load));
    const char* differing = "";
    EXPECT_TRUE(sameAreas(later, &differing)) << "the later save's archive was loaded: " << differing;
    WaitForWriters(file);
    EXPECT_EQ(2, SavedLines());
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_TRUE(unzipFindsNoErrors(file));
    EXPECT_EQ(17u, listedArchiveEntries(file).size());
    ExpectRunsOn();
}

TEST_F(SavestateTest, AFailedMoveKeepsTheTemporaryFileAndSaysWhy)
{
    const std::string file = Path("folder.p2s");
    ASSERT_EQ(0, mkdir(file.c_str(), 0755));
    saveStateToFile(wxFromUtf8(file));
    DrainExecutor();
    std::vector<TestLudraApp::HandledError> errors;
    pumpEventsUntil([&] {
        for (auto& e : testApp().TakeHandledErrors())
            errors.push_back(e);
        return !errors.empty() && !testApp().HasPendingSaves();
    });
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::wstring::npos,
              errors[0].diagnostic.find(
                  L"Failed to move or copy the temporary archive to the destination filename."));
    EXPECT_GT(fileSize(file + ".tmp"), 1000);
    EXPECT_EQ("", commandOutput("ls -A " + shellQuoted(file))) << "the folder is unchanged";
}

namespace
{
// A writer whose thread fails as it enters: its start reports the failure.
class WriterThatCannotEnter : public StateArchiveWriterThread
{
public:
    using StateArchiveWriterThread::StateArchiveWriterThread;
    ~WriterThatCannotEnter() override { ++destroyed; }
    static std::atomic<int> destroyed;

protected:
    void OnEnterThread() override
    {
        StateArchiveWriterThread::OnEnterThread();
        throw Exception::RuntimeError().SetDiagnosticText(L"no room for one more thread");
    }
};
std::atomic<int> WriterThatCannotEnter::destroyed{0};
} // namespace

// By the time its start gives up, the writer's thread has ended: the object is freed once, the
// archive it had begun is removed, the destination keeps what it holds, and the start's error
// reaches the caller.
TEST_F(SavestateTest, AWriterWhoseStartFailsIsFreedOnceAndLeavesNoTemporaryFile)
{
    const std::string file = Path("unstarted.p2s");
    ASSERT_TRUE(writeFileBytes(wxFromUtf8(file), "the previous archive"));
    auto list = std::make_shared<ArchiveEntryList>();
    list->complete = true;
    auto ticket = std::make_unique<StateArchiveTicket>(wxFromUtf8(file));
    ASSERT_TRUE(ticket->IsFirst());
    WriterThatCannotEnter::destroyed = 0;
    std::unique_ptr<StateArchiveWriterThread> writer(new WriterThatCannotEnter(
        openStateArchive(wxFromUtf8(file + ".tmp")), list, wxFromUtf8(file), std::move(ticket)));
    ASSERT_TRUE(exists(file + ".tmp"));

    std::wstring error;
    try {
        StateArchiveWriterThread::StartOwned(std::move(writer));
    } catch (const Exception::RuntimeError& e) {
        error = e.DiagMsg().ToStdWstring();
    }
    EXPECT_NE(std::wstring::npos, error.find(L"no room for one more thread")) << wxString(error);
    // Whatever went to the deferred deletion is deleted now.
    testApp().DispatchIdleQueue();
    EXPECT_EQ(1, WriterThatCannotEnter::destroyed.load());
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_EQ("the previous archive", readFileBytes(wxFromUtf8(file)));
    EXPECT_EQ(0, stateArchiveWritesInFlight()) << "a later write of the file may go on";
    testApp().ProcessPendingEvents();
    EXPECT_FALSE(testApp().HasPendingSaves());
}

// ---------------------------------------------------------------------------------------
// Slots

class SaveSlotsTest : public SavestateTest
{
protected:
    // The slot's name without a disc: "BIOS", the boot CRC and the slot in two digits.
    std::string SlotFile(int slot)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "BIOS (%08X).%02d.p2s", bootElfCrc, slot);
        return Path(name);
    }
    // The slot command's archive is in place and its save/load flag has dropped.
    void WaitForSlotSave(const std::string& file)
    {
        WaitForWriters(file);
        pumpEventsUntil([] { return saveLoadPending.load() == 0; });
    }
};

TEST_F(SaveSlotsTest, SelectingAndCyclingSlots)
{
    const struct {
        const char* why;
        std::function<void()> act;
        int slot;
    } cases[] = {
        {"backward from 0", [] { States_CycleSlotBackward(); }, 9},
        {"forward from 9", [] { States_CycleSlotForward(); }, 0},
        {"a negative slot", [] { statesSelectSlot(-3); }, 0},
        {"the eleventh slot", [] { statesSelectSlot(10); }, 10},
        {"above it", [] { statesSelectSlot(11); }, 10},
    };
    savestateSlot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleRecorder::Get().Take();
        log.Take();
        c.act();
        EXPECT_EQ(c.slot, savestateSlot);
        EXPECT_EQ((std::vector<std::wstring>{
                      wxString::Format(L" > Selected savestate slot %d", c.slot).ToStdWstring()}),
                  Lines());
        EXPECT_EQ((std::vector<std::string>{"GSchangeSaveState " + std::to_string(c.slot) + " " +
                                            SlotFile(c.slot)}),
                  LogLines("GSchangeSaveState"));
    }
}

TEST_F(SaveSlotsTest, SavingTwiceKeepsTheFirstArchiveAsTheBackupWhenAskedTo)
{
    wxMenu menu;
    loadBackupMenuItem = menu.Append(wxID_ANY, L"Backup");
    for (bool backups : {true, false}) {
        SCOPED_TRACE(backups ? "backups on" : "backups off");
        commandOutput("rm -f " + shellQuoted(dir) + "/*");
        coreConfig.BackupSavestate = uiConfig().Core.BackupSavestate = backups;
        statesSelectSlot(3);
        EXPECT_FALSE(loadBackupMenuItem->IsEnabled()) << "no backup yet";
        EXPECT_EQ(L"Backup 3", loadBackupMenuItem->GetItemLabel());
        const std::string file = SlotFile(3);
        States_FreezeCurrentSlot();
        WaitForSlotSave(file);
        const std::string firstArchive = readFileBytes(wxFromUtf8(file));
        ASSERT_FALSE(firstArchive.empty());
        // The next save makes the slot's file its backup: the item says so before it happens.
        States_FreezeCurrentSlot();
        EXPECT_EQ(backups, loadBackupMenuItem->IsEnabled());
        WaitForSlotSave(file);
        const auto lines = takeColoredLines();
        EXPECT_EQ(backups, exists(file + ".backup"));
        EXPECT_EQ(backups, HasColored(lines, L"\tBacking up existing state in slot 3.", Color_StrongGreen));
        if (backups) {
            EXPECT_EQ(firstArchive, readFileBytes(wxFromUtf8(file + ".backup")));
        }
        EXPECT_TRUE(HasColored(lines, L"Saving savestate to slot 3...", Color_StrongGreen));
        EXPECT_TRUE(HasColored(lines, wxString(L"\tfilename: " + wxFromUtf8(file)).ToStdWstring(),
                               Color_StrongGreen));
        statesSelectSlot(3);
        EXPECT_EQ(backups, loadBackupMenuItem->IsEnabled());
    }
}

// The zip request of a save has run and dropped the save/load flag, but its writer waits at its
// start and has not counted itself as a pending save yet: a second save of the slot now would
// write the same temporary file and find no earlier archive to keep as its backup.
TEST_F(SaveSlotsTest, ASaveWhileTheLastArchiveWaitsToBeWrittenIsRefused)
{
    coreConfig.BackupSavestate = uiConfig().Core.BackupSavestate = true;
    statesSelectSlot(5);
    const std::string file = SlotFile(5);
    States_FreezeCurrentSlot();
    WaitForSlotSave(file);
    const std::string earlier = readFileBytes(wxFromUtf8(file));
    ASSERT_FALSE(earlier.empty());

    const Snapshot saved = FillHeld(41);
    stateArchiveMutex.Acquire();
    States_FreezeCurrentSlot();
    DrainExecutor();
    pumpEventsUntil([] { return saveLoadPending.load() == 0; });
    testApp().ProcessPendingEvents();
    EXPECT_EQ(0, testApp().PendingSaves()) << "the writer waits at its start";
    ConsoleRecorder::Get().Take();
    States_FreezeCurrentSlot();
    EXPECT_EQ((std::vector<std::wstring>{L"Load or save action is already pending."}), Lines());
    stateArchiveMutex.Release();
    WaitForSlotSave(file);

    EXPECT_EQ(1, SavedLines());
    EXPECT_EQ(earlier, readFileBytes(wxFromUtf8(file + ".backup"))) << "the earlier archive is the backup";
    EXPECT_TRUE(unzipFindsNoErrors(file));
    EXPECT_EQ(17u, listedArchiveEntries(file).size());
    FillHeld(42);
    EXPECT_EQ(nullptr, Load(file));
    const char* differing = "";
    EXPECT_TRUE(sameAreas(saved, &differing)) << differing;
}

TEST_F(SaveSlotsTest, RefusalsAndEmptySlots)
{
    statesSelectSlot(4);
    // A save while another is pending.
    saveLoadPending = 1;
    States_FreezeCurrentSlot();
    States_DefrostCurrentSlot();
    EXPECT_EQ((std::vector<std::wstring>{L" > Selected savestate slot 4",
                                         L"Load or save action is already pending.",
                                         L"Load or save action is already pending."}),
              Lines());
    saveLoadPending = 0;

    // An empty slot and an empty backup: a warning, nothing loaded, the flag cleared by the idle request.
    const struct {
        void (*command)();
        std::wstring line;
    } empty[] = {{States_DefrostCurrentSlot, L"Savestate slot 4 is empty."},
                 {States_DefrostCurrentSlotBackup, L"Savestate slot 4 (backup) is empty."}};
    for (const auto& e : empty) {
        const int loops = scriptedEe::runLoops.load();
        ConsoleRecorder::Get().Take();
        e.command();
        EXPECT_EQ((std::vector<std::pair<std::wstring, int>>{{e.line, Color_StrongOrange}}),
                  takeColoredLines());
        // The idle request runs once the executor has nothing else: here at once.
        pumpEventsUntil([] { return saveLoadPending.load() == 0; });
        EXPECT_EQ(loops, scriptedEe::runLoops.load()) << "nothing paused the machine";
    }

    // A load of a saved slot while the machine runs on.
    States_FreezeCurrentSlot();
    WaitForWriters(SlotFile(4));
    pumpEventsUntil([] { return saveLoadPending.load() == 0; });
    ConsoleRecorder::Get().Take();
    States_DefrostCurrentSlot();
    pumpEventsUntil([] { return saveLoadPending.load() == 0; });
    const auto lines = takeColoredLines();
    EXPECT_TRUE(HasColored(lines, L"Loading savestate from slot 4...", Color_StrongGreen));
    EXPECT_TRUE(HasColored(lines, wxString(L"\tfilename: " + wxFromUtf8(SlotFile(4))).ToStdWstring(),
                           Color_StrongGreen));

    // Without a machine.
    core->Cancel();
    ConsoleRecorder::Get().Take();
    States_FreezeCurrentSlot();
    States_DefrostCurrentSlot();
    States_DefrostCurrentSlotBackup();
    EXPECT_EQ((std::vector<std::wstring>{L"Save state: Aborting (VM is not active).",
                                         L"Load state: Aborting (VM is not active).",
                                         L"Load state: Aborting (VM is not active)."}),
              Lines());
}
