/*
 * Runs the first start's setup as three chained pages: language and welcome, plugins, BIOS. The
 * constructor builds the pages, numbers them 0 to 2 and binds the wizard's events. Moving forward
 * applies the page being left and can be vetoed, and leaving page 0 may also bring up the import
 * dialog; once the plugin or BIOS page is shown, its selector panel is told so. A double click in
 * a list acts as the Next button, and the language panel's button ends the modal run with the
 * restart id.
 */
#include "gui/dialogs/FirstTimeWizard.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/statbox.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/MessageBoxes.h"
#include "gui/UserMode.h"
#include "gui/dialogs/ImportExistingSettingsDialog.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/LanguageSelectionPanel.h"
#include "gui/panels/PluginSelectorPanel.h"

static_assert(wxID_FORWARD == 5106, "the wizard's Next button");
static_assert(pluginSelectorNextButtonId == wxID_FORWARD, "the plugin page disables Next while it probes");
static_assert(languageApplyButtonId == wizardRestartId, "the language panel's Apply restarts the wizard");

namespace
{
const wchar_t configurationGuideUrl[] = L"https://ludra-emu.org/guides/configuration";

intptr_t pageNumber(const wxWizardPage* page)
{
    // The pointer is never followed: it holds the page's number itself. A page with no client data
    // would read as 0, so the constructor numbers every page.
    return reinterpret_cast<intptr_t>(page->GetClientData());
}

} // namespace

wxString wizardReadmeUrl(const wxString& installFolder)
{
    wxString folder = installFolder;
    // Strips the trailing slashes so that the joined path has one: /opt/ludra// becomes
    // /opt/ludra. An empty folder ends the loop at once.
    while (folder.EndsWith(L"/"))
        folder.RemoveLast();
    return L"file://" + folder + wxString::Format(L"/Docs/LUDRA_FAQ_%u.%u.%u.pdf", 1u, 0u, 0u);
}

FirstTimeWizard::WelcomePage::WelcomePage(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
    SetMinWidth(600);

    wxStaticBoxSizer* language = new wxStaticBoxSizer(wxVERTICAL, this, guiTranslate(L"Language selector"));
    wxStaticBox* box = language->GetStaticBox();
    *language += *new LanguageSelectionPanel(box) | SizerPresets::StdCentre;
    *language += *new WrappingStaticHeading(box, guiTranslate(L"Change the language only if you need to.\n"
                                                              L"The system default should be fine for most "
                                                              L"operating systems.")) |
                 SizerPresets::Expanded(0, 0, 0);
    *language += 8;

    const int spacer = 2 * GetCharHeight();
    *this += *language | SizerPresets::StdExpand;
    *this += spacer;
    *this += Heading(guiTranslate(L"Welcome to LUDRA!"))->Bold() | SizerPresets::StdExpand;
    *this += spacer;
    *this += *Heading(guiFormatAppName(guiTranslateLongText(
                 L"!Wizard:Welcome",
                 L"This wizard will help guide you through configuring plugins, memory cards, and BIOS.  It "
                 L"is recommended if this is your first time installing %s that you view the readme and "
                 L"configuration guide."))) |
             SizerPresets::Expanded(0, 0, 0);
    *this += spacer;
    *this += *guiNewHyperlink(this, guiTranslate(L"Configuration Guides (online)"), configurationGuideUrl) |
             SizerPresets::Border(wxALL, 5);
    *this += *guiNewHyperlink(this, guiTranslate(L"Readme / FAQ (Offline/PDF)"),
                              wizardReadmeUrl(InstallFolder.ToString())) |
             SizerPresets::Border(wxALL, 5);
}

FirstTimeWizard::FirstTimeWizard()
    : wxWizard(nullptr, wxID_ANY, guiFormatAppName(guiTranslate(L"%s First Time Configuration")))
{
    for (int i = 0; i < 3; ++i) {
        // Each page gets the one before it here; its next page does not exist yet and is linked in
        // the second loop.
        m_pages[i] = new ApplicableWizardPage(this, i ? m_pages[i - 1] : nullptr);
        m_pages[i]->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
    *m_pages[0] += *new WelcomePage(m_pages[0]) | SizerPresets::StdExpand;
    // A child of its page: the page's wizard holds the Next button that an enumeration disables.
    m_plugins = new PluginSelectorPanel(m_pages[1]);
    *m_pages[1] += *m_plugins | SizerPresets::StdExpand;
    m_bios = new BiosSelectorPanel(m_pages[2]);
    *m_pages[2] += *m_bios | SizerPresets::StdExpand;
    *m_pages[2] += 12;
    *m_pages[2] +=
        *new WrappingStaticHeading(
            m_pages[2], guiTranslateLongText(L"!Wizard:Bios:Tutorial",
                                             L"LUDRA requires a *legal* copy of the PS2 BIOS in order to run "
                                             L"games.\nYou cannot use a copy obtained from a friend or the "
                                             L"Internet.\nYou must dump the BIOS from your *own* Playstation "
                                             L"2 console.")) |
        SizerPresets::StdExpand;

    for (int i = 0; i < 3; ++i) {
        m_pages[i]->SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        // The last page keeps no next page, which makes the toolkit show Finish in place of Next.
        if (i < 2) m_pages[i]->SetNext(m_pages[i + 1]);
    }
    // The wizard is sized to fit the pages in its page area and the pages they lead to. The area
    // keeps its space while the BIOS page, which is not in it, is shown in their place: an area of
    // hidden pages only would collapse and the BIOS page be drawn over the buttons.
    for (int i = 0; i < 2; ++i)
        GetPageAreaSizer()->Add(m_pages[i], wxSizerFlags().ReserveSpaceEvenIfHidden());
    // The toolkit enables Back on every page but the one its RunWizard started on; the runner
    // shows page 0 and runs the wizard through the modal responder instead, so page 0 is named
    // here as that page.
    m_firstpage = m_pages[0];

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &FirstTimeWizard::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &FirstTimeWizard::OnPageChanging, this);
    // List events climb from the pages' child windows to the wizard, so one binding serves the
    // lists on its pages.
    Bind(wxEVT_LISTBOX_DCLICK, &FirstTimeWizard::OnDoubleClick, this);
    Bind(wxEVT_BUTTON, &FirstTimeWizard::OnRestart, this, wizardRestartId);
}

int FirstTimeWizard::ShowModal()
{
    m_wasModal = true;
    return wxWizard::ShowModal();
}

void FirstTimeWizard::OnPageChanging(wxWizardEvent& event)
{
    // Not skipped: the toolkit honours a veto only from a handler that took the event.
    wxWizardPage* page = event.GetPage();
    // The event names the page being left. Going back applies nothing and is not vetoed here.
    if (!page || !event.GetDirection()) return;

    const intptr_t number = pageNumber(page);
    if (number >= 0) {
        // PrepForApply runs first, and ApplyAll only when it succeeds; if either fails the user
        // stays on the page.
        if (ApplicableWizardPage* applicable = wxDynamicCast(page, ApplicableWizardPage))
            if (!applicable->PrepForApply() || !applicable->GetApplyList().ApplyAll()) {
                event.Veto();
                return;
            }
    }
    // Either settings file is enough to ask. The page has been applied by now, so a dialog ended
    // with anything but OK keeps the user on page 0 without undoing that.
    if (number == 0 && (wxFileName::FileExists(uiIniPath()) || wxFileName::FileExists(vmIniPath()))) {
        ImportExistingSettingsDialog import(this);
        if (runModalDialog(import) != wxID_OK) event.Veto();
    }
}

void FirstTimeWizard::OnPageChanged(wxWizardEvent& event)
{
    event.Skip();
    const wxWizardPage* page = event.GetPage();
    if (!page) return;
    // The event names the page now shown. The call is made at each arrival, so stepping back from
    // the BIOS page runs the plugin panel's OnShown again.
    if (pageNumber(page) == 1) m_plugins->OnShown();
    if (pageNumber(page) == 2) m_bios->OnShown();
}

void FirstTimeWizard::OnDoubleClick(wxCommandEvent&)
{
    wxWindow* next = FindWindow(wxID_FORWARD);
    if (!next) return;
    wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
    // The toolkit tells Next from Back by the event's object, so without it the click would not
    // count as Next. Sent through the button, the step passes OnPageChanging and its veto like a
    // real click.
    click.SetEventObject(next);
    next->GetEventHandler()->ProcessEvent(click);
}

void FirstTimeWizard::OnRestart(wxCommandEvent& event)
{
    event.Skip();
    // The id becomes ShowModal's result, by which the caller can tell a restart from a finished or
    // cancelled run.
    if (IsModal()) EndModal(wizardRestartId);
}
