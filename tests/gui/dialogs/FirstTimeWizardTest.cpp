// The first-time wizard on real widgets, run modally and driven from inside its loop with the
// wizard's own buttons: pages applied as they are left forward and never backwards, the BIOS page
// refusing to finish without a choice, double clicks, the import question when settings exist,
// the language restart, and the runner that builds the wizard again or aborts the start.
#include <gtest/gtest.h>

#include <fstream>

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dir.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>

#include "../../common/Utilities/ConsoleTestWriter.h"
#include "../panels/PanelTestSupport.h"
#include "System/CorePlugins.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/GuiCorePlugins.h"
#include "gui/LudraApp.h"
#include "gui/UserMode.h"
#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "tests/System/PluginTestSupport.h"
#include "tests/System/RecordingMcdComponent.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// Most tests hand a script to Run, which calls it inside the wizard's modal loop; the script
// presses the wizard's buttons and checks the current page, the stored settings and the dialogs
// seen so far. SetUp first fills a temporary folder with BIOS images and plugins, so that the
// pages have entries to choose from. A test that changes the plugin set must call ServePluginSwaps
// before Run, and TearDown lets the executor finish before it frees that manager. The runner's
// test goes round Run, because runFirstTimeWizard builds its wizards itself, and answers them with
// its own responder.
const wchar_t wizardTitle[] = L"LUDRA First Time Configuration";
const wchar_t tutorial[] =
    L"LUDRA requires a *legal* copy of the PS2 BIOS in order to run games.\nYou cannot "
    L"use a copy obtained from a friend or the Internet.\nYou must dump the BIOS from "
    L"your *own* Playstation 2 console.";
// As the BIOS check words the two images of the BIOS folder.
const wchar_t japan[] = L"Japan   v02.00(20/11/2000)  Console";
// The tests that finish the wizard tie these texts to files: the Japan line stores a.bin, the
// Europe line b.bin.
const wchar_t europe[] = L"Europe  v01.60(13/02/2004)  Console";

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before anything reads it.
void writeText(const wxString& path, const std::string& text)
{
    std::ofstream(path.utf8_str().data(), std::ios::binary) << text;
}

// A click as the user makes it: the button's own handler with the button as the source.
void press(wxWindow* button)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so callers still check
    // the page or the result after a press.
    ASSERT_NE(nullptr, button);
    sendCommandEvent(button, wxEVT_BUTTON);
}

// Searches depth first for an exactly equal label and returns the first match, or null when there
// is none. The top window itself is not compared.
wxWindow* findByLabel(wxWindow* top, const wxString& label)
{
    for (wxWindow* child : top->GetChildren()) {
        if (child->GetLabel() == label) return child;
        if (wxWindow* found = findByLabel(child, label)) return found;
    }
    return nullptr;
}

// Appends the matching descendants in depth-first order, each parent before its children. The test
// of the welcome page relies on this order when it reads the two links by index.
template <typename T> void collect(wxWindow* top, std::vector<T*>& out)
{
    for (wxWindow* child : top->GetChildren()) {
        if (T* found = dynamic_cast<T*>(child)) out.push_back(found);
        collect(child, out);
    }
}

// Owns the temporary settings, the plugin manager where a test needs one, and the record of the
// dialogs shown. Its static helpers act on a running wizard, so they belong inside a script.
class FirstTimeWizardTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
        root = wxFromUtf8(folders->root);
        bios = root + L"/bios";
        useTwoBiosFolder(bios);

        // The project's plugins, each configured, and a second GS library to change to.
        plugins = root + L"/plugins";
        useProjectPlugins(plugins);
        ASSERT_TRUE(wxCopyFile(fixturePath("spy-gs"), plugins + L"/spy-gs.so"));
        // Kept here because a test replaces this hook with its own recorder; TearDown puts it back
        // even when an assertion ends that test early.
        savedBrowser = launchDefaultBrowser;
    }
    void TearDown() override
    {
        launchDefaultBrowser = savedBrowser;
        if (manager) {
            // A swap still queued on the executor runs before the manager goes, and the statuses
            // it and the unload post are delivered here, not in the next test.
            SysExecutor& executor = testApp().GetSysExecutorThread();
            // The empty method is a barrier: waiting for it means that what was queued before it
            // has run. It is skipped when the executor is not running, since nothing would then
            // serve the queue.
            if (executor.koThread::IsRunning()) executor.GetQueue()->RunMethodAndWait([] {});
            manager->Shutdown();
            manager->Unload();
            testApp().ProcessPendingEvents();
            // The registered pointer is cleared before the manager is destroyed, so it never
            // points to a freed object. The pending events are handled before that, while the
            // manager is still registered.
            SetCorePlugins(nullptr);
            manager.reset();
        }
        UseDefaultPluginsFolder = true;
        PluginsFolder = wxDirName();
        folders.reset();
    }
    // A changed set of plugins is swapped in by the executor, into a manager of the test's own.
    void ServePluginSwaps()
    {
        SysExecutor& executor = testApp().GetSysExecutorThread();
        // The executor belongs to the application and can still be running from an earlier test,
        // so it is started only when needed.
        if (!executor.koThread::IsRunning()) executor.Start();
        mcdComponentLibrary = &recordingMcdLibrary;
        manager.reset(new GuiCorePlugins);
        SetCorePlugins(manager.get());
    }

    static void Next(FirstTimeWizard& wizard) { press(wizard.FindWindow(wxID_FORWARD)); }
    static void Back(FirstTimeWizard& wizard) { press(wizard.FindWindow(wxID_BACKWARD)); }
    static bool On(FirstTimeWizard& wizard, int page) { return wizard.GetCurrentPage() == wizard.Page(page); }
    // Next on the welcome page, then the plugin page's probe run to its end.
    static void ToPlugins(FirstTimeWizard& wizard)
    {
        Next(wizard);
        ASSERT_TRUE(On(wizard, 1));
        PluginSelectorPanel* panel = wizard.GetPluginPanel();
        // Both conditions matter: the probe's thread has to be gone and the combo boxes shown.
        // ChoosePlugin reads the entries of those boxes, so it is called only after this wait.
        pumpEventsUntil([panel] { return !panel->GetEnumThread() && panel->GetComboPanel()->IsShown(); });
    }
    // The user picks the type's entry of the library file: the combo box sends its event.
    static void ChoosePlugin(FirstTimeWizard& wizard, PluginId id, const wxString& file)
    {
        wxComboBox* combo = wizard.GetPluginPanel()->GetComboPanel()->GetComboBox(id);
        int entry = wxNOT_FOUND;
        // An entry ends with its file name in brackets, for example [spy-gs.so], so the match does
        // not depend on the plugin's descriptive text. With several matches the last one would be
        // taken.
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            if (combo->GetString(i).EndsWith(L"[" + file + L"]")) entry = static_cast<int>(i);
        ASSERT_NE(wxNOT_FOUND, entry) << file.utf8_str();
        combo->SetSelection(entry);
        // SetSelection changes the box without sending an event, so the event of a user's choice
        // is sent by hand.
        sendCommandEvent(combo, wxEVT_COMBOBOX, entry);
    }
    static void Choose(FirstTimeWizard& wizard, const wxString& description)
    {
        wxListBox* list = wizard.GetBiosPanel()->GetListBox();
        // An empty description clears the selection. A text that is not in the list does the same,
        // because FindString then returns wxNOT_FOUND.
        list->SetSelection(description.IsEmpty() ? wxNOT_FOUND : list->FindString(description));
    }

    // Builds a wizard, shows page 0 and runs it; the script runs inside the wizard's loop, every
    // other modal dialog is answered by `other` inside its own loop. A script that leaves the
    // wizard running ends it with -1.
    int Run(
        const std::function<void(FirstTimeWizard&)>& script,
        const std::function<int(wxDialog&)>& other = [](wxDialog&) { return int(wxID_OK); })
    {
        FirstTimeWizard wizard;
        wizard.ShowPage(wizard.FirstPage());
        RecordingResponder popups(
            [&](wxDialog& dialog, size_t) {
                // The address tells the wizard from the dialogs it opens, which pass through this
                // same responder while the script is still running.
                if (&dialog != &wizard) return other(dialog);
                // Events left from showing the first page are handled before the script looks at
                // the wizard.
                pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
                script(wizard);
                // When a button has already ended the wizard, 0 is returned and the result of that
                // button stands.
                return wizard.IsModal() ? -1 : 0;
            },
            ScopedModalResponder::InsideModalLoop);
        // The responder is a local object, so this pointer is valid only during the modal run and
        // is cleared right after it. Meanwhile it lets Shown count dialogs from inside a script.
        live = &popups;
        const int result = runModalDialog(wizard);
        live = nullptr;
        // Copied because the responder's own list goes away with it, while the tests read the list
        // after Run returns.
        seen = popups.seen;
        return result;
    }
    // The dialogs shown so far, the wizard first.
    size_t Shown() const { return live ? live->seen.size() : seen.size(); }

    // A wizard that goes where its script does not expect waits for events that never come.
    TestWatchdog watchdog{20, "first-time wizard test"};
    std::unique_ptr<TempSettingsFolders> folders;
    wxString root;
    wxString bios;
    wxString plugins;
    std::unique_ptr<GuiCorePlugins> manager;
    std::vector<SeenPopup> seen;
    // Set only while Run shows the wizard; when it is null, Shown counts the copy from the last
    // finished run.
    RecordingResponder* live = nullptr;
    bool (*savedBrowser)(const wxString&) = nullptr;
};

TEST(WizardReadme, TheAddressHasThreeSlashesWhateverTheFolderEndsWith)
{
    const wchar_t expected[] = L"file:///opt/ludra/Docs/LUDRA_FAQ_1.0.0.pdf";
    EXPECT_EQ(expected, wizardReadmeUrl(L"/opt/ludra"));
    EXPECT_EQ(expected, wizardReadmeUrl(L"/opt/ludra/"));
}

TEST_F(FirstTimeWizardTest, TitleWelcomePageLinksAndAFullyVisibleBiosTutorial)
{
    InstallFolder = wxDirName(L"/opt/ludra");
    // The hook is a plain function pointer, so the lambda cannot capture and has to reach a static
    // list. The list is cleared because it would outlive a repeated run of the test.
    static std::vector<wxString> opened;
    opened.clear();
    launchDefaultBrowser = [](const wxString& url) {
        opened.push_back(url);
        return true;
    };
    const int result = Run([&](FirstTimeWizard& wizard) {
        std::vector<FirstTimeWizard::WelcomePage*> welcome;
        collect(wizard.Page(0), welcome);
        ASSERT_EQ(1u, welcome.size());
        EXPECT_LE(600, welcome[0]->GetSize().x);
        EXPECT_NE(nullptr, findByLabel(welcome[0], L"Welcome to LUDRA!"));

        std::vector<wxHyperlinkCtrl*> links;
        collect(&wizard, links);
        ASSERT_EQ(2u, links.size());
        for (wxHyperlinkCtrl* link : links)
            EXPECT_EQ(L"hyperlink", link->GetName());
        EXPECT_EQ(L"Configuration Guides (online)", links[0]->GetLabel());
        EXPECT_TRUE(links[0]->GetURL().StartsWith(L"https://")) << links[0]->GetURL();
        EXPECT_EQ(L"Readme / FAQ (Offline/PDF)", links[1]->GetLabel());
        EXPECT_EQ(L"file:///opt/ludra/Docs/LUDRA_FAQ_1.0.0.pdf", links[1]->GetURL());
        // The event is sent straight to the link, and the replaced hook records the address
        // instead of opening a browser.
        wxHyperlinkEvent click(links[1], links[1]->GetId(), links[1]->GetURL());
        links[1]->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(std::vector<wxString>{L"file:///opt/ludra/Docs/LUDRA_FAQ_1.0.0.pdf"}, opened)
            << "through the desktop's handler";

        ToPlugins(wizard);
        Next(wizard);
        ASSERT_TRUE(On(wizard, 2));
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        WrappingStaticText* heading =
            dynamic_cast<WrappingStaticText*>(findByLabel(wizard.Page(2), tutorial));
        ASSERT_NE(nullptr, heading);
        // Every wrapped line inside the heading, the heading inside its page, the page above the
        // wizard's buttons.
        wxClientDC dc(heading);
        dc.SetFont(heading->GetFont());
        // The height of the wrapped text, measured in the heading's own font, has to fit the
        // control, or its last lines would be cut off.
        EXPECT_LE(dc.GetMultiLineTextExtent(heading->GetWrappedLabel()).y, heading->GetSize().y);
        const wxRect page = wizard.Page(2)->GetRect();
        EXPECT_TRUE(wxRect(wizard.Page(2)->GetClientSize()).Contains(heading->GetRect())) << "in its page";
        EXPECT_LE(page.GetBottom(), wizard.FindWindow(wxID_FORWARD)->GetRect().GetTop())
            << "above the buttons";
        press(wizard.FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(wxID_CANCEL, result);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(wizardTitle, seen[0].title);
}

TEST_F(FirstTimeWizardTest, PagesApplyWhenLeftForwardOnlyAndFinishNeedsABios)
{
    // A value other than the expected default, so that the check after the first page proves that
    // leaving the page wrote the setting.
    uiConfig().LanguageCode = L"xx_XX";
    const int result = Run([&](FirstTimeWizard& wizard) {
        ToPlugins(wizard);
        EXPECT_EQ(1u, Shown()) << "no ini files: no import question";
        EXPECT_EQ(L"default", uiConfig().LanguageCode) << "the welcome page applied";

        Next(wizard);
        ASSERT_TRUE(On(wizard, 2)) << "the configured plugins, applied without a swap";
        EXPECT_EQ(2u, wizard.GetBiosPanel()->GetListBox()->GetCount()) << "listed when shown";
        Choose(wizard, europe);
        // The whole configuration is compared as text, so a change to any setting it writes out
        // would show, not just one to the BIOS. It is taken after Europe is selected, when a wrong
        // apply on Back would store b.bin.
        const wxString before = uiConfigText(uiConfig());
        Back(wizard);
        ASSERT_TRUE(On(wizard, 1));
        EXPECT_EQ(before, uiConfigText(uiConfig())) << "going back applies nothing";
        Next(wizard);
        ASSERT_TRUE(On(wizard, 2));
        // Still the value from before the run: the Europe choice made before going back was not
        // stored, neither by Back nor by showing the page again.
        EXPECT_EQ(L"gone.bin", uiConfig().Filenames.Bios.GetFullPath());

        // With nothing selected, the next press has to be refused: the wizard stays modal on the
        // same page and the stored BIOS does not change.
        Choose(wizard, L"");
        Next(wizard); // Finish
        EXPECT_TRUE(wizard.IsModal());
        EXPECT_TRUE(On(wizard, 2));
        EXPECT_EQ(L"gone.bin", uiConfig().Filenames.Bios.GetFullPath());

        Choose(wizard, japan);
        Next(wizard);
    });
    EXPECT_EQ(wxID_OK, result);
    // The wizard itself is the first entry and the refusal the second, so the later Finish with
    // Japan brought up no further dialog.
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(L"Cannot apply settings...", seen[1].title) << "the refused Finish";
    EXPECT_EQ(bios + L"/a.bin", uiConfig().Filenames.Bios.GetFullPath());
}

// The runner shows page 0 itself and runs the wizard through the responder, not through the
// toolkit's RunWizard, which alone tells the toolkit where Back has nowhere to go.
TEST_F(FirstTimeWizardTest, BackIsEnabledOnlyWhereThereIsAPageToGoBackTo)
{
    const int result = Run([&](FirstTimeWizard& wizard) {
        // One button serves all the pages, so the pointer fetched here stays good through the
        // whole script.
        wxWindow* back = wizard.FindWindow(wxID_BACKWARD);
        ASSERT_NE(nullptr, back);
        EXPECT_FALSE(back->IsEnabled()) << "the welcome page is the first";
        ToPlugins(wizard);
        EXPECT_TRUE(back->IsEnabled()) << "the plugin page leads back to the welcome page";
        Next(wizard);
        ASSERT_TRUE(On(wizard, 2));
        EXPECT_TRUE(back->IsEnabled()) << "the BIOS page leads back to the plugin page";
        // Two steps back, from page 2 over page 1 to page 0, where the button has to be disabled
        // again.
        Back(wizard);
        Back(wizard);
        ASSERT_TRUE(On(wizard, 0));
        EXPECT_FALSE(back->IsEnabled()) << "back on the first page";
        press(wizard.FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(wxID_CANCEL, result);
}

TEST_F(FirstTimeWizardTest, ThePluginPageStoresItsChoiceAndAgainWhenLeftForwardAgain)
{
    ServePluginSwaps();
    // The stored library differs from the one chosen below, so the first Next has a change to
    // apply.
    uiConfig().Filenames.Plugins[PluginId_GS] = wxFileName(plugins + L"/old-gs.so");
    std::vector<wxString> waits;
    const int result = Run(
        [&](FirstTimeWizard& wizard) {
            ToPlugins(wizard);
            ChoosePlugin(wizard, PluginId_GS, L"ludra-gs.so");
            Next(wizard);
            ASSERT_TRUE(On(wizard, 2));
            EXPECT_EQ(plugins + L"/ludra-gs.so", uiConfig().Filenames.Plugins[PluginId_GS].GetFullPath());
            EXPECT_TRUE(GetCorePlugins().AllPluginsLoaded()) << "swapped in";

            Back(wizard);
            ASSERT_TRUE(On(wizard, 1));
            ChoosePlugin(wizard, PluginId_GS, L"spy-gs.so");
            // Picking an entry alone stores nothing; the old library stays in the settings until
            // the page is left forward.
            EXPECT_EQ(plugins + L"/ludra-gs.so", uiConfig().Filenames.Plugins[PluginId_GS].GetFullPath());
            Next(wizard);
            ASSERT_TRUE(On(wizard, 2));
            EXPECT_EQ(plugins + L"/spy-gs.so", uiConfig().Filenames.Plugins[PluginId_GS].GetFullPath())
                << "applied again, with the choice changed on the way back";
            press(wizard.FindWindow(wxID_CANCEL));
        },
        [&](wxDialog& dialog) {
            // The plugin swap's wait, which ends itself when the executor is done.
            waits.push_back(dialog.GetTitle());
            return 0;
        });
    EXPECT_EQ(wxID_CANCEL, result);
    // One wait for each Next that changed the library: first from old-gs.so to ludra-gs.so, then
    // from there to spy-gs.so. A third entry would mean a swap without a change.
    EXPECT_EQ((std::vector<wxString>{L"Waiting for tasks...", L"Waiting for tasks..."}), waits);
}

TEST_F(FirstTimeWizardTest, ADoubleClickActsAsNextAndOnTheBiosListAsFinish)
{
    const int result = Run([&](FirstTimeWizard& wizard) {
        ToPlugins(wizard);
        // Sent to the page itself here, but to the list inside the BIOS page below, so both
        // starting points are covered.
        sendCommandEvent(wizard.Page(1), wxEVT_LISTBOX_DCLICK);
        ASSERT_TRUE(On(wizard, 2));
        Choose(wizard, europe);
        sendCommandEvent(wizard.GetBiosPanel()->GetListBox(), wxEVT_LISTBOX_DCLICK);
    });
    EXPECT_EQ(wxID_OK, result);
    // Only the wizard was shown: the double click finished with Europe selected and was not
    // refused.
    EXPECT_EQ(1u, seen.size());
    EXPECT_EQ(bios + L"/b.bin", uiConfig().Filenames.Bios.GetFullPath());
}

TEST_F(FirstTimeWizardTest, ExistingSettingsAreOfferedForImportAndCancelStaysOnTheWelcomePage)
{
    const wxString importedBios = root + L"/imported-bios";
    // The 17 is a marker: the script checks that the setting differs from it before the import and
    // equals it afterwards. The BIOS folder named here is not created, so its later existence
    // comes from the import.
    writeText(uiIniPath(), "RecentIsoCount=17\n[Folders]\nUseDefaultBios=disabled\nBios=" +
                               std::string(importedBios.utf8_str()) + "\n");
    int asked = 0;
    const int result = Run(
        [&](FirstTimeWizard& wizard) {
            Next(wizard);
            EXPECT_TRUE(On(wizard, 0)) << "the import question cancelled";
            EXPECT_NE(17, uiConfig().RecentIsoCount);
            // Presses Next on the welcome page a second time, which brings the question up again;
            // this time it is answered with Import.
            ToPlugins(wizard);
            EXPECT_EQ(17, uiConfig().RecentIsoCount) << "imported";
            EXPECT_TRUE(wxDirExists(importedBios));
            press(wizard.FindWindow(wxID_CANCEL));
        },
        [&](wxDialog& dialog) {
            // The first question is cancelled and the second imports. Both return 0 because the
            // pressed button has already ended the dialog.
            if (++asked == 1) {
                press(dialog.FindWindow(wxID_CANCEL));
                return 0;
            }
            press(findByLabel(&dialog, L"Import"));
            return 0;
        });
    EXPECT_EQ(wxID_CANCEL, result);
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(L"Import Existing Settings?", seen[1].title);
    EXPECT_EQ(L"Import Existing Settings?", seen[2].title);
}

TEST_F(FirstTimeWizardTest, TheLanguageApplyEndsTheRunWithTheRestartCode)
{
    // The same number is the button's id and the result the run has to end with.
    const int result = Run([](FirstTimeWizard& wizard) { press(wizard.FindWindow(4899)); });
    EXPECT_EQ(4899, result);
}

TEST_F(FirstTimeWizardTest, TheRunnerBuildsANewWizardOnRestartAndAbortsTheStartOnCancel)
{
    struct Case {
        const char* what;
        bool finishSecond;
    };
    const Case cases[] = {{"finished the second time: the runner returns", true},
                          {"cancelled the second time: the start is aborted", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts wizards only, as other dialogs return before the increment. The first wizard is
        // restarted and the second one finished or cancelled, so both cases expect exactly two.
        int wizards = 0;
        RecordingResponder popups(
            [&](wxDialog& dialog, size_t) {
                FirstTimeWizard* wizard = dynamic_cast<FirstTimeWizard*>(&dialog);
                if (!wizard) return int(wxID_OK);
                pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
                if (++wizards == 1) {
                    press(wizard->FindWindow(4899));
                } else if (c.finishSecond) {
                    ToPlugins(*wizard);
                    Next(*wizard);
                    Choose(*wizard, japan);
                    Next(*wizard);
                } else {
                    press(wizard->FindWindow(wxID_CANCEL));
                }
                return wizard->IsModal() ? -1 : 0;
            },
            ScopedModalResponder::InsideModalLoop);
        // Recording starts before the runner so that its restart message is caught; after the
        // records are taken, the debugger's writer is installed again.
        ConsoleRecorder::Get().Install();
        wxString aborted;
        try {
            runFirstTimeWizard();
        } catch (const Exception::StartupAborted& ex) {
            // Stays empty when the runner returns normally, which is how the finished case is told
            // from the cancelled one.
            aborted = ex.DiagMsg();
        }
        const std::vector<ConsoleRecord> records = ConsoleRecorder::Get().Take();
        ConsoleWriter::Install(DebuggerConsoleWriter);

        EXPECT_EQ(2, wizards);
        // The expected text comes from an exception built the same way, so the test does not
        // depend on how DiagMsg words it.
        const wxString cancelled = Exception::StartupAborted(L"User canceled FirstTime Wizard.").DiagMsg();
        EXPECT_EQ(c.finishSecond ? wxString() : cancelled, aborted);
        int restartLines = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].kind != ConsoleRecord::Line || records[i].text != L"Restarting First Time Wizard!")
                continue;
            ++restartLines;
            // Guards the look at the record before this one: at index 0, i - 1 would wrap round to
            // a huge index.
            ASSERT_LT(0u, i);
            EXPECT_EQ(ConsoleRecord::Color, records[i - 1].kind);
            EXPECT_EQ(10, records[i - 1].color);
        }
        EXPECT_EQ(1, restartLines);
    }
}

} // namespace
