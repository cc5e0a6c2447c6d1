// The game-database editor on a small "GameIndex.dbf" in a temporary folder: what a search shows,
// what Apply writes back (read again with the loader), what it leaves alone, and the database
// shared with a thread that looks games up while the editor adds records.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "PanelTestSupport.h"
#include "System/GameDatabase.h"
#include "core/cdvd/BootInfo.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/GameDatabaseDialog.h"
#include "gui/panels/GameDatabasePanel.h"
#include "gui/panels/HelperControls.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// Two records cover the cases the tests need. The first has a fix set to 1, a fix set to 0, both
// bracketed sections and a key the editor has no field for (Mystery). The second has no fix keys,
// no Compat, no patches and another such key (Hidden). Both end with a rule of 45 dashes, and the
// tests count on that exact layout.
const char fixture[] = "-- LUDRA game database\n"
                       "// kept as written\n"
                       "Serial = SLUS-20001\n"
                       "Name   = First Game\n"
                       "Region = NTSC-U\n"
                       "Compat = 5\n"
                       "Mystery = keep me\n"
                       "VuAddSubHack = 1\n"
                       "FpuMulHack = 0\n"
                       "[comments]\n"
                       "A comment line\n"
                       "[/comments]\n"
                       "[patches]\n"
                       "patch=1,EE,00100000,word,00000000\n"
                       "[/patches]\n"
                       "---------------------------------------------\n"
                       "Serial = SLES-50002\n"
                       "Name   = Second Game\n"
                       "Region = PAL-E\n"
                       "Hidden = 42\n"
                       "---------------------------------------------\n";

// The order must be that of GamefixId, because the tests index this table with the id: entry 0 is
// VuAddSubHack and entry 3 FpuMulHack, the two fixes the first record sets. The search test holds
// each entry against gameDbFixKey().
const wchar_t* const fixKeys[] = {
    L"VuAddSubHack", L"VuClipFlagHack", L"FpuCompareHack", L"FpuMulHack",     L"FpuNegDivHack",
    L"XGKickHack",   L"IpuWaitHack",    L"EETimingHack",   L"SkipMpegHack",   L"OPHFlagHack",
    L"DMABusyHack",  L"VIFFIFOHack",    L"VIF1StallHack",  L"GIFReverseHack",
};

// Binary mode keeps every byte as it is on disk, so a comparison with the fixture text also
// notices changed line ends. A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the application's game database at a temporary copy of the fixture for the length of one
// test. The database, its file name and the boot serial are global state, so whatever SetUp
// changes has to be put back in TearDown or it would reach the next test.
class GameDbEditorTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        // The base class must run first, because the path below is built from its temporary
        // folder.
        SettingsDialogFixture::SetUp();
        ConsoleRecorder::Get().Install();
        path = folders->root + "/GameIndex.dbf";
        {
            // The inner block closes the stream, so the whole text is on disk before anything
            // loads it.
            std::ofstream out(path, std::ios::binary);
            out << fixture;
        }
        LudraApp& app = ludraApp();
        savedName = app.gameDbFileName;
        // Closing comes before the name changes, so that a database opened earlier under the old
        // name is not used in place of the fixture.
        app.CloseGameDb();
        app.gameDbFileName = wxFromUtf8(path);
        // The editor fills its fields from the running game's serial as it is built, so a serial
        // left over from elsewhere would break the tests that expect an empty page.
        bootDiscSerial.Clear();
        bootElfCrc = 0;
    }
    void TearDown() override
    {
        SettingsDialogFixture::TearDown();
        // The thread test swaps this opener for one that returns a fixed pointer. It has to be
        // reset before the database is closed, or the opener would go on handing out a database
        // that is gone.
        gameDbEditorOpen = openAppGameDb;
        ludraApp().CloseGameDb();
        ludraApp().gameDbFileName = savedName;
        bootDiscSerial.Clear();
    }
    GameDatabaseEditorPanel* Build()
    {
        // The parent window owns the panel, as usual in wxWidgets, so the fixture keeps a plain
        // pointer and never deletes it.
        editor = new GameDatabaseEditorPanel(Page(0, 0));
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        return editor;
    }
    wxString Field(GameDatabaseEditorPanel::Field f) const { return editor->GetField(f)->GetValue(); }
    void Search(const wxString& serial)
    {
        // The event is handed straight to the button's handlers and not queued, so the fields
        // already show the result when this method returns and no events need pumping.
        editor->GetField(GameDatabaseEditorPanel::Field_Serial)->SetValue(serial);
        wxButton* search = editor->GetSearchButton();
        wxCommandEvent click(wxEVT_BUTTON, search->GetId());
        click.SetEventObject(search);
        search->ProcessWindowEvent(click);
    }
    // The boxes: '1' ticked, '0' not, '?' undetermined.
    std::string Boxes() const
    {
        std::string states;
        for (int fix = 0; fix < GamefixId_COUNT; ++fix) {
            const wxCheckBoxState state = editor->GetFixBox(static_cast<GamefixId>(fix))->Get3StateValue();
            states += state == wxCHK_CHECKED ? '1' : state == wxCHK_UNCHECKED ? '0' : '?';
        }
        return states;
    }
    // The file as the loader reads it.
    void Reload(GameDbTextFile& db) { gameDbLoad(wxFromUtf8(path), db); }

    std::string path;
    wxString savedName;
    GameDatabaseEditorPanel* editor = nullptr;
};

TEST_F(GameDbEditorTest, ASearchShowsTheRecordAndItsFixes)
{
    Build();
    // No game runs: nothing to show.
    for (int f = 0; f < GameDatabaseEditorPanel::Field_Count; ++f)
        EXPECT_EQ(L"", Field(static_cast<GameDatabaseEditorPanel::Field>(f))) << f;

    Search(L"SLUS-20001");
    EXPECT_EQ(L"SLUS-20001", Field(GameDatabaseEditorPanel::Field_Serial));
    EXPECT_EQ(L"First Game", Field(GameDatabaseEditorPanel::Field_Name));
    EXPECT_EQ(L"NTSC-U", Field(GameDatabaseEditorPanel::Field_Region));
    EXPECT_EQ(L"5", Field(GameDatabaseEditorPanel::Field_Compat));
    EXPECT_EQ(L"A comment line\n", Field(GameDatabaseEditorPanel::Field_Comments));
    EXPECT_EQ(L"patch=1,EE,00100000,word,00000000\n", Field(GameDatabaseEditorPanel::Field_Patches));
    EXPECT_EQ("1??0??????????", Boxes()) << "VuAddSub set, FpuMul cleared, the rest not in the record";

    // A serial not on record clears everything, itself too.
    Search(L"SCUS-99999");
    for (int f = 0; f < GameDatabaseEditorPanel::Field_Count; ++f)
        EXPECT_EQ(L"", Field(static_cast<GameDatabaseEditorPanel::Field>(f))) << f;
    // An unknown serial leaves the boxes cleared, not undetermined as for a known record that
    // lacks the keys. A new record applied from this state therefore gets an explicit 0 for each
    // fix.
    EXPECT_EQ("00000000000000", Boxes());

    // The boxes are named after the fixes and have a third state the user can choose.
    const wchar_t* const names[] = {L"VuAddSub", L"VuClipFlag", L"FpuCompare", L"FpuMul",    L"FpuNegDiv",
                                    L"XGKick",   L"IpuWait",    L"EETiming",   L"SkipMpeg",  L"OPHFlag",
                                    L"DMABusy",  L"VIFFIFO",    L"VIF1Stall",  L"GIFReverse"};
    for (int fix = 0; fix < GamefixId_COUNT; ++fix) {
        wxCheckBox* box = editor->GetFixBox(static_cast<GamefixId>(fix))->GetCheckBox();
        EXPECT_EQ(names[fix], box->GetLabel());
        EXPECT_TRUE(box->Is3State());
        EXPECT_TRUE(box->Is3rdStateAllowedForUser());
        EXPECT_EQ(fixKeys[fix], gameDbFixKey(static_cast<GamefixId>(fix)));
    }
}

TEST_F(GameDbEditorTest, TheRunningGamesRecordShowsAtOnce)
{
    // The serial must be set before the panel is built, since no search is made here and the panel
    // picks it up by itself.
    bootDiscSerial = L"SLES-50002";
    Build();
    EXPECT_EQ(L"SLES-50002", Field(GameDatabaseEditorPanel::Field_Serial));
    EXPECT_EQ(L"Second Game", Field(GameDatabaseEditorPanel::Field_Name));
    EXPECT_EQ("??????????????", Boxes());
}

TEST_F(GameDbEditorTest, ApplyWritesTheFieldsAndKeepsWhatItDoesNotShow)
{
    Build();
    Search(L"SLUS-20001");
    // Emptying one field of a known record shows that an empty text deletes the key and is not
    // stored as an empty value, while the other fields are written back as they were loaded.
    editor->GetField(GameDatabaseEditorPanel::Field_Name)->SetValue(wxEmptyString);
    ConsoleRecorder::Get().Clear();
    ASSERT_TRUE(List().ApplyAll());
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"Saving changes to Game Database..."));

    // A fresh object is filled from the file, so the checks below see what was saved and not what
    // the application still holds in memory.
    GameDbTextFile db;
    Reload(db);
    EXPECT_EQ(2, db.GameCount());
    GameDbRecord first;
    ASSERT_TRUE(db.FindGame(first, L"SLUS-20001"));
    EXPECT_FALSE(first.HasKey(L"Name")) << "an empty field removes its key";
    EXPECT_EQ(L"NTSC-U", first.GetText(L"Region"));
    EXPECT_EQ(L"keep me", first.GetText(L"Mystery"));
    EXPECT_EQ(L"1", first.GetText(L"VuAddSubHack"));
    EXPECT_EQ(L"0", first.GetText(L"FpuMulHack"));
    EXPECT_FALSE(first.HasKey(L"VIF1StallHack")) << "an undetermined fix stays unset";
    EXPECT_EQ(L"A comment line\n", first.GetText(L"[comments]"));
    EXPECT_EQ(L"patch=1,EE,00100000,word,00000000\n", first.GetText(L"[patches]"));
    GameDbRecord second;
    ASSERT_TRUE(db.FindGame(second, L"SLES-50002"));
    EXPECT_EQ(L"Second Game", second.GetText(L"Name"));
    EXPECT_EQ(L"42", second.GetText(L"Hidden"));
    EXPECT_EQ(L"-- LUDRA game database\n// kept as written\n", db.header);

    const std::string text = readFile(path);
    // The pattern has a newline on both sides, so only a full line of exactly 45 dashes counts. A
    // longer or shorter run of dashes does not match.
    const std::string rule = "\n" + std::string(45, '-') + "\n";
    size_t rules = 0;
    for (size_t at = text.find(rule); at != std::string::npos; at = text.find(rule, at + 1))
        ++rules;
    EXPECT_EQ(2u, rules) << "each record ends with its line";
    // Without its leading newline the rule is 46 characters, 45 dashes and a newline. The file
    // must end with just these, with no blank line or other text after the last record.
    EXPECT_EQ(rule.substr(1), text.substr(text.size() - 46)) << text;
}

TEST_F(GameDbEditorTest, ANewSerialGetsARecordWithEveryFixCleared)
{
    Build();
    // The search finds nothing, which puts all boxes in the cleared state. It also empties the
    // serial field, so the serial has to be typed again before applying.
    Search(L"SCUS-99999");
    editor->GetField(GameDatabaseEditorPanel::Field_Serial)->SetValue(L"SCUS-99999");
    ASSERT_TRUE(List().ApplyAll());
    GameDbTextFile db;
    Reload(db);
    EXPECT_EQ(3, db.GameCount());
    GameDbRecord added;
    ASSERT_TRUE(db.FindGame(added, L"SCUS-99999"));
    // Fifteen keys are the serial and the fourteen fixes. The name, region and other fields are
    // empty and so add no key.
    ASSERT_EQ(15u, added.keys.size());
    EXPECT_EQ(L"Serial", added.keys[0].key);
    for (int fix = 0; fix < GamefixId_COUNT; ++fix)
        EXPECT_EQ(L"0", added.GetText(fixKeys[fix])) << fixKeys[fix];
}

TEST_F(GameDbEditorTest, WithoutASerialApplySavesNothing)
{
    Build();
    // Searching for an unknown serial is how the test gets an empty serial field together with
    // cleared boxes. Applying must then count as success, without a message, and leave the file
    // identical byte for byte.
    Search(L"SCUS-99999");
    ConsoleRecorder::Get().Clear();
    RecordingResponder popups([](size_t) { return int(wxID_OK); });
    ASSERT_TRUE(List().ApplyAll());
    EXPECT_EQ(fixture, readFile(path));
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), L"Saving changes to Game Database..."));
    EXPECT_TRUE(popups.seen.empty());
}

TEST_F(GameDbEditorTest, AFailedSaveKeepsTheOldFileAndTheDialogReportsIt)
{
    GameDatabaseDialog* shown = new GameDatabaseDialog(nullptr);
    shown->Show();
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    editor = shown->GetEditor();
    Search(L"SLUS-20001");
    editor->GetField(GameDatabaseEditorPanel::Field_Name)->SetValue(L"Renamed");
    const UiConfig before = uiConfig();
    // Errors noted earlier are dropped here, so that the single one expected below can only come
    // from the click on OK.
    testApp().TakeHandledErrors();
    {
        // With a file size limit of 0 no byte can be written to a file, which makes the save fail.
        // The block confines the limit to the click, so it no longer applies when the results are
        // checked.
        ScopedFileSizeLimit limit(0);
        wxWindow* ok = shown->FindWindow(wxID_OK);
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(ok);
        ok->ProcessWindowEvent(click);
    }
    EXPECT_EQ(fixture, readFile(path)) << "the old file stays";
    const auto errors = testApp().TakeHandledErrors();
    ASSERT_EQ(1u, errors.size()) << "out of the apply, to the event loop's guard";
    EXPECT_EQ(typeid(Exception::BadStream).name(), errors[0].type);
    EXPECT_EQ(uiConfigText(before), uiConfigText(uiConfig()));
    EXPECT_TRUE(shown->IsShown()) << "the dialog stays";
    EXPECT_TRUE(shown->FindWindow(wxID_OK)->IsEnabled());
    // Destroy() does not delete a top-level window at once but leaves that to the event loop, so
    // the events are pumped before the test ends.
    shown->Destroy();
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
}

TEST_F(GameDbEditorTest, TheListOfGamesHasItsColumnsAndNoRows)
{
    Build();
    GameDbListView* list = editor->GetListView();
    EXPECT_EQ(L"listCtrl", list->GetName());
    EXPECT_FALSE(list->HasFlag(wxLC_VIRTUAL));
    EXPECT_TRUE(list->HasFlag(wxLC_REPORT));
    EXPECT_EQ(0, list->GetItemCount());
    const struct {
        const wchar_t* name;
        int width;
        wxListColumnFormat align;
    } columns[] = {{L"Serial", 96, wxLIST_FORMAT_LEFT},
                   {L"Title", 132, wxLIST_FORMAT_LEFT},
                   {L"Region", 72, wxLIST_FORMAT_CENTRE},
                   {L"Compat", 48, wxLIST_FORMAT_CENTRE},
                   {L"Patches", 48, wxLIST_FORMAT_CENTRE}};
    ASSERT_EQ(5, list->GetColumnCount());
    for (int i = 0; i < 5; ++i) {
        wxListItem column;
        // GetColumn() fills in only the parts named in the mask, so the mask has to be set before
        // the call.
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
        ASSERT_TRUE(list->GetColumn(i, column));
        EXPECT_EQ(columns[i].name, column.GetText());
        expectColumnShowsHeading(*list, i, columns[i].width);
        EXPECT_EQ(columns[i].align, column.GetAlign()) << columns[i].name;
    }

    // A row of a known serial reads the record; others read nothing.
    struct Filled : GameDbListView {
        using GameDbListView::GameDbListView;
        void Add(const wxString& serial) { m_serials.push_back(serial); }
    };
    Filled* filled = new Filled(Page(0, 0));
    filled->Add(L"SLUS-20001");
    filled->Add(L"SLES-50002");
    filled->Add(L"SCUS-99999");
    // The text comes from the database and the serial is only the key to it: the third row is not
    // on record, so even its serial column is empty. "Yes" and "No" tell whether the record has a
    // patches section.
    const std::vector<wxString> rows[] = {{L"SLUS-20001", L"First Game", L"NTSC-U", L"5", L"Yes"},
                                          {L"SLES-50002", L"Second Game", L"PAL-E", L"", L"No"},
                                          {L"", L"", L"", L"", L""}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(rows[r][c], filled->OnGetItemText(r, c)) << r << "," << c;
    ASSERT_TRUE(filled->OnGetItemAttr(0));
    EXPECT_FALSE(filled->OnGetItemAttr(0)->HasTextColour());
}

TEST_F(GameDbEditorTest, AThreadLooksGamesUpWhileTheEditorAddsThem)
{
    // Two threads share one mutex here, and a lock that is never released would block a join for
    // good, so the watchdog covers the whole test.
    TestWatchdog watchdog{120, "game database editor and reader"};
    Build();
    GameDbTextFile* db = openAppGameDb();
    ASSERT_TRUE(db);
    std::atomic<bool> done{false};
    std::atomic<int> lookups{0}, found{0};
    // As the core thread does at a game's start.
    std::thread reader([&] {
        LudraApp& app = ludraApp();
        // The flag is looked at between lookups only, so the reader always finishes the one it is
        // in and gives the mutex back before it ends.
        while (!done) {
            GameDbTextFile* shared = app.OpenGameDb();
            GameDbRecord game;
            // The lock covers the lookup in the shared database, which the editor may be adding to
            // at that moment. The serials run from NEW-0 to NEW-299 and round again, so both
            // present and missing ones get asked for.
            Threading::ScopedMutexLock lock(app.ResourceMutex());
            found += shared->FindGame(game, wxString::Format(L"NEW-%d", lookups % 300)) ? 1 : 0;
            ++lookups;
        }
    });
    for (int i = 0; i < 300; ++i) {
        editor->GetField(GameDatabaseEditorPanel::Field_Serial)->SetValue(wxString::Format(L"NEW-%d", i));
        ASSERT_TRUE(editor->WriteFieldsToDatabase());
    }
    done = true;
    reader.join();
    // The two records of the fixture and the 300 new ones; a lost or doubled addition would change
    // the count.
    EXPECT_EQ(302, db->GameCount());
    EXPECT_GT(lookups.load(), 0);
    GameDbRecord last;
    EXPECT_TRUE(db->FindGame(last, L"NEW-299"));

    // While a reader holds the mutex the editor adds nothing; it waits, then adds. The opener
    // hands the open database over without the mutex, so that only the editor's own hold counts.
    static GameDbTextFile* opened;
    opened = db;
    gameDbEditorOpen = [] { return opened; };
    std::atomic<bool> held{false};
    int countWhileHeld = -1;
    std::thread holder([&] {
        Threading::ScopedMutexLock lock(ludraApp().ResourceMutex());
        // Set only after the lock is taken, so the editor's write below cannot start before the
        // mutex is really held.
        held = true;
        usleep(200000);
        // Read at the end of the wait but still under the lock: an editor that did not wait for
        // the mutex would have had 200 ms to add its record, and the count would be 303 and not
        // 302. The main thread reads the variable only after the join, so it needs no atomic.
        countWhileHeld = db->GameCount();
    });
    while (!held)
        usleep(1000);
    editor->GetField(GameDatabaseEditorPanel::Field_Serial)->SetValue(L"HELD-1");
    ASSERT_TRUE(editor->WriteFieldsToDatabase());
    holder.join();
    EXPECT_EQ(302, countWhileHeld);
    EXPECT_EQ(303, db->GameCount());
}

} // namespace
