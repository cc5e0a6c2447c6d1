// The dialog and panel helpers on real widgets: style flags, sizer arithmetic, the remembered
// rectangle in the UI ini, the results of the standard buttons, the screen helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/frame.h>

#include "../GuiTestApp.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/ModalResponder.h"

namespace
{

// A dialog whose settings name the test chooses. While the base constructor runs, m_name is not
// yet built and a virtual call does not reach this override, so the base can use the name only
// once the object is complete.
class NamedDialog : public wxDialogWithHelpers
{
public:
    NamedDialog(wxWindow* parent, const wxString& name, const DialogStyleFlags& flags)
        : wxDialogWithHelpers(parent, L"Named", flags), m_name(name)
    {
    }
    wxString DialogName() const override { return m_name; }

private:
    wxString m_name;
};

// This and the next function go into the dialogIsIconized hook, so a test can choose the minimised
// state without needing a window manager to minimise anything.
bool neverIconized(const wxTopLevelWindow&)
{
    return false;
}
bool alwaysIconized(const wxTopLevelWindow&)
{
    return true;
}

// Each test works on its own ini file in a temporary folder, installed as the global
// configuration, so positions saved by one test cannot reach another.
class DialogHelpers : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place. The root is taken
        // from it only afterwards.
        char pattern[] = "/tmp/ludra-dialogs-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        iniPath = root + "/ui.ini";
        config = new wxFileConfig(wxEmptyString, wxEmptyString, wxString::FromUTF8(iniPath.c_str()),
                                  wxEmptyString, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
        // With this on, reading a missing key with a default value writes that default into the
        // file. A helper that reads carelessly would thus leave entries behind, which the tests
        // below look for.
        config->SetRecordDefaults(true);
        // Set returns the configuration that was installed before, and the caller has to delete
        // it. From here on the global slot owns the new one.
        delete wxConfigBase::Set(config);
        dialogIsIconized = neverIconized;
    }
    void TearDown() override
    {
        // Destroying the configuration writes out what is still unsaved, so this comes before the
        // folder is removed. The config pointer is dangling afterwards.
        delete wxConfigBase::Set(nullptr);
        // The hook is global and would otherwise keep the last answer chosen by a test.
        dialogIsIconized = neverIconized;
        std::system(("rm -rf " + root).c_str());
    }

    std::string IniText()
    {
        // wxFileConfig keeps changes in memory until it is flushed, so without this the file would
        // lag behind. If nothing was ever written, the text is empty.
        config->Flush();
        std::ifstream in(iniPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
    std::string iniPath;
    // Borrowed: the global configuration slot owns the object.
    wxFileConfig* config = nullptr;
};

TEST_F(DialogHelpers, StyleFlagsGiveTheirBitsAndSizer)
{
    // The three defaults are switched off so that each row shows the bit of one flag alone. The
    // object is const and each call returns a changed copy, so the rows do not add up.
    const DialogStyleFlags none = DialogStyleFlags().Caption(false).SystemMenu(false).CloseBox(false);
    struct Case {
        const char* what;
        DialogStyleFlags flags;
        long style;
    };
    // The defaults are the sum of three later rows: 0x20000000 for the caption, 0x800 for the
    // system menu and 0x1000 for the close box make 0x20001800.
    const Case cases[] = {
        {"defaults: caption, system menu, close box", DialogStyleFlags(), 0x20001800},
        {"resizable", none.Resize(), 0x40},
        {"caption", none.Caption(), 0x20000000},
        {"minimise box", none.MinimizeBox(), 0x400},
        {"maximise box", none.MaximizeBox(), 0x200},
        {"system menu", none.SystemMenu(), 0x800},
        {"close box", none.CloseBox(), 0x1000},
        {"context help has no style bit", none.ContextHelp(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.style, c.flags.GetWxWindowFlags()) << c.what;

    wxDialogWithHelpers plain(nullptr, L"plain");
    ASSERT_NE(nullptr, plain.GetSizer());
    EXPECT_EQ(wxVERTICAL, static_cast<wxBoxSizer*>(plain.GetSizer())->GetOrientation());
    EXPECT_EQ(1u, plain.GetSizer()->GetItemCount()) << "the 4 x 4 spacer";

    wxDialogWithHelpers minimisable(nullptr, L"min", DialogStyleFlags().MinimizeBox());
    EXPECT_EQ(0, minimisable.GetExtraStyle() & wxTOPLEVEL_EX_DIALOG);

    wxDialogWithHelpers bare(nullptr, L"bare", DialogStyleFlags().NoSizer());
    EXPECT_EQ(nullptr, bare.GetSizer());
    bare += 10;
    // The button is a child of the dialog, which deletes it, even though no sizer takes it in.
    bare += new wxButton(&bare, wxID_ANY);
    EXPECT_EQ(nullptr, bare.GetSizer()) << "appending to a window without a sizer adds nothing";
}

TEST_F(DialogHelpers, AlignmentsAndPresets)
{
    struct Case {
        int flags;
        SizerAlignment align;
        int result;
    };
    // Left, right, top and bottom replace the alignment bits and keep the border bits: 0x9F0
    // aligned right becomes 0x2F0. Middle and centre add one bit to what is there: 0x2F0 becomes
    // 0xAF0 or 0x3F0, and 0x9F0, which has both bits, stays as it is.
    const Case cases[] = {
        {0x9F0, Align_Right, 0x2F0},  {0x9F0, Align_Bottom, 0x4F0}, {0x9F0, Align_Left, 0x0F0},
        {0x9F0, Align_Top, 0x0F0},    {0x2F0, Align_Middle, 0xAF0}, {0x2F0, Align_Centre, 0x3F0},
        {0x2F0, Align_Right, 0x2F0},  {0x2F0, Align_Bottom, 0x4F0}, {0x2F0, Align_Left, 0x0F0},
        {0x9F0, Align_Middle, 0x9F0}, {0x9F0, Align_Centre, 0x9F0}, {0x2F0, Align_Top, 0x0F0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, sizerAlign(c.flags, c.align)) << std::hex << c.flags << " " << c.align;

    struct Preset {
        const char* what;
        SizerPreset preset;
        int proportion, flags, border;
    };
    // The last rows call presets that take arguments. Expanded(2, 0x10, 5) adds the expand bit
    // 0x2000 to the given flags, which makes 0x2010, and passes the proportion and border through.
    const Preset presets[] = {
        {"StdBorder", SizerPresets::StdBorder, 0, 0xF0, 4},
        {"StdRightButton", SizerPresets::StdRightButton, 0, 0x2F0, 4},
        {"SubGroup", SizerPresets::SubGroup, 0, 0x20B0, 2},
        {"StdExpand", SizerPresets::StdExpand, 0, 0x20F0, 4},
        {"StdCentre", SizerPresets::StdCentre, 0, 0x9F0, 10},
        {"BottomBorder", SizerPresets::BottomBorder(6), 0, 0x80, 6},
        {"LeftBorder", SizerPresets::LeftBorder(7), 0, 0x10, 7},
        {"Border", SizerPresets::Border(0x30, 3), 0, 0x30, 3},
        {"Expanded", SizerPresets::Expanded(2, 0x10, 5), 2, 0x2010, 5},
    };
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(p.proportion, p.preset.proportion);
        EXPECT_EQ(p.flags, p.preset.flags);
        EXPECT_EQ(p.border, p.preset.border);
    }
}

TEST_F(DialogHelpers, ARectangleIsSavedOnlyWhenItChanged)
{
    struct Case {
        const char* what;
        bool resizable;
        bool move;
        bool iconized;
        bool writesPos;
        bool writesSize;
    };
    const Case cases[] = {
        {"unchanged", true, false, false, false, false},
        {"moved and resizable", true, true, false, true, true},
        {"moved, not resizable", false, true, false, true, false},
        {"minimised", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entries left by the previous row would otherwise satisfy or spoil the searches below.
        config->DeleteAll();
        dialogIsIconized = c.iconized ? alwaysIconized : neverIconized;
        DialogStyleFlags flags;
        NamedDialog* dialog = new NamedDialog(nullptr, L"Probe", flags.Resize(c.resizable));
        dialog->Show();
        EXPECT_EQ(std::string::npos, IniText().find("Probe")) << "reading creates no key";
        // Done after Show, so the new rectangle differs from the one the dialog had when it
        // appeared.
        if (c.move) dialog->SetSize(31, 42, 350, 250);
        // Destroy only queues a top-level window for deletion. The text is read straight
        // afterwards, so the rectangle has to be saved within this call and not in the destructor.
        dialog->Destroy();
        // Any entry at all counts: an unchanged dialog writes none, not only none of these values.
        const std::string text = IniText();
        EXPECT_EQ(c.writesPos, text.find("Probe_Pos=") != std::string::npos) << text;
        EXPECT_EQ(c.writesSize, text.find("Probe_Size=") != std::string::npos) << text;
        // Position and size are each stored as two numbers with a comma: the SetSize above gives
        // 31,42 and 350,250.
        if (c.writesPos) EXPECT_NE(std::string::npos, text.find("Probe_Pos=31,42")) << text;
        if (c.writesSize) EXPECT_NE(std::string::npos, text.find("Probe_Size=350,250")) << text;
    }
}

TEST_F(DialogHelpers, ADialogWithoutANameNeverTouchesTheSettings)
{
    // This is the key an empty name would lead to, as "Probe" leads to "Probe_Pos". The planted
    // value would show if the dialog read it.
    config->Write(L"/DialogPositions/_Pos", L"5,5");
    wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"unnamed", DialogStyleFlags().Resize());
    dialog->Show();
    EXPECT_NE(wxPoint(5, 5), dialog->GetPosition());
    dialog->SetSize(31, 42, 350, 250);
    dialog->Destroy();
    // GetNumberOfEntries counts the current group only, so the path has to point there. The one
    // entry expected is the planted one.
    config->SetPath(L"/DialogPositions");
    EXPECT_EQ(1u, config->GetNumberOfEntries()) << "nothing written";
    config->SetPath(L"/");
}

TEST_F(DialogHelpers, ASavedRectangleIsRestored)
{
    config->Write(L"/DialogPositions/Probe_Pos", L"55,66");
    config->Write(L"/DialogPositions/Probe_Size", L"420,310");
    DialogStyleFlags flags;
    NamedDialog* resizable = new NamedDialog(nullptr, L"Probe", flags.Resize());
    resizable->RestorePosition();
    EXPECT_EQ(wxPoint(55, 66), resizable->GetPosition());
    EXPECT_EQ(wxSize(420, 310), resizable->GetSize());
    resizable->Destroy();

    // The flags are still the defaults here, since Resize above returned a copy, so this dialog
    // cannot be resized.
    NamedDialog* fixed = new NamedDialog(nullptr, L"Probe", flags);
    fixed->RestorePosition();
    EXPECT_NE(wxSize(420, 310), fixed->GetSize()) << "a dialog that cannot resize never reads its size";
    fixed->Destroy();
}

TEST_F(DialogHelpers, WithoutASavedPositionADialogCentresOnItsParentOrTheScreen)
{
    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, L"parent", wxPoint(0, 0), wxSize(1000, 600));
    struct Case {
        const char* what;
        wxSize size;
        bool onParent;
    };
    // The first dialog is smaller than its parent both ways. The second is narrower but leaves no
    // room in height, and that alone sends it to the middle of the screen.
    const Case cases[] = {
        {"a small dialog over a wide parent", wxSize(300, 200), true},
        {"a wide dialog as tall as its parent", wxSize(700, 600), false},
    };
    const wxRect screen = guiScreenRect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxDialogWithHelpers dialog(parent, L"centred", DialogStyleFlags().NoSizer());
        dialog.SetSize(c.size);
        dialog.SmartCentre();
        const wxRect area = c.onParent ? parent->GetRect() : screen;
        // For the small dialog over a parent at 0,0 of 1000 x 600 this gives (1000 - 300) / 2 =
        // 350 and (600 - 200) / 2 = 200. The checks allow one pixel for the rounding of halves.
        const wxPoint expected(area.x + (area.width - c.size.x) / 2, area.y + (area.height - c.size.y) / 2);
        EXPECT_NEAR(expected.x, dialog.GetPosition().x, 1);
        EXPECT_NEAR(expected.y, dialog.GetPosition().y, 1);
    }
    parent->Destroy();
}

TEST_F(DialogHelpers, TheButtonsEndTheModalLoopWithTheirIds)
{
    struct Case {
        const char* what;
        std::function<void(wxDialog&)> press;
        int result;
    };
    // Builds a function that presses the button with the given id. The event goes straight to the
    // dialog's handler, so the id and the event object are what tell the buttons apart.
    auto click = [](int id) {
        return [id](wxDialog& dialog) {
            wxCommandEvent event(wxEVT_BUTTON, id);
            event.SetEventObject(dialog.FindWindow(id));
            dialog.GetEventHandler()->ProcessEvent(event);
        };
    };
    const Case cases[] = {
        {"OK", click(wxID_OK), wxID_OK},
        {"Cancel", click(wxID_CANCEL), wxID_CANCEL},
        {"the close box", [](wxDialog& dialog) { dialog.Close(); }, wxID_CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"buttons");
        dialog->AddOkCancel();
        // The dialog's own handlers end the loop; the responder only presses.
        ScopedModalResponder responder(
            [&c](wxDialog& shown) {
                c.press(shown);
                return 0;
            },
            ScopedModalResponder::InsideModalLoop);
        EXPECT_EQ(c.result, runModalDialog(*dialog));
        dialog->Destroy();
    }
}

TEST_F(DialogHelpers, AModelessDialogDestroysItselfWhenClosed)
{
    // The 0 stands for closing the window without a button.
    for (int id : {int(wxID_OK), int(wxID_CANCEL), 0}) {
        SCOPED_TRACE(id);
        wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"modeless");
        dialog->AddOkCancel();
        dialog->Show();
        if (id) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(dialog->FindWindow(id));
            dialog->GetEventHandler()->ProcessEvent(click);
        } else {
            dialog->Close();
        }
        // The object is still alive at this point and only waits on the pending list, so the
        // pointer may be used.
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(dialog));
        // Idle processing deletes the waiting objects, so the dialog pointer must not be used
        // after this.
        wxTheApp->ProcessIdle();
    }
}

TEST_F(DialogHelpers, TheButtonRowHasApplyAndTheExtraSizerOnTheLeft)
{
    wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"row");
    dialog->AddOkCancel(nullptr, true);
    for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY})
        EXPECT_NE(nullptr, dialog->FindWindow(id)) << id;
    ASSERT_NE(nullptr, dialog->GetExtraButtonSizer());
    // Item 0 is the spacer that the constructor puts in, so the button row is item 1.
    wxSizerItem* row = dialog->GetSizer()->GetItem(1);
    ASSERT_TRUE(row && row->IsSizer());
    EXPECT_EQ(0x20F0, row->GetFlag());
    EXPECT_EQ(4, row->GetBorder());
    wxFlexGridSizer* grid = dynamic_cast<wxFlexGridSizer*>(row->GetSizer());
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(2, grid->GetCols());
    // The cast picks the overload that takes an index. A plain 0 could also mean a null window or
    // sizer pointer.
    EXPECT_EQ(dialog->GetExtraButtonSizer(), grid->GetItem(size_t(0))->GetSizer())
        << "the extra sizer comes first";
    dialog->Destroy();
}

TEST_F(DialogHelpers, MinimumWidthRaisesTheSizerAndKeepsItsHeight)
{
    wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"min", DialogStyleFlags().NoSizer());
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // A fixed spacer gives the sizer a known minimum of 300 x 200, so the call below has to raise
    // 300 to 460 and leave 200 alone.
    sizer->Add(300, 200);
    dialog->SetSizer(sizer);
    dialog->SetMinWidth(460);
    EXPECT_EQ(wxSize(460, 200), sizer->GetMinSize());
    EXPECT_EQ(460, dialog->GetMinSize().x);
    dialog->Destroy();
}

TEST_F(DialogHelpers, ScreenHelpers)
{
    const wxRect screen = guiScreenRect();
    EXPECT_EQ(0, screen.x);
    EXPECT_EQ(0, screen.y);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"strip", wxPoint(0, 0), wxSize(200, 100));
    // The real width is read back, since the limits below depend on it and the window may not get
    // exactly what it asked for.
    const int w = frame->GetSize().x;
    struct Case {
        wxPoint pos;
        bool valid;
    };
    // The full width must fit on the screen, but only 32 pixels of the height. With a 1024 x 768
    // screen and a 200 wide frame, 824,736 is the last valid corner, while 825,0 and 0,737 are
    // refused.
    const Case cases[] = {
        {{0, 0}, true},
        {{screen.width - w, screen.height - 32}, true},
        {{-1, 0}, false},
        {{0, -1}, false},
        {{screen.width - w + 1, 0}, false},
        {{0, screen.height - 31}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, guiIsValidWindowPosition(*frame, c.pos)) << c.pos.x << "," << c.pos.y;
    EXPECT_EQ(0, guiCharHeight(nullptr));
    EXPECT_GT(guiCharHeight(frame), 1);
    frame->Destroy();

    // Creation by class name works only while the class stays registered with the wxWidgets type
    // information and has a default constructor.
    std::unique_ptr<wxObject> dialog(wxCreateDynamicObject(L"wxDialogWithHelpers"));
    EXPECT_NE(nullptr, dynamic_cast<wxDialogWithHelpers*>(dialog.get()));
    std::unique_ptr<wxObject> panel(wxCreateDynamicObject(L"wxPanelWithHelpers"));
    EXPECT_NE(nullptr, dynamic_cast<wxPanelWithHelpers*>(panel.get()));
}

TEST_F(DialogHelpers, ANamedDialogIsFoundByNameOnceTheEventLoopRan)
{
    NamedDialog* dialog = new NamedDialog(nullptr, L"Finder", DialogStyleFlags());
    EXPECT_EQ(L"dialog", dialog->GetName());
    // The name comes from DialogName, which the base constructor cannot reach in the derived
    // class. The renaming waits in the event queue, and until it has run the dialog has the
    // standard name and a search for "Dialog:Finder" cannot find it.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(L"Dialog:Finder", dialog->GetName());
    EXPECT_EQ(dialog, wxWindow::FindWindowByName(L"Dialog:Finder"));
    dialog->Destroy();
}

} // namespace
