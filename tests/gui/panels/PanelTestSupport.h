// What the settings-panel tests share: a real applicable dialog with a list book as the parent
// book of its apply list, a responder that records every modal popup, and the record written out
// as ini text for comparing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/checkbox.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "Utilities/Dependencies.h"
#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/ModalResponder.h"

struct UiConfig;
struct CoreConfig;

// One popup as the user saw it: its title and every text in it, in window order.
struct SeenPopup {
    wxString title;
    std::vector<wxString> texts;
    bool Shows(const wxString& text) const;
};

class RecordingResponder
{
public:
    // answer(index of the popup) gives the pressed button's id.
    explicit RecordingResponder(std::function<int(size_t)> answer);
    // answer(the dialog, its index) may fill the dialog's fields before it gives the button; inside
    // the dialog's real modal loop (the mode), it presses the dialog's buttons instead.
    explicit RecordingResponder(std::function<int(wxDialog&, size_t)> answer,
                                ScopedModalResponder::Mode mode = ScopedModalResponder::InsteadOfModal);
    std::vector<SeenPopup> seen;

private:
    std::function<int(wxDialog&, size_t)> m_answer;
    ScopedModalResponder m_scope;
};

// A settings dialog with a list book of the given number of pages; each page is a plain panel.
class SettingsDialogFixture : public GuiTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the list's page to the given one (-3 for none) for the panels built next on it.
    wxWindow* Page(int index, int listPage);
    ApplyList& List() { return dialog->GetApplyList(); }

    std::unique_ptr<TempSettingsFolders> folders;
    BaseApplicableDialog* dialog = nullptr;
    wxListbook* book = nullptr;
    std::vector<wxWindow*> pages;
};

// The control sends a command event of the type, as a user's click or choice would (int: the
// event's integer, a check state or a selection).
void sendCommandEvent(wxWindow* source, wxEventType type, int value = 0);
// A user's click on a check box as the toolkit delivers it: the box changes, then its event goes out.
void clickCheckBox(wxCheckBox* box);

// For its scope no file of the process may grow past the size (root ignores file modes, not this
// limit); a write past it fails with EFBIG instead of raising SIGXFSZ.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(unsigned long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_saved;
    void (*m_previous)(int);
};

// A folder "cards" below the root, made the memory-cards folder, with every card slot emptied;
// its path.
wxString useNewCardFolder(const std::string& root);
// The file's bytes; none for a file that cannot be read.
std::vector<u8> readFileBytes(const wxString& path);
// Every name in the folder, hidden ones included, sorted.
std::vector<wxString> folderNames(const wxString& folder);

// The list's column shows its whole heading in the platform's font (the header insets its label
// from both edges), is at least the width it was given, and, unless it is widened for texts of
// its own, keeps that width when it is roomy.
void expectColumnShowsHeading(wxListCtrl& list, int column, int given, bool keepsRoomyWidth = true);

// The front end's part of the record as ini text.
wxString uiConfigText(UiConfig config);
// The core's part as ini text, and the words that the text leaves out in part (the MXCSR masks).
wxString coreConfigText(CoreConfig config);

// A least BIOS image that the BIOS check names from its ROMVER text.
void writeFakeBios(const wxString& path, const char* romver);
// The folder (created) with two images, a.bin "Japan   v02.00(20/11/2000)  Console" and b.bin
// "Europe  v01.60(13/02/2004)  Console", made the BIOS folder; the configured BIOS file is none
// of them, so a list of the folder starts without a selection.
void useTwoBiosFolder(const wxString& folder);

// Copies the project's plugins into the folder (made here), makes it the plugins folder and
// configures each copy, so that a plugin page lists the configured set and finds it unchanged.
void useProjectPlugins(const wxString& folder);
