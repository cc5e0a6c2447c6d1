// Panels whose contents come from scanning a folder, re-scanned whenever they are shown or their
// folder changes; and the one that lists the BIOS images of the BIOS folder by their descriptions.
#pragma once

#include <memory>
#include <vector>

#include "gui/panels/ApplicablePanel.h"

class wxListBox;
class wxFileDirPickerEvent;
class wxShowEvent;
class DirPickerPanel;

class BaseSelectorPanel : public ApplicablePanel
{
public:
    explicit BaseSelectorPanel(wxWindow* parent);

    // Re-scans and rebuilds the list in any case.
    virtual void RefreshSelections();
    // Rebuilds the list only when the scanned set changed.
    virtual void OnShown();
    virtual void OnFolderChanged(wxFileDirPickerEvent& event);

    bool Show(bool show = true) override;

protected:
    // Rebuilds the visible list from the last scan.
    virtual void DoRefresh() = 0;
    // Re-scans; true when the result equals the previous scan.
    virtual bool ValidateEnumerationStatus() = 0;

    void OnShow(wxShowEvent& event);
};

class BiosSelectorPanel : public BaseSelectorPanel
{
public:
    explicit BiosSelectorPanel(wxWindow* parent);

    void Apply() override;
    // The list follows showing and folder changes only.
    void OnSettingsApplied() override {}

    wxListBox* GetListBox() const { return m_listBox; }
    DirPickerPanel* GetFolderPicker() const { return m_folderPicker; }

protected:
    void DoRefresh() override;
    bool ValidateEnumerationStatus() override;

    // Full paths of the last scan; null before the first one.
    std::unique_ptr<std::vector<wxString>> m_biosList;
    wxListBox* m_listBox = nullptr;
    DirPickerPanel* m_folderPicker = nullptr;
};
