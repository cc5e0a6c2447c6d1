/*
 * Builds dialogs and panels on the toolkit's own, lays out their content with operators, and keeps
 * a named dialog's place between runs. A style object yields the window bits and the box sizer;
 * the | operator pairs a window or sizer with flags, and += puts the pair in a sizer. Showing a
 * dialog reads its place from the program's configuration and notes the resulting rectangle, and
 * Destroy writes the place back when the rectangle has changed since. OK, Cancel and close
 * requests end a modal run with an id, while a modeless dialog goes through its close handler to
 * Destroy.
 */
#include "gui/dialogs/DialogWithHelpers.h"

#include <algorithm>
#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/cshelp.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include "Utilities/IniSettings.h"
#include "gui/UserMode.h"
#include "gui/dialogs/WrappingText.h"

// The values the settings and the callers rely on.
static_assert(wxRESIZE_BORDER == 0x40 && wxCAPTION == 0x20000000 && wxMINIMIZE_BOX == 0x400 &&
                  wxMAXIMIZE_BOX == 0x200 && wxSYSTEM_MENU == 0x800 && wxCLOSE_BOX == 0x1000,
              "dialog style bits");
static_assert(wxTOPLEVEL_EX_DIALOG == 8 && wxDIALOG_EX_CONTEXTHELP == 0x80, "dialog extra style bits");
static_assert(wxALL == 0xF0 && wxALIGN_RIGHT == 0x200 && wxEXPAND == 0x2000 && wxBOTTOM == 0x80 &&
                  wxLEFT == 0x10 && wxALIGN_CENTRE == 0x900 && wxALIGN_CENTRE_HORIZONTAL == 0x100 &&
                  wxALIGN_CENTRE_VERTICAL == 0x800 && wxALIGN_BOTTOM == 0x400,
              "sizer flags");
static_assert(wxID_OK == 5100 && wxID_CANCEL == 5101 && wxID_APPLY == 5102 && wxID_YES == 5103 &&
                  wxID_NO == 5104 && wxID_SAVE == 5003 && wxID_HELP == 5009 && wxID_CONTEXT_HELP == 5112,
              "button ids");
static_assert(wxVERTICAL == 8 && wxHORIZONTAL == 4, "box orientations");

// ---------------------------------------------------------------------------------------------
// Style flags

#define DEFINE_FLAG_SETTER(name, field, type)                                                                \
    DialogStyleFlags DialogStyleFlags::name(type value) const                                                \
    {                                                                                                        \
        DialogStyleFlags copy(*this);                                                                        \
        copy.field = value;                                                                                  \
        return copy;                                                                                         \
    }

// Each setter changes a copy and returns it, so calls chain on a temporary and the object they
// start from keeps its values; a result that is not used is lost.
DEFINE_FLAG_SETTER(Resize, isResizable, bool)
DEFINE_FLAG_SETTER(ContextHelp, hasContextHelp, bool)
DEFINE_FLAG_SETTER(Caption, hasCaption, bool)
DEFINE_FLAG_SETTER(MinimizeBox, hasMinimizeBox, bool)
DEFINE_FLAG_SETTER(MaximizeBox, hasMaximizeBox, bool)
DEFINE_FLAG_SETTER(SystemMenu, hasSystemMenu, bool)
DEFINE_FLAG_SETTER(CloseBox, hasCloseBox, bool)
#undef DEFINE_FLAG_SETTER

DialogStyleFlags DialogStyleFlags::MinWidth(int width) const
{
    DialogStyleFlags copy(*this);
    copy.MinimumSize.x = width;
    return copy;
}

DialogStyleFlags DialogStyleFlags::MinHeight(int height) const
{
    DialogStyleFlags copy(*this);
    copy.MinimumSize.y = height;
    return copy;
}

DialogStyleFlags DialogStyleFlags::HorizontalSizer() const
{
    DialogStyleFlags copy(*this);
    copy.BoxSizerOrient = wxHORIZONTAL;
    return copy;
}

DialogStyleFlags DialogStyleFlags::VerticalSizer() const
{
    DialogStyleFlags copy(*this);
    copy.BoxSizerOrient = wxVERTICAL;
    return copy;
}

DialogStyleFlags DialogStyleFlags::NoSizer() const
{
    DialogStyleFlags copy(*this);
    // The dialog's constructor then sets no sizer and adds no leading spacer, so += on the dialog
    // adds nothing and AddOkCancel needs a target until a sizer is set.
    copy.BoxSizerOrient = 0;
    return copy;
}

long DialogStyleFlags::GetWxWindowFlags() const
{
    // Fresh flags give caption, system menu and close box: 0x20000000 | 0x800 | 0x1000 =
    // 0x20001800. Context help, the minimum size and the orientation have no bit here; the dialog
    // reads them from the flags itself.
    long style = 0;
    if (isResizable) style |= wxRESIZE_BORDER;
    if (hasCaption) style |= wxCAPTION;
    if (hasMinimizeBox) style |= wxMINIMIZE_BOX;
    if (hasMaximizeBox) style |= wxMAXIMIZE_BOX;
    if (hasSystemMenu) style |= wxSYSTEM_MENU;
    if (hasCloseBox) style |= wxCLOSE_BOX;
    return style;
}

// ---------------------------------------------------------------------------------------------
// Sizers

int sizerAlign(int flags, SizerAlignment align)
{
    switch (align) {
    case Align_Centre:
        // Centre and Middle only add their bit, so one after the other they give 0x100 | 0x800 =
        // 0x900, centred both ways.
        return flags | wxALIGN_CENTRE_HORIZONTAL;
    case Align_Middle:
        return flags | wxALIGN_CENTRE_VERTICAL;
    case Align_Left:
    case Align_Top:
        return flags & ~0xF00;
    case Align_Right:
        // Keeps a right bit already set and clears the other three: 0x9F0, a full border centred
        // both ways, becomes 0xF0 and then 0x2F0.
        return (flags & ~0xD00) | wxALIGN_RIGHT;
    case Align_Bottom:
        return (flags & ~0xB00) | wxALIGN_BOTTOM;
    }
    return flags;
}

namespace SizerPresets
{
const SizerPreset StdBorder = {0, wxALL, 4};
const SizerPreset StdRightButton = {0, wxALL | wxALIGN_RIGHT, 4};
const SizerPreset SubGroup = {0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2};
const SizerPreset StdExpand = {0, wxEXPAND | wxALL, 4};
const SizerPreset StdCentre = {0, wxALIGN_CENTRE | wxALL, 10};

SizerPreset BottomBorder(int border)
{
    return {0, wxBOTTOM, border};
}

SizerPreset LeftBorder(int border)
{
    return {0, wxLEFT, border};
}

SizerPreset Border(int flags, int border)
{
    return {0, flags, border};
}

SizerPreset Expanded(int proportion, int flags, int border)
{
    // The expand bit is added whatever flags are passed, so Expanded(0, 0, 0) stretches an item
    // across the sizer with no border and no share of the spare length.
    return {proportion, flags | wxEXPAND, border};
}
} // namespace SizerPresets

WindowWithFlags operator|(wxWindow& window, const SizerPreset& preset)
{
    return {&window, nullptr, preset};
}

WindowWithFlags operator|(wxSizer& sizer, const SizerPreset& preset)
{
    return {nullptr, &sizer, preset};
}

WindowWithFlags operator|(wxWindow& window, SizerAlignment align)
{
    return {&window, nullptr, {0, sizerAlign(0, align), 0}};
}

WindowWithFlags operator|(wxSizer& sizer, SizerAlignment align)
{
    return {nullptr, &sizer, {0, sizerAlign(0, align), 0}};
}

WindowWithFlags operator|(const WindowWithFlags& item, SizerAlignment align)
{
    WindowWithFlags aligned(item);
    // Works on the flags the item already has, so a preset's proportion and border stay: StdBorder
    // then Align_Right gives 0xF0 | 0x200 with the border of 4.
    aligned.preset.flags = sizerAlign(item.preset.flags, align);
    return aligned;
}

namespace
{

// The toolkit asserts on alignment bits that an expanding item cannot use; they change nothing
// in the layout, so they are dropped where the item is added.
int usableFlags(wxSizer& target, int flags)
{
    if (flags & wxEXPAND) {
        // A static box sizer is a box sizer too and passes this cast; a grid fails it and loses
        // all four alignment bits below. The button row of AddOkCancel is a grid, so the 0x2000 |
        // 0x100 of its standard buttons is added as 0x2000.
        const bool vertical = dynamic_cast<wxBoxSizer*>(&target) &&
                              static_cast<wxBoxSizer&>(target).GetOrientation() == wxVERTICAL;
        const bool horizontal = dynamic_cast<wxBoxSizer*>(&target) && !vertical;
        // A vertical box stretches an item across its width, which leaves right and horizontal
        // centring without effect; a horizontal box does the same with height, bottom and vertical
        // centring.
        if (vertical)
            flags &= ~(wxALIGN_RIGHT | wxALIGN_CENTRE_HORIZONTAL);
        else if (horizontal)
            flags &= ~(wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL);
        else
            flags &= ~0xF00;
    }
    return flags;
}

} // namespace

wxSizer& operator+=(wxSizer& target, const WindowWithFlags& item)
{
    const int flags = usableFlags(target, item.preset.flags);
    if (item.window)
        target.Add(item.window, item.preset.proportion, flags, item.preset.border);
    else if (item.sizer)
        target.Add(item.sizer, item.preset.proportion, flags, item.preset.border);
    return target;
}

wxSizer& operator+=(wxSizer& target, int spacer)
{
    target.Add(spacer, spacer, 0, 0, 0);
    return target;
}

wxSizer& operator+=(wxSizer& target, const StretchSpacer& spacer)
{
    target.AddStretchSpacer(spacer.proportion);
    return target;
}

wxSizer& operator+=(wxSizer& target, wxSizer* sizer)
{
    if (sizer) target.Add(sizer, 0, 0, 0);
    return target;
}

wxSizer& operator+=(wxSizer& target, wxWindow* window)
{
    if (window) target.Add(window, 0, 0, 0);
    return target;
}

#define APPEND_TO_WINDOW(type)                                                                               \
    wxWindow& operator+=(wxWindow& target, type item)                                                        \
    {                                                                                                        \
        if (wxSizer* sizer = target.GetSizer()) *sizer += item;                                              \
        return target;                                                                                       \
    }

// The sizer is looked up at each append, so content added after AddFrame goes into the frame and
// not into the old sizer.
APPEND_TO_WINDOW(const WindowWithFlags&)
APPEND_TO_WINDOW(int)
APPEND_TO_WINDOW(const StretchSpacer&)
APPEND_TO_WINDOW(wxSizer*)
APPEND_TO_WINDOW(wxWindow*)
#undef APPEND_TO_WINDOW

void guiAddExpanded(wxWindow* window, wxWindow* child)
{
    if (window && window->GetSizer()) window->GetSizer()->Add(child, 0, wxEXPAND, 0);
}

// ---------------------------------------------------------------------------------------------
// Screen and text helpers

wxRect guiScreenRect()
{
    const wxRect geometry = wxDisplay(0u).GetGeometry();
    return wxRect(0, 0, geometry.width, geometry.height);
}

bool guiIsValidWindowPosition(const wxWindow& window, const wxPoint& position)
{
    // On a 1920 x 1080 screen a window 400 wide passes from x 0 to 1520 and y 0 to 1048; the lower
    // part of the window may hang off the screen.
    return guiScreenRect().Contains(wxRect(position, wxSize(window.GetSize().x, 32)));
}

int guiCharHeight(const wxWindow* window)
{
    if (!window) return 0;
    wxClientDC dc(const_cast<wxWindow*>(window));
    dc.SetFont(window->GetFont());
    return dc.GetCharHeight() + 1;
}

wxFont guiFixedFont(int pointSize, wxFontWeight weight)
{
    // Fontconfig falls back to the system's monospace face when this one is missing.
    return wxFont(pointSize, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, weight, false, L"DejaVu Sans Mono");
}

wxString guiGetAppName()
{
    return wxTheApp ? wxTheApp->GetAppName() : wxString();
}

wxHyperlinkCtrl* guiNewHyperlink(wxWindow* parent, const wxString& label, const wxString& url)
{
    // The handler bound below does not skip the event. The toolkit opens the address itself when a
    // link's event is left unhandled, so a Skip there would open it twice.
    wxHyperlinkCtrl* link = new wxHyperlinkCtrl(parent, wxID_ANY, label, url, wxDefaultPosition,
                                                wxDefaultSize, wxHL_DEFAULT_STYLE, L"hyperlink");
    // Through the program's own opener (the desktop's handler), not the toolkit's.
    link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { launchDefaultBrowser(event.GetURL()); });
    return link;
}

namespace
{
bool toolkitIsIconized(const wxTopLevelWindow& window)
{
    return window.IsIconized();
}
} // namespace

wxDEFINE_EVENT(evtDialogCreated, wxCommandEvent);

bool (*dialogIsIconized)(const wxTopLevelWindow& window) = toolkitIsIconized;

// ---------------------------------------------------------------------------------------------
// The dialog

wxIMPLEMENT_DYNAMIC_CLASS(wxDialogWithHelpers, wxDialog);

wxDialogWithHelpers::wxDialogWithHelpers()
{
    Init(DialogStyleFlags());
}

wxDialogWithHelpers::wxDialogWithHelpers(wxWindow* parent, const wxString& title,
                                         const DialogStyleFlags& flags)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, flags.GetWxWindowFlags(), L"dialog")
{
    // Must come before Init, which reads the member and not the flag; AddOkCancel reads it again
    // later.
    m_hasContextHelp = flags.hasContextHelp;
    if (flags.BoxSizerOrient != 0) {
        wxBoxSizer* sizer = new wxBoxSizer(flags.BoxSizerOrient);
        SetSizer(sizer);
        *sizer += 4;
    }
    Init(flags);
    SetSizeHints(flags.MinimumSize, GetMaxSize());
}

wxDialogWithHelpers::~wxDialogWithHelpers() = default;

void wxDialogWithHelpers::Init(const DialogStyleFlags& flags)
{
    if (flags.hasMinimizeBox) SetExtraStyle(GetExtraStyle() & ~wxTOPLEVEL_EX_DIALOG);
    // Set returns the provider it replaces and leaves it to the caller, so the delete frees the
    // old one. The provider is shared by the whole program, not kept per dialog.
    if (m_hasContextHelp) delete wxHelpProvider::Set(new wxSimpleHelpProvider);
    Bind(evtDialogCreated, &wxDialogWithHelpers::OnNameOnceCreated, this);
    Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_OK);
    Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &wxDialogWithHelpers::OnCloseWindow, this);
    // During this constructor a virtual call reaches the base's DialogName, which is empty. The
    // pending event is handled after the derived constructor has finished, when DialogName gives
    // the real name.
    wxCommandEvent created(evtDialogCreated, GetId());
    GetEventHandler()->AddPendingEvent(created);
}

void wxDialogWithHelpers::OnNameOnceCreated(wxCommandEvent& event)
{
    event.Skip();
    if (event.GetId() != GetId()) return;
    const wxString name = DialogName();
    if (!name.IsEmpty()) SetName(L"Dialog:" + name);
}

void wxDialogWithHelpers::OnOkCancel(wxCommandEvent& event)
{
    // The toolkit ends a modal loop with the button's id; a modeless dialog closes itself.
    if (IsModal()) {
        EndModal(event.GetId());
        return;
    }
    // A button strip ends the modal run before the click reaches the dialog, which is hidden then
    // and belongs to its caller (often on the stack): it is not closed, that would destroy it.
    if (IsShown()) Close(false);
}

void wxDialogWithHelpers::OnCloseWindow(wxCloseEvent& event)
{
    // Closing the window from its title bar counts as Cancel in a modal run. The object is left
    // alive for the caller that waits in ShowModal.
    if (IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    // Reached for modeless dialogs, also from OnOkCancel through Close. The toolkit deletes the
    // object later, so no caller may keep using it; Destroy is the override that first saves the
    // position.
    Destroy();
}

void wxDialogWithHelpers::AddOkCancel(wxSizer* target, bool hasApply)
{
    wxSizer& sizer = target ? *target : *GetSizer();
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, L"button"));
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    if (hasApply) buttons->AddButton(new wxButton(this, wxID_APPLY));

    // Stays empty until the caller fills it through GetExtraButtonSizer, which returns null before
    // this call.
    m_extraButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    if (m_hasContextHelp) SetExtraStyle(wxDIALOG_EX_CONTEXTHELP);

    wxFlexGridSizer* row = new wxFlexGridSizer(2, 0, 0);
    // Spare width is shared 1 to 15: of 160 pixels the extra buttons' column gets 10 and the
    // column of OK and Cancel 150.
    row->AddGrowableCol(0, 1);
    row->AddGrowableCol(1, 15);
    *row += *m_extraButtonSizer | Align_Left;
    *row += *buttons | SizerPresets::Expanded(0, sizerAlign(0, Align_Centre), 0);

    sizer += *row | SizerPresets::StdExpand;
    // AddButton only records the buttons; Realize puts them into the sizer in the platform's
    // order, so it must follow the last AddButton.
    buttons->Realize();
}

namespace
{

// The sizer's minimum as it stands: its calculated minimum raised to its stored one.
wxSize sizerMinimum(wxSizer& sizer)
{
    wxSize minimum = sizer.CalcMin();
    const wxSize stored = sizer.GetMinSize();
    minimum.IncTo(stored);
    return minimum;
}

void setMinWidth(wxWindow& window, int width)
{
    window.SetMinSize(wxSize(width, window.GetMinSize().y));
    // The sizer's SetMinSize takes both axes, so the height needed now is stored along with the
    // width. Content added later can still raise it; content removed later does not lower it.
    if (wxSizer* sizer = window.GetSizer()) sizer->SetMinSize(wxSize(width, sizerMinimum(*sizer).y));
}

void setMinHeight(wxWindow& window, int height)
{
    window.SetMinSize(wxSize(window.GetMinSize().x, height));
    if (wxSizer* sizer = window.GetSizer()) sizer->SetMinSize(wxSize(sizerMinimum(*sizer).x, height));
}

} // namespace

wxDialogWithHelpers& wxDialogWithHelpers::SetMinWidth(int width)
{
    setMinWidth(*this, width);
    return *this;
}

wxDialogWithHelpers& wxDialogWithHelpers::SetMinHeight(int height)
{
    setMinHeight(*this, height);
    return *this;
}

void wxDialogWithHelpers::SmartCentre()
{
    wxWindow* parent = GetParent();
    const wxSize size = GetSize();
    // One axis with room is enough: a 400 x 300 dialog over a 1000 x 400 parent has 600 < 1000 and
    // is centred on it. An 800 x 600 dialog over 1000 x 700 needs 1200 and 900, so it goes to the
    // screen's centre.
    if (parent && (size.x * 1.5 < parent->GetSize().x || size.y * 1.5 < parent->GetSize().y))
        CentreOnParent(wxBOTH);
    else
        CentreOnScreen(wxBOTH);
}

void wxDialogWithHelpers::RestorePosition()
{
    Fit();
    const wxString name = DialogName();
    if (name.IsEmpty()) {
        SmartCentre();
        return;
    }
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config) return;

    IniSettingsReader ini(config);
    ScopedSettingsPath path(ini, L"DialogPositions");
    const bool recording = config->IsRecordingDefaults();
    // While defaults are recorded, reading a missing key writes its default into the
    // configuration. A position stored that way would stop the dialog from being centred the next
    // time, so recording is off for these reads and set back at the end; a return added in between
    // would leave it off.
    config->SetRecordDefaults(false);
    // Only a resizable dialog takes its stored size; the others keep the fitted one, which follows
    // their current content.
    if (GetWindowStyle() & wxRESIZE_BORDER) {
        wxSize size = GetSize();
        ini.ValueSize(name + L"_Size", size, GetSize());
        SetSize(size);
    }
    const wxString posKey = name + L"_Pos";
    if (!config->HasEntry(posKey) && !config->HasGroup(posKey)) {
        SmartCentre();
    } else {
        wxPoint pos = GetPosition();
        ini.ValuePoint(posKey, pos, GetPosition());
        Move(pos);
    }
    config->SetRecordDefaults(recording);
}

bool wxDialogWithHelpers::Show(bool show)
{
    if (show) {
        RestorePosition();
        m_lastShownRect = GetRect();
    }
    return wxDialog::Show(show);
}

int wxDialogWithHelpers::ShowModal()
{
    RestorePosition();
    m_lastShownRect = GetRect();
    return wxDialog::ShowModal();
}

bool wxDialogWithHelpers::Destroy()
{
    wxConfigBase* config = wxConfigBase::Get(false);
    const wxString name = DialogName();
    // An unchanged rectangle writes nothing, so a dialog that was centred for lack of a stored
    // position and not moved is centred again next time. A minimised dialog is skipped, as its
    // rectangle need not be the one the user left.
    if (!dialogIsIconized(*this) && config && !name.IsEmpty() && GetRect() != m_lastShownRect) {
        IniSettingsWriter ini(config);
        ScopedSettingsPath path(ini, L"DialogPositions");
        if (GetWindowStyle() & wxRESIZE_BORDER) {
            wxSize size = GetSize();
            ini.ValueSize(name + L"_Size", size, size);
        }
        wxPoint pos = GetPosition();
        ini.ValuePoint(name + L"_Pos", pos, pos);
    }
    return wxDialog::Destroy();
}

int wxDialogWithHelpers::GetCharHeight() const
{
    return guiCharHeight(this);
}

wxStaticText* wxDialogWithHelpers::Label(const wxString& text)
{
    return new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_VERTICAL,
                            L"staticText");
}

WrappingStaticText* wxDialogWithHelpers::Text(const wxString& text)
{
    return new WrappingStaticText(this, text, wxALIGN_CENTRE_HORIZONTAL);
}

WrappingStaticText* wxDialogWithHelpers::Heading(const wxString& text)
{
    return new WrappingStaticHeading(this, text);
}

// ---------------------------------------------------------------------------------------------
// The panel

wxIMPLEMENT_DYNAMIC_CLASS(wxPanelWithHelpers, wxPanel);

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, wxOrientation orient)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, L"panel")
{
    SetSizer(new wxBoxSizer(orient));
}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, const wxString& label)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, L"panel")
{
    SetSizer(new wxStaticBoxSizer(wxVERTICAL, this, label));
}

wxPanelWithHelpers& wxPanelWithHelpers::SetMinWidth(int width)
{
    setMinWidth(*this, width);
    return *this;
}

wxPanelWithHelpers& wxPanelWithHelpers::SetMinHeight(int height)
{
    setMinHeight(*this, height);
    return *this;
}

wxStaticText* wxPanelWithHelpers::Label(const wxString& text)
{
    return new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, L"staticText");
}

WrappingStaticText* wxPanelWithHelpers::Text(const wxString& text)
{
    return new WrappingStaticText(this, text, wxALIGN_CENTRE_HORIZONTAL);
}

WrappingStaticText* wxPanelWithHelpers::Heading(const wxString& text)
{
    return new WrappingStaticHeading(this, text);
}

wxPanelWithHelpers& wxPanelWithHelpers::AddFrame(const wxString& label)
{
    wxSizer* old = GetSizer();
    // Detaches the old sizer without deleting it. SetSizer deletes the sizer it replaces by
    // default, so setting the frame directly would destroy the content's layout.
    SetSizer(nullptr, false);
    wxStaticBoxSizer* frame = new wxStaticBoxSizer(wxVERTICAL, this, label);
    // The frame now owns the old sizer. The controls keep the panel as their parent; only the
    // layout is nested.
    if (old) frame->Add(old, 0, wxEXPAND, 0);
    SetSizer(frame);
    return *this;
}
