// The program's assertion handler: a failed assertion on any thread is logged with the calling
// thread's stack and the user is asked, on the GUI thread, whether to stop the program, to go on,
// or to suppress every later assertion of the run.
#pragma once

#include <atomic>

#include "Utilities/Assertions.h"
#include "gui/dialogs/DialogWithHelpers.h"

// Set by the Ignore answer, never cleared during the run; read and written by every thread.
extern std::atomic<bool> assertionsSuppressed;

// True asks the failing site to trap into the debugger ("stop the program").
bool guiAssertionHandler(const AssertionSite& site, const wchar_t* message);
// The calling thread's stack headed by the function's name, without the handler's own frames.
wxString assertionStackTrace(const char* function);

// Asks whether to stop after a failed assertion: Yes (5103) stops, No (5104) goes on, Ignore
// (5117) suppresses further assertions.
class AssertionDialog : public wxDialogWithHelpers
{
public:
    AssertionDialog(const wxString& message, const wxString& details);

    // The button given the keyboard focus (the toolkit may deliver no focus without a window
    // manager).
    wxWindow* FocusButton() const { return m_focusButton; }

private:
    wxWindow* m_focusButton = nullptr;
};
