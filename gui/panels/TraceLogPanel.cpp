/*
 * Builds the trace logging page from the list of log sources and moves its state between the
 * boxes, the trace masks in the configuration and the sources' own flags. A slot number ties each
 * box to its source: m_checks and traceLogSourceList are indexed alike, and an empty slot is null
 * in both. OnSettingsApplied loads the boxes, a click marks the page as modified, and Apply writes
 * back only if that mark is set.
 */
#include "gui/panels/TraceLogPanel.h"

#include <wx/statline.h>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"

// ---------------------------------------------------------------------------------------------
// One processor's group

TraceLogGroupPanel::TraceLogGroupPanel(wxWindow* parent, const wxString& label)
    : CheckedStaticBox(parent, label)
{
    // "General" is a plain frame without a switch, so it has no bit in the mask.
    m_general = new wxStaticBoxSizer(wxVERTICAL, this, L"General");
    m_disasm = new CheckedStaticBox(this, L"Disasm");
    m_registers = new CheckedStaticBox(this, L"Registers");
    m_events = new CheckedStaticBox(this, L"Events");

    // The grid fills row by row: General and Registers on top, Events and Disasm below. This order
    // is independent of the mask bits.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 5, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    *grid += *m_general | SizerPresets::SubGroup;
    *grid += *m_registers | SizerPresets::SubGroup;
    *grid += *m_events | SizerPresets::SubGroup;
    *grid += *m_disasm | SizerPresets::SubGroup;

    *m_groupSizer += 4;
    *m_groupSizer += *grid | SizerPresets::Expanded(0, 0, 0);
    // The group starts checked; SetMaskBits replaces this when the settings are loaded.
    SetValue(true);
}

// The comparison is exact, including case. The page's constructor takes null to mean that the
// source belongs in the "General" box.
CheckedStaticBox* TraceLogGroupPanel::FindSubGroup(const wxString& name) const
{
    if (name == L"Disasm") return m_disasm;
    if (name == L"Registers") return m_registers;
    if (name == L"Events") return m_events;
    return nullptr;
}

// The group's own box and Registers checked, with the other two clear, give 1 + 4 = 5.
u32 TraceLogGroupPanel::GetMaskBits() const
{
    return (GetValue() ? 1u : 0u) | (m_disasm->GetValue() ? 2u : 0u) | (m_registers->GetValue() ? 4u : 0u) |
           (m_events->GetValue() ? 8u : 0u);
}

// This is the inverse of GetMaskBits: 5 checks the group and Registers and clears the other two.
// Higher bits are ignored.
void TraceLogGroupPanel::SetMaskBits(u32 mask)
{
    SetValue(mask & 1);
    m_disasm->SetValue(mask & 2);
    m_registers->SetValue(mask & 4);
    m_events->SetValue(mask & 8);
}

EeTraceLogGroupPanel::EeTraceLogGroupPanel(wxWindow* parent) : TraceLogGroupPanel(parent, L"EE Logs")
{
    SetMinWidth(300);
}

IopTraceLogGroupPanel::IopTraceLogGroupPanel(wxWindow* parent) : TraceLogGroupPanel(parent, L"IOP Logs")
{
    SetMinWidth(280);
}

// ---------------------------------------------------------------------------------------------
// The page

TraceLogPanel::TraceLogPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
{
    m_miscSection = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Misc");
    m_eeSection = new EeTraceLogGroupPanel(this);
    m_iopSection = new IopTraceLogGroupPanel(this);

    // The category names the box: "EE" or "IOP" the group, its second part the group's sub-box;
    // anything else, an empty category too, goes to "Misc".
    for (int slot = 0; slot < traceLogSourceCount; ++slot) {
        // The array has no initialiser, so the null must be stored before an empty slot is
        // skipped; later loops test for it.
        m_checks[slot] = nullptr;
        const TraceLogSource* source = traceLogSourceList[slot];
        if (!source) continue;
        const wxString category = source->GetCategory();
        // For "EE.Registers" this gives "EE", and the part after the dot selects the Registers
        // box. For plain "EE" the whole string comes back and the second part is empty, so the
        // source lands in that group's "General" box.
        const wxString processor = category.BeforeFirst(L'.');
        TraceLogGroupPanel* group = processor == L"EE"    ? m_eeSection
                                    : processor == L"IOP" ? m_iopSection
                                                          : nullptr;

        // Parent and sizer are always changed as a pair, so that each check box is a child of the
        // very box whose sizer lays it out.
        wxWindow* boxParent = m_miscSection->GetStaticBox();
        wxSizer* boxSizer = m_miscSection;
        if (group) {
            if (CheckedStaticBox* sub = group->FindSubGroup(category.AfterFirst(L'.'))) {
                boxParent = sub;
                boxSizer = sub->GetGroupSizer();
            } else {
                boxParent = group->GeneralSizer()->GetStaticBox();
                boxSizer = group->GeneralSizer();
            }
        }
        // The short name may be null; the full name then serves as the label.
        const wxChar* label = source->GetShortName();
        CheckBoxWithSubText* box =
            new CheckBoxWithSubText(boxParent, label ? wxString(label) : source->GetName());
        *boxSizer += *box | SizerPresets::Expanded(0, 0, 0);
        if (source->HasDescription()) box->SetToolTip(guiTranslate(source->GetDescription()));
        m_checks[slot] = box;
    }

    m_masterEnabler = new CheckBoxWithSubText(
        this, guiTranslate(L"Enable Trace Logging"),
        guiTranslate(
            L"Trace logs are all written to emulog.txt.  Toggle trace logging at any time using F10."));
    m_masterEnabler->SetToolTip(guiTranslate(L"Warning: Enabling trace logs is typically very slow, and is a "
                                             L"leading cause of 'What happened to my FPS?' problems. :)"));

    wxFlexGridSizer* groups = new wxFlexGridSizer(2, 0, 0);
    groups->AddGrowableCol(0);
    groups->AddGrowableCol(1);
    *groups += *m_eeSection | SizerPresets::StdExpand;
    *groups += *m_iopSection | SizerPresets::StdExpand;

    *this += *m_masterEnabler | SizerPresets::Expanded(0, 0, 0);
    *this +=
        *new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine") |
        SizerPresets::Expanded(0, wxLEFT | wxRIGHT, 20);
    *this += 5;
    *this += *groups | SizerPresets::Expanded(0, 0, 0);
    *this += *m_miscSection | SizerPresets::Expanded(0, 0, 0);

    // Check box events travel up the parent chain, so this one binding on the page also hears
    // boxes nested inside the groups.
    Bind(wxEVT_CHECKBOX, &TraceLogPanel::OnCheckBoxClicked, this);
}

void TraceLogPanel::OnCheckBoxClicked(wxCommandEvent& event)
{
    event.Skip();
    // wxCheckBox sends this event for user clicks, not when code sets its value, so loading the
    // settings does not count as a modification.
    m_modified = true;
    const wxObject* from = event.GetEventObject();
    // The sender may be the composite control or the check box inside it, hence both are compared.
    if (from == m_masterEnabler || from == m_masterEnabler->GetCheckBox()) EnableGroups();
}

void TraceLogPanel::EnableGroups()
{
    const bool enabled = m_masterEnabler->GetValue();
    m_eeSection->Enable(enabled);
    m_iopSection->Enable(enabled);
}

void TraceLogPanel::OnSettingsApplied()
{
    const TraceLogConfig& trace = uiConfig().Core.Trace;
    m_masterEnabler->SetValue(trace.Enabled);
    m_eeSection->SetMaskBits(trace.EE.bitset);
    m_iopSection->SetMaskBits(trace.IOP.bitset);
    // A box exists only where the source does, so testing the box also protects the access to the
    // source.
    for (int slot = 0; slot < traceLogSourceCount; ++slot)
        if (m_checks[slot]) m_checks[slot]->SetValue(traceLogSourceList[slot]->IsEnabled());
    // The groups read the master box, so this has to come after its value is set.
    EnableGroups();
}

void TraceLogPanel::Apply()
{
    // Without a click nothing is written, so changes made to the masks or flags elsewhere are not
    // overwritten by what the boxes last showed.
    if (!m_modified) return;
    TraceLogConfig& trace = uiConfig().Core.Trace;
    trace.Enabled = m_masterEnabler->GetValue();
    // The masks' higher bits belong to no box here and stay as they are.
    trace.EE.bitset = (trace.EE.bitset & ~0xFu) | m_eeSection->GetMaskBits();
    // For example, a stored 0x35 with boxes giving 0x2 becomes 0x30 | 0x2 = 0x32.
    trace.IOP.bitset = (trace.IOP.bitset & ~0xFu) | m_iopSection->GetMaskBits();
    m_modified = false;
    // The flags live in the sources, outside the record: the next save of the UI settings
    // stores them, and a refused apply does not take them back.
    for (int slot = 0; slot < traceLogSourceCount; ++slot)
        if (m_checks[slot]) traceLogSourceList[slot]->SetEnabled(m_checks[slot]->GetValue());
}
