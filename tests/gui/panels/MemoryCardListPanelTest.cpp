// The memory-card manager's page over a temporary memory-cards folder: which rows it shows for
// the multitap switches, what it reads of each card file, what it loads from and applies to the
// configuration, and the card operations with every dialog answered by the responder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "../AppCoreTestSupport.h"
#include "PanelTestSupport.h"
#include "core/iop/Sio.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/CreateMemoryCardDialog.h"
#include "gui/dialogs/MemoryCardListView.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/MemoryCardDragDrop.h"
#include "gui/panels/MemoryCardListPanel.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// 1,024 pages of 528 bytes: the smallest file that is a card.
const size_t smallestCard = 540672;
// A new card: 8 x 1,081,344 bytes.
const size_t newCard = 8650752;
// WriteCard copies it to the start of a card without the terminating zero, which makes 27 bytes.
const char signature[] = "Sony PS2 Memory Card Format";

// True for a folder as well as for a file, since only the success of stat counts.
bool exists(const wxString& path)
{
    struct stat st;
    return stat(path.fn_str(), &st) == 0;
}

using Answer = std::function<int(wxDialog&)>;

// Ends any dialog with the given id without looking at what it shows. The tests check the texts
// afterwards through ScriptedDialogs.
Answer press(int id)
{
    return [id](wxDialog&) { return id; };
}

// Acts on the dialog when it is of the kind expected.
template <typename Dialog> Answer on(std::function<int(Dialog&)> act)
{
    // Takes act by value, because the answer runs long after the function that built it has
    // returned.
    return [act](wxDialog& dialog) {
        Dialog* expected = dynamic_cast<Dialog*>(&dialog);
        if (expected) return act(*expected);
        // ADD_FAILURE does not stop the test, so the dialog still needs an answer. Cancel ends it
        // without going on with the operation.
        ADD_FAILURE() << "a dialog of another kind: " << dialog.GetTitle().utf8_str();
        return int(wxID_CANCEL);
    };
}

// Fills in the text field and confirms. The names are given without an extension, as the prompts
// promise to add '.ps2'.
Answer type(const wxString& text)
{
    return on<wxTextEntryDialog>([text](wxTextEntryDialog& entry) {
        entry.SetValue(text);
        return int(wxID_OK);
    });
}

// The choice is the index in the dialog's list. For a card insertion that is the position among
// the visible ports, not the slot number.
Answer choose(int choice)
{
    return on<wxSingleChoiceDialog>([choice](wxSingleChoiceDialog& single) {
        single.SetSelection(choice);
        return int(wxID_OK);
    });
}

// Types the name into the card-creation dialog and presses Create; the dialog stays (Cancel
// then) when it refuses.
Answer createNamed(const wxString& name)
{
    return on<CreateMemoryCardDialog>([name](CreateMemoryCardDialog& create) {
        create.GetNameCtrl()->SetValue(name);
        return int(create.OnCreate() ? wxID_OK : wxID_CANCEL);
    });
}

// Answers the dialogs in turn and records what each showed; one too many is a failure.
class ScriptedDialogs
{
public:
    // The recorder's function captures this, so the object has to stay where it was built. The
    // tests keep it as a local for as long as dialogs may appear.
    explicit ScriptedDialogs(std::vector<Answer> answers)
        : m_answers(std::move(answers)), m_recorder([this](wxDialog& dialog, size_t index) {
              // The index counts the dialogs in the order they appear. A message box opened from
              // within another dialog's answer therefore uses the next entry.
              if (index < m_answers.size()) return m_answers[index](dialog);
              ADD_FAILURE() << "an unexpected dialog: " << dialog.GetTitle().utf8_str();
              return int(wxID_CANCEL);
          })
    {
    }
    const std::vector<SeenPopup>& Seen() const { return m_recorder.seen; }
    // The texts of the popup, one line each.
    wxString Text(size_t index) const
    {
        // A missing popup gives a text that matches no expectation, so the comparison fails
        // instead of reading past the end.
        if (index >= Seen().size()) return L"<none>";
        wxString joined;
        for (const wxString& t : Seen()[index].texts)
            joined += (joined.IsEmpty() ? L"" : L"\n") + t;
        return joined;
    }
    wxString Title(size_t index) const { return index < Seen().size() ? Seen()[index].title : L"<none>"; }

private:
    // Declared before the recorder, whose function reads it: members are constructed in the order
    // of their declaration and destroyed in reverse.
    std::vector<Answer> m_answers;
    RecordingResponder m_recorder;
};

// Whether the console received the line since the last clear; the records stay.
bool hasLine(const std::wstring& line)
{
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Peek())
        if (r.kind == ConsoleRecord::Line && r.text == line) return true;
    return false;
}

// Builds the panel on a page of a settings dialog, over a card folder made for the test. The usual
// order is to write the files, assign slots in the configuration, call Build, and then compare
// Rows with what the configuration holds. The panel works on its own copy of the ports, so the two
// may differ until something is applied.
class McdPanelTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        SettingsDialogFixture::SetUp();
        ConsoleRecorder::Get().Install();
        // The folder lies below the fixture's root, which the base SetUp must have created first.
        cards = useNewCardFolder(folders->root);
        UiConfig& config = uiConfig();
        // With both multitaps off, only slots 0 and 1 have rows. Tests that need more switch one
        // on before Build.
        config.Core.MultitapPort0_Enabled = false;
        config.Core.MultitapPort1_Enabled = false;
    }
    void TearDown() override
    {
        // The panel is a child of the dialog's page and goes with it, so only the pointer is
        // dropped here.
        panel = nullptr;
        SettingsDialogFixture::TearDown();
    }

    wxString Card(const wxString& name) const { return cards + L"/" + name; }
    // Writes a card of the given size. With the default fill the whole file is 0xFF, as in a newly
    // created card. Any other fill adds a counter, so that a copy can be compared byte by byte.
    void WriteCard(const wxString& name, size_t bytes = smallestCard, bool formatted = false, u8 fill = 0xFF)
    {
        std::vector<u8> data(bytes, fill);
        // The size must be at least the signature's 27 bytes, as the copy is not checked against
        // it.
        if (formatted) std::memcpy(data.data(), signature, sizeof(signature) - 1);
        // Every 4,099th byte holds its own number: byte 8,198 holds 2. In a smallest card the
        // numbers run to 131 without repeating, so a block copied to the wrong place would show.
        for (size_t i = 0; fill != 0xFF && i < data.size(); i += 4099)
            data[i] = static_cast<u8>(i / 4099);
        std::ofstream out(Card(name).utf8_str().data(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    // Changes the configuration only. A panel that already exists does not see it until the
    // configuration is applied to it, so most tests assign before Build.
    void Assign(int slot, const wxString& name, bool enabled = true)
    {
        uiConfig().McdSlots[slot].Filename = wxFileName(name);
        uiConfig().McdSlots[slot].Enabled = enabled;
    }
    // Does not delete an earlier panel. A test that builds several in a loop deletes each one
    // itself.
    MemoryCardListPanel* Build()
    {
        panel = new MemoryCardListPanel(Page(0, 0));
        Pump();
        return panel;
    }
    static void Pump()
    {
        // Handles what the panel has queued for itself. Rows and buttons are only compared after
        // this.
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    }
    // The file names of the rows, "-" for an empty one, "|" for the separator.
    std::vector<wxString> Rows() const
    {
        std::vector<wxString> rows;
        for (int r = 0; r < panel->GetLength(); ++r) {
            const MemoryCardListEntry& card = panel->GetCard(r);
            // The separator is recognised by its address: GetCard returns the same entry for it as
            // for row -1.
            if (&card == &panel->GetCard(-1))
                rows.push_back(L"|");
            else
                rows.push_back(card.present ? card.file.GetFullPath() : wxString(L"-"));
        }
        return rows;
    }
    // The cards below the separator, in the panel's order and without regard to the selection.
    std::vector<wxString> Unused() const
    {
        std::vector<wxString> names;
        for (int i = 0; i < panel->GetNumUnused(); ++i)
            names.push_back(panel->GetUnused(i).file.GetFullPath());
        return names;
    }
    void Select(int row)
    {
        if (row < 0) {
            // Nothing is selected by a negative row. Each pass clears the first selected row and
            // asks again, until GetFirstSelected answers -1.
            for (long r = panel->GetListView()->GetFirstSelected(); r >= 0;
                 r = panel->GetListView()->GetFirstSelected())
                panel->GetListView()->Select(r, false);
        } else {
            panel->GetListView()->Select(row);
        }
        Pump();
    }
    // The port's row (0 or 1) holds the card switched on, and so does the applied record.
    void ExpectAppliedInPort(int slot, const wxString& name) const
    {
        // Uses the slot as a row number, which holds only for slots 0 and 1 while both multitaps
        // are off. Slot 1 moves to row 4 when the first one is on.
        EXPECT_EQ(name, panel->GetCard(slot).file.GetFullPath());
        EXPECT_TRUE(panel->GetCard(slot).enabled);
        EXPECT_TRUE(uiConfig().McdSlots[slot].Enabled);
        EXPECT_EQ(name, uiConfig().McdSlots[slot].Filename.GetFullPath());
    }
    static void Click(wxButton* button)
    {
        // The event names the button as its object and is processed at once, so any dialog it
        // opens has been answered before Click returns.
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        Pump();
    }

    wxString cards;
    MemoryCardListPanel* panel = nullptr;
};

// Slots 0 and 1 are the two ports themselves. Slots 2 to 4 are positions 2 to 4 of the first
// multitap, and 5 to 7 those of the second, so slot 5 is Multitap-2, Port-2.
TEST_F(McdPanelTest, PortLabelsNumberThePortAndTheMultitapPosition)
{
    const wxString thirteen(L' ', 13);
    const struct {
        int slot;
        wxString label;
    } cases[] = {
        {0, L" Port-1 / Multitap-1--Port-1"},         {1, L" Port-2 / Multitap-2--Port-1"},
        {2, L" " + thirteen + L"Multitap-1--Port-2"}, {3, L" " + thirteen + L"Multitap-1--Port-3"},
        {5, L" " + thirteen + L"Multitap-2--Port-2"}, {7, L" " + thirteen + L"Multitap-2--Port-4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.label, mcdPortLabel(c.slot)) << c.slot;
}

// The rows are ordered by port, not by slot number. A multitap's extra positions follow directly
// after its port, so with the first one on, slot 1 comes after slot 4.
TEST_F(McdPanelTest, TheRowsFollowTheMultitapSwitches)
{
    // One card without a port, so that there is a row below the separator in each case.
    WriteCard(L"u.ps2");
    const struct {
        bool tap0, tap1;
        std::vector<int> slots; // the port rows' card indexes
    } cases[] = {
        {false, false, {0, 1}},
        {true, false, {0, 2, 3, 4, 1}},
        {false, true, {0, 1, 5, 6, 7}},
        {true, true, {0, 2, 3, 4, 1, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tap0 << c.tap1);
        uiConfig().Core.MultitapPort0_Enabled = c.tap0;
        uiConfig().Core.MultitapPort1_Enabled = c.tap1;
        Build();
        const int ports = static_cast<int>(c.slots.size());
        // With both multitaps off that is 2 + 1 + 1 = 4 rows, and with both on 8 + 1 + 1 = 10.
        ASSERT_EQ(ports + 1 + 1, panel->GetLength()) << "the ports, the separator, the one unused card";
        for (int r = 0; r < ports; ++r) {
            EXPECT_EQ(c.slots[r], panel->GetCard(r).slot) << r;
            EXPECT_EQ(c.slots[r], panel->GetSlotIndex(r)) << r;
            EXPECT_EQ(mcdPortLabel(c.slots[r]), panel->GetListView()->OnGetItemText(r, 0)) << r;
        }
        EXPECT_EQ(&panel->GetCard(-1), &panel->GetCard(ports)) << "row -1 is the separator row";
        EXPECT_EQ(L"[-- Unused cards --]", panel->GetListView()->OnGetItemText(ports, 1));
        EXPECT_EQ(L"u.ps2", panel->GetCard(ports + 1).file.GetFullPath());
        EXPECT_EQ(L"  u.ps2", panel->GetListView()->OnGetItemText(ports + 1, 1));
        // Sizes are shown in whole megabytes, rounded down: 540,672 bytes are about half of one.
        EXPECT_EQ(L"  0 MB", panel->GetListView()->OnGetItemText(ports + 1, 2));
        // Removed before the next case, so that only one panel at a time reacts to the
        // configuration.
        delete panel;
        panel = nullptr;
    }
}

// Each file here tests one rule of the listing: size, extension, hidden names, subfolders, and
// whether a visible port already holds the card.
TEST_F(McdPanelTest, WhatTheFolderListsAsCards)
{
    WriteCard(L"small.ps2", smallestCard);
    // One byte below the smallest size. It is skipped and leaves the console line checked below.
    WriteCard(L"short.ps2", smallestCard - 1);
    WriteCard(L"big.ps2", newCard);
    WriteCard(L"fmt.ps2", smallestCard, true);
    WriteCard(L"X.PS2");
    WriteCard(L".hidden.ps2");
    WriteCard(L"notes.txt");
    ASSERT_TRUE(wxMkdir(Card(L"sub")));
    // A proper card, but the listing does not go into subfolders.
    WriteCard(L"sub/inner.ps2");
    WriteCard(L"behind.ps2");
    WriteCard(L"port.ps2");
    Assign(0, L"port.ps2");
    Assign(2, L"behind.ps2"); // behind the first multitap, which is off
    Build();
    EXPECT_TRUE(hasLine(L"... MemoryCard appears to be truncated.  Ignoring."));

    // In the order listed: capitals sort before small letters, so X.PS2 comes first. The size is
    // in whole megabytes: 8,650,752 / 1,048,576 = 8.25 gives 8.
    const struct {
        const wchar_t* name;
        u32 size;
        bool formatted;
    } listed[] = {
        {L"X.PS2", 0, false},      // the extension in any case
        {L"behind.ps2", 0, false}, // its port is not shown
        {L"big.ps2", 8, false},    {L"fmt.ps2", 0, true}, {L"small.ps2", 0, false},
    };
    ASSERT_EQ(std::size(listed), static_cast<size_t>(panel->GetNumUnused()));
    for (size_t i = 0; i < std::size(listed); ++i) {
        const MemoryCardListEntry& card = panel->GetUnused(static_cast<int>(i));
        EXPECT_EQ(listed[i].name, card.file.GetFullPath());
        EXPECT_EQ(listed[i].size, card.size) << listed[i].name;
        EXPECT_EQ(listed[i].formatted, card.formatted) << listed[i].name;
        // An unused card is present but neither switched on nor tied to a slot, which is what -1
        // means.
        EXPECT_TRUE(card.present && !card.enabled && card.slot == -1) << listed[i].name;
        EXPECT_TRUE(card.modified.IsValid() && card.created.IsValid()) << listed[i].name;
    }
    EXPECT_EQ(L"port.ps2", panel->GetCard(0).file.GetFullPath());
    EXPECT_TRUE(panel->GetCard(0).present && panel->GetCard(0).enabled);

    // A card outside the folder keeps its full path.
    MemoryCardListEntry outside;
    const wxString elsewhere = wxFromUtf8(folders->root) + L"/elsewhere.ps2";
    wxCopyFile(Card(L"small.ps2"), elsewhere);
    // The last argument is the card folder. The name is shortened only for files inside it, which
    // is why the cards above show bare names.
    ASSERT_TRUE(mcdEnumerateCard(outside, wxFileName(elsewhere), wxDirName(cards)));
    EXPECT_EQ(elsewhere, outside.file.GetFullPath());

    // With the multitap on, the card is in its port and no longer unused.
    uiConfig().Core.MultitapPort0_Enabled = true;
    // Applying the configuration makes the existing panel read its ports and the folder again. No
    // new panel is built.
    ApplyUiConfig(nullptr);
    Pump();
    // Row 1 is now slot 2, the first extra position of the multitap. The five unused cards become
    // four.
    EXPECT_EQ(L"behind.ps2", panel->GetCard(1).file.GetFullPath());
    EXPECT_EQ(4, panel->GetNumUnused());
}

// Covers three kinds of port: switched on with its file missing, switched off with a file, and
// switched on with a name the check refuses. Only the first gets a new file.
TEST_F(McdPanelTest, LoadingCreatesAMissingEnabledCardAndEmptiesDisabledPorts)
{
    WriteCard(L"Mcd002.ps2");
    Assign(0, L"Mcd001.ps2");        // missing: written
    Assign(1, L"Mcd002.ps2", false); // switched off: shows empty
    Assign(3, L"a");                 // a name the card check refuses
    uiConfig().Core.MultitapPort0_Enabled = true;
    Build();

    // The new file has the full 8,650,752 bytes, all 0xFF.
    const std::vector<u8> written = readFileBytes(Card(L"Mcd001.ps2"));
    ASSERT_EQ(newCard, written.size());
    EXPECT_EQ(written.size(), static_cast<size_t>(std::count(written.begin(), written.end(), 0xFF)));
    EXPECT_TRUE(
        hasLine((L"(FileMcd) Creating new 8MB memory card: '" + Card(L"Mcd001.ps2") + L"'").ToStdWstring()));
    EXPECT_TRUE(hasLine((L"memcard created: '" + Card(L"Mcd001.ps2") + L"'.").ToStdWstring()));
    EXPECT_TRUE(
        hasLine(L"memcard was enabled but had an invalid file name. Aborting automatic creation. Hope for "
                L"the best... (File name empty or too short)"));
    // Rows 0 to 4 are slots 0, 2, 3, 4 and 1. The disabled slot 1 shows as empty, and its card is
    // therefore listed as unused.
    const std::vector<wxString> rows = {L"Mcd001.ps2", L"-", L"-", L"-", L"-", L"|", L"Mcd002.ps2"};
    EXPECT_EQ(rows, Rows());
    EXPECT_TRUE(panel->GetCard(0).enabled);
    EXPECT_FALSE(panel->GetCard(4).enabled) << "the disabled port";
    EXPECT_FALSE(panel->GetCard(2).enabled) << "the refused name";
    // Checks the folder itself: the refused name left no file either.
    EXPECT_EQ((std::vector<wxString>{L"Mcd001.ps2", L"Mcd002.ps2"}), folderNames(cards))
        << "no temporary file";
}

// Inserting and ejecting work on the panel's copy of the ports. The configuration is compared at
// the end with the copy taken before.
TEST_F(McdPanelTest, InsertAndEjectChangeOnlyThePanelUntilApply)
{
    WriteCard(L"a.ps2");
    WriteCard(L"c.ps2");
    Assign(0, L"a.ps2");
    Build();
    ASSERT_EQ((std::vector<wxString>{L"a.ps2", L"-", L"|", L"c.ps2"}), Rows());
    // A full copy, not a reference, so later changes to the configuration would show.
    const UiConfig before = uiConfig();

    // Into the port that holds a card, switched off: it stays off, and its card becomes unused.
    panel->GetCard(0).enabled = false;
    {
        // Choice 0 is the first visible port, which holds a.ps2.
        ScriptedDialogs dialogs({choose(0)});
        panel->InsertOrEjectCard(panel->GetCard(3));
        ASSERT_EQ(1u, dialogs.Seen().size());
        EXPECT_EQ(L"Insert card", dialogs.Title(0));
        EXPECT_TRUE(dialogs.Seen()[0].Shows(L"Select a target port for 'c.ps2'"));
    }
    EXPECT_EQ((std::vector<wxString>{L"c.ps2", L"-", L"|", L"a.ps2"}), Rows());
    EXPECT_FALSE(panel->GetCard(0).enabled);

    // Into an empty port: switched on.
    {
        ScriptedDialogs dialogs({choose(1)});
        // Row 3 is a.ps2 now, as the insertion above pushed it out of its port.
        panel->InsertOrEjectCard(panel->GetCard(3));
    }
    EXPECT_EQ((std::vector<wxString>{L"c.ps2", L"a.ps2", L"|"}), Rows());
    EXPECT_TRUE(panel->GetCard(1).enabled);
    EXPECT_EQ(L"[-- No unused cards --]", panel->GetListView()->OnGetItemText(2, 1));
    EXPECT_EQ(L"  No", panel->GetListView()->OnGetItemText(1, 3)) << "not formatted";

    // Cancel changes nothing; eject empties the port.
    WriteCard(L"d.ps2");
    // The new file appears only after the folder is read again. The ports keep the cards inserted
    // so far, although none of that has been applied.
    panel->RefreshPorts();
    {
        ScriptedDialogs dialogs({press(wxID_CANCEL)});
        panel->InsertOrEjectCard(panel->GetCard(3));
    }
    EXPECT_EQ((std::vector<wxString>{L"c.ps2", L"a.ps2", L"|", L"d.ps2"}), Rows());
    // The entry is in a port, so the same call ejects. No dialog is scripted because none is
    // asked.
    panel->InsertOrEjectCard(panel->GetCard(0));
    EXPECT_EQ((std::vector<wxString>{L"-", L"a.ps2", L"|", L"c.ps2", L"d.ps2"}), Rows());
    EXPECT_FALSE(panel->GetCard(0).enabled);

    // All eight slots are compared, including those behind the multitaps that have no row.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(before.McdSlots[i].Enabled, uiConfig().McdSlots[i].Enabled) << i;
        EXPECT_EQ(before.McdSlots[i].Filename, uiConfig().McdSlots[i].Filename) << i;
    }
}

TEST_F(McdPanelTest, TheInsertChoicesNameEachVisiblePortsCard)
{
    WriteCard(L"a.ps2");
    WriteCard(L"c.ps2");
    Assign(0, L"a.ps2");
    Build();
    wxArrayString choices;
    // Copies the strings out of the list box while the dialog exists, then cancels so that nothing
    // is inserted.
    ScriptedDialogs dialogs({[&](wxDialog& dialog) {
        for (wxWindow* child : dialog.GetChildren())
            if (wxListBox* list = dynamic_cast<wxListBox*>(child)) choices = list->GetStrings();
        return int(wxID_CANCEL);
    }});
    panel->InsertOrEjectCard(panel->GetCard(3));
    // Only the two visible ports are offered. Each label is the port's own, followed by its card
    // or by Empty.
    ASSERT_EQ(2u, choices.size());
    EXPECT_EQ(L" Port-1 / Multitap-1--Port-1   ( a.ps2 )", choices[0]);
    EXPECT_EQ(L" Port-2 / Multitap-2--Port-1   ( Empty )", choices[1]);
}

// The selected row decides where the new card goes. Without a selection it stays unassigned. On an
// empty port's row it is inserted and applied at once, unlike an insertion of an existing card.
TEST_F(McdPanelTest, CreateMakesAnUnassignedOrAPortsCard)
{
    WriteCard(L"a.ps2");
    Assign(0, L"a.ps2");
    Build();

    // Nothing selected: an unassigned card.
    Select(-1);
    {
        ScriptedDialogs dialogs({createNamed(L"fresh")});
        Click(panel->GetCreateButton());
        ASSERT_EQ(1u, dialogs.Seen().size());
        EXPECT_EQ(L"Create a new memory card", dialogs.Title(0));
    }
    // The typed name has no extension, and the file on disk has it added.
    EXPECT_EQ(newCard, readFileBytes(Card(L"fresh.ps2")).size());
    EXPECT_TRUE(hasLine(L"Created a new unassigned card file: 'fresh.ps2'"));
    EXPECT_EQ((std::vector<wxString>{L"a.ps2", L"-", L"|", L"fresh.ps2"}), Rows());

    // The empty port's row: the new card goes into it, switched on and applied.
    Select(1);
    {
        ScriptedDialogs dialogs({createNamed(L"second")});
        Click(panel->GetCreateButton());
    }
    EXPECT_TRUE(hasLine(L"setting new card to slot 1: 'second.ps2'"));
    EXPECT_EQ((std::vector<wxString>{L"a.ps2", L"second.ps2", L"|", L"fresh.ps2"}), Rows());
    ExpectAppliedInPort(1, L"second.ps2");

    // A present row: nothing to create.
    ConsoleRecorder::Get().Clear();
    // No dialog may open for a card that exists. The call ends with a console line.
    panel->CreateCard(panel->GetCard(0));
    EXPECT_TRUE(hasLine(L"Error: Aborted: create mcd invoked but but a file is already associated."));

    // A refused name keeps the dialog; Cancel then leaves the port switched off.
    panel->InsertOrEjectCard(panel->GetCard(1));
    // Set by hand so that the check after the cancelled dialog proves it is cleared. An ejected
    // port would already be off.
    panel->GetCard(1).enabled = true;
    {
        // The error box opens while the creation dialog is still handling Create. It is therefore
        // the second popup, though it closes first.
        ScriptedDialogs dialogs({createNamed(L"fresh"), press(wxID_OK)});
        panel->CreateCard(panel->GetCard(1));
        ASSERT_EQ(2u, dialogs.Seen().size());
        EXPECT_EQ(L"Create memory card", dialogs.Title(1));
        EXPECT_TRUE(dialogs.Seen()[1].Shows(L"Error (File name already exists)"));
    }
    EXPECT_FALSE(panel->GetCard(1).enabled);
    EXPECT_FALSE(panel->GetCard(1).present);
    // Ejecting second.ps2 left its file in place, and the refused attempt added none.
    EXPECT_EQ((std::vector<wxString>{L"a.ps2", L"fresh.ps2", L"second.ps2"}), folderNames(cards));
}

// Only a card with the signature leads to a question, since an unformatted one holds no saved
// data. A deletion also switches the port off in the configuration without waiting for Apply.
TEST_F(McdPanelTest, DeleteAsksOnlyForAFormattedCard)
{
    const struct {
        const char* why;
        bool formatted;
        std::vector<Answer> answers;
        bool asked, removed;
    } cases[] = {
        {"a formatted card kept on No", true, {press(wxID_NO)}, true, false},
        {"a formatted card removed on Yes", true, {press(wxID_YES)}, true, true},
        {"an unformatted card removed unasked", false, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteCard(L"f.ps2", smallestCard, c.formatted);
        Assign(0, L"f.ps2");
        Build();
        // Exactly the listed answers are available. In the unformatted case the list is empty, so
        // a question there would fail the test.
        ScriptedDialogs dialogs(c.answers);
        Select(0);
        // On a present card's row the create button deletes, so the test goes through the same
        // button as for creating.
        Click(panel->GetCreateButton());
        ASSERT_EQ(c.asked ? 1u : 0u, dialogs.Seen().size());
        if (c.asked) {
            EXPECT_EQ(L"Delete memory file?", dialogs.Title(0));
            EXPECT_TRUE(dialogs.Seen()[0].Shows(
                L"You are about to delete the formatted memory card 'f.ps2'. All data "
                L"on this card will be lost!  Are you absolutely and quite positively "
                L"sure?"));
        }
        EXPECT_EQ(!c.removed, exists(Card(L"f.ps2")));
        EXPECT_EQ(!c.removed, panel->GetCard(0).present);
        if (c.removed) {
            EXPECT_FALSE(uiConfig().McdSlots[0].Enabled) << "switched off and applied";
        }
        delete panel;
        panel = nullptr;
        // The card kept on No would otherwise stay behind. When it is already deleted, the call
        // just fails.
        std::remove(Card(L"f.ps2").fn_str());
    }
}

// A refused name leads to an error box and then to the same question again, until the name is
// accepted or left empty.
TEST_F(McdPanelTest, RenameAsksAgainForARefusedNameAndKeepsThePortOn)
{
    // The content is not plain 0xFF, so the later comparison tells a renamed file from a newly
    // created card.
    WriteCard(L"a.ps2", smallestCard, false, 0x5A);
    WriteCard(L"b.ps2");
    Assign(0, L"a.ps2");
    Build();
    const std::vector<u8> content = readFileBytes(Card(L"a.ps2"));

    // An empty answer stops.
    {
        // An empty name is taken as giving up. No error box follows, so a single answer is enough.
        ScriptedDialogs dialogs({type(L"")});
        panel->RenameCard(panel->GetCard(0));
        ASSERT_EQ(1u, dialogs.Seen().size());
        EXPECT_EQ(L"Rename memory card", dialogs.Title(0));
        EXPECT_EQ(L"Select a new name for the memory card 'a.ps2'\n( '.ps2' will be added automatically)",
                  dialogs.Text(0));
    }
    EXPECT_TRUE(exists(Card(L"a.ps2")));

    // Five popups: 'b' exists, 'sub/x' leaves the card folder, and 'c' is accepted. The error
    // boxes are therefore popups 1 and 3.
    ScriptedDialogs dialogs({type(L"b"), press(wxID_OK), type(L"sub/x"), press(wxID_OK), type(L"c")});
    Select(0);
    Click(panel->GetRenameButton());
    ASSERT_EQ(5u, dialogs.Seen().size());
    EXPECT_EQ(L"Rename memory card", dialogs.Title(1));
    EXPECT_TRUE(dialogs.Seen()[1].Shows(L"Error (File name already exists)"));
    EXPECT_TRUE(dialogs.Seen()[3].Shows(L"Error (File name outside of required directory)"));
    EXPECT_FALSE(exists(Card(L"a.ps2")));
    EXPECT_EQ(content, readFileBytes(Card(L"c.ps2")));
    // The renamed card stays switched on in its port and is written to the configuration at once.
    ExpectAppliedInPort(0, L"c.ps2");

    ConsoleRecorder::Get().Clear();
    // Row 1 is an empty port. The script above is used up, so any dialog here would be a failure.
    panel->RenameCard(panel->GetCard(1));
    EXPECT_TRUE(hasLine(L"Error: Aborted: Rename mcd invoked but no file is associated."));
}

// A duplicate goes to a new file, and also into a port if the destination is an empty one. Success
// and failure both end with a message box.
TEST_F(McdPanelTest, DuplicateCopiesTheBytesOrFailsWithoutAPartialFile)
{
    WriteCard(L"a.ps2", smallestCard, true, 0x3C);
    WriteCard(L"p.ps2");
    Assign(1, L"p.ps2");
    Build();
    ASSERT_EQ((std::vector<wxString>{L"-", L"p.ps2", L"|", L"a.ps2"}), Rows());

    // To a new unassigned name, asked again after a name that exists.
    {
        // The taken name 'p' costs two popups, the question and the error. Then 'b' is accepted
        // and popup 3 reports success.
        ScriptedDialogs dialogs({type(L"p"), press(wxID_OK), type(L"b"), press(wxID_OK)});
        Select(3);
        Click(panel->GetDuplicateButton());
        ASSERT_EQ(4u, dialogs.Seen().size());
        EXPECT_EQ(L"Duplicate memory card", dialogs.Title(0));
        EXPECT_EQ(L"Select a name for the duplicate\n( '.ps2' will be added automatically)", dialogs.Text(0));
        EXPECT_TRUE(dialogs.Seen()[1].Shows(L"Failed: File name already exists"));
        EXPECT_EQ(L"Success", dialogs.Title(3));
        EXPECT_TRUE(dialogs.Seen()[3].Shows(L"Memory card 'a.ps2' duplicated to 'b.ps2'."));
    }
    EXPECT_EQ(readFileBytes(Card(L"a.ps2")), readFileBytes(Card(L"b.ps2")));
    EXPECT_EQ((std::vector<wxString>{L"-", L"p.ps2", L"|", L"a.ps2", L"b.ps2"}), Rows());

    // Onto a port that holds a card, and from a row without one.
    {
        ScriptedDialogs dialogs({press(wxID_OK), press(wxID_OK)});
        // Both calls are refused before a name is asked for: the first destination holds a card,
        // and the second source is an empty port. Each shows one message.
        EXPECT_FALSE(panel->DuplicateCard(panel->GetCard(3), panel->GetCard(1)));
        EXPECT_FALSE(panel->DuplicateCard(panel->GetCard(0), panel->GetCard(-1)));
        ASSERT_EQ(2u, dialogs.Seen().size());
        EXPECT_EQ(L"Duplicate memory card", dialogs.Title(0));
        EXPECT_TRUE(dialogs.Seen()[0].Shows(
            L"Failed: Duplicate is only allowed to an empty PS2-Port or to the file system."));
        EXPECT_TRUE(dialogs.Seen()[1].Shows(L"Failed: Can only duplicate an existing card."));
    }

    // A source that reads as no file any more: nothing of the new name, no temporary file.
    std::remove(Card(L"a.ps2").fn_str());
    // The folder takes the place of the file under the same name. The panel has not read its rows
    // again, so row 3 still describes a present card and the copy itself has to fail.
    ASSERT_TRUE(wxMkdir(Card(L"a.ps2")));
    {
        ScriptedDialogs dialogs({type(L"z"), press(wxID_OK)});
        MemoryCardListEntry destination;
        EXPECT_FALSE(panel->DuplicateCard(panel->GetCard(3), destination));
        ASSERT_EQ(2u, dialogs.Seen().size());
        EXPECT_EQ(L"Copy failed!", dialogs.Title(1));
        EXPECT_TRUE(dialogs.Seen()[1].Shows(L"Failed: Destination memory card 'z.ps2' is in use.\n\n"));
    }
    // The a.ps2 listed here is the folder. Neither z.ps2 nor a half-written copy may remain.
    EXPECT_EQ((std::vector<wxString>{L"a.ps2", L"b.ps2", L"p.ps2"}), folderNames(cards));
}

// Apply writes all eight slots and then starts the eject countdown of both ports, so the running
// game notices that its cards may have changed.
TEST_F(McdPanelTest, ApplyWritesThePortsAndMakesTheGameReadItsCardsAgain)
{
    const struct {
        const char* why;
        std::vector<std::pair<int, const wchar_t*>> ports;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"every port empty", {}, {L"Apply Memory cards:", L"No active slots"}},
        {"two cards",
         {{0, L"Mcd001.ps2"}, {1, L"Mcd002.ps2"}},
         {L"Apply Memory cards:", L"slot[0]='Mcd001.ps2'", L"slot[1]='Mcd002.ps2'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Build();
        // What the record held before: every slot is written.
        for (McdSlotOptions& slot : uiConfig().McdSlots)
            slot = McdSlotOptions{wxFileName(L"stale.ps2"), true};
        for (const auto& port : c.ports) {
            // The port number serves as the row. With both multitaps off, rows 0 and 1 are slots 0
            // and 1.
            MemoryCardListEntry& card = panel->GetCard(port.first);
            card.file = wxFileName(port.second);
            card.present = card.enabled = true;
        }
        // Cleared first, so the values checked afterwards can only have been set by this Apply.
        mcdEjectCountdown[0] = mcdEjectCountdown[1] = 0;
        ConsoleRecorder::Get().Clear();
        panel->PublicApply();
        std::vector<std::wstring> lines;
        // Lines tagged (FileMcd), such as the message for a card being created, are left out so
        // that just the summary of the slots is compared.
        for (const std::wstring& line : ConsoleRecorder::Get().Lines())
            if (line.find(L"(FileMcd)") == std::wstring::npos) lines.push_back(line);
        EXPECT_EQ(c.lines, lines);
        // Slots without a card must lose their stale name as well as their switch. This includes
        // slots 2 to 7, which have no row.
        for (int i = 0; i < 8; ++i) {
            bool assigned = false;
            for (const auto& port : c.ports)
                if (port.first == i) {
                    assigned = true;
                    EXPECT_EQ(port.second, uiConfig().McdSlots[i].Filename.GetFullPath());
                }
            EXPECT_EQ(assigned, uiConfig().McdSlots[i].Enabled) << i;
            if (!assigned) {
                EXPECT_EQ(L"", uiConfig().McdSlots[i].Filename.GetFullPath()) << i;
            }
        }
        EXPECT_EQ(sioEjectAccesses, mcdEjectCountdown[0]);
        EXPECT_EQ(sioEjectAccesses, mcdEjectCountdown[1]);
        EXPECT_EQ(128, sioEjectAccesses);
        delete panel;
        panel = nullptr;
    }
}

// A card file deleted while its port is on: the refresh finds no card behind the port, whose
// switch the panel keeps, and Apply writes the port off and without a file.
TEST_F(McdPanelTest, ApplySwitchesOffAPortWhoseCardFileWasDeleted)
{
    WriteCard(L"a.ps2");
    WriteCard(L"b.ps2");
    Assign(0, L"a.ps2");
    Assign(1, L"b.ps2");
    Build();
    ASSERT_EQ((std::vector<wxString>{L"a.ps2", L"b.ps2", L"|"}), Rows());
    // Deleted behind the panel's back. Until RefreshPorts the panel still takes the card for
    // present.
    ASSERT_TRUE(wxRemoveFile(Card(L"a.ps2")));
    panel->RefreshPorts();
    ASSERT_FALSE(panel->GetCard(0).present);
    ASSERT_TRUE(panel->GetCard(0).enabled) << "the refresh keeps the switch";
    panel->PublicApply();
    EXPECT_FALSE(uiConfig().McdSlots[0].Enabled);
    EXPECT_EQ(L"", uiConfig().McdSlots[0].Filename.GetFullPath());
    // The other port is untouched: only the slot without a file is switched off.
    ExpectAppliedInPort(1, L"b.ps2");
}

// The rows are 0 for the port with a card, 1 for the empty port, 2 for the separator and 3 for the
// unused card. A nullptr in the table means that this label or tip is not checked for the case.
TEST_F(McdPanelTest, TheButtonsFollowTheSelectedRow)
{
    WriteCard(L"a.ps2");
    WriteCard(L"u.ps2");
    Assign(0, L"a.ps2");
    Build();
    const wxString deleteTip = L"Permanently delete this memory card from disk (all contents are lost)";
    const struct {
        const char* why;
        int row;
        const wchar_t* create;
        wxString createTip;
        bool rename, duplicate, eject;
        const wchar_t* ejectLabel;
        const wchar_t* ejectTip;
    } cases[] = {
        {"nothing selected", -1, L"Create ...", L"Create a new memory card.", false, false, false, nullptr,
         nullptr},
        {"a present port", 0, L"Delete", deleteTip, true, true, true, L"Eject",
         L"Eject the card from this port"},
        {"a present unused card", 3, L"Delete", deleteTip, true, true, true, L"Insert ...",
         L"Insert this card to a port ..."},
        {"an empty port", 1, L"Create ...", L"Create a new memory card and assign it to this Port.", false,
         false, false, L"Eject", nullptr},
        {"the separator", 2, L"Create ...", L"Create a new memory card.", false, false, false, L"Insert ...",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The cases run on one panel, so each also shows that the buttons leave the state of the
        // previous row.
        Select(c.row);
        EXPECT_EQ(c.create, panel->GetCreateButton()->GetLabel());
        EXPECT_EQ(c.createTip, panel->GetCreateButton()->GetToolTipText());
        // Stays enabled in all of the cases, since it turns from Create into Delete instead of
        // being switched off.
        EXPECT_TRUE(panel->GetCreateButton()->IsEnabled());
        EXPECT_EQ(c.rename, panel->GetRenameButton()->IsEnabled());
        EXPECT_EQ(c.duplicate, panel->GetDuplicateButton()->IsEnabled());
        EXPECT_EQ(c.eject, panel->GetEjectButton()->IsEnabled());
        if (c.ejectLabel) {
            EXPECT_EQ(c.ejectLabel, panel->GetEjectButton()->GetLabel());
        }
        if (c.ejectTip) {
            EXPECT_EQ(c.ejectTip, panel->GetEjectButton()->GetToolTipText());
        }
        if (c.rename) {
            EXPECT_EQ(L"Rename this memory card ...", panel->GetRenameButton()->GetToolTipText());
        }
        if (c.duplicate) {
            EXPECT_EQ(L"Create a duplicate of this memory card ...",
                      panel->GetDuplicateButton()->GetToolTipText());
        }
    }
}

// The menu uses one id for both meanings of a command: 2184 creates or deletes and 2187 inserts or
// ejects. The row decides the wording.
TEST_F(McdPanelTest, TheContextMenuOffersWhatTheRowAllows)
{
    WriteCard(L"a.ps2");
    WriteCard(L"u.ps2");
    Assign(0, L"a.ps2");
    Build();
    using Items = std::vector<std::pair<int, wxString>>;
    const struct {
        const char* why;
        int row;
        Items items; // id 0: the separator
    } cases[] = {
        {"a card in a port",
         0,
         {{2187, L"Eject card"},
          {2188, L"Duplicate card ..."},
          {2185, L"Rename card ..."},
          {2184, L"Delete card"},
          {0, L""},
          {2186, L"Refresh List"}}},
        {"an unused card",
         3,
         {{2187, L"Insert card ..."},
          {2188, L"Duplicate card ..."},
          {2185, L"Rename card ..."},
          {2184, L"Delete card"},
          {0, L""},
          {2186, L"Refresh List"}}},
        {"an empty port", 1, {{2184, L"Create a new card ..."}, {0, L""}, {2186, L"Refresh List"}}},
        {"no row", -1, {{2184, L"Create a new card ..."}, {0, L""}, {2186, L"Refresh List"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Another row is selected before each menu is built, so the selection checked next must
        // have been moved by BuildContextMenu. For -1 that means it was cleared.
        Select(0);
        std::unique_ptr<wxMenu> menu = panel->BuildContextMenu(c.row);
        EXPECT_EQ(c.row, panel->SelectedRow()) << "the commands act on the clicked row";
        Items items;
        for (wxMenuItem* item : menu->GetMenuItems())
            items.push_back(item->IsSeparator() ? std::make_pair(0, wxString())
                                                : std::make_pair(item->GetId(), item->GetItemLabelText()));
        EXPECT_EQ(c.items, items);
    }
}

// A drop counts only if it is exactly one folder. A file, or two folders at once, is refused and
// leaves the path as it was.
TEST_F(McdPanelTest, OneDroppedFolderBecomesTheCardFolder)
{
    Build();
    const wxString other = wxFromUtf8(folders->root) + L"/other";
    ASSERT_TRUE(wxMkdir(other));
    {
        std::ofstream(Card(L"x.ps2").utf8_str().data()) << "a file";
    }
    wxArrayString file, two, folder;
    file.Add(Card(L"x.ps2"));
    two.Add(other);
    two.Add(cards);
    folder.Add(other);
    EXPECT_FALSE(panel->DropFolder(file));
    EXPECT_FALSE(panel->DropFolder(two));
    EXPECT_EQ(wxDirName(cards).ToString(), panel->GetMcdPath().ToString());

    const wxString saved = cards;
    // WriteCard writes into the folder named by this member, so it points to the other folder for
    // one call and is then restored.
    cards = other;
    WriteCard(L"there.ps2");
    cards = saved;
    EXPECT_TRUE(panel->DropFolder(folder));
    Pump();
    EXPECT_EQ(wxDirName(other).ToString(), panel->GetMcdPath().ToString());
    EXPECT_EQ((std::vector<wxString>{L"there.ps2"}), Unused()) << "the list reads the new folder";
}

// Drags a row onto another through the drop target. A move between ports swaps their cards, a move
// to the area below empties the port, and a copy creates a new file. The last column follows a
// port without a row, whose card is listed as unused and can be dragged all the same.
TEST_F(McdPanelTest, DroppedRowsMoveSwapOrCopyCards)
{
    const struct {
        const char* why;
        // In each case row 2 is the separator and row 3 is c.ps2. Dragging the separator changes
        // nothing, although the suggested result is returned.
        int from, to; // rows; -1 the empty area below the rows
        wxDragResult suggested;
        std::vector<Answer> answers;
        wxDragResult result;
        std::vector<wxString> rows;
        const wchar_t* hiddenSlot2;
    } cases[] = {
        {"onto itself", 0, 0, wxDragMove, {}, wxDragNone, {L"a.ps2", L"b.ps2", L"|", L"c.ps2"}, L"c.ps2"},
        {"port onto port swaps",
         0,
         1,
         wxDragMove,
         {},
         wxDragMove,
         {L"b.ps2", L"a.ps2", L"|", L"c.ps2"},
         L"c.ps2"},
        {"port onto the unused area",
         0,
         -1,
         wxDragMove,
         {},
         wxDragMove,
         {L"-", L"b.ps2", L"|", L"a.ps2", L"c.ps2"},
         L"c.ps2"},
        {"a card the hidden port uses, into a port",
         3,
         0,
         wxDragMove,
         {},
         wxDragMove,
         {L"c.ps2", L"b.ps2", L"|", L"a.ps2"},
         L""},
        {"an empty row", 2, 0, wxDragMove, {}, wxDragMove, {L"a.ps2", L"b.ps2", L"|", L"c.ps2"}, L"c.ps2"},
        {"a copy onto the unused area",
         0,
         -1,
         wxDragCopy,
         {type(L"copy"), press(wxID_OK)},
         wxDragCopy,
         {L"a.ps2", L"b.ps2", L"|", L"c.ps2", L"copy.ps2"},
         L"c.ps2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from the same three files, and a copy.ps2 left in the folder would add
        // a row.
        std::remove(Card(L"copy.ps2").fn_str());
        WriteCard(L"a.ps2");
        WriteCard(L"b.ps2");
        WriteCard(L"c.ps2");
        Assign(0, L"a.ps2");
        Assign(1, L"b.ps2");
        // Dragging this card into port 0 must take it away from slot 2, or the file would be in
        // use twice once the multitap is switched on.
        Assign(2, L"c.ps2"); // behind the multitap, which is off: listed unused
        Build();
        ASSERT_EQ((std::vector<wxString>{L"a.ps2", L"b.ps2", L"|", L"c.ps2"}), Rows());
        ScriptedDialogs dialogs(c.answers);
        CardRowDropTarget* target = dynamic_cast<CardRowDropTarget*>(panel->GetListView()->GetDropTarget());
        ASSERT_TRUE(target);
        EXPECT_EQ(c.result, target->DropRow(c.from, c.to, c.suggested));
        // Only the copy asks anything: a name, then the message of success. The moves must open no
        // dialog.
        EXPECT_EQ(c.answers.size(), dialogs.Seen().size());
        Pump();
        EXPECT_EQ(c.rows, Rows());
        // The hidden slot has no row to look at, so its state is read from the configuration after
        // applying.
        panel->PublicApply();
        EXPECT_EQ(c.hiddenSlot2, uiConfig().McdSlots[2].Filename.GetFullPath())
            << "one file is never in two ports";
        delete panel;
        panel = nullptr;
    }
}

// The highlight exists only as the attributes the list returns for the targeted row. The test
// converts a point inside row 1 to the drop target's window and moves it from there.
TEST_F(McdPanelTest, ADragOverTheListHighlightsTheRowUnderThePointer)
{
    WriteCard(L"a.ps2");
    Build();
    dialog->SetSize(900, 600);
    // The rows need real positions on the screen, so the dialog has to be shown and laid out
    // before their rectangles are asked for.
    dialog->Show();
    Pump();
    MemoryCardListView* view = panel->GetListView();
    CardRowDropTarget* target = dynamic_cast<CardRowDropTarget*>(view->GetDropTarget());
    ASSERT_TRUE(target);
    wxRect row;
    ASSERT_TRUE(view->GetItemRect(1, row));
    // The drop target sits on the rows' window (the tallest child, below the column headers): its
    // points are that window's.
    wxWindow* rows = nullptr;
    for (wxWindow* child : view->GetChildren())
        if (!rows || child->GetSize().GetHeight() > rows->GetSize().GetHeight()) rows = child;
    ASSERT_TRUE(rows);
    // Starts 4 pixels inside the row and halfway down, then goes through screen coordinates,
    // because the list and its rows' window have different origins.
    const wxPoint inside =
        rows->ScreenToClient(view->ClientToScreen(row.GetPosition() + wxPoint(4, row.GetHeight() / 2)));
    // The list draws each row with the attributes it answers for it: the targeted row gets the
    // selection's colours, the others none.
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const auto highlighted = [&](int r) {
        const wxListItemAttr* attr = view->OnGetItemAttr(r);
        // Both colours are compared, since a highlighted background with the ordinary text colour
        // could be hard to read.
        return attr && attr->HasBackgroundColour() && attr->GetBackgroundColour() == highlight &&
               attr->GetTextColour() == wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    };
    for (int r = 0; r < view->GetItemCount(); ++r)
        EXPECT_FALSE(highlighted(r)) << "no row is marked before the drag: " << r;

    EXPECT_EQ(wxDragMove, target->OnEnter(inside.x, inside.y, wxDragMove)) << "the suggested result";
    EXPECT_EQ(1, view->GetTargetedItem());
    EXPECT_TRUE(highlighted(1)) << "the row under the pointer is drawn highlighted";
    EXPECT_FALSE(highlighted(2));
    // One row height further down is the middle of row 2. Entering it must clear row 1 as well as
    // mark row 2.
    EXPECT_EQ(wxDragCopy, target->OnDragOver(inside.x, inside.y + row.GetHeight(), wxDragCopy));
    EXPECT_EQ(2, view->GetTargetedItem());
    EXPECT_FALSE(highlighted(1)) << "the row left behind is drawn as before";
    EXPECT_TRUE(highlighted(2));
    // Leaving resets the target to -1, so no row stays marked after the drag has gone elsewhere.
    target->OnLeave();
    EXPECT_EQ(-1, view->GetTargetedItem());
    EXPECT_FALSE(highlighted(2));
    EXPECT_TRUE(target->OnDrop(inside.x, inside.y));
    dialog->Hide();
}

// The copy is placed in the empty port and switched on, while the source keeps its own port. No
// separate insertion is needed.
TEST_F(McdPanelTest, ACopyOntoAnEmptyPortPutsTheNewCardThere)
{
    // The fill differs from 0xFF, so a new blank card in place of a copy would fail the
    // comparison.
    WriteCard(L"a.ps2", smallestCard, false, 0x11);
    Assign(0, L"a.ps2");
    Build();
    ScriptedDialogs dialogs({type(L"copy"), press(wxID_OK)});
    CardRowDropTarget* target = dynamic_cast<CardRowDropTarget*>(panel->GetListView()->GetDropTarget());
    ASSERT_TRUE(target);
    EXPECT_EQ(wxDragCopy, target->OnDropCard(panel->GetCard(0), panel->GetCard(1), wxDragCopy));
    Pump();
    EXPECT_EQ((std::vector<wxString>{L"a.ps2", L"copy.ps2", L"|"}), Rows());
    EXPECT_TRUE(panel->GetCard(1).enabled);
    EXPECT_EQ(readFileBytes(Card(L"a.ps2")), readFileBytes(Card(L"copy.ps2")));
}

// The row number is carried as one 32-bit integer. Data of any other length must leave the
// receiver at -1, its value for no row.
TEST_F(McdPanelTest, TheDraggedRowTravelsAsFourBytesAndOtherLengthsAreRefused)
{
    CardRowDataObject dragged(5);
    ASSERT_EQ(4u, dragged.GetDataSize());
    s32 payload = 0;
    ASSERT_TRUE(dragged.GetDataHere(&payload));
    CardRowDataObject received;
    EXPECT_EQ(-1, received.Row()) << "empty";
    const u8 three[3] = {1, 0, 0};
    // Three bytes are one too few. The row is checked again afterwards, to show that nothing was
    // taken from them.
    EXPECT_FALSE(received.SetData(sizeof(three), three));
    EXPECT_EQ(-1, received.Row());
    EXPECT_TRUE(received.SetData(sizeof(payload), &payload));
    EXPECT_EQ(5, received.Row());
    EXPECT_EQ(20, received.GetFormat().GetType()) << "the private format";
}

// Apply stores each column's width under a key that ends in the column's title, so a changed title
// would lose the saved width.
TEST_F(McdPanelTest, ApplyKeepsTheColumnWidthsThatANewPanelReadsBack)
{
    const std::string ini = folders->root + "/ui.ini";
    // Gives the test its own settings file. The second panel below reads the widths from the same
    // one.
    folders->UseUiIni(ini);
    Build();
    panel->GetListView()->SetColumnWidth(1, 211);
    const int port = panel->GetListView()->GetColumnWidth(0);
    panel->PublicApply();
    long stored = 0;
    EXPECT_TRUE(
        wxConfigBase::Get(false)->Read(L"/MemoryCardListPanel/ColumnWidth_Card (file) name", &stored));
    EXPECT_EQ(211, stored);
    EXPECT_TRUE(wxConfigBase::Get(false)->Read(L"/MemoryCardListPanel/ColumnWidth_PS2 Port", &stored));
    // Column 0 was not resized, and the width it had before Apply is stored just the same.
    EXPECT_EQ(port, stored) << "the width it showed";
    EXPECT_LE(154, stored) << "the default width, or wider for the port labels";
    // Deleted before the second Build, so the 211 can only come from the stored settings.
    delete panel;
    Build();
    EXPECT_EQ(211, panel->GetListView()->GetColumnWidth(1));
}

// The card component's opens and closes while the machine runs, each with whether the two watched
// files existed at that moment.
namespace cardSpy
{
// Guards the two variables below. The component may call from the machine's thread while the test
// reads the list.
std::mutex lock;
std::vector<std::string> seen;
// Set before each operation to the files it affects. Where just one file matters, both entries
// name it.
wxString watched[2];

void onCall(const char* entry)
{
    // Other calls into the component, such as reads, are not of interest here and would make the
    // sequence depend on timing.
    if (std::strcmp(entry, "McdOpen") != 0 && std::strcmp(entry, "McdClose") != 0) return;
    std::lock_guard<std::mutex> hold(lock);
    // Records for example "McdClose 10": at the close the first watched file existed and the
    // second did not.
    seen.push_back(std::string(entry) + " " + (exists(watched[0]) ? "1" : "0") +
                   (exists(watched[1]) ? "1" : "0"));
}
} // namespace cardSpy

// Runs the panel next to a running machine, with a recording card component in place of the real
// one.
class McdHoldTest : public AppCoreTest
{
protected:
    void TearDown() override
    {
        // Removed first, so that nothing is recorded while the dialog and the machine are being
        // taken down.
        RecordingMcd::onCall = nullptr;
        // Deletes the panel with it. If the test stopped before creating the dialog, the pointer
        // is null and the delete does nothing.
        delete dialog;
        AppCoreTest::TearDown();
    }
    BaseApplicableDialog* dialog = nullptr;
};

// Each operation must close the cards, change the files and only then open them again. The files'
// existence at both calls proves the order: for a rename the old name is still there at the close,
// and just the new one at the open.
TEST_F(McdHoldTest, CardFilesChangeOnlyBetweenTheComponentsCloseAndItsNextOpen)
{
    const wxString cards = wxFromUtf8(settings.root) + L"/cards";
    ASSERT_TRUE(wxMkdir(cards));
    const auto card = [&](const wchar_t* name) { return cards + L"/" + name; };
    {
        std::ofstream out(card(L"a.ps2").utf8_str().data(), std::ios::binary);
        out << std::string(smallestCard, '\xFF');
    }
    UiConfig& config = uiConfig();
    config.Folders.UseDefaultMemoryCards = false;
    config.Folders.MemoryCards = wxDirName(cards);
    // Slots other than 0 are emptied, so a.ps2 is the only card the component is given.
    for (McdSlotOptions& slot : config.McdSlots)
        slot = McdSlotOptions();
    config.McdSlots[0] = McdSlotOptions{wxFileName(L"a.ps2"), true};
    dialog = new BaseApplicableDialog(nullptr, L"Settings");
    MemoryCardListPanel* panel = new MemoryCardListPanel(dialog);
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    ASSERT_TRUE(panel->GetCard(0).present);

    ResumeAndRun(1);
    // Installed after the machine runs, so the opens of its start do not enter the lists compared
    // below.
    RecordingMcd::onCall = cardSpy::onCall;
    // The cases build on each other and must keep their order: a becomes b, b is copied to c, c is
    // deleted, and d is created.
    const struct {
        const char* why;
        const wchar_t* watched[2];
        std::vector<Answer> answers;
        std::function<void()> operation;
        std::vector<std::string> seen;
    } cases[] = {
        {"rename",
         {L"a.ps2", L"b.ps2"},
         {type(L"b")},
         [&] { panel->RenameCard(panel->GetCard(0)); },
         {"McdClose 10", "McdOpen 01"}},
        {"duplicate",
         {L"b.ps2", L"c.ps2"},
         {type(L"c"), press(wxID_OK)},
         [&] {
             MemoryCardListEntry destination;
             panel->DuplicateCard(panel->GetCard(0), destination);
         },
         {"McdClose 10", "McdOpen 11"}},
        {"delete",
         {L"c.ps2", L"c.ps2"},
         {},
         [&] { panel->DeleteCard(panel->GetCard(3)); },
         {"McdClose 11", "McdOpen 00"}},
        {"create",
         {L"d.ps2", L"d.ps2"},
         {createNamed(L"d")},
         [&] { panel->CreateCard(panel->GetCard(-1)); },
         {"McdClose 00", "McdOpen 11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        {
            // Held while the list and the watched names change, as the machine is running and
            // could call at any moment.
            std::lock_guard<std::mutex> hold(cardSpy::lock);
            cardSpy::seen.clear();
            cardSpy::watched[0] = card(c.watched[0]);
            cardSpy::watched[1] = card(c.watched[1]);
        }
        ScriptedDialogs dialogs(c.answers);
        c.operation();
        EXPECT_EQ(c.answers.size(), dialogs.Seen().size());
        // The reopening happens after the operation has returned. The test lets the queued work
        // finish, waits until the machine runs again, and handles events until both calls have
        // been recorded.
        DrainExecutor();
        WaitForState(VmThreadState::Running);
        pumpEventsUntil([] {
            std::lock_guard<std::mutex> hold(cardSpy::lock);
            return cardSpy::seen.size() >= 2;
        });
        std::lock_guard<std::mutex> hold(cardSpy::lock);
        EXPECT_EQ(c.seen, cardSpy::seen);
    }
    // Read after all four cases, so the later copy, deletion and creation must not have disturbed
    // the port either.
    EXPECT_EQ(L"b.ps2", uiConfig().McdSlots[0].Filename.GetFullPath())
        << "the renamed card stays in its port";
    EXPECT_TRUE(uiConfig().McdSlots[0].Enabled);
}

} // namespace
