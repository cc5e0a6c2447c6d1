/*
 * Combines plain toolkit controls into panels that a page can place, enable and read as one
 * window. The check boxes are complete after construction, whereas RadioChoicePanel first collects
 * items and creates its windows in Realize, so most of its methods do nothing before that. Clicks
 * inside a panel are passed on, so the page around it can notice them. The optional parts, such as
 * sub-texts, are null pointers when absent, and the methods test for that. Children belong to
 * their panel and are destroyed with it.
 */
#include "gui/panels/HelperControls.h"

#include <algorithm>

#include <wx/statbox.h>

#include "gui/dialogs/WrappingText.h"

// Stops the build if the toolkit's headers give these styles other values.
static_assert(wxCHK_3STATE == 0x1000 && wxRB_GROUP == 4, "check box and radio button styles");
static_assert((wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL) == 0x2220, "list view style");

// ---------------------------------------------------------------------------------------------
// A check box with a sub-text

CheckBoxWithSubText::CheckBoxWithSubText(wxWindow* parent, const wxString& label, int checkBoxStyle)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    // The style reaches the inner check box; wxCHK_3STATE here is what lets SetIndeterminate show
    // a third state.
    Build(label, wxString(), checkBoxStyle);
}

CheckBoxWithSubText::CheckBoxWithSubText(wxWindow* parent, const wxString& label, const wxString& subText)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    Build(label, subText, 0);
}

void CheckBoxWithSubText::Build(const wxString& label, const wxString& subText, int style)
{
    m_checkBox = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, style,
                                wxDefaultValidator, L"check");
    *this += *m_checkBox | SizerPresets::StdExpand;
    // Without a sub-text both m_subText and m_subTextItem stay null, which SetToolTip and
    // SetSubTextPadding rely on.
    if (!subText.IsEmpty()) {
        m_subText = new WrappingStaticText(this, subText);
        // The first column is a spacer of 23 pixels that indents the text, and the second grows
        // with the panel.
        wxFlexGridSizer* grid = new wxFlexGridSizer(3, 0, 0);
        grid->AddGrowableCol(1);
        *grid += 23;
        // The sizer item is kept because the padding below the text lives in it and
        // SetSubTextPadding changes it later.
        m_subTextItem = grid->Add(m_subText, 0, wxEXPAND | wxBOTTOM, m_subTextPadding);
        *this += *grid | SizerPresets::Expanded(0, 0, 0);
    }
    m_checkBox->Bind(wxEVT_CHECKBOX, &CheckBoxWithSubText::OnCheckClicked, this);
}

void CheckBoxWithSubText::OnCheckClicked(wxCommandEvent& event)
{
    // Lets the inner box's own event travel on. A page above can therefore get two events for one
    // click, which differ in id and event object.
    event.Skip();
    // Owners connect to the panel: the click goes on as the panel's own.
    wxCommandEvent own(event);
    own.SetEventObject(this);
    own.SetId(GetId());
    // Going through GetEventHandler includes handlers pushed onto this window, which a direct call
    // on the panel would miss.
    GetEventHandler()->ProcessEvent(own);
}

CheckBoxWithSubText& CheckBoxWithSubText::SetValue(bool checked)
{
    // The toolkit leaves an undetermined box as it is when told it is unchecked.
    if (m_checkBox->Is3State())
        m_checkBox->Set3StateValue(checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    else
        m_checkBox->SetValue(checked);
    return *this;
}

CheckBoxWithSubText& CheckBoxWithSubText::SetIndeterminate()
{
    if (m_checkBox->Is3State())
        m_checkBox->Set3StateValue(wxCHK_UNDETERMINED);
    else
        m_checkBox->SetValue(false);
    return *this;
}

wxCheckBoxState CheckBoxWithSubText::Get3StateValue() const
{
    if (m_checkBox->Is3State()) return m_checkBox->Get3StateValue();
    return m_checkBox->GetValue() ? wxCHK_CHECKED : wxCHK_UNCHECKED;
}

CheckBoxWithSubText& CheckBoxWithSubText::Set3StateValue(wxCheckBoxState state)
{
    // Handled apart, so that a two-state box ends up unchecked and the toolkit is never asked for
    // a state it lacks.
    if (state == wxCHK_UNDETERMINED) return SetIndeterminate();
    return SetValue(state == wxCHK_CHECKED);
}

// The tip goes to the children, because they and not the panel lie under the mouse. This hides the
// toolkit's method of the same name, which is not virtual: a call through a wxWindow pointer does
// not come here.
CheckBoxWithSubText& CheckBoxWithSubText::SetToolTip(const wxString& text)
{
    const wxString wrapped = guiWrapToolTipText(this, text);
    m_checkBox->SetToolTip(wrapped);
    if (m_subText) m_subText->SetToolTip(wrapped);
    return *this;
}

CheckBoxWithSubText& CheckBoxWithSubText::SetSubTextPadding(int padding)
{
    m_subTextPadding = padding;
    if (m_subTextItem) m_subTextItem->SetBorder(padding);
    Fit();
    return *this;
}

// ---------------------------------------------------------------------------------------------
// A check box that switches its group

CheckedStaticBox::CheckedStaticBox(wxWindow* parent, const wxString& label)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    // The frame has no title of its own; the check box above it serves as one.
    m_groupSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
    m_toggle = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              L"check");
    *this += *m_toggle | SizerPresets::Border(0, 0);
    *this += *m_groupSizer | SizerPresets::Expanded(0, 0, 0);
    // Keeps the panel wider than its label: a toggle of 120 pixels gives a minimum of 152.
    SetMinWidth(m_toggle->GetSize().x + 32);
    m_toggle->Bind(wxEVT_CHECKBOX, &CheckedStaticBox::MainToggle_Click, this);
}

void CheckedStaticBox::MainToggle_Click(wxCommandEvent& event)
{
    // Setting the toggle to the value it already has sends no event, so this does not call itself
    // again.
    SetValue(event.IsChecked());
    // The page around the box counts the click as a change.
    event.Skip();
}

void CheckedStaticBox::EnableGroup(bool enable)
{
    // Works on the panel's direct children, not on the sizer's items, so the group's controls need
    // this panel or one of its children as parent. The toggle is left out, or a group once
    // switched off could not be switched on again.
    for (wxWindow* child : GetChildren())
        if (child != m_toggle) child->Enable(enable);
}

void CheckedStaticBox::SetValue(bool checked)
{
    EnableGroup(checked);
    m_toggle->SetValue(checked);
}

bool CheckedStaticBox::Enable(bool enable)
{
    // False means the state did not change, and the group is then left alone.
    if (!wxPanelWithHelpers::Enable(enable)) return false;
    // The toolkit enabled or disabled every child with the panel; the group follows the toggle.
    EnableGroup(enable && m_toggle->GetValue());
    m_toggle->Enable(enable);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Radio choices

const wxColour RadioChoicePanel::defaultItemColour(20, 128, 40);

RadioChoicePanel::RadioChoicePanel(wxWindow* parent, const std::vector<RadioChoiceItem>& items)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    for (const RadioChoiceItem& item : items)
        Append(item);
}

RadioChoicePanel& RadioChoicePanel::Append(const RadioChoiceItem& item)
{
    // Only stores the item. It must come before Realize, which runs once and gives later items no
    // button.
    m_items.push_back(item);
    return *this;
}

void RadioChoicePanel::Realize()
{
    // An empty panel is not marked as realized, so items can still be appended and Realize called
    // again.
    if (m_items.empty() || m_realized) return;
    // Set before the work below, since SetToolTip and HighlightDefault return at once while it is
    // false.
    m_realized = true;
    const int count = static_cast<int>(m_items.size());
    m_objects.assign(count, ItemObjects());
    // All buttons are created in a row before any sub-text, and only the first has wxRB_GROUP, so
    // they form one group in which checking one clears the others.
    for (int i = 0; i < count; ++i)
        m_objects[i].button =
            new wxRadioButton(this, wxID_ANY, m_items[i].Label, wxDefaultPosition, wxDefaultSize,
                              i == 0 ? wxRB_GROUP : 0, wxDefaultValidator, L"radioButton");
    for (int i = 0; i < count; ++i)
        if (!m_items[i].SubText.IsEmpty())
            m_objects[i].subText = new WrappingStaticText(this, m_items[i].SubText);
    for (int i = 0; i < count; ++i) {
        *this += *m_objects[i].button | SizerPresets::StdExpand;
        if (m_objects[i].subText) {
            *this += *m_objects[i].subText | SizerPresets::Expanded(0, wxLEFT, m_indentation);
            *this += m_padding.y + 9;
        }
        if (!m_items[i].ToolTip.IsEmpty()) SetToolTip(i, m_items[i].ToolTip);
    }
    HighlightDefault();
}

int RadioChoicePanel::GetSelection() const
{
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i].button && m_objects[i].button->GetValue()) return static_cast<int>(i);
    return 0;
}

RadioChoicePanel& RadioChoicePanel::SetSelection(int index)
{
    // A selection made before Realize is dropped, not remembered. The index is not checked and
    // must be that of an item.
    if (m_realized) m_objects[index].button->SetValue(true);
    return *this;
}

wxRadioButton* RadioChoicePanel::GetButton(int index) const
{
    return m_realized ? m_objects[index].button : nullptr;
}

WrappingStaticText* RadioChoicePanel::GetSubText(int index) const
{
    return m_realized ? m_objects[index].subText : nullptr;
}

RadioChoicePanel& RadioChoicePanel::EnableItem(int index, bool enable)
{
    if (!m_realized) return *this;
    m_objects[index].button->Enable(enable);
    if (m_objects[index].subText) m_objects[index].subText->Enable(enable);
    return *this;
}

RadioChoicePanel& RadioChoicePanel::SetToolTip(int index, const wxString& text)
{
    if (!m_realized) return *this;
    const wxString wrapped = guiWrapToolTipText(this, text);
    m_objects[index].button->SetToolTip(wrapped);
    if (m_objects[index].subText) m_objects[index].subText->SetToolTip(wrapped);
    return *this;
}

RadioChoicePanel& RadioChoicePanel::SetDefaultItem(int index)
{
    if (index == m_defaultIndex) return *this;
    // The old default returns to the panel's font and colour: going from 0 to 2 resets button 0
    // before button 2 turns bold. An index of -1 only removes the highlight. Before Realize just
    // the index is stored, and Realize highlights it.
    if (m_realized && m_defaultIndex != -1) {
        wxRadioButton* previous = m_objects[m_defaultIndex].button;
        previous->SetFont(GetFont());
        previous->SetForegroundColour(GetForegroundColour());
    }
    m_defaultIndex = index;
    HighlightDefault();
    return *this;
}

void RadioChoicePanel::HighlightDefault()
{
    if (!m_realized || m_defaultIndex == -1) return;
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    m_objects[m_defaultIndex].button->SetFont(bold);
    m_objects[m_defaultIndex].button->SetForegroundColour(defaultItemColour);
}

// ---------------------------------------------------------------------------------------------
// The list view

int guiInsertColumn(wxListCtrl& list, long column, const wxString& heading, wxListColumnFormat align,
                    int width)
{
    // The widths are chosen for other fonts than the platform's; a column narrower than its
    // heading would cut it.
    list.InsertColumn(column, heading, align, wxLIST_AUTOSIZE_USEHEADER);
    const int least = list.GetColumnWidth(column);
    // Negative widths are the toolkit's autosize codes and pass unchanged. Otherwise the larger
    // wins: with a heading of 85 pixels, 60 becomes 85 and 120 stays.
    list.SetColumnWidth(column, width < 0 ? width : std::max(width, least));
    return least;
}

CallbackListView::CallbackListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL)
{
    Bind(wxEVT_LEFT_UP, &CallbackListView::OnLeftUp, this, GetId());
}

void CallbackListView::OnLeftUp(wxMouseEvent& event)
{
    // The callback runs on this same object. The event is skipped afterwards so that the list
    // still does its own handling of the click.
    if (m_callback) (this->*m_callback)();
    event.Skip();
}
