// Settings panels and the list that applies them as one transaction. A panel copies its controls
// into the live configuration (Apply) and reloads them from it (OnSettingsApplied): at the end of
// its construction, through an event it posts to itself, and after every applied change. Each
// panel joins the apply list of the dialog or wizard page around it; OK, Apply or the wizard's
// page change apply every panel of that list, and one refusal rolls the whole configuration back.
#pragma once

#include <vector>

#include "gui/AppListeners.h"
#include "gui/dialogs/DialogWithHelpers.h"

class wxBookCtrlBase;
struct UiConfig;
class ApplicablePanel;

// Posted by a panel to itself with its own window id.
wxDECLARE_EVENT(SettingsAppliedEvent, wxCommandEvent);

class ApplyList
{
public:
    // In join order; not owned (the window tree owns them).
    std::vector<ApplicablePanel*> panels;
    // The page that panels built from now on sit on; -3: on no page.
    int curOwnerPage = -3;
    wxBookCtrlBase* parentBook = nullptr;

    // The list of the nearest applicable dialog or wizard page above the window; null for none.
    static ApplyList* FindFor(wxWindow* window);

    // Applies every panel and commits the configuration: true. A panel's refusal restores the
    // configuration as it was, tells the user (unless the refusal is silent), shows the panel's
    // page, and gives false. Any other failure restores the same and passes through.
    bool ApplyAll();

    void Remove(ApplicablePanel* panel);
};

// What a dialog or wizard page that owns an apply list offers the panels built inside it.
class ApplyListHolder
{
public:
    virtual ApplyList& GetApplyList() = 0;

protected:
    ~ApplyListHolder() = default;
};

class ApplicablePanel : public wxPanelWithHelpers
{
public:
    ApplicablePanel(wxWindow* parent, wxOrientation orient);
    ApplicablePanel(wxWindow* parent, const wxString& label);
    ~ApplicablePanel() override;

    // Throws Exception::CannotApplySettings (naming this panel) for a value it cannot accept.
    virtual void Apply() = 0;
    virtual void OnSettingsApplied() = 0;
    virtual void OnUiIniLoadSave(IniSettings&) {}
    virtual void OnVmIniLoadSave(IniSettings&) {}
    virtual void OnExiting() {}
    virtual bool AcceptsConfigPreview() const { return false; }

    int OwnerPage() const { return m_ownerPage; }
    wxBookCtrlBase* ParentBook() const { return m_parentBook; }

protected:
    virtual void OnSettingsAppliedEvent(wxCommandEvent& event);

    // -3: on no page.
    int m_ownerPage = -3;
    wxBookCtrlBase* m_parentBook = nullptr;

private:
    class NoticeForwarder : public AppNoticeListenerAuto
    {
    public:
        explicit NoticeForwarder(ApplicablePanel& panel) : m_panel(panel) {}

    protected:
        void AppNotice_OnUiSettingsLoadSave(IniSettings& ini) override { m_panel.OnUiIniLoadSave(ini); }
        void AppNotice_OnVmSettingsLoadSave(IniSettings& ini) override { m_panel.OnVmIniLoadSave(ini); }
        void AppNotice_OnSettingsApplied() override { m_panel.OnSettingsApplied(); }
        void AppNotice_OnExiting() override { m_panel.OnExiting(); }

    private:
        ApplicablePanel& m_panel;
    };

    void Init();

    NoticeForwarder m_forwarder;
};

// A panel that can also show a configuration that is not the live one (a preset's preview).
class ApplicablePanelWithPreview : public ApplicablePanel
{
public:
    // Bit 0: a preset preview; bit 1: also load the preview panels inside this one (with bit 0).
    enum { Preview_Preset = 1, Preview_Embedded = 2 };

    explicit ApplicablePanelWithPreview(wxWindow* parent);

    bool AcceptsConfigPreview() const override { return true; }
    void OnSettingsApplied() override;
    // After loading, the controls that presets govern are disabled while the record's
    // EnablePresets is set.
    virtual void LoadConfigIntoControls(const UiConfig& config, int flags) = 0;

protected:
    // With Preview_Embedded in the flags: the preview panels below this one load the record as a
    // preset preview. For the panels' own LoadConfigIntoControls.
    void LoadEmbeddedPreviews(const UiConfig& config, int flags);
};
