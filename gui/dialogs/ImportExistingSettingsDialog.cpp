/*
 * Builds a modal question whose Import and Overwrite buttons call SettingsFolderChanged with false
 * or true and then finish through one shared helper. The helper reads the BIOS folder from the
 * configuration, so it has to run after that call. The third button carries the toolkit's own
 * cancel id and needs no handler here.
 */
#include "gui/dialogs/ImportExistingSettingsDialog.h"

#include <wx/button.h>
#include <wx/filename.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"

namespace
{
void endWithOk(wxDialog& dialog)
{
    // The BIOS folder is where the next page looks first; settings taken over may name one that
    // is not there yet.
    const wxString bios = uiConfig().Folders.Get(FolderId_Bios).ToString();
    // An empty path is skipped, and the full flag creates missing parent folders too. The result
    // of the creation does not decide the answer: the dialog ends with OK either way.
    if (!bios.IsEmpty() && !wxDirExists(bios)) wxFileName::Mkdir(bios, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    dialog.EndModal(wxID_OK);
}
} // namespace

ImportExistingSettingsDialog::ImportExistingSettingsDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, guiTranslate(L"Import Existing Settings?"),
                          DialogStyleFlags().MinWidth(440))
{
    // The dialog's sizer starts with its 4-pixel spacer.
    wxString text = guiTranslateLongText(
        L"!Notice:ImportExistingSettings",
        L"Existing %s settings have been found in the configured settings folder.  Would you like to "
        L"import these settings or overwrite them with %s default values?\n\n(or press Cancel to select "
        L"a different settings folder)");
    // Replace exchanges every occurrence by default, so both places in the text get the
    // application's name.
    text.Replace(L"%s", guiGetAppName());

    // A generated id leaves the ending of the dialog to the bound handler alone.
    wxButton* import = new wxButton(this, wxID_ANY, guiTranslate(L"Import"), wxDefaultPosition, wxDefaultSize,
                                    0, wxDefaultValidator, L"button");
    wxButton* overwrite = new wxButton(this, wxID_ANY, guiTranslate(L"Overwrite"), wxDefaultPosition,
                                       wxDefaultSize, 0, wxDefaultValidator, L"button");
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // Right alignment means nothing along a row, and the toolkit refuses it there.
    *row += *import | SizerPresets::StdBorder;
    *row += 16;
    *row += *overwrite | SizerPresets::StdBorder;
    *row += 16;
    *row += *new wxButton(this, wxID_CANCEL) | SizerPresets::StdBorder;

    *this += *Text(text) | SizerPresets::StdExpand;
    *this += 12;
    *this += *row | SizerPresets::StdCentre;

    import->Bind(wxEVT_BUTTON, &ImportExistingSettingsDialog::OnImport, this);
    overwrite->Bind(wxEVT_BUTTON, &ImportExistingSettingsDialog::OnOverwrite, this);
}

void ImportExistingSettingsDialog::OnImport(wxCommandEvent&)
{
    // Comes before endWithOk, which looks up the BIOS folder under the settings now in force.
    SettingsFolderChanged(false);
    endWithOk(*this);
}

void ImportExistingSettingsDialog::OnOverwrite(wxCommandEvent&)
{
    SettingsFolderChanged(true);
    endWithOk(*this);
}
