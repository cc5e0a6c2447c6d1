// The log window's text view: a multi-line, read-only rich text named "text" that shows the newest
// line whenever the machine or a plugin changes state, keeps the virtual machine paused while the
// user drags its scroll thumb (so that new output does not pull the view away under the thumb),
// and writes without raising the toolkit's text-changed event.
#pragma once

#include <memory>

#include <wx/textctrl.h>

#include "gui/AppListeners.h"

class VmPauseScope;
class ConsoleLogThumbAdapter;

class ConsoleLogTextCtrl : public wxTextCtrl
{
public:
    explicit ConsoleLogTextCtrl(wxWindow* parent);
    ~ConsoleLogTextCtrl() override;

    // At the insertion point, without a text-changed event.
    void WriteText(const wxString& text) override;

    // While the thumb is held the view must not be scrolled under the user.
    bool IsThumbHeld() const { return m_thumbDragging; }
    // Whether the drag holds the machine paused.
    bool HoldsPause() const { return m_pauseWhileDragging != nullptr; }
    // One line down, the last position shown and the view at the bottom; nothing while the
    // thumb is held.
    void ScrollToEnd();
    // The last position shown and the view at the bottom.
    void ShowEnd();

protected:
    virtual void OnScrollThumbMoved(wxScrollWinEvent& event);
    virtual void OnScrollThumbReleased(wxScrollWinEvent& event);
    virtual void OnSized(wxSizeEvent& event);

    // Every notice of either kind brings the newest line into view.
    template <typename Listener, typename Status> class StatusScroller : public Listener
    {
    public:
        explicit StatusScroller(ConsoleLogTextCtrl& owner) : m_owner(owner) {}
        void DispatchEvent(const Status&) override { m_owner.ScrollToEnd(); }

    private:
        ConsoleLogTextCtrl& m_owner;
    };

    // Declared before the listeners: they leave their broadcasters before a held pause ends.
    std::unique_ptr<VmPauseScope> m_pauseWhileDragging;
    bool m_thumbDragging = false;
    StatusScroller<VmStatusListenerAuto, VmStatus> m_vmListener;
    StatusScroller<PluginStatusListenerAuto, PluginStatus> m_pluginListener;
    std::unique_ptr<ConsoleLogThumbAdapter> m_thumbAdapter;
};

// Where the toolkit raises no thumb events of its own for a multi-line text (GTK), this raises
// them on the control from its vertical scroll bar: thumb-track on a press and on every move
// while pressed, thumb-release on the release. Elsewhere it does nothing.
class ConsoleLogThumbAdapter
{
public:
    explicit ConsoleLogThumbAdapter(wxTextCtrl& control);
    ~ConsoleLogThumbAdapter();
    ConsoleLogThumbAdapter(const ConsoleLogThumbAdapter&) = delete;
    ConsoleLogThumbAdapter& operator=(const ConsoleLogThumbAdapter&) = delete;

    // Sets the vertical view to its very end (the last page).
    static void ScrollToBottom(wxTextCtrl& control);

    wxTextCtrl& control;
    bool pressed = false;

private:
    void* m_scrollBar = nullptr;
    void* m_adjustment = nullptr;
};
