#include "gui/panels/VideoPanel.h"

#include <algorithm>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/panels/HelperControls.h"

namespace
{
// Seven digits and the control's own decoration.
int sevenDigitsWidth(const wxWindow& window)
{
    return window.GetTextExtent(L"0000000").GetWidth() + 28;
}

// GTK's spin box draws both its buttons beside the digits, wider than that decoration: a
// narrower minimum cuts the "+" off.
void setSpinMinWidth(wxSpinCtrl& spin, const wxWindow& parent)
{
    spin.SetMinSize(wxSize(std::max(sevenDigitsWidth(parent), spin.GetBestSize().GetWidth()), -1));
}

wxSpinCtrl* scalarSpin(wxWindow* parent, int min, int max)
{
    wxSpinCtrl* spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxSP_ARROW_KEYS, min, max, min, L"wxSpinCtrl");
    setSpinMinWidth(*spin, *parent);
    return spin;
}

wxTextCtrl* rateField(wxWindow* parent)
{
    wxTextCtrl* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxTE_RIGHT, wxDefaultValidator, L"text");
    field->SetMinSize(wxSize(sevenDigitsWidth(*parent), -1));
    return field;
}

// One row of a five-column grid: label | spacer | control | unit | spacer.
void addRow(wxPanelWithHelpers& panel, wxFlexGridSizer& grid, const wxString& label, wxWindow& control,
            const wxString& unit)
{
    grid.Add(panel.Label(label), 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
    grid += 5;
    grid.Add(&control, 0, wxEXPAND);
    grid.Add(panel.Label(unit), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
    grid += 5;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Frame limiter

FrameLimiterPanel::FrameLimiterPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    SetMinWidth(280);
    m_limiterDisable = new CheckBoxWithSubText(
        this, guiTranslate(L"Disable Framelimiting"),
        guiTranslate(L"Useful for running benchmarks. Toggle this option in-game by pressing F4."));
    m_limiterDisable->SetToolTip(guiTranslateLongText(L"!ContextTip:Framelimiter:Disable",
                                                      L"Note that when Framelimiting is disabled, Turbo and "
                                                      L"SlowMotion modes will not be available either."));

    m_nominal = scalarSpin(this, 10, 1000);
    m_slomo = scalarSpin(this, 1, 1000);
    m_turbo = scalarSpin(this, 10, 1000);
    m_ntsc = rateField(this);
    m_pal = rateField(this);

    *this += *m_limiterDisable | SizerPresets::StdExpand;

    wxFlexGridSizer* scalars = new wxFlexGridSizer(5, 0, 0);
    addRow(*this, *scalars, guiTranslate(L"Base Framerate Adjust:"), *m_nominal, L"%");
    addRow(*this, *scalars, guiTranslate(L"Slow Motion Adjust:"), *m_slomo, L"%");
    addRow(*this, *scalars, guiTranslate(L"Turbo Adjust:"), *m_turbo, L"%");
    for (int i = 0; i < 5; ++i)
        *scalars += 15;
    *this += *scalars | SizerPresets::StdExpand;

    wxFlexGridSizer* rates = new wxFlexGridSizer(5, 0, 0);
    addRow(*this, *rates, guiTranslate(L"NTSC Framerate:"), *m_ntsc, guiTranslate(L"FPS"));
    addRow(*this, *rates, guiTranslate(L"PAL Framerate:"), *m_pal, guiTranslate(L"FPS"));
    *this += *rates | SizerPresets::StdExpand;

    LoadConfigIntoControls(uiConfig(), 0);
}

void FrameLimiterPanel::LoadConfigIntoControls(const UiConfig& config, int flags)
{
    // A preset sets only the base rate; the user's own turbo and slow-motion rates stay shown.
    if (!(flags & Preview_Preset)) {
        m_limiterDisable->SetValue(!config.Core.Gs.FrameLimitEnable);
        m_turbo->SetValue(config.Framerate.TurboScalar.Raw);
        m_slomo->SetValue(config.Framerate.SlomoScalar.Raw);
        m_turbo->Enable();
        m_slomo->Enable();
    }
    m_ntsc->ChangeValue(config.Core.Gs.FramerateNTSC.ToText());
    m_pal->ChangeValue(config.Core.Gs.FrameratePAL.ToText());
    m_nominal->SetValue(config.Framerate.NominalScalar.Raw);
    m_nominal->Enable(!config.EnablePresets);
    // Shown for reference; the rates are the consoles' own.
    m_ntsc->Disable();
    m_pal->Disable();
}

void FrameLimiterPanel::Apply()
{
    UiConfig& config = uiConfig();
    config.Core.Gs.FrameLimitEnable = !m_limiterDisable->GetValue();
    config.Framerate.NominalScalar = FixedInt<100>::FromRaw(m_nominal->GetValue());
    config.Framerate.TurboScalar = FixedInt<100>::FromRaw(m_turbo->GetValue());
    config.Framerate.SlomoScalar = FixedInt<100>::FromRaw(m_slomo->GetValue());
    const wxString ntsc = m_ntsc->GetValue();
    const wxString pal = m_pal->GetValue();
    try {
        config.Core.Gs.FramerateNTSC.FromString(ntsc);
        config.Core.Gs.FrameratePAL.FromString(pal);
    } catch (const Exception::ParseError&) {
        throw Exception::CannotApplySettings(this)
            .SetDiagnosticText(wxString::Format(L"Error while parsing either NTSC or PAL framerate "
                                                L"settings.\n\tNTSC Input = %s\n\tPAL Input  = %s",
                                                ntsc, pal))
            .SetUserText(
                guiTranslate(L"Error while parsing either NTSC or PAL framerate settings.  Settings must "
                             L"be valid floating point numerics."));
    }
    config.Framerate.Sanitize();
}

// ---------------------------------------------------------------------------------------------
// Frame skipping

FrameSkipPanel::FrameSkipPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    SetMinWidth(350);
    m_mode = new RadioChoicePanel(this);
    m_mode->Append(RadioChoiceItem().SetLabel(guiTranslate(L"Disabled [default]")));
    m_mode->Append(RadioChoiceItem().SetLabel(guiTranslate(L"Skip when on Turbo only (TAB to enable)")));
    m_mode->Append(
        RadioChoiceItem()
            .SetLabel(guiTranslate(L"Constant skipping"))
            .SetToolTip(guiTranslate(L"Normal and Turbo limit rates skip frames.  Slow motion mode will "
                                     L"still disable frameskipping.")));
    m_mode->Realize();

    m_draw = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                            0, 100, 0, L"wxSpinCtrl");
    setSpinMinWidth(*m_draw, *this);
    m_skip = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                            0, 100, 0, L"wxSpinCtrl");
    setSpinMinWidth(*m_skip, *this);

    *this += *m_mode | SizerPresets::StdExpand;
    wxFlexGridSizer* counts = new wxFlexGridSizer(4, 0, 0);
    for (wxSpinCtrl* spin : {m_draw, m_skip}) {
        counts->Add(spin, 0);
        *counts += 10;
        counts->Add(Label(guiTranslate(spin == m_draw ? L"Frames to Draw" : L"Frames to Skip")), 0,
                    wxALIGN_CENTER_VERTICAL);
        *counts += 10;
    }
    *this += *counts | SizerPresets::StdExpand;
    *this += *Text(guiTranslateLongText(
                 L"!Panel:Frameskip:Heading",
                 L"Notice: Due to PS2 hardware design, precise frame skipping is impossible. "
                 L"Enabling it will cause severe graphical errors in some games.")) |
             SizerPresets::StdExpand;
    *this += 24;

    LoadConfigIntoControls(uiConfig(), 0);
}

void FrameSkipPanel::LoadConfigIntoControls(const UiConfig& config, int)
{
    const FramerateSection& rate = config.Framerate;
    m_mode->SetSelection(rate.SkipOnLimit ? 2 : rate.SkipOnTurbo ? 1 : 0);
    m_draw->SetValue(static_cast<int>(config.Core.Gs.FramesToDraw));
    m_skip->SetValue(static_cast<int>(config.Core.Gs.FramesToSkip));
    Enable(!config.EnablePresets);
}

void FrameSkipPanel::Apply()
{
    UiConfig& config = uiConfig();
    config.Core.Gs.FramesToDraw = static_cast<u32>(m_draw->GetValue());
    config.Core.Gs.FramesToSkip = static_cast<u32>(m_skip->GetValue());
    switch (m_mode->GetSelection()) {
    case 0:
        config.Framerate.SkipOnLimit = false;
        config.Framerate.SkipOnTurbo = false;
        config.Core.Gs.FrameSkipEnable = false;
        break;
    case 1:
        // Turbo switches skipping on by itself; whether it is on now stays as it is.
        config.Framerate.SkipOnLimit = false;
        config.Framerate.SkipOnTurbo = true;
        break;
    default:
        config.Framerate.SkipOnLimit = true;
        config.Framerate.SkipOnTurbo = true;
        config.Core.Gs.FrameSkipEnable = true;
        break;
    }
    config.Framerate.Sanitize();
}

// ---------------------------------------------------------------------------------------------
// The GS page

VideoPanel::VideoPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    wxPanelWithHelpers* left = new wxPanelWithHelpers(this, wxVERTICAL);
    wxPanelWithHelpers* right = new wxPanelWithHelpers(this, wxVERTICAL);

    m_limiter = new FrameLimiterPanel(left);
    m_limiter->AddFrame(guiTranslate(L"Framelimiter"));
    m_syncDuro = new CheckBoxWithSubText(
        left, guiTranslate(L"Use Synchronized DURO"),
        guiTranslate(
            L"For troubleshooting potential bugs in the DURO only, as it is potentially very slow."));
    m_syncDuro->SetToolTip(guiTranslateLongText(
        L"!ContextTip:GS:SyncDURO",
        L"Enable this if you think DURO thread sync is causing crashes or graphical errors."));
    m_disableOutput = new CheckBoxWithSubText(
        left, guiTranslate(L"Disable all GS output"),
        guiTranslate(
            L"Completely disables all GS plugin activity; ideal for benchmarking EEcore components."));
    m_disableOutput->SetToolTip(guiTranslateLongText(
        L"!ContextTip:GS:DisableOutput",
        L"Removes any benchmark noise caused by the DURO thread or GPU overhead.  This option is best used "
        L"in "
        L"conjunction with savestates: save a state at an ideal scene, enable this option, and re-load the "
        L"savestate.\n\nWarning: This option can be enabled on-the-fly but typically cannot be disabled "
        L"on-the-fly (video will typically be garbage)."));
    *left += *m_limiter | SizerPresets::StdExpand;
    *left += 5;
    *left += *m_syncDuro | SizerPresets::StdExpand;
    *left += *m_disableOutput | SizerPresets::StdExpand;

    m_skip = new FrameSkipPanel(right);
    m_skip->AddFrame(guiTranslate(L"Frame Skipping"));
    *right += *m_skip | SizerPresets::StdExpand;
    *right += 5;

    wxFlexGridSizer* columns = new wxFlexGridSizer(2, 0, 0);
    columns->AddGrowableCol(0, 1);
    columns->AddGrowableCol(1, 1);
    columns->Add(left, 0, wxEXPAND | wxALL, 4);
    columns->Add(right, 0, wxEXPAND | wxALL, 4);
    *this += *columns | SizerPresets::Expanded(1, 0, 0);

    LoadConfigIntoControls(uiConfig(), 0);
}

void VideoPanel::LoadConfigIntoControls(const UiConfig& config, int flags)
{
    m_syncDuro->SetValue(config.Core.Gs.SynchronousDURO);
    m_disableOutput->SetValue(config.Core.Gs.DisableOutput);
    m_syncDuro->Enable(!config.EnablePresets);
    m_disableOutput->Enable(!config.EnablePresets);
    LoadEmbeddedPreviews(config, flags);
}

void VideoPanel::Apply()
{
    GsConfig& gs = uiConfig().Core.Gs;
    gs.SynchronousDURO = m_syncDuro->GetValue();
    gs.DisableOutput = m_disableOutput->GetValue();
}
