/*
 * Checks the exception classes for the texts they compose, the class they are caught as, and the
 * copies that carry them from one thread to another. The table from textCases drives two tests:
 * one compares the composed texts, the other copies and rethrows each row and expects the same
 * class and texts. Further tests cover setters, throw expressions and MakeStoredCopy, which must
 * return something to store even when copying fails. Several tests return from the matching
 * handler, so reaching the FAIL after the try block means that nothing, or the wrong class, was
 * caught.
 */
#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <typeinfo>

#include <gtest/gtest.h>

#include "tests/common/Utilities/ExceptionTextCases.h"

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

namespace
{

using namespace Exception;

// A thread object that is never started: the exceptions only read its name.
class IdleThread : public Threading::koThread
{
public:
    explicit IdleThread(const wxString& name) : koThread(name) {}

private:
    void RunTask() override {}
};

// Chained setters keep the constructed class as the static type, so that a throw expression
// built from them throws that class and not a slice of a base.
static_assert(std::is_same_v<decltype(FileNotFound(L"f").SetDiagnosticText(L"d")), FileNotFound&>);
static_assert(std::is_same_v<decltype(EndOfStream().AssignStreamName("n")), EndOfStream&>);
// AssignStreamName is called on what SetUserText returns, so the chain would not even compile if
// that were a reference to a base class without stream names.
static_assert(
    std::is_same_v<decltype(AccessDenied(L"f").SetUserText(L"u").AssignStreamName(L"n")), AccessDenied&>);
static_assert(std::is_same_v<decltype(ThreadCreationError(nullptr).SetDiagnosticAndUserText(L"t")),
                             ThreadCreationError&>);
static_assert(std::is_same_v<decltype(CannotApplySettings(nullptr).SetDiagnosticText(L"d").MakeSilent()),
                             CannotApplySettings&>);

using namespace ExceptionTextCases;

// Makes a WinApiError with the given errno, which its constructor takes as the code.
Factory winApiError(int code, const wxString& userText = wxString())
{
    // Captured by value, because the factory runs after this call has returned and the caller's
    // string may be gone. errno is set inside the factory, directly before the construction that
    // reads it; set while the table is being built, it could be overwritten by a later row or a
    // library call. That is also why these rows do not go through make, which copies a finished
    // object.
    return [code, userText] {
        errno = code;
        auto* error = new WinApiError();
        error->SetUserText(userText);
        return std::unique_ptr<BaseException>(error);
    };
}

// Two rows expect this notice, once alone and once followed by a blank line and the diagnostic
// text.
const wchar_t* const virtualMemoryNotice =
    L"There is not enough virtual memory available, or necessary virtual "
    L"memory mappings have already been reserved by other processes, "
    L"services, or DLLs.";

// No locale is installed in the test program, so every translated text is its English self.
std::vector<TextCase> textCases()
{
    // A wxString and not the bare literal, so that a row below can append to it with +.
    const wxString vmNotice(virtualMemoryNotice);
    // Each row names its rule, then gives the factory, the diagnostic text and the user text, in
    // that order. Classes differ in what they do without a user text: RuntimeError shows its
    // diagnostic text, BadStream just the path. CancelEvent ignores a user text even when one is
    // set. Texts are compared character by character, so line breaks, or the lack of one before a
    // path, count. In the null thread row "%s hung" becomes "Null Thread Object hung". ENOENT is
    // 2, hence the error #2 in its row.
    return {
        {"RuntimeError: default is empty", make(RuntimeError()), L"", L""},
        {"RuntimeError: standard error with context; user falls back to diagnostic",
         make(RuntimeError(std::runtime_error("disk on fire"), L"EE Core")),
         L"STL Runtime Error (EE Core): disk on fire", L"STL Runtime Error (EE Core): disk on fire"},
        {"RuntimeError: no context, no parentheses; message converted from UTF-8",
         make(RuntimeError(std::runtime_error("caf\xc3\xa9"))), L"STL Runtime Error: caf\u00e9",
         L"STL Runtime Error: caf\u00e9"},
        {"RuntimeError: a set user text wins",
         make(RuntimeError().SetDiagnosticText(L"diag").SetUserText(L"user")), L"diag", L"user"},

        {"CancelEvent: default reason", make(CancelEvent()), L"Action canceled: No reason given.",
         L"Action canceled: No reason given."},
        {"CancelEvent: user text is never used", make(CancelEvent(L"escape pressed").SetUserText(L"ignored")),
         L"Action canceled: escape pressed", L"Action canceled: escape pressed"},
        {"StartupAborted", make(StartupAborted(L"no BIOS")), L"Action canceled: Startup aborted: no BIOS",
         L"Action canceled: Startup aborted: no BIOS"},

        {"BadStream: nothing known", make(BadStream()), L"Path: [Unnamed or unknown]",
         L"Path: [Unnamed or unknown]"},
        {"BadStream: both texts follow the path",
         make(BadStream(L"a.iso").SetDiagnosticText(L"short read").SetUserText(L"Disc damaged")),
         L"Path: a.iso\nshort read", L"Path: a.iso\nDisc damaged"},
        {"BadStream: the user path block does not fall back to the diagnostic text",
         make(BadStream(L"a.iso").SetDiagnosticText(L"short read")), L"Path: a.iso\nshort read",
         L"Path: a.iso"},

        {"CannotCreateStream: no line break before the path", make(CannotCreateStream(L"out.bin")),
         L"File could not be created.Path: out.bin", L"A file could not be created.\nPath: out.bin"},
        {"FileNotFound", make(FileNotFound(L"bios.bin")), L"File not found.\nPath: bios.bin",
         L"File not found.\nPath: bios.bin"},
        {"AccessDenied", make(AccessDenied(L"mc.ps2").SetDiagnosticText(L"open for write")),
         L"Permission denied to file.\nPath: mc.ps2\nopen for write",
         L"Permission denied while trying to open file, likely due to insufficient user account rights.\n"
         L"Path: mc.ps2"},
        {"EndOfStream: the thrower names the stream", make(EndOfStream().AssignStreamName("state.p2s")),
         L"Unexpected end of file or stream.\nPath: state.p2s",
         L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.\n"
         L"Path: state.p2s"},
        {"BiosLoadFailed: plain path blocks",
         make(BiosLoadFailed()
                  .AssignStreamName(L"scph.bin")
                  .SetDiagnosticText(L"ROMDIR missing")
                  .SetUserText(L"Not a BIOS")),
         L"Path: scph.bin\nROMDIR missing", L"Path: scph.bin\nNot a BIOS"},
        {"SaveStateLoadError", make(SaveStateLoadError()),
         L"Savestate is corrupt or incomplete!\nPath: [Unnamed or unknown]",
         L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.\n"
         L"Path: [Unnamed or unknown]"},
        {"NotEnumerablePlugin: no line break before the path",
         make(NotEnumerablePlugin().AssignStreamName("libfoo.so")),
         L"File is not a LUDRA pluginPath: libfoo.so", L"Path: libfoo.so"},

        {"OutOfMemory: nothing known", make(OutOfMemory()), L"Out of memory", L"Oh noes! Out of memory!"},
        {"OutOfMemory: name only", make(OutOfMemory(L"VU1 memory")),
         L"Out of memory while allocating 'VU1 memory'", L"Oh noes! Out of memory!"},
        {"OutOfMemory: diagnostic only", make(OutOfMemory().SetDiagnosticText(L"mmap failed")),
         L"Out of memory:\nmmap failed", L"Oh noes! Out of memory!"},
        {"OutOfMemory: name first, diagnostic last",
         make(OutOfMemory(L"VU1 memory").SetDiagnosticText(L"reserve failed").SetUserText(L"Close programs")),
         L"Out of memory while allocating 'VU1 memory':\nreserve failed",
         L"Oh noes! Out of memory!\n\nClose programs"},
        {"VirtualMemoryMapConflict: name, no diagnostic", make(VirtualMemoryMapConflict(L"EE main memory")),
         L"Virtual memory map failed while reserving 'EE main memory'", vmNotice},
        {"VirtualMemoryMapConflict: user text ends with the diagnostic, never the stored user text",
         make(VirtualMemoryMapConflict(L"").SetDiagnosticText(L"mmap refused").SetUserText(L"stored user")),
         L"Virtual memory map failed:\nmmap refused", vmNotice + L"\n\nmmap refused"},

        {"BaseThreadError: null thread",
         make(BaseThreadError(nullptr).SetDiagnosticText(L"%s hung").SetUserText(L"Thread %s stopped")),
         L"Null Thread Object hung", L"Thread Null Thread Object stopped"},
        {"ThreadCreationError: null thread", make(ThreadCreationError(nullptr)),
         L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread "
         L"Object thread.",
         L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread "
         L"Object thread."},
        {"HardwareDeficiency", make(HardwareDeficiency()),
         L"Your machine's hardware is incapable of running LUDRA.  Sorry dood.",
         L"Your machine's hardware is incapable of running LUDRA.  Sorry dood."},

        {"WinApiError: code 0 ends both texts with the no-code notice", winApiError(0),
         L"Unspecified Windows API error.\n\tNo valid error number was assigned to this exception!",
         L"\n\nNo valid error number was assigned to this exception!"},
        {"WinApiError: a known code carries the system's text", winApiError(ENOENT, L"Open failed"),
         L"Unspecified Windows API error.\n\tWin32 Error #2: No such file or directory",
         L"Open failed\n\nWin32 Error #2: No such file or directory"},
        {"WinApiError: a code the system has no text for", winApiError(32767),
         L"Unspecified Windows API error.\n\tWin32 Error #32767 (no text msg available)",
         L"\n\nWin32 Error #32767 (no text msg available)"},

        {"ParseError", make(ParseError()), L"Parse error", L"Parse error"},
        {"CannotApplySettings", make(CannotApplySettings(nullptr)),
         L"Cannot apply new settings, one of the settings is invalid.",
         L"Cannot apply new settings, one of the settings is invalid."},
    };
}

TEST(ExceptionTexts, EveryClassComposesItsTexts)
{
    // The expected texts are those of freshly built exceptions; no copy made by MakeCopy is
    // involved yet.
    expectComposedTexts(textCases());
}

TEST(ExceptionTexts, CopiesRethrowAsTheirMostDerivedClassWithTheSameTexts)
{
    // The table is built again and its factories make new objects, so this run does not depend on
    // the test above. Texts are compared on the exception caught after the rethrow, the composed
    // ones as well as the stored messages behind them.
    expectCopiesRethrowTheSame(textCases());
}

TEST(ExceptionTexts, NameReplacesOnlyTheFirstPercentSAndOtherPercentsStay)
{
    struct Case {
        const wchar_t* stored;
        const wchar_t* composed;
    };
    // The name has to go in by plain replacement: a printf-style formatter would misread the lone
    // percent in "100% %s" and would want an argument for "%d". Replacement stops after the first
    // %s, so "%s and %s" keeps its second one, and text without a placeholder stays as it is.
    const Case cases[] = {
        {L"100% %s", L"100% GS"},
        {L"%s and %s", L"GS and %s"},
        {L"%d%% of %s", L"%d%% of GS"},
        {L"no placeholder", L"no placeholder"},
        {L"%s", L"GS"},
        {L"ends in %", L"ends in %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wxString(c.stored).ToStdString());
        // The setter returns a reference to the temporary, which is copied into this variable
        // before the temporary is destroyed at the end of the statement.
        const BaseThreadError thread = BaseThreadError(nullptr).SetDiagnosticText(c.stored);
        wxString expected(c.composed);
        // GS is the table's short mark for the name. A null thread is reported as Null Thread
        // Object, so the second row is expected as "Null Thread Object and %s". The mark must not
        // occur elsewhere in a row, as Replace changes each occurrence.
        expected.Replace(L"GS", L"Null Thread Object");
        EXPECT_EQ(thread.DiagnosticText(), expected);
    }
}

TEST(ExceptionTexts, ThreadNameComesFromTheThreadObject)
{
    IdleThread duro(L"DURO");
    // The same name goes into both texts, each of which has a placeholder of its own.
    const BaseThreadError error = BaseThreadError(&duro).SetDiagnosticText(L"%s stalled").SetUserText(L"%s!");
    EXPECT_EQ(error.DiagnosticText(), L"DURO stalled");
    EXPECT_EQ(error.UserText(), L"DURO!");
    EXPECT_EQ(
        ThreadCreationError(&duro).DiagnosticText(),
        L"Thread creation failure.  An unspecified error occurred while trying to create the DURO thread.");
}

TEST(ExceptionSetters, SetDiagnosticAndUserTextSetsBothOrClearsBoth)
{
    RuntimeError error;
    error.SetDiagnosticAndUserText(L"Both texts");
    EXPECT_EQ(error.DiagMsg(), L"Both texts");
    EXPECT_EQ(error.UserMsg(), L"Both texts");

    // Null is a valid argument and replaces both texts set above with empty ones.
    error.SetDiagnosticAndUserText(nullptr);
    EXPECT_TRUE(error.DiagMsg().IsEmpty());
    EXPECT_TRUE(error.UserMsg().IsEmpty());
}

TEST(ExceptionSetters, StreamNamesFromUtf8AreConverted)
{
    // The two bytes c3 bc are UTF-8 for one character and must arrive as U+00FC, not as two
    // characters. The narrow overload does this conversion; the wxString one below takes the name
    // as it is, in place of the one given to the constructor.
    EXPECT_EQ(FileNotFound().AssignStreamName("m\xc3\xbc.iso").StreamName(), L"m\u00fc.iso");
    EXPECT_EQ(BadStream(L"old").AssignStreamName(wxString(L"new")).StreamName(), L"new");
}

TEST(ExceptionThrowing, ChainedThrowExpressionKeepsTheClass)
{
    try {
        // A throw expression throws a copy with the static type of its operand. The last setter
        // therefore has to return EndOfStream&; with a reference to a base, the first handler
        // below would not match.
        throw EndOfStream().AssignStreamName("state.p2s").SetDiagnosticText(L"short");
    } catch (const EndOfStream& e) {
        EXPECT_EQ(e.StreamName(), L"state.p2s");
        EXPECT_EQ(e.DiagMsg(), L"short");
        return;
    } catch (...) {
    }
    FAIL() << "EndOfStream was not caught as itself";
}

TEST(ExceptionThrowing, CannotApplySettingsCopiesKeepFlagAndPanel)
{
    // A made-up address with no object behind it. The exception just carries the pointer and the
    // test compares it, so nothing may dereference it.
    auto* panel = reinterpret_cast<ApplicablePanel*>(0x1000);
    const CannotApplySettings verbose(panel);
    EXPECT_TRUE(verbose.IsVerbose());

    CannotApplySettings silent(panel);
    // Changes the object itself and returns it, which lets the call stand at the end of a throw
    // expression. Comparing the addresses rules out that a silent copy was returned.
    CannotApplySettings& same = silent.MakeSilent();
    EXPECT_EQ(&same, &silent);
    EXPECT_FALSE(silent.IsVerbose());

    // The copy is made and held through the base class, yet the flag and the panel must survive it
    // and the second copy made by the throw.
    const std::unique_ptr<BaseException> copy(silent.MakeCopy());
    try {
        copy->ThrowCopy();
    } catch (const CannotApplySettings& e) {
        EXPECT_FALSE(e.IsVerbose());
        EXPECT_EQ(e.Panel(), panel);
        return;
    }
    FAIL() << "CannotApplySettings was not rethrown as itself";
}

TEST(ExceptionThrowing, ThreadCreationErrorCrossesThreads)
{
    IdleThread worker(L"SysExecutor");
    // Owned outside both threads, because the exception caught in the first one is destroyed when
    // its handler ends. MakeCopy returns a new object that passes to this pointer.
    std::unique_ptr<BaseException> pending;

    std::thread failing([&] {
        try {
            throw ThreadCreationError(&worker);
        } catch (const BaseException& ex) {
            pending.reset(ex.MakeCopy());
        }
    });
    // Joining first makes the write to pending visible here and leaves no other thread using it
    // when the second one starts.
    failing.join();
    ASSERT_NE(pending, nullptr);

    bool caught = false;
    wxString diagnostic, user;
    Threading::koThread* thread = nullptr;
    // Rethrows in a thread that had no part in the failure. Nothing may leave the lambda, since an
    // exception escaping a thread function ends the program; this is what the catch-all is for.
    // The results go to locals and are compared after the join.
    std::thread waiting([&] {
        try {
            pending->ThrowCopy();
        } catch (const ThreadCreationError& e) {
            caught = true;
            diagnostic = e.DiagnosticText();
            user = e.UserText();
            thread = e.Thread();
        } catch (...) {
        }
    });
    waiting.join();

    EXPECT_TRUE(caught);
    const wxString expected(L"Thread creation failure.  An unspecified error occurred while trying to create "
                            L"the SysExecutor thread.");
    EXPECT_EQ(diagnostic, expected);
    EXPECT_EQ(user, expected);
    // The pointer passes through both copies unchanged and refers to the original object, so a
    // thread object has to live as long as an exception that names it is in use.
    EXPECT_EQ(thread, &worker);
}

TEST(ExceptionThrowing, ThrowOutOfMemoryNamesTheAllocation)
{
    try {
        // The name comes back twice: by itself from AllocName, and in quotes within the diagnostic
        // text.
        ThrowOutOfMemory(L"SafeArray::m_ptr");
    } catch (const OutOfMemory& e) {
        EXPECT_EQ(e.AllocName(), L"SafeArray::m_ptr");
        EXPECT_EQ(e.DiagnosticText(), L"Out of memory while allocating 'SafeArray::m_ptr'");
        return;
    }
    FAIL() << "no OutOfMemory thrown";
}

// A failure whose copy cannot be allocated, as when memory has run out.
class UncopyableFailure : public FileNotFound
{
public:
    using FileNotFound::FileNotFound;
    // Null stands for the failed allocation, which MakeStoredCopy has to notice instead of passing
    // it on to its caller.
    BaseException* MakeCopy() const override { return nullptr; }
};

TEST(MakeStoredCopy, HandsOverASpareOutOfMemoryWhenTheCopyFails)
{
    const UncopyableFailure failure(L"bios.bin");

    // The failure goes in as a missing file and comes back as OutOfMemory. The caller loses the
    // original class but gets an object that it owns and can store and rethrow.
    const std::unique_ptr<BaseException> first(MakeStoredCopy(failure));
    ASSERT_NE(first, nullptr);
    auto* firstOom = dynamic_cast<OutOfMemory*>(first.get());
    ASSERT_NE(firstOom, nullptr);
    EXPECT_EQ(firstOom->AllocName(), L"exception copy");
    // Together with the next check this shows that some text follows the line break; its wording
    // is left open, and just the beginning is compared.
    EXPECT_FALSE(firstOom->DiagMsg().IsEmpty());
    EXPECT_TRUE(firstOom->DiagnosticText().StartsWith(L"Out of memory while allocating 'exception copy':\n"));

    // The first spare belongs to the caller now; a new one is ready for the next failure.
    const std::unique_ptr<BaseException> second(MakeStoredCopy(failure));
    ASSERT_NE(second, nullptr);
    // Both pointers delete what they hold, so the same object handed out twice would be destroyed
    // twice.
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(typeid(*second), typeid(OutOfMemory));

    try {
        // The spare has to work like an ordinary copy: it rethrows as its own class, with the
        // allocation name still in place.
        second->ThrowCopy();
    } catch (const OutOfMemory& e) {
        EXPECT_EQ(e.AllocName(), L"exception copy");
        return;
    }
    FAIL() << "the stored spare did not rethrow as OutOfMemory";
}

} // namespace
