// Every modal dialog, popup, wizard and file dialog of the program runs through runModalDialog,
// so that a test can answer it through one injectable responder instead of a user.
#pragma once

#include <functional>

class wxDialog;

// Runs the dialog modally and returns its result id; with a responder installed, the responder
// answers. GUI thread only.
int runModalDialog(wxDialog& dialog);

// Installs a responder for its lifetime; an inner one takes over from an outer one until it goes.
class ScopedModalResponder
{
public:
    // Called with the built dialog; may tick its check boxes. Returns the result id.
    using Answer = std::function<int(wxDialog& dialog)>;

    enum Mode {
        // The dialog is not shown: the answer is its result.
        InsteadOfModal,
        // The real modal loop runs, and the answer is called from inside it, so that the dialog's
        // own handlers run (clicks, ticks, closes). A nonzero answer then ends the loop with
        // that id unless the dialog already ended it.
        InsideModalLoop,
    };

    explicit ScopedModalResponder(Answer answer, Mode mode = InsteadOfModal);
    ~ScopedModalResponder();
    ScopedModalResponder(const ScopedModalResponder&) = delete;
    ScopedModalResponder& operator=(const ScopedModalResponder&) = delete;

private:
    friend int runModalDialog(wxDialog& dialog);

    Answer m_answer;
    Mode m_mode;
    ScopedModalResponder* m_outer;
};
