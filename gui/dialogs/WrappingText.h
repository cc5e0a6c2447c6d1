// Static texts that wrap their label to their own width with the program's line breaker and
// paint it themselves, and the tool-tip helpers.
#pragma once

#include <wx/control.h>

#include "gui/dialogs/TextWrap.h"

// The text wrapped for the window's font at min(600, 0.75 x screen width); unchanged for no window.
wxString guiWrapToolTipText(const wxWindow* window, const wxString& text);
void guiSetToolTip(wxWindow* window, const wxString& text);

class WrappingStaticText : public wxControl
{
public:
    WrappingStaticText(wxWindow* parent, const wxString& label, int alignment = 0);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_label; }
    // Draws the label with its own line feeds only, from now on.
    WrappingStaticText& Unwrapped();
    WrappingStaticText& Bold();
    WrappingStaticText& SetHeight(int lines);
    WrappingStaticText& SetPaddingDefaults();
    WrappingStaticText& SetPaddingHeading();

    const wxString& GetWrappedLabel() const { return m_wrappedLabel; }
    bool Enable(bool enable = true) override;

protected:
    WrappingStaticText(wxWindow* parent, const wxString& label, int alignment, bool heading);
    wxSize DoGetBestSize() const override;
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

    // True when the wrapped text changed.
    bool Rewrap(bool force);
    wxFont MeasureFont() const;
    int PaddingH(int extent) const;
    int PaddingV(int extent) const;
    void OnPaint(wxPaintEvent& event);

    wxString m_label;
    wxString m_wrappedLabel;
    int m_alignment;
    bool m_autoWrap = true;
    int m_lastWrapWidth = -1;
    int m_heightInLines = 1;
    int m_paddingPixH = 7;
    int m_paddingPixV = 1;
    float m_paddingPctH = 0;
    float m_paddingPctV = 0;
};

class WrappingStaticHeading : public WrappingStaticText
{
public:
    WrappingStaticHeading(wxWindow* parent, const wxString& label);
};
