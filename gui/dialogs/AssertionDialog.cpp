/*
 * Reports a failed assertion to the console and then to the user. The handler collects the report
 * and stack trace, logs both, asks through the message dialogs and turns the answer into its
 * result: true for Yes, false otherwise. Ignore also sets a process-wide flag that makes later
 * calls return at once, without a log entry or a question. The dialog class lays out the message,
 * the optional details and the three buttons.
 */
#include "gui/dialogs/AssertionDialog.h"

#include <wx/textctrl.h>

#include "Utilities/Console.h"
#include "Utilities/StackTrace.h"
#include "Utilities/Translation.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/Popups.h"

std::atomic<bool> assertionsSuppressed{false};

// Kept out of line: the frames skipped are counted.
__attribute__((noinline)) wxString assertionStackTrace(const char* function)
{
    StackTraceFormatter trace(function);
    // The walker's own frame, this function and the handler.
    trace.Walk(3, 200);
    return trace.GetText();
}

bool guiAssertionHandler(const AssertionSite& site, const wchar_t* message)
{
    if (assertionsSuppressed.load(std::memory_order_relaxed)) return false;

    // Collected and logged before the question, so the console has the report whatever happens to
    // the dialog.
    const wxString trace = assertionStackTrace(site.function);
    const wxString report = AssertionSite::BuildReport(site, message);
    MainConsole.WriteError(L"%s", report.wc_str());
    MainConsole.WriteLine(L"%s", trace.wc_str());

    // The message wins over the condition's text; with neither, the prefix stands alone.
    wxString text = L"Assertion failed: ";
    if (message)
        text += message;
    else if (site.condition)
        text += site.condition;
    const wxString details = report + L"\nStacktrace:\n" + trace;

    switch (MessageDialogs::AskOnAssertion(text, details)) {
    case wxID_YES:
        return true;
    case wxID_IGNORE:
        // Relaxed order is enough, since the flag guards no other data; another thread may at
        // worst ask once more.
        assertionsSuppressed.store(true, std::memory_order_relaxed);
        return false;
    }
    return false;
}

AssertionDialog::AssertionDialog(const wxString& message, const wxString& details)
    : wxDialogWithHelpers(nullptr, guiTranslate(L"Assertion Failure - ") + guiGetAppName(),
                          DialogStyleFlags().Resize(!details.IsEmpty()))
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(1);
    grid->AddGrowableCol(0);
    // Row 1 is the details box only when there are details; without them the question sits there
    // and should not stretch.
    if (!details.IsEmpty()) grid->AddGrowableRow(1);
    SetSizer(grid);
    SetMinWidth(720);

    grid->Add(Heading(message), wxSizerFlags().Expand().Border(wxALL, 4));
    if (!details.IsEmpty()) {
        wxTextCtrl* text = new wxTextCtrl(this, wxID_ANY, details, wxDefaultPosition, wxDefaultSize,
                                          wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL,
                                          wxDefaultValidator, L"text");
        const wxFont font = guiFixedFont(8);
        text->SetFont(font);
        // The font is also made the default style, so that text added later to the rich control
        // keeps the fixed width.
        text->SetDefaultStyle(wxTextAttr(wxNullColour, wxNullColour, font));
        grid->Add(text, wxSizerFlags().Expand().Border(wxTOP | wxLEFT | wxRIGHT, 8));
        // Eighteen lines of the trace.
        text->SetMinSize(wxSize(text->GetMinWidth(), 18 * (text->GetCharHeight() + 1)));
        text->ShowPosition(0);
    }
    grid->Add(Heading(L"\nDo you want to stop the program [Yes/No]?\nOr press [Ignore] to suppress further "
                      L"assertions."),
              wxSizerFlags().Expand().Border(wxALL, 4));
    grid->Add(new MessageButtonStrip(MessageButtons().Yes().No().Ignore(), this),
              wxSizerFlags().Centre().Border(wxALL, 10));
    Fit();

    // Looked up by id because the button strip creates the buttons; the result may be null, and
    // then the focus is left alone.
    m_focusButton = FindWindow(wxID_YES);
    if (m_focusButton) m_focusButton->SetFocus();
}
