// The trace-log switches: every source's flag under its key in the front end's ini, loaded and
// saved in both directions.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <wx/fileconf.h>
#include <wx/button.h>
#include <wx/sstream.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "PanelTestSupport.h"
#include "SystemBase/LogSources.h"
#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/TraceLogSettings.h"
#include "gui/panels/TraceLogPanel.h"

namespace
{

// The 32 slots as the user sees and the ini stores them, in list order.
const struct Slot {
    // The path below the TraceLogSources group. wxFileConfig treats a "/" in it as a group
    // separator, while dots are ordinary characters of the name.
    const wchar_t* key;
    // Not unique: "Bios", "Memory", "Counters" and others appear for both processors, so a slot is
    // identified by its index or key.
    const wchar_t* label;
    // Either "Misc" or a processor and a sub-box separated by one space. BoxNamed() and
    // SizerNamed() split the text at that space, so the form matters.
    const char* box;
} slots[traceLogSourceCount] = {
    {L".SIF", L"SIF (EE <-> IOP)", "Misc"}, // no category: the key starts with its separator
    {L"EE.Bios", L"Bios", "EE General"},
    {L"EE.Memory", L"Memory", "EE General"},
    {L"EE.Disasm.R5900", L"R5900 Core", "EE Disasm"},
    {L"EE.Disasm.COP0", L"COP0", "EE Disasm"},
    {L"EE.Disasm.FPU", L"COP1/FPU", "EE Disasm"},
    {L"EE.Disasm.VUmacro", L"COP2/VUmacro", "EE Disasm"}, // the key takes the name, not the label
    {L"EE.Disasm.Cache", L"Cache", "EE Disasm"},
    {L"EE.Registers.HwRegs", L"Hardware Regs", "EE Registers"},
    {L"EE.Registers.UnknownRegs", L"Unknown Regs", "EE Registers"},
    {L"EE.Registers.DmaRegs", L"DMA Regs", "EE Registers"},
    {L"EE.Registers.IPU", L"IPU", "EE Registers"},
    {L"EE.GIFtags", L"GIFtags", "EE General"},
    {L"EE.VIFcodes", L"VIFcodes", "EE General"},
    {L"EE.MSKPATH3", L"MSKPATH3", "EE General"},
    {L"EE.Events.DmaCtrl", L"DMA Controller", "EE Events"},
    {L"EE.Events.Counters", L"Counters", "EE Events"},
    {L"EE.Events.MFIFO", L"Scratchpad MFIFO", "EE Events"},
    {L"EE.Events.VIF", L"VIF", "EE Events"},
    {L"EE.Events.GIF", L"GIF", "EE Events"},
    {L"IOP.Bios", L"Bios", "IOP General"},
    {L"IOP.Memorycards", L"Memorycards", "IOP General"},
    {L"IOP.Pad", L"Pad", "IOP General"},
    {L"IOP.Disasm.R3000A", L"R3000A Core", "IOP Disasm"},
    {L"IOP.Disasm.COP2/GPU", L"COP2", "IOP Disasm"}, // the "/" makes a group of its own in the file
    {L"IOP.Disasm.Memory", L"Memory", "IOP Disasm"},
    {L"IOP.Registers.HwRegs", L"Hardware Regs", "IOP Registers"},
    {L"IOP.Registers.UnknownRegs", L"Unknown Regs", "IOP Registers"},
    {L"IOP.Registers.DmaRegs", L"DMA Regs", "IOP Registers"},
    {L"IOP.Events.DmaCrl", L"DMA Controller", "IOP Events"}, // spelt so in the files
    {L"IOP.Events.Counters", L"Counters", "IOP Events"},
    {L"IOP.Events.CDVD", L"CDVD", "IOP Events"},
};

// Changes the live sources themselves, which are shared by the whole program; the fixture puts
// them back after the test.
void setAllSources(bool enabled)
{
    for (TraceLogSource* source : traceLogSourceList)
        source->SetEnabled(enabled);
}

// The result is in list order, so it can be compared with a pattern or handed back to
// setSourceFlags() unchanged.
std::vector<bool> sourceFlags()
{
    std::vector<bool> flags;
    for (TraceLogSource* source : traceLogSourceList)
        flags.push_back(source->IsEnabled());
    return flags;
}

// Expects one entry for each source; the index into flags is not checked.
void setSourceFlags(const std::vector<bool>& flags)
{
    for (int i = 0; i < traceLogSourceCount; ++i)
        traceLogSourceList[i]->SetEnabled(flags[i]);
}

// A file that cannot be opened gives an empty string, so a missing ini shows up in the tests as a
// missing group.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of one "[group]" of an ini text, up to the next group.
std::string groupText(const std::string& text, const std::string& group)
{
    // The closing bracket and the newline belong to the search text, so "TraceLogSources" does not
    // match the header of its sub-group "TraceLogSources/IOP.Disasm.COP2".
    const std::string header = "[" + group + "]\n";
    const size_t start = text.find(header);
    // A readable marker in place of an empty string, so that the failure output says which group
    // was absent.
    if (start == std::string::npos) return "(no group " + group + ")";
    const size_t body = start + header.size();
    // The end is the newline before the next header. Adding 1 keeps that newline in the result,
    // because hasLine() needs it to recognise the last line of the group.
    const size_t end = text.find("\n[", body);
    return text.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

bool hasLine(const std::string& lines, const std::string& line)
{
    // The newline put in front lets the first line match like the others. Only whole lines count:
    // looking for "Bios=enabled" does not find "EE.Bios=enabled".
    return ("\n" + lines).find("\n" + line + "\n") != std::string::npos;
}

// Guards the sources against the tests: they are global, so the flags found at the start are saved
// and put back at the end, and settings files go into a temporary folder.
class TraceLogSwitches : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Taken before a test can touch a switch; TearDown() writes exactly these flags back.
        saved = sourceFlags();
        folders.reset(new TempSettingsFolders);
    }
    void TearDown() override
    {
        folders.reset();
        setSourceFlags(saved);
    }

    std::vector<bool> saved;
    std::unique_ptr<TempSettingsFolders> folders;
};

TEST_F(TraceLogSwitches, EachSlotIsStoredUnderItsOwnKey)
{
    for (int slot = 0; slot < traceLogSourceCount; ++slot) {
        SCOPED_TRACE(wxString(slots[slot].key).ToStdString());
        setAllSources(false);
        // With a single source on, a key that is swapped with another or used twice shows up as a
        // wrong value in the loop below.
        traceLogSourceList[slot]->SetEnabled(true);
        // An empty stream gives a configuration held in memory, so no file of the user is read and
        // the only entries are those the writer makes.
        wxStringInputStream empty(wxEmptyString);
        wxFileConfig config(empty);
        {
            IniSettingsWriter writer(config);
            traceLogSourcesLoadSave(writer);
        }
        EXPECT_EQ(wxString(), config.GetPath()) << "the group is left";
        for (int row = 0; row < traceLogSourceCount; ++row) {
            wxString value;
            // The leading slash makes the path absolute. For "IOP.Disasm.COP2/GPU" the second
            // slash is a separator too, so this reads the entry "GPU" in the group
            // "IOP.Disasm.COP2".
            ASSERT_TRUE(config.Read(wxString(L"/TraceLogSources/") + slots[row].key, &value))
                << wxString(slots[row].key);
            EXPECT_EQ(row == slot ? L"enabled" : L"disabled", value) << wxString(slots[row].key);
        }
        // Nothing but the 32 keys: 31 entries in the group, "GPU" in its sub-group.
        config.SetPath(L"/TraceLogSources");
        // The argument says whether sub-groups are counted. A stray or misspelt key would leave
        // the reads above intact but raise one of these numbers.
        EXPECT_EQ(31u, config.GetNumberOfEntries(false));
        EXPECT_EQ(32u, config.GetNumberOfEntries(true));
        EXPECT_EQ(1u, config.GetNumberOfGroups(true));
    }
}

TEST_F(TraceLogSwitches, APatternSavedToAFileLoadsBackAsItWas)
{
    const std::string path = folders->root + "/trace.ini";
    // Uneven on purpose: neighbours differ, and both ends and the "/" key are on.
    std::vector<bool> pattern(traceLogSourceCount);
    // On are the multiples of three from 0 to 30, and also 29 and 31. That puts three switches on
    // in a row at the end of the list, while slot 1 stays off for the check of "EE.Bios" below.
    for (int i = 0; i < traceLogSourceCount; ++i)
        pattern[i] = i % 3 == 0 || i == 24 || i == 29 || i == 31;
    setSourceFlags(pattern);
    {
        // The file is declared before the writer, so it is destroyed after it, and a wxFileConfig
        // writes its changes to disk when it is destroyed. The block therefore has to end before
        // the file is read again.
        std::unique_ptr<wxFileConfig> file(openIniFile(wxFromUtf8(path)));
        IniSettingsWriter writer(file.get());
        traceLogSourcesLoadSave(writer);
    }
    // Cleared between saving and loading, so that the pattern can come back only from the file.
    setAllSources(false);
    {
        // Opened anew, so the values are parsed from the disk and not taken from the object that
        // wrote them.
        std::unique_ptr<wxFileConfig> file(openIniFile(wxFromUtf8(path)));
        IniSettingsReader reader(file.get());
        traceLogSourcesLoadSave(reader);
    }
    EXPECT_EQ(pattern, sourceFlags());

    // The round trip alone would also succeed with a wrong key, as long as it was wrong in both
    // directions. Reading the raw text pins the names and the words "enabled" and "disabled".
    const std::string text = readText(path);
    const std::string group = groupText(text, "TraceLogSources");
    EXPECT_TRUE(hasLine(group, ".SIF=enabled")) << group;
    EXPECT_TRUE(hasLine(group, "IOP.Events.DmaCrl=enabled")) << group;
    EXPECT_TRUE(hasLine(group, "EE.Bios=disabled")) << group;
    EXPECT_TRUE(hasLine(groupText(text, "TraceLogSources/IOP.Disasm.COP2"), "GPU=enabled")) << text;
}

TEST_F(TraceLogSwitches, WithoutTheGroupEverySwitchLoadsOff)
{
    // The same key in another group must not be picked up; the lookup has to stay inside the
    // trace-log group.
    wxStringInputStream other(L"[Other]\nEE.Bios=enabled\n");
    wxFileConfig config(other);
    // All on beforehand, so the result shows that loading really switches absent entries off and
    // does not merely skip them.
    setAllSources(true);
    IniSettingsReader reader(config);
    traceLogSourcesLoadSave(reader);
    EXPECT_EQ(std::vector<bool>(traceLogSourceCount, false), sourceFlags());
}

TEST_F(TraceLogSwitches, SavingAllSettingsWritesThemIntoTheUiIni)
{
    const std::string path = folders->root + "/ui.ini";
    folders->UseUiIni(path);
    setAllSources(false);
    // The EE and IOP counters share a label but not a key. Only the EE one is switched on, and the
    // check further down expects the IOP one to be stored as disabled.
    eeTraceLog.Counters.SetEnabled(true);
    iopTraceLog.COP2.SetEnabled(true);
    SaveAllSettings();
    const std::string text = readText(path);
    const std::string group = groupText(text, "TraceLogSources");
    EXPECT_TRUE(hasLine(group, "EE.Events.Counters=enabled")) << group;
    EXPECT_TRUE(hasLine(group, "IOP.Events.Counters=disabled")) << group;
    EXPECT_TRUE(hasLine(groupText(text, "TraceLogSources/IOP.Disasm.COP2"), "GPU=enabled")) << text;
}

// Adds a shown dialog holding the page. The source flags and the temporary folder are still
// handled by the base, which is why SetUp() runs it first and TearDown() last.
class TraceLogPage : public TraceLogSwitches
{
protected:
    void SetUp() override
    {
        TraceLogSwitches::SetUp();
        dialog = new BaseApplicableDialog(nullptr, L"trace logs");
        page = new TraceLogPanel(dialog);
        dialog->GetSizer()->Add(page, wxSizerFlags(1).Expand());
        dialog->Fit();
        dialog->Show();
        // The page fills itself from the live settings once the event loop runs.
        pumpEventsUntil([&] { return dialog->IsShownOnScreen(); });
        wxTheApp->Yield(true);
    }
    void TearDown() override
    {
        // Destroy() on a top-level window only queues the deletion. The Yield gives it a chance to
        // happen before the base restores the sources. The page is a child and goes with the
        // dialog, so it is not deleted separately.
        dialog->Destroy();
        wxTheApp->Yield(true);
        TraceLogSwitches::TearDown();
    }

    // The window a slot's box sits in, by the names of the table.
    wxWindow* BoxNamed(const std::string& name) const
    {
        if (name == "Misc") return page->MiscSizer()->GetStaticBox();
        // Compares the first three characters including the space; any name that is neither "Misc"
        // nor starts with "EE " is taken as an IOP one.
        TraceLogGroupPanel* group = name.compare(0, 3, "EE ") == 0 ? page->EeGroup() : page->IopGroup();
        // "EE Registers" gives "Registers", which is the name FindSubGroup() is asked for.
        const std::string sub = name.substr(name.find(' ') + 1);
        // General is the group's own static box and not a sub-group, so FindSubGroup() would
        // return null for it.
        if (sub == "General") return group->GeneralSizer()->GetStaticBox();
        return group->FindSubGroup(wxString(sub));
    }
    wxSizer* SizerNamed(const std::string& name) const
    {
        if (name == "Misc") return page->MiscSizer();
        TraceLogGroupPanel* group = name.compare(0, 3, "EE ") == 0 ? page->EeGroup() : page->IopGroup();
        const std::string sub = name.substr(name.find(' ') + 1);
        if (sub == "General") return group->GeneralSizer();
        // The sub-group is dereferenced here without a check, so a misspelt name in the table
        // would crash, whereas BoxNamed() would only return null.
        return group->FindSubGroup(wxString(sub))->GetGroupSizer();
    }

    // The live trace settings shown again, as after an apply elsewhere.
    void ShowSettings(bool enabled, u32 eeMask, u32 iopMask)
    {
        // The masks go straight into the live settings, and the notification then makes the page
        // read them again. Without the call the boxes would go on showing the former state.
        TraceLogConfig& trace = uiConfig().Core.Trace;
        trace.Enabled = enabled;
        trace.EE.bitset = eeMask;
        trace.IOP.bitset = iopMask;
        page->OnSettingsApplied();
    }

    // Both are owned by wxWidgets once created, so they are plain pointers and are never deleted
    // by the fixture.
    BaseApplicableDialog* dialog = nullptr;
    TraceLogPanel* page = nullptr;
};

TEST_F(TraceLogPage, EachSourceHasABoxWithItsLabelInTheBoxOfItsCategory)
{
    for (int slot = 0; slot < traceLogSourceCount; ++slot) {
        SCOPED_TRACE(wxString(slots[slot].key).ToStdString());
        CheckBoxWithSubText* box = page->SourceBox(slot);
        ASSERT_TRUE(box);
        EXPECT_EQ(slots[slot].label, box->GetCheckBox()->GetLabel());
        // Parent and sizer are checked separately: the parent decides what greys a box along with
        // its surroundings, and the sizer decides where it is laid out. Either could be wrong
        // while the other is right.
        EXPECT_EQ(BoxNamed(slots[slot].box), box->GetParent()) << slots[slot].box;
        EXPECT_TRUE(SizerNamed(slots[slot].box)->GetItem(box)) << slots[slot].box;
    }
    // The description is the tool tip; a source without one has none.
    wxString tip = page->SourceBox(24)->GetCheckBox()->GetToolTipText();
    // Tool tips are wrapped for display, so line breaks are turned back into spaces before the
    // comparison.
    tip.Replace(L"\n", L" ");
    EXPECT_EQ(L"Disasm of the IOP's GPU co-processor instructions.", tip);
    EXPECT_EQ(wxString(), page->SourceBox(0)->GetCheckBox()->GetToolTipText());

    EXPECT_EQ(L"EE Logs", page->EeGroup()->GetToggle()->GetLabel());
    EXPECT_EQ(L"IOP Logs", page->IopGroup()->GetToggle()->GetLabel());
    EXPECT_EQ(300, page->EeGroup()->GetMinSize().x);
    EXPECT_EQ(280, page->IopGroup()->GetMinSize().x);
    EXPECT_EQ(L"Enable Trace Logging", page->MasterBox()->GetCheckBox()->GetLabel());
    EXPECT_TRUE(wxWindow::FindWindowByName(L"staticLine", page));
}

TEST_F(TraceLogPage, TheBoxesStandMasterFirstThenTheGroupsSideBySideThenMisc)
{
    // Screen coordinates, because the windows compared have different parents and their own
    // positions would be relative to different origins.
    const auto at = [](wxWindow* window) { return window->GetScreenPosition(); };
    EXPECT_LT(at(page->MasterBox()).y, at(page->EeGroup()).y);
    EXPECT_EQ(at(page->EeGroup()).y, at(page->IopGroup()).y);
    EXPECT_LT(at(page->EeGroup()).x, at(page->IopGroup()).x);
    EXPECT_LT(at(page->EeGroup()).y, at(page->MiscSizer()->GetStaticBox()).y);
    // Inside a group: General and Registers on the first row, Events and Disasm below.
    for (TraceLogGroupPanel* group : {page->EeGroup(), page->IopGroup()}) {
        const wxPoint general = at(group->GeneralSizer()->GetStaticBox());
        const wxPoint registers = at(group->FindSubGroup(L"Registers"));
        const wxPoint events = at(group->FindSubGroup(L"Events"));
        const wxPoint disasm = at(group->FindSubGroup(L"Disasm"));
        EXPECT_LT(general.x, registers.x);
        EXPECT_LT(general.y, events.y);
        EXPECT_LT(events.x, disasm.x);
        EXPECT_EQ(events.y, disasm.y);
    }
    // "General" is drawn like the sub-groups but is not one, and an empty name matches nothing;
    // both lookups have to give null.
    EXPECT_EQ(nullptr, page->EeGroup()->FindSubGroup(L"General"));
    EXPECT_EQ(nullptr, page->EeGroup()->FindSubGroup(wxString()));
}

TEST_F(TraceLogPage, TheSettingsShowInTheBoxesAndTheMasterSwitchesTheGroups)
{
    setAllSources(false);
    eeTraceLog.R5900.SetEnabled(true);
    sifTraceLog.SetEnabled(true);
    // Complementary masks, 0101 for EE and 1010 for IOP, so a box wired to the wrong bit or to the
    // wrong processor shows the opposite of what is expected.
    ShowSettings(false, 0x5, 0xA);

    EXPECT_FALSE(page->MasterBox()->GetValue());
    EXPECT_FALSE(page->EeGroup()->IsEnabled());
    EXPECT_FALSE(page->IopGroup()->IsEnabled());
    // IsEnabled() includes the parents, so the box is unusable through its group although its
    // source is on.
    EXPECT_FALSE(page->SourceBox(3)->IsEnabled()) << "inside a disabled group";
    EXPECT_TRUE(page->SourceBox(0)->IsEnabled()) << "Misc stays enabled";

    const struct {
        TraceLogGroupPanel* group;
        // In bit order: own is bit 0, disasm bit 1, registers bit 2 and events bit 3.
        bool own, disasm, registers, events;
    } groups[] = {
        {page->EeGroup(), true, false, true, false},  // 0x5: bits 0 and 2
        {page->IopGroup(), false, true, false, true}, // 0xA: bits 1 and 3
    };
    for (const auto& g : groups) {
        EXPECT_EQ(g.own, g.group->GetValue());
        EXPECT_EQ(g.disasm, g.group->FindSubGroup(L"Disasm")->GetValue());
        EXPECT_EQ(g.registers, g.group->FindSubGroup(L"Registers")->GetValue());
        EXPECT_EQ(g.events, g.group->FindSubGroup(L"Events")->GetValue());
    }
    // The ticks show the sources even while the groups are greyed; only slots 0 and 3 were
    // switched on above.
    for (int slot = 0; slot < traceLogSourceCount; ++slot)
        EXPECT_EQ(slot == 0 || slot == 3, page->SourceBox(slot)->GetValue()) << slot;

    // With the master on, each group's own box rules its contents, and each sub-box its own.
    ShowSettings(true, 0x5, 0xA);
    EXPECT_TRUE(page->EeGroup()->IsEnabled());
    EXPECT_TRUE(page->SourceBox(1)->IsEnabled()) << "EE General, the group ticked";
    EXPECT_FALSE(page->SourceBox(3)->IsEnabled()) << "EE Disasm unticked";
    EXPECT_TRUE(page->SourceBox(8)->IsEnabled()) << "EE Registers ticked";
    // In the IOP mask 0xA the Disasm bit is set but the group's own bit is not. Slot 24 below sits
    // in that ticked Disasm box and is disabled all the same, because the group comes first.
    EXPECT_FALSE(page->SourceBox(20)->IsEnabled()) << "the IOP group unticked";
    EXPECT_FALSE(page->SourceBox(24)->IsEnabled());
}

TEST_F(TraceLogPage, WithoutAClickApplyingChangesNothing)
{
    setAllSources(false);
    ShowSettings(true, 0xF5, 0x3);
    // A copy, since the apply below works on the live record itself.
    const TraceLogConfig before = uiConfig().Core.Trace;
    // Boxes set by the program, not by the user.
    page->MasterBox()->SetValue(false);
    page->EeGroup()->SetValue(false);
    page->SourceBox(5)->SetValue(true);
    page->SourceBox(0)->SetValue(true);
    // SetValue() sends no event, so the page does not count as modified, and applying it must
    // leave the settings alone even though its boxes now differ from them.
    ASSERT_TRUE(dialog->GetApplyList().ApplyAll());
    EXPECT_TRUE(before == uiConfig().Core.Trace);
    EXPECT_EQ(std::vector<bool>(traceLogSourceCount, false), sourceFlags());
}

TEST_F(TraceLogPage, UntickingAGroupClearsOnlyItsOwnBit)
{
    // 0xF5 has bits 0 and 2 set plus the four high bits, for which the page has no boxes. They are
    // there to show that an apply preserves what it cannot display.
    ShowSettings(true, 0xF5, 0x3);
    clickCheckBox(page->EeGroup()->GetToggle());
    EXPECT_TRUE(page->IsModified());
    EXPECT_FALSE(page->SourceBox(1)->IsEnabled()) << "the group's contents follow its box";
    ASSERT_TRUE(dialog->GetApplyList().ApplyAll());
    // Only bit 0 goes: 0xF5 - 0x01 = 0xF4. Clearing the Registers bit along with the group would
    // give 0xF0.
    EXPECT_EQ(0xF4u, uiConfig().Core.Trace.EE.bitset) << "the sub-boxes as shown, the high bits kept";
    EXPECT_EQ(0x3u, uiConfig().Core.Trace.IOP.bitset);
    EXPECT_TRUE(uiConfig().Core.Trace.Enabled);
    EXPECT_FALSE(page->IsModified());

    // A sub-box's click counts as well.
    clickCheckBox(page->IopGroup()->FindSubGroup(L"Events")->GetToggle());
    ASSERT_TRUE(dialog->GetApplyList().ApplyAll());
    EXPECT_EQ(0xBu, uiConfig().Core.Trace.IOP.bitset);
}

TEST_F(TraceLogPage, UntickingTheMasterKeepsEverySourceAsTicked)
{
    setAllSources(false);
    ShowSettings(true, 0xF, 0xF);
    // The sources are clicked while their groups are still enabled, one each from the IOP, Misc
    // and EE; the master goes off last, so the apply has to store ticks from boxes that are greyed
    // by then.
    clickCheckBox(page->SourceBox(24)->GetCheckBox());
    clickCheckBox(page->SourceBox(0)->GetCheckBox());
    clickCheckBox(page->SourceBox(15)->GetCheckBox());
    clickCheckBox(page->MasterBox()->GetCheckBox());
    EXPECT_FALSE(page->EeGroup()->IsEnabled());
    EXPECT_FALSE(page->IopGroup()->IsEnabled());
    EXPECT_TRUE(page->SourceBox(0)->IsEnabled());

    ASSERT_TRUE(dialog->GetApplyList().ApplyAll());
    EXPECT_FALSE(uiConfig().Core.Trace.Enabled);
    // The ticks made before the master went off must all arrive, and no other source may change.
    for (int slot = 0; slot < traceLogSourceCount; ++slot)
        EXPECT_EQ(slot == 0 || slot == 15 || slot == 24, traceLogSourceList[slot]->IsEnabled()) << slot;

    // Ticked again, the groups come back as their own boxes say.
    clickCheckBox(page->MasterBox()->GetCheckBox());
    EXPECT_TRUE(page->EeGroup()->IsEnabled());
    // Slot 3 needs three ticks at once: the master, the EE group and its Disasm box. The mask 0xF
    // supplied the last two, and they have survived the master being off.
    EXPECT_TRUE(page->SourceBox(3)->IsEnabled());
}

// Uses the plain fixture because it opens the named dialog itself, twice, and does not want the
// page fixture's dialog beside it.
TEST_F(TraceLogSwitches, TheDialogAppliesAndSavesOnlyAfterAClick)
{
    const std::string path = folders->root + "/ui.ini";
    folders->UseUiIni(path);
    setAllSources(false);
    uiConfig().Core.Trace.Enabled = true;
    uiConfig().Core.Trace.EE.bitset = 0xF;

    // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. The lambda
    // may therefore return null, and each caller has to assert on the result.
    const auto open = [] {
        TraceLogSettingsDialog* dialog =
            dynamic_cast<TraceLogSettingsDialog*>(showNamedDialog(L"TraceLogSettings", nullptr));
        EXPECT_TRUE(dialog);
        if (dialog) pumpEventsUntil([&] { return dialog->IsShownOnScreen(); });
        wxTheApp->Yield(true);
        return dialog;
    };
    const auto pressOk = [](TraceLogSettingsDialog* dialog) {
        sendCommandEvent(dialog->FindDialogButton(wxID_OK), wxEVT_BUTTON, 0);
        // Waits until the dialog can no longer be found by name. After this the pointer passed in
        // must not be used again, so the second half of the test opens a new dialog.
        pumpEventsUntil([] { return findNamedDialog(L"TraceLogSettings") == nullptr; });
    };

    TraceLogSettingsDialog* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(L"Trace Logging", dialog->GetTitle());
    EXPECT_EQ(L"Dialog:TraceLogSettings", dialog->GetName());
    EXPECT_GE(dialog->GetSize().x, 720);
    EXPECT_EQ(nullptr, dialog->GetListbook());
    EXPECT_EQ(std::vector<ApplicablePanel*>{dialog->Panel()}, dialog->GetApplyList().panels);
    EXPECT_EQ(L"TraceLogs", dialog->LastPageNameRef());
    EXPECT_FALSE(dialog->IsApplyPending());
    // Boxes the program sets are no change of the user's.
    dialog->Panel()->MasterBox()->SetValue(false);
    dialog->Panel()->SourceBox(1)->SetValue(true);
    pressOk(dialog);
    // The master was unticked by the program only, so OK has to leave the live setting on and the
    // Bios source off.
    EXPECT_TRUE(uiConfig().Core.Trace.Enabled);
    EXPECT_FALSE(eeTraceLog.Bios.IsEnabled());
    // The ini already has the entry after the first OK, with the old value, so the "enabled" found
    // at the end can only come from the second round.
    EXPECT_TRUE(hasLine(groupText(readText(path), "TraceLogSources"), "EE.Bios=disabled"));

    dialog = open();
    ASSERT_TRUE(dialog);
    // The same box as before, now through a click: this marks the dialog as pending, and OK then
    // carries the tick into the live source and the file.
    clickCheckBox(dialog->Panel()->SourceBox(1)->GetCheckBox());
    EXPECT_TRUE(dialog->IsApplyPending());
    pressOk(dialog);
    EXPECT_TRUE(eeTraceLog.Bios.IsEnabled());
    EXPECT_TRUE(hasLine(groupText(readText(path), "TraceLogSources"), "EE.Bios=enabled"));
}

} // namespace
