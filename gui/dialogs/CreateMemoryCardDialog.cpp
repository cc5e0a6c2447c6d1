/*
 * Lets the user name a card and pick its size, then writes the file. The constructor builds the
 * controls and routes both the Create button and Enter to OnCreate. OnCreate stores the
 * compression choice, checks the name, creates the file and only then records the result name. A
 * failure at either step shows a message and returns false with the dialog still open, so the user
 * can try again.
 */
#include "gui/dialogs/CreateMemoryCardDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/FileMcd.h"
#include "gui/MessageBoxes.h"
#include "gui/panels/HelperControls.h"

namespace
{
// The sizes a card can have, the first the default.
std::vector<RadioChoiceItem> sizeItems()
{
    const wxString common =
        guiTranslate(L"A typical size for 3rd-party memory cards which should work with most games.");
    // Shared by the 16 and 32 MB rows, as is the text above.
    const wxString sameFactor =
        guiTranslate(L"16 and 32 MB cards have roughly the same compatibility factor.");
    const struct {
        int megabytes;
        wxString label, subText, toolTip;
    } rows[] = {
        {8, guiTranslate(L"8 MB [most compatible]"),
         guiTranslate(
             L"This is the standard Sony-provisioned size, and is supported by all games and BIOS versions."),
         guiTranslate(L"Always use this option if you want the safest and surest memory card behavior.")},
        {16, guiTranslate(L"16 MB"), common, sameFactor},
        {32, guiTranslate(L"32 MB"), common, sameFactor},
        {64, guiTranslate(L"64 MB"),
         guiTranslate(L"Low compatibility warning: Yes it's very big, but may not work with many games."),
         guiTranslate(L"Use at your own risk.  Erratic memory card behavior is possible (though unlikely).")},
    };
    std::vector<RadioChoiceItem> items;
    for (const auto& row : rows) {
        RadioChoiceItem item;
        item.SetLabel(row.label).SetSubText(row.subText).SetToolTip(row.toolTip);
        // The size travels with the item, so OnCreate reads megabytes from the selected row and
        // needs no table from index to size.
        item.SomeInt = row.megabytes;
        items.push_back(item);
    }
    return items;
}

// Shows one OK box for either failure in OnCreate.
void tellFailure(const wxString& text)
{
    MessageDialogs::ShowWithButtons(guiTranslate(L"Create memory card"), text, MessageButtons().OK());
}
} // namespace

// The controls are children of the dialog, which deletes them; the member pointers are plain
// references to them and are never freed here.
CreateMemoryCardDialog::CreateMemoryCardDialog(wxWindow* parent, const wxDirName& folder,
                                               const wxString& suggestedName)
    : wxDialogWithHelpers(parent, guiTranslate(L"Create a new memory card")), m_folder(folder),
      m_suggestedName(suggestedName)
{
    SetMinWidth(472);

    m_ntfsCheck = new CheckBoxWithSubText(
        this, guiTranslate(L"Use NTFS compression when creating this card."),
        guiTranslateLongText(L"!Panel:Mcd:NtfsCompress",
                             L"NTFS compression is built-in, fast, and completely reliable; and typically "
                             L"compresses memory cards very well (this option is highly recommended)."));
    m_ntfsCheck->SetToolTip(guiTranslateLongText(L"!ContextTip:ChangingNTFS",
                                                 L"NTFS compression can be changed manually at any time by "
                                                 L"using file properties from Windows Explorer."));
    // Starts from the stored setting, which OnCreate writes back.
    m_ntfsCheck->SetValue(uiConfig().McdCompressNTFS);

    // Without wxTE_PROCESS_ENTER the control would raise no wxEVT_TEXT_ENTER, and the Enter
    // binding below would never run.
    m_nameCtrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER, wxDefaultValidator, L"text");

    m_sizeChoice = new RadioChoicePanel(this, sizeItems());
    // Item 0 is the 8 MB row, so the order of the rows in sizeItems decides the default.
    m_sizeChoice->SetDefaultItem(0);
    m_sizeChoice->Realize();

    wxButton* create = new wxButton(this, wxID_OK, guiTranslate(L"Create"));
    wxButton* cancel = new wxButton(this, wxID_CANCEL);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(create, wxSizerFlags(2));
    buttons->AddStretchSpacer(3);
    buttons->Add(cancel, wxSizerFlags(2));

    wxBoxSizer* nameRow = new wxBoxSizer(wxHORIZONTAL);
    WrappingStaticText* prompt = Heading(guiTranslate(L"Select file name: "));
    prompt->SetMinSize(wxSize(150, -1));
    nameRow->Add(prompt);
    // At least 150 x 20, and never lower than the toolkit's own entry, which would clip the text.
    m_nameCtrl->SetMinSize(wxSize(150, std::max(20, m_nameCtrl->GetBestSize().GetHeight())));
    // Only the bare name is shown, since the extension stands as a fixed label beside the entry:
    // "card.ps2" appears as "card". ChangeValue raises no text event.
    m_nameCtrl->ChangeValue(wxFileName(m_suggestedName).GetName());
    nameRow->Add(m_nameCtrl);
    nameRow->Add(Heading(L".ps2"));

    WrappingStaticText* at = Heading(guiTranslate(L"At folder:    ") + folder.ToString());
    at->Unwrapped();

    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    *box += *Heading(guiTranslate(L"New memory card:")) | SizerPresets::StdExpand;
    *box += *at | SizerPresets::StdExpand;
    box->Add(nameRow);
    *box += *m_sizeChoice | SizerPresets::StdExpand;
    *box += *m_ntfsCheck | SizerPresets::StdExpand;
    box->AddSpacer(12);
    box->Add(buttons, wxSizerFlags().Centre().Border(wxALL, 10));
    GetSizer()->Add(box, wxSizerFlags().Expand().Border(wxALL, 4));

    // Bound on the button itself, so that the dialog's own OK handling never ends it unchecked.
    create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreate(); });
    m_nameCtrl->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnCreate(); });
    m_nameCtrl->SetFocus();
    // With the whole suggestion selected, the first key typed replaces it.
    m_nameCtrl->SelectAll();
    Fit();
}

bool CreateMemoryCardDialog::OnCreate()
{
    // Kept whatever happens next: it is the user's choice for every new card.
    uiConfig().McdCompressNTFS = m_ntfsCheck->GetValue();
    // Set before the checks, so that a failed attempt can't leave the name of an earlier success
    // behind.
    m_resultName = L"_INVALID_FILE_NAME_";

    wxString name = m_nameCtrl->GetValue();
    // Only trailing blanks go: "card  " becomes "card.ps2", while leading blanks stay. An empty
    // entry becomes ".ps2" and is left to the name check.
    name.Trim(true);
    name += L".ps2";
    wxString verdict;
    if (!mcdCheckNewCardFileName(name, verdict, 5, m_folder)) {
        wxString text = guiTranslate(L"Error (%s)");
        // Only the first %s is replaced, so a %s within the verdict itself stays as it is.
        text.Replace(L"%s", verdict, false);
        tellFailure(text);
        m_nameCtrl->SetFocus();
        m_nameCtrl->SelectAll();
        return false;
    }
    // The third row, for example, gives 32.
    const u32 megabytes = m_sizeChoice ? m_sizeChoice->GetItem(m_sizeChoice->GetSelection()).SomeInt : 8;
    if (!createMemoryCardFile(m_folder.JoinToPath(name), megabytes)) {
        tellFailure(guiTranslate(L"Error: The memory card could not be created."));
        return false;
    }
    // Recorded only after the file was written, so ResultName never names a card whose creation
    // failed.
    m_resultName = name;
    // EndModal is valid only during a modal run; otherwise the caller learns of the success from
    // the return value and ResultName.
    if (IsModal()) EndModal(wxID_OK);
    return true;
}
