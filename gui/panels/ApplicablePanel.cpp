/*
 * Applies a group of settings panels as one transaction and keeps their controls in step with the
 * live configuration. A panel joins the list of the nearest holder above it while it is
 * constructed and leaves it in its destructor. ApplyAll snapshots the configuration, lets each
 * panel write into the live one, then commits, or restores the snapshot on an exception. Loading
 * goes the other way, through the settings-applied event or notice.
 */
#include "gui/panels/ApplicablePanel.h"

#include <algorithm>

#include <wx/bookctrl.h>
#include <wx/filename.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/MessageBoxes.h"

wxDEFINE_EVENT(SettingsAppliedEvent, wxCommandEvent);

ApplyList* ApplyList::FindFor(wxWindow* window)
{
    // While a dialog is being destroyed, its children go after its own part, when it no longer
    // is a holder: a panel destroyed then finds no list.
    for (wxWindow* w = window ? window->GetParent() : nullptr; w; w = w->GetParent())
        if (ApplyListHolder* holder = dynamic_cast<ApplyListHolder*>(w)) return &holder->GetApplyList();
    return nullptr;
}

void ApplyList::Remove(ApplicablePanel* panel)
{
    panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
}

namespace
{
// What the panels may change outside the record, and the record itself.
struct ConfigBackup {
    DocsModeType documentsMode = DocumentsFolderMode;
    wxDirName settings = SettingsFolder;
    bool useDefaultSettings = UseDefaultSettingsFolder;
    UiConfig config = uiConfig();

    void Restore() const
    {
        DocumentsFolderMode = documentsMode;
        SettingsFolder = settings;
        UseDefaultSettingsFolder = useDefaultSettings;
        uiConfig() = config;
    }
};

void createFolderWhenMissing(const wxDirName& folder)
{
    if (!wxDirExists(folder.ToString()))
        wxFileName::Mkdir(folder.ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}
} // namespace

bool ApplyList::ApplyAll()
{
    // Must be taken before the first panel runs, since panels write straight into the live
    // configuration.
    const ConfigBackup backup;
    try {
        // Loops over a copy of the list, so a panel joining or leaving during an Apply does not
        // invalidate the iteration.
        for (ApplicablePanel* panel : std::vector<ApplicablePanel*>(panels))
            panel->Apply();
        createFolderWhenMissing(defaultSettingsFolder());
        createFolderWhenMissing(defaultBiosFolder());
        ApplyUiConfig(&backup.config);
    } catch (const Exception::CannotApplySettings& ex) {
        // Restored before the notice opens, so whatever runs while the message box is up sees the
        // old configuration.
        backup.Restore();
        if (ex.IsVerbose()) {
            MessageDialogs::Notice(ex.UserText(), guiTranslate(L"Cannot apply settings..."));
            ApplicablePanel* const panel = ex.Panel();
            if (panel && panel->ParentBook() && panel->OwnerPage() != -3)
                panel->ParentBook()->SetSelection(panel->OwnerPage());
        }
        return false;
    } catch (...) {
        backup.Restore();
        throw;
    }
    return true;
}

ApplicablePanel::ApplicablePanel(wxWindow* parent, wxOrientation orient)
    : wxPanelWithHelpers(parent, orient), m_forwarder(*this)
{
    Init();
}

ApplicablePanel::ApplicablePanel(wxWindow* parent, const wxString& label)
    : wxPanelWithHelpers(parent, label), m_forwarder(*this)
{
    Init();
}

ApplicablePanel::~ApplicablePanel()
{
    if (ApplyList* list = ApplyList::FindFor(this)) list->Remove(this);
}

// Takes over the page and book set in the list at this moment, so a dialog has to set curOwnerPage
// before it builds the panels of a page.
void ApplicablePanel::Init()
{
    Bind(SettingsAppliedEvent, &ApplicablePanel::OnSettingsAppliedEvent, this);
    if (ApplyList* list = ApplyList::FindFor(this)) {
        m_ownerPage = list->curOwnerPage;
        m_parentBook = list->parentBook;
        list->panels.push_back(this);
    }
    // Delivered once the derived panel is built, so that its own controls are filled.
    QueueEvent(new wxCommandEvent(SettingsAppliedEvent, GetId()));
}

// Command events travel up through the parents, so an outer panel also receives those of the
// panels inside it; the id check keeps it from reloading for them.
void ApplicablePanel::OnSettingsAppliedEvent(wxCommandEvent& event)
{
    event.Skip();
    if (event.GetId() == GetId()) OnSettingsApplied();
}

ApplicablePanelWithPreview::ApplicablePanelWithPreview(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
{
}

// Flags of 0 mean a live load: nested preview panels are left out because they get their own event
// or notice.
void ApplicablePanelWithPreview::OnSettingsApplied()
{
    LoadConfigIntoControls(uiConfig(), 0);
}

namespace
{
// Searches the window tree depth first and does not descend into a preview panel it has found.
// That panel gets Preview_Preset without Preview_Embedded.
void loadPreviewsBelow(wxWindow* window, const UiConfig& config)
{
    for (wxWindow* child : window->GetChildren()) {
        if (ApplicablePanelWithPreview* preview = dynamic_cast<ApplicablePanelWithPreview*>(child))
            preview->LoadConfigIntoControls(config, ApplicablePanelWithPreview::Preview_Preset);
        else
            loadPreviewsBelow(child, config);
    }
}
} // namespace

void ApplicablePanelWithPreview::LoadEmbeddedPreviews(const UiConfig& config, int flags)
{
    if (flags & Preview_Embedded) loadPreviewsBelow(this, config);
}
