/*
 * Places the card list between a heading and a bottom block with the option and the buttons, and
 * ties the machine's run state to the dialog's visibility. Showing it suspends the core and notes
 * that in m_suspendedCore; hiding or destroying it goes through ResumeCore, which obeys that flag.
 * The option panel copies one setting in both directions: OnSettingsApplied fills the box from the
 * configuration and Apply writes it back.
 */
#include "gui/dialogs/McdConfigDialog.h"

#include <wx/statline.h>

#include "Utilities/DestructorGuard.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/MemoryCardListPanel.h"

MemoryCardOptionsPanel::MemoryCardOptionsPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
{
    m_ejection = new CheckBoxWithSubText(
        this, guiTranslate(L"Auto-eject memory cards when loading savestates"),
        guiTranslateLongText(
            L"!Panel:Mcd:EnableEjection",
            L"Avoids memory card corruption by forcing games to re-index card contents after "
            L"loading from savestates.  May not be compatible with all games (Guitar Hero)."));
    *this += 4;
    wxStaticLine* line =
        new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine");
    *this += *line | SizerPresets::StdExpand;
    *this += *m_ejection | SizerPresets::Expanded(0, wxEXPAND, 0);
}

void MemoryCardOptionsPanel::OnSettingsApplied()
{
    m_ejection->SetValue(uiConfig().Core.McdEnableEjection != 0);
}

void MemoryCardOptionsPanel::Apply()
{
    uiConfig().Core.McdEnableEjection = m_ejection->GetValue();
}

// ---------------------------------------------------------------------------------------------

McdConfigDialog::McdConfigDialog(wxWindow* parent)
    : ListbookConfigDialog(parent, guiTranslate(L"MemoryCard Manager"), 600)
{
    // Found by its name at once, before the dialog-created event names it again.
    SetName(L"Dialog:" + GetNameStatic());
    m_listPanel = new MemoryCardListPanel(this);

    wxFlexGridSizer* grid = new wxFlexGridSizer(3, 1, 0, 0);
    grid->AddGrowableCol(0);
    // Row 1 is the card list, so it takes all extra height; the heading in row 0 and the options
    // and buttons in row 2 keep theirs.
    grid->AddGrowableRow(1);
    SetSizer(grid);

    wxBoxSizer* heading = new wxBoxSizer(wxVERTICAL);
    // Its own line feed only: wrapped again at the grid's width it would outgrow its row.
    *heading +=
        Heading(guiTranslate(L"Drag cards to or from PS2-ports") +
                guiTranslate(L"\nNote: Duplicate/Rename/Create/Delete will NOT be reverted with 'Cancel'."))
            ->Unwrapped() |
        SizerPresets::StdExpand;
    *heading += 4;
    *grid += heading;

    *grid += *m_listPanel | SizerPresets::Expanded(1, wxEXPAND | wxALL, 4);

    wxBoxSizer* bottom = new wxBoxSizer(wxVERTICAL);
    *bottom += 4;
    m_optionsPanel = new MemoryCardOptionsPanel(this);
    *bottom += *m_optionsPanel | SizerPresets::StdExpand;
    AddOkCancelWithScreenshot(bottom);
    *grid += *bottom | SizerPresets::Expanded(0, wxEXPAND, 0);

    SetSizer(grid, false);
    grid->SetSizeHints(this);
}

McdConfigDialog::~McdConfigDialog()
{
    // A close box on the last window shown destroys the dialog without hiding it first.
    runDestructorGuarded(L"McdConfigDialog::~McdConfigDialog", [this] { ResumeCore(); });
}

wxString& McdConfigDialog::LastPageNameRef()
{
    return uiConfig().McdSettingsTabName;
}

void McdConfigDialog::ResumeCore()
{
    // Without the flag this dialog suspended nothing, and the core is left as it is. The flag is
    // cleared before resuming, so that hiding the dialog and then destroying it resumes the core
    // only once.
    if (!m_suspendedCore) return;
    m_suspendedCore = false;
    if (AppCoreThread* core = GetAppCoreThread()) core->Resume();
}

bool McdConfigDialog::Show(bool show)
{
    if (show) {
        AppCoreThread* core = GetAppCoreThread();
        // Suspended or running, the machine's thread exists: the cards stay closed while shown.
        if (core && core->IsRunning()) {
            m_suspendedCore = true;
            core->Suspend(false);
        }
        // The list panel is told after the core was asked to suspend and before the window
        // appears.
        m_listPanel->OnShown();
    } else {
        ResumeCore();
    }
    return wxDialogWithHelpers::Show(show);
}

int McdConfigDialog::ShowModal()
{
    // Has to come first, because the base call returns only when the dialog has ended.
    m_listPanel->OnShown();
    return wxDialogWithHelpers::ShowModal();
}
