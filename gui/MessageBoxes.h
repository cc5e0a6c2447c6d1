// Message boxes from any thread: a message box is an action event that carries its text and
// buttons to the GUI thread, shows the dialog there and hands the pressed button back to the
// waiting caller; on the GUI thread the dialog is shown at once.
#pragma once

#include <initializer_list>

#include "gui/AppEvents.h"

// The buttons of a message box; the result of each is the toolkit's standard id.
class MessageButtons
{
public:
    enum Bit : u32 {
        Bit_OK = 1u << 0,
        Bit_Cancel = 1u << 1,
        Bit_Yes = 1u << 2,
        Bit_No = 1u << 3,
        // Yes to all after Yes, No to all after No.
        Bit_AllowToAll = 1u << 4,
        // Offers no button of its own; only an answer remembered as "apply" can name it.
        Bit_Apply = 1u << 5,
        Bit_Abort = 1u << 6,
        Bit_Retry = 1u << 7,
        Bit_Ignore = 1u << 8,
        Bit_Reset = 1u << 9,
        Bit_Close = 1u << 10,
    };

    MessageButtons() = default;

    MessageButtons& OK() { return Set(Bit_OK); }
    MessageButtons& Cancel() { return Set(Bit_Cancel); }
    MessageButtons& Yes() { return Set(Bit_Yes); }
    MessageButtons& No() { return Set(Bit_No); }
    MessageButtons& AllowToAll() { return Set(Bit_AllowToAll); }
    MessageButtons& Apply() { return Set(Bit_Apply); }
    MessageButtons& Abort() { return Set(Bit_Abort); }
    MessageButtons& Retry() { return Set(Bit_Retry); }
    MessageButtons& Ignore() { return Set(Bit_Ignore); }
    MessageButtons& Reset() { return Set(Bit_Reset); }
    MessageButtons& Close() { return Set(Bit_Close); }
    // A first button with this label answering 4998; its answer is remembered under the name.
    MessageButtons& Custom(const wxString& label, const char* resultName);

    bool Has(Bit bit) const { return (m_bits & bit) != 0; }
    // Whether the set offers the button of that id; an id of 4999 or below is the custom button.
    bool Offers(int id) const;
    // The flag words alone: the labels do not make two sets different.
    bool operator==(const MessageButtons& other) const { return m_bits == other.m_bits; }
    bool operator!=(const MessageButtons& other) const { return m_bits != other.m_bits; }
    u32 Bits() const { return m_bits; }
    bool HasCustom() const { return !m_customLabel.IsEmpty(); }
    const wxString& CustomLabel() const { return m_customLabel; }
    const wxString& CustomResultName() const { return m_customResultName; }

private:
    MessageButtons& Set(Bit bit)
    {
        m_bits |= bit;
        return *this;
    }

    u32 m_bits = 0;
    wxString m_customLabel;
    wxString m_customResultName;
};

// The custom button's result id.
const int customButtonId = 4998;

class BaseMessageBoxEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(BaseMessageBoxEvent);

public:
    explicit BaseMessageBoxEvent(const wxString& content = wxString()) : m_content(content) {}
    BaseMessageBoxEvent(const BaseMessageBoxEvent&) = default;
    wxEvent* Clone() const override { return new BaseMessageBoxEvent(*this); }

    virtual int ShowDialog() { return wxID_CANCEL; }
    // Shows the dialog on the GUI thread and returns the pressed button's id.
    int ShowFromAnyThread();

protected:
    void Run() override;

    wxString m_content;
};

class koMessageBoxEvent : public BaseMessageBoxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(koMessageBoxEvent);

public:
    koMessageBoxEvent() = default;
    koMessageBoxEvent(const wxString& caption, const wxString& content, const MessageButtons& buttons)
        : BaseMessageBoxEvent(content), m_caption(caption), m_buttons(buttons)
    {
    }
    koMessageBoxEvent(const koMessageBoxEvent&) = default;
    wxEvent* Clone() const override { return new koMessageBoxEvent(*this); }
    int ShowDialog() override;

protected:
    wxString m_caption;
    MessageButtons m_buttons;
};

class koAssertionEvent : public BaseMessageBoxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(koAssertionEvent);

public:
    koAssertionEvent() = default;
    koAssertionEvent(const wxString& content, const wxString& trace)
        : BaseMessageBoxEvent(content), m_stacktrace(trace)
    {
    }
    koAssertionEvent(const koAssertionEvent&) = default;
    wxEvent* Clone() const override { return new koAssertionEvent(*this); }
    int ShowDialog() override;

protected:
    wxString m_stacktrace;
};

// Builds and runs the message dialog; off the GUI thread it shows nothing and answers 5101.
int showMessageDialog(const wxString& caption, const wxString& message, const MessageButtons& buttons);

namespace MessageDialogs
{
int ShowWithButtons(const wxString& caption, const wxString& message, const MessageButtons& buttons);
// OK only; always false.
bool Notice(const wxString& message, const wxString& caption = wxString());
bool AskYesNo(const wxString& caption, const wxString& message);
bool AskOkCancel(const wxString& caption, const wxString& message);
int AskOnAssertion(const wxString& message, const wxString& stacktrace);
} // namespace MessageDialogs

// The format with its "%s" filled with the application's name (by `guiFillIn`: formats are
// translated).
wxString guiFormatAppName(const wxString& format);
// The format's "%s", "%u" and "%d" filled in turn with the values, by hand: a translated format is
// outside input, and no placeholder of its own may read an argument.
wxString guiFillIn(const wxString& format, std::initializer_list<wxString> values);
// The notice of a memory-card slot that had to be disabled.
wxString mcdDisabledSlotNotice(int slot);
