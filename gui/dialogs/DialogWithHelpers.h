// The two base classes of every window but the main frame: a dialog that remembers where the user
// left it and ends with the right button id, and a panel that always owns a box sizer; with the
// sizer vocabulary both use and the few screen helpers windows place themselves with.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/dialogs/WrappingText.h"

class wxHyperlinkCtrl;

class DialogStyleFlags
{
public:
    virtual ~DialogStyleFlags() = default;

    wxSize MinimumSize = wxDefaultSize;
    int BoxSizerOrient = wxVERTICAL; // 0: no sizer
    bool isResizable = false;
    bool hasContextHelp = false;
    bool hasCaption = true;
    bool hasMinimizeBox = false;
    bool hasMaximizeBox = false;
    bool hasSystemMenu = true;
    bool hasCloseBox = true;

    DialogStyleFlags MinWidth(int width) const;
    DialogStyleFlags MinHeight(int height) const;
    DialogStyleFlags HorizontalSizer() const;
    DialogStyleFlags VerticalSizer() const;
    DialogStyleFlags NoSizer() const;
    DialogStyleFlags Resize(bool enable = true) const;
    DialogStyleFlags ContextHelp(bool enable = true) const;
    DialogStyleFlags Caption(bool enable = true) const;
    DialogStyleFlags MinimizeBox(bool enable = true) const;
    DialogStyleFlags MaximizeBox(bool enable = true) const;
    DialogStyleFlags SystemMenu(bool enable = true) const;
    DialogStyleFlags CloseBox(bool enable = true) const;

    // The toolkit's style bits.
    long GetWxWindowFlags() const;
};

enum SizerAlignment {
    Align_Centre = 0,
    Align_Middle,
    Align_Left,
    Align_Right,
    Align_Top,
    Align_Bottom,
};

// Alignment bits on sizer flags: Centre and Middle set theirs, Left and Top clear all, Right
// and Bottom replace the bits that contradict them.
int sizerAlign(int flags, SizerAlignment align);

struct SizerPreset {
    int proportion;
    int flags;
    int border;
};

namespace SizerPresets
{
extern const SizerPreset StdBorder;
extern const SizerPreset StdRightButton;
extern const SizerPreset SubGroup;
extern const SizerPreset StdExpand;
extern const SizerPreset StdCentre;
SizerPreset BottomBorder(int border);
SizerPreset LeftBorder(int border);
SizerPreset Border(int flags, int border);
SizerPreset Expanded(int proportion, int flags, int border);
} // namespace SizerPresets

// A window or sizer paired with the flags it is added with.
struct WindowWithFlags {
    wxWindow* window = nullptr;
    wxSizer* sizer = nullptr;
    SizerPreset preset = {0, 0, 0};
};

WindowWithFlags operator|(wxWindow& window, const SizerPreset& preset);
WindowWithFlags operator|(wxSizer& sizer, const SizerPreset& preset);
WindowWithFlags operator|(wxWindow& window, SizerAlignment align);
WindowWithFlags operator|(wxSizer& sizer, SizerAlignment align);
WindowWithFlags operator|(const WindowWithFlags& item, SizerAlignment align);

// A stretch spacer of a proportion.
struct StretchSpacer {
    int proportion;
};

wxSizer& operator+=(wxSizer& target, const WindowWithFlags& item);
wxSizer& operator+=(wxSizer& target, int spacer);
wxSizer& operator+=(wxSizer& target, const StretchSpacer& spacer);
wxSizer& operator+=(wxSizer& target, wxSizer* sizer); // a null sizer adds nothing
wxSizer& operator+=(wxSizer& target, wxWindow* window);
// Appending to a window appends to its sizer; nothing without one.
wxWindow& operator+=(wxWindow& target, const WindowWithFlags& item);
wxWindow& operator+=(wxWindow& target, int spacer);
wxWindow& operator+=(wxWindow& target, const StretchSpacer& spacer);
wxWindow& operator+=(wxWindow& target, wxSizer* sizer);
wxWindow& operator+=(wxWindow& target, wxWindow* window);

// Adds the child expanded when the window has a sizer.
void guiAddExpanded(wxWindow* window, wxWindow* child);

// The primary display at (0, 0).
wxRect guiScreenRect();
// The title-bar strip (the window's width x 32) at the position lies wholly on the screen.
bool guiIsValidWindowPosition(const wxWindow& window, const wxPoint& position);
// 0 for no window; else the height of its font plus 1.
int guiCharHeight(const wxWindow* window);
wxFont guiFixedFont(int pointSize = 8, wxFontWeight weight = wxFONTWEIGHT_NORMAL);
wxString guiGetAppName();
// A link (window name "hyperlink") that opens its address through the program's own opener.
wxHyperlinkCtrl* guiNewHyperlink(wxWindow* parent, const wxString& label, const wxString& url);

// Posted by a dialog to itself with its own window id from its constructor: the work that needs the
// finished object runs from the event loop.
wxDECLARE_EVENT(evtDialogCreated, wxCommandEvent);

// Whether a dialog is minimised; a test sets its own (no window manager under Xvfb).
extern bool (*dialogIsIconized)(const wxTopLevelWindow& window);

class wxDialogWithHelpers : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(wxDialogWithHelpers);

public:
    wxDialogWithHelpers();
    wxDialogWithHelpers(wxWindow* parent, const wxString& title,
                        const DialogStyleFlags& flags = DialogStyleFlags());
    ~wxDialogWithHelpers() override;

    virtual void RestorePosition();
    virtual wxString DialogName() const { return wxString(); }
    virtual wxStaticText* Label(const wxString& text);
    virtual WrappingStaticText* Text(const wxString& text);
    virtual WrappingStaticText* Heading(const wxString& text);

    void AddOkCancel(wxSizer* target = nullptr, bool hasApply = false);
    void AddOkCancel(wxSizer& target, bool hasApply = false) { AddOkCancel(&target, hasApply); }
    wxDialogWithHelpers& SetMinWidth(int width);
    wxDialogWithHelpers& SetMinHeight(int height);
    void SmartCentre();

    bool Destroy() override;
    bool Show(bool show = true) override;
    int ShowModal() override;
    int GetCharHeight() const override;

    wxBoxSizer* GetExtraButtonSizer() const { return m_extraButtonSizer; }

protected:
    void Init(const DialogStyleFlags& flags);
    void OnNameOnceCreated(wxCommandEvent& event);
    void OnOkCancel(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    bool m_hasContextHelp = false;
    wxBoxSizer* m_extraButtonSizer = nullptr;
    wxRect m_lastShownRect;
};

class wxPanelWithHelpers : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(wxPanelWithHelpers);

public:
    wxPanelWithHelpers() = default;
    wxPanelWithHelpers(wxWindow* parent, wxOrientation orient);
    wxPanelWithHelpers(wxWindow* parent, const wxString& label);

    virtual wxPanelWithHelpers& SetMinWidth(int width);
    wxPanelWithHelpers& SetMinHeight(int height);
    wxStaticText* Label(const wxString& text);
    WrappingStaticText* Text(const wxString& text);
    WrappingStaticText* Heading(const wxString& text);
    // Wraps the current content in a frame with the label; the old sizer is kept inside it.
    wxPanelWithHelpers& AddFrame(const wxString& label);
};
