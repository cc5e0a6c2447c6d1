// The recent-ISO list with real files in a temporary folder: the menu it shows under "Browse...",
// the capacity, the marks, the ini group it keeps, and its entries selected through the main
// frame's menu with every dialog answered by the responder.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>

#include "AppCoreTestSupport.h"
#include "GuiTestApp.h"
#include "TempSettings.h"
#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/RecentIsoList.h"
#include "gui/UserMode.h"
#include "gui/dialogs/ModalResponder.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// One menu row as the user sees it.
struct Shown {
    // The menu item's id. An entry's id also carries its place in the tracker's list, so comparing
    // ids checks the numbering as well as the order of rows.
    int id;
    std::wstring label;
    std::wstring help;
    bool checked;
    bool enabled;
    bool operator==(const Shown& o) const
    {
        return id == o.id && label == o.label && help == o.help && checked == o.checked &&
               enabled == o.enabled;
    }
};

// Lets gtest print a row readably when two menus differ. The wide strings go through wxString
// because a narrow stream can't take them directly.
std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << s.id << " \"" << wxString(s.label).ToStdString() << "\" \""
               << wxString(s.help).ToStdString() << "\"" << (s.checked ? " checked" : "")
               << (s.enabled ? "" : " disabled");
}

// Stands in for the id of each separator row, so a comparison doesn't depend on what a separator
// item reports about itself.
const int separatorId = -2;

// Flattens the menu, top to bottom, into rows that can be compared as a whole, so one EXPECT_EQ
// covers order, labels, help texts, marks and enabled states.
std::vector<Shown> shown(wxMenu* menu)
{
    std::vector<Shown> rows;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            rows.push_back({separatorId, L"", L"", false, true});
            continue;
        }
        // IsChecked is only meaningful for checkable items, so it is asked after IsCheckable. A
        // plain item such as "Browse..." therefore counts as unmarked.
        rows.push_back({item->GetId(), item->GetItemLabelText().ToStdWstring(),
                        item->GetHelp().ToStdWstring(), item->IsCheckable() && item->IsChecked(),
                        item->IsEnabled()});
    }
    return rows;
}

// Must match the item that SetUp appends. The id is written as a number here but as
// MenuId_IsoBrowse there, so changing the enum's value makes the menu comparisons fail.
const Shown browse{127, L"Browse...", L"Browse for an Iso that is not in your recent history.", false, true};
const Shown separator{separatorId, L"", L"", false, true};

// Returns the whole file as text. A file that can't be opened gives an empty string, not an error,
// so a missing ini shows up as a mismatch with the expected text.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a tracker on a bare menu that holds only the browse item, without a main frame. Each test
// calls MakeTracker itself, so it can change the settings before the tracker is constructed.
class RecentIsoListTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        isos = settings.root + "/isos";
        wxFileName::Mkdir(wxFromUtf8(isos), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        menu.reset(new wxMenu);
        menu->Append(MenuId_IsoBrowse, L"Browse...",
                     L"Browse for an Iso that is not in your recent history.");
    }
    // The tracker works on the menu through a raw pointer, so it goes first. The console writer is
    // put back as well, so that a recorder installed by a test doesn't stay on for the next one.
    void TearDown() override
    {
        tracker.reset();
        menu.reset();
        ConsoleWriter::Install(DebuggerConsoleWriter);
    }

    // A file of the name in the test's image folder.
    std::wstring Iso(const std::string& name, bool create = true)
    {
        // With create false only the path is built. Expectations use that form so that naming a
        // file doesn't bring it into being, which matters for the entry whose file was deleted.
        const std::string path = isos + "/" + name + ".iso";
        if (create) std::ofstream(path) << "image";
        return wxFromUtf8(path).ToStdWstring();
    }
    void MakeTracker() { tracker.reset(new RecentIsoTracker(menu.get())); }
    // The row expected for a listed file: the label is the name without folder or extension, the
    // help text is the full path. The index counts from the oldest entry, not from the top of the
    // menu, so ids fall from row to row.
    Shown Entry(const std::string& name, int index, bool checked, bool enabled = true)
    {
        return {RecentIsoTracker::firstId + index, wxFromUtf8(name).ToStdWstring(), Iso(name, false), checked,
                enabled};
    }
    // Reads the ini as the program would. The config object is destroyed on return and flushes
    // pending changes then, so a default written during reading would already be in the file when
    // the test looks at it.
    void Load(const std::string& iniPath)
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, wxFromUtf8(iniPath), wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE);
        // As the program's UI ini is: a key read with its default would be written.
        file.SetRecordDefaults(true);
        IniSettingsReader ini(&file);
        tracker->LoadFromIni(ini);
    }

    TempSettingsFolders settings;
    std::string isos;
    std::unique_ptr<wxMenu> menu;
    std::unique_ptr<RecentIsoTracker> tracker;
};

TEST_F(RecentIsoListTest, TheThirteenthDropsTheOldestAndTheNewestComesFirst)
{
    MakeTracker();
    EXPECT_EQ(std::vector<Shown>{browse}, shown(menu.get()))
        << "an empty list adds nothing, not even a separator";
    EXPECT_EQ(12, tracker->GetCapacity());
    for (int i = 0; i < 13; ++i)
        tracker->Add(Iso("disc" + std::to_string(i)));

    // disc0 went; disc1..disc12 sit at indices 0..11, newest right under the separator.
    std::vector<Shown> expected{browse, separator};
    // With disc0 gone, disc N has index N - 1: disc12 comes first with index 11 and the mark,
    // disc1 comes last with index 0.
    for (int i = 12; i >= 1; --i)
        expected.push_back(Entry("disc" + std::to_string(i), i - 1, i == 12));
    EXPECT_EQ(expected, shown(menu.get()));
    EXPECT_EQ(11, tracker->GetCurrent());

    // Listed already: only the mark moves, the order stays.
    tracker->Add(Iso("disc5"));
    // disc5 has index 4. Rows with ids below firstId are the browse item and the separator, which
    // never carry a mark.
    for (Shown& row : expected)
        if (row.id >= RecentIsoTracker::firstId) row.checked = row.id == RecentIsoTracker::firstId + 4;
    EXPECT_EQ(expected, shown(menu.get()));

    // A relative or dotted spelling of a listed file is the same entry.
    const wxString cwd = ::wxGetCwd();
    ::wxSetWorkingDirectory(wxFromUtf8(isos));
    // No folder "sub" is ever created, so the path has to be reduced by its text to disc7.iso in
    // the working directory. That entry has index 6.
    tracker->Add(L"./sub/../disc7.iso");
    ::wxSetWorkingDirectory(cwd);
    EXPECT_EQ(12u, tracker->GetCount());
    EXPECT_EQ(6, tracker->GetCurrent());

    // The case of a name is part of it: another file.
    tracker->Add(Iso("DISC7"));
    EXPECT_EQ(12u, tracker->GetCount());
    EXPECT_EQ(Iso("DISC7", false), tracker->GetEntries().back().path.ToStdWstring());
    EXPECT_EQ(Iso("disc2", false), tracker->GetEntries().front().path.ToStdWstring()) << "disc1 dropped";

    tracker->Clear();
    EXPECT_EQ(std::vector<Shown>{browse}, shown(menu.get()));
    EXPECT_EQ(0u, tracker->GetCount());
}

TEST_F(RecentIsoListTest, TheIniGroupKeepsTheListOldestFirst)
{
    MakeTracker();
    const std::string ini = settings.root + "/ui.ini";
    const struct Case {
        const char* why;
        UserModeType mode;
        std::string prefix; // of the stored names
    } cases[] = {
        {"documents mode: absolute names", UserMode_Documents, isos + "/"},
        {"portable: names relative to the program's folder", UserMode_Portable, "isos/"},
    };
    // The base that portable mode shortens names against: root plus "isos/first.iso" is stored as
    // "isos/first.iso". It is set for both cases, and documents mode must still store the absolute
    // name.
    setIniRelativeBase(wxDirName(wxFromUtf8(settings.root)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        UserMode = c.mode;
        tracker->Clear();
        for (const char* name : {"first", "second", "third"})
            tracker->Add(Iso(name));
        // Removes what the previous case saved, so the text compared below comes from this case
        // alone.
        std::remove(ini.c_str());
        {
            wxFileConfig file(wxEmptyString, wxEmptyString, wxFromUtf8(ini), wxEmptyString,
                              wxCONFIG_USE_LOCAL_FILE);
            // A stale key beyond the three entries. It is absent from the expected text, so saving
            // has to empty the group and not just overwrite the first keys. The block ends before
            // the file is read because the config writes it out on destruction.
            file.Write(L"/RecentIso/Filename07", L"left from a longer list");
            IniSettingsWriter writer(&file);
            tracker->SaveToIni(writer);
        }
        EXPECT_EQ("[RecentIso]\nFilename00=" + c.prefix + "first.iso\nFilename01=" + c.prefix +
                      "second.iso\nFilename02=" + c.prefix + "third.iso\n",
                  readFile(ini));

        // Read back into an empty list: the same entries, and the current ISO is the current one.
        tracker->Clear();
        // The ini holds names only and no mark, so the current entry is found through CurrentIso,
        // which has to be set before loading. "second" is at index 1.
        uiConfig().CurrentIso = Iso("second", false);
        Load(ini);
        ASSERT_EQ(3u, tracker->GetCount());
        EXPECT_EQ(Iso("first", false), tracker->GetEntries()[0].path.ToStdWstring());
        EXPECT_EQ(Iso("third", false), tracker->GetEntries()[2].path.ToStdWstring());
        EXPECT_EQ(1, tracker->GetCurrent());
        EXPECT_EQ((std::vector<Shown>{browse, separator, Entry("third", 2, false), Entry("second", 1, true),
                                      Entry("first", 0, false)}),
                  shown(menu.get()));
    }
    // UserMode is global, so the portable setting of the last case must not reach later tests.
    UserMode = UserMode_Documents;
}

TEST_F(RecentIsoListTest, LoadingMergesWithTheListAndShowsMissingFilesDisabled)
{
    MakeTracker();
    tracker->Add(Iso("kept"));
    // Added while its file still exists and deleted afterwards, so loading has to notice that an
    // entry already in the list has lost its file.
    tracker->Add(Iso("gone"));
    const std::string ini = settings.root + "/other.ini";
    std::ofstream(ini) << "[Other]\nKey=1\n";

    // No "RecentIso" group: the list as it was, plus the current ISO. The current ISO's file is
    // gone: it is current, but shown without mark and disabled.
    std::remove(wxString(Iso("gone", false)).utf8_str());
    uiConfig().CurrentIso = Iso("gone", false);
    Load(ini);
    EXPECT_EQ(
        (std::vector<Shown>{browse, separator, Entry("gone", 1, false, false), Entry("kept", 0, false)}),
        shown(menu.get()));
    EXPECT_EQ(1, tracker->GetCurrent());

    // A current ISO that isn't listed is appended as the newest entry, here at index 2, and takes
    // the mark. "gone" stays in the list, still disabled.
    uiConfig().CurrentIso = Iso("new");
    Load(ini);
    EXPECT_EQ((std::vector<Shown>{browse, separator, Entry("new", 2, true), Entry("gone", 1, false, false),
                                  Entry("kept", 0, false)}),
              shown(menu.get()));
    EXPECT_EQ(readFile(ini), "[Other]\nKey=1\n") << "reading writes no defaults";
}

TEST_F(RecentIsoListTest, ALoweredCapacityAppliesAtTheNextAdd)
{
    MakeTracker();
    for (int i = 0; i < 6; ++i)
        tracker->Add(Iso("d" + std::to_string(i)));
    const std::string ini = settings.root + "/ui.ini";
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, wxFromUtf8(ini), wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE);
        IniSettingsWriter writer(&file);
        tracker->SaveToIni(writer);
    }
    // Changed after the tracker was constructed, so the new capacity has to be picked up by
    // loading.
    uiConfig().RecentIsoCount = 3;
    Load(ini);
    EXPECT_EQ(3, tracker->GetCapacity());
    EXPECT_EQ(6u, tracker->GetCount()) << "kept until the next file comes";
    // A single add may drop several entries: d0 to d3 go at once, leaving d4, d5 and d6.
    tracker->Add(Iso("d6"));
    ASSERT_EQ(3u, tracker->GetCount());
    EXPECT_EQ(Iso("d4", false), tracker->GetEntries()[0].path.ToStdWstring());
    EXPECT_EQ(Iso("d6", false), tracker->GetEntries()[2].path.ToStdWstring());
}

TEST_F(RecentIsoListTest, ACapacityOutsideTheTwoDigitKeysIsBroughtIntoRange)
{
    const std::string ini = settings.root + "/ui.ini";
    std::string text = "[RecentIso]\n";
    // Fills all keys from Filename00 to Filename99, one more than the largest capacity tested, so
    // the list is cut in every case.
    for (int i = 0; i < 100; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Filename%02d", i);
        text += std::string(key) + "=" + wxString(Iso("n" + std::to_string(i))).utf8_string() + "\n";
    }
    std::ofstream(ini) << text;
    const struct Case {
        const char* why;
        int read;
        int capacity;
        // The trailing space in these texts makes sure the number ends there, so a longer number
        // with the same beginning doesn't match.
        const wchar_t* named; // in the one warning line; null: none
    } cases[] = {
        {"zero would drop the entry being added", 0, 1, L"RecentIsoCount=0 "},
        {"a negative count as well", -5, 1, L"RecentIsoCount=-5 "},
        {"the keys have two digits", 1000000, 99, L"RecentIsoCount=1000000 "},
        {"in range: no warning", 99, 99, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The old tracker must go before MakeTracker, which constructs the new one before
        // releasing the old. Otherwise two trackers would work on the same menu for a moment.
        tracker.reset();
        uiConfig().RecentIsoCount = c.read;
        uiConfig().CurrentIso = Iso("current");
        // Recording covers both construction and loading, so the single warning expected is the
        // total for the two steps together.
        ConsoleRecorder::Get().Install();
        MakeTracker();
        Load(ini);
        int warnings = 0;
        for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
            if (r.kind == ConsoleRecord::Line && r.text.find(L"RecentIsoCount=") != std::wstring::npos) {
                ++warnings;
                if (c.named) EXPECT_NE(std::wstring::npos, r.text.find(c.named)) << wxString(r.text);
            }
        ConsoleWriter::Install(DebuggerConsoleWriter);
        EXPECT_EQ(c.named ? 1 : 0, warnings);
        EXPECT_EQ(c.capacity, tracker->GetCapacity());
        ASSERT_EQ(static_cast<size_t>(c.capacity), tracker->GetCount());
        EXPECT_EQ(Iso("current", false), tracker->GetEntries().back().path.ToStdWstring())
            << "the current ISO is listed and current";
        // The current ISO isn't in the ini and is added last, so it has the highest index: 0 for
        // capacity 1, 98 for capacity 99.
        EXPECT_EQ(c.capacity - 1, tracker->GetCurrent());
    }
}

// The application's own list, on the main frame's handler chain.
class RecentIsoMenuTest : public AppCoreTest
{
protected:
    // The tracker belongs to the application and outlives a test, so it is emptied here and again
    // in TearDown. The frame's id is registered with the application as its main frame.
    void SetUp() override
    {
        AppCoreTest::SetUp();
        frame = new MainFrame(nullptr, L"ignored");
        testApp().m_id_MainFrame = frame->GetId();
        ludraApp().GetRecentIsoTracker()->Clear();
    }
    void TearDown() override
    {
        ludraApp().GetRecentIsoTracker()->Clear();
        // Taken before Destroy, because wx deletes a frame later, from the event loop. The events
        // are pumped until no window with this id is left, so the next test starts without the old
        // frame.
        const int id = frame->GetId();
        testApp().m_id_MainFrame = -1;
        frame->Destroy();
        pumpEventsUntil([&] { return !wxWindow::FindWindowById(id); });
        ConsoleWriter::Install(DebuggerConsoleWriter);
        AppCoreTest::TearDown();
    }
    // Sends the menu command as if chosen by the user. ProcessEvent runs the handlers before it
    // returns, so their effects can be checked right after the call.
    void Click(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    MainFrame* frame = nullptr;
};

TEST_F(RecentIsoMenuTest, AnEntryIsSwappedInTheCurrentOneIsLeftAloneAndBrowseAsksForAFile)
{
    const std::string folder = settings.root;
    const wxString first = wxFromUtf8(folder + "/first.iso");
    const wxString second = wxFromUtf8(folder + "/second.iso");
    // Readable images: a file that is none is refused before it is swapped in.
    for (const wxString& image : {first, second})
        std::ofstream(image.utf8_string(), std::ios::binary)
            << std::ifstream(LUDRA_GUI_TEST_DISC, std::ios::binary).rdbuf();
    RecentIsoTracker& tracker = *ludraApp().GetRecentIsoTracker();
    tracker.Add(first);
    tracker.Add(second);
    // Starts with the second image current and no disc source, so that selecting index 0, the
    // first image, is a real change.
    uiConfig().CdvdSource = CdvdSourceType::NoDisc;
    uiConfig().CurrentIso = second;

    // The cases build on each other: CurrentIso isn't reset between them, so the second relies on
    // the first having made the first image current. Only the source is set anew each time.
    const struct Case {
        const char* why;
        int id;
        CdvdSourceType source; // before the click
        wxString current;      // CurrentIso afterwards
        int hotSwapLines;
        std::vector<std::wstring> dialogs;
    } cases[] = {
        {"no machine: the older entry is the new image at once",
         RecentIsoTracker::firstId + 0,
         CdvdSourceType::NoDisc,
         first,
         1,
         {}},
        {"the current image on the Iso source: nothing happens",
         RecentIsoTracker::firstId + 0,
         CdvdSourceType::Iso,
         first,
         0,
         {}},
        {"not an entry of the list: the frame's own command, the ISO file dialog",
         MenuId_IsoBrowse,
         CdvdSourceType::Iso,
         first,
         0,
         {L"filedlg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uiConfig().CdvdSource = c.source;
        std::vector<std::wstring> dialogs;
        ConsoleRecorder::Get().Install();
        {
            // Notes the name of each dialog that opens and cancels it, so the browse case proves
            // that the file dialog came up while CurrentIso stays as it was.
            ScopedModalResponder responder([&](wxDialog& dialog) {
                dialogs.push_back(dialog.GetName().ToStdWstring());
                return wxID_CANCEL;
            });
            Click(c.id);
        }
        int hotSwaps = 0;
        for (const std::wstring& line : ConsoleRecorder::Get().Lines())
            hotSwaps += line.find(L"HotSwapping to new ISO src image!") != std::wstring::npos;
        ConsoleWriter::Install(DebuggerConsoleWriter);
        EXPECT_EQ(c.dialogs, dialogs);
        EXPECT_EQ(c.current, uiConfig().CurrentIso);
        // Holds for the first case too, which starts from NoDisc: selecting an entry also switches
        // the source to Iso.
        EXPECT_EQ(CdvdSourceType::Iso, uiConfig().CdvdSource);
        EXPECT_EQ(c.hotSwapLines, hotSwaps);
        EXPECT_EQ(0, tracker.GetCurrent());
        EXPECT_TRUE(tracker.GetEntries()[0].item->IsChecked()) << "the mark sits on the selected entry";
        EXPECT_FALSE(tracker.GetEntries()[1].item->IsChecked());
    }
}

} // namespace
