/*
 * Runs the settings dialogs' life from first change to saved record. Pages are added to the list
 * book with their untranslated labels kept in parallel, and the panels on them join the apply
 * list. A control's event travels up to OnSomethingChanged, which enables Apply; OK and Apply then
 * run BeforeApply, apply the whole list, remember the page and save the settings. Cancel and the
 * close box run BeforeCancel and remember the page. The enabled state of the Apply button is
 * itself the record of pending changes, so code that touches the button changes that answer too.
 */
#include "gui/dialogs/ApplicableDialog.h"

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "Utilities/BusyCursor.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"
#include "gui/dialogs/FileDialogs.h"
#include "gui/dialogs/ModalResponder.h"

// OnSomethingChanged leaves out the dialog's own buttons with a range test from wxID_OK to
// wxID_APPLY, which holds only while the three ids are adjacent. wxID_SAVE lies outside the range,
// so the camera button counts as a change.
static_assert(wxID_OK == 5100 && wxID_CANCEL == 5101 && wxID_APPLY == 5102 && wxID_SAVE == 5003,
              "the dialog buttons' ids");

wxIMPLEMENT_DYNAMIC_CLASS(BaseApplicableDialog, wxDialogWithHelpers);
wxIMPLEMENT_DYNAMIC_CLASS(ApplicableWizardPage, wxWizardPageSimple);

wxDEFINE_EVENT(evtSelectSettingsPage, wxCommandEvent);

// The width is raised to at least 425: a requested 300 becomes 425, while 600 stays. The bound
// method is virtual, so a derived class's override receives the event.
BaseApplicableDialog::BaseApplicableDialog(wxWindow* parent, const wxString& title,
                                           const DialogStyleFlags& flags)
    : wxDialogWithHelpers(parent, title,
                          flags.MinWidth(std::max(flags.MinimumSize.GetWidth(), 425)).MinimizeBox())
{
    // The helpers' constructor has posted the event with this dialog's id already.
    Bind(evtDialogCreated, &BaseApplicableDialog::OnDialogCreatedEvent, this);
}

BaseApplicableDialog::~BaseApplicableDialog()
{
    // This body runs before the base class destroys the child windows, so the list lets go of its
    // panels while they still exist.
    m_applyList.panels.clear();
}

void BaseApplicableDialog::OnDialogCreatedEvent(wxCommandEvent& event)
{
    event.Skip();
    // Command events also arrive from child windows, so the id decides whether this one is about
    // the dialog itself.
    if (event.GetId() == GetId()) OnDialogCreated();
}

// ---------------------------------------------------------------------------------------------
// The list-book dialog

ListbookConfigDialog::ListbookConfigDialog(wxWindow* parent, const wxString& title, int idealWidth)
    : BaseApplicableDialog(parent, title, DialogStyleFlags())
{
    SetMinWidth(idealWidth);
    Bind(wxEVT_BUTTON, &ListbookConfigDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &ListbookConfigDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &ListbookConfigDialog::OnApply, this, wxID_APPLY);
    Bind(wxEVT_BUTTON, &ListbookConfigDialog::OnScreenshot, this, wxID_SAVE);
    Bind(wxEVT_CLOSE_WINDOW, &ListbookConfigDialog::OnCloseWindow, this);
    Bind(evtSelectSettingsPage, &ListbookConfigDialog::OnSelectSettingsPage, this);
    // Command events of every control travel up to the dialog.
    Bind(wxEVT_TEXT, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_TEXT_ENTER, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_RADIOBUTTON, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_COMBOBOX, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_CHECKBOX, &ListbookConfigDialog::OnSomethingChanged, this);
    // Handlers bound later are tried first, so a click on OK, Cancel, Apply or the camera passes
    // here before its own handler. OnSomethingChanged must therefore skip the event, or those
    // buttons would stop working.
    Bind(wxEVT_BUTTON, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_CHOICE, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_LISTBOX, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_SPINCTRL, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_SLIDER, &ListbookConfigDialog::OnSomethingChanged, this);
    Bind(wxEVT_DIRPICKER_CHANGED, &ListbookConfigDialog::OnSomethingChanged, this);
}

void ListbookConfigDialog::CreateListbook(wxImageList& icons)
{
    // Has to come before the first AddPage, which builds each panel as a child of this book.
    // SetImageList, unlike AssignImageList, leaves the icons with their owner.
    m_listbook = new wxListbook(this, wxID_ANY);
    m_listbook->SetImageList(&icons);
    m_applyList.parentBook = m_listbook;
}

int ListbookConfigDialog::NewPage(const wxChar* label)
{
    const int index = static_cast<int>(m_pageLabels.size());
    m_pageLabels.push_back(label);
    // Set before AddPage constructs the panel, so that panels joining the list meanwhile record
    // the right page. The label's index must equal the book's page index, since RememberPage and
    // OnSelectSettingsPage convert between the two.
    m_applyList.curOwnerPage = index;
    return index;
}

void ListbookConfigDialog::AddNewPage(wxWindow* panel, const wxChar* label, int iconIndex)
{
    // The untranslated label is compared, so the remembered page is still found after a change of
    // language.
    const bool select = LastPageNameRef().IsSameAs(label, false);
    m_listbook->AddPage(panel, guiTranslate(label), select, iconIndex);
}

void ListbookConfigDialog::AddListbookAndButtons()
{
    *GetSizer() += *m_listbook | SizerPresets::Expanded(0, wxEXPAND | wxLEFT | wxRIGHT, 2);
    AddOkCancelWithScreenshot();
}

void ListbookConfigDialog::AddOkCancelWithScreenshot(wxSizer* target)
{
    AddOkCancel(target, true);
    if (wxButton* apply = FindDialogButton(wxID_APPLY)) apply->Enable(false);
    // Called for its effect in derived classes, which can override it to follow the pending state;
    // the result is not needed here.
    IsApplyPending();

    wxBitmap camera;
    if (EmbeddedImage* image = builtInImage("ButtonIcon_Camera")) camera = wxBitmap(image->Get());
    wxBitmapButton* screenshot = new wxBitmapButton(this, wxID_SAVE, camera, wxDefaultPosition, wxDefaultSize,
                                                    wxBU_AUTODRAW, wxDefaultValidator, L"button");
    screenshot->SetToolTip(guiTranslate(L"Saves a snapshot of this settings panel to a PNG file."));
    *GetExtraButtonSizer() += *screenshot | Align_Middle;
}

bool ListbookConfigDialog::GetIconSpacing(IconSpacing& spacing) const
{
    // Without a worked-out spacing the caller's value is left untouched.
    if (m_hasIconSpacing) spacing = m_iconSpacing;
    return m_hasIconSpacing;
}

void ListbookConfigDialog::OnDialogCreatedEvent(wxCommandEvent& event)
{
    event.Skip();
    const int width = GetClientSize().GetWidth();
    if (m_listbook)
        m_hasIconSpacing = listbookIconSpacing(width, m_listbook->GetPageCount(),
                                               uiConfig().Listbook_ImageSize, m_iconSpacing);
}

void ListbookConfigDialog::OnScreenshot(wxCommandEvent& event)
{
    // Other handlers of the click (the change that lights Apply) still see it.
    event.Skip();
    // Taken before the file chooser opens, so that the chooser cannot appear in the picture.
    const wxBitmap picture = captureWindowBitmap(*this);
    wxString page;
    if (m_listbook && m_listbook->GetSelection() != wxNOT_FOUND)
        page = m_listbook->GetPageText(m_listbook->GetSelection());
    ChosenPathFileDialog chooser(this, guiTranslate(L"Save dialog screenshots to..."),
                                 uiConfig().Folders.Get(FolderId_Snapshots).ToString(),
                                 dialogScreenshotName(guiGetAppName(), DialogName(), page), L"*.png",
                                 wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (runModalDialog(chooser) != wxID_OK) return;
    const wxString path = chooser.GetPath();
    if (path.IsEmpty()) return;
    BusyCursorScope busy(Cursor_Busy);
    savePngReplacing(picture, path);
}

ApplicablePanel* ListbookConfigDialog::PagePanel(size_t page) const
{
    if (!m_listbook || page >= m_listbook->GetPageCount()) return nullptr;
    // A page that holds some other kind of window gives null, just like an index past the end.
    return dynamic_cast<ApplicablePanel*>(m_listbook->GetPage(page));
}

wxButton* BaseApplicableDialog::FindDialogButton(int id)
{
    for (wxWindow* child : GetChildren())
        if (child->GetId() == id)
            if (wxButton* button = dynamic_cast<wxButton*>(child)) return button;
    return nullptr;
}

void ListbookConfigDialog::EnableApplyButton()
{
    if (wxButton* apply = FindDialogButton(wxID_APPLY)) apply->Enable();
    IsApplyPending();
}

bool ListbookConfigDialog::IsApplyPending()
{
    wxButton* apply = FindDialogButton(wxID_APPLY);
    return apply && apply->IsEnabled();
}

void ListbookConfigDialog::RememberPage()
{
    if (!m_listbook) return;
    const int page = m_listbook->GetSelection();
    // A selection of -1, when no page is chosen, keeps the name remembered before.
    if (page >= 0 && static_cast<size_t>(page) < m_pageLabels.size()) LastPageNameRef() = m_pageLabels[page];
}

void ListbookConfigDialog::OnSomethingChanged(wxCommandEvent& event)
{
    event.Skip();
    const int id = event.GetId();
    // With the ids 5100 to 5102 excluded, pressing Apply does not light it again. The flag is off
    // while a DialogButtonsDisabledScope lives, so controls that panels rewrite during an apply do
    // not count as changes.
    if (m_allowApplyActivation && (id < wxID_OK || id > wxID_APPLY)) EnableApplyButton();
}

void ListbookConfigDialog::OnApply(wxCommandEvent&)
{
    {
        // The inner block ends the scope before the last call. After success the scope holds only
        // OK and Cancel, so Apply stays disabled; after a refusal it enables Apply as well. The
        // page is remembered before the save so that its name is written with the rest.
        DialogButtonsDisabledScope disabled(*this);
        BeforeApply();
        // A refused page gets all three buttons back; an applied dialog has nothing pending.
        if (m_applyList.ApplyAll()) disabled.apply = nullptr;
        RememberPage();
        // A refusal has restored the record, which is then what gets written.
        SaveAllSettings();
    }
    // After the buttons are back, so that a refusal still counts as pending.
    IsApplyPending();
}

void ListbookConfigDialog::OnOk(wxCommandEvent& event)
{
    // An early return lets this scope enable the buttons again. Once everything is applied, its
    // three pointers are cleared before closing.
    DialogButtonsDisabledScope disabled(*this);
    BeforeApply();
    // A refusal keeps the dialog open with its buttons.
    if (!m_applyList.ApplyAll()) return;
    IsApplyPending();
    RememberPage();
    SaveAllSettings();
    // The buttons stay disabled while the dialog closes.
    disabled.apply = disabled.ok = disabled.cancel = nullptr;
    // Covers a close event sent while OnOkCancel runs, so that OnCloseWindow does not run
    // BeforeCancel on settings just applied.
    m_closingFromButton = true;
    OnOkCancel(event);
    m_closingFromButton = false;
}

void ListbookConfigDialog::OnCancel(wxCommandEvent& event)
{
    // Done here and not left to OnCloseWindow, which the flag below keeps from repeating both
    // steps. Nothing is saved at this point, so the page name changes only in memory.
    BeforeCancel();
    RememberPage();
    m_closingFromButton = true;
    OnOkCancel(event);
    m_closingFromButton = false;
}

void ListbookConfigDialog::OnCloseWindow(wxCloseEvent& event)
{
    // The close box is a Cancel.
    if (!m_closingFromButton) {
        BeforeCancel();
        RememberPage();
    }
    event.Skip();
}

void ListbookConfigDialog::OnSelectSettingsPage(wxCommandEvent& event)
{
    if (!m_listbook) return;
    // Exact: only the start page's remembered name is matched in any letter case.
    const auto found = std::find(m_pageLabels.begin(), m_pageLabels.end(), event.GetString());
    // Labels and pages share their order, so the distance from the start is the page number; an
    // unknown label leaves the selection alone.
    if (found != m_pageLabels.end()) m_listbook->SetSelection(found - m_pageLabels.begin());
}

// ---------------------------------------------------------------------------------------------

DialogButtonsDisabledScope::DialogButtonsDisabledScope(ListbookConfigDialog& dialog)
    : apply(dialog.FindDialogButton(wxID_APPLY)), ok(dialog.FindDialogButton(wxID_OK)),
      cancel(dialog.FindDialogButton(wxID_CANCEL)), m_dialog(dialog)
{
    // Switched off before the buttons are touched and back on last in the destructor. Scopes must
    // not be nested, because the inner one's end would allow activation again.
    m_dialog.AllowApplyActivation(false);
    for (wxButton* button : {apply, ok, cancel})
        if (button) button->Enable(false);
}

DialogButtonsDisabledScope::~DialogButtonsDisabledScope()
{
    // Enables what is still held whatever its state was before, so a caller has to clear the
    // pointer of a button that should stay disabled.
    for (wxButton* button : {apply, ok, cancel})
        if (button) button->Enable();
    m_dialog.AllowApplyActivation(true);
}

ApplicableWizardPage::ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev, wxWizardPage* next)
    : wxWizardPageSimple(parent, prev, next)
{
}
