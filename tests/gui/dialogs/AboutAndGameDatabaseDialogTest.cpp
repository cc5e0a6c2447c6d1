// The about box and the dialog around the game-database editor: what they show, how the about box
// closes, and the busy pointer while the editor waits for its database.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/imagpng.h>
#include <wx/statbmp.h>

#include "../panels/PanelTestSupport.h"
#include "Utilities/BusyCursor.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/AboutBoxDialog.h"
#include "gui/dialogs/GameDatabaseDialog.h"
#include "gui/dialogs/McdConfigDialog.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/panels/GameDatabasePanel.h"

namespace
{

// Searches the whole tree below the parent, depth first, so a control nested in panels is found
// too. The parent itself is not tested, and the result is empty when nothing matches.
std::vector<wxWindow*> named(wxWindow* parent, const wxString& name)
{
    std::vector<wxWindow*> found;
    for (wxWindow* child : parent->GetChildren()) {
        if (child->GetName() == name) found.push_back(child);
        const std::vector<wxWindow*> below = named(child, name);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

class AboutAndDatabaseDialogTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
    }
    // The opener is a global that the tests replace, so the application's own is put back for
    // whatever runs next.
    void TearDown() override { gameDbEditorOpen = openAppGameDb; }
    // Held by pointer so that the folders are made in SetUp, after the base fixture's own, and not
    // together with the fixture object.
    std::unique_ptr<TempSettingsFolders> folders;
};

TEST_F(AboutAndDatabaseDialogTest, TheAboutBoxShowsTheNameTheLinksAndTheLogo)
{
    AboutBoxDialog about;
    EXPECT_EQ(L"About LUDRA", about.GetTitle());
    EXPECT_EQ(L"AboutBox", about.DialogName());
    EXPECT_TRUE(about.HasFlag(wxRESIZE_BORDER));
    EXPECT_GE(about.GetMinSize().GetWidth(), 460);
    EXPECT_GE(about.GetMinSize().GetHeight(), 400) << "the credits are short";
    const std::vector<wxWindow*> links = named(&about, L"hyperlink");
    ASSERT_EQ(2u, links.size());
    for (wxWindow* link : links)
        EXPECT_TRUE(dynamic_cast<wxHyperlinkCtrl*>(link)->GetURL().StartsWith(L"https://"));
    const std::vector<wxWindow*> bitmaps = named(&about, L"staticBitmap");
    ASSERT_EQ(1u, bitmaps.size());
    EXPECT_EQ(about.GetLogo(), bitmaps[0]);
    // The logo drawn as gui/images/BackgroundLogo.png is: 380 x 180.
    EXPECT_EQ(wxSize(380, 180), about.GetLogo()->GetBitmap().GetSize());
    EXPECT_TRUE(about.GetLogo()->HasFlag(wxBORDER_SUNKEN));
    EXPECT_EQ(L"I've seen enough", about.FindWindow(wxID_OK)->GetLabel());

    // Its one button closes it.
    int answered = 0;
    {
        // Runs inside the modal loop and clicks the real button. The responder itself returns
        // wxID_CANCEL, so the wxID_OK that the modal run yields can only come from the click.
        RecordingResponder responder(
            [&](wxDialog& dialog, size_t) {
                wxWindow* button = dialog.FindWindow(wxID_OK);
                wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
                click.SetEventObject(button);
                button->ProcessWindowEvent(click);
                // Stays 0 if the dialog is still modal after the click, which makes the check
                // after the block fail.
                answered = dialog.IsModal() ? 0 : 1;
                return int(wxID_CANCEL);
            },
            ScopedModalResponder::InsideModalLoop);
        EXPECT_EQ(wxID_OK, runModalDialog(about));
    }
    EXPECT_EQ(1, answered) << "the modal run ended with the click";
}

// A theme with a logo of a few pixels and a small desktop font leave less than 400 pixels of
// content: the box is kept 400 high all the same.
TEST_F(AboutAndDatabaseDialogTest, TheAboutBoxIsNeverLessThan400High)
{
    // Shrinks the desktop font for the length of the test. It is declared before the theme and the
    // dialog, so it is destroyed last, when neither uses the small font any more.
    struct DesktopFont {
        gchar* before = nullptr;
        DesktopFont()
        {
            g_object_get(gtk_settings_get_default(), "gtk-font-name", &before, nullptr);
            g_object_set(gtk_settings_get_default(), "gtk-font-name", "Sans 3", nullptr);
        }
        ~DesktopFont()
        {
            g_object_set(gtk_settings_get_default(), "gtk-font-name", before, nullptr);
            // g_object_get returned a copy of the string that the caller owns.
            g_free(before);
        }
    } small;
    // Saving a PNG needs its handler. It is added only if absent, as another test in the process
    // may have registered it, and wxImage takes ownership of it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const wxString root = wxFromUtf8(folders->root);
    ASSERT_TRUE(wxFileName::Mkdir(root + L"/themes/Tiny", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxImage(4, 4).SaveFile(root + L"/themes/Tiny/BackgroundLogo.png", wxBITMAP_TYPE_PNG));
    // Switches to the tiny theme and back again. The cached images are dropped both times;
    // otherwise the box would show a logo loaded earlier, and later tests would get the 4 x 4 one.
    struct Theme {
        Theme(const wxString& folder, const wxString& name)
        {
            programFolderOverride = wxDirName(folder);
            uiConfig().DeskTheme = name;
            ludraApp().GetResources().images.reset();
        }
        ~Theme()
        {
            uiConfig().DeskTheme = L"default";
            ludraApp().GetResources().images.reset();
            programFolderOverride = wxDirName();
        }
    } tiny(root, L"Tiny");
    AboutBoxDialog about;
    // These two lines check the premise: the theme took effect, and the content by itself needs
    // less than 400 pixels. Without them the test could pass on a box that was tall enough anyway.
    ASSERT_EQ(wxSize(4, 4), about.GetLogo()->GetBitmap().GetSize());
    ASSERT_LT(about.GetSizer()->CalcMin().GetHeight(), 400) << "the content alone is shorter";
    EXPECT_EQ(400, about.GetMinSize().GetHeight());
    about.Fit();
    EXPECT_GE(about.GetSize().GetHeight(), 400);
}

// What the busy pointer was while the editor asked for its database.
int depthWhileOpening = -1;
// Stands in for the opener: it notes how deep the busy pointer is nested at that moment and
// returns no database, so the editor is built without one.
GameDbTextFile* recordDepth()
{
    depthWhileOpening = busyCursorDepth();
    return nullptr;
}
// Notes the depth before throwing, so the test can tell that the pointer was busy when the opening
// failed.
GameDbTextFile* failToOpen()
{
    depthWhileOpening = busyCursorDepth();
    throw Exception::RuntimeError().SetDiagnosticText(L"no database");
}

TEST_F(AboutAndDatabaseDialogTest, TheDatabaseDialogIsBusyOnlyWhileTheEditorIsBuilt)
{
    // The depth is compared with this starting value and not with zero, so the test does not
    // depend on the pointer being idle beforehand.
    const int before = busyCursorDepth();
    gameDbEditorOpen = recordDepth;
    GameDatabaseDialog* dialog = new GameDatabaseDialog(nullptr);
    EXPECT_GT(depthWhileOpening, before);
    EXPECT_EQ(before, busyCursorDepth());
    EXPECT_EQ(L"Game database - LUDRA", dialog->GetTitle());
    EXPECT_EQ(L"GameDatabase", dialog->DialogName());
    // Compares addresses: the dialog has to refer to the setting itself, so that a change of page
    // reaches the configuration and not a copy.
    EXPECT_EQ(&uiConfig().GameDatabaseTabName, &dialog->LastPageNameRef());
    EXPECT_GE(dialog->GetMinSize().GetWidth(), 580);
    for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY})
        EXPECT_TRUE(dialog->FindWindow(id)) << id;
    EXPECT_FALSE(dialog->FindWindow(wxID_APPLY)->IsEnabled());
    EXPECT_EQ(nullptr, dialog->GetListbook());
    dialog->Destroy();

    // Back to -1, which is never greater than the starting depth, so the check below fails if the
    // opener is not called a second time.
    depthWhileOpening = -1;
    gameDbEditorOpen = failToOpen;
    // The exception leaves the constructor, so no dialog exists to destroy; the language releases
    // the memory and the parts already built.
    EXPECT_THROW(new GameDatabaseDialog(nullptr), Exception::RuntimeError);
    EXPECT_GT(depthWhileOpening, before);
    EXPECT_EQ(before, busyCursorDepth()) << "given back when the editor fails";
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
}

TEST_F(AboutAndDatabaseDialogTest, TheOpenersShowEachOnceByItsName)
{
    // The game-database dialog is among those opened, and this lets it appear without a real
    // database.
    gameDbEditorOpen = recordDepth;
    const struct {
        const wchar_t* name;
        bool (*isIt)(wxWindow*);
    } rows[] = {
        {L"McdConfig", [](wxWindow* w) { return dynamic_cast<McdConfigDialog*>(w) != nullptr; }},
        {L"GameDatabase", [](wxWindow* w) { return dynamic_cast<GameDatabaseDialog*>(w) != nullptr; }},
        {L"AboutBox", [](wxWindow* w) { return dynamic_cast<AboutBoxDialog*>(w) != nullptr; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(wxString(r.name).utf8_str().data());
        wxWindow* shown = showNamedDialog(r.name, nullptr);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(r.isIt(shown));
        EXPECT_TRUE(shown->IsShown());
        EXPECT_EQ(L"Dialog:" + wxString(r.name), shown->GetName());
        // The second call returns the same window, found again while it is open, and does not
        // build another.
        EXPECT_EQ(shown, showNamedDialog(r.name, nullptr)) << "one instance";
        // Destruction may be deferred, so the pending events are run before the next dialog is
        // opened.
        shown->Destroy();
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    }
}

} // namespace
