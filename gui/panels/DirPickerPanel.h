// The settings panel of one application folder: a directory picker, the "Use default setting"
// box that ties the folder to its default location, and a button that opens the folder in the
// system's file browser. Applying a folder that does not exist asks to create it first.
#pragma once

#include "gui/AppConfig.h"
#include "gui/panels/ApplicablePanel.h"

class wxDirPickerCtrl;
class CheckBoxWithSubText;

class DirPickerPanel : public ApplicablePanel
{
public:
    DirPickerPanel(wxWindow* parent, FolderId folderId, const wxString& label, const wxString& dialogLabel);
    // The memory-card folder without frame or box.
    DirPickerPanel(wxWindow* parent, const wxString& dialogLabel);

    wxDirName GetPath() const;
    // A wrapped description above the picker.
    DirPickerPanel& SetStaticDesc(const wxString& text);
    // The default folder when the id uses it, else the configured one; normalised and absolute.
    static wxDirName GetNormalizedConfigFolder(FolderId folderId);

    void Apply() override;
    void OnSettingsApplied() override;
    bool Enable(bool enable = true) override;

    FolderId GetFolderId() const { return m_folderId; }
    wxDirPickerCtrl* GetPicker() const { return m_picker; }
    CheckBoxWithSubText* GetUseDefaultCheck() const { return m_useDefaultCheck; }

protected:
    void Build(const wxString& dialogLabel, bool isCompact);
    void UseDefaultPath_Click(wxCommandEvent& event);
    void Explore_Click(wxCommandEvent& event);
    void SetPickerPath(const wxDirName& path);

    FolderId m_folderId;
    wxDirPickerCtrl* m_picker = nullptr;
    CheckBoxWithSubText* m_useDefaultCheck = nullptr; // null in the compact form
};
