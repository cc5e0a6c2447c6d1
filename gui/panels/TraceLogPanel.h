// The trace-log page: one switch per trace-log source, grouped by processor and kind, under the
// master switch. The group boxes edit the core configuration's trace masks; the sources' own
// flags live in the sources.
#pragma once

#include <wx/statbox.h>

#include "SystemBase/LogSources.h"
#include "gui/panels/ApplicablePanel.h"
#include "gui/panels/HelperControls.h"

// One processor's sources: the group's own box (mask bit 0) frames a plain "General" box and
// the switchable "Disasm" (bit 1), "Registers" (bit 2) and "Events" (bit 3) boxes.
class TraceLogGroupPanel : public CheckedStaticBox
{
public:
    TraceLogGroupPanel(wxWindow* parent, const wxString& label);

    virtual wxStaticBoxSizer* GeneralSizer() const { return m_general; }
    // "Disasm", "Registers" or "Events"; null for any other name.
    virtual CheckedStaticBox* FindSubGroup(const wxString& name) const;

    // Bits 0 to 3 of the group's mask as the boxes show them.
    u32 GetMaskBits() const;
    void SetMaskBits(u32 mask);

protected:
    wxStaticBoxSizer* m_general;
    CheckedStaticBox* m_disasm;
    CheckedStaticBox* m_registers;
    CheckedStaticBox* m_events;
};

class EeTraceLogGroupPanel : public TraceLogGroupPanel
{
public:
    explicit EeTraceLogGroupPanel(wxWindow* parent);
};

class IopTraceLogGroupPanel : public TraceLogGroupPanel
{
public:
    explicit IopTraceLogGroupPanel(wxWindow* parent);
};

class TraceLogPanel : public ApplicablePanel
{
public:
    explicit TraceLogPanel(wxWindow* parent);

    void Apply() override;
    void OnSettingsApplied() override;

    // The groups follow the master box; "Misc" stays enabled.
    void EnableGroups();

    wxStaticBoxSizer* MiscSizer() const { return m_miscSection; }
    TraceLogGroupPanel* EeGroup() const { return m_eeSection; }
    TraceLogGroupPanel* IopGroup() const { return m_iopSection; }
    CheckBoxWithSubText* MasterBox() const { return m_masterEnabler; }
    // Null for an empty slot.
    CheckBoxWithSubText* SourceBox(int slot) const { return m_checks[slot]; }
    bool IsModified() const { return m_modified; }

protected:
    virtual void OnCheckBoxClicked(wxCommandEvent& event);

    wxStaticBoxSizer* m_miscSection;
    TraceLogGroupPanel* m_eeSection;
    TraceLogGroupPanel* m_iopSection;
    CheckBoxWithSubText* m_checks[traceLogSourceCount];
    CheckBoxWithSubText* m_masterEnabler;
    bool m_modified = false;
};
