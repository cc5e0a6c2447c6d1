// The processor pages of the emulation settings: interpreter or recompiler for the EE and the
// IOP, interpreter, microVU or superVU for each vector unit, and below each page the rounding
// and clamping that the recompilers of that family run with.
#pragma once

#include "SystemBase/CoreConfig.h"
#include "gui/panels/ApplicablePanel.h"

class CheckBoxWithSubText;
class RadioChoicePanel;

// A round-mode group (items in MXCSR rounding-control order) beside a clamp-mode group whose
// items go from no clamping up to the unit's strongest level.
class BaseAdvancedCpuOptions : public ApplicablePanelWithPreview
{
public:
    explicit BaseAdvancedCpuOptions(wxWindow* parent);

    // The unit's control word from the round mode, its clamp flags from the level, then the
    // consistency check of the processor options.
    void Apply() override;
    // The flags are not used: both groups are preset choices.
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;
    // Rounding towards zero and plain clamping; the configuration is written only on apply.
    void RestoreDefaults();

    RadioChoicePanel* GetRoundModePanel() const { return m_roundModePanel; }
    RadioChoicePanel* GetClampModePanel() const { return m_clampModePanel; }

protected:
    // Appends the two further clamp levels of the unit and realises both groups.
    void FinishBuild(const wxString& name, const wxString& frame, const wxString& clamp2,
                     const wxString& clamp3);

    // The unit's own control word and clamp mode; the clamp buttons are the modes in order.
    virtual SseMxcsr& UnitMxcsr(CpuConfig& cpu) const = 0;
    virtual u32 GetClampLevel(const RecompilerConfig& rec) const = 0;
    virtual void SetClampLevel(RecompilerConfig& rec, u32 level) const = 0;

    RadioChoicePanel* m_roundModePanel = nullptr;
    RadioChoicePanel* m_clampModePanel = nullptr;
};

class AdvancedOptionsFPU : public BaseAdvancedCpuOptions
{
public:
    explicit AdvancedOptionsFPU(wxWindow* parent);

protected:
    SseMxcsr& UnitMxcsr(CpuConfig& cpu) const override { return cpu.sseMXCSR; }
    u32 GetClampLevel(const RecompilerConfig& rec) const override;
    void SetClampLevel(RecompilerConfig& rec, u32 level) const override;
};

class AdvancedOptionsVU : public BaseAdvancedCpuOptions
{
public:
    explicit AdvancedOptionsVU(wxWindow* parent);

protected:
    SseMxcsr& UnitMxcsr(CpuConfig& cpu) const override { return cpu.sseVUMXCSR; }
    u32 GetClampLevel(const RecompilerConfig& rec) const override;
    void SetClampLevel(RecompilerConfig& rec, u32 level) const override;
};

// What the two processor pages share: the heading, two framed groups side by side, the advanced
// panel below a line, and "Restore Defaults".
class BaseCpuPanel : public ApplicablePanelWithPreview
{
public:
    explicit BaseCpuPanel(wxWindow* parent);

    RadioChoicePanel* GetGroup(int index) const { return m_groups[index]; }
    BaseAdvancedCpuOptions* GetAdvanced() const { return m_advanced; }

protected:
    // The group boxes hold the two groups; boxes[0] may get more controls before this runs.
    void FinishBuild(wxPanelWithHelpers* boxes[2], BaseAdvancedCpuOptions* advanced,
                     const wxString& advancedName);
    void EnableGroups(const UiConfig& config);
    void OnRestoreDefaults(wxCommandEvent& event);

    RadioChoicePanel* m_groups[2] = {nullptr, nullptr};
    BaseAdvancedCpuOptions* m_advanced = nullptr;
    wxString m_advancedName;
};

class EeIopCpuPanel : public BaseCpuPanel
{
public:
    explicit EeIopCpuPanel(wxWindow* parent);

    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;

    CheckBoxWithSubText* GetEECache() const { return m_eeCache; }

private:
    CheckBoxWithSubText* m_eeCache = nullptr;
};

class VuCpuPanel : public BaseCpuPanel
{
public:
    explicit VuCpuPanel(wxWindow* parent);

    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;
};
