// The composite controls of the settings pages: a check box with a wrapped sub-text, a check box
// that switches a framed group, radio choices with sub-texts and a highlighted default, and the
// list-view base of the memory-card lists.
#pragma once

#include <vector>

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>

#include "gui/dialogs/DialogWithHelpers.h"

class WrappingStaticText;

class CheckBoxWithSubText : public wxPanelWithHelpers
{
public:
    CheckBoxWithSubText(wxWindow* parent, const wxString& label, int checkBoxStyle);
    CheckBoxWithSubText(wxWindow* parent, const wxString& label, const wxString& subText = wxString());

    CheckBoxWithSubText& SetValue(bool checked);
    bool GetValue() const { return m_checkBox->GetValue(); }
    // Undetermined on a three-state box, unchecked on any other.
    CheckBoxWithSubText& SetIndeterminate();
    // A box of two states is never undetermined.
    wxCheckBoxState Get3StateValue() const;
    CheckBoxWithSubText& Set3StateValue(wxCheckBoxState state);
    CheckBoxWithSubText& SetToolTip(const wxString& text);
    CheckBoxWithSubText& SetSubTextPadding(int padding);

    wxCheckBox* GetCheckBox() const { return m_checkBox; }
    WrappingStaticText* GetSubText() const { return m_subText; }

protected:
    void Build(const wxString& label, const wxString& subText, int style);
    void OnCheckClicked(wxCommandEvent& event);

    wxCheckBox* m_checkBox = nullptr;
    WrappingStaticText* m_subText = nullptr;
    int m_subTextPadding = 8;
    wxSizerItem* m_subTextItem = nullptr;
};

class CheckedStaticBox : public wxPanelWithHelpers
{
public:
    CheckedStaticBox(wxWindow* parent, const wxString& label);

    // The group's controls go here.
    wxStaticBoxSizer* GetGroupSizer() const { return m_groupSizer; }
    wxCheckBox* GetToggle() const { return m_toggle; }

    void SetValue(bool checked);
    bool GetValue() const { return m_toggle->GetValue(); }
    bool Enable(bool enable = true) override;

protected:
    virtual void MainToggle_Click(wxCommandEvent& event);
    void EnableGroup(bool enable);

    wxStaticBoxSizer* m_groupSizer = nullptr;
    wxCheckBox* m_toggle = nullptr;
};

struct RadioChoiceItem {
    wxString Label;
    wxString SubText;
    wxString ToolTip;
    int SomeInt = 0; // for the owner's mapping of choices to settings
    int SomeInt2 = 0;

    RadioChoiceItem& SetLabel(const wxString& text)
    {
        Label = text;
        return *this;
    }
    RadioChoiceItem& SetSubText(const wxString& text)
    {
        SubText = text;
        return *this;
    }
    RadioChoiceItem& SetToolTip(const wxString& text)
    {
        ToolTip = text;
        return *this;
    }
};

class RadioChoicePanel : public wxPanelWithHelpers
{
public:
    RadioChoicePanel(wxWindow* parent, const std::vector<RadioChoiceItem>& items = {});

    RadioChoicePanel& Append(const RadioChoiceItem& item);
    // Creates the controls once; nothing without items.
    void Realize();
    // The first checked button; 0 with none checked or before Realize.
    int GetSelection() const;
    RadioChoicePanel& SetSelection(int index);
    const RadioChoiceItem& GetItem(int index) const { return m_items[index]; }
    wxRadioButton* GetButton(int index) const;
    WrappingStaticText* GetSubText(int index) const;
    RadioChoicePanel& EnableItem(int index, bool enable);
    RadioChoicePanel& SetToolTip(int index, const wxString& text);
    RadioChoicePanel& SetDefaultItem(int index);
    int GetDefaultItem() const { return m_defaultIndex; }

    static const wxColour defaultItemColour;

protected:
    void HighlightDefault();

    struct ItemObjects {
        wxRadioButton* button = nullptr;
        WrappingStaticText* subText = nullptr;
    };
    std::vector<RadioChoiceItem> m_items;
    std::vector<ItemObjects> m_objects; // "Unnamed"
    bool m_realized = false;
    wxSize m_padding = wxSize(0, 0);
    int m_indentation = 23;
    int m_defaultIndex = -1;
};

// Inserts a report column of the width (wxLIST_AUTOSIZE and the like as the toolkit takes them),
// widened where the platform's font needs more for the heading; returns that least width. Called
// before the list has rows: the toolkit's width for the heading then measures the heading alone.
int guiInsertColumn(wxListCtrl& list, long column, const wxString& heading, wxListColumnFormat align,
                    int width);

class CallbackListView : public wxListView
{
public:
    explicit CallbackListView(wxWindow* parent);

    void SetCallback(void (CallbackListView::*callback)()) { m_callback = callback; }

protected:
    void OnLeftUp(wxMouseEvent& event);

    void (CallbackListView::*m_callback)() = nullptr;
    void* m_owner = nullptr;
};
