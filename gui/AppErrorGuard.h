// The error handling of the GUI thread's event loop: every event handler runs inside one guard
// that turns the program's errors into the dialogs that lead to their fix (the BIOS selector, the
// plugin settings) or into a message, and ends the loop for an aborted start.
#pragma once

#include <functional>

#include "Utilities/Exceptions.h"
#include "gui/AppEvents.h"

// Runs one event handler inside the guard; errors of other kinds pass on.
void appErrorGuard(const std::function<void()>& handler);

// Asks whether to open the plugin settings (no question while the core settings are open) and
// runs them on their plugin page; true unless the user cancelled.
bool configurePluginsAfterError(const Exception::BaseException& error);

// A plugin error handed to the idle queue. Clones share the exception copy; only Run deletes it.
class PluginStartFailureEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(PluginStartFailureEvent);

public:
    // Ownership of the copy passes.
    explicit PluginStartFailureEvent(Exception::BaseException* error = nullptr) : m_error(error) {}
    PluginStartFailureEvent(const PluginStartFailureEvent&) = default;
    wxEvent* Clone() const override { return new PluginStartFailureEvent(*this); }

protected:
    void Run() override;
    virtual const wxChar* CanceledLine() const
    {
        return L"User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded.";
    }

    Exception::BaseException* m_error;
};

class PluginGeneralErrorEvent : public PluginStartFailureEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(PluginGeneralErrorEvent);

public:
    explicit PluginGeneralErrorEvent(Exception::BaseException* error = nullptr)
        : PluginStartFailureEvent(error)
    {
    }
    PluginGeneralErrorEvent(const PluginGeneralErrorEvent&) = default;
    wxEvent* Clone() const override { return new PluginGeneralErrorEvent(*this); }

protected:
    const wxChar* CanceledLine() const override
    {
        return L"User-canceled plugin configuration; Plugins not loaded!";
    }
};
