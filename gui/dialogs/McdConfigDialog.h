// The memory-card manager: the card list of the ports and the card folder, and the one card option.
// While it is shown modelessly the machine stays suspended.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

class CheckBoxWithSubText;
class MemoryCardListPanel;

// "Auto-eject memory cards when loading savestates".
class MemoryCardOptionsPanel : public ApplicablePanel
{
public:
    explicit MemoryCardOptionsPanel(wxWindow* parent);

    void Apply() override;
    void OnSettingsApplied() override;

    CheckBoxWithSubText* GetEjectionBox() const { return m_ejection; }

private:
    CheckBoxWithSubText* m_ejection;
};

class McdConfigDialog : public ListbookConfigDialog
{
public:
    explicit McdConfigDialog(wxWindow* parent = nullptr);
    ~McdConfigDialog() override;

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"McdConfig"; }
    wxString& LastPageNameRef() override;

    // Showing suspends a core thread that exists; hiding resumes it when showing suspended it.
    bool Show(bool show = true) override;
    int ShowModal() override;

    MemoryCardListPanel* GetListPanel() const { return m_listPanel; }
    MemoryCardOptionsPanel* GetOptionsPanel() const { return m_optionsPanel; }
    bool SuspendedCore() const { return m_suspendedCore; }

private:
    void ResumeCore();

    MemoryCardListPanel* m_listPanel;
    MemoryCardOptionsPanel* m_optionsPanel;
    bool m_suspendedCore = false;
};
