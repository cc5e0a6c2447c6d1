/*
 * Carries a question from any thread to a modal dialog on the GUI thread and brings the pressed
 * button's id back. ShowFromAnyThread attaches a BlockingActionState to the event, Run calls the
 * virtual ShowDialog and posts its result, and the caller wakes with it. The yes/no and OK/cancel
 * helpers skip the event when they are already on the GUI thread. The text helpers at the end fill
 * placeholders by hand instead of handing translated text to a formatter.
 */
#include "gui/MessageBoxes.h"

#include <algorithm>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"
#include "gui/dialogs/AssertionDialog.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/Popups.h"

wxIMPLEMENT_DYNAMIC_CLASS(BaseMessageBoxEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(koMessageBoxEvent, BaseMessageBoxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(koAssertionEvent, BaseMessageBoxEvent);

MessageButtons& MessageButtons::Custom(const wxString& label, const char* resultName)
{
    m_customLabel = label;
    // A null name is stored as an empty string. The custom button exists only while its label is
    // not empty, whatever the name.
    m_customResultName = wxString::FromUTF8(resultName ? resultName : "");
    return *this;
}

bool MessageButtons::Offers(int id) const
{
    // wxID_LOWEST is 4999, so customButtonId 4998 lands here, but so does any other low id, 0 and
    // negative ones included.
    if (id <= wxID_LOWEST) return HasCustom();
    switch (id) {
    case wxID_OK:
        return Has(Bit_OK);
    case wxID_CANCEL:
        return Has(Bit_Cancel);
    case wxID_APPLY:
        return Has(Bit_Apply);
    case wxID_YES:
        return Has(Bit_Yes);
    case wxID_NO:
        return Has(Bit_No);
    case wxID_RESET:
        return Has(Bit_Reset);
    case wxID_YESTOALL:
        // Needs both flags: Yes().AllowToAll() offers wxID_YESTOALL but not wxID_NOTOALL.
        return Has(Bit_Yes) && Has(Bit_AllowToAll);
    case wxID_NOTOALL:
        return Has(Bit_No) && Has(Bit_AllowToAll);
    case wxID_ABORT:
        return Has(Bit_Abort);
    case wxID_RETRY:
        return Has(Bit_Retry);
    case wxID_IGNORE:
        return Has(Bit_Ignore);
    case wxID_CLOSE:
        return Has(Bit_Close);
    }
    return false;
}

void BaseMessageBoxEvent::Run()
{
    // The result is the last touch of the waiter's state.
    PostResult(ShowDialog());
}

int BaseMessageBoxEvent::ShowFromAnyThread()
{
    wxAppWithHelpers* const app = appWithHelpers();
    if (!app) {
        MainConsole.WriteError(L"(MessageBox) No application to show it: %s", m_content.wc_str());
        // Without an application the caller gets the same answer as from a cancelled dialog.
        return wxID_CANCEL;
    }
    // Lives on this stack frame, so the function must not return before the result is in: a dialog
    // ending later would write into a dead frame.
    BlockingActionState sync;
    SetSyncState(&sync);
    if (!Threading::IsGuiThread()) {
        app->PostActionEvent(*this);
        SetSyncState(nullptr);
        return sync.WaitForResult();
    }
    // The GUI thread must not block in WaitForResult, as it is the thread that has to show the
    // dialog; it runs the action itself.
    app->RunActionAndWait(*this);
    SetSyncState(nullptr);
    // Comes before the result is read, so that a failed action does not pass for an answer.
    sync.RethrowException();
    return sync.GetResult();
}

int koMessageBoxEvent::ShowDialog()
{
    return showMessageDialog(m_caption, m_content, m_buttons);
}

int koAssertionEvent::ShowDialog()
{
    AssertionDialog dialog(m_content, m_stacktrace);
    return runModalDialog(dialog);
}

int showMessageDialog(const wxString& caption, const wxString& message, const MessageButtons& buttons)
{
    if (!Threading::IsGuiThread()) return wxID_CANCEL;
    wxDialogWithHelpers dialog(nullptr, caption);
    dialog.SetMinWidth(message.length() > 256 ? 525 : 460);
    dialog.GetSizer()->Add(dialog.Heading(message), wxSizerFlags().Expand().Border(wxALL, 4));
    return MessageDialogs::ShowPopup(dialog, buttons);
}

int MessageDialogs::ShowWithButtons(const wxString& caption, const wxString& message,
                                    const MessageButtons& buttons)
{
    return koMessageBoxEvent(caption, message, buttons).ShowFromAnyThread();
}

bool MessageDialogs::Notice(const wxString& message, const wxString& caption)
{
    ShowWithButtons(caption, message, MessageButtons().OK());
    return false;
}

namespace
{
int askDirectOnGui(const wxString& caption, const wxString& message, const MessageButtons& buttons)
{
    if (Threading::IsGuiThread()) return showMessageDialog(caption, message, buttons);
    return MessageDialogs::ShowWithButtons(caption, message, buttons);
}
} // namespace

bool MessageDialogs::AskYesNo(const wxString& caption, const wxString& message)
{
    // Any id but wxID_YES counts as no, including the wxID_CANCEL returned when there is no
    // application.
    return askDirectOnGui(caption, message, MessageButtons().Yes().No()) == wxID_YES;
}

bool MessageDialogs::AskOkCancel(const wxString& caption, const wxString& message)
{
    return askDirectOnGui(caption, message, MessageButtons().OK().Cancel()) == wxID_OK;
}

int MessageDialogs::AskOnAssertion(const wxString& message, const wxString& stacktrace)
{
    return koAssertionEvent(message, stacktrace).ShowFromAnyThread();
}

wxString guiFormatAppName(const wxString& format)
{
    return guiFillIn(format, {guiGetAppName()});
}

// Only the format is searched, from behind the last mark, so a "%s" inside a value stays text.
// "%s: %d" with {"A", "3"} finds marks at 0 and 4 and gives "A: 3". The leftmost mark of the three
// kinds is taken, and its kind is not checked against the value.
wxString guiFillIn(const wxString& format, std::initializer_list<wxString> values)
{
    wxString out;
    size_t from = 0;
    for (const wxString& value : values) {
        size_t at = wxString::npos;
        for (const wchar_t* mark : {L"%s", L"%u", L"%d"})
            at = std::min(at, format.find(mark, from));
        // Out of marks: the remaining values are dropped. In the reverse case, too few values, the
        // surplus marks stay in the text as they are.
        if (at == wxString::npos) break;
        out += format.substr(from, at - from) + value;
        from = at + 2;
    }
    return out + format.substr(from);
}

wxString mcdDisabledSlotNotice(int slot)
{
    wxString text = guiTranslateLongText(L"!Notice:Mcd:HasBeenDisabled",
                                         L"The PS2-slot %d has been automatically disabled.  You can correct "
                                         L"the problem\nand re-enable it at any "
                                         L"time using Config:Memory cards from the main menu.");
    // Filled by hand: a translation is a file, and no placeholder of its own may read an argument.
    text.Replace(L"%d", wxString::Format(L"%d", slot), false);
    return text;
}
