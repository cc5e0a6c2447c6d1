// The GS page of the emulation settings: the frame limiter with its speed scalars and the
// frame rates, frame skipping, and two options of the GS thread.
#pragma once

#include "gui/panels/ApplicablePanel.h"

class CheckBoxWithSubText;
class RadioChoicePanel;
class wxSpinCtrl;
class wxTextCtrl;

class FrameLimiterPanel : public ApplicablePanelWithPreview
{
public:
    explicit FrameLimiterPanel(wxWindow* parent);

    // Throws Exception::CannotApplySettings when a frame rate is not a number.
    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;

    CheckBoxWithSubText* GetLimiterDisable() const { return m_limiterDisable; }
    wxSpinCtrl* GetNominal() const { return m_nominal; }
    wxSpinCtrl* GetSlomo() const { return m_slomo; }
    wxSpinCtrl* GetTurbo() const { return m_turbo; }
    wxTextCtrl* GetNtsc() const { return m_ntsc; }
    wxTextCtrl* GetPal() const { return m_pal; }

private:
    CheckBoxWithSubText* m_limiterDisable = nullptr;
    wxSpinCtrl* m_nominal = nullptr;
    wxSpinCtrl* m_slomo = nullptr;
    wxSpinCtrl* m_turbo = nullptr;
    wxTextCtrl* m_ntsc = nullptr;
    wxTextCtrl* m_pal = nullptr;
};

class FrameSkipPanel : public ApplicablePanelWithPreview
{
public:
    explicit FrameSkipPanel(wxWindow* parent);

    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;

    RadioChoicePanel* GetMode() const { return m_mode; }
    wxSpinCtrl* GetFramesToDraw() const { return m_draw; }
    wxSpinCtrl* GetFramesToSkip() const { return m_skip; }

private:
    RadioChoicePanel* m_mode = nullptr;
    wxSpinCtrl* m_draw = nullptr;
    wxSpinCtrl* m_skip = nullptr;
};

class VideoPanel : public ApplicablePanelWithPreview
{
public:
    explicit VideoPanel(wxWindow* parent);

    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;

    CheckBoxWithSubText* GetSynchronousDuro() const { return m_syncDuro; }
    CheckBoxWithSubText* GetDisableOutput() const { return m_disableOutput; }
    FrameLimiterPanel* GetFrameLimiter() const { return m_limiter; }
    FrameSkipPanel* GetFrameSkip() const { return m_skip; }

private:
    CheckBoxWithSubText* m_syncDuro = nullptr;
    CheckBoxWithSubText* m_disableOutput = nullptr;
    FrameSkipPanel* m_skip = nullptr;
    FrameLimiterPanel* m_limiter = nullptr;
};
