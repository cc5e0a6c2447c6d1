// Applying a new set of plugins from the plugin selector through the real executor: the swap with
// no machine, the swap of a running machine's plugins with its state kept, the shutdown question
// and its remembered answers, and a new plugin that does not initialise.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <unistd.h>

#include <wx/combobox.h>
#include <wx/config.h>
#include <wx/filefn.h>

#include "../AppCoreTestSupport.h"
#include "PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/ApplyPluginsDialog.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

const wxChar confirmTitle[] = L"Shutdown PS2 virtual machine?";
const wxChar waitTitle[] = L"Waiting for tasks...";
const wxChar gsSpyEntry[] = L"fixture PluginType_GS 1.2.3 [spy-gs.so]";
const wxChar gsPadEntry[] = L"fixture GS+PAD 2.3.1 [gsplus.so]";

// Every modal dialog of the apply: the wait dialog runs until its task reports, the shutdown
// question gets the row's answer, any message is acknowledged.
class ApplyResponder
{
public:
    explicit ApplyResponder(int confirmAnswer)
        : m_scope(
              [this, confirmAnswer](wxDialog& dialog) {
                  SeenPopup popup;
                  popup.title = dialog.GetTitle();
                  Collect(&dialog, popup.texts);
                  seen.push_back(popup);
                  if (popup.title == waitTitle) return 0;
                  return popup.title == confirmTitle ? confirmAnswer : int(wxID_OK);
              },
              ScopedModalResponder::InsideModalLoop)
    {
    }
    std::vector<wxString> Titles() const
    {
        std::vector<wxString> titles;
        for (const SeenPopup& popup : seen)
            titles.push_back(popup.title);
        return titles;
    }
    std::vector<SeenPopup> seen;

private:
    static void Collect(wxWindow* window, std::vector<wxString>& texts)
    {
        for (wxWindow* child : window->GetChildren()) {
            if (dynamic_cast<WrappingStaticText*>(child)) texts.push_back(child->GetLabel());
            Collect(child, texts);
        }
    }
    ScopedModalResponder m_scope;
};

// Holds the executor until the gate opens, so that the requests queued behind it run later.
Threading::Semaphore executorGate;
class GateRequest : public SysExecEvent
{
public:
    GateRequest* Clone() const override { return new GateRequest(*this); }
    wxString NameForLog() const override { return L"GateRequest"; }

protected:
    void Run() override { executorGate.WaitWithoutYield(); }
};

class PluginApplyTest : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        folder = wxFromUtf8(settings.root) + L"/plugins";
        ASSERT_TRUE(wxMkdir(folder));
        const char* spies[PluginId_Count] = {"spy-gs",  "spy-pad", "spy-spu2", "spy-cdvd",
                                             "spy-usb", "spy-fw",  "spy-dev9"};
        wxString names[PluginId_Count];
        for (int id = 0; id < PluginId_Count; ++id) {
            names[id] = folder + L"/" + wxString::FromUTF8(spies[id]) + L".so";
            ASSERT_TRUE(wxCopyFile(fixturePath(spies[id]), names[id]));
            uiConfig().Filenames.Plugins[id] = wxFileName(names[id]);
        }
        ASSERT_TRUE(wxCopyFile(fixturePath("gs-pad"), folder + L"/gsplus.so"));
        ASSERT_TRUE(wxCopyFile(fixturePath("spu2-init-fails"), folder + L"/spu2-init-fails.so"));
        UseDefaultPluginsFolder = false;
        PluginsFolder = wxDirName(folder);
        settings.UseUiIni(settings.root + "/ui.ini");

        // The old set: the folder's spies, loaded and initialised.
        plugins->Unload();
        plugins->Load(names);
        plugins->Init();
        testApp().ProcessPendingEvents();
        log.Take();

        dialog = new BaseApplicableDialog(nullptr, L"Settings");
        panel = new PluginSelectorPanel(dialog);
        panel->Show();
        pumpEventsUntil([this] { return !panel->GetEnumThread() && panel->GetComboPanel()->IsShown(); });
        ASSERT_EQ(gsSpyEntry, Combo(PluginId_GS)->GetStringSelection());
        pluginStatuses.seen.clear();
    }
    void TearDown() override
    {
        delete dialog;
        UseDefaultPluginsFolder = true;
        PluginsFolder = wxDirName();
        AppCoreTest::TearDown();
    }
    wxComboBox* Combo(PluginId id) { return panel->GetComboPanel()->GetComboBox(id); }
    void Pick(PluginId id, const wxString& entry) { ASSERT_TRUE(Combo(id)->SetStringSelection(entry)); }
    static void Remember(const wxString& answer)
    {
        wxConfigBase::Get()->Write(L"/PopupDisablers/PluginSelector.ConfirmShutdown", answer);
    }
    // The swap's statuses in order. The machine's close and resume around it announce their own
    // (Closing, Opened, ...), and the loading is announced both by the manager and by the loading
    // request: a repeat of the same status counts once.
    std::vector<std::string> PluginStatuses()
    {
        testApp().ProcessPendingEvents();
        std::vector<std::string> out;
        for (const std::string& status : pluginStatuses.seen) {
            if (status != "Shutdown" && status != "Unloaded" && status != "Loaded" && status != "Initialized")
                continue;
            if (out.empty() || out.back() != status) out.push_back(status);
        }
        pluginStatuses.seen.clear();
        return out;
    }
    void WaitForRunningAgain()
    {
        DrainExecutor();
        pumpEventsUntil([this] {
            return core->GetExecutionState() == VmThreadState::Running && scriptedEe::inLoop.load();
        });
        EXPECT_TRUE(core->IsMachineActive());
    }

    wxString folder;
    BaseApplicableDialog* dialog = nullptr;
    PluginSelectorPanel* panel = nullptr;
    PluginStatusRecorder pluginStatuses;
};

TEST_F(PluginApplyTest, WithoutAMachineTheNewSetIsLoadedAndInitialisedWithoutAQuestion)
{
    ASSERT_FALSE(core->IsMachineActive());
    Pick(PluginId_GS, gsPadEntry);

    ApplyResponder popups(wxID_CANCEL);
    EXPECT_TRUE(dialog->GetApplyList().ApplyAll());

    ASSERT_EQ(std::vector<wxString>{waitTitle}, popups.Titles()) << "no question without a machine";
    EXPECT_TRUE(popups.seen[0].Shows(L"Applying settings..."));
    const std::vector<std::string> statuses = {"Shutdown", "Unloaded", "Loaded", "Initialized"};
    EXPECT_EQ(statuses, PluginStatuses());
    EXPECT_EQ(L"fixture GS+PAD", GetCorePlugins().GetPluginName(PluginId_GS));
    EXPECT_FALSE(GetCorePlugins().SomePluginNotInitialised());
    const std::vector<std::string> calls = log.Take();
    EXPECT_EQ(calls.end(),
              std::find_if(calls.begin(), calls.end(),
                           [](const std::string& line) { return line.compare(0, 9, "GSfreeze ") == 0; }))
        << "nothing to freeze";
    EXPECT_EQ(folder + L"/gsplus.so", uiConfig().Filenames.Plugins[PluginId_GS].GetFullPath());
}

// The answer to the question, asked or remembered: only OK shuts the machine down. A remembered
// answer that the question does not offer is asked again, and any answer but OK refuses.
TEST_F(PluginApplyTest, ARunningMachineIsSwappedOnlyWithConsentAndKeepsItsState)
{
    ResumeAndRun(1);
    ASSERT_TRUE(core->IsMachineActive());
    struct Row {
        const wchar_t* remembered; // null: nothing remembered
        int answer;                // when asked
        bool asked;
        bool applied;
        const char* reason;
    };
    const Row rows[] = {
        {nullptr, wxID_OK, true, true, "asked, and OK"},
        {nullptr, wxID_CANCEL, true, false, "asked, and Cancel"},
        {L"disabled,ok", wxID_CANCEL, false, true, "a remembered OK is not asked"},
        {L"disabled,cancel", wxID_OK, false, false, "a remembered Cancel is not asked"},
        {L"disabled,retry", wxID_RETRY, true, false, "a remembered Retry is no answer of this question"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        if (row.remembered) Remember(row.remembered);
        const bool onSpy = GetCorePlugins().GetPluginName(PluginId_GS) == L"fixture PluginType_GS";
        const wxString before = GetCorePlugins().GetPluginName(PluginId_GS);
        Pick(PluginId_GS, onSpy ? gsPadEntry : gsSpyEntry);
        PluginStatuses();
        log.Take();
        ConsoleRecorder::Get().Clear();

        ApplyResponder popups(row.answer);
        EXPECT_EQ(row.applied, dialog->GetApplyList().ApplyAll());

        std::vector<wxString> titles = {waitTitle};
        if (row.asked) titles.push_back(confirmTitle);
        EXPECT_EQ(titles, popups.Titles()) << "a refusal shows no message";
        EXPECT_EQ(row.applied ? wxString(onSpy ? L"fixture GS+PAD" : L"fixture PluginType_GS") : before,
                  GetCorePlugins().GetPluginName(PluginId_GS));
        EXPECT_TRUE(GetCorePlugins().AllPluginsLoaded());
        if (row.applied) {
            EXPECT_EQ((std::vector<std::string>{"Shutdown", "Unloaded", "Loaded", "Initialized"}),
                      PluginStatuses());
            // Frozen before the shutdown, thawed after the new set's init.
            const std::vector<std::string> calls = log.Take();
            auto at = [&calls](const char* prefix, std::vector<std::string>::const_iterator from) {
                return std::find_if(from, calls.end(), [prefix](const std::string& line) {
                    return line.compare(0, std::strlen(prefix), prefix) == 0;
                });
            };
            const auto saved = at("GSfreeze 1 ", calls.begin());
            const auto shutdown = at("GSshutdown", saved);
            const auto init = at("GSinit", shutdown);
            const auto thawed = at("GSfreeze 0 ", init);
            EXPECT_NE(calls.end(), thawed) << "save, shutdown, init, load in that order";
        } else {
            EXPECT_TRUE(PluginStatuses().empty()) << "the old plugins stay as they were";
            EXPECT_EQ(before == L"fixture PluginType_GS" ? folder + L"/spy-gs.so" : folder + L"/gsplus.so",
                      uiConfig().Filenames.Plugins[PluginId_GS].GetFullPath())
                << "the old configuration is in force";
        }
        WaitForRunningAgain();
        wxConfigBase::Get()->DeleteEntry(L"/PopupDisablers/PluginSelector.ConfirmShutdown");
    }
}

// The swap's request points at its wait dialog and the dialog's wait state until it reports, so
// the dialog must not go first: not when something ends its modal run early, and not when it is
// never shown. The swap is held behind a request that lets it go only after the dialog's end.
TEST_F(PluginApplyTest, AWaitDialogEndedBeforeItsSwapStillWaitsForTheSwap)
{
    struct Row {
        ScopedModalResponder::Mode mode;
        int result;
        const char* reason;
    };
    const Row rows[] = {
        {ScopedModalResponder::InsideModalLoop, wxID_OK,
         "ended from inside its run: the run goes on until the swap's done event"},
        {ScopedModalResponder::InsteadOfModal, wxID_CANCEL,
         "never shown: its destruction waits for the swap"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const bool onSpy = GetCorePlugins().GetPluginName(PluginId_GS) == L"fixture PluginType_GS";
        uiConfig().Filenames.Plugins[PluginId_GS] =
            wxFileName(folder + (onSpy ? L"/gsplus.so" : L"/spy-gs.so"));
        testApp().GetSysExecutorThread().PostEvent(new GateRequest);
        std::thread opener([] {
            usleep(300 * 1000);
            executorGate.Post();
        });
        int result = 0;
        {
            ApplyPluginsDialog dialog;
            ScopedModalResponder responder([](wxDialog&) { return int(wxID_CANCEL); }, row.mode);
            result = runModalDialog(dialog);
        }
        EXPECT_EQ(row.result, result);
        EXPECT_EQ(wxString(onSpy ? L"fixture GS+PAD" : L"fixture PluginType_GS"),
                  GetCorePlugins().GetPluginName(PluginId_GS))
            << "the swap ran before the dialog went";
        opener.join();
        DrainExecutor();
        testApp().ProcessPendingEvents();
    }
}

// The old plugins are gone when the new SPU2 fails its init: the machine must not run on the
// incomplete set, and the page words the failure.
TEST_F(PluginApplyTest, ANewPluginThatFailsToInitialiseLeavesTheMachineSuspended)
{
    ResumeAndRun(1);
    Pick(PluginId_SPU2, L"fixture PluginType_SPU2 1.2.3 [spu2-init-fails.so]");

    ApplyResponder popups(wxID_OK);
    EXPECT_FALSE(dialog->GetApplyList().ApplyAll());

    const std::vector<wxString> titles = {waitTitle, confirmTitle, L"Cannot apply settings..."};
    ASSERT_EQ(titles, popups.Titles());
    const wxString notice = L"All plugins must have valid selections for LUDRA to run.  If you are unable to "
                            L"make a valid selection due "
                            L"to missing plugins or an incomplete install of LUDRA, then press Cancel to "
                            L"close the Configuration panel.";
    EXPECT_TRUE(popups.seen[2].Shows(L"The selected SPU2 plugin failed to load.\n\nReason: SPU2 plugin "
                                     L"failed to initialize.  Your system may have "
                                     L"insufficient memory or resources needed.\n\n" +
                                     notice))
        << (popups.seen[2].texts.empty() ? std::string() : std::string(popups.seen[2].texts[0].utf8_str()));
    DrainExecutor();
    testApp().ProcessPendingEvents();
    EXPECT_FALSE(core->IsMachineActive()) << "its state was dropped: the next boot starts afresh";
    EXPECT_NE(VmThreadState::Running, core->GetExecutionState());
    EXPECT_EQ(folder + L"/spy-spu2.so", uiConfig().Filenames.Plugins[PluginId_SPU2].GetFullPath());
}

} // namespace
