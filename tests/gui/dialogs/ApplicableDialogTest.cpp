// The applicable dialogs' own parts on a real display: the dialog-created hook, a list-book
// dialog without pages, the page icons' spacing, and the camera button with the picture it saves
// through the responder's file chooser (checked by file(1)), which harms no old file on failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/tooltip.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/ModalResponder.h"

namespace
{

// Lowercases the application's name and turns the page's slash into a dash: "EE/IOP" ends up as
// "EE-IOP", because a slash in a file name would be read as a folder separator. Spaces in the
// page's name stay, and an empty page drops its underscore too.
TEST(DialogScreenshot, TheSuggestedName)
{
    const struct {
        const wchar_t* app;
        const wchar_t* dialog;
        const wchar_t* page;
        const wchar_t* name;
    } cases[] = {
        {L"LUDRA", L"CoreSettings", L"EE/IOP", L"ludra_CoreSettings_EE-IOP.png"},
        {L"ludra", L"CoreSettings", L"GS Window", L"ludra_CoreSettings_GS Window.png"},
        // Without a list book the dialog's name ends the name.
        {L"LUDRA", L"McdConfig", L"", L"ludra_McdConfig.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, dialogScreenshotName(c.app, c.dialog, c.page));
}

TEST(DialogScreenshot, IconSpacing)
{
    const struct {
        int width;
        size_t pages;
        int iconSize;
        unsigned horizontal, vertical;
    } cases[] = {
        {580, 6, 32, 92, 64},  // 580 / 6 = 96, less 4
        {600, 3, 48, 196, 80}, // 600 / 3 = 200, less 4
    };
    // The width is divided by the page count in whole numbers before the 4 is taken off, and the
    // vertical spacing is the icon size plus 32, so 48 gives 80.
    for (const auto& c : cases) {
        IconSpacing spacing{0, 0};
        ASSERT_TRUE(listbookIconSpacing(c.width, c.pages, c.iconSize, spacing));
        EXPECT_EQ(c.horizontal, spacing.horizontal);
        EXPECT_EQ(c.vertical, spacing.vertical);
    }
    // Filled with 7 beforehand, so a function that wrote zeros before returning false would be
    // noticed.
    IconSpacing untouched{7, 7};
    EXPECT_FALSE(listbookIconSpacing(580, 0, 32, untouched)) << "no pages, nothing to set";
    EXPECT_EQ(7u, untouched.horizontal);
}

class CountingDialog : public BaseApplicableDialog
{
public:
    CountingDialog() : BaseApplicableDialog(nullptr, L"Counting") {}
    // A virtual call made in the base constructor would not reach this override, so the hook has
    // to arrive later, through an event. The counter shows both a missing and a repeated call.
    void OnDialogCreated() override { ++created; }
    int created = 0;
};

class Page : public ApplicablePanel
{
public:
    explicit Page(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
    {
        *this += new wxCheckBox(this, wxID_ANY, L"check");
    }
    void Apply() override {}
    void OnSettingsApplied() override {}
};

// A settings dialog with the given pages (none: an empty list book; null: no list book at all).
class SettingsDialog : public ListbookConfigDialog
{
public:
    // The pointer carries three cases: null takes the branch without a list book, an empty vector
    // skips the loop and leaves a list book without pages, and a filled one adds a page per label.
    SettingsDialog(const wxString& name, const std::vector<const wxChar*>* labels)
        : ListbookConfigDialog(nullptr, L"Settings", 300), m_name(name)
    {
        if (labels) {
            // The pages are added between creating the list book and laying it out together with
            // the buttons, so this order has to stay.
            CreateListbook(ludraApp().GetImages().GetConfigIcons());
            for (const wxChar* label : *labels)
                AddPage<Page>(label, 0);
            AddListbookAndButtons();
        } else {
            AddOkCancelWithScreenshot();
        }
    }
    wxString DialogName() const override { return m_name; }
    // Hands out the configuration field itself, so the tests choose the opening page by setting it
    // beforehand and see there what the dialog remembered.
    wxString& LastPageNameRef() override { return uiConfig().SysSettingsTabName; }
    // Sends the button's event straight to its handler. ProcessEvent runs synchronously, so
    // everything the click causes, modal choosers included, is over when this returns. The id must
    // belong to a window of the dialog, as the one found is used at once.
    void Click(int id)
    {
        wxWindow* button = FindWindow(id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

private:
    wxString m_name;
};

// Asks the file command through a shell. The -b option leaves out the file's name, so the answer
// begins with the type and can be compared from position 0. The path stands in single quotes and
// so must contain none itself. A pipe that cannot be opened gives an empty string.
std::string fileType(const std::string& path)
{
    std::string out;
    if (FILE* pipe = popen(("file -b '" + path + "'").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The names come in the order readdir gives them, unsorted, which does not matter to callers that
// expect a single file. A folder that cannot be opened looks the same as an empty one.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class ApplicableDialogTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
        folders->UseUiIni(uiIniPath().ToStdString());
    }
    void TearDown() override
    {
        // Destroy only schedules a top-level window for deletion, and the idle pass carries it
        // out. It runs first so that the dialogs are gone before the temporary settings are.
        wxTheApp->ProcessIdle();
        folders.reset();
    }
    std::unique_ptr<TempSettingsFolders> folders;
};

TEST_F(ApplicableDialogTest, TheCreatedHookRunsOnceForTheDialogsOwnEvent)
{
    CountingDialog dialog;
    EXPECT_EQ(L"Unnamed", dialog.DialogName());
    EXPECT_EQ(0, dialog.created) << "not before the construction has finished";
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(1, dialog.created);
    // Sent to this dialog's own handler but with a different id, so only a check of the id can
    // keep the hook from running a second time.
    wxCommandEvent other(evtDialogCreated, dialog.GetId() + 1);
    dialog.GetEventHandler()->ProcessEvent(other);
    EXPECT_EQ(1, dialog.created) << "another window's event";
}

TEST_F(ApplicableDialogTest, AListBookWithoutPagesSurvivesEveryButton)
{
    const std::vector<const wxChar*> none;
    for (int id : {int(wxID_APPLY), int(wxID_OK), int(wxID_CANCEL)}) {
        SCOPED_TRACE(id);
        // Set anew on each pass, so a button that overwrote the remembered page with an empty name
        // would be caught.
        uiConfig().SysSettingsTabName = L"Cpu";
        SettingsDialog* dialog = new SettingsDialog(L"Empty", &none);
        wxTheApp->ProcessPendingEvents();
        IconSpacing spacing{0, 0};
        EXPECT_FALSE(dialog->GetIconSpacing(spacing)) << "no pages, no spacing";
        // Enabled by hand, because there is no page from which a change could come.
        dialog->FindWindow(wxID_APPLY)->Enable();
        dialog->Click(id);
        EXPECT_EQ(L"Cpu", uiConfig().SysSettingsTabName) << "no page to remember";
        // OK and Cancel may already have scheduled the dialog for deletion, and then it must not
        // be destroyed again. The idle pass that follows deletes it before the next button's
        // dialog is made.
        if (!wxTheApp->IsScheduledForDestruction(dialog)) dialog->Destroy();
        wxTheApp->ProcessIdle();
    }
}

TEST_F(ApplicableDialogTest, EveryKindOfChangeLightsApplyButNotTheDialogsOwnButtonIds)
{
    const std::vector<const wxChar*> labels = {L"EE/IOP"};
    const wxEventType changes[] = {wxEVT_TEXT,     wxEVT_TEXT_ENTER, wxEVT_RADIOBUTTON,      wxEVT_COMBOBOX,
                                   wxEVT_CHECKBOX, wxEVT_BUTTON,     wxEVT_CHOICE,           wxEVT_LISTBOX,
                                   wxEVT_SPINCTRL, wxEVT_SLIDER,     wxEVT_DIRPICKER_CHANGED};
    for (const wxEventType type : changes) {
        // 4000 stands for an ordinary control; the other three ids belong to the dialog's own
        // buttons. With eleven event types this makes 44 dialogs, each new so that Apply starts
        // from its initial state.
        for (int id : {4000, int(wxID_OK), int(wxID_CANCEL), int(wxID_APPLY)}) {
            SCOPED_TRACE(id);
            SettingsDialog* dialog = new SettingsDialog(L"Changes", &labels);
            wxWindow* page = dialog->GetListbook()->GetPage(0);
            // Sent from the page and not from the dialog: command events travel up through the
            // parents, which is how the dialog hears of changes in its pages.
            wxCommandEvent change(type, id);
            change.SetEventObject(page);
            // OK and Cancel would close the dialog: only the change handling is looked at.
            if (id == 4000 || type != wxEVT_BUTTON) page->GetEventHandler()->ProcessEvent(change);
            // For a button event with one of the three button ids nothing was sent, so there this
            // sees only Apply's initial state.
            EXPECT_EQ(id == 4000, dialog->FindWindow(wxID_APPLY)->IsEnabled()) << type;
            dialog->Destroy();
        }
    }
    wxTheApp->ProcessIdle();
}

TEST_F(ApplicableDialogTest, ThePageIconsSpacing)
{
    const std::vector<const wxChar*> labels = {L"EE/IOP", L"GS Window", L"BIOS"};
    SettingsDialog* dialog = new SettingsDialog(L"CoreSettings", &labels);
    wxTheApp->ProcessPendingEvents();
    IconSpacing spacing{0, 0};
    ASSERT_TRUE(dialog->GetIconSpacing(spacing));
    // Taken from the real client width, as the window system decides the final size. A width of
    // 580 would give 580 / 3 = 193, less 4, so 189.
    EXPECT_EQ(unsigned(dialog->GetClientSize().x) / 3 - 4, spacing.horizontal);
    EXPECT_EQ(64u, spacing.vertical) << "the icon size 32, and 32";
    dialog->Destroy();
}

TEST_F(ApplicableDialogTest, TheCameraButton)
{
    SettingsDialog* dialog = new SettingsDialog(L"McdConfig", nullptr);
    // The camera button carries wxID_SAVE, the id by which the screenshot test clicks it.
    wxBitmapButton* camera = dynamic_cast<wxBitmapButton*>(dialog->FindWindow(wxID_SAVE));
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(L"button", camera->GetName());
    EXPECT_EQ(wxSize(24, 18), camera->GetBitmapLabel().GetSize());
    ASSERT_NE(nullptr, camera->GetToolTip());
    EXPECT_EQ(L"Saves a snapshot of this settings panel to a PNG file.", camera->GetToolTip()->GetTip());
    wxSizerItem* item = dialog->GetExtraButtonSizer()->GetItem(camera);
    ASSERT_NE(nullptr, item) << "in the extra buttons' sizer";
    EXPECT_TRUE(item->GetFlag() & wxALIGN_CENTRE_VERTICAL);
    EXPECT_FALSE(dialog->FindWindow(wxID_APPLY)->IsEnabled());
    dialog->Destroy();
}

struct Chosen {
    wxString title, folder, name, wildcard;
    long style = 0;
};

// Answers the file chooser with the path (cancels it when empty) and records what it offered.
ScopedModalResponder::Answer chooser(Chosen& chosen, const wxString& path)
{
    // The record is held by reference and must outlive the responder, while the path is copied. It
    // is filled before the path is looked at, so a cancelled chooser is recorded as well; a dialog
    // of another kind is cancelled and leaves the record alone.
    return [&chosen, path](wxDialog& dialog) {
        wxFileDialog* files = dynamic_cast<wxFileDialog*>(&dialog);
        if (!files) return int(wxID_CANCEL);
        chosen = {files->GetMessage(), files->GetDirectory(), files->GetFilename(), files->GetWildcard(),
                  files->GetWindowStyle()};
        if (path.IsEmpty()) return int(wxID_CANCEL);
        files->SetPath(path);
        return int(wxID_OK);
    };
}

TEST_F(ApplicableDialogTest, TheScreenshotReplacesTheChosenFile)
{
    const std::vector<const wxChar*> labels = {L"EE/IOP", L"GS Window"};
    // Decides the page the dialog opens on, and through it the "EE-IOP" in the suggested name.
    uiConfig().SysSettingsTabName = L"EE/IOP";
    SettingsDialog* dialog = new SettingsDialog(L"CoreSettings", &labels);
    dialog->Show();
    wxTheApp->Yield();
    const std::string folder = folders->root + "/shots";
    std::system(("mkdir -p " + folder).c_str());
    const std::string path = folder + "/old.png";
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the camera button is clicked.
    std::ofstream(path) << "an old picture";

    Chosen chosen;
    {
        ScopedModalResponder responder(chooser(chosen, wxFromUtf8(path)));
        dialog->Click(wxID_SAVE);
    }
    EXPECT_EQ(L"Save dialog screenshots to...", chosen.title);
    EXPECT_EQ(L"ludra_CoreSettings_EE-IOP.png", chosen.name);
    EXPECT_EQ(uiConfig().Folders.Get(FolderId_Snapshots).ToString(), chosen.folder);
    EXPECT_EQ(L"*.png", chosen.wildcard);
    // Masked, so other style bits of the chooser do not matter.
    EXPECT_EQ(wxFD_SAVE | wxFD_OVERWRITE_PROMPT, chosen.style & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
    const wxSize size = dialog->GetSize();
    // A dialog of 600 by 400 would have to give "PNG image data, 600 x 400," at the very start.
    // The old text file would not, so this also proves the replacement.
    const std::string expected =
        "PNG image data, " + std::to_string(size.x) + " x " + std::to_string(size.y) + ",";
    EXPECT_EQ(0u, fileType(path).find(expected)) << fileType(path);
    EXPECT_EQ(std::vector<std::string>{"old.png"}, namesIn(folder)) << "no temporary left";
    EXPECT_TRUE(dialog->FindWindow(wxID_APPLY)->IsEnabled()) << "the camera counts as a change";

    // Cancelled: nothing is written.
    {
        ScopedModalResponder responder(chooser(chosen, wxString()));
        dialog->Click(wxID_SAVE);
    }
    EXPECT_EQ(std::vector<std::string>{"old.png"}, namesIn(folder));
    dialog->Destroy();
}

TEST_F(ApplicableDialogTest, AFailedWriteLeavesTheOldFile)
{
    const std::string folder = folders->root + "/shots";
    std::system(("mkdir -p " + folder).c_str());
    const std::string path = folder + "/old.png";
    std::ofstream(path) << "an old picture";
    {
        wxLogNull quiet;
        // An invalid bitmap cannot be written as a picture, which forces the failure. The log is
        // silenced around it, since the error message is expected.
        EXPECT_FALSE(savePngReplacing(wxBitmap(), wxFromUtf8(path)));
    }
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ("an old picture", text);
    EXPECT_EQ(std::vector<std::string>{"old.png"}, namesIn(folder)) << "the temporary is removed";
}

} // namespace
