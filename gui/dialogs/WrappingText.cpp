/*
 * Wraps text to a pixel width measured in a window's own font, and paints labels wrapped that way.
 * The wrapped text is a cache: Rewrap fills it from the label and the control's current width, and
 * OnPaint refreshes it before drawing, so a resize needs no more than a repaint. DoGetBestSize may
 * run before the control has its final width and therefore derives one from the minimum widths of
 * the windows around it. Measuring and painting fall back to the same system font, which keeps
 * both in step.
 */
#include "gui/dialogs/WrappingText.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>

#include "Utilities/StringHelpers.h"
#include "gui/dialogs/DialogWithHelpers.h"

// Hands WrapWith a function that measures a line in the window's font, or in the system GUI font
// while the window has no valid one. A null window adds nothing to the sink.
TextWrapSink& TextWrapSink::Wrap(const wxWindow* window, const wxString& text, int widthMax)
{
    if (!window) return *this;
    wxClientDC dc(const_cast<wxWindow*>(window));
    dc.SetFont(window->GetFont().IsOk() ? window->GetFont()
                                        : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return WrapWith(text, widthMax, [&dc](const wxString& line) { return dc.GetTextExtent(line).x; });
}

wxString guiWrapToolTipText(const wxWindow* window, const wxString& text)
{
    if (!window) return text;
    WrappedTextBuilder builder;
    builder.Wrap(window, text, guiToolTipWrapWidth(guiScreenRect().width));
    return builder.GetResult();
}

void guiSetToolTip(wxWindow* window, const wxString& text)
{
    if (!window) return;
    window->SetToolTip(guiWrapToolTipText(window, text));
}

namespace
{
// One line of a painted text, placed by the alignment bits.
struct TextLinePainter {
    wxDC& dc;
    int alignment;
    int width;
    int y;
    int lineSpacing;

    void Line(const wxString& line)
    {
        const wxSize extent = dc.GetTextExtent(line.IsEmpty() ? wxString(L" ") : line);
        int x = 0;
        if (alignment & wxALIGN_CENTRE_HORIZONTAL)
            x = (width - extent.x) / 2;
        else if (alignment & wxALIGN_RIGHT)
            x = width - extent.x;
        if (!line.IsEmpty()) dc.DrawText(line, x, y);
        y += extent.y + lineSpacing;
    }
};
} // namespace

WrappingStaticText::WrappingStaticText(wxWindow* parent, const wxString& label, int alignment)
    : WrappingStaticText(parent, label, alignment, false)
{
}

WrappingStaticText::WrappingStaticText(wxWindow* parent, const wxString& label, int alignment, bool heading)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, wxDefaultValidator,
                L"control"),
      m_label(label), m_alignment(alignment)
{
    if (heading)
        SetPaddingHeading();
    else
        SetPaddingDefaults();
    Bind(wxEVT_PAINT, &WrappingStaticText::OnPaint, this);
}

WrappingStaticHeading::WrappingStaticHeading(wxWindow* parent, const wxString& label)
    : WrappingStaticText(parent, label, wxALIGN_CENTRE, true)
{
}

WrappingStaticText& WrappingStaticText::SetPaddingDefaults()
{
    m_paddingPixH = 7;
    m_paddingPctH = 0;
    m_paddingPixV = 1;
    m_paddingPctV = 0;
    return *this;
}

WrappingStaticText& WrappingStaticText::SetPaddingHeading()
{
    m_paddingPixH = 4;
    m_paddingPctH = 0.08f;
    m_paddingPixV = 1;
    m_paddingPctV = 0;
    return *this;
}

// The space kept free on both sides together: fixed pixels plus a share of the extent, its
// fraction cut off. With the heading padding a width of 210 gives 8 + 33 = 41.
int WrappingStaticText::PaddingH(int extent) const
{
    return 2 * m_paddingPixH + static_cast<int>(2 * m_paddingPctH * extent);
}

int WrappingStaticText::PaddingV(int extent) const
{
    return 2 * m_paddingPixV + static_cast<int>(2 * m_paddingPctV * extent);
}

wxFont WrappingStaticText::MeasureFont() const
{
    const wxFont font = GetFont();
    return font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// The rewrap is forced for a new text, because Rewrap otherwise stops at an unchanged width. The
// first Refresh covers the unwrapped mode, where Rewrap reports no change.
void WrappingStaticText::SetLabel(const wxString& label)
{
    const bool changed = label != m_label;
    if (changed) {
        m_label = label;
        Refresh();
    }
    if (Rewrap(changed)) Refresh();
    InvalidateBestSize();
}

WrappingStaticText& WrappingStaticText::Unwrapped()
{
    m_autoWrap = false;
    Rewrap(false);
    return *this;
}

WrappingStaticText& WrappingStaticText::Bold()
{
    wxFont font = MeasureFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    SetFont(font);
    return *this;
}

// Reserves room for that many lines and keeps the minimum width: 3 lines at a character height of
// 16 need 3 * 16 + 2 = 50 pixels with the default padding.
WrappingStaticText& WrappingStaticText::SetHeight(int lines)
{
    m_heightInLines = lines;
    SetMinSize(wxSize(GetMinSize().x, guiCharHeight(this) * lines + 2 * m_paddingPixV));
    return *this;
}

bool WrappingStaticText::Rewrap(bool force)
{
    if (!m_autoWrap) return false;
    const int clientWidth = GetSize().x;
    const int width = clientWidth - PaddingH(clientWidth);
    // OnPaint comes through here each time, so an already handled width must cost nothing.
    if (!force && width == m_lastWrapWidth) return false;
    m_lastWrapWidth = width;
    wxString wrapped;
    // A control that is not laid out yet can be narrower than its padding; its wrapped label stays
    // empty until a usable width arrives.
    if (width > 1) {
        WrappedTextBuilder builder;
        builder.Wrap(this, m_label, width);
        wrapped = builder.GetResult();
    }
    if (wrapped == m_wrappedLabel) return false;
    m_wrappedLabel = wrapped;
    return true;
}

wxSize WrappingStaticText::DoGetBestSize() const
{
    wxClientDC dc(const_cast<WrappingStaticText*>(this));
    dc.SetFont(MeasureFont());
    wxSize best;
    if (m_autoWrap) {
        int allowance = 0;
        int total = 0;
        int available = 0;
        // The top-level window counts too: a dialog's minimum width is what its text is laid out
        // in, and a text measured wider than that wraps into more lines than its height holds.
        for (const wxWindow* window = this; window; window = window->GetParent()) {
            // Each level up gives away 8 more pixels for borders, and the tightest positive limit
            // wins. With no minimum on the text, 480 on its panel and 500 on the dialog, the
            // candidates are 472 and 484, so 472 is used.
            const int candidate = window->GetMinSize().x - allowance;
            if (candidate > 0 && (available == 0 || candidate < available)) available = candidate;
            if (window->IsTopLevel()) break;
            total += allowance;
            allowance += 8;
        }
        // No window sets a limit: take about two thirds of the screen, less the allowances. For a
        // text in a panel in a dialog, a screen 1920 wide gives 1267 - 16 = 1251.
        if (available <= 0) available = static_cast<int>(0.66 * guiScreenRect().width) - 2 * total;
        WrappedTextBuilder builder;
        builder.Wrap(this, m_label, available - PaddingH(available));
        best = dc.GetMultiLineTextExtent(builder.GetResult());
    } else {
        best = dc.GetMultiLineTextExtent(m_label);
        best.x += PaddingH(best.x);
    }
    best.y += PaddingV(best.y);
    CacheBestSize(best);
    return best;
}

// Line breaks and alignment follow the size, so the whole control is repainted and OnPaint
// rewraps.
void WrappingStaticText::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    wxControl::DoSetSize(x, y, width, height, sizeFlags);
    Refresh();
}

bool WrappingStaticText::Enable(bool enable)
{
    const bool changed = wxControl::Enable(enable);
    if (changed) Refresh();
    return changed;
}

void WrappingStaticText::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create its wxPaintDC even if it draws nothing, hence before the width
    // check.
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    if (client.x <= 0) return;
    dc.SetFont(MeasureFont());
    static const wxColour disabledText(L"LIGHT GREY");
    dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : disabledText);

    // The comma expression brings the wrapped label up to date before it is measured and drawn.
    const wxString& text = m_autoWrap ? (Rewrap(false), m_wrappedLabel) : m_label;
    int y;
    if (m_alignment & wxALIGN_CENTRE_VERTICAL)
        y = (client.y - dc.GetMultiLineTextExtent(text).y) / 2;
    else
        y = static_cast<int>(m_paddingPctV * client.y) + m_paddingPixV;

    std::vector<wxString> lines;
    tokenizeToList(text, lines, L"\n");
    TextLinePainter painter{dc, m_alignment, client.x, y, 0};
    for (const wxString& line : lines)
        painter.Line(line);
}
