/*
 * Links the installed responders into a stack through m_outer; runModalDialog asks only the
 * innermost.
 */
#include "gui/dialogs/ModalResponder.h"

#include <wx/dialog.h>

namespace
{
// GUI thread only, like the dialogs it answers.
ScopedModalResponder* currentResponder = nullptr;
} // namespace

ScopedModalResponder::ScopedModalResponder(Answer answer, Mode mode)
    : m_answer(std::move(answer)), m_mode(mode), m_outer(currentResponder)
{
    currentResponder = this;
}

ScopedModalResponder::~ScopedModalResponder()
{
    // Correct only when responders go in reverse order of their creation, as scoped objects do.
    currentResponder = m_outer;
}

int runModalDialog(wxDialog& dialog)
{
    ScopedModalResponder* const responder = currentResponder;
    if (!responder) return dialog.ShowModal();
    if (responder->m_mode == ScopedModalResponder::InsteadOfModal) return responder->m_answer(dialog);
    const ScopedModalResponder::Answer answer = responder->m_answer;
    wxDialog* const target = &dialog;
    // Queued before ShowModal blocks, so the modal loop itself delivers it. An answer of 0 leaves
    // the dialog running.
    dialog.CallAfter([answer, target] {
        const int id = answer(*target);
        if (id != 0 && target->IsModal()) target->EndModal(id);
    });
    return dialog.ShowModal();
}
