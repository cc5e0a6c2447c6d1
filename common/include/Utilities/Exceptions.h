// Host-side failures. Every object carries a text for the log and one for the user, and can
// copy and rethrow itself as its own most-derived class, so that a failure caught on one
// thread is raised again on the thread that waits for it.
#pragma once

#include <new>
#include <stdexcept>

#include "Utilities/Dependencies.h"

namespace Threading
{
class koThread;
}

class ApplicablePanel;

namespace Exception
{

// A heap copy that reports failure as null instead of throwing: holders of a copy treat null
// as "nothing to rethrow", and the copy is usually made while memory is short.
template <typename T> T* nothrowHeapCopy(const T& source) noexcept
{
    try {
        return new (std::nothrow) T(source);
    } catch (const std::bad_alloc&) {
        return nullptr; // a member's copy could not allocate
    }
}

class BaseException
{
public:
    virtual ~BaseException() = default;

    virtual wxString DiagnosticText() const;
    // The user text, or the diagnostic text when no user text was set.
    virtual wxString UserText() const;
    [[noreturn]] virtual void ThrowCopy() const = 0;
    // Owned by the caller; null when the copy could not be allocated.
    virtual BaseException* MakeCopy() const = 0;

    BaseException& SetDiagnosticText(const wxString& text);
    // Taken as given: callers translate before setting.
    BaseException& SetUserText(const wxString& text);
    // The user text becomes the translation of the text; null clears both.
    BaseException& SetDiagnosticAndUserText(const wxChar* text);

    const wxString& DiagMsg() const { return m_diagMsg; }
    const wxString& UserMsg() const { return m_userMsg; }

protected:
    BaseException() = default;
    BaseException(const BaseException&) = default;
    BaseException& operator=(const BaseException&) = default;

    wxString m_diagMsg;
    wxString m_userMsg;
};

// Gives the concrete class Derived its copy slots and chaining setters that keep Derived as
// the static type, so that "throw X(...).SetUserText(...)" throws an X and not a base slice.
template <typename Derived, typename Base> class ConcreteException : public Base
{
public:
    using Base::Base;

    [[noreturn]] void ThrowCopy() const override { throw self(); }
    BaseException* MakeCopy() const override { return nothrowHeapCopy(self()); }

    Derived& SetDiagnosticText(const wxString& text)
    {
        Base::SetDiagnosticText(text);
        return mutableSelf();
    }
    Derived& SetUserText(const wxString& text)
    {
        Base::SetUserText(text);
        return mutableSelf();
    }
    Derived& SetDiagnosticAndUserText(const wxChar* text)
    {
        Base::SetDiagnosticAndUserText(text);
        return mutableSelf();
    }
    // Usable only below BadStream; the virtual slots themselves stay in BadStream, and this
    // merely keeps the chained type.
    template <typename Name> Derived& AssignStreamName(const Name& name)
    {
        Base::AssignStreamName(name);
        return mutableSelf();
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    Derived& mutableSelf() { return static_cast<Derived&>(*this); }
};

class RuntimeError : public ConcreteException<RuntimeError, BaseException>
{
public:
    RuntimeError() = default;
    // A standard error caught where only this hierarchy may leave; the context (a thread
    // name, for instance) goes in parentheses after "STL Runtime Error".
    explicit RuntimeError(const std::runtime_error& error, const wxString& context = wxString());
};

class CancelEvent : public ConcreteException<CancelEvent, RuntimeError>
{
public:
    CancelEvent();
    explicit CancelEvent(const wxString& reason);

    wxString DiagnosticText() const override;
    // The same as the diagnostic text: a cancellation has no separate wording for the user.
    wxString UserText() const override;
};

class StartupAborted : public ConcreteException<StartupAborted, CancelEvent>
{
public:
    explicit StartupAborted(const wxString& reason);
};

class BadStream : public ConcreteException<BadStream, RuntimeError>
{
public:
    BadStream() = default;
    explicit BadStream(const wxString& streamName);

    wxString DiagnosticText() const override;
    wxString UserText() const override;

    virtual BadStream& AssignStreamName(const char* utf8Name);
    virtual BadStream& AssignStreamName(const wxString& name);

    const wxString& StreamName() const { return m_streamName; }

protected:
    wxString FormatPathAndDiagnostic() const;
    wxString FormatPathAndUserText() const;

    wxString m_streamName; // empty when the thrower does not know it
};

class CannotCreateStream : public ConcreteException<CannotCreateStream, BadStream>
{
public:
    CannotCreateStream() = default;
    explicit CannotCreateStream(const wxString& streamName) : ConcreteException(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class FileNotFound : public ConcreteException<FileNotFound, CannotCreateStream>
{
public:
    FileNotFound() = default;
    explicit FileNotFound(const wxString& streamName) : ConcreteException(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class AccessDenied : public ConcreteException<AccessDenied, CannotCreateStream>
{
public:
    explicit AccessDenied(const wxString& streamName) : ConcreteException(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class EndOfStream : public ConcreteException<EndOfStream, BadStream>
{
public:
    EndOfStream() = default;

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

// The loader sets the name and both texts: it alone knows which check the image failed.
class BiosLoadFailed : public ConcreteException<BiosLoadFailed, BadStream>
{
public:
    BiosLoadFailed() = default;
};

class SaveStateLoadError : public ConcreteException<SaveStateLoadError, BadStream>
{
public:
    SaveStateLoadError() = default;

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class NotEnumerablePlugin : public ConcreteException<NotEnumerablePlugin, BadStream>
{
public:
    NotEnumerablePlugin() = default;

    wxString DiagnosticText() const override;
};

class OutOfMemory : public ConcreteException<OutOfMemory, RuntimeError>
{
public:
    OutOfMemory() = default;
    explicit OutOfMemory(const wxString& allocName);

    wxString DiagnosticText() const override;
    wxString UserText() const override;

    const wxString& AllocName() const { return m_allocName; }

protected:
    wxString m_allocName; // empty when the thrower does not know it
};

class VirtualMemoryMapConflict : public ConcreteException<VirtualMemoryMapConflict, OutOfMemory>
{
public:
    explicit VirtualMemoryMapConflict(const wxString& allocName);

    wxString DiagnosticText() const override;
    // The long notice and the diagnostic text; the stored user text is not shown.
    wxString UserText() const override;
};

// The stored texts may hold one "%s" where the thread's name goes.
class BaseThreadError : public ConcreteException<BaseThreadError, RuntimeError>
{
public:
    explicit BaseThreadError(Threading::koThread* thread) : m_thread(thread) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;

    Threading::koThread* Thread() const { return m_thread; }

protected:
    wxString ThreadName() const;

    Threading::koThread* m_thread; // not owned; may be null
};

class ThreadCreationError : public ConcreteException<ThreadCreationError, BaseThreadError>
{
public:
    explicit ThreadCreationError(Threading::koThread* thread);
};

class HardwareDeficiency : public ConcreteException<HardwareDeficiency, RuntimeError>
{
public:
    HardwareDeficiency();
};

// A failed system call, identified by its error code.
class WinApiError : public ConcreteException<WinApiError, RuntimeError>
{
public:
    // Takes the calling thread's errno, so it must be built before anything else can change it.
    WinApiError();

    wxString DiagnosticText() const override;
    wxString UserText() const override;

    wxString ErrorText() const;
    int ErrorCode() const { return m_errorCode; }

protected:
    int m_errorCode;
};

class ParseError : public ConcreteException<ParseError, RuntimeError>
{
public:
    ParseError();
};

// A settings panel refusing a value. The dialog shows the user text only while the verbose
// flag is set, and then moves the focus to the panel.
class CannotApplySettings : public ConcreteException<CannotApplySettings, BaseException>
{
public:
    explicit CannotApplySettings(ApplicablePanel* panel);

    // For a refusal the user already knows about, such as a cancelled question.
    virtual CannotApplySettings& MakeSilent();

    bool IsVerbose() const { return m_verbose; }
    ApplicablePanel* Panel() const { return m_panel; }

protected:
    bool m_verbose;
    ApplicablePanel* m_panel; // not owned; may be null
};

// What a thread or a blocking call stores for its waiter: a copy of the failure, or, when no
// copy can be allocated, a spare OutOfMemory made at start-up (the caller owns either), so
// that a waiter never mistakes an out-of-memory for success. Null only when the spare is
// used up and no new one can be made.
BaseException* MakeStoredCopy(const BaseException& ex);

void ThrowOutOfMemory(const wxString& allocName);

// Puts name in place of the first "%s" of a stored text; any other "%" stays as written, since a
// text may come from a translation or from a plugin. Classes whose texts name a thread or a
// plugin compose them with it.
wxString substituteName(const wxString& text, const wxString& name);

} // namespace Exception
