/*
 * Builds the page's controls once in the constructor and then moves values both ways between them
 * and the configuration. LoadConfigIntoControls fills the controls from whichever configuration it
 * is handed, while Apply writes to the one that uiConfig() returns. The two mirror each other, so
 * a control added to one of them needs its line in the other too, or its value is shown but not
 * kept. The text fields accept any typing; they are checked only in Apply, which refuses by
 * throwing with this panel as the source.
 */
#include "gui/panels/GsWindowPanel.h"

#include <wx/combobox.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/panels/HelperControls.h"

namespace
{
// Five digits and the control's own decoration.
wxTextCtrl* numberField(wxWindow* parent)
{
    // Right-aligned, so that the digits of the fields stacked in the grid line up at their ends.
    wxTextCtrl* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxTE_RIGHT, wxDefaultValidator, L"text");
    // The width follows the parent's font: if five zeros measure 35 pixels, the field is at least
    // 63 wide. The -1 leaves the height to the control.
    field->SetMinSize(wxSize(parent->GetTextExtent(L"00000").GetWidth() + 28, -1));
    return field;
}

// Takes the untranslated label, translates it and appends the box to the panel's sizer, so the
// order of the calls is the order of the boxes on the page. The panel is the parent and destroys
// the box.
CheckBoxWithSubText* windowBox(wxPanelWithHelpers& panel, const wxChar* label)
{
    CheckBoxWithSubText* box = new CheckBoxWithSubText(&panel, guiTranslate(label));
    panel += *box | SizerPresets::Expanded(0, 0, 0);
    return box;
}

void staticLine(wxPanelWithHelpers& panel)
{
    wxStaticLine* line =
        new wxStaticLine(&panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine");
    panel += *line | SizerPresets::StdExpand;
}

// A whole number and nothing else; false leaves out unchanged.
bool wholeNumber(const wxString& text, int& out)
{
    long value;
    // ToLong succeeds only if it uses up the whole text: "640" gives 640, while "640px" and an
    // empty field give false.
    if (!text.ToLong(&value)) return false;
    out = static_cast<int>(value);
    return true;
}
} // namespace

GsWindowPanel::GsWindowPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    // The position in this list is the stored setting: loading casts AspectRatio to an index and
    // Apply casts the index back. Entries must keep the order of AspectRatioType; translating
    // their texts changes nothing.
    const wxString ratios[] = {guiTranslate(L"Fit to Window/Screen"), guiTranslate(L"Standard (4:3)"),
                               guiTranslate(L"Widescreen (16:9)")};
    // Read-only, so the user can pick an entry but cannot type a ratio that has no index.
    m_aspectRatio = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   WXSIZEOF(ratios), ratios, wxCB_READONLY, wxDefaultValidator, L"comboBox");
    m_width = numberField(this);
    m_height = numberField(this);
    m_zoom = numberField(this);
    guiSetToolTip(
        m_zoom,
        guiTranslateLongText(
            L"!ContextTip:Window:Zoom",
            L"Zoom = 100: Fit the entire image to the window without any cropping.\nAbove/Below 100: "
            L"Zoom In/Out\n0: Automatic-Zoom-In untill the black-bars are gone (Aspect ratio is kept, "
            L"some of the image goes out of screen).\n  NOTE: Some games draw their own black-bars, "
            L"which will not be removed with '0'.\n\nKeyboard: CTRL + NUMPAD-PLUS: Zoom-In, CTRL + "
            L"NUMPAD-MINUS: Zoom-Out, CTRL + NUMPAD-*: Toggle 100/0"));

    // Two columns with gaps of 4 pixels. The cells fill row by row, so each label must be added
    // directly before its control.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 4);
    // The second column, counted from 0, takes the spare width; the labels keep theirs.
    grid->AddGrowableCol(1);
    const wxSizerFlags cell = wxSizerFlags().Expand().Border(wxALL, 4).CentreVertical();
    // Width, "x" and height share one cell through this inner sizer; added singly they would upset
    // the pairs of label and control.
    wxBoxSizer* size = new wxBoxSizer(wxHORIZONTAL);
    size->Add(m_width, wxSizerFlags().CentreVertical());
    size->Add(Label(L"x"), wxSizerFlags().CentreVertical().Border(wxLEFT | wxRIGHT, 5));
    size->Add(m_height, wxSizerFlags().CentreVertical());
    grid->Add(Label(guiTranslate(L"Aspect Ratio:")), cell);
    grid->Add(m_aspectRatio, cell);
    grid->Add(Label(guiTranslate(L"Custom Window Size:")), cell);
    grid->Add(size, cell);
    grid->Add(Label(guiTranslate(L"Zoom:")), cell);
    grid->Add(m_zoom, cell);
    *this += *grid | SizerPresets::StdExpand;

    m_disableResizeBorders = windowBox(*this, L"Disable window resize border");
    m_hideMouse = windowBox(*this, L"Always hide mouse cursor");
    m_closeOnEsc = windowBox(*this, L"Hide window when paused");
    staticLine(*this);
    m_fullscreen = windowBox(*this, L"Default to fullscreen mode on open");
    m_doubleClickFullscreen = windowBox(*this, L"Double-click toggles fullscreen mode");
    staticLine(*this);
    m_vsync = windowBox(*this, L"Wait for Vsync on refresh");
    m_managedVsync = windowBox(*this, L"Dynamically toggle Vsync depending on frame rate (read tooltip!)");

    m_vsync->SetToolTip(guiTranslateLongText(
        L"!ContextTip:Window:Vsync", L"Vsync eliminates screen tearing but typically has a big performance "
                                     L"hit. It usually only applies to fullscreen mode, and may not work "
                                     L"with all GS plugins."));
    m_managedVsync->SetToolTip(guiTranslateLongText(
        L"!ContextTip:Window:ManagedVsync",
        L"Enables Vsync when the framerate is exactly at full speed. Should it fall below that, Vsync gets "
        L"disabled to avoid further performance penalties.\nThis works well only with a GS plugin configured "
        L"for hardware rendering: other plugins or modes either ignore it or show a black frame that blinks "
        L"whenever the mode switches.\nIt also requires Vsync to be enabled."));
    m_hideMouse->SetToolTip(guiTranslateLongText(L"!ContextTip:Window:HideMouse",
                                                 L"Check this to force the mouse cursor invisible inside the "
                                                 L"GS window; useful if using the mouse as a "
                                                 L"primary control device for gaming.  By default the mouse "
                                                 L"auto-hides after 2 seconds of inactivity."));
    m_fullscreen->SetToolTip(guiTranslateLongText(L"!ContextTip:Window:Fullscreen",
                                                  L"Enables automatic mode switch to fullscreen when "
                                                  L"starting or resuming emulation. You can still toggle "
                                                  L"fullscreen display at any time using alt-enter."));
    m_closeOnEsc->SetToolTip(guiTranslateLongText(
        L"!ContextTip:Window:HideGS",
        L"Completely closes the often large and bulky GS window when pressing ESC or pausing the emulator."));

    // The page's content, centred in a sizer of its own.
    wxSizer* content = GetSizer();
    // Detaches the sizer without deleting it. SetSizer deletes the old sizer by default, which
    // would destroy the content just before it is placed inside the new one. This comes after the
    // last control is added, so that everything moves together.
    SetSizer(nullptr, false);
    wxBoxSizer* centred = new wxBoxSizer(wxVERTICAL);
    centred->Add(content, wxSizerFlags().Centre());
    SetSizer(centred);

    // Flags of 0 mean a full load and not a preset preview, so every control starts with a
    // configured value.
    LoadConfigIntoControls(uiConfig(), 0);
}

void GsWindowPanel::LoadConfigIntoControls(const UiConfig& config, int flags)
{
    // A preset preview brings only core settings of interest here. The window's own controls are
    // skipped, so edits not yet applied survive the user's trying out presets.
    if (!(flags & Preview_Preset)) {
        const GSWindowSection& window = config.GSWindow;
        m_closeOnEsc->SetValue(window.CloseOnEsc);
        m_fullscreen->SetValue(window.DefaultToFullscreen);
        m_hideMouse->SetValue(window.AlwaysHideMouse);
        m_disableResizeBorders->SetValue(window.DisableResizeBorders);
        m_aspectRatio->SetSelection(static_cast<int>(window.AspectRatio));
        // ChangeValue, unlike SetValue, sends no text event, so filling the field does not look
        // like typing by the user.
        m_zoom->ChangeValue(window.Zoom.ToText());
        m_doubleClickFullscreen->SetValue(window.IsToggleFullscreenOnDoubleClick);
        m_width->ChangeValue(wxString::Format(L"%d", window.WindowSize.GetWidth()));
        m_height->ChangeValue(wxString::Format(L"%d", window.WindowSize.GetHeight()));
    }
    m_vsync->SetValue(config.Core.Gs.VsyncEnable);
    m_managedVsync->SetValue(config.Core.Gs.ManagedVsync);
    // Runs for previews as well as full loads, and goes by the configuration passed in: with its
    // presets enabled both boxes show their values but cannot be clicked.
    m_vsync->Enable(!config.EnablePresets);
    m_managedVsync->Enable(!config.EnablePresets);
}

// Reads every control back into the live configuration. The numeric texts are the only input that
// can be refused here.
void GsWindowPanel::Apply()
{
    UiConfig& config = uiConfig();
    GSWindowSection& window = config.GSWindow;
    window.CloseOnEsc = m_closeOnEsc->GetValue();
    window.DefaultToFullscreen = m_fullscreen->GetValue();
    window.AlwaysHideMouse = m_hideMouse->GetValue();
    window.DisableResizeBorders = m_disableResizeBorders->GetValue();
    window.AspectRatio = static_cast<AspectRatioType>(m_aspectRatio->GetSelection());
    // A zoom that is no number is the user's mistake like a bad size, not a parser failure: the
    // page refuses, so that the dialog shows it and keeps the page open.
    try {
        window.Zoom.FromString(m_zoom->GetValue());
    } catch (const Exception::ParseError&) {
        // Passing this panel lets whoever catches the exception find the page at fault.
        throw Exception::CannotApplySettings(this)
            .SetDiagnosticText(L"User submitted a non-numeric zoom value!")
            .SetUserText(
                guiTranslate(L"Invalid zoom specified: Zoom must be a number such as 100 or 100.00."));
    }
    // Stored even while the boxes are disabled; they then hold what the last load put into them.
    config.Core.Gs.VsyncEnable = m_vsync->GetValue();
    config.Core.Gs.ManagedVsync = m_managedVsync->GetValue();
    window.IsToggleFullscreenOnDoubleClick = m_doubleClickFullscreen->GetValue();

    // Both numbers go into locals first and the size is assigned in one step at the end. With
    // "800" and "abc" the second check fails and WindowSize keeps both old dimensions, not a mix
    // of new and old.
    int width = 0;
    int height = 0;
    if (!wholeNumber(m_width->GetValue(), width) || !wholeNumber(m_height->GetValue(), height)) {
        throw Exception::CannotApplySettings(this)
            .SetDiagnosticText(L"User submitted non-numeric window size parameters!")
            .SetUserText(guiTranslate(
                L"Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"));
    }
    window.WindowSize = wxSize(width, height);
}
