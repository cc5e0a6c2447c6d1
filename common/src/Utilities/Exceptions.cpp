/*
 * Builds the texts of the exception classes and provides a stand-by object for when an exception
 * cannot be copied. BaseException stores a diagnostic and a user message; many derived classes
 * compose their wording only when a text is asked for, putting a path, an allocation name, a
 * thread name or a system error around the stored messages, so those can still be changed after
 * construction. MakeStoredCopy falls back on an OutOfMemory object prepared in advance.
 */
#include "Utilities/Exceptions.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Utilities/FastFormat.h"
#include "Utilities/GuestFault.h"
#include "Utilities/ScopedAlloc.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"

namespace Exception
{

namespace
{

// With an empty stream name and the text "bad header" this gives "Path: [Unnamed or unknown]" and
// "bad header" on the next line; an empty text leaves the path line alone.
wxString pathBlock(const wxString& streamName, const wxString& text)
{
    wxString block(L"Path: ");
    block += streamName.IsEmpty() ? wxString(L"[Unnamed or unknown]") : streamName;
    if (!text.IsEmpty()) block += L"\n" + text;
    return block;
}

} // namespace

wxString substituteName(const wxString& text, const wxString& name)
{
    // Replaces the first %s only and formats nothing, so a percent sign in the name or later in
    // the text stays as it is. "the %s thread" with the name "Loader" gives "the Loader thread";
    // at + 2 steps over the two characters of %s.
    const size_t at = text.find(L"%s");
    if (at == wxString::npos) return text;
    wxString result(text, 0, at);
    result += name;
    result.append(text, at + 2, wxString::npos);
    return result;
}

wxString BaseException::DiagnosticText() const
{
    return m_diagMsg;
}

wxString BaseException::UserText() const
{
    return m_userMsg.IsEmpty() ? m_diagMsg : m_userMsg;
}

BaseException& BaseException::SetDiagnosticText(const wxString& text)
{
    m_diagMsg = text;
    return *this;
}

BaseException& BaseException::SetUserText(const wxString& text)
{
    m_userMsg = text;
    return *this;
}

// A null text clears both messages. Otherwise the diagnostic keeps the wording as passed and only
// the user message is translated.
BaseException& BaseException::SetDiagnosticAndUserText(const wxChar* text)
{
    if (!text) {
        m_diagMsg.clear();
        m_userMsg.clear();
        return *this;
    }
    m_diagMsg = text;
    m_userMsg = guiTranslate(text);
    return *this;
}

// With the context "Loading" and the message "bad data" the text reads "STL Runtime Error
// (Loading): bad data".
RuntimeError::RuntimeError(const std::runtime_error& error, const wxString& context)
{
    m_diagMsg = L"STL Runtime Error";
    if (!context.IsEmpty()) m_diagMsg += L" (" + context + L")";
    m_diagMsg += L": " + utf8ToWxString(error.what());
}

CancelEvent::CancelEvent()
{
    m_diagMsg = L"No reason given.";
}

CancelEvent::CancelEvent(const wxString& reason)
{
    m_diagMsg = reason;
}

// The prefix is added on reading, so m_diagMsg holds the bare reason; UserText is built from the
// same reason.
wxString CancelEvent::DiagnosticText() const
{
    return L"Action canceled: " + m_diagMsg;
}

wxString CancelEvent::UserText() const
{
    return L"Action canceled: " + m_diagMsg;
}

StartupAborted::StartupAborted(const wxString& reason)
{
    m_diagMsg = L"Startup aborted: " + reason;
}

BadStream::BadStream(const wxString& streamName) : m_streamName(streamName) {}

wxString BadStream::FormatPathAndDiagnostic() const
{
    return pathBlock(m_streamName, m_diagMsg);
}

wxString BadStream::FormatPathAndUserText() const
{
    return pathBlock(m_streamName, m_userMsg);
}

wxString BadStream::DiagnosticText() const
{
    return FormatPathAndDiagnostic();
}

wxString BadStream::UserText() const
{
    return FormatPathAndUserText();
}

BadStream& BadStream::AssignStreamName(const char* utf8Name)
{
    m_streamName = utf8ToWxString(utf8Name);
    return *this;
}

BadStream& BadStream::AssignStreamName(const wxString& name)
{
    m_streamName = name;
    return *this;
}

wxString CannotCreateStream::DiagnosticText() const
{
    return L"File could not be created." + FormatPathAndDiagnostic();
}

wxString CannotCreateStream::UserText() const
{
    return guiTranslate(L"A file could not be created.") + L"\n" + FormatPathAndUserText();
}

wxString FileNotFound::DiagnosticText() const
{
    return L"File not found.\n" + FormatPathAndDiagnostic();
}

wxString FileNotFound::UserText() const
{
    return guiTranslate(L"File not found.") + L"\n" + FormatPathAndUserText();
}

wxString AccessDenied::DiagnosticText() const
{
    return L"Permission denied to file.\n" + FormatPathAndDiagnostic();
}

wxString AccessDenied::UserText() const
{
    return guiTranslate(L"Permission denied while trying to open file, likely due to insufficient user "
                        L"account rights.") +
           L"\n" + FormatPathAndUserText();
}

wxString EndOfStream::DiagnosticText() const
{
    return L"Unexpected end of file or stream.\n" + FormatPathAndDiagnostic();
}

wxString EndOfStream::UserText() const
{
    return guiTranslate(L"Unexpected end of file or stream encountered.  File is probably truncated or "
                        L"corrupted.") +
           L"\n" + FormatPathAndUserText();
}

wxString SaveStateLoadError::DiagnosticText() const
{
    return L"Savestate is corrupt or incomplete!\n" + FormatPathAndDiagnostic();
}

wxString SaveStateLoadError::UserText() const
{
    return guiTranslate(L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.") +
           L"\n" + FormatPathAndUserText();
}

wxString NotEnumerablePlugin::DiagnosticText() const
{
    return L"File is not a LUDRA plugin" + FormatPathAndDiagnostic();
}

OutOfMemory::OutOfMemory(const wxString& allocName) : m_allocName(allocName) {}

// For the spare made further down this gives "Out of memory while allocating 'exception copy':"
// with its explanation on the next line.
wxString OutOfMemory::DiagnosticText() const
{
    wxString text(L"Out of memory");
    if (!m_allocName.IsEmpty()) text += L" while allocating '" + m_allocName + L"'";
    if (!m_diagMsg.IsEmpty()) text += L":\n" + m_diagMsg;
    return text;
}

wxString OutOfMemory::UserText() const
{
    wxString text(guiTranslate(L"Oh noes! Out of memory!"));
    if (!m_userMsg.IsEmpty()) text += L"\n\n" + m_userMsg;
    return text;
}

VirtualMemoryMapConflict::VirtualMemoryMapConflict(const wxString& allocName) : ConcreteException(allocName)
{
    m_userMsg =
        guiTranslate(L"Virtual memory mapping failure!  Your system may have conflicting device drivers, "
                     L"services, or may simply have insufficient memory or resources to meet LUDRA's "
                     L"lofty needs.");
}

wxString VirtualMemoryMapConflict::DiagnosticText() const
{
    wxString text(L"Virtual memory map failed");
    if (!m_allocName.IsEmpty()) text += L" while reserving '" + m_allocName + L"'";
    if (!m_diagMsg.IsEmpty()) text += L":\n" + m_diagMsg;
    return text;
}

wxString VirtualMemoryMapConflict::UserText() const
{
    wxString text(guiTranslateLongText(L"!Notice:VirtualMemoryMap",
                                       L"There is not enough virtual memory available, or necessary virtual "
                                       L"memory mappings have already been reserved by other processes, "
                                       L"services, or DLLs."));
    if (!m_diagMsg.IsEmpty()) text += L"\n\n" + m_diagMsg;
    return text;
}

// Looked up each time a text is asked for, so a non-null thread object has to exist for as long as
// the texts are read.
wxString BaseThreadError::ThreadName() const
{
    return m_thread ? m_thread->GetNameLocked() : wxString(L"Null Thread Object");
}

wxString BaseThreadError::DiagnosticText() const
{
    return substituteName(m_diagMsg, ThreadName());
}

wxString BaseThreadError::UserText() const
{
    return substituteName(m_userMsg, ThreadName());
}

ThreadCreationError::ThreadCreationError(Threading::koThread* thread) : ConcreteException(thread)
{
    // The %s stays in the stored messages and is filled in by substituteName on reading, so the
    // translation lookup sees one fixed string.
    SetDiagnosticAndUserText(
        L"Thread creation failure.  An unspecified error occurred while trying to create the %s thread.");
}

HardwareDeficiency::HardwareDeficiency()
{
    m_diagMsg = L"Your machine's hardware is incapable of running LUDRA.  Sorry dood.";
}

// errno is captured here, so the object has to be built before another library call can overwrite
// the value.
WinApiError::WinApiError() : m_errorCode(errno)
{
    m_diagMsg = L"Unspecified Windows API error.";
}

wxString WinApiError::ErrorText() const
{
    // Zero is handled first because the C library has a description for it ("Success"), which
    // would otherwise be shown as the error.
    if (m_errorCode == 0) return L"No valid error number was assigned to this exception!";

    // glibc makes up "Unknown error N" for codes it has no description of; that is the
    // case the system has no text for.
    char buffer[2048];
    // The GNU strerror_r returns the address of the text, which need not be buffer, so the
    // returned pointer is the one to use. In the C locale code 2 gives "Win32 Error #2: No such
    // file or directory".
    const char* message =
        strerrordesc_np(m_errorCode) ? strerror_r(m_errorCode, buffer, sizeof(buffer)) : nullptr;
    FastFormatWide text;
    if (message && *message)
        text.Write(L"Win32 Error #%d: %s", m_errorCode, utf8ToWxString(message).wc_str());
    else
        text.Write(L"Win32 Error #%d (no text msg available)", m_errorCode);
    return text.ToString();
}

wxString WinApiError::DiagnosticText() const
{
    return m_diagMsg + L"\n\t" + ErrorText();
}

wxString WinApiError::UserText() const
{
    return m_userMsg + L"\n\n" + ErrorText();
}

ParseError::ParseError()
{
    m_diagMsg = L"Parse error";
}

CannotApplySettings::CannotApplySettings(ApplicablePanel* panel) : m_verbose(true), m_panel(panel)
{
    SetDiagnosticAndUserText(L"Cannot apply new settings, one of the settings is invalid.");
}

CannotApplySettings& CannotApplySettings::MakeSilent()
{
    m_verbose = false;
    return *this;
}

namespace
{

// Null means there was no memory: new (std::nothrow) covers the object itself, and the handler
// covers the strings, whose allocations still throw.
OutOfMemory* makeSpareCopyFailure() noexcept
{
    try {
        OutOfMemory* spare = new (std::nothrow) OutOfMemory(L"exception copy");
        if (spare)
            spare->SetDiagnosticText(L"There was not enough memory to copy the failure that happened here, "
                                     L"so its own class and texts are lost.");
        return spare;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Made while memory is plentiful: by the time a copy fails, making this would fail as well.
class SpareCopyFailure
{
public:
    SpareCopyFailure() : m_spare(makeSpareCopyFailure()) {}
    ~SpareCopyFailure() { delete m_spare.exchange(nullptr); }

    // The exchange hands a spare to one caller only, who then owns it, even when several threads
    // call at once. With the slot empty it tries to make one on the spot and may return null.
    OutOfMemory* Take() noexcept
    {
        OutOfMemory* spare = m_spare.exchange(nullptr);
        return spare ? spare : makeSpareCopyFailure();
    }

    void Replenish() noexcept
    {
        if (m_spare.load() != nullptr) return;
        OutOfMemory* fresh = makeSpareCopyFailure();
        // The new object goes in only if the slot is still null. If making it failed, null
        // replaces null and the slot stays empty for a later try.
        OutOfMemory* expected = nullptr;
        if (!m_spare.compare_exchange_strong(expected, fresh))
            delete fresh; // another thread refilled it first
    }

private:
    std::atomic<OutOfMemory*> m_spare;
};

SpareCopyFailure spareCopyFailure;

} // namespace

// When copying yields null the result is an OutOfMemory whatever the class of ex, or null if no
// spare could be made either. The slot is refilled at once, so that the next failed copy finds a
// spare if memory allows.
BaseException* MakeStoredCopy(const BaseException& ex)
{
    if (BaseException* copy = ex.MakeCopy()) return copy;
    OutOfMemory* spare = spareCopyFailure.Take();
    spareCopyFailure.Replenish();
    return spare;
}

void ThrowOutOfMemory(const wxString& allocName)
{
    throw OutOfMemory(allocName);
}

} // namespace Exception

// Gives the stored message as it stands, with nothing added.
wxString Exception::Ps2Generic::MessageText() const
{
    return m_message;
}
