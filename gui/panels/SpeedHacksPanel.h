// The speed hacks of the emulation settings: two sliders that trade accuracy for speed (the EE's
// cycle rate, the cycles the VUs steal from the EE), five hack switches, and the master switch
// that turns them all off at once. A preset governs all of them but the VU1 thread.
#pragma once

#include <wx/event.h>

#include "gui/panels/ApplicablePanel.h"

class CheckBoxWithSubText;
class WrappingStaticText;
class wxButton;
class wxFlexGridSizer;
class wxScrollEvent;
class wxSlider;

// A slider's value after one step event of the kind (top, bottom, line or page up and down): a
// page moves one position like a line, within minimum..maximum. With nativeStepDone the slider
// itself has already moved by its own line or page size (GTK's range does, before it reports the
// step), so that move is the step and the value is only kept within range.
int speedHackSliderStep(int value, int minimum, int maximum, wxEventType kind, bool nativeStepDone);

class SpeedHacksPanel : public ApplicablePanelWithPreview
{
public:
    explicit SpeedHacksPanel(wxWindow* parent);

    // Never refuses.
    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;
    // The two columns follow the master box.
    void EnableColumns();

    // The description shown under each slider for its value.
    static wxString EECycleRateDescription(int value);
    static wxString VUCycleStealDescription(int value);

    CheckBoxWithSubText* GetMaster() const { return m_master; }
    wxSlider* GetEESlider() const { return m_eeSlider; }
    wxSlider* GetVUSlider() const { return m_vuSlider; }
    WrappingStaticText* GetEEDescription() const { return m_eeDescription; }
    WrappingStaticText* GetVUDescription() const { return m_vuDescription; }
    CheckBoxWithSubText* GetIntcStat() const { return m_intcStat; }
    CheckBoxWithSubText* GetWaitLoop() const { return m_waitLoop; }
    CheckBoxWithSubText* GetFastCdvd() const { return m_fastCdvd; }
    CheckBoxWithSubText* GetVuFlagHack() const { return m_vuFlagHack; }
    CheckBoxWithSubText* GetVuThread() const { return m_vuThread; }
    wxButton* GetRestoreDefaults() const { return m_restoreDefaults; }
    wxFlexGridSizer* GetColumns() const { return m_columns; }

protected:
    void OnSliderStep(wxScrollEvent& event);
    void OnEESliderChanged(wxScrollEvent& event);
    void OnVUSliderChanged(wxScrollEvent& event);
    void OnMasterToggled(wxCommandEvent& event);
    void OnRestoreDefaults(wxCommandEvent& event);
    void ShowDescriptions();

    CheckBoxWithSubText* m_master = nullptr;
    wxSlider* m_eeSlider = nullptr;
    wxSlider* m_vuSlider = nullptr;
    WrappingStaticText* m_eeDescription = nullptr;
    WrappingStaticText* m_vuDescription = nullptr;
    CheckBoxWithSubText* m_intcStat = nullptr;
    CheckBoxWithSubText* m_waitLoop = nullptr;
    CheckBoxWithSubText* m_fastCdvd = nullptr;
    CheckBoxWithSubText* m_vuFlagHack = nullptr;
    CheckBoxWithSubText* m_vuThread = nullptr;
    wxButton* m_restoreDefaults = nullptr;
    wxFlexGridSizer* m_columns = nullptr;
};
