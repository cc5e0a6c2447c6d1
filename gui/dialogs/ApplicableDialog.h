// The dialogs and the wizard page that own an apply list: the settings panels inside join it. The
// list-book dialog puts its panels on the pages of a list book, lights its Apply button at the
// first change of any control, applies all pages as one transaction on OK and Apply, and
// remembers the page the user left it on.
#pragma once

#include <vector>

#include <wx/listbook.h>
#include <wx/wizard.h>

#include "Utilities/Translation.h"
#include "gui/dialogs/DialogScreenshot.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/panels/ApplicablePanel.h"

class wxButton;
class wxImageList;

// A page-selection event: its text is the untranslated label of the page to show.
wxDECLARE_EVENT(evtSelectSettingsPage, wxCommandEvent);

class BaseApplicableDialog : public wxDialogWithHelpers, public ApplyListHolder
{
    wxDECLARE_DYNAMIC_CLASS(BaseApplicableDialog);

public:
    BaseApplicableDialog() = default;
    BaseApplicableDialog(wxWindow* parent, const wxString& title,
                         const DialogStyleFlags& flags = DialogStyleFlags());
    ~BaseApplicableDialog() override;

    ApplyList& GetApplyList() override { return m_applyList; }
    wxString DialogName() const override { return L"Unnamed"; }
    // The button of the id among the dialog and its direct children; null when there is none.
    wxButton* FindDialogButton(int id);

protected:
    // The dialog-created event of any window id: passed on, and OnDialogCreated when it is the
    // dialog's own.
    virtual void OnDialogCreatedEvent(wxCommandEvent& event);
    // Runs once from the event loop after the construction has finished.
    virtual void OnDialogCreated() {}

    ApplyList m_applyList;
};

class ListbookConfigDialog : public BaseApplicableDialog
{
public:
    ListbookConfigDialog(wxWindow* parent, const wxString& title, int idealWidth);

    // Enables Apply (when there is one), then asks IsApplyPending.
    virtual void EnableApplyButton();
    // Whether there are unapplied changes: an enabled Apply button.
    virtual bool IsApplyPending();
    // The settings string that remembers this dialog's page by its untranslated label.
    virtual wxString& LastPageNameRef() = 0;
    // Run first by OK and Apply, and by Cancel.
    virtual void BeforeApply() {}
    virtual void BeforeCancel() {}

    void AllowApplyActivation(bool allow = true) { m_allowApplyActivation = allow; }
    bool IsApplyActivationAllowed() const { return m_allowApplyActivation; }

    wxListbook* GetListbook() const { return m_listbook; }
    // The untranslated label of each page, in page order.
    const std::vector<wxString>& PageLabels() const { return m_pageLabels; }
    // The panel on the page; null without one.
    ApplicablePanel* PagePanel(size_t page) const;
    // The icon spacing worked out for the pages; false without a list book or without pages.
    bool GetIconSpacing(IconSpacing& spacing) const;

protected:
    // The icons stay owned by the application's images.
    void CreateListbook(wxImageList& icons);
    // Adds the page of the label with a Panel(listbook) on it; the panels built by it record this
    // page. It shows first when the remembered name is its label, in any letter case.
    template <typename Panel> Panel* AddPage(const wxChar* label, int iconIndex);
    // The list book into the dialog's sizer, then the buttons.
    void AddListbookAndButtons();
    // OK, Cancel and Apply, Apply disabled until the first change, and the camera button that
    // saves the dialog's picture.
    void AddOkCancelWithScreenshot(wxSizer* target = nullptr);

    // The page list's icon spacing from the client width once the dialog exists; GTK's list view
    // spaces its icons itself, so it is only kept.
    void OnDialogCreatedEvent(wxCommandEvent& event) override;
    void OnScreenshot(wxCommandEvent& event);

    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnSelectSettingsPage(wxCommandEvent& event);
    void OnSomethingChanged(wxCommandEvent& event);

    wxListbook* m_listbook = nullptr;
    std::vector<wxString> m_pageLabels;
    bool m_allowApplyActivation = true;

private:
    // Stores the selected page's label as the remembered one.
    void RememberPage();
    int NewPage(const wxChar* label);
    void AddNewPage(wxWindow* panel, const wxChar* label, int iconIndex);

    // Set while OK or Cancel closes the dialog: the close that follows is no second cancel.
    bool m_closingFromButton = false;
    IconSpacing m_iconSpacing = {0, 0};
    bool m_hasIconSpacing = false;
};

template <typename Panel> Panel* ListbookConfigDialog::AddPage(const wxChar* label, int iconIndex)
{
    NewPage(label);
    Panel* panel = new Panel(m_listbook);
    AddNewPage(panel, label, iconIndex);
    return panel;
}

// Disables Apply, OK and Cancel and keeps control changes from lighting Apply for its lifetime;
// gives back what it still holds. Clearing a pointer keeps that button disabled.
class DialogButtonsDisabledScope
{
public:
    explicit DialogButtonsDisabledScope(ListbookConfigDialog& dialog);
    ~DialogButtonsDisabledScope();
    DialogButtonsDisabledScope(const DialogButtonsDisabledScope&) = delete;
    DialogButtonsDisabledScope& operator=(const DialogButtonsDisabledScope&) = delete;

    wxButton* apply;
    wxButton* ok;
    wxButton* cancel;

private:
    ListbookConfigDialog& m_dialog;
};

class ApplicableWizardPage : public wxWizardPageSimple, public ApplyListHolder
{
    wxDECLARE_DYNAMIC_CLASS(ApplicableWizardPage);

public:
    ApplicableWizardPage() = default;
    ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev = nullptr, wxWizardPage* next = nullptr);

    ApplyList& GetApplyList() override { return m_applyList; }
    // False keeps the wizard on this page when it is left forward.
    virtual bool PrepForApply() { return true; }

protected:
    ApplyList m_applyList;
};
