// The GS window page of the emulation settings: the window's aspect ratio, size and zoom, how it
// behaves (borders, mouse, hiding, full screen), and the core's two vsync switches, which are the
// only ones a preset governs.
#pragma once

#include "gui/panels/ApplicablePanel.h"

class CheckBoxWithSubText;
class wxComboBox;
class wxTextCtrl;

class GsWindowPanel : public ApplicablePanelWithPreview
{
public:
    explicit GsWindowPanel(wxWindow* parent);

    // Throws Exception::CannotApplySettings for a size or a zoom that is no number.
    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;

    wxComboBox* GetAspectRatio() const { return m_aspectRatio; }
    wxTextCtrl* GetWidth() const { return m_width; }
    wxTextCtrl* GetHeight() const { return m_height; }
    wxTextCtrl* GetZoom() const { return m_zoom; }
    CheckBoxWithSubText* GetDisableResizeBorders() const { return m_disableResizeBorders; }
    CheckBoxWithSubText* GetHideMouse() const { return m_hideMouse; }
    CheckBoxWithSubText* GetCloseOnEsc() const { return m_closeOnEsc; }
    CheckBoxWithSubText* GetFullscreen() const { return m_fullscreen; }
    CheckBoxWithSubText* GetDoubleClickFullscreen() const { return m_doubleClickFullscreen; }
    CheckBoxWithSubText* GetVsync() const { return m_vsync; }
    CheckBoxWithSubText* GetManagedVsync() const { return m_managedVsync; }

private:
    wxComboBox* m_aspectRatio = nullptr;
    wxTextCtrl* m_width = nullptr;
    wxTextCtrl* m_height = nullptr;
    wxTextCtrl* m_zoom = nullptr;
    CheckBoxWithSubText* m_disableResizeBorders = nullptr;
    CheckBoxWithSubText* m_hideMouse = nullptr;
    CheckBoxWithSubText* m_closeOnEsc = nullptr;
    CheckBoxWithSubText* m_fullscreen = nullptr;
    CheckBoxWithSubText* m_doubleClickFullscreen = nullptr;
    CheckBoxWithSubText* m_vsync = nullptr;
    CheckBoxWithSubText* m_managedVsync = nullptr;
};
